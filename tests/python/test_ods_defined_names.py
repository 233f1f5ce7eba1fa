"""Defined names survive a save as .ods and a load back: named ranges, named expressions, a sheet's
own names and its print area, so formulas using them recalculate to the same values. A name an .ods
file cannot hold fails the save with a message naming it, and nothing is written."""
import os
import zipfile

import pytest

import vorpane
from vorpane import Vm

from xlsx_parts import package, write

ROWS = "".join(f'<row r="{r}"><c r="B{r}"><v>{r}</v></c></row>' for r in range(2, 6))
NAMES = ('<definedName name="Qty">Data!$B$2:$B$5</definedName>'
         '<definedName name="Rate">0.5</definedName>'
         '<definedName name="Twice">Data!$B$2*2</definedName>'
         '<definedName name="Scaled">SUM(Data!$B$2:$B$3)/2</definedName>'
         '<definedName name="Local" localSheetId="1">\'My Other\'!$A$1</definedName>'
         '<definedName name="_xlnm.Print_Area" localSheetId="0">Data!$A$1:$D$9,Data!$F$1:$G$2</definedName>'
         '<definedName name="_xlnm._FilterDatabase" localSheetId="0" hidden="1">Data!$B$1:$B$5</definedName>')
FORMULAS = [("Data", 8, 4, "=SUM(Qty)*Rate", 7), ("Data", 9, 4, "=Twice+1", 5), ("Data", 10, 4, "=Scaled", 2.5),
            ("My Other", 1, 2, "=Local*3", 12)]


def book(tmp_path, extra=""):
    parts = package({"Data": f"<sheetData>{ROWS}</sheetData>",
                     "My Other": '<sheetData><row r="1"><c r="A1"><v>4</v></c></row></sheetData>'},
                    workbook_tail=f"<definedNames>{NAMES}{extra}</definedNames>")
    vm = vorpane.load_workbook(write(tmp_path / "names.xlsx", parts))
    for sheet, row, col, formula, _ in FORMULAS:
        vm.set_sheet(sheet)
        vm.set_cell_formula(row, col, formula)
    vm.recalculate()
    for sheet, row, col, _, value in FORMULAS:
        vm.set_sheet(sheet)
        assert vm.get_cell(row, col) == value
    return vm


def test_names_and_the_formulas_using_them_survive_an_ods_round_trip(tmp_path):
    vm = book(tmp_path)
    names = vm.defined_names()
    out = tmp_path / "out.ods"
    vm.save_workbook(str(out))
    content = zipfile.ZipFile(out).read("content.xml").decode()
    assert ('<table:named-range table:name="Qty" table:base-cell-address="$Data.$A$1" '
            'table:cell-range-address="$Data.$B$2:.$B$5"/>') in content
    assert 'table:name="Twice" table:base-cell-address="$Data.$A$1" table:expression="of:=[$Data.$B$2]*2"' in content
    assert 'table:print-ranges="$Data.$A$1:.$D$9 $Data.$F$1:.$G$2"' in content
    assert "_FilterDatabase" not in content

    back = vorpane.load_workbook(str(out))
    # The filter database goes with the autofilter, which an .ods file does not hold; the rest is kept.
    del names["Data!_xlnm._FilterDatabase"]
    assert back.defined_names() == names
    for sheet, row, col, formula, value in FORMULAS:
        back.set_sheet(sheet)
        back.set_cell(row, col, None)
        back.set_cell_formula(row, col, formula)
    back.recalculate()
    for sheet, row, col, _, value in FORMULAS:
        back.set_sheet(sheet)
        assert back.get_cell(row, col) == value
    # The reloaded names go on to .xlsx as they came.
    again = tmp_path / "again.xlsx"
    back.save_workbook(str(again))
    assert vorpane.load_workbook(str(again)).defined_names() == names


def test_names_made_in_the_model_are_saved_as_ods(tmp_path):
    vm = Vm()
    vm.set_range("A1:A3", [[1], [2], [3]])
    vm.set_sheet_named_range("sheet1", "Rate", "$G$1")
    vm.set_cell(1, 7, 10)
    vm.run('Sub M()\nRange("A1:A3").Name = "Vals"\nEnd Sub\n', "M")
    vm.set_cell_formula(5, 1, "=SUM(Vals)*Rate")
    vm.recalculate()
    assert vm.get_cell(5, 1) == 60
    out = tmp_path / "made.ods"
    vm.save_workbook(str(out))
    back = vorpane.load_workbook(str(out))
    assert back.defined_names() == vm.defined_names() == {"Vals": "Sheet1!$A$1:$A$3", "Sheet1!Rate": "Sheet1!$G$1"}
    back.set_cell_formula(5, 1, "=SUM(Vals)*Rate")
    back.recalculate()
    assert back.get_cell(5, 1) == 60


@pytest.mark.parametrize("extra, shown", [
    ('<definedName name="_xlnm.Print_Titles" localSheetId="0">Data!$1:$1</definedName>',
     "Data!_xlnm.Print_Titles' (Data!$1:$1)"),
    ('<definedName name="Cols">Data!$B:$C</definedName>', "Cols' (Data!$B:$C)"),
    ('<definedName name="Squared">Data!$B$2^2</definedName>', "Squared' (Data!$B$2^2)"),
    ('<definedName name="Both">Data!$B$2:$B$3,Data!$B$5</definedName>', "Both' (Data!$B$2:$B$3,Data!$B$5)"),
])
def test_a_name_ods_cannot_hold_fails_the_save_and_writes_nothing(tmp_path, extra, shown):
    vm = book(tmp_path, extra)
    out = tmp_path / "refused.ods"
    before = sorted(os.listdir(tmp_path))
    with pytest.raises(OSError) as info:
        vm.save_workbook(str(out))
    assert str(info.value) == (f"cannot save as .ods: the defined name '{shown} has no form in an .ods file; "
                               "delete it or save as .xlsx")
    assert sorted(os.listdir(tmp_path)) == before
    # The same workbook still saves as .xlsx, names and all.
    vm.save_workbook(str(tmp_path / "fine.xlsx"))
