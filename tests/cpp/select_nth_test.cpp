#include "spherical_trig/select_nth.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using capsift::trig::Items;
using capsift::trig::Vec3;
namespace detail = capsift::trig::detail;

constexpr double kInf = std::numeric_limits<double>::infinity();

// ---------------------------------------------------------------------------
// Inputs

enum class Shape { kRandom, kSorted, kReversed, kAllEqual, kFewDistinct, kHalfZeros, kOrganPipe, kSawtooth };

struct ShapeCase {
  Shape shape;
  const char* name;
  // The pivot rules are built for these (distinct random keys, presorted
  // keys): they must never need the heapsort fallback.
  bool never_falls_back;
};

const ShapeCase kShapes[] = {
    {Shape::kRandom, "random", true},
    {Shape::kSorted, "sorted", true},
    {Shape::kReversed, "reversed", false},
    {Shape::kAllEqual, "all_equal", false},
    {Shape::kFewDistinct, "few_distinct", false},
    {Shape::kHalfZeros, "half_zeros", false},
    {Shape::kOrganPipe, "organ_pipe", false},
    {Shape::kSawtooth, "sawtooth", false},
};

std::vector<double> make_keys(Shape shape, std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> keys(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double x = static_cast<double>(i);
    switch (shape) {
      case Shape::kRandom:
        keys[i] = u(rng);
        break;
      case Shape::kSorted:
        keys[i] = x;
        break;
      case Shape::kReversed:
        keys[i] = static_cast<double>(n) - x;
        break;
      case Shape::kAllEqual:
        keys[i] = 0.25;
        break;
      case Shape::kFewDistinct:  // three values, about n / 3 copies each
        keys[i] = static_cast<double>(rng() % 3);
        break;
      case Shape::kHalfZeros:  // the smallest key, 0, about n / 2 times; the rest distinct
        keys[i] = rng() % 2 == 0 ? 0.0 : 1.0 + u(rng);
        break;
      case Shape::kOrganPipe:  // 0, 1, 2, ..., 2, 1, 0
        keys[i] = static_cast<double>(std::min(i, n - 1 - i));
        break;
      case Shape::kSawtooth:  // 0..63 repeated
        keys[i] = static_cast<double>(i % 64);
        break;
    }
  }
  return keys;
}

// ---------------------------------------------------------------------------
// Harness: the keys go on one axis of points that sit between guard items.

// Guard items on each side of the selected range; select_nth must not touch
// them, though their key would sort inside the range.
constexpr std::ptrdiff_t kGuard = 5;

// Point `id` with `key` on Axis.  The other two components are -id and
// id + 0.5: they tie the point to its id, and reading the wrong component
// as the key gives a different order.
Vec3 make_point(int axis, double key, std::uint32_t id) {
  const double a = -static_cast<double>(id), b = static_cast<double>(id) + 0.5;
  if (axis == 0) return Vec3{key, a, b};
  if (axis == 1) return Vec3{a, key, b};
  return Vec3{a, b, key};
}

double key_of(int axis, const Vec3& p) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

bool same_bits(const Vec3& a, const Vec3& b) { return std::memcmp(&a, &b, sizeof(Vec3)) == 0; }

// Items [kGuard, kGuard + keys.size()) carry the keys, ids 0..n-1; the guards
// around them carry ids n.. and the key 0.5.
struct Layout {
  std::vector<Vec3> pts;
  std::vector<std::uint32_t> ids;

  Layout(int axis, const std::vector<double>& keys) {
    const std::uint32_t n = static_cast<std::uint32_t>(keys.size());
    for (std::uint32_t g = 0; g < kGuard; ++g) push(make_point(axis, 0.5, n + g), n + g);
    for (std::uint32_t i = 0; i < n; ++i) push(make_point(axis, keys[i], i), i);
    for (std::uint32_t g = kGuard; g < 2 * kGuard; ++g) push(make_point(axis, 0.5, n + g), n + g);
  }
  void push(const Vec3& p, std::uint32_t id) {
    pts.push_back(p);
    ids.push_back(id);
  }
  Items items() { return Items{pts.data(), ids.data()}; }
  std::ptrdiff_t lo() const { return kGuard; }
  std::ptrdiff_t hi() const { return static_cast<std::ptrdiff_t>(pts.size()) - kGuard; }
};

