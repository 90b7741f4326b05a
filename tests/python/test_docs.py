"""Every code example in README.md and docs/ runs here.

```pycon blocks (and python blocks with >>> prompts) of one file run as one
doctest, in order, sharing their names like a session. Other python blocks
run as scripts, each on its own. bash and text blocks are shown, not run, and
the example scripts that they start are run by test_examples.py; any other
kind of block fails, so that no example escapes.
"""

import ast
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


def test_the_shell_blocks_start_only_examples_that_the_suite_runs():
    """bash blocks are not run, but every example script they start runs in test_examples.py."""
    runs = (ROOT / "tests" / "python" / "test_examples.py").read_text(encoding="utf-8")
    started = [
        (page, line, script)
        for page in PAGES
        for language, line, body in blocks(page)
        if language in NOT_RUN
        for script in re.findall(r"\bexamples/(\w+\.py)\b", body)
    ]
    assert started, "no shell block starts an example"
    for page, line, script in started:
        assert f'run_example("{script}"' in runs, f"{page_id(page)}:{line}: {script} is started but never run"


def test_the_readme_points_to_the_docs_and_shows_the_picture():
    readme = (ROOT / "README.md").read_text(encoding="utf-8")
    assert "(docs/README.md)" in readme
    assert "![" in readme and "(docs/regions.png)" in readme
    for page in ["api.md", "semantics.md", "tested-cases.md", "scale-out.md", "astropy.md"]:
        assert f"(docs/{page})" in readme or f"({page})" in (ROOT / "docs" / "README.md").read_text(encoding="utf-8")


def stub_docstrings():
    """{name: (docstring, return annotation)} for every public class, method and
    function of the shipped stubs; methods are named Class.method."""
    found = {}
    for node in ast.parse((ROOT / "src" / "stubs" / "capsift.pyi").read_text(encoding="utf-8")).body:
        if isinstance(node, ast.ClassDef):
            found[node.name] = (ast.get_docstring(node), None)
            for item in node.body:
                if isinstance(item, ast.FunctionDef) and not item.name.startswith("_"):
                    found[f"{node.name}.{item.name}"] = (ast.get_docstring(item), ast.unparse(item.returns))
        elif isinstance(node, ast.FunctionDef):
            found[node.name] = (ast.get_docstring(node), ast.unparse(node.returns))
    return found


def public_callables():
    """(name, object) of every public class, method and function of the module itself."""
    import capsift

    for name in capsift.__all__:
        obj = getattr(capsift, name)
        yield name, obj
        if isinstance(obj, type):
            for method in sorted(vars(obj)):
                if not method.startswith("_"):
                    yield f"{name}.{method}", getattr(obj, method)


def api_sections():
    """{heading: text under it, up to the next heading or code block} of docs/api.md."""
    text = (ROOT / "docs" / "api.md").read_text(encoding="utf-8")
    parts = re.split(r"^#{3,4} (.*)$", text, flags=re.MULTILINE)
    return {heading: body.split("```")[0] for heading, body in zip(parts[1::2], parts[2::2])}


@pytest.mark.parametrize("name, obj", list(public_callables()), ids=[name for name, _ in public_callables()])
def test_the_api_page_gives_each_signature_and_the_stub_docstring(name, obj):
    docstring, returns = stub_docstrings()[name]
    assert docstring, f"{name} has no docstring in the stubs"
    signature = obj.__text_signature__.replace("$self, ", "")
    heading = f"`{name}{signature}`" if returns is None else f"`{name}{signature} -> {returns}`"
    sections = api_sections()
    assert heading in sections, f"docs/api.md has no heading {heading}"
    assert sections[heading].split() == docstring.split(), f"docs/api.md under {heading} is not the stub docstring"
