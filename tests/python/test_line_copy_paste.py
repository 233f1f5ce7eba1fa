"""Copy and PasteSpecial of whole columns and rows, and format pastes of a block of cells, from
macros: what lands in the destination (values, formulas moved, number formats read back and
reloaded from the saved file, the saved <col>/<row> records) and the cells made, which are only
those the source holds."""
import re

import pytest

from vorpane import Vm, load_workbook
from xlsx_parts import part_text


def main(body):
    return "Sub Main()\n" + body + "\nEnd Sub\n"


# A1=1, A2=2, B1=5, B2=7, B3 =A1+B1; column B shows "0.00", row 2 "#,##0" and row 4 "@" (B4 is no
# cell: it shows its row's format), and B2 "0%" of its own.
SETUP = ('Columns("B").NumberFormat = "0.00"\nRows(2).NumberFormat = "#,##0"\nRows(4).NumberFormat = "@"\n'
         'Range("B2").NumberFormat = "0%"\nRange("B3").Formula = "=A1+B1"')
CELLS = {(1, 1): 1, (2, 1): 2, (1, 2): 5, (2, 2): 7, (3, 2): 6}


def prepared():
    vm = Vm()
    vm.set_sheet("Other")
    vm.set_sheet("Sheet1")
    for (row, col), value in CELLS.items():
        vm.set_cell(row, col, value)
    vm.run(main(SETUP), "Main")
    vm.recalculate()
    # A copy of lines counts only the cells it makes: three here, never a column's million.
    vm.set_budgets(max_cells=len(CELLS) + 3)
    return vm


def formats(vm, probes, sheet="Sheet1"):
    before = vm.active_sheet()
    vm.set_sheet(sheet)
    try:
        return {probe: vm.get_cell_number_format(*probe) for probe in probes}
    finally:
        vm.set_sheet(before)


def saved_lines(path, part):
    text = part_text(path, part)
    cols = [(int(a), int(b)) for a, b in re.findall(r'<col min="(\d+)" max="(\d+)"[^>]*? style="\d+"', text)]
    rows = sorted(int(r) for r in re.findall(r'<row r="(\d+)"[^>]*? customFormat="1"', text))
    return cols, rows


COLUMN_D = {(1, 4): "0.00", (2, 4): "0%", (3, 4): "0.00", (4, 4): "@", (900000, 4): "0.00"}
COLUMN_D_CELLS = {(1, 4): 5, (2, 4): 7, (3, 4): 6}
ROW_5 = {(5, 1): "#,##0", (5, 2): "0%", (5, 3): "#,##0", (5, 16384): "#,##0"}


@pytest.mark.parametrize("body, sheet, added, formula, shown, cols, rows", [
    # Pasted whole: values, formulas with their references moved, the cells' and the line's styles.
    ('Columns("B").Copy Columns("D")', "Sheet1", COLUMN_D_CELLS, "=C1+D1", COLUMN_D, [(2, 2), (4, 4)], [2, 4]),
    ('Columns("B").Copy Destination:=Columns("D")', "Sheet1", COLUMN_D_CELLS, "=C1+D1", COLUMN_D,
     [(2, 2), (4, 4)], [2, 4]),
    ('Range("B7").EntireColumn.Copy\nColumns("D").PasteSpecial xlPasteAll', "Sheet1", COLUMN_D_CELLS, "=C1+D1",
     COLUMN_D, [(2, 2), (4, 4)], [2, 4]),
    ('Columns(2).Select\nSelection.Copy\nColumns(4).Select\nActiveSheet.Paste', "Sheet1", COLUMN_D_CELLS, "=C1+D1",
     COLUMN_D, [(2, 2), (4, 4)], [2, 4]),
    ('Columns("B").Copy Worksheets("Other").Columns("D")', "Other", COLUMN_D_CELLS, "=C1+D1", COLUMN_D,
     [(4, 4)], []),
    ('Rows(2).Copy Destination:=Rows(5)', "Sheet1", {(5, 1): 2, (5, 2): 7}, None, ROW_5, [(2, 2)], [2, 4, 5]),
    ('Range("A2").EntireRow.Copy Range("A5").EntireRow', "Sheet1", {(5, 1): 2, (5, 2): 7}, None, ROW_5,
     [(2, 2)], [2, 4, 5]),
    # Values alone: the formula's value, no format but the rows'.
    ('Columns("B").Copy\nColumns("D").PasteSpecial Paste:=xlPasteValues', "Sheet1", COLUMN_D_CELLS, None,
     {**{probe: None for probe in COLUMN_D}, (2, 4): "#,##0", (4, 4): "@"}, [(2, 2)], [2, 4]),
    # Formats alone, onto the lines or from their first cell: no cell is made.
    ('Columns("B").Copy\nColumns("D").PasteSpecial xlPasteFormats', "Sheet1", {}, None, COLUMN_D,
     [(2, 2), (4, 4)], [2, 4]),
    ('Columns("B").Copy\nRange("D1").PasteSpecial Paste:=xlPasteFormats', "Sheet1", {}, None, COLUMN_D,
     [(2, 2), (4, 4)], [2, 4]),
    ('Columns("B:B").Copy\nColumns("D:E").PasteSpecial xlPasteFormats', "Sheet1", {}, None,
     {**COLUMN_D, (2, 5): "0%"}, [(2, 2), (4, 5)], [2, 4]),
    ('Rows(2).Copy\nRows(5).PasteSpecial xlPasteFormats', "Sheet1", {}, None, ROW_5, [(2, 2)], [2, 4, 5]),
])
def test_whole_lines_copied_and_pasted(tmp_path, body, sheet, added, formula, shown, cols, rows):
    vm = prepared()
    vm.run(main(body), "Main")
    expected = {**CELLS, **added} if sheet == "Sheet1" else added
    assert vm.get_sheet(sheet) == expected
    if formula:
        assert vm.get_range_formulas("D3", sheet=sheet) == [[formula]]
    assert formats(vm, shown, sheet) == shown
    path = str(tmp_path / "out.xlsx")
    vm.save_workbook(path)
    part = "xl/worksheets/sheet1.xml" if sheet == "Sheet1" else "xl/worksheets/sheet2.xml"
    assert saved_lines(path, part) == (cols, rows)
    again = load_workbook(path)
    assert formats(again, shown, sheet) == shown
    assert again.get_sheet(sheet) == expected


