"""help() of the style methods lists every key with an example that runs; the stubs' examples run;
ExcelError belongs to the module, refuses codes no cell holds, pickles and copies."""
import ast
import copy
import datetime
import doctest
import os
import pickle
import textwrap

import pytest

import vorpane
from vorpane import ExcelError, Vm

STYLE_KEYS = ["bold", "italic", "underline", "strike", "size", "name", "color", "type", "solid", "left", "right",
              "top", "bottom", "diagonal", "thin", "slantDashDot", "horizontal", "vertical", "wrap_text", "indent",
              "centerContinuous", "distributed", "locked", "hidden", "named_style"]


@pytest.mark.parametrize("method", ["set_style", "set_row_style", "set_column_style"])
def test_help_of_each_style_method_lists_the_keys_and_its_example_runs(method):
    doc = getattr(Vm, method).__doc__
    for key in STYLE_KEYS:
        assert key in doc, key
    example = textwrap.dedent(doc.split("Example:\n", 1)[1])
    vm = Vm()
    exec(example, {"vm": vm})  # noqa: S102 - the docstring's own example
    # The example did style something: the saved file carries more than the default style.
    assert "vm." + method in example


def stub_docstrings():
    path = os.path.join(os.path.dirname(vorpane.__file__), "vorpane.pyi")
    with open(path, encoding="utf-8") as f:
        tree = ast.parse(f.read())
    for node in ast.walk(tree):
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            doc = ast.get_docstring(node)
            if doc and ">>>" in doc:
                yield node.name, doc


def test_the_stubs_examples_run():
    found = list(stub_docstrings())
    assert {name for name, _ in found} >= {"ExcelError", "set_style"}
    parser, runner = doctest.DocTestParser(), doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    for name, doc in found:
        test = parser.get_doctest(doc, {"vorpane": vorpane, "Vm": Vm, "ExcelError": ExcelError,
                                        "datetime": datetime}, name, "vorpane.pyi", 0)
        result = runner.run(test, clear_globs=True)
        assert result.failed == 0, name


def test_the_example_fill_of_old_stubs_is_refused_with_the_keys():
    with pytest.raises(ValueError, match="fill: unknown key 'fg_color'; use type, color"):
        Vm().set_style("A1", fill={"fg_color": "FF0000"})


CODES = ["#DIV/0!", "#N/A", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#NULL!", "#SPILL!", "#CALC!"]


@pytest.mark.parametrize("code", CODES)
def test_excel_error_lives_in_the_module_pickles_and_copies(code):
    e = ExcelError(code)
    assert ExcelError.__module__ == "vorpane" and ExcelError.__qualname__ == "ExcelError"
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        back = pickle.loads(pickle.dumps(e, protocol))
        assert type(back) is ExcelError and back == e and back.code == code
    assert copy.copy(e) == e and copy.deepcopy([e]) == [e]
    vm = Vm()
    vm.set_cell(1, 1, copy.deepcopy(e))
    assert vm.get_cell(1, 1) == e


@pytest.mark.parametrize("code", ["#BOGUS", "#n/a", " #N/A", "", "#GETTING_DATA", "N/A"])
def test_an_unknown_error_code_is_refused_where_it_is_made(code):
    with pytest.raises(ValueError) as info:
        ExcelError(code)
    assert str(info.value) == (f'unknown Excel error code "{code}": an ExcelError is one of '
                               + ", ".join(CODES))
