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
import sys
import types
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


@pytest.fixture
def stand_in_lsdb(monkeypatch):
    """lsdb.open_catalog serving three small pandas partitions, for the LSDB example."""
    np = need("numpy")
    pd = need("pandas")

    class Partitioned:
        def __init__(self, parts):
            self.parts = parts

        def map_partitions(self, fn):
            return Partitioned([fn(p) for p in self.parts])

        def compute(self):
            return pd.concat(self.parts)

    def open_catalog(path, columns):
        rng = np.random.default_rng(0)
        parts = []
        for ra, dec in [(10.7, 41.3), (83.8, -5.4), (200.0, 0.0)]:
            parts.append(pd.DataFrame({"ra": ra + rng.normal(0, 2, 500), "dec": dec + rng.normal(0, 2, 500)}))
        return Partitioned(parts)

    module = types.ModuleType("lsdb")
    module.open_catalog = open_catalog
    monkeypatch.setitem(sys.modules, "lsdb", module)


@pytest.mark.parametrize("page", PAGES, ids=page_id)
def test_every_block_is_of_a_known_kind(page):
    for language, line, _ in blocks(page):
        assert language in NOT_RUN | {"python", "pycon"}, f"{page_id(page)}:{line}: ```{language} is never run"


def doctest_blocks(page):
    return [(line, body) for language, line, body in blocks(page) if language in {"python", "pycon"} and ">>>" in body]


@pytest.mark.parametrize("page", [p for p in PAGES if doctest_blocks(p)], ids=page_id)
def test_doctest_examples(page, capfd):
    code = doctest_blocks(page)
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
    pytest.param(page, line, body, id=f"{page_id(page)}:{line}")
    for page in PAGES
    for language, line, body in blocks(page)
    if language == "python" and ">>>" not in body
]


@pytest.mark.parametrize("page, line, body", SCRIPTS)
def test_script_examples(page, line, body, stand_in_lsdb):
    exec(compile(body, f"{page_id(page)}:{line}", "exec"), {"__name__": "__docs__"})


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
    for page in ["api.md", "semantics.md", "tested-cases.md", "scale-out.md"]:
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
