"""The Worksheets and Sheets collections as macros see them: positions and For Each in tab order,
Worksheets.Add (placed, activated and returned), Delete of a missing sheet, and the macro's Err
across a Worksheet_Change handler."""
import pytest

import vorpane
from vorpane import Vm


def tab_book():
    """sheet1, Zeta, Alpha in tab order (not name order), sheet1 active."""
    vm = Vm()
    vm.set_sheet("Zeta")
    vm.set_sheet("Alpha")
    vm.set_sheet("sheet1")
    return vm


def run(vm, body):
    """Runs `body`; returns A1 of the sheet active at the end."""
    vm.run("Sub Main()\n" + body + "\nEnd Sub\n", "Main")
    return vm.get_cell(1, 1)


@pytest.mark.parametrize("body, expected", [
    ("Cells(1, 1) = Worksheets(2).Name & Sheets(3).Name & Worksheets(1).Name", "ZetaAlphaSheet1"),
    ("Cells(1, 1) = Worksheets(Worksheets.Count).Name", "Alpha"),
    ("Cells(1, 1) = Worksheets(3).Index & Worksheets(\"Zeta\").Index", 32),
    # A fractional position rounds as VBA passes a whole number; a Double is a position, not a name.
    ("Dim d As Double\nd = 2\nCells(1, 1) = Worksheets(d).Name & Worksheets(2.6).Name", "ZetaAlpha"),
    ("Set ws = Worksheets(2)\nCells(1, 1) = ws.Name", "Zeta"),
    ("Dim s As String\nDim ws As Worksheet\nFor Each ws In Worksheets\ns = s & ws.Name & \",\"\nNext\nCells(1, 1) = s",
     "Sheet1,Zeta,Alpha,"),
    ("Dim s As String\nFor Each ws In ThisWorkbook.Sheets\ns = s & ws.Index\nNext ws\nCells(1, 1) = \"'\" & s", "123"),
    ("Dim n As Long\nFor Each ws In ActiveWorkbook.Worksheets\nIf ws.Name = \"Zeta\" Then Exit For\nn = n + 1\nNext\n"
     "Cells(1, 1) = n", 1),
    # A variable named Sheets is the variable, not the collection.
    ("sheets = Array(7)\nFor Each v In sheets\nCells(1, 1) = v\nNext", 7),
    ("On Error Resume Next\nx = Worksheets(4).Name\nCells(1, 1) = Err.Number & \" \" & Err.Description",
     "9 Subscript out of range"),
])
def test_positions_count_in_tab_order(body, expected):
    assert run(tab_book(), body) == expected


def test_each_sheet_written_by_position():
    vm = tab_book()
    run(vm, "For i = 1 To Worksheets.Count\nWorksheets(i).Cells(1, 2).Value = i\nNext")
    assert [vm.get_range("B1", sheet=s)[0][0] for s in ("sheet1", "Zeta", "Alpha")] == [1, 2, 3]


@pytest.mark.parametrize("body, sheet", [
    ('With Worksheets(2)\n.Range("B1").Value = 9\nEnd With', "Zeta"),
    ('i = 3\nWith Sheets(i)\n.Cells(1, 2).Value = 9\nEnd With', "Alpha"),
    ('Worksheets(3).Activate\nRange("B1").Value = 9', "Alpha"),
    ('Sheets(2).Select\nCells(1, 2).Value = 9', "Zeta"),
    ('Worksheets(2).Name = "Renamed"\nWorksheets("Renamed").Range("B1") = 9', "Renamed"),
])
def test_statements_on_a_sheet_by_position(body, sheet):
    vm = tab_book()
    run(vm, body)
    written = {key: vm.get_range("B1", sheet=key)[0][0] for key in vm.sheet_names()}
    assert written == {key: 9 if key == sheet.lower() else None for key in vm.sheet_names()}


def test_positions_follow_moves_and_deletes():
    vm = tab_book()
    vm.move_sheet("Alpha", 0)
    assert run(vm, 'Cells(1, 1) = Worksheets(1).Name & Worksheets(2).Name') == "AlphaSheet1"
    assert run(vm, 'Worksheets(1).Delete\nCells(1, 1) = Worksheets(1).Name & Worksheets.Count') == "Sheet12"


