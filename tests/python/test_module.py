import inspect

import pytest

import vorpane

NAMES = [
    "StreamReader", "StreamWriter", "ExcelError", "ReadCancellation", "Vm",
    "create_stream", "create_stream_bounded", "diagnose_macro", "hello", "load_workbook",
    "open_stream", "run_macro", "InternalError", "UnsupportedFormulaWarning",
]


def test_all_lists_the_fourteen_names_in_order():
    assert vorpane.__all__ == NAMES
    for name in NAMES:
        assert hasattr(vorpane, name)


def test_module_doc_says_what_the_module_is_and_points_to_the_readme():
    first, *rest = vorpane.__doc__.splitlines()
    assert first == "A headless spreadsheet engine with a VBA interpreter."
    assert "README" in vorpane.__doc__


def test_internal_error():
    err = vorpane.InternalError
    assert (err.__module__, err.__name__) == ("vorpane", "InternalError")
    assert issubclass(err, RuntimeError)
    assert err.__doc__
    assert vorpane.InternalError is err
    with pytest.raises(RuntimeError, match="boom"):
        raise err("boom")


@pytest.mark.parametrize("name, module", [("ExcelError", "vorpane"), ("ReadCancellation", "builtins"),
                                          ("Vm", "builtins"), ("StreamReader", "builtins"),
                                          ("StreamWriter", "builtins")])
def test_classes_and_their_modules(name, module):
    # ExcelError values travel (pickle finds their class in the module); the others stay in-process.
    cls = getattr(vorpane, name)
    assert cls.__module__ == module
    assert cls.__name__ == name
    assert repr(cls) == (f"<class '{name}'>" if module == "builtins" else f"<class '{module}.{name}'>")


def test_hello_is_fixed_and_takes_nothing():
    text = vorpane.hello()
    assert isinstance(text, str) and "vorpane" in text and "\n" not in text
    assert vorpane.hello() == text
    with pytest.raises(TypeError):
        vorpane.hello(1)


def test_reimport_reuses_the_process_wide_types():
    import importlib.util
    import sys

    spec = importlib.util.find_spec("vorpane")
    again = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(again)
    assert again is not sys.modules["vorpane"]
    for name in ["ExcelError", "Vm", "InternalError", "StreamReader"]:
        assert getattr(again, name) is getattr(vorpane, name)
    assert again.__all__ == NAMES


SIGNATURES = {
    "create_stream": "(path, max_pending_bytes=None, max_rows=None, max_columns=None)",
    "create_stream_bounded": "(path, *, max_row_bytes=16777216, max_work_bytes=1073741824, "
                             "max_rows=1048576, max_columns=16384)",
    "diagnose_macro": "(vba_code, macro_name, workbook_path, *, timeout_ms=None, cancellation=None, external_links='preserve')",
    "hello": "()",
    "load_workbook": "(path, sheet=None, on_msgbox='skip', max_work_units=None, timeout_ms=None, "
                     "cancellation=None, external_links='preserve', max_cells_per_sheet=None)",
    "open_stream": "(path, sheet=None, include_row_numbers=False, max_rows=None, max_row_bytes=None, "
                   "max_columns=None, timeout_ms=None, cancellation=None)",
    "run_macro": "(vba_code, macro_name, on_msgbox='skip', timeout_ms=None)",
}


@pytest.mark.parametrize("name", sorted(SIGNATURES))
def test_function_signatures(name):
    fn = getattr(vorpane, name)
    assert str(inspect.signature(fn)) == SIGNATURES[name]
    assert fn.__module__ == "vorpane"


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: vorpane.run_macro("x"),
         "run_macro() missing 1 required positional argument: 'macro_name'"),
        (lambda: vorpane.diagnose_macro(),
         "diagnose_macro() missing 3 required positional arguments: "
         "'vba_code', 'macro_name', and 'workbook_path'"),
        (lambda: vorpane.run_macro("a", "b", "c", 1, 2),
         "run_macro() takes from 2 to 4 positional arguments but 5 were given"),
        (lambda: vorpane.diagnose_macro("a", "b", "c", "d"),
         "diagnose_macro() takes 3 positional arguments but 4 were given"),
        (lambda: vorpane.create_stream_bounded("p", 1),
         "create_stream_bounded() takes 1 positional arguments but 2 were given"),
        (lambda: vorpane.run_macro("a", "b", timeout=1),
         "run_macro() got an unexpected keyword argument 'timeout'"),
        (lambda: vorpane.run_macro("a", "b", macro_name="c"),
         "run_macro() got multiple values for argument 'macro_name'"),
    ],
)
def test_argument_list_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message
