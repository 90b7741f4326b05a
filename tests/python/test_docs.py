"""Every code example in README.md and docs/ runs here.

```pycon blocks (and python blocks with >>> prompts) of one file run as one
doctest, in order, sharing their names like a session. Other python blocks
run as scripts, each on its own. bash and text blocks are shown, not run; any
other kind of block fails, so that no example escapes.
"""

import doctest
import re
from pathlib import Path

import pytest

from conftest import need

ROOT = Path(__file__).resolve().parents[2]
PAGES = [ROOT / "README.md", *sorted((ROOT / "docs").glob("**/*.md"))]
NOT_RUN = {"bash", "sh", "console", "text", ""}
FENCE = re.compile(r"^```([\w-]*)[^\n]*\n(.*?)^```[ \t]*$", re.MULTILINE | re.DOTALL)


def blocks(page):
    """(language, first line number, code) of every fenced block."""
    text = page.read_text(encoding="utf-8")
    for m in FENCE.finditer(text):
        yield m.group(1).lower(), text.count("\n", 0, m.start()) + 2, m.group(2)


def page_id(page):
    return str(page.relative_to(ROOT))


IMPORT = re.compile(r"^(?:>>> )?(?:import|from) ([\w.]+)", re.MULTILINE)


# Recipes for these engines load their native code (numba's LLVM, pydantic-core,
# wcslib), which keeps allocations until the process ends; the sanitizer job
# leaves them out (-m "not engines"), as LeakSanitizer would report those.
ENGINES = {"lsdb", "astropy", "regions"}


def need_imports(code):
    """A skip for a block whose imports are not installed; CI installs every extra, and never skips."""
    for module in IMPORT.findall(code):
        need(module)


def engine_marks(code):
    return [pytest.mark.engines] if any(m.split(".")[0] in ENGINES for m in IMPORT.findall(code)) else []


@pytest.mark.parametrize("page", PAGES, ids=page_id)
def test_every_block_is_of_a_known_kind(page):
    for language, line, _ in blocks(page):
        assert language in NOT_RUN | {"python", "pycon"}, f"{page_id(page)}:{line}: ```{language} is never run"


def doctest_blocks(page):
    return [(line, body) for language, line, body in blocks(page) if language in {"python", "pycon"} and ">>>" in body]


DOCTEST_PAGES = [
    pytest.param(page, id=page_id(page), marks=engine_marks("".join(body for _, body in doctest_blocks(page))))
    for page in PAGES
    if doctest_blocks(page)
]


@pytest.mark.parametrize("page", DOCTEST_PAGES)
def test_doctest_examples(page, capfd):
    code = doctest_blocks(page)
    need_imports("".join(body for _, body in code))
    parser = doctest.DocTestParser()
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    globs = {"__name__": "__docs__"}
    report = []
    for line, body in code:
        test = parser.get_doctest(body, globs, f"{page_id(page)}:{line}", str(page), line - 1)
        runner.run(test, out=report.append, clear_globs=False)
        globs = test.globs  # the next block sees this one's names
    capfd.readouterr()  # internal failures are also reported on stderr
    assert runner.failures == 0, "".join(report)


SCRIPTS = [
    pytest.param(page, line, body, id=f"{page_id(page)}:{line}", marks=engine_marks(body))
    for page in PAGES
    for language, line, body in blocks(page)
    if language == "python" and ">>>" not in body
]


@pytest.mark.parametrize("page, line, body", SCRIPTS)
def test_script_examples(page, line, body):
    need_imports(body)
    # As `__main__`, the way a script runs: blocks that start worker
    # processes keep that under `if __name__ == "__main__":`, as scripts must.
    exec(compile(body, f"{page_id(page)}:{line}", "exec"), {"__name__": "__main__"})


def test_the_readme_points_to_the_docs_and_shows_the_picture():
    readme = (ROOT / "README.md").read_text(encoding="utf-8")
    assert "(docs/README.md)" in readme
    assert "![" in readme and "(docs/regions.png)" in readme
    for page in ["api.md", "semantics.md", "tested-cases.md", "scale-out.md", "astropy.md"]:
        assert f"(docs/{page})" in readme or f"({page})" in (ROOT / "docs" / "README.md").read_text(encoding="utf-8")


def test_the_api_page_gives_every_signature_as_the_module_has_it():
    import capsift

    api = (ROOT / "docs" / "api.md").read_text(encoding="utf-8")
    for name in capsift.__all__:
        obj = getattr(capsift, name)
        if isinstance(obj, type):
            assert f"### `{name}{obj.__text_signature__}`" in api
            for method, result in [("is_inside", "bool"), ("check_points", "list[bool]")]:
                signature = getattr(obj, method).__text_signature__.replace("$self, ", "")
                assert f"### `{method}{signature} -> {result}`" in api
        else:
            assert f"### `{name}{obj.__text_signature__} -> list[bool]`" in api
