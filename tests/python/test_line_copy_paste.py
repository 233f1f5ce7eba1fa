"""Copy and PasteSpecial of whole columns and rows, and the formats a paste brings, from macros:
what lands in the destination (values, formulas moved, number formats, fonts, fills and borders
read back and reloaded from the saved file, the saved <col>/<row> records with their widths and
heights) and the cells made, which are only those the source holds."""
import re

import pytest

from vorpane import Vm, load_workbook
from xlsx_parts import package, part_text, write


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
    ('Columns("B").Copy\nColumns("D").PasteSpecial xlPasteValuesAndNumberFormats',
     "Range.PasteSpecial: the values or formulas with number formats of whole columns or rows are not supported"),
])
def test_refused_line_and_format_pastes_change_nothing(body, message):
    vm = prepared()
    with pytest.raises(RuntimeError) as info:
        vm.run(main(body), "Main")
    assert info.value.args == (message,)
    assert vm.get_sheet("Sheet1") == CELLS
    assert formats(vm, [(1, 4), (2, 4), (4, 4)]) == {(1, 4): None, (2, 4): "#,##0", (4, 4): "@"}


# A1 bold in "0.00", A2 a formula on a yellow fill, B2 with a thin bottom border, B1 plain; E1 and
# E2 on both sheets italic, so that a paste onto them shows whether the source's look replaced theirs.
BLOCK_LOOKS = ('Range("A1").Font.Bold = True\nRange("A1").NumberFormat = "0.00"\n'
               'Range("A2").Formula = "=A1*2"\nRange("A2").Interior.Color = 65535\n'
               'Range("B2").Borders(xlEdgeBottom).LineStyle = xlContinuous\n'
               'Range("E1:E2").Font.Italic = True\nWorksheets("Other").Range("E1:E2").Font.Italic = True\n'
               # The same looks in J1:J4, away from every paste: the saved style each pasted cell should share.
               'Range("A1").Copy Range("J1")\nRange("A2").Copy Range("J2")\nRange("B2").Copy Range("J3")\n'
               'Range("E1").Copy Range("J4")\nRange("J5").NumberFormat = "0.00"')
BOLD, FILLED, BORDERED, ITALIC, CODED = ("bold", "0.00"), ("yellow",), ("border",), ("italic",), ("0.00",)


def block_vm():
    vm = Vm()
    vm.set_sheet("Other")
    vm.set_sheet("Sheet1")
    vm.set_cell(1, 1, 1)
    vm.set_cell(1, 2, 2)
    vm.set_cell(2, 2, 3)
    vm.run(main(BLOCK_LOOKS), "Main")
    return vm


def looks(vm, sheet, addresses):
    """What each cell shows of the four looks BLOCK_LOOKS gives, read by a macro."""
    probes = " & \"|\" & ".join(
        f'ws.Range("{a}").Font.Bold & "," & ws.Range("{a}").Font.Italic & "," & ws.Range("{a}").NumberFormat & "," & '
        f'ws.Range("{a}").Interior.Color & "," & ws.Range("{a}").Borders(xlEdgeBottom).LineStyle' for a in addresses)
    before = vm.active_sheet()
    vm.set_sheet("Probe")
    vm.run(main(f'Dim ws As Worksheet\nSet ws = Worksheets("{sheet}")\nRange("A1").Value = {probes}'), "Main")
    text = vm.get_cell(1, 1)
    vm.delete_sheet("Probe")
    vm.set_sheet(before)
    shown = {}
    for address, look in zip(addresses, text.split("|")):
        bold, italic, code, colour, line = look.split(",")
        shown[address] = (("bold",) * (bold == "True") + (code,) * (code != "General") + ("italic",) * (italic == "True")
                          + ("yellow",) * (colour == "65535") + ("border",) * (line == "1"))
    return shown