// The range is still the input's (point, id) pairs, each exactly once, and
// the guards are bit for bit as they were.
void expect_same_items(const Layout& before, const Layout& after) {
  ASSERT_EQ(after.pts.size(), before.pts.size());
  for (std::ptrdiff_t g = 0; g < kGuard; ++g) {
    const std::ptrdiff_t back = static_cast<std::ptrdiff_t>(before.pts.size()) - 1 - g;
    EXPECT_TRUE(after.ids[g] == before.ids[g] && same_bits(after.pts[g], before.pts[g])) << "guard " << g << " moved";
    EXPECT_TRUE(after.ids[back] == before.ids[back] && same_bits(after.pts[back], before.pts[back]))
        << "guard " << back << " moved";
  }
  const std::ptrdiff_t lo = before.lo(), hi = before.hi();
  std::vector<bool> seen(static_cast<std::size_t>(hi - lo), false);
  for (std::ptrdiff_t j = lo; j < hi; ++j) {
    const std::uint32_t id = after.ids[j];
    ASSERT_LT(id, seen.size()) << "slot " << j << " holds a foreign id";
    ASSERT_FALSE(seen[id]) << "id " << id << " appears twice";
    seen[id] = true;
    ASSERT_TRUE(same_bits(after.pts[j], before.pts[lo + id])) << "slot " << j << ": id " << id << " lost its point";
  }
}

// Item k of the range holds the k-th smallest key (as std::nth_element finds
// it), nothing before it is greater and nothing after it smaller.
void expect_selected(int axis, const std::vector<double>& keys, const Layout& after, std::ptrdiff_t k) {
  std::vector<double> ref = keys;
  std::nth_element(ref.begin(), ref.begin() + k, ref.end());
  const std::ptrdiff_t lo = after.lo(), hi = after.hi();
  const double kth = key_of(axis, after.pts[lo + k]);
  EXPECT_EQ(kth, ref[static_cast<std::size_t>(k)]) << "k = " << k;
  for (std::ptrdiff_t j = lo; j < hi; ++j) {
    const double key = key_of(axis, after.pts[j]);
    const bool ok = j - lo < k ? key <= kth : key >= kth;
    ASSERT_TRUE(ok) << "slot " << j - lo << " key " << key << " on the wrong side of item " << k << " key " << kth;
  }
}

bool run_select_nth(int axis, Layout& layout, std::ptrdiff_t k) {
  const std::ptrdiff_t lo = layout.lo(), hi = layout.hi();
  if (axis == 0) return capsift::trig::select_nth<0>(layout.items(), lo, hi, lo + k);
  if (axis == 1) return capsift::trig::select_nth<1>(layout.items(), lo, hi, lo + k);
  return capsift::trig::select_nth<2>(layout.items(), lo, hi, lo + k);
}

// Runs select_nth on every axis and checks the result; returns whether any
// axis fell back to heapsort (they permute identically, so all or none do).
bool select_and_check(const std::vector<double>& keys, std::ptrdiff_t k) {
  bool any_fell_back = false;
  for (int axis = 0; axis < 3; ++axis) {
    SCOPED_TRACE("axis " + std::to_string(axis));
    const Layout before(axis, keys);
    Layout after = before;
    const bool fell_back = run_select_nth(axis, after, k);
    if (axis > 0) {
      EXPECT_EQ(fell_back, any_fell_back);
    }
    any_fell_back = any_fell_back || fell_back;
    expect_same_items(before, after);
    if (!keys.empty()) expect_selected(axis, keys, after, k);
  }
  return any_fell_back;
}

// ---------------------------------------------------------------------------
// select_nth over shapes x sizes x k

enum class Rank { kFirst, kMiddle, kLast };

std::ptrdiff_t rank_index(Rank r, std::size_t n) {
  if (n == 0) return 0;  // empty range: nothing to select
  switch (r) {
    case Rank::kFirst:
      return 0;
    case Rank::kMiddle:
      return static_cast<std::ptrdiff_t>(n / 2);
    case Rank::kLast:
      break;
  }
  return static_cast<std::ptrdiff_t>(n - 1);
}

// 12 and 13 straddle the insertion-sort cutoff, 4095 and 4096 the sampled
// two-pivot rounds; 10^5 takes several sampled rounds.
const std::size_t kSizes[] = {0, 1, 2, 12, 13, 4095, 4096, 100000};

using SelectParam = std::tuple<ShapeCase, std::size_t, Rank>;

class SelectNthTable : public ::testing::TestWithParam<SelectParam> {};

TEST_P(SelectNthTable, MatchesNthElement) {
  const auto& [shape, n, rank] = GetParam();
  const std::vector<double> keys = make_keys(shape.shape, n, 1000 + n);
  const bool fell_back = select_and_check(keys, rank_index(rank, n));
  if (shape.never_falls_back) {
    EXPECT_FALSE(fell_back);
  }
}

std::string select_name(const ::testing::TestParamInfo<SelectParam>& info) {
  const auto& [shape, n, rank] = info.param;
  const char* r = rank == Rank::kFirst ? "first" : rank == Rank::kMiddle ? "middle" : "last";
  return std::string(shape.name) + "_" + std::to_string(n) + "_" + r;
}

