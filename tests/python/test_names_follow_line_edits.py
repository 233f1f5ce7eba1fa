"""Defined names and print titles follow row and column edits: in the model (formulas using them) and in
the definedNames of a saved workbook, read back with zipfile and loaded again. A name the model cannot
follow is written #REF!, never as it stood."""
import xml.etree.ElementTree as ET
import zipfile

import pytest

import vorpane

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PR = "http://schemas.openxmlformats.org/package/2006/relationships"
CT = "http://schemas.openxmlformats.org/package/2006/content-types"
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'

NAMES = [
    ("Dyn", None, "OFFSET(Sheet1!$A$2,0,0,3,1)"),
    ("_xlnm.Print_Titles", 0, "Sheet1!$2:$2"),
    ("_xlnm.Print_Area", 0, "Sheet1!$A$1:$C$10"),
    ("Cols", 0, "Sheet1!$B:$C"),
    ("Plain", None, "Sheet1!$B$3"),
    ("Rate", None, "0.05"),
    ("Other", None, "Other!$A$2"),
    ("Broken", None, "Sheet1!$A$2+("),
]


def book(path):
    names = "".join(f'<definedName name="{n}"{"" if s is None else f" localSheetId={chr(34)}{s}{chr(34)}"}>{f}'
                    "</definedName>" for n, s, f in NAMES)
    rows = "".join(f'<row r="{r}"><c r="A{r}"><v>{v}</v></c></row>' for r, v in ((1, 100), (2, 1), (3, 2), (4, 3)))
    sheet = DECL + f'<worksheet xmlns="{MAIN}"><sheetData>{rows}</sheetData></worksheet>'
    parts = {
        "[Content_Types].xml": DECL + f'<Types xmlns="{CT}">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/xl/workbook.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
        '<Override PartName="/xl/worksheets/sheet1.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
        '<Override PartName="/xl/worksheets/sheet2.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>',
        "_rels/.rels": DECL + f'<Relationships xmlns="{PR}"><Relationship Id="rId1" '
        f'Type="{R}/officeDocument" Target="xl/workbook.xml"/></Relationships>',
        "xl/workbook.xml": DECL + f'<workbook xmlns="{MAIN}" xmlns:r="{R}"><sheets>'
        '<sheet name="Sheet1" sheetId="1" r:id="rId1"/><sheet name="Other" sheetId="2" r:id="rId2"/></sheets>'
        f"<definedNames>{names}</definedNames></workbook>",
        "xl/_rels/workbook.xml.rels": DECL + f'<Relationships xmlns="{PR}">'
        f'<Relationship Id="rId1" Type="{R}/worksheet" Target="worksheets/sheet1.xml"/>'
        f'<Relationship Id="rId2" Type="{R}/worksheet" Target="worksheets/sheet2.xml"/></Relationships>',
        "xl/worksheets/sheet1.xml": sheet,
        "xl/worksheets/sheet2.xml": DECL + f'<worksheet xmlns="{MAIN}"><sheetData/></worksheet>',
    }
    with zipfile.ZipFile(path, "w") as z:
        for name, text in parts.items():
            z.writestr(name, text)
    return str(path)


def saved_names(vm, path):
    vm.save_workbook(str(path))
    with zipfile.ZipFile(path) as z:
        root = ET.fromstring(z.read("xl/workbook.xml"))
    names = {d.get("name"): d.text for d in root.iter(f"{{{MAIN}}}definedName")}
    # The saved workbook loads again and reports the same names, a sheet's own keyed with the sheet.
    keyed = {("Sheet1!" if d.get("localSheetId") == "0" else "") + d.get("name"): d.text
             for d in root.iter(f"{{{MAIN}}}definedName")}
    assert vorpane.load_workbook(str(path)).defined_names() == keyed
    return names


EDITS = [
    # (edit, expected names that changed; the others are written as the source had them)
    (lambda vm: vm.insert_rows(1), {
        "Dyn": "OFFSET(Sheet1!$A$3,0,0,3,1)", "_xlnm.Print_Titles": "Sheet1!$3:$3",
        "_xlnm.Print_Area": "Sheet1!$A$2:$C$11", "Plain": "Sheet1!$B$4", "Broken": "#REF!"}),
    (lambda vm: vm.delete_rows(3), {
        "Dyn": "OFFSET(Sheet1!$A$2,0,0,3,1)", "_xlnm.Print_Area": "Sheet1!$A$1:$C$9",
        "Plain": "Sheet1!#REF!", "Broken": "#REF!"}),
    (lambda vm: vm.insert_cols(1, 2), {
        "Dyn": "OFFSET(Sheet1!$C$2,0,0,3,1)", "_xlnm.Print_Area": "Sheet1!$C$1:$E$10", "Cols": "Sheet1!$D:$E",
        "Plain": "Sheet1!$D$3", "Broken": "#REF!"}),
    (lambda vm: vm.insert_rows(1, sheet="Other"), {"Other": "Other!$A$3", "Broken": "#REF!"}),
]


@pytest.mark.parametrize("edit, changed", EDITS)
def test_names_follow_line_edits_at_save(tmp_path, edit, changed):
    vm = vorpane.load_workbook(book(tmp_path / "book.xlsx"))
    edit(vm)
    expected = {n: f for n, _, f in NAMES}
    expected.update(changed)
    assert saved_names(vm, tmp_path / "out.xlsx") == expected


def test_names_are_written_as_loaded_without_line_edits(tmp_path):
    vm = vorpane.load_workbook(book(tmp_path / "book.xlsx"))
    vm.set_cell(1, 2, 7)
    assert saved_names(vm, tmp_path / "out.xlsx") == {n: f for n, _, f in NAMES}


def test_formulas_using_a_name_follow_it_in_the_model(tmp_path):
    vm = vorpane.load_workbook(book(tmp_path / "book.xlsx"))
    vm.set_cell(3, 2, 5)
    vm.set_cell_formula(1, 5, "=SUM(Dyn)")
    vm.set_cell_formula(2, 5, "=Plain+1")
    vm.recalculate()
    assert vm.get_range("E1:E2") == [[6], [6]]
    vm.insert_rows(1)
    vm.set_cell(1, 1, 1000)  # in the new rows: what the names named before the edit
    vm.set_cell(3, 2, 1000)
    vm.recalculate()
    assert vm.get_range("E2:E3") == [[6], [6]]
