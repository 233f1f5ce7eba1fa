import pytest

import vorpane
from vorpane import Vm


def main(body):
    return "Sub Main()\n" + body + "\nEnd Sub\n"


COLUMN_A = {(r, 1): r * 10 for r in range(1, 5)}


@pytest.mark.parametrize("cells, body, expected", [
    ({}, "Cells(2, 3) = 5", {(2, 3): 5}),
    ({(1, 1): 21}, "Cells(1, 2).Value = Cells(1, 1).Value * 2", {(1, 1): 21, (1, 2): 42}),
    ({(3, 3): "c"}, 'Cells(1, 1) = Range("B2").Offset(1, 1).Value', {(1, 1): "c", (3, 3): "c"}),
    ({(3, 3): "c"}, 'Range("B2").Offset(1, -1).Value = Range("C3").Value', {(3, 1): "c", (3, 3): "c"}),
    (COLUMN_A, "Cells(1, 2) = Cells(Rows.Count, 1).End(xlUp).Row + 1", {**COLUMN_A, (1, 2): 5}),
    (COLUMN_A, "Cells(1, 2) = Cells(1, 1).End(xlDown).Row", {**COLUMN_A, (1, 2): 4}),
    (COLUMN_A, "Cells(1, 2) = Cells(1, 1).End(xlToRight).Column", {**COLUMN_A, (1, 2): 16384}),
    ({(4, 2): "Key", (2, 5): "key"}, 'Cells(1, 1) = Cells.Find(What:="KEY").Row',
     {(1, 1): 2, (4, 2): "Key", (2, 5): "key"}),
    ({(4, 2): "Key", (2, 5): "key"}, 'Cells(1, 1) = Cells.Find(What:="Key", MatchCase:=True).Column',
     {(1, 1): 2, (4, 2): "Key", (2, 5): "key"}),
    ({}, "Cells(1, 1) = Columns.Count", {(1, 1): 16384}),
    ({(2, 2): 5}, 'Range("B2").Name = "Total"\nCells(1, 1) = Range("total").Value', {(1, 1): 5, (2, 2): 5}),
])
def test_reads_and_writes_of_the_active_sheet(cells, body, expected):
    vm = Vm()
    for (row, col), value in cells.items():
        vm.set_cell(row, col, value)
    vm.run(main(body), "Main")
    assert vm.get_sheet(vm.active_sheet()) == expected


def test_a_formula_over_a_range_fills_it_as_excel_does():
    # Each cell's relative references move with it; absolute ones stay.
    vm = Vm()
    vm.set_cell(1, 1, 4)
    vm.set_cell(2, 1, 5)
    vm.run(main('Range("B1:C2").Formula = "=A1*2"\nRange("A3:A4").Offset(0, 1).Formula = "=$A$1+A1"'), "Main")
    assert vm.get_range_formulas("B1:C4") == [["=A1*2", "=B1*2"], ["=A2*2", "=B2*2"], ["=$A$1+A1", None],
                                               ["=$A$1+A2", None]]
    vm.recalculate()
    assert vm.get_range("B1:C1") == [[8, 16]]


def test_run_macro_returns_the_cells_written():
    assert vorpane.run_macro(main("Cells(1, 1) = 1\nRange(\"A1\").Offset(0, 1).Value = \"b\""), "Main") == {
        (1, 1): 1, (1, 2): "b"}


