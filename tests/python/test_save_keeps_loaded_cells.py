"""A save without edits keeps every formula, run and cell it loaded: shared-formula groups whose blocks
overlap come back with each cell's formula (as a group where untouched), and a what-if data table's
formula element is kept on its first cell whether or not the cell holds a cached value; the formatted
runs of a part whose elements carry a prefix are kept, inline and shared."""
import xml.etree.ElementTree as ET

import pytest

import vorpane

from xlsx_parts import DECL, MAIN, R, package, parse_every_part, part_text, write


def f(cell, attrs="", text=None, value="0"):
    inner = f"<f{attrs}/>" if text is None else f"<f{attrs}>{text}</f>"
    return f'<c r="{cell}">{inner}' + ("" if value is None else f"<v>{value}</v>") + "</c>"


def rows(*cells):
    by_row = {}
    for cell in cells:
        row = int("".join(ch for ch in cell.split('"')[1] if ch.isdigit()))
        by_row.setdefault(row, []).append(cell)
    return "".join(f'<row r="{r}">{"".join(by_row[r])}</row>' for r in sorted(by_row))


def saved(tmp_path, sheet_data, edit=None):
    source = write(tmp_path / "in.xlsx", package({"S": f"<sheetData>{sheet_data}</sheetData>"}))
    vm = vorpane.load_workbook(source)
    if edit:
        edit(vm)
    out = tmp_path / "out.xlsx"
    vm.save_workbook(str(out))
    parse_every_part(out)
    root = ET.fromstring(part_text(out, "xl/worksheets/sheet1.xml"))
    cells = {c.get("r"): c for c in root.iter(f"{{{MAIN}}}c")}
    return vm, vorpane.load_workbook(str(out)), cells


def formula_element(cell):
    element = cell.find(f"{{{MAIN}}}f")
    return None if element is None else (dict(element.attrib), element.text)


def shared(si, ref=None):
    return {"t": "shared", "si": si, **({"ref": ref} if ref else {})}


# Each group's ref is the box around its cells, and boxes overlap: a master inside another group's
# block, or two groups side by side whose boxes share a column.
MASTER_INSIDE = rows(f("B2", ' t="shared" ref="B2:B4" si="0"', "A2*2"), f("B3", ' t="shared" ref="B3:B5" si="1"', "A3*3"),
                     f("B4", ' t="shared" si="0"'), f("B5", ' t="shared" si="1"'))
SIDE_BY_SIDE = rows(f("B2", ' t="shared" ref="B2:C4" si="0"', "A2*2"), f("C2", ' t="shared" ref="C2:C4" si="1"', "A2*3"),
                    f("B3", ' t="shared" si="0"'), f("C3", ' t="shared" si="1"'),
                    f("B4", ' t="shared" si="0"'), f("C4", ' t="shared" si="1"'))


@pytest.mark.parametrize("sheet_data, edit, area, expected", [
    (MASTER_INSIDE, None, "B2:B5",
     {"B2": (shared("0", "B2:B4"), "A2*2"), "B3": (shared("1", "B3:B5"), "A3*3"),
      "B4": (shared("0"), None), "B5": (shared("1"), None)}),
    (SIDE_BY_SIDE, None, "B2:C4",
     {"B2": (shared("0", "B2:C4"), "A2*2"), "C2": (shared("1", "C2:C4"), "A2*3"),
      "B3": (shared("0"), None), "C3": (shared("1"), None), "B4": (shared("0"), None), "C4": (shared("1"), None)}),
    # The inner group's master edited: its follower becomes a formula of its own, the outer group stays.
    (MASTER_INSIDE, lambda vm: vm.set_cell_formula(3, 2, "=A3+1"), "B2:B5",
     {"B2": (shared("0", "B2:B4"), "A2*2"), "B3": ({}, "A3+1"), "B4": (shared("0"), None), "B5": ({}, "A5*3")}),
])
def test_overlapping_shared_formula_blocks_keep_every_formula(tmp_path, sheet_data, edit, area, expected):
    vm, again, cells = saved(tmp_path, sheet_data, edit)
    assert {ref: formula_element(cells[ref]) for ref in expected} == expected
    assert again.get_range_formulas(area, sheet="S") == vm.get_range_formulas(area, sheet="S")


