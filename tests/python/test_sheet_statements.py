"""Statements on whole worksheets and on the calculation mode, driven through macros."""
import pytest

from vorpane import Vm


def book(body):
    """Runs `body` on a book of Sheet1 (active), sheet2 and Sheet3; returns the Vm."""
    vm = Vm()
    for name in ("Sheet1", "sheet2", "Sheet3"):
        vm.set_sheet(name)
    vm.set_sheet("Sheet1")
    vm.run("Sub Main()\n" + body + "\nEnd Sub\n", "Main")
    return vm


@pytest.mark.parametrize("body, expected", [
    ('Worksheets("Sheet1").Protect UserInterfaceOnly:=True\nRange("A1").Value = 1', 1),
    ('Worksheets("Sheet1").Protect\nWorksheets("Sheet1").Unprotect\nWorksheets("sheet2").Unprotect\nRange("A1") = 2', 2),
    # The new sheet takes the first free SheetN, goes before the active sheet and becomes active.
    ('Worksheets.Add\nWorksheets("Sheet1").Cells(1, 1) = Worksheets.Count & Worksheets(1).Name & ActiveSheet.Name',
     "4Sheet4Sheet4"),
    ('Worksheets.Add\nWorksheets.Add\nWorksheets("Sheet1").Cells(1, 1) = Worksheets(1).Name & Worksheets(2).Name',
     "Sheet5Sheet4"),
    ('Worksheets("Sheet3").Delete\nCells(1, 1) = Worksheets.Count & ActiveSheet.Name', "2Sheet1"),
    ('Worksheets("sheet2").Delete\nCells(1, 1) = Worksheets.Count', 2),
    # With does not activate its sheet: an unqualified Range inside is still the active sheet's.
    ('With Worksheets("Sheet3")\nRange("A1").Value = 7\n.Range("A1").Value = 8\nEnd With\n'
     'Cells(1, 1) = ActiveSheet.Name & Range("A1").Value & Worksheets("Sheet3").Range("A1").Value', "Sheet178"),
    ('On Error Resume Next\nWith Worksheets("Sheet3")\nErr.Raise 5\nEnd With\nCells(1, 1) = ActiveSheet.Name', "Sheet1"),
    ('With Worksheets("Sheet3")\nWith Worksheets("sheet2")\nEnd With\n.Range("A1") = ActiveSheet.Name\nEnd With\n'
     'Cells(1, 1) = Worksheets("Sheet3").Range("A1").Value', "Sheet1"),
])
def test_sheet_statements(body, expected):
    assert book(body).get_range("A1", sheet="Sheet1")[0][0] == expected


# Every way of naming a sheet the workbook does not have is error 9, as Excel's Worksheets("Nope")
# raises it: no write makes the sheet, no read takes it for an empty one.
@pytest.mark.parametrize("statement", [
    'x = Worksheets("Report").Range("A1").Value',
    'x = Sheets("Report").Cells(1, 1).Value',
    'Worksheets("Report").Range("A1").Value = 7',
    'Worksheets("Report").Cells(2, 2) = 7',
    'With Worksheets("Report")\n.Range("A1").Value = 7\nEnd With',
    'Worksheets("Report").Activate',
    'Set ws = Worksheets("Report")',
    'Range("A1").Copy\nWorksheets("Report").Paste Destination:=Range("C3")',
])
def test_a_missing_sheet_is_subscript_out_of_range(statement):
    vm = book("On Error Resume Next\n" + statement + '\nWorksheets("Sheet1").Range("Z1").Value = Err.Number & "|" & '
              'Err.Description & "|" & Worksheets.Count')
    assert vm.get_range("Z1", sheet="Sheet1")[0][0] == "9|Subscript out of range|3"
    assert len(vm.sheet_names()) == 3
    with pytest.raises(RuntimeError, match="(?i)^Sheet 'Report' not found$"):
        book(statement)


def test_switching_calculation_back_on_recalculates_once():
    vm = book('Application.Calculation = xlCalculationManual\nRange("B1") = 1\nRange("A1").Formula = "=B1*2"\n'
              'Range("B1") = 5\nRange("C1") = Range("A1").Value\n'
              'Application.Calculation = xlCalculationAutomatic\nRange("D1") = Range("A1").Value')
    assert vm.get_range("A1:D1", sheet="Sheet1") == [[10, 5, 2, 10]]


@pytest.mark.parametrize("body, message", [
    ('Worksheets("Sheet1").Protect\nWorksheets("Sheet1").Range("A1").Value = 1', "Cannot edit: sheet 'Sheet1' is protected"),
    ('Worksheets("Sheet1").Protect UserInterfaceOnly:=False\nWorksheets("Sheet1").Range("A1").Value = 1', "Cannot edit: sheet 'Sheet1' is protected"),
    ('Worksheets("Nope").Protect', "Sheet 'Nope' not found"),
    # A sheet the workbook does not have is never made by a write or a read (VBA's error 9).
    ('With Worksheets("Report")\n.Range("A1").Value = 7\nEnd With', "Sheet 'report' not found"),
    ('Worksheets("Report").Range("A1").Value = 7', "Sheet 'Report' not found"),
    ('Worksheets("Report").Cells(1, 1).Value = 7', "Sheet 'Report' not found"),
    ('x = Worksheets("Report").Range("A1").Value', "Sheet 'Report' not found"),
    ('x = Sheets("Report").Cells(1, 1).Value', "Sheet 'Report' not found"),
    ('Worksheets("sheet2").Protect\nWorksheets("sheet2").Delete', "Cannot edit: sheet 'sheet2' is protected"),
    ('Worksheets("Sheet1").Visible = 5',
     "Worksheet.Visible requires xlSheetVisible, xlSheetHidden, or xlSheetVeryHidden; got 5"),
])
def test_sheet_statement_failures(body, message):
    with pytest.raises(RuntimeError) as info:
        book(body)
    assert info.value.args == (message,)