# A paste of everything brings the cells' formats with their values, a paste of formulas or values
# none; the destination's own looks go where the source's replace them.
@pytest.mark.parametrize("body, sheet, values, shown", [
    ('Range("A1:B2").Copy Range("D1")', "Sheet1", {(1, 4): 1, (1, 5): 2, (2, 4): 2, (2, 5): 3},
     {"D1": BOLD, "E1": (), "D2": FILLED, "E2": BORDERED, "F1": ()}),
    ('Range("A1:B2").Copy\nRange("D1").PasteSpecial xlPasteAll', "Sheet1", {(1, 4): 1, (2, 4): 2, (2, 5): 3},
     {"D1": BOLD, "E1": (), "D2": FILLED, "E2": BORDERED}),
    ('Range("A1:B2").Copy\nRange("D1").Select\nActiveSheet.Paste', "Sheet1", {(1, 4): 1, (2, 4): 2},
     {"D1": BOLD, "E1": (), "D2": FILLED, "E2": BORDERED}),
    ('Dim r As Range\nSet r = Range("A1:B2")\nr.Copy Worksheets("Other").Range("D1")', "Other",
     {(1, 4): 1, (2, 4): 2, (2, 5): 3}, {"D1": BOLD, "E1": (), "D2": FILLED, "E2": BORDERED}),
    ('Range("A1:B2").Copy\nRange("D1").PasteSpecial Paste:=xlPasteAll, Transpose:=True', "Sheet1",
     {(1, 4): 1, (2, 4): 2, (2, 5): 3}, {"D1": BOLD, "D2": (), "E1": FILLED, "E2": BORDERED}),
    ('Range("A1").Copy Range("D1:E2")', "Sheet1", {(1, 4): 1, (2, 5): 1},
     {"D1": BOLD, "E1": BOLD, "D2": BOLD, "E2": BOLD}),
    # The block overlaps its destination: each cell takes the look its source had before the paste.
    ('Range("A1:B2").Copy Range("B1")', "Sheet1", {(1, 2): 1, (1, 3): 2, (2, 2): 2, (2, 3): 3},
     {"A1": BOLD, "B1": BOLD, "C1": (), "B2": FILLED, "C2": BORDERED}),
    ('Range("A1:B2").Copy\nRange("D1").PasteSpecial xlPasteAll, xlPasteSpecialOperationAdd', "Sheet1",
     {(1, 4): 1, (2, 4): 2, (2, 5): 3}, {"D1": BOLD, "E1": (), "D2": FILLED, "E2": BORDERED}),
    ('Range("A1:B2").Copy\nRange("D1").PasteSpecial xlPasteFormulas', "Sheet1", {(1, 4): 1, (2, 4): 2},
     {"D1": (), "E1": ITALIC, "D2": (), "E2": ITALIC}),
    ('Range("A1:B2").Copy\nRange("D1").PasteSpecial xlPasteValues', "Sheet1", {(1, 4): 1, (2, 4): 2},
     {"D1": (), "E1": ITALIC, "D2": (), "E2": ITALIC}),
    # With number formats: the format each cell shows and nothing else of the style; the rest of
    # the destination's own stays.
    ('Range("A1:B2").Copy\nRange("D1").PasteSpecial xlPasteValuesAndNumberFormats', "Sheet1",
     {(1, 4): 1, (2, 4): 2}, {"D1": CODED, "E1": ITALIC, "D2": (), "E2": ITALIC}),
    ('Range("A1:B2").Copy\nRange("D1").PasteSpecial Paste:=xlPasteFormulasAndNumberFormats', "Sheet1",
     {(1, 4): 1, (2, 4): 2}, {"D1": CODED, "E1": ITALIC, "D2": (), "E2": ITALIC}),
    ('Range("A1").Copy\nRange("E1:E2").PasteSpecial xlPasteValuesAndNumberFormats', "Sheet1", {(1, 5): 1, (2, 5): 1},
     {"E1": ("0.00", "italic"), "E2": ("0.00", "italic")}),
])
def test_block_paste_brings_formats_with_everything(tmp_path, body, sheet, values, shown):
    vm = block_vm()
    if "xlPasteSpecialOperationAdd" in body:
        vm.run(main('Range("A2").Value = 2'), "Main")  # an Operation combines values only
    vm.run(main(body), "Main")
    vm.recalculate()
    cells = vm.get_sheet(sheet)
    assert {at: cells.get(at) for at in values} == values
    assert looks(vm, sheet, list(shown)) == shown
    path = str(tmp_path / "out.xlsx")
    vm.save_workbook(path)
    saved = {}
    for part in ("xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"):
        text = part_text(path, part)
        saved[part] = {ref: int(s or 0) for ref, s in re.findall(r'<c r="([A-Z]+\d+)"(?: s="(\d+)")?', text)}
    reference = {BOLD: "J1", FILLED: "J2", BORDERED: "J3", ITALIC: "J4", CODED: "J5"}
    on_sheet = saved["xl/worksheets/sheet1.xml" if sheet == "Sheet1" else "xl/worksheets/sheet2.xml"]
    expected = {a: saved["xl/worksheets/sheet1.xml"][reference[look]] if look else 0
                for a, look in shown.items() if look in reference or not look}
    assert {a: on_sheet.get(a, 0) for a in expected} == expected
    again = load_workbook(path)
    again.set_sheet(sheet)
    assert again.get_cell_number_format(1, 2) == ("0.00" if shown.get("B1") == BOLD else None)
    assert again.get_cell_number_format(1, 4) == ("0.00" if shown.get("D1") in (BOLD, CODED) else None)