def test_loaded_workbook_keeps_its_saved_order(tmp_path):
    vm = Vm()
    vm.set_sheet("Zeta")
    vm.set_sheet("Beta")
    vm.move_sheet("Beta", 0)  # Beta, sheet1, Zeta
    vm.set_sheet("Zeta")
    vm.set_cell(1, 1, "z")
    path = tmp_path / "order.xlsx"
    vm.save_workbook(str(path))
    loaded = vorpane.load_workbook(str(path))
    loaded.set_sheet("sheet1")
    assert run(loaded, 'Dim s As String\nFor Each ws In Worksheets\ns = s & ws.Name & ","\nNext\n'
                       'Cells(1, 1) = s & Worksheets(3).Range("A1").Value') == "Beta,Sheet1,Zeta,z"


# Each case runs on the tab book with Zeta active; the result is (tab order, active sheet, A1 of the
# active sheet).
@pytest.mark.parametrize("body, order, active", [
    # Add names the first free SheetN, puts it before the active sheet and activates it.
    ("Worksheets.Add\nCells(1, 1) = ActiveSheet.Name", ["Sheet1", "Sheet4", "Zeta", "Alpha"], "Sheet4"),
    ('Worksheets.Add.Name = "More"', ["Sheet1", "More", "Zeta", "Alpha"], "More"),
    ('Set ws = Worksheets.Add\nws.Name = "More"\nws.Range("A1").Value = ws.Index',
     ["Sheet1", "More", "Zeta", "Alpha"], "More"),
    ('Worksheets.Add After:=Worksheets(Worksheets.Count)\nActiveSheet.Name = "Last"',
     ["Sheet1", "Zeta", "Alpha", "Last"], "Last"),
    ('Worksheets.Add(Before:=Worksheets("sheet1")).Name = "First"', ["First", "Sheet1", "Zeta", "Alpha"], "First"),
    ('Set ws = Sheets.Add(After:=Sheets(1))\nws.Name = "Two"', ["Sheet1", "Two", "Zeta", "Alpha"], "Two"),
    ('Set w = Worksheets("Alpha")\nSet ws = ThisWorkbook.Worksheets.Add(, w)\nws.Name = "Tail"',
     ["Sheet1", "Zeta", "Alpha", "Tail"], "Tail"),
    ('ThisWorkbook.Sheets.Add Count:=1, Type:=xlWorksheet, Before:=ActiveSheet\nCells(1, 1) = Worksheets.Count',
     ["Sheet1", "Sheet4", "Zeta", "Alpha"], "Sheet4"),
])
def test_add_places_activates_and_returns_the_sheet(body, order, active):
    vm = tab_book()
    vm.set_sheet("Zeta")
    vm.set_cell(1, 1, "zeta's")
    run(vm, body + '\nDim s As String\nFor i = 1 To Worksheets.Count\ns = s & Worksheets(i).Name & ","\nNext\n'
        'Worksheets(1).Range("Z1").Value = s & ActiveSheet.Name')
    assert vm.get_range("Z1", sheet=order[0])[0][0] == ",".join(order) + "," + active
    assert vm.get_range("A1", sheet="Zeta")[0][0] == "zeta's"  # nothing written on the sheet it left


def test_writes_after_add_land_on_the_new_sheet():
    vm = tab_book()
    run(vm, 'Worksheets.Add.Name = "New"\nCells(1, 1).Value = 5\nRange("B2").Value = 6')
    assert vm.active_sheet() == "new"
    assert vm.get_range("A1:B2", sheet="New") == [[5, None], [None, 6]]
    assert vm.get_range("A1", sheet="sheet1") == [[None]]