# xlPasteFormats of a block: each destination cell takes its source cell's format, the block
# repeated over a destination that holds it a whole number of times each way; no cell is made.
@pytest.mark.parametrize("body, sheet, shown", [
    ('Range("A1:B2").Copy\nRange("D1").PasteSpecial xlPasteFormats', "Sheet1",
     {(1, 4): None, (1, 5): "0.00", (2, 4): "#,##0", (2, 5): "0%", (3, 5): None}),
    ('Range("A1:B2").Copy\nRange("D1:G4").PasteSpecial Paste:=xlPasteFormats', "Sheet1",
     {(1, 4): None, (1, 7): "0.00", (2, 6): "#,##0", (3, 5): "0.00", (4, 4): "#,##0", (4, 7): "0%", (5, 5): None}),
    ('Range("B1:B4").Copy\nWorksheets("Other").Range("C2").PasteSpecial xlPasteFormats', "Other",
     {(2, 3): "0.00", (3, 3): "0%", (4, 3): "0.00", (5, 3): "@", (6, 3): None}),
    ('Dim r As Range\nSet r = Range("A1:B2")\nr.Copy\nRange("D1").PasteSpecial xlPasteFormats', "Sheet1",
     {(1, 5): "0.00", (2, 5): "0%"}),
    # One cell: the pasted cells keep the format as it was at the paste when the source changes later.
    ('Range("B2").Copy\nRange("D1:D2").PasteSpecial xlPasteFormats\nRange("B2").NumberFormat = "0.000"', "Sheet1",
     {(1, 4): "0%", (2, 4): "0%", (2, 2): "0.000", (3, 4): None}),
])
def test_block_formats_pasted(body, sheet, shown):
    vm = prepared()
    vm.run(main(body), "Main")
    assert vm.get_sheet("Sheet1") == CELLS and vm.get_sheet("Other") == {}
    assert formats(vm, shown, sheet) == shown


@pytest.mark.parametrize("body, message", [
    ('Range("A1:B2").Copy\nRange("D1:F4").PasteSpecial xlPasteFormats',
     "Paste error: shape mismatch (source 2x2, destination 4x3)"),
    ('Range("A1:A2").Copy\nColumns("D").PasteSpecial xlPasteFormats',
     "Range.PasteSpecial: Paste:=xlPasteFormats of a block of cells onto whole columns or rows is not supported"),
    ('Range("A1,A3").Copy\nRange("D1").PasteSpecial xlPasteFormats',
     "Range.PasteSpecial: Paste:=xlPasteFormats of several copied areas is not supported"),
    ('Range("A1:B2").Copy\nRange("D1").PasteSpecial xlPasteFormats, Transpose:=True',
     "Range.PasteSpecial: Paste:=xlPasteFormats with Transpose or an Operation is not supported"),
    ('Columns("B").Copy Rows(4)', "Paste error: shape mismatch (source 1048576x1, destination 1x16384)"),
    ('Columns("B").Copy Destination:=Range("D5")', "Paste error: invalid destination address 'D5'"),
    ('Range("B:B").Copy', "RangeCopy: invalid source range 'B:B'"),
])
def test_refused_line_and_format_pastes_change_nothing(body, message):
    vm = prepared()
    with pytest.raises(RuntimeError) as info:
        vm.run(main(body), "Main")
    assert info.value.args == (message,)
    assert vm.get_sheet("Sheet1") == CELLS
    assert formats(vm, [(1, 4), (2, 4), (4, 4)]) == {(1, 4): None, (2, 4): "#,##0", (4, 4): "@"}