INSTANTIATE_TEST_SUITE_P(Shapes, SelectNthTable,
                         ::testing::Combine(::testing::ValuesIn(kShapes), ::testing::ValuesIn(kSizes),
                                            ::testing::Values(Rank::kFirst, Rank::kMiddle, Rank::kLast)),
                         select_name);

// Every k of a small range, where an off-by-one at the ends would show.
TEST(SelectNth, EveryRankOfSmallRanges) {
  for (std::size_t n : {2, 3, 12, 13, 40}) {
    for (const ShapeCase& shape : kShapes) {
      const std::vector<double> keys = make_keys(shape.shape, n, 7 * n);
      for (std::size_t k = 0; k < n; ++k) {
        SCOPED_TRACE(std::string(shape.name) + " n=" + std::to_string(n) + " k=" + std::to_string(k));
        select_and_check(keys, static_cast<std::ptrdiff_t>(k));
      }
    }
  }
}

// Half the keys are the smallest, 0, at the even positions; the others are
// distinct and larger.  At n = 40 the median of three (positions 0, 20, 39)
// is 0, at n = 4096 every sampled key (positions 64 i) is 0, so the first
// round splits exactly at the end of the zeros, n / 2, and k = n / 2 is
// the first item past that boundary: it must still be selected, not left
// where the split put it.
TEST(SelectNth, RanksNextToARunOfTheSmallestKey) {
  for (std::size_t n : {40, 4096}) {
    std::mt19937_64 rng(n);
    std::uniform_real_distribution<double> u(1.0, 2.0);
    std::vector<double> keys(n);
    for (std::size_t i = 0; i < n; ++i) keys[i] = i % 2 == 0 ? 0.0 : u(rng);
    for (std::size_t k : {n / 2 - 1, n / 2, n / 2 + 1}) {
      SCOPED_TRACE("n=" + std::to_string(n) + " k=" + std::to_string(k));
      select_and_check(keys, static_cast<std::ptrdiff_t>(k));
    }
  }
}

// ---------------------------------------------------------------------------
// The heapsort fallback, reached through select_nth

// Keys that keep select_nth's rounds going until the round budget runs out.
// The keys are chosen lazily by replaying select_nth's rounds: before each
// round, every item at a position that round samples is given the round's
// own key, one more than the last round's; items not given a key yet stand
// at +inf, above every given key, and get larger keys at the end.  All the
// sampled keys of a round are then equal or older, so every pivot is about
// the smallest key of the range, and a round strips off little more than
// the sampled items: 3 per median-of-3 round, 9 per ninther round, 64 to
// 1024 per sampled round, while the budget allows only 2 floor(log2 m) + 8
// rounds.  A partition compares keys only with a pivot, which is always a
// given key, so the items move here exactly as they will in the run on the
// final keys.
//
// The sample positions below are select_nth's (first/middle/last below 512
// items, nine items m / 8 apart below 4096, n_sample items m / n_sample
// apart above); if they change, these keys stop being adversarial and the
// fallback expectation below fails.
std::vector<double> budget_killer(std::ptrdiff_t m, std::ptrdiff_t k) {
  std::vector<Vec3> pts(static_cast<std::size_t>(m), Vec3{kInf, 0.0, 0.0});
  std::vector<std::uint32_t> ids(static_cast<std::size_t>(m));
  std::iota(ids.begin(), ids.end(), 0u);
  std::vector<double> keys(static_cast<std::size_t>(m), kInf);  // by input index
  const Items it{pts.data(), ids.data()};
  double next = 0.0;
  std::ptrdiff_t lo = 0, hi = m;
  // 200 rounds outlast any budget: 2 * 63 + 8 = 134.
  for (int round = 0; round < 200 && hi - lo > 12; ++round) {
    const std::ptrdiff_t n = hi - lo;
    next += 1.0;
    const auto give = [&](std::ptrdiff_t i) {
      if (pts[lo + i].x == kInf) keys[ids[lo + i]] = pts[lo + i].x = next;
    };
    if (n >= 4096) {
      std::ptrdiff_t n_sample = 64;
      while (n_sample * n_sample < n && n_sample < 1024) n_sample *= 2;
      // No given key is left in the range here, so every sample key is
      // `next`, and so are both pivots.
      for (std::ptrdiff_t i = 0; i < n_sample; ++i) give(i * (n / n_sample));
      const double p = next;
      const std::ptrdiff_t a = detail::partition<0>(it, lo, hi, [p](double key) { return key < p; });
      if (k < a) {
        hi = a;
        continue;
      }
      const std::ptrdiff_t b = detail::partition<0>(it, a, hi, [p](double key) { return key <= p; });
      if (k < b) break;
      lo = b;
      continue;
    }
    if (n < 512) {
      give(0);
      give(n / 2);
      give(n - 1);
    } else {
      for (std::ptrdiff_t j = 0; j < 8; ++j) give(j * (n / 8));
      give(n - 1);
    }
    const double pivot = detail::pick_pivot<0>(it, lo, hi);
    const std::ptrdiff_t p = detail::partition<0>(it, lo, hi, [pivot](double key) { return key < pivot; });
    if (k < p) {
      hi = p;
      continue;
    }
    if (p - lo < n / 16) {
      const std::ptrdiff_t q = detail::partition<0>(it, p, hi, [pivot](double key) { return key <= pivot; });
      if (k < q) break;
      lo = q;
    } else {
      lo = p;
    }
  }
  for (double& key : keys)
    if (key == kInf) key = (next += 1.0);
  return keys;
}

