"""Defined names and print titles follow row and column edits: in the model (formulas using them) and in
the definedNames of a saved workbook, read back with zipfile and loaded again. A name the formula
language does not read follows them in its text."""
import xml.etree.ElementTree as ET
import zipfile

import pytest

import vorpane

from xlsx_parts import CONTENT_TYPES, package, write

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PR = "http://schemas.openxmlformats.org/package/2006/relationships"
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
        "[Content_Types].xml": CONTENT_TYPES,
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
        "_xlnm.Print_Area": "Sheet1!$A$2:$C$11", "Plain": "Sheet1!$B$4", "Broken": "Sheet1!$A$3+("}),
    (lambda vm: vm.delete_rows(3), {
        "Dyn": "OFFSET(Sheet1!$A$2,0,0,3,1)", "_xlnm.Print_Area": "Sheet1!$A$1:$C$9",
        "Plain": "Sheet1!#REF!"}),
    (lambda vm: vm.insert_cols(1, 2), {
        "Dyn": "OFFSET(Sheet1!$C$2,0,0,3,1)", "_xlnm.Print_Area": "Sheet1!$C$1:$E$10", "Cols": "Sheet1!$D:$E",
        "Plain": "Sheet1!$D$3", "Broken": "Sheet1!$C$2+("}),
    (lambda vm: vm.insert_rows(1, sheet="Other"), {"Other": "Other!$A$3"}),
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


# Names the formula language does not read (whole columns or rows inside a function, ^, %) follow row
# and column edits as the saved text: each reference to the edited sheet moves or shrinks, one whose
# cells are all deleted becomes Data!#REF!, references to other sheets and texts in quotes stay.
UNREAD = [  # (name, local to Data, formula in the file)
    ("Dyn", False, "OFFSET(Data!$A$1,0,0,COUNTA(Data!$A:$A),1)"),
    ("Cols", False, "SUM(Data!$B:$C)^2"),
    ("Rows", False, "SUM(Data!$2:$4)^2"),
    ("Quoted", False, "SUM('My Data'!$B$2:$B$5)^2"),
    ("Mixed", False, "Data!$B$2^2+Other!$B$2"),
    ("Str", False, 'IF(Data!$B$3^1>0,"Data!A1 B2:C3","x")'),
    ("Rel", False, "SUM(Data!B2:C3)^2"),
    ("Local", True, "Data!$B$5%"),
]


def unread_book(tmp_path):
    names = "".join(f'<definedName name="{n}"{" localSheetId=\"0\"" if local else ""}>'
                    f'{f.replace("&", "&amp;").replace(chr(34), "&quot;")}</definedName>' for n, local, f in UNREAD)
    return vorpane.load_workbook(write(tmp_path / "unread.xlsx", package(
        {"Data": "<sheetData/>", "My Data": "<sheetData/>", "Other": "<sheetData/>"},
        workbook_tail=f"<definedNames>{names}</definedNames>")))


def unread_keyed(changes, local_sheet="Data"):
    out = {(f"{local_sheet}!" if local else "") + n: f for n, local, f in UNREAD}
    out.update(changes)
    return out


