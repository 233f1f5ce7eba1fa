"""Names made while a workbook is open (set_sheet_named_range, a macro's Names.Add and Range.Name) are
saved as definedName elements, spelled as made, and work again in the loaded copy."""
import xml.etree.ElementTree as ET
import zipfile

import pytest

import vorpane
from vorpane import Vm

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def saved_names(path):
    """[(name, localSheetId or None, formula)] of the saved workbook part, in order."""
    with zipfile.ZipFile(path) as z:
        root = ET.fromstring(z.read("xl/workbook.xml"))
    return [(d.get("name"), d.get("localSheetId"), d.text) for d in root.iter(f"{{{MAIN}}}definedName")]


def data_vm():
    vm = Vm()
    vm.rename_sheet("Sheet1", "Data")
    for r, v in enumerate([10, 20, 30], start=1):
        vm.set_cell(r, 1, v)
    vm.set_sheet("My Sheet")
    vm.set_cell(1, 1, 7)
    vm.set_sheet("data")
    return vm


def test_set_sheet_named_range_is_saved_and_works_after_loading(tmp_path):
    vm = data_vm()
    vm.set_sheet_named_range("Data", "Totals", "A1:A3")
    vm.set_sheet_named_range("My Sheet", "Seven", "A1")
    target = tmp_path / "names.xlsx"
    vm.save_workbook(str(target))
    assert saved_names(target) == [("Totals", "0", "Data!$A$1:$A$3"), ("Seven", "1", "'My Sheet'!$A$1")]
    back = vorpane.load_workbook(str(target))
    assert back.defined_names() == {"Data!Totals": "Data!$A$1:$A$3", "'My Sheet'!Seven": "'My Sheet'!$A$1"}
    back.set_cell_formula(5, 1, "=SUM(Totals)")
    back.recalculate()
    assert back.get_cell(5, 1) == 60


def test_names_add_defines_the_name_and_a_save_keeps_it(tmp_path):
    vm = data_vm()
    vm.run(
        "Sub Main()\n"
        '  ThisWorkbook.Names.Add Name:="SalesTotal", RefersTo:="=Data!$A$1:$A$3"\n'
        '  ActiveWorkbook.Names.Add "Rate", "=\'My Sheet\'!$A$1", True\n'
        '  Names.Add Name:="Data!Local", RefersTo:="=Data!$A$2"\n'
        '  Range("B1").Formula = "=SUM(SalesTotal)*Rate"\n'
        '  Range("B2").Formula = "=Local+1"\n'

        "End Sub\n", "Main")
    vm.recalculate()
    assert vm.get_range("B1:B2") == [[420], [21]]
    target = tmp_path / "vba.xlsx"
    vm.save_workbook(str(target))
    assert saved_names(target) == [("Rate", None, "'My Sheet'!$A$1"), ("SalesTotal", None, "Data!$A$1:$A$3"),
                                   ("Local", "0", "Data!$A$2")]
    back = vorpane.load_workbook(str(target))
    back.set_cell(1, 1, 100)
    back.recalculate()
    assert back.get_range("B1:B2") == [[7 * 150], [21]]


@pytest.mark.parametrize("call, message", [
    ('Name:="A1", RefersTo:="=Data!$A$1"', "not a valid name"),
    ('Name:="1st", RefersTo:="=Data!$A$1"', "not a valid name"),
    ('Name:="two words", RefersTo:="=Data!$A$1"', "not a valid name"),
    ('Name:="R1C1", RefersTo:="=Data!$A$1"', "not a valid name"),
    ('Name:="Nowhere!X", RefersTo:="=Data!$A$1"', "sheet 'Nowhere' not found"),
    ('Name:="Plain", RefersTo:="Data!$A$1"', "must be a formula starting with '='"),
    ('Name:="Broken", RefersTo:="=SUM(Data!$A$1:"', "not a formula a name can hold"),
    ('Name:="Err", RefersTo:="=#REF!"', "not a formula a name can hold"),
])
def test_names_add_refusals_are_trappable_and_define_nothing(tmp_path, call, message):
    vm = data_vm()
    vm.run(f"Sub Main()\nOn Error Resume Next\nThisWorkbook.Names.Add {call}\n"
           "Cells(1, 3).Value = Err.Number\nCells(1, 4).Value = \"'\" & Err.Description\nEnd Sub\n", "Main")
    number, description = vm.get_range("C1:D1")[0]
    assert number == 1004 and message in description
    vm.save_workbook(str(tmp_path / "none.xlsx"))
    assert saved_names(tmp_path / "none.xlsx") == []
    with pytest.raises(RuntimeError, match=message):
        vm.run(f"Sub Main()\nThisWorkbook.Names.Add {call}\nEnd Sub\n", "Main")


def test_a_name_can_hold_a_formula(tmp_path):
    vm = data_vm()
    vm.run('Sub Main()\nThisWorkbook.Names.Add Name:="Total", RefersTo:="=SUM(Data!$A$1:$A$3)"\nEnd Sub\n', "Main")
    vm.set_cell_formula(1, 2, "=Total*2")
    vm.recalculate()
    assert vm.get_cell(1, 2) == 120
    vm.save_workbook(str(tmp_path / "total.xlsx"))
    assert ("Total", None, "SUM(Data!$A$1:$A$3)") in saved_names(tmp_path / "total.xlsx")


def test_names_join_those_of_the_loaded_file(tmp_path):
    source = tmp_path / "in.xlsx"
    with zipfile.ZipFile(source, "w") as z:
        z.writestr("xl/workbook.xml",
                   f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets><sheet name="Data" sheetId="1" r:id="rId1"/>'
                   '</sheets><definedNames><definedName name="Area">Data!$A$1:$B$2</definedName>'
                   '<definedName name="Odd" hidden="1">Data!$C$1</definedName></definedNames></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels",
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   f'<Relationship Id="rId1" Type="{REL}/worksheet" Target="worksheets/sheet1.xml"/></Relationships>')
        z.writestr("xl/worksheets/sheet1.xml",
                   f'<worksheet xmlns="{MAIN}"><sheetData><row r="1"><c r="A1"><v>4</v></c></row></sheetData>'
                   "</worksheet>")
    vm = vorpane.load_workbook(str(source))
    vm.run('Sub Main()\nThisWorkbook.Names.Add Name:="Extra", RefersTo:="=Data!$A$1"\n'
           'Range("A1:A2").Name = "Picked"\n'
           'ThisWorkbook.Names.Add Name:="AREA", RefersTo:="=Data!$A$1:$A$3"\nEnd Sub\n', "Main")
    target = tmp_path / "out.xlsx"
    vm.save_workbook(str(target))
    # A name of the file that a macro defined again is written once, where the file had it, with its
    # new formula; the file's other names stay as they were.
    assert saved_names(target) == [("Area", None, "Data!$A$1:$A$3"), ("Odd", None, "Data!$C$1"),
                                   ("Extra", None, "Data!$A$1"), ("Picked", None, "Data!$A$1:$A$2")]
    back = vorpane.load_workbook(str(target))
    back.set_cell_formula(3, 2, "=Extra+SUM(Picked)+COUNT(Area)")
    back.recalculate()
    assert back.get_cell(3, 2) == 9