def test_block_paste_of_plain_cells_makes_no_style_records(tmp_path):
    vm = Vm()
    vm.set_range("A1:T2000", [[i * 20 + j for j in range(20)] for i in range(2000)])
    vm.run(main('Range("A1:T2000").Copy Range("X1")'), "Main")
    path = str(tmp_path / "out.xlsx")
    vm.save_workbook(path)
    assert ' s="' not in part_text(path, "xl/worksheets/sheet1.xml")


# Column A 20 wide, B:C 7.5 in an outline; row 2 30 points high by hand, row 3 18 as measured.
SIZES_COLS = ('<cols><col min="1" max="1" width="20" customWidth="1"/>'
              '<col min="2" max="3" width="7.5" customWidth="1" outlineLevel="1"/></cols>')
SIZES_ROWS = '<row r="2" ht="30" customHeight="1"><c r="A2"><v>2</v></c></row><row r="3" ht="18"><c r="A3"><v>3</v></c></row>'
WIDTHS = [20.0, 7.5, 7.5, None, None, None, None, None]
HEIGHTS = {2: 30.0, 3: 18.0}


def sized_workbook(tmp_path):
    return write(tmp_path / "sized.xlsx", package({"Sheet1": SIZES_COLS + f"<sheetData>{SIZES_ROWS}</sheetData>",
                                                  "Other": "<sheetData/>"}))


def line_records(path, part="xl/worksheets/sheet1.xml"):
    text = part_text(path, part)
    cols = re.findall(r"<col [^>]*/>", text)
    rows = [r for r in re.findall(r"<row [^>]*>", text) if "ht=" in r]
    return cols, rows


COL = '<col min="{0}" max="{0}" customWidth="1" width="{1}"{2}/>'
ROW = '<row r="{0}" customHeight="1" ht="{1}">'
KEPT_COLS = [COL.format(1, 20, ""),
             '<col min="2" max="3" customWidth="1" width="7.5" outlineLevel="1"/>']
KEPT_ROWS = [ROW.format(2, 30), '<row r="3" ht="18">']