TABLE = ' t="dataTable" ref="B2:B3" dt2D="0" dtr="0" r1="A1"'
TABLE_ATTRS = {"t": "dataTable", "ref": "B2:B3", "dt2D": "0", "dtr": "0", "r1": "A1"}
INPUTS = '<c r="A1"><v>2</v></c><c r="A2"><v>3</v></c><c r="A3"><v>4</v></c>'


@pytest.mark.parametrize("table_cell, expected_value", [
    (f("B2", TABLE, value="30"), "30"),
    (f("B2", TABLE, value=None), None),  # saved without cached values
    (f("B2", TABLE, text="=", value=None), None),
    ('<c r="B2" s="0"><f' + TABLE + '/></c>', None),  # styled, no value
])
def test_data_table_cells_are_kept_with_or_without_a_value(tmp_path, table_cell, expected_value):
    sheet_data = ('<row r="1"><c r="A1"><v>2</v></c></row><row r="2"><c r="A2"><v>3</v></c>' + table_cell +
                  '<c r="C2"><v>1</v></c></row><row r="3"><c r="A3"><v>4</v></c></row>')
    _, again, cells = saved(tmp_path, sheet_data)
    attrs, _ = formula_element(cells["B2"])
    assert attrs == TABLE_ATTRS
    value = cells["B2"].find(f"{{{MAIN}}}v")
    assert (None if value is None else value.text) == expected_value
    # The element stays through a second save of the reload.
    out2 = tmp_path / "out2.xlsx"
    again.save_workbook(str(out2))
    root = ET.fromstring(part_text(out2, "xl/worksheets/sheet1.xml"))
    assert [dict(e.attrib) for e in root.iter(f"{{{MAIN}}}f")] == [TABLE_ATTRS]
    assert again.get_range("A2:C2", sheet="S")[0][::2] == [3, 1]


def shifted(vba):
    return lambda vm: vm.run(f"Sub M()\n{vba}\nEnd Sub\n", "M")


# A data table moves whole with its cells, and its input cell with its own (as Excel moves them); an
# edit that cuts through the table or deletes its input cell leaves its cells as their values.
@pytest.mark.parametrize("edit, moved", [
    (lambda vm: vm.insert_rows(1, 2, sheet="S"), {"ref": "B4:B5", "r1": "A3", "at": "B4"}),
    (lambda vm: vm.insert_cols(1, 1, sheet="S"), {"ref": "C2:C3", "r1": "B1", "at": "C2"}),
    (lambda vm: vm.insert_rows(5, 1, sheet="S"), {"ref": "B2:B3", "r1": "A1", "at": "B2"}),
    (lambda vm: vm.delete_cols(3, 1, sheet="S"), {"ref": "B2:B3", "r1": "A1", "at": "B2"}),
    (shifted('Range("B1").Insert Shift:=xlDown'), {"ref": "B3:B4", "r1": "A1", "at": "B3"}),
    (shifted('Range("A1").Insert Shift:=xlDown'), {"ref": "B2:B3", "r1": "A2", "at": "B2"}),
    (lambda vm: vm.insert_rows(3, 1, sheet="S"), None),  # through the table
    (lambda vm: vm.delete_rows(1, 1, sheet="S"), None),  # its input cell
    (lambda vm: vm.delete_rows(3, 1, sheet="S"), None),  # one of its cells
    (shifted('Range("B3").Insert Shift:=xlDown'), None),  # its cells moved apart
], ids=["rows above", "column left", "rows below", "column right", "cells down over it", "cells down over input",
        "row inside", "input deleted", "cell deleted", "cells down inside"])
def test_data_tables_follow_row_and_column_edits(tmp_path, edit, moved):
    sheet_data = ('<row r="1"><c r="A1"><v>2</v></c></row><row r="2"><c r="A2"><v>3</v></c>'
                  + f("B2", TABLE, value="30") + '</row><row r="3"><c r="A3"><v>4</v></c><c r="B3"><v>40</v></c></row>')
    vm, again, cells = saved(tmp_path, sheet_data, edit)
    tables = [formula_element(c) for c in cells.values() if formula_element(c)]
    if moved is None:
        assert tables == []
        # Its first value stays, as a plain value.
        assert "30" in [c.find(f"{{{MAIN}}}v").text for c in cells.values() if c.find(f"{{{MAIN}}}v") is not None]
    else:
        assert tables == [({**TABLE_ATTRS, "ref": moved["ref"], "r1": moved["r1"]}, None)]
        assert formula_element(cells[moved["at"]])[0]["ref"] == moved["ref"]
        assert cells[moved["at"]].find(f"{{{MAIN}}}v").text == "30"
        if moved["ref"] == "B2:B3" and moved["r1"] == "A1":  # left in place: written as the file held it
            assert "<f" + TABLE + "/>" in part_text(tmp_path / "out.xlsx", "xl/worksheets/sheet1.xml")
        # Kept through the reload and its next save.
        out2 = tmp_path / "out2.xlsx"
        again.save_workbook(str(out2))
        root = ET.fromstring(part_text(out2, "xl/worksheets/sheet1.xml"))
        assert [dict(e.attrib) for e in root.iter(f"{{{MAIN}}}f")] == [tables[0][0]]