@pytest.mark.parametrize("body, message", [
    ("Cells(0, 1) = 1", "Application-defined or object-defined error"),
    ("Cells(1, 0.5) = 1", "Application-defined or object-defined error"),
    ("x = Cells(-1, 1).Value", "Application-defined or object-defined error"),
    ('x = Range("Nope").Value', "RangeRead: invalid address 'NOPE'"),
    ('x = Range("A1:B2").Offset(-1, 1).Value', "Application-defined or object-defined error"),
    ('Range("A1").Offset(-1, 0).Value = 1', "Application-defined or object-defined error"),
    ('Range("A1:B2").Offset(1, -1).Value = 1', "Application-defined or object-defined error"),
    ('Range("Nope").Value = 1', "RangeWrite: invalid address 'Nope'"),
    ('Range("Nope").Value = 1 / 0', "Division by zero"),  # the value comes before the address
    ('Range("Nope").ClearContents', "RangeClear: invalid address 'Nope'"),
    ('Range("Nope").EntireRow.Delete', "RangeDelete: invalid address 'Nope'"),
    ('Range("Nope").Insert', "RangeInsert: invalid address 'Nope'"),
    ('Range("Nope").Sort Key1:=Range("A1"), Order1:=xlAscending', "RangeSort: invalid address 'Nope'"),
    ('Range("Nope").AutoFilter Field:=1, Criteria1:="x"', "RangeAutoFilter: invalid address 'Nope'"),
    ('Range("$$").Name = "Bad"\nx = Range("bad").Value', "RangeRead: invalid address 'BAD'"),
    ('Columns("B2").Delete', "Type mismatch"),
    ("Rows(0).Delete", "Application-defined or object-defined error"),
    ("Rows(-3).Delete", "Application-defined or object-defined error"),
    ("Rows(0).Insert", "Application-defined or object-defined error"),
    # Nothing is read or written off the sheet's grid.
    ('x = Range("A0").Value', "RangeRead: invalid address 'A0'"),
    ('Range("XFE1").Value = 1', "RangeWrite: invalid address 'XFE1'"),
    ('Worksheets(1).Range("A1048577").Value = 1', "SheetRangeWrite: invalid address 'A1048577'"),
    ('x = Worksheets(1).Range("ZZZ0").Value', "SheetRangeRead: invalid address 'ZZZ0'"),
    ("x = Cells(1, 20000).Value", "Application-defined or object-defined error"),
    ("Cells(1, 20000).Value = 1", "Application-defined or object-defined error"),
    ("x = Cells(2000000, 1).Value", "Application-defined or object-defined error"),
])
def test_failures_carry_their_messages(body, message):
    vm = Vm()
    with pytest.raises(RuntimeError) as info:
        vm.run(main(body), "Main")
    assert info.value.args == (message,)
    assert vm.get_sheet(vm.active_sheet()) == {}


GRID = {(r, c): r * 10 + c for r in range(1, 5) for c in range(1, 4)}


def shifted(rows=None, cols=None):
    """GRID after moving its rows by rows(r) and its columns by cols(c) (None drops the cell)."""
    out = {}
    for (r, c), v in GRID.items():
        nr = rows(r) if rows else r
        nc = cols(c) if cols else c
        if nr is not None and nc is not None:
            out[(nr, nc)] = v
    return out


def below(first, count):
    return lambda r: None if first <= r < first + count else (r - count if r >= first + count else r)


def from_(first, count):
    return lambda r: r + count if r >= first else r


@pytest.mark.parametrize("body, expected", [
    ("Rows(2).Delete", shifted(rows=below(2, 1))),
    # An index is rounded as VBA rounds it; a text names several lines.
    ("Rows(2.9).Delete", shifted(rows=below(3, 1))),
    ('Rows("2:3").Delete', shifted(rows=below(2, 2))),
    ('Columns("B").Delete', shifted(cols=below(2, 1))),
    ('Columns("A:B").Insert', shifted(cols=from_(1, 2))),
    ('ActiveSheet.Rows(1).Delete', shifted(rows=below(1, 1))),
    ('Sheet1.Columns(2).Delete', shifted(cols=below(2, 1))),
    ("Rows(2).Insert", shifted(rows=from_(2, 1))),
    ("Columns(1).Delete", shifted(cols=below(1, 1))),
    ("Columns(3).Insert", shifted(cols=from_(3, 1))),
    # The range's cells alone: column A keeps its rows, row 4 of B:C moves up into row 2.
    ('Range("B2:C3").Delete', {**{(r, 1): r * 10 + 1 for r in range(1, 5)},
                               (1, 2): 12, (2, 2): 42, (1, 3): 13, (2, 3): 43}),
    ('Range("C3:B2").EntireRow.Delete', shifted(rows=below(2, 2))),
    ('Range("B2:C3").EntireColumn.Insert', shifted(cols=from_(2, 2))),
    ('Range("A2").EntireColumn.Delete', shifted(cols=below(1, 1))),
    ('Range("B1").Name = "Mid"\nRange("mid").EntireRow.Insert', shifted(rows=from_(1, 1))),
])
def test_row_and_column_edits(body, expected):
    vm = Vm()
    for (r, c), v in GRID.items():
        vm.set_cell(r, c, v)
    vm.run(main(body), "Main")
    assert vm.get_sheet("sheet1") == expected