# Whole columns pasted whole, or their formats, carry their widths and whole rows their heights;
# xlPasteColumnWidths carries the widths of any block's columns alone.
@pytest.mark.parametrize("body, widths, heights, cols, rows", [
    ('Columns("A").Copy Columns("E")', {5: 20.0}, {}, KEPT_COLS + [COL.format(5, 20, "")], KEPT_ROWS),
    ('Range("A1").EntireColumn.Copy\nColumns("E").PasteSpecial xlPasteAll', {5: 20.0}, {},
     KEPT_COLS + [COL.format(5, 20, "")], KEPT_ROWS),
    ('Columns("A").Copy\nColumns("E").PasteSpecial xlPasteFormats', {5: 20.0}, {},
     KEPT_COLS + [COL.format(5, 20, "")], KEPT_ROWS),
    # B keeps its outline and takes A's width; C stays as it was.
    ('Columns("A:B").Copy Columns("B:C")', {2: 20.0}, {},
     [COL.format(1, 20, ""), COL.format(2, 20, ' outlineLevel="1"'), COL.format(3, 7.5, ' outlineLevel="1"')],
     KEPT_ROWS),
    # A column without a width makes the destination's go.
    ('Columns("D").Copy Columns("A")', {1: None}, {}, KEPT_COLS[1:], KEPT_ROWS),
    ('Rows(2).Copy Rows(9)', {}, {9: 30.0}, KEPT_COLS, KEPT_ROWS + [ROW.format(9, 30)]),
    ('Rows(3).Copy\nRows(8).PasteSpecial xlPasteFormats', {}, {8: 18.0}, KEPT_COLS, KEPT_ROWS + ['<row r="8" ht="18">']),
    ('Rows(2).Copy Rows(3)', {}, {3: 30.0}, KEPT_COLS, [ROW.format(2, 30), ROW.format(3, 30)]),
    ('Rows(1).Copy Rows(2)', {}, {2: None}, KEPT_COLS, ['<row r="3" ht="18">']),
    ('Range("A1:B1").Copy\nRange("E5").PasteSpecial xlPasteColumnWidths', {5: 20.0, 6: 7.5}, {},
     KEPT_COLS + [COL.format(5, 20, ""), COL.format(6, 7.5, "")], KEPT_ROWS),
    ('Range("A1:B1").Copy\nRange("E5:H9").PasteSpecial Paste:=8', {5: 20.0, 6: 7.5, 7: 20.0, 8: 7.5}, {},
     KEPT_COLS + [COL.format(c, w, "") for c, w in ((5, 20), (6, 7.5), (7, 20), (8, 7.5))], KEPT_ROWS),
    ('Dim r As Range\nSet r = Range("E1")\nColumns("A").Copy\nr.PasteSpecial xlPasteColumnWidths', {5: 20.0}, {},
     KEPT_COLS + [COL.format(5, 20, "")], KEPT_ROWS),
    # Values alone, or a block that is not whole lines, leave the sizes.
    ('Columns("A").Copy\nColumns("E").PasteSpecial xlPasteValues', {}, {}, KEPT_COLS, KEPT_ROWS),
    ('Range("A1:A3").Copy Range("E1")', {}, {}, KEPT_COLS, KEPT_ROWS),
])
def test_line_sizes_follow_the_paste(tmp_path, body, widths, heights, cols, rows):
    vm = load_workbook(sized_workbook(tmp_path))
    vm.run(main(body), "Main")
    expected_widths = [widths.get(c, WIDTHS[c - 1]) for c in range(1, 9)]
    expected_heights = [heights.get(r, HEIGHTS.get(r)) for r in range(1, 10)]
    assert [vm.column_width(c) for c in range(1, 9)] == expected_widths
    assert [vm.row_height(r) for r in range(1, 10)] == expected_heights
    path = str(tmp_path / "out.xlsx")
    vm.save_workbook(path)
    assert line_records(path) == (cols, rows)
    again = load_workbook(path)
    assert [again.column_width(c) for c in range(1, 9)] == expected_widths
    assert [again.row_height(r) for r in range(1, 10)] == expected_heights


def test_line_sizes_onto_another_sheet(tmp_path):
    vm = load_workbook(sized_workbook(tmp_path))
    vm.run(main('Columns("A:C").Copy Worksheets("Other").Columns("B:D")\nRows(2).Copy Worksheets("Other").Rows(5)'),
           "Main")
    assert [vm.column_width(c, sheet="Other") for c in range(1, 6)] == [None, 20.0, 7.5, 7.5, None]
    assert [vm.row_height(r, sheet="Other") for r in range(1, 7)] == [None] * 4 + [30.0, None]
    assert [vm.column_width(c) for c in range(1, 9)] == WIDTHS


@pytest.mark.parametrize("body, message", [
    ('Range("A1:B1").Copy\nRange("E1:G1").PasteSpecial xlPasteColumnWidths',
     "Paste error: shape mismatch (source 1x2, destination 1x3)"),
    ('Range("A1,C1").Copy\nRange("E1").PasteSpecial xlPasteColumnWidths',
     "Range.PasteSpecial: Paste:=xlPasteColumnWidths of several copied areas is not supported"),
    ('Range("A1").Copy\nRange("E1").PasteSpecial xlPasteColumnWidths, Transpose:=True',
     "Range.PasteSpecial: Paste:=xlPasteColumnWidths with Transpose or an Operation is not supported"),
    ('Range("A1:C1").Copy\nRange("XFC1").PasteSpecial xlPasteColumnWidths',
     "Paste error: invalid destination address 'XFC1'"),
    ('Range("A1").Copy\nRange("E1").PasteSpecial xlPasteAllExceptBorders',
     "Range.PasteSpecial: Paste:=7 (comments, validation, or all but the borders) is not supported"),
])
def test_refused_width_pastes_change_nothing(tmp_path, body, message):
    vm = load_workbook(sized_workbook(tmp_path))
    with pytest.raises(RuntimeError) as info:
        vm.run(main(body), "Main")
    assert info.value.args == (message,)
    assert [vm.column_width(c) for c in range(1, 9)] == WIDTHS
