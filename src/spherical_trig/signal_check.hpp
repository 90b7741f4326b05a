// Bounded checks for a pending stop (Ctrl-C) inside long native loops.
//
// Contract
//   * The core never knows who asks it to stop.  A SignalCheck carries one
//     function pointer, `poll`, that answers "stop now?"; the Python boundary
//     passes one that runs the interpreter's signal handlers and reports
//     whether one of them raised.  SignalCheck::none() never stops.
//   * When `poll` says stop, the check throws Cancelled.  The exception
//     carries nothing: whoever supplied `poll` already holds the reason (the
//     boundary has a Python exception pending).  Everything the interrupted
//     work made is owned by RAII and released on the way out; nothing that
//     the caller can see has changed.
//   * Work is counted in items (positions, vertices, candidates tested
//     against a polygon's edges).  PollCounter polls once every
//     kPollInterval = 2^16 items: about 0.1-1 ms of work per poll at 2-20 ns
//     per item, so a stop is noticed within a millisecond, while a poll
//     (a few ns when nothing is pending) costs under 0.01% of the loop.
//   * SignalCheck is immutable and may be shared between threads; each loop
//     keeps its own PollCounter.
#pragma once

#include <cstddef>
#include <exception>

namespace capsift {

// Thrown by a SignalCheck whose poll asked to stop.
struct Cancelled final : std::exception {
  const char* what() const noexcept override { return "stopped by a pending signal"; }
};

class SignalCheck {
 public:
  using Poll = bool (*)() noexcept;  // true: stop now

  constexpr SignalCheck() noexcept = default;
  constexpr explicit SignalCheck(Poll poll) noexcept : poll_(poll) {}

  static const SignalCheck& none() noexcept {
    static constexpr SignalCheck kNone;
    return kNone;
  }

  void operator()() const {
    if (poll_ != nullptr && poll_()) [[unlikely]]
      throw Cancelled{};
  }

 private:
  Poll poll_ = nullptr;
};

inline constexpr std::size_t kPollInterval = std::size_t{1} << 16;

// Runs the check once every kPollInterval items of work.
class PollCounter {
 public:
  explicit PollCounter(const SignalCheck& check) noexcept : check_(check) {}

  void tick(std::size_t work = 1) {
    if (work >= left_) [[unlikely]] {
      left_ = kPollInterval;
      check_();
      return;
    }
    left_ -= work;
  }

 private:
  const SignalCheck& check_;
  std::size_t left_ = kPollInterval;
};

}  // namespace capsift
