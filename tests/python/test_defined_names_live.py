"""defined_names() and snapshot()["defined_names"] report the names the workbook holds at that
moment, with the texts formulas resolve and saves write, sheet-local names keyed with their sheet."""
import zipfile

import pytest

import vorpane
from vorpane import Vm

from xlsx_parts import package, write

ROWS = "".join(f'<row r="{r}"><c r="B{r}"><v>{r}</v></c></row>' for r in range(2, 6))
NAMES = ('<definedNames>'
         '<definedName name="Qty">Data!$B$2:$B$5</definedName>'
         '<definedName name="_xlnm.Print_Area" localSheetId="0">Data!$A$1:$B$5</definedName>'
         '<definedName name="_xlnm.Print_Area" localSheetId="1">Other!$A$1:$C$3</definedName>'
         '</definedNames>')


@pytest.fixture
def book(tmp_path):
    return write(tmp_path / "names.xlsx", package({"Data": f"<sheetData>{ROWS}</sheetData>",
                                                   "Other": "<sheetData/>"}, workbook_tail=NAMES))


def test_names_follow_loads_edits_renames_and_new_names(book, tmp_path):
    vm = vorpane.load_workbook(book)
    loaded = {"Qty": "Data!$B$2:$B$5", "Data!_xlnm.Print_Area": "Data!$A$1:$B$5",
              "Other!_xlnm.Print_Area": "Other!$A$1:$C$3"}
    assert vm.defined_names() == loaded
    assert vm.snapshot()["defined_names"] == loaded

    vm.set_sheet("Data")
    vm.insert_rows(3, 2)
    vm.set_cell_formula(1, 4, "=SUM(Qty)")
    vm.recalculate()
    assert vm.get_cell(1, 4) == 2 + 3 + 4 + 5
    names = vm.defined_names()
    assert names["Qty"] == "Data!$B$2:$B$7"
    assert names["Data!_xlnm.Print_Area"] == "Data!$A$1:$B$7"

    vm.rename_sheet("Other", "My Sheet")
    vm.set_sheet_named_range("My Sheet", "Rate", "$G$1")
    names = vm.defined_names()
    # As a save writes it: with its sheet, corners absolute.
    assert names["'My Sheet'!Rate"] == "'My Sheet'!$G$1"
    assert "'My Sheet'!_xlnm.Print_Area" in names
    assert vm.snapshot()["defined_names"] == names

    out = tmp_path / "out.xlsx"
    vm.save_workbook(str(out))
    workbook_xml = zipfile.ZipFile(out).read("xl/workbook.xml").decode()
    assert ">Data!$B$2:$B$7<" in workbook_xml


@pytest.mark.parametrize("address, ok", [
    ("G1", "$G$1"), ("$G$1", "$G$1"), ("$G1", "$G$1"), ("G$1", "$G$1"), ("$A$1:$B$2", "$A$1:$B$2"),
    ("A1:$B2", "$A$1:$B$2"),
    ("$$G1", False), ("G$$1", False), ("$1", False), ("G1$", False), ("G", False), ("", False), ("A1:", False),
])
def test_absolute_addresses_are_accepted_as_addresses(tmp_path, address, ok):
    vm = Vm()
    vm.set_cell(1, 7, 4)
    if not ok:
        with pytest.raises(ValueError, match="invalid named range address"):
            vm.set_sheet_named_range("sheet1", "Rate", address)
        return
    vm.set_sheet_named_range("sheet1", "Rate", address)
    # The text a save writes: the sheet's name and absolute corners; the saved file loads with it.
    assert vm.defined_names() == {"Sheet1!Rate": "Sheet1!" + ok}
    vm.save_workbook(str(tmp_path / "rate.xlsx"))
    assert vorpane.load_workbook(str(tmp_path / "rate.xlsx")).defined_names() == vm.defined_names()
    if address.replace("$", "") == "G1":
        vm.set_cell_formula(2, 1, "=Rate*2")
        vm.recalculate()
        assert vm.get_cell(2, 1) == 8