X_RUNS = ('<x:r><x:rPr><x:b/><x:color rgb="FFFF0000"/></x:rPr><x:t>bold</x:t></x:r>'
          '<x:r><x:t xml:space="preserve"> tail</x:t></x:r>')
# A run holding an element of a namespace the saved part does not declare cannot be moved.
FOREIGN_RUNS = '<x:r><x:rPr><y:b xmlns:y="urn:y"/></x:rPr><x:t>bold</x:t></x:r><x:r><x:t> tail</x:t></x:r>'


@pytest.mark.parametrize("runs, kept", [(X_RUNS, True), (FOREIGN_RUNS, False)])
@pytest.mark.parametrize("inline", [True, False])
def test_prefixed_parts_keep_their_formatted_runs(tmp_path, runs, kept, inline):
    cell = f'<x:c r="A1" t="inlineStr"><x:is>{runs}</x:is></x:c>' if inline else '<x:c r="A1" t="s"><x:v>0</x:v></x:c>'
    parts = package({"S": f'<x:sheetData><x:row r="1">{cell}<x:c r="B1"><x:v>2</x:v></x:c></x:row></x:sheetData>'
                          '<x:mergeCells count="1"><x:mergeCell ref="C1:D1"/></x:mergeCells>'},
                    root_attrs=f'xmlns:x="{MAIN}" xmlns:r="{R}"',
                    # An unused item makes the save write the part anew rather than copy it.
                    extra_parts={"xl/sharedStrings.xml": DECL + f'<x:sst xmlns:x="{MAIN}">'
                                 + ("" if inline else f"<x:si>{runs}</x:si>") + "<x:si><x:t>unused</x:t></x:si></x:sst>"})
    vm = vorpane.load_workbook(write(tmp_path / "in.xlsx", parts))
    out = tmp_path / "out.xlsx"
    vm.save_workbook(str(out))
    parse_every_part(out)  # no prefix left unbound
    sst = ET.fromstring(part_text(out, "xl/sharedStrings.xml"))
    runs_saved = sst.findall(f"{{{MAIN}}}si/{{{MAIN}}}r")
    if kept:
        assert [r.find(f"{{{MAIN}}}rPr") is not None for r in runs_saved] == [True, False]
        assert runs_saved[0].find(f"{{{MAIN}}}rPr/{{{MAIN}}}color").get("rgb") == "FFFF0000"
    else:
        assert runs_saved == []
    again = vorpane.load_workbook(str(out))
    assert again.get_range("A1:B1", sheet="S") == [["bold tail", 2]]
    assert again.merged_cells(sheet="S") == vm.merged_cells(sheet="S") == ["C1:D1"]


# Formulas naming a link the file does not list ([0] is the workbook's own form, [1] here dangles):
# written back as the file held them, with their cached values, and a cell without one keeps its
# formula. A formula entered later that names a link the file lacks is still saved as its value.
@pytest.mark.parametrize("cell, formula, value", [
    ('<c r="A1"><f>[0]!GlobalName</f><v>5</v></c>', "[0]!GlobalName", ("", "5")),
    ('<c r="A1"><f>[1]Sheet1!A1</f><v>7</v></c>', "[1]Sheet1!A1", ("", "7")),
    ('<c r="A1" t="str"><f>[1]Sheet1!A1</f><v>x</v></c>', "[1]Sheet1!A1", ("s", "x")),
    ('<c r="A1"><f>[0]!GlobalName</f></c>', "[0]!GlobalName", None),
    ('<c r="A1"><f>SUM([1]Sheet1!A1:A3)</f><v>6</v></c>', "SUM([1]Sheet1!A1:A3)", ("", "6")),
])
def test_formulas_naming_unlisted_links_are_kept_as_written(tmp_path, cell, formula, value):
    def entered(vm):
        vm.set_cell_formula(2, 1, "=[3]Other!B2")
    vm, again, cells = saved(tmp_path, f'<row r="1">{cell}</row>', entered)
    assert formula_element(cells["A1"]) == ({}, formula)
    v = cells["A1"].find(f"{{{MAIN}}}v")
    if value is None:
        assert v is None
    else:
        kind, text = value
        assert (cells["A1"].get("t") or "", v.text if kind != "s" else text) == value
    assert "A2" not in cells or formula_element(cells["A2"]) is None
    assert again.get_range_formulas("A1", sheet="S") == [["=" + formula]]
    # Kept again through a save of the reload.
    out2 = tmp_path / "out2.xlsx"
    again.save_workbook(str(out2))
    root = ET.fromstring(part_text(out2, "xl/worksheets/sheet1.xml"))
    assert [f.text for f in root.iter(f"{{{MAIN}}}f")] == [formula]


