"""A workbook holds at most 2148 sheets, as many as a recalculation places in its cell space: a load
refuses more, every way of making a sheet refuses the next one when it would be made (not when the
workbook is recalculated or saved), and the workbook stays as it was. A full workbook recalculates,
saves and loads back."""
import pytest

import vorpane
from vorpane import Vm

import xlsx_parts as X

LIMIT = "Cannot add sheet: a workbook holds at most 2148 sheets"


@pytest.fixture(scope="module")
def full_vm():
    vm = Vm()
    for i in range(2, 2149):
        vm.set_sheet(f"S{i}")
    vm.set_sheet("Sheet1")
    assert len(vm.sheet_names()) == 2148
    return vm


@pytest.mark.parametrize("make, exc", [
    (lambda vm: vm.set_sheet("One more"), ValueError),
    (lambda vm: vm.copy_sheet("Sheet1", "One more"), ValueError),
    (lambda vm: vm.run("Sub M()\nWorksheets.Add\nEnd Sub\n", "M"), RuntimeError),
    (lambda vm: vm.run("Sub M()\nWorksheets.Add After:=Worksheets(1)\nEnd Sub\n", "M"), RuntimeError),
])
def test_the_sheet_past_the_limit_is_refused_when_made(full_vm, make, exc):
    with pytest.raises(exc) as info:
        make(full_vm)
    assert LIMIT in str(info.value)
    names = full_vm.sheet_names()
    assert len(names) == 2148 and "One more" not in names


def test_the_full_workbook_recalculates_saves_and_loads_back(full_vm, tmp_path):
    full_vm.set_sheet("S2148")  # an existing sheet is only made active
    full_vm.run("Sub M()\nWorksheets(\"S2\").Range(\"A1\").Value = 7\nEnd Sub\n", "M")
    full_vm.rename_sheet("S3", "Renamed")  # a rename makes no sheet
    # The sheets at either end of the band order, read from a formula.
    full_vm.set_cell_formula(2, 1, "=S2!A1+Sheet1!A1*0+S999!A1")
    full_vm.recalculate()
    assert full_vm.get_cell(2, 1) == 7
    full_vm.save_workbook_fast(str(tmp_path / "full.xlsx"))
    assert full_vm.get_sheet("S2") == {(1, 1): 7}
    again = vorpane.load_workbook(str(tmp_path / "full.xlsx"))
    assert len(again.sheet_names()) == 2148
    again.set_sheet("S2")
    again.set_cell(1, 1, 9)
    again.recalculate()
    again.set_sheet("S2148")
    assert again.get_cell(2, 1) == 9


def test_a_package_with_more_sheets_is_refused_at_load(tmp_path):
    sheets = {f"S{i}": "<sheetData/>" for i in range(2149)}
    path = X.write(tmp_path / "many.xlsx", X.package(sheets))
    with pytest.raises(OSError, match=r"^workbook has too many sheets \(2149; maximum is 2148\)$"):
        vorpane.load_workbook(path)
    del sheets["S2148"]
    assert len(vorpane.load_workbook(X.write(tmp_path / "most.xlsx", X.package(sheets))).sheet_names()) == 2148
