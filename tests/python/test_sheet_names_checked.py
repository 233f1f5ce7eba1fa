"""A sheet name is checked when the sheet is made or renamed, so a name Excel refuses never waits
for the save to fail: Python gets a ValueError, a macro run-time error 1004, each with the reason."""
import pytest

from vorpane import Vm

BAD_NAMES = [
    ("", "must not be empty"),
    ("   ", "must not be empty"),
    ("x" * 32, "longer than 31 characters"),
    ("a/b", "cannot have"),
    ("a\\b", "cannot have"),
    ("what?", "cannot have"),
    ("a*", "cannot have"),
    ("[x]", "cannot have"),
    ("10:30", "cannot have"),
    ("'quoted", "apostrophe"),
    ("quoted'", "apostrophe"),
    ("DATA", "already exists"),
]


def two_sheets():
    vm = Vm()
    vm.set_sheet("Data")
    vm.set_sheet("Other")
    return vm


@pytest.mark.parametrize("name, reason", BAD_NAMES)
def test_bad_names_are_refused_when_made_or_renamed(name, reason):
    vm = two_sheets()
    before = vm.sheet_names()
    calls = [lambda: vm.copy_sheet("Other", name), lambda: vm.rename_sheet("Other", name)]
    if name != "DATA":  # set_sheet of an existing name activates that sheet
        calls.append(lambda: vm.set_sheet(name))
    for call in calls:
        with pytest.raises(ValueError, match=reason):
            call()
    assert vm.sheet_names() == before


@pytest.mark.parametrize("name", ["x" * 31, "Q1 2024 (draft)", "it's", "Données", "a-b_c.d", "OTHER"])
def test_good_names_are_taken(name, tmp_path):
    vm = two_sheets()
    vm.rename_sheet("Other", name)
    vm.copy_sheet("Data", name[:28] + "(2)")
    vm.save_workbook(str(tmp_path / "names.xlsx"))


def test_set_sheet_of_an_existing_name_in_another_case_activates_it():
    vm = two_sheets()
    vm.set_sheet("DATA")
    assert vm.active_sheet() == "data"


@pytest.mark.parametrize("name, reason", [n for n in BAD_NAMES if n[0] != "DATA"] + [("Data", "already exists")])
def test_a_macro_renaming_a_sheet_gets_error_1004(name, reason):
    vm = two_sheets()
    vm.run('Sub Main()\nOn Error Resume Next\nWorksheets("Other").Name = "' + name.replace('"', '""') + '"\n'
           'Worksheets("Other").Range("A1").Value = Err.Number\n'
           'Worksheets("Other").Range("A2").Value = "\'" & Err.Description\nEnd Sub\n', "Main")
    assert vm.get_range("A1:A2", sheet="Other")[0] == [1004]
    assert reason in vm.get_range("A1:A2", sheet="Other")[1][0]