SORTABLE = {(1, 1): "name", (1, 2): "n", (2, 1): "b", (2, 2): 2, (3, 1): "c", (3, 2): 3, (4, 1): "a", (4, 2): 1}


@pytest.mark.parametrize("body, column_a", [
    ('Range("A1:B4").Sort Key1:=Range("B1"), Order1:=xlAscending, Header:=xlYes', ["name", "a", "b", "c"]),
    ('Range("A1:B4").Sort Key1:=Range("B1"), Order1:=xlDescending, Header:=xlYes', ["name", "c", "b", "a"]),
    ('Range("A2:B4").Sort Key1:=Range("A2")', ["name", "a", "b", "c"]),
    # Positional arguments in Excel's order: Key1, Order1.
    ('Range("A2:B4").Sort Range("B2"), xlDescending', ["name", "c", "b", "a"]),
    # Header:=xlGuess (the default) finds the text over a number; xlNo sorts the first row too.
    ('Range("A1:B4").Sort Key1:=Range("B1")', ["name", "a", "b", "c"]),
    ('Range("A1:B4").Sort Key1:=Range("A1"), Header:=xlNo', ["a", "b", "c", "name"]),
    ('Range("A1:B4").Sort Key1:=Range("B1"), Order1:=xlDescending, Header:=1', ["name", "c", "b", "a"]),
    # On a Range variable, by named or positional arguments.
    ('Dim r As Range\nSet r = Range("A1:B4")\nr.Sort Key1:=Range("B2"), Order1:=xlDescending, Header:=xlYes',
     ["name", "c", "b", "a"]),
    ('Dim r As Range\nSet r = Range("A2:B4")\nr.Sort Range("A2"), xlAscending', ["name", "a", "b", "c"]),
    # A key written as any range expression: Cells, a sheet's Range, a column of the range, a With member.
    ('Range("A1:B4").Sort Key1:=Cells(1, 2), Order1:=xlDescending, Header:=xlYes', ["name", "c", "b", "a"]),
    ('Set ws = Worksheets("Sheet1")\nws.Range("A1:B4").Sort Key1:=ws.Range("B1"), Order1:=xlDescending, Header:=xlYes',
     ["name", "c", "b", "a"]),
    ('Sheet1.Range("A1:B4").Sort Key1:=Worksheets("Sheet1").Range("B2"), Header:=xlYes', ["name", "a", "b", "c"]),
    ('Set r = Range("A1:B4")\nr.Sort Key1:=r.Columns(2), Order1:=xlDescending, Header:=xlYes', ["name", "c", "b", "a"]),
    ('With Range("A1:B4")\n.Sort Key1:=.Cells(1, 2), Order1:=xlDescending, Header:=xlYes\nEnd With', ["name", "c", "b", "a"]),
    ('With ActiveSheet\n.Range("A1:B4").Sort Key1:=.Range("B1"), Order1:=xlDescending, Header:=xlYes\nEnd With',
     ["name", "c", "b", "a"]),
    # One cell, or CurrentRegion, sorts the block of data around it.
    ('Range("A1").Sort Key1:=Range("B1"), Order1:=xlDescending, Header:=xlYes', ["name", "c", "b", "a"]),
    ('Range("B3").CurrentRegion.Sort Key1:=Range("A1"), Header:=xlGuess', ["name", "a", "b", "c"]),
    # xlGuess reads a header from any column: here the text "n" over the number 2.
    ('Range("A1:B4").Sort Key1:=Range("A1"), Header:=xlGuess', ["name", "a", "b", "c"]),
])
def test_sort(body, column_a):
    vm = Vm()
    for (r, c), v in SORTABLE.items():
        vm.set_cell(r, c, v)
    vm.run(main(body), "Main")
    assert [vm.get_cell(r, 1) for r in range(1, 5)] == column_a
    # Rows move whole.
    assert {vm.get_cell(r, 1): vm.get_cell(r, 2) for r in range(1, 5)} == {"name": "n", "a": 1, "b": 2, "c": 3}