struct KillerCase {
  std::ptrdiff_t m, k;
};

// Median-of-3 only (m < 512), ninther rounds then median-of-3, sampled
// rounds (m >= 4096); k in the middle and at the end.
const KillerCase kKillers[] = {
    {300, 150},   {100, 99},    {511, 255},   {511, 510},      {2000, 1000},    {4095, 2047},
    {4095, 4094}, {4096, 2048}, {4096, 4095}, {100000, 50000}, {100000, 99999},
};

class SelectNthFallback : public ::testing::TestWithParam<KillerCase> {};

TEST_P(SelectNthFallback, BudgetKillerIsHeapsortedAndStillCorrect) {
  const auto [m, k] = GetParam();
  const std::vector<double> keys = budget_killer(m, k);
  EXPECT_TRUE(select_and_check(keys, k)) << "the round budget did not run out";
}

INSTANTIATE_TEST_SUITE_P(Killers, SelectNthFallback, ::testing::ValuesIn(kKillers),
                         [](const ::testing::TestParamInfo<KillerCase>& info) {
                           return std::to_string(info.param.m) + "_" + std::to_string(info.param.k);
                         });

// ---------------------------------------------------------------------------
// heap_sort and partition on their own

TEST(HeapSort, SortsLikeStdSort) {
  for (std::size_t n : {0, 1, 2, 3, 13, 64, 1000}) {
    for (const ShapeCase& shape : kShapes) {
      SCOPED_TRACE(std::string(shape.name) + " n=" + std::to_string(n));
      const std::vector<double> keys = make_keys(shape.shape, n, 3 * n + 1);
      std::vector<double> ref = keys;
      std::sort(ref.begin(), ref.end());
      const Layout before(1, keys);
      Layout after = before;
      detail::heap_sort<1>(after.items(), after.lo(), after.hi());
      expect_same_items(before, after);
      std::vector<double> got;
      for (std::ptrdiff_t j = after.lo(); j < after.hi(); ++j) got.push_back(after.pts[j].y);
      EXPECT_EQ(got, ref);
    }
  }
}

// Sizes around the block loop's limit (more than 2 * 64 unsettled items)
// and pivots below, inside and above the keys.
TEST(Partition, SplitsOnThePredicate) {
  for (std::size_t n : {0, 1, 2, 127, 128, 129, 130, 200, 1000, 4103}) {
    for (const ShapeCase& shape : kShapes) {
      const std::vector<double> keys = make_keys(shape.shape, n, 5 * n + 2);
      std::vector<double> pivots = {-kInf, kInf};
      if (n > 0) {
        std::vector<double> sorted = keys;
        std::sort(sorted.begin(), sorted.end());
        pivots.push_back(sorted[0]);
        pivots.push_back(sorted[n / 3]);
        pivots.push_back(sorted[n - 1]);
      }
      for (double pivot : pivots) {
        for (bool or_equal : {false, true}) {
          SCOPED_TRACE(std::string(shape.name) + " n=" + std::to_string(n) + " pivot=" + std::to_string(pivot) +
                       (or_equal ? " <=" : " <"));
          const auto left = [pivot, or_equal](double key) { return or_equal ? key <= pivot : key < pivot; };
          const Layout before(2, keys);
          Layout after = before;
          const std::ptrdiff_t p = detail::partition<2>(after.items(), after.lo(), after.hi(), left);
          expect_same_items(before, after);
          EXPECT_EQ(p - after.lo(), std::count_if(keys.begin(), keys.end(), left));
          for (std::ptrdiff_t j = after.lo(); j < after.hi(); ++j)
            ASSERT_EQ(left(after.pts[j].z), j < p) << "slot " << j - after.lo();
        }
      }
    }
  }
}

}  // namespace
