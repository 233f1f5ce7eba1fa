"""With blocks over ranges, sheets and object variables, and members the object model does not
hold: those that only change the look of cells are skipped, those that would change or move cell
data raise run-time error 438 and leave the cells as they were."""
import pytest

from vorpane import Vm

FOUND_ERROR = "Object doesn't support this property or method"


def run(cells, body):
    vm = Vm()
    for (row, col), value in cells.items():
        vm.set_cell(row, col, value)
    vm.run("Sub Main()\n" + body + "\nEnd Sub\n", "Main")
    return vm


def sheet(vm):
    return vm.get_sheet(vm.active_sheet())


ROW_1 = {(1, 1): 1, (1, 2): 2, (1, 3): 3}


@pytest.mark.parametrize("cells, body, expected", [
    ({}, 'With ActiveSheet.Range("A1:B1"): .Value = 7: End With', {(1, 1): 7, (1, 2): 7}),
    ({}, 'Set ws = ActiveSheet\nWith ws.Range("B2:B3")\n.Value = "x"\nEnd With', {(2, 2): "x", (3, 2): "x"}),
    ({}, 'Set r = Range("A1:A2")\nWith r\n.Formula = "=1+2"\nEnd With', {(1, 1): 3, (2, 1): 3}),
    ({}, "With ThisWorkbook.Worksheets(1)\n.Range(\"C1\").Value = 4\nEnd With", {(1, 3): 4}),
    # .ClearContents and .Clear act on the target only: C1 beside it keeps its value.
    (ROW_1, 'With ActiveSheet.Range("A1:B1")\n.ClearContents\nEnd With', {(1, 3): 3}),
    (ROW_1, 'With Range("B1")\n.Clear\nEnd With', {(1, 1): 1, (1, 3): 3}),
    (ROW_1, 'With ActiveSheet\n.Range("A1:B1").ClearContents\nEnd With', {(1, 3): 3}),
    (ROW_1, 'Set ws = ActiveSheet\nWith ws\n.Cells(1, 3).Clear\n.Range("A1").Select\nEnd With', {(1, 1): 1, (1, 2): 2}),
    # .Value reads the target inside the block.
    ({(1, 1): 5}, 'With Range("A1")\nCells(2, 1) = .Value * 2\nEnd With', {(1, 1): 5, (2, 1): 10}),
    ({(1, 1): 5}, 'Set ws = ActiveSheet\nWith ws.Cells(1, 1)\nCells(1, 2) = .Value + 1\nEnd With',
     {(1, 1): 5, (1, 2): 6}),
    # A formatting member is not a value: C2 keeps its value under Font.Bold.
    ({(2, 3): 4}, "With ActiveSheet\n.Cells(2, 3).Font.Bold = True\n.Cells(1, 1).Value = 1\nEnd With",
     {(1, 1): 1, (2, 3): 4}),
    ({(1, 1): "a"}, 'With Range("A1")\n.Font.Bold = True\n.Interior.Color = 255\n.Select\nEnd With', {(1, 1): "a"}),
    # A subject going past the object forms is not modelled: its members change nothing.
    ({(1, 1): "a"}, 'With ActiveSheet.Range("A1").Font\n.Bold = True\nEnd With', {(1, 1): "a"}),
])
def test_with_acts_on_its_target(cells, body, expected):
    assert sheet(run(cells, body)) == expected


@pytest.mark.parametrize("body", [
    "Columns(2).Value = 5",
    "Columns(1).ClearContents",
    "ActiveSheet.Copy",
    "ActiveSheet.UsedRange.Merge",
    'Range("A1").Cut',
    'Range("A1:B1").Merge',
    'Range("A1").Resize(2, 2).FillDown',
    'With Range("A1:B1")\n.Merge\nEnd With',
    'With Range("A1:B1")\n.FillRight\nEnd With',
    'With ActiveSheet\n.Cells(1, 1).FormulaR1C1 = "=1"\nEnd With',
    'With Range("A1")\n.FormulaR1C1 = "=1"\nEnd With',
    'With ActiveSheet\n.Range("A1:B1").Merge\nEnd With',
    'Set ws = ActiveSheet\nws.Calculate',
])
def test_unmodelled_data_members_stop_the_run_and_change_nothing(body):
    # Excel has these members; the engine does not build them, so not even On Error Resume Next
    # lets the macro go on as if they had run.
    vm = Vm()
    for (row, col), value in ROW_1.items():
        vm.set_cell(row, col, value)
    source = "Sub Main()\nOn Error Resume Next\n" + body + "\nCells(5, 1) = Err.Number\nEnd Sub\n"
    with pytest.raises(RuntimeError, match="is not supported$"):
        vm.run(source, "Main")
    assert sheet(vm) == ROW_1