SORT_KEYS = {(1, 1): "dept", (1, 2): "name", (1, 3): "pay",
             (2, 1): "b", (2, 2): "x", (2, 3): 1, (3, 1): "a", (3, 2): "y", (3, 3): 2,
             (4, 1): "b", (4, 2): "w", (4, 3): 3, (5, 1): "a", (5, 2): "y", (5, 3): 4}


@pytest.mark.parametrize("body, column_c", [
    # Second and third keys order the rows the first key leaves equal.
    ('Range("A1:C5").Sort Key1:=Range("A1"), Key2:=Range("B1"), Header:=xlYes', ["pay", 2, 4, 3, 1]),
    ('Range("A1:C5").Sort Key1:=Range("A1"), Key2:=Range("B1"), Order2:=xlDescending, Key3:=Range("C1"), '
     'Order3:=xlDescending, Header:=xlYes', ["pay", 4, 2, 1, 3]),
    # Positional: Key1, Order1, Key2, Type, Order2.
    ('Range("A2:C5").Sort Range("A2"), xlDescending, Range("C2"), , xlDescending', ["pay", 3, 1, 4, 2]),
])
def test_sort_by_several_keys(body, column_c):
    vm = Vm()
    for (r, c), v in SORT_KEYS.items():
        vm.set_cell(r, c, v)
    vm.run(main(body), "Main")
    assert [vm.get_cell(r, 3) for r in range(1, 6)] == column_c


@pytest.mark.parametrize("body, message", [
    ('Range("A2:B4").Sort Key1:=Range("D2")', "Range.Sort: the sort key is not within the range being sorted"),
    ('Range("A2:B4").Sort Key1:=Cells(2, 4)', "Range.Sort: the sort key is not within the range being sorted"),
    ('Range("A2:B4").Sort Key1:=Range("A2"), Order1:=3', "Invalid procedure call or argument"),
    ('Range("A2:B4").Sort Key1:=Range("A2"), Colour:=1', "Range.Sort: unknown named argument 'colour'"),
    ('Range("A2:B4").Sort Key1:=Range("A2"), Orientation:=2',
     "Range.Sort: sorting left to right (Orientation:=xlLeftToRight) is not supported"),
    ('Range("A2:B4").Sort Key1:=Range("A2"), MatchCase:=True',
     "Range.Sort: case-sensitive sorting (MatchCase:=True) is not supported"),
])
def test_sort_failures_leave_the_cells(body, message):
    vm = Vm()
    for (r, c), v in SORTABLE.items():
        vm.set_cell(r, c, v)
    with pytest.raises(RuntimeError) as info:
        vm.run(main(body), "Main")
    assert info.value.args[0] == message
    assert vm.get_sheet("sheet1") == SORTABLE


