"""Arguments as Python passes them: a wrong type is named as CPython's own functions name it, and
every path parameter takes str, bytes and os.PathLike, including names that are not UTF-8 and
names as long as the file system allows."""
import os
import pathlib

import pytest

import vorpane


@pytest.mark.parametrize("call, message", [
    (lambda: vorpane.diagnose_macro(None, "Main", "book.xlsx"),
     "diagnose_macro() argument 'vba_code' must be str, not None"),
    (lambda: vorpane.run_macro("Sub M()\nEnd Sub\n", 5), "run_macro() argument 'macro_name' must be str, not int"),
    (lambda: vorpane.load_workbook(3), "load_workbook() argument 'path' must be str, bytes or os.PathLike, not int"),
    (lambda: vorpane.load_workbook("b.xlsx", timeout_ms="1"), "load_workbook() argument 'timeout_ms' must be int, not str"),
    (lambda: vorpane.Vm().get_cell("a", 1), "Vm.get_cell() argument 'row' must be int, not str"),
    (lambda: vorpane.Vm().get_cell(1, 2.0), "Vm.get_cell() argument 'col' must be int, not float"),
    (lambda: vorpane.Vm().get_range(None), "Vm.get_range() argument 'addr' must be str, not None"),
    (lambda: vorpane.Vm().set_cell(1, 1, 1, trigger_events=1),
     "Vm.set_cell() argument 'trigger_events' must be bool, not int"),
    (lambda: vorpane.Vm(on_msgbox=1), "Vm() argument 'on_msgbox' must be str, not int"),
    (lambda: vorpane.open_stream("s.xlsx", include_row_numbers="yes"),
     "open_stream() argument 'include_row_numbers' must be bool, not str"),
    (lambda: vorpane.create_stream(None), "create_stream() argument 'path' must be str, bytes or os.PathLike, not None"),
])
def test_a_wrong_type_names_the_function_the_parameter_and_both_types(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def saved_and_loaded(path):
    vm = vorpane.Vm()
    vm.set_cell(1, 1, 42)
    vm.save_workbook(path)
    return vorpane.load_workbook(path).get_cell(1, 1)


@pytest.mark.parametrize("make_path", [
    lambda d: d / "as_path.xlsx",
    lambda d: str(d / "as_str.xlsx"),
    lambda d: os.fsencode(d / "as_bytes.xlsx"),
    lambda d: os.fsencode(d) + b"/caf\xe9.xlsx",               # not UTF-8, as bytes
    lambda d: os.fsdecode(os.fsencode(d) + b"/na\xefve.xlsx"),  # the same, as Python decodes it
])
def test_paths_of_every_kind_save_and_load(tmp_path, make_path):
    path = make_path(tmp_path)
    assert saved_and_loaded(path) == 42
    assert os.path.exists(path)


def test_stream_paths_take_pathlike(tmp_path):
    path = tmp_path / "stream.xlsx"
    with vorpane.create_stream(path) as writer:
        writer.append([1, "a"])
    with vorpane.open_stream(path) as reader:
        assert list(reader) == [[1, "a"]]


def test_a_file_name_as_long_as_the_folder_allows_is_saved(tmp_path):
    limit = os.pathconf(tmp_path, "PC_NAME_MAX")
    path = tmp_path / ("n" * (limit - len(".xlsx")) + ".xlsx")
    assert saved_and_loaded(path) == 42
    assert [p.name for p in tmp_path.iterdir()] == [path.name]  # no temporary file left


def test_a_nul_in_a_path_is_refused(tmp_path):
    with pytest.raises(ValueError, match="embedded null character"):
        vorpane.load_workbook(pathlib.Path(str(tmp_path) + "/a\0b.xlsx"))