KINDS = [  # (name, local to Data, formula in the file)
    ("Qty", False, "Data!$B$2:$B$5"),
    ("_xlnm.Print_Area", True, "Data!$A$1:$C$10"),
    ("_xlnm.Print_Titles", True, "Data!$1:$2"),
    ("Cols", False, "Data!$B:$C"),
    ("Rate", False, "0.05"),
    ("Calc", False, "Data!$B$2*2"),
    ("Txt", False, '"abc"'),
    ("Na", False, "#N/A"),
    ("Elsewhere", False, "Other!$A$1"),
    ("Dyn", False, "OFFSET(Data!$A$1,0,0,COUNTA(Data!$A:$A),1)"),
]


def kinds_book(tmp_path):
    names = "".join(f'<definedName name="{n}"{" localSheetId=\"0\"" if local else ""}>'
                    f'{f.replace("&", "&amp;").replace(chr(34), "&quot;")}</definedName>' for n, local, f in KINDS)
    return vorpane.load_workbook(write(tmp_path / "kinds.xlsx", package(
        {"Data": f"<sheetData>{ROWS}</sheetData>", "Other": "<sheetData/>"},
        workbook_tail=f"<definedNames>{names}</definedNames>")))


def keyed(changes, sheet="Data"):
    out = {(f"{sheet}!" if local else "") + n: f for n, local, f in KINDS}
    out.update(changes)
    return out


# What Excel's Name Manager shows after each edit. A name whose formula the formula language does not
# read (Dyn) follows them in its text.
@pytest.mark.parametrize("edit, expected", [
    (lambda vm: vm.insert_rows(3, 2), keyed({
        "Qty": "Data!$B$2:$B$7", "Data!_xlnm.Print_Area": "Data!$A$1:$C$12"})),
    (lambda vm: vm.delete_rows(2), keyed({
        "Qty": "Data!$B$2:$B$4", "Data!_xlnm.Print_Area": "Data!$A$1:$C$9", "Data!_xlnm.Print_Titles": "Data!$1:$1",
        "Calc": "Data!#REF!*2"})),
    (lambda vm: vm.insert_cols(1), keyed({
        "Qty": "Data!$C$2:$C$5", "Data!_xlnm.Print_Area": "Data!$B$1:$D$10", "Cols": "Data!$C:$D",
        "Calc": "Data!$C$2*2", "Dyn": "OFFSET(Data!$B$1,0,0,COUNTA(Data!$B:$B),1)"})),
    (lambda vm: vm.insert_rows(1, sheet="Other"), keyed({"Elsewhere": "Other!$A$2"})),
    (lambda vm: vm.rename_sheet("Data", "My Data"), keyed({
        "Qty": "'My Data'!$B$2:$B$5", "'My Data'!_xlnm.Print_Area": "'My Data'!$A$1:$C$10",
        "'My Data'!_xlnm.Print_Titles": "'My Data'!$1:$2", "Cols": "'My Data'!$B:$C", "Calc": "'My Data'!$B$2*2",
        "Dyn": "OFFSET('My Data'!$A$1,0,0,COUNTA('My Data'!$A:$A),1)"}, sheet="'My Data'")),
    (lambda vm: vm.rename_sheet("Other", "Costs"), keyed({"Elsewhere": "Costs!$A$1"})),
])
def test_every_kind_of_name_follows_edits_as_the_save_writes_it(tmp_path, edit, expected):
    vm = kinds_book(tmp_path)
    assert vm.defined_names() == keyed({}) == vm.snapshot()["defined_names"]
    edit(vm)
    assert vm.defined_names() == expected == vm.snapshot()["defined_names"]
    out = tmp_path / "out.xlsx"
    vm.save_workbook(str(out))
    assert vorpane.load_workbook(str(out)).defined_names() == expected


def test_a_deleted_sheets_own_names_go_with_it(tmp_path):
    vm = kinds_book(tmp_path)
    vm.set_sheet("Other")
    vm.delete_sheet("Data")
    names = vm.defined_names()
    assert not [k for k in names if k.startswith("Data!")]
    assert names["Rate"] == "0.05" and names["Elsewhere"] == "Other!$A$1"