@pytest.mark.parametrize("body, expected", [
    # A run starts with A1 selected and active.
    ('Range("C1").Value = ActiveCell.Address & " " & Selection.Address', {(1, 3): "$A$1 $A$1"}),
    # Select moves both; Activate inside the selection moves the active cell only.
    ('Range("B2:C3").Select\nRange("C3").Activate\nRange("A1").Value = Selection.Address & " " & ActiveCell.Address',
     {(1, 1): "$B$2:$C$3 $C$3"}),
    ('Range("B2").Activate\nActiveCell.Value = 5', {(2, 2): 5}),
    ('Range("B2:C2").Select\nSelection.Value = "x"', {(2, 2): "x", (2, 3): "x"}),
    ('Range("B2").Select\nActiveCell.Offset(1, 0).Value = 7', {(3, 2): 7}),
    ('Range("B2").Select\nActiveCell.Formula = "=1+1"', {(2, 2): 2}),
    ('Range("B2").Value = 1\nRange("B2").Select\nSelection.ClearContents', {}),
    ('Dim r As Range\nSet r = Range("D4")\nr.Select\nRange("A1").Value = ActiveCell.Address(False, False)', {(1, 1): "D4"}),
    ('Dim c As Range\nSet c = ActiveCell\nc.Value = 3', {(1, 1): 3}),
])
def test_selection_and_active_cell(body, expected):
    vm = Vm()
    vm.run(main(body), "Main")
    vm.recalculate()
    assert vm.get_sheet("sheet1") == expected


def test_each_sheet_keeps_its_own_selection():
    # Activating another sheet selects its A1 the first time, and each sheet gets back the
    # selection it had, so ActiveCell never writes into a sheet that is not active.
    vm = Vm()
    vm.run(main('Worksheets.Add(After:=Sheet1).Name = "Data"\nSheet1.Activate\nRange("C3").Select\n'
                'Sheets("Data").Select\nActiveCell.Value = ActiveCell.Address\nRange("B2").Select\n'
                'Worksheets("Sheet1").Activate\nActiveCell.Value = "back"\nSheet2.Activate\n'
                'ActiveCell.Value = Selection.Address'), "Main")
    assert vm.get_sheet("data") == {(1, 1): "$A$1", (2, 2): "$B$2"}
    assert vm.get_sheet("sheet1") == {(3, 3): "back"}


def test_code_names_name_the_sheets():
    vm = Vm()
    vm.run(main('Worksheets.Add(After:=ActiveSheet).Name = "Data"\nSheet2.Range("A1").Value = 5\n'
                'Sheet2.Cells(2, 1).Value = Sheet1.Name & "/" & Sheet2.Name\n'
                'Sheet1.Range("B1").Value = Sheet2.Range("A1").Value + 1'), "Main")
    assert vm.get_sheet("data") == {(1, 1): 5, (2, 1): "Sheet1/Data"}
    assert vm.get_sheet("sheet1") == {(1, 2): 6}


@pytest.mark.parametrize("body, expected", [
    # CodeName: the code name of the loaded sheet or the SheetN the run gave it, whatever its name.
    ('Sheet1.Name = "Data"\nRange("A1").Value = Sheet1.CodeName & ActiveSheet.CodeName & Worksheets(1).CodeName',
     "Sheet1Sheet1Sheet1"),
    ('Set ws = Worksheets.Add(After:=Sheet1)\nws.Name = "Out"\nSheet1.Activate\nRange("A1").Value = ws.CodeName & Sheet2.Name',
     "Sheet2Out"),
    # A member no Worksheet has is error 438.
    ('On Error Resume Next\nx = Sheet1.Colour\nRange("A1").Value = Err.Number & " " & Err.Description',
     "438 Object doesn't support this property or method"),
])
def test_code_name_members(body, expected):
    vm = Vm()
    vm.run(main(body), "Main")
    assert vm.get_cell(1, 1) == expected