# Such a formula keeps its text through the edits that rewrite it: rows or columns moving what it
# names, a rename of a sheet it names. One entered later naming an unlisted link is still a value.
@pytest.mark.parametrize("edit, expected", [
    (lambda vm: vm.insert_rows(1, 1, sheet="S"), {"A3": "SUM([1]Sheet1!A1:A3)+B2", "B3": "[0]!GlobalName*T!A1"}),
    (lambda vm: vm.insert_cols(1, 1, sheet="S"), {"B2": "SUM([1]Sheet1!A1:A3)+C1", "C2": "[0]!GlobalName*T!A1"}),
    (lambda vm: vm.insert_rows(1, 1, sheet="T"), {"A2": "SUM([1]Sheet1!A1:A3)+B1", "B2": "[0]!GlobalName*T!A2"}),
    (lambda vm: vm.rename_sheet("T", "New name"), {"A2": "SUM([1]Sheet1!A1:A3)+B1", "B2": "[0]!GlobalName*'New name'!A1"}),
], ids=["rows", "columns", "rows of the sheet named", "rename"])
def test_formulas_naming_unlisted_links_follow_edits(tmp_path, edit, expected):
    sheet = ('<sheetData><row r="1"><c r="B1"><v>1</v></c></row><row r="2"><c r="A2"><f>SUM([1]Sheet1!A1:A3)+B1</f>'
             '<v>6</v></c><c r="B2"><f>[0]!GlobalName*T!A1</f><v>5</v></c></row></sheetData>')
    vm = vorpane.load_workbook(write(tmp_path / "in.xlsx", package({"S": sheet, "T": "<sheetData/>"})))
    edit(vm)
    vm.set_cell_formula(9, 9, "=[2]Other!A1")  # entered later: saved as its value
    out = tmp_path / "out.xlsx"
    vm.save_workbook(str(out))
    cells = {c.get("r"): c for c in ET.fromstring(part_text(out, "xl/worksheets/sheet1.xml")).iter(f"{{{MAIN}}}c")}
    assert {ref: formula_element(c)[1] for ref, c in cells.items() if formula_element(c)} == expected
    again = vorpane.load_workbook(str(out))
    assert again.get_range_formulas(next(iter(expected)), sheet="S") == [["=" + next(iter(expected.values()))]]


# A rule of a prefixed part that an edit moved is written again, as is its unprefixed twin.
def test_prefixed_validations_follow_edits(tmp_path):
    parts = package({"S": '<x:sheetData><x:row r="2"><x:c r="A2"><x:v>5</x:v></x:c></x:row></x:sheetData>'
                          '<x:dataValidations count="1"><x:dataValidation type="whole" sqref="A2:A3">'
                          '<x:formula1>1</x:formula1><x:formula2>$B$1</x:formula2></x:dataValidation></x:dataValidations>'},
                    root_attrs=f'xmlns:x="{MAIN}" xmlns:r="{R}"')
    vm = vorpane.load_workbook(write(tmp_path / "in.xlsx", parts))
    vm.insert_rows(1, 1, sheet="S")
    out = tmp_path / "out.xlsx"
    vm.save_workbook(str(out))
    parse_every_part(out)
    rules = list(ET.fromstring(part_text(out, "xl/worksheets/sheet1.xml")).iter(f"{{{MAIN}}}dataValidation"))
    assert [(r.get("sqref"), [e.text for e in r]) for r in rules] == [("A3:A4", ["1", "$B$2"])]
    assert vorpane.load_workbook(str(out)).data_validations(sheet="S")[0]["sqref"] == ["A3:A4"]