def test_the_uncaught_error_names_the_member():
    with pytest.raises(Exception, match=r"^Columns\.clearcontents is not supported$"):
        run({}, "Columns(3).ClearContents")


@pytest.mark.parametrize("body", [
    "Application.ScreenUpdating = False\nApplication.DisplayAlerts = False",
    'Range("A1").Select\nRange("A1").Activate',
    'Range("A1").Font.Bold = True\nRange("A1:C1").Interior.Color = 5',
    'Range("A1:C1").Columns.AutoFit\nColumns(1).AutoFit\nRows(1).RowHeight = 20',
    "Columns(2).ColumnWidth = 30\nActiveSheet.Tab.Color = 5",
    'Range("A1").EntireColumn.AutoFit',
])
def test_screen_and_format_members_stay_silent(body):
    vm = run(ROW_1, body + "\nCells(5, 1) = Err.Number")
    assert sheet(vm) == {**ROW_1, (5, 1): 0}


@pytest.mark.parametrize("body, rows, columns", [
    ("Rows(3).Hidden = True", [3], []),
    ('Columns("C").Hidden = True\nColumns(5).Hidden = True', [], [3, 5]),
    ('Range("B2:B3").EntireRow.Hidden = True', [2, 3], []),
    ('Range("B2").EntireColumn.Hidden = True', [], [2]),
    ('Range("A4:XFD5").Hidden = True\nRows(4).Hidden = False', [5], []),
    ('Range("C1:D1048576").Hidden = True\nColumns("D:E").Hidden = True', [], [3, 4, 5]),
    ('With Range("D1")\n.EntireColumn.Hidden = True\nEnd With', [], [4]),
    ('Set r = Range("A2:XFD2")\nr.Hidden = True', [2], []),
    ("Rows(2.5).Hidden = True\nColumns(3.5).Hidden = 1", [2], [4]),  # indexes round half to even
])
def test_hiding_rows_and_columns(body, rows, columns):
    vm = run(ROW_1, body)
    assert (vm.hidden_rows(), vm.hidden_columns()) == (rows, columns)
    assert sheet(vm) == ROW_1


def test_hidden_and_number_format_read_back():
    vm = run({(1, 1): 2.5}, "\n".join([
        "Rows(3).Hidden = True",
        'Range("A1:A2").NumberFormat = "0.00"',
        'Set r = Range("A2")',
        'With Range("A3:XFD3")',
        "Cells(5, 1) = .Hidden",
        "End With",
        'Set s = Range("A4:XFD4")',
        "Cells(5, 2) = s.Hidden",
        # A text that reads as a number would be stored as that number: the apostrophe keeps it text.
        "Cells(5, 3) = \"'\" & r.NumberFormat",
        'With Range("B1")',
        '.NumberFormat = "0%"',
        "Cells(5, 4) = \"'\" & .NumberFormat",  # "0%" itself would be entered as the number 0
        "End With",
    ]))
    assert vm.get_range("A5:D5") == [[True, False, "0.00", "0%"]]
    assert [vm.get_cell_number_format(1, 1), vm.get_cell_number_format(3, 1)] == ["0.00", None]


@pytest.mark.parametrize("body, message", [
    ('Range("A1").Hidden = True', "Unable to set the Hidden property of the Range class"),
    ('Set r = Range("A1")\nx = r.Hidden', "Unable to get the Hidden property of the Range class"),
    ('Rows("x").Hidden = True', "invalid address"),
    ("Rows(0).Hidden = True", "Subscript out of range"),
])
def test_hidden_needs_whole_rows_or_columns(body, message):
    with pytest.raises(Exception, match=message):
        run({}, body)