def test_code_names_of_a_loaded_workbook(tmp_path):
    import zipfile
    main_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    path = tmp_path / "book.xlsx"
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("xl/workbook.xml", f'<workbook xmlns="{main_ns}" xmlns:r="{rel}"><sheets>'
                                      '<sheet name="Report" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels", f'<Relationships><Relationship Id="rId1" Type="{rel}/worksheet" '
                                                 'Target="worksheets/sheet1.xml"/></Relationships>')
        z.writestr("xl/worksheets/sheet1.xml", f'<worksheet xmlns="{main_ns}"><sheetPr codeName="wsReport"/>'
                                               '<sheetData/></worksheet>')
    vm = vorpane.load_workbook(str(path))
    vm.run(main('wsReport.Range("A1").Value = wsReport.Name & ActiveSheet.CodeName'), "Main")
    assert vm.get_sheet("report") == {(1, 1): "ReportwsReport"}
    with pytest.raises(RuntimeError) as info:
        vm.run(main('Sheet1.Range("A1").Value = 1'), "Main")
    assert info.value.args[0] == "Object required"


@pytest.mark.parametrize("cells, body, expected", [
    ({}, 'Range("A1:B2").Value = 3', {(1, 1): 3, (1, 2): 3, (2, 1): 3, (2, 2): 3}),
    ({(1, 3): 1, (1, 4): 2}, 'Range("A2:B2").Value = Range("C1:D1").Value',
     {(1, 3): 1, (1, 4): 2, (2, 1): 1, (2, 2): 2}),
    ({}, 'Range("B2").Name = "Total"\nRange("TOTAL") = 1', {(2, 2): 1}),
    ({(1, 1): 1, (2, 2): 2, (3, 3): 3}, 'Range("A1:B2").ClearContents', {(3, 3): 3}),
    ({(1, 1): 1, (2, 2): 2, (3, 3): 3}, 'Range("B2:C3").Clear', {(1, 1): 1}),
])
def test_range_value_writes_and_clears(cells, body, expected):
    vm = Vm()
    for (row, col), value in cells.items():
        vm.set_cell(row, col, value)
    vm.run(main(body), "Main")
    assert vm.get_sheet("sheet1") == expected


def test_a_row_written_into_a_block_repeats_down_it():
    vm = Vm()
    for c in range(1, 4):
        vm.set_cell(5, c, c)
    vm.run(main('Range("A1:B2").Value = Range("A5:C5").Value'), "Main")
    assert vm.get_range("A1:B2") == [[1, 2], [1, 2]]


# Column A holds rows 1 to 5 and 9; row 4 holds columns 1 to 3.
END_CELLS = {**{(r, 1): r for r in (1, 2, 3, 4, 5, 9)}, (4, 2): "b", (4, 3): ""}


@pytest.mark.parametrize("expr, expected", [
    ("Cells(Rows.Count, 1).End(xlUp).Row", 9),
    ("Cells(8, 1).End(xlUp).Row", 5),
    ("Cells(5, 1).End(xlUp).Row", 1),  # inside a block: its first cell
    ("Cells(10, 1).End(xlUp).Row", 9),
    ("Cells(10, 6).End(xlUp).Row", 1),
    ("Cells(1, 1).End(xlDown).Row", 5),
    ("Cells(6, 1).End(xlDown).Row", 9),  # an empty start: the next occupied cell
    ("Cells(10, 1).End(xlDown).Row", 1048576),  # none: the sheet's edge
    ("Cells(4, 9).End(xlToLeft).Column", 3),  # an empty text is occupied
    ("Cells(4, 2).End(xlToLeft).Column", 1),
    ("Cells(4, 1).End(xlToRight).Column", 3),
    ("Cells(4, 5).End(xlToRight).Column", 16384),
])
def test_end_from_occupied_and_empty_starts(expr, expected):
    vm = Vm()
    for (row, col), value in END_CELLS.items():
        vm.set_cell(row, col, value)
    vm.run(main(f"Cells(20, 20) = {expr}"), "Main")
    assert vm.get_cell(20, 20) == expected