@pytest.mark.parametrize("edit, changes", [
    (lambda vm: vm.insert_rows(2, 2, sheet="Data"), {
        "Rows": "SUM(Data!$4:$6)^2", "Mixed": "Data!$B$4^2+Other!$B$2", "Str": 'IF(Data!$B$5^1>0,"Data!A1 B2:C3","x")',
        "Rel": "SUM(Data!B4:C5)^2", "Data!Local": "Data!$B$7%"}),
    (lambda vm: vm.delete_rows(3, sheet="Data"), {
        "Rows": "SUM(Data!$2:$3)^2", "Str": 'IF(Data!#REF!^1>0,"Data!A1 B2:C3","x")', "Rel": "SUM(Data!B2:C2)^2",
        "Data!Local": "Data!$B$4%"}),
    (lambda vm: vm.delete_rows(2, 4, sheet="Data"), {
        "Rows": "SUM(Data!#REF!)^2", "Mixed": "Data!#REF!^2+Other!$B$2",
        "Str": 'IF(Data!#REF!^1>0,"Data!A1 B2:C3","x")', "Rel": "SUM(Data!#REF!)^2", "Data!Local": "Data!#REF!%"}),
    (lambda vm: vm.insert_cols(1, sheet="Data"), {
        "Dyn": "OFFSET(Data!$B$1,0,0,COUNTA(Data!$B:$B),1)", "Cols": "SUM(Data!$C:$D)^2",
        "Mixed": "Data!$C$2^2+Other!$B$2", "Str": 'IF(Data!$C$3^1>0,"Data!A1 B2:C3","x")',
        "Rel": "SUM(Data!C2:D3)^2", "Data!Local": "Data!$C$5%"}),
    (lambda vm: vm.delete_cols(2, sheet="Data"), {
        "Cols": "SUM(Data!$B:$B)^2", "Mixed": "Data!#REF!^2+Other!$B$2",
        "Str": 'IF(Data!#REF!^1>0,"Data!A1 B2:C3","x")', "Rel": "SUM(Data!B2:B3)^2", "Data!Local": "Data!#REF!%"}),
    (lambda vm: vm.delete_cols(1, 3, sheet="Data"), {
        "Dyn": "OFFSET(Data!#REF!,0,0,COUNTA(Data!#REF!),1)", "Cols": "SUM(Data!#REF!)^2",
        "Mixed": "Data!#REF!^2+Other!$B$2", "Str": 'IF(Data!#REF!^1>0,"Data!A1 B2:C3","x")',
        "Rel": "SUM(Data!#REF!)^2", "Data!Local": "Data!#REF!%"}),
    (lambda vm: vm.insert_rows(1, sheet="My Data"), {"Quoted": "SUM('My Data'!$B$3:$B$6)^2"}),
    (lambda vm: vm.delete_cols(2, sheet="My Data"), {"Quoted": "SUM('My Data'!#REF!)^2"}),
    (lambda vm: vm.insert_cols(1, 2, sheet="Other"), {"Mixed": "Data!$B$2^2+Other!$D$2"}),
    # A rename first: the edit then finds the name under the sheet's new name.
    (lambda vm: (vm.rename_sheet("Data", "New Data"), vm.insert_rows(1, sheet="New Data")), {
        "Dyn": "OFFSET('New Data'!$A$2,0,0,COUNTA('New Data'!$A:$A),1)", "Cols": "SUM('New Data'!$B:$C)^2",
        "Rows": "SUM('New Data'!$3:$5)^2", "Mixed": "'New Data'!$B$3^2+Other!$B$2",
        "Str": "IF('New Data'!$B$4^1>0,\"Data!A1 B2:C3\",\"x\")", "Rel": "SUM('New Data'!B3:C4)^2",
        "'New Data'!Local": "'New Data'!$B$6%"}),
])
def test_unread_names_follow_row_and_column_edits(tmp_path, edit, changes):
    vm = unread_book(tmp_path)
    assert vm.defined_names() == unread_keyed({})
    edit(vm)
    expected = unread_keyed(changes, "'New Data'" if "'New Data'!Local" in changes else "Data")
    assert vm.defined_names() == expected == vm.snapshot()["defined_names"]
    out = tmp_path / "out.xlsx"
    vm.save_workbook(str(out))
    root = ET.fromstring(zipfile.ZipFile(out).read("xl/workbook.xml"))
    written = {d.get("name"): d.text for d in root.iter(f"{{{MAIN}}}definedName")}
    assert written == {k.split("!")[-1]: v for k, v in expected.items()}
    assert vorpane.load_workbook(str(out)).defined_names() == expected


def test_undo_and_redo_take_unread_names_back_and_forth(tmp_path):
    vm = unread_book(tmp_path)
    vm.insert_cols(1, sheet="Data")
    moved = vm.defined_names()
    assert moved["Cols"] == "SUM(Data!$C:$D)^2"
    assert vm.undo()
    assert vm.defined_names() == unread_keyed({})
    assert vm.redo()
    assert vm.defined_names() == moved


def DELETE_DATA(vm):
    vm.delete_sheet("Data")


# A loaded cell formula the formula language does not read (shown #NAME? once recalculated) is kept as
# text; its references follow the edits the same way, its own sheet's unqualified ones included.
@pytest.mark.parametrize("edit, formula", [
    (lambda vm: vm.insert_cols(1, sheet="Main"), '=SUM(B:B)^2+C3+Data!B3&"B3"'),
    (lambda vm: vm.delete_rows(3, sheet="Main"), '=SUM(A:A)^2+#REF!+Data!B3&"B3"'),
    (lambda vm: vm.insert_rows(2, 2, sheet="Data"), '=SUM(A:A)^2+B3+Data!B5&"B3"'),
    (lambda vm: vm.delete_cols(2, sheet="Data"), '=SUM(A:A)^2+B3+Data!#REF!&"B3"'),
    (lambda vm: vm.rename_sheet("Data", "My Data"), '''=SUM(A:A)^2+B3+'My Data'!B3&"B3"'''),
    (DELETE_DATA, '=SUM(A:A)^2+B3+#REF!&"B3"'),
])
def test_cell_formulas_kept_as_text_follow_edits(tmp_path, edit, formula):
    cell = '<row r="1"><c r="A1"><f>SUM(A:A)^2+B3+Data!B3&amp;"B3"</f><v>0</v></c></row>'
    vm = vorpane.load_workbook(write(tmp_path / "cells.xlsx", package(
        {"Main": f"<sheetData>{cell}</sheetData>", "Data": "<sheetData/>"})))
    edit(vm)
    at = (1, 2) if formula.startswith("=SUM(B:B)") else (1, 1)
    assert vm.get_cell_formula(*at) == formula
    out = tmp_path / "out.xlsx"
    vm.save_workbook(str(out))
    assert vorpane.load_workbook(str(out)).get_cell_formula(*at) == formula
    # Undo brings the text back.
    assert vm.undo()
    vm.set_sheet("Main")
    assert vm.get_cell_formula(1, 1) == '=SUM(A:A)^2+B3+Data!B3&"B3"'
