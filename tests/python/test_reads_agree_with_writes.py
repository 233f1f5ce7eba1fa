"""Reads refuse what writes refuse: cells outside the grid, missing sheets, and sheets that are no
worksheets (chart, dialog and macro sheets), each named."""
import pytest

import vorpane
from vorpane import Vm

from xlsx_parts import package, write

OUTSIDE = [(0, 1), (1, 0), (1_048_577, 1), (1, 16_385)]


@pytest.mark.parametrize("row, col", OUTSIDE)
def test_a_cell_outside_the_grid_is_refused_by_reads_as_by_writes(row, col):
    vm = Vm()
    message = (f"cell coordinates must be within row 1..=1048576 and column 1..=16384; "
               f"got row {row}, column {col}")
    for call in (lambda: vm.set_cell(row, col, 1), lambda: vm.get_cell(row, col),
                 lambda: vm.get_cell_formula(row, col)):
        with pytest.raises(ValueError) as info:
            call()
        assert str(info.value) == message
    # The corners of the grid are cells.
    vm.set_cell(1_048_576, 16_384, 5)
    assert vm.get_cell(1_048_576, 16_384) == 5 and vm.get_cell(1, 1) is None


def test_a_missing_sheet_is_refused_by_get_sheet():
    vm = Vm()
    vm.set_cell(1, 1, 3)
    with pytest.raises(KeyError, match="Sheet 'Nope' not found"):
        vm.get_sheet("Nope")
    with pytest.raises(ValueError, match="Sheet 'Nope' not found"):
        vm.get_range("A1", sheet="Nope")
    assert vm.get_sheet("SHEET1") == {(1, 1): 3}


@pytest.mark.parametrize("rel_type, kind", [
    ("chartsheet", "chart sheet"),
    ("dialogsheet", "dialog sheet"),
    ("http://schemas.microsoft.com/office/2006/relationships/xlMacrosheet", "macro sheet"),
    ("http://schemas.microsoft.com/office/2006/relationships/xlIntlMacrosheet", "macro sheet"),
])
def test_sheets_that_are_no_worksheets_are_refused_by_kind_and_name(tmp_path, rel_type, kind):
    parts = package({"Data": '<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>'},
                    workbook_rels=[("rId9", rel_type, "other/sheet1.xml")])
    parts["xl/workbook.xml"] = parts["xl/workbook.xml"].replace(
        "</sheets>", '<sheet name="Detailed_graph" sheetId="9" r:id="rId9"/></sheets>')
    parts["xl/other/sheet1.xml"] = "<chartsheet/>"
    path = write(tmp_path / "book.xlsx", parts)
    message = f"workbook holds a {kind}, which is not supported: 'Detailed_graph'"
    with pytest.raises(OSError) as info:
        vorpane.load_workbook(path)
    assert str(info.value) == message
    with pytest.raises(OSError) as info:
        vorpane.open_stream(path, sheet="Detailed_graph")
    assert str(info.value) == message
    # The worksheet beside it still streams.
    assert list(vorpane.open_stream(path, sheet="Data")) == [[1]]