@pytest.mark.parametrize("body, expected", [
    ('Worksheets("Nope").Delete', "9 Subscript out of range 3"),
    ('Sheets("Nope").Delete', "9 Subscript out of range 3"),
    ('Worksheets.Add Before:=Worksheets(1), After:=Worksheets(2)',
     "1004 Worksheets.Add takes Before or After, not both 3"),
    ('Worksheets.Add Before:=Worksheets("Nope")', "9 Subscript out of range 3"),
    ("Worksheets.Add Count:=2", "1004 Worksheets.Add adds one sheet at a time: Count must be 1 3"),
    ("Worksheets.Add Where:=1", "1004 Worksheets.Add has no argument named 'where' 3"),
    ('Set r = Range("A1")\nWorksheets.Add After:=r', "13 Type mismatch 3"),
    ('Worksheets("Zeta").Delete', "0  2"),
])
def test_delete_and_add_failures(body, expected):
    vm = tab_book()
    assert run(vm, "On Error Resume Next\n" + body +
               '\nCells(1, 1) = "\'" & Err.Number & " " & Err.Description & " " & Worksheets.Count') == expected


# The handler fails its own statements under On Error Resume Next and writes the Err it saw to Z1.
HANDLER = ('Sub Worksheet_Change(ByVal Target As Range)\nIf Target.Column > 1 Then Exit Sub\n'
           'Range("Z1").Value = Err.Number\n{body}\nEnd Sub\n')


@pytest.mark.parametrize("handler_body, macro_body, expected", [
    # An error the macro has taken is still its Err after the handler, which starts with a clear one.
    ("", 'On Error Resume Next\nx = 1 / 0\nRange("A1").Value = 1\nRange("B1").Value = Err.Number', [[1, 11]]),
    # The handler's own trapped error stays in the handler.
    ("On Error Resume Next\nErr.Raise 5", 'On Error Resume Next\nErr.Raise 1000\nRange("A1").Value = 1\n'
     'Range("B1").Value = Err.Number', [[1, 1000]]),
    ("On Error Resume Next\nx = 1 / 0", 'Range("A1").Value = 1\nRange("B1").Value = Err.Number', [[1, 0]]),
    # A handler failure reaches the macro as its own error.
    ("Err.Raise 7", 'On Error Resume Next\nx = 1 / 0\nRange("A1").Value = 1\nRange("B1").Value = Err.Number',
     [[1, 7]]),
])
def test_change_handler_keeps_the_macro_err(handler_body, macro_body, expected):
    vm = tab_book()
    vm.run_with_events(HANDLER.format(body=handler_body) + "Sub Main()\n" + macro_body + "\nEnd Sub\n", "Main")
    assert vm.get_range("A1:B1") == expected
    assert vm.get_range("Z1") == [[0]]


# Worksheet.Move places the sheet before or after another, as Worksheets.Add does; without either
# VBA makes a new workbook, which is refused.
@pytest.mark.parametrize("body, order", [
    ('Worksheets("A").Move After:=Worksheets("C")', ["B", "C", "A"]),
    ('Worksheets("C").Move Before:=Worksheets(1)', ["C", "A", "B"]),
    ('Worksheets("A").Move , Worksheets("B")', ["B", "A", "C"]),
    ('Set ws = Worksheets("B")\nws.Move Before:=Worksheets("A")', ["B", "A", "C"]),
    ('Worksheets("B").Move After:=Worksheets("B")', ["A", "B", "C"]),
])
def test_worksheet_move_before_or_after(body, order):
    vm = vorpane.Vm()
    vm.run('Sub Main()\nActiveSheet.Name = "A"\nWorksheets.Add(After:=Worksheets(1)).Name = "B"\n'
           f'Worksheets.Add(After:=Worksheets(2)).Name = "C"\n{body}\n'
           'For i = 1 To 3: Cells(i, 9).Value = Worksheets(i).Name: Next\nEnd Sub\n', "Main")
    assert [vm.get_cell(i, 9) for i in (1, 2, 3)] == order


def test_worksheet_move_without_a_place_is_refused():
    vm = vorpane.Vm()
    with pytest.raises(RuntimeError, match="without Before or After .* is not supported"):
        vm.run("Sub Main()\nActiveSheet.Move\nEnd Sub\n", "Main")
