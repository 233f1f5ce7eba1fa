"""A workbook holds at most the 4096 sheets a save can write: every way of making a sheet refuses the
next one when it would be made, not when the workbook is saved, and the workbook stays as it was."""
import pytest

from vorpane import Vm

LIMIT = "Cannot add sheet: a workbook holds at most 4096 sheets"


@pytest.fixture(scope="module")
def full_vm():
    vm = Vm()
    for i in range(2, 4097):
        vm.set_sheet(f"S{i}")
    vm.set_sheet("Sheet1")
    assert len(vm.sheet_names()) == 4096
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
    assert len(names) == 4096 and "One more" not in names


def test_the_full_workbook_still_works_and_saves(full_vm, tmp_path):
    full_vm.set_sheet("S4096")  # an existing sheet is only made active
    full_vm.run("Sub M()\nWorksheets(\"S2\").Range(\"A1\").Value = 7\nEnd Sub\n", "M")
    full_vm.rename_sheet("S3", "Renamed")  # a rename makes no sheet
    full_vm.save_workbook_fast(str(tmp_path / "full.xlsx"))
    assert full_vm.get_sheet("S2") == {(1, 1): 7}
