"""Conditional formats follow every edit as cell formulas do: their rule formulas and thresholds
that name another sheet follow its rename, its row and column edits and its deletion; their ranges
and formulas follow move_range; a structured reference follows the table's rename; undo and redo
bring the saved rules back with the cells."""
import pytest

import vorpane

from xlsx_parts import MAIN, package, parse_every_part, write

# Data holds the rules; Lists the cells they name, Sales the table.
DATA = ('<sheetData><row r="2"><c r="B2"><v>5</v></c><c r="C2"><v>1</v></c></row></sheetData>'
        '<conditionalFormatting sqref="B2:B5"><cfRule type="expression" dxfId="0" priority="1">'
        '<formula>B2&gt;Lists!$A$1</formula></cfRule></conditionalFormatting>'
        '<conditionalFormatting sqref="C2:C5"><cfRule type="expression" dxfId="0" priority="2">'
        '<formula>COUNTIF(Lists!$A$2:$A$9,C2)&gt;0</formula></cfRule></conditionalFormatting>'
        '<conditionalFormatting sqref="D2:D5"><cfRule type="colorScale" priority="3"><colorScale>'
        '<cfvo type="num" val="Lists!$B$1"/><cfvo type="max"/><color rgb="FFFF0000"/><color rgb="FF00FF00"/>'
        '</colorScale></cfRule></conditionalFormatting>'
        '<conditionalFormatting sqref="E2:E5"><cfRule type="expression" dxfId="0" priority="4">'
        '<formula>E2&gt;SUM(SalesTbl[Amount])</formula></cfRule></conditionalFormatting>')
LISTS = '<sheetData><row r="1"><c r="A1"><v>3</v></c><c r="B1"><v>2</v></c></row></sheetData>'
SALES = ('<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>Item</t></is></c>'
         '<c r="B1" t="inlineStr"><is><t>Amount</t></is></c></row>'
         '<row r="2"><c r="A2" t="inlineStr"><is><t>x</t></is></c><c r="B2"><v>4</v></c></row></sheetData>'
         '<tableParts count="1"><tablePart r:id="rId1"/></tableParts>')
TABLE = (f'<table xmlns="{MAIN}" id="1" name="SalesTbl" displayName="SalesTbl" ref="A1:B2"><autoFilter ref="A1:B2"/>'
         '<tableColumns count="2"><tableColumn id="1" name="Item"/><tableColumn id="2" name="Amount"/>'
         '</tableColumns></table>')


def book(tmp_path):
    return write(tmp_path / "cf.xlsx", package(
        {"Data": DATA, "Lists": LISTS, "Sales": SALES},
        sheet_rels={2: [("rId1", "table", "../tables/table1.xml")]},
        extra_parts={"xl/tables/table1.xml": TABLE},
        overrides={"/xl/tables/table1.xml": "application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml"}))


def saved_rules(path, sheet="Data"):
    """Each conditional format of the sheet as (sqref, its formulas and threshold values in order)."""
    roots = parse_every_part(path)
    names = [s.get("name") for s in roots["xl/workbook.xml"].iter(f"{{{MAIN}}}sheet")]
    root = roots[f"xl/worksheets/sheet{names.index(sheet) + 1}.xml"]
    return [(cf.get("sqref"), [e.text if e.tag.endswith("}formula") else e.get("val")
                               for e in cf.iter() if e.tag.endswith("}formula") or e.get("val") is not None])
            for cf in root.findall(f"{{{MAIN}}}conditionalFormatting")]


ORIGINAL = [("B2:B5", ["B2>Lists!$A$1"]), ("C2:C5", ["COUNTIF(Lists!$A$2:$A$9,C2)>0"]),
            ("D2:D5", ["Lists!$B$1"]), ("E2:E5", ["E2>SUM(SalesTbl[Amount])"])]


def rules(a="B2>Lists!$A$1", b="COUNTIF(Lists!$A$2:$A$9,C2)>0", c="Lists!$B$1", d="E2>SUM(SalesTbl[Amount])",
          ranges=("B2:B5", "C2:C5", "D2:D5", "E2:E5")):
    return list(zip(ranges, [[a], [b], [c], [d]]))


EDITS = [
    ("rename", lambda vm: vm.rename_sheet("Lists", "Choices"),
     rules("B2>Choices!$A$1", "COUNTIF(Choices!$A$2:$A$9,C2)>0", "Choices!$B$1")),
    ("rows above", lambda vm: vm.insert_rows(1, 2, sheet="Lists"),
     rules("B2>Lists!$A$3", "COUNTIF(Lists!$A$4:$A$11,C2)>0", "Lists!$B$3")),
    ("rows below", lambda vm: vm.insert_rows(12, 3, sheet="Lists"), ORIGINAL),
    ("rows inside", lambda vm: vm.insert_rows(5, 2, sheet="Lists"),
     rules(b="COUNTIF(Lists!$A$2:$A$11,C2)>0")),
    ("columns before", lambda vm: vm.insert_cols(1, sheet="Lists"),
     rules("B2>Lists!$B$1", "COUNTIF(Lists!$B$2:$B$9,C2)>0", "Lists!$C$1")),
    ("delete part", lambda vm: vm.delete_rows(3, 4, sheet="Lists"), rules(b="COUNTIF(Lists!$A$2:$A$5,C2)>0")),
    ("delete every row", lambda vm: vm.delete_rows(1, 9, sheet="Lists"),
     rules("B2>Lists!#REF!", "COUNTIF(Lists!#REF!,C2)>0", "Lists!#REF!")),
    ("delete column", lambda vm: vm.delete_cols(1, sheet="Lists"),
     rules("B2>Lists!#REF!", "COUNTIF(Lists!#REF!,C2)>0", "Lists!$A$1")),
    ("delete sheet", lambda vm: vm.delete_sheet("Lists"),
     rules("B2>#REF!", "COUNTIF(#REF!,C2)>0", "#REF!")),
    # What the formulas name moves with the block; a range cut by the block's edge is refused.
    ("move the named cells", lambda vm: vm.move_range("A1:B9", cols=6, sheet="Lists"),
     rules("B2>Lists!$G$1", "COUNTIF(Lists!$G$2:$G$9,C2)>0", "Lists!$H$1")),
    # The rules of the moved cells go with them, their own references too.
    ("move the rules", lambda vm: vm.move_range("B2:C5", cols=5, sheet="Data"),
     rules("G2>Lists!$A$1", "COUNTIF(Lists!$A$2:$A$9,H2)>0", ranges=("G2:G5", "H2:H5", "D2:D5", "E2:E5"))),
    ("move half a rule", lambda vm: vm.move_range("B2:B3", rows=10, sheet="Data"),
     [("B4:B5", ["B4>Lists!$A$1"]), ("B12:B13", ["B12>Lists!$A$1"])] + ORIGINAL[1:]),
    ("table rename", lambda vm: vm.edit_table("SalesTbl", sheet="Sales", display_name="Revenue"),
     rules(d="E2>SUM(Revenue[Amount])")),
    # The sheet's own row edits move its ranges and its unqualified references only.
    ("own rows", lambda vm: vm.insert_rows(1, sheet="Data"),
     rules("B3>Lists!$A$1", "COUNTIF(Lists!$A$2:$A$9,C3)>0", d="E3>SUM(SalesTbl[Amount])",
           ranges=("B3:B6", "C3:C6", "D3:D6", "E3:E6"))),
    ("inserted past the grid", lambda vm: vm.insert_rows(2, 1048575, sheet="Lists"),
     rules(b="COUNTIF(Lists!#REF!,C2)>0")),
]


@pytest.mark.parametrize("name, edit, expected", EDITS, ids=[e[0] for e in EDITS])
def test_rules_follow_the_edit_through_undo_and_redo(tmp_path, name, edit, expected):
    vm = vorpane.load_workbook(book(tmp_path))
    out = tmp_path / "out.xlsx"
    steps = ((lambda: edit(vm), expected), (vm.undo, ORIGINAL), (vm.redo, expected))
    for step, rules_now in steps:
        step()
        vm.save_workbook(str(out))
        assert saved_rules(out) == rules_now
    # A second save of the saved file writes the same rules.
    again = tmp_path / "again.xlsx"
    vorpane.load_workbook(str(out)).save_workbook(str(again))
    assert saved_rules(again) == expected


def test_a_move_cutting_a_rules_range_is_refused_and_changes_nothing(tmp_path):
    vm = vorpane.load_workbook(book(tmp_path))
    with pytest.raises(ValueError, match="exactly one corner inside the moved area"):
        vm.move_range("A1:A5", cols=6, sheet="Lists")
    out = tmp_path / "out.xlsx"
    vm.save_workbook(str(out))
    assert saved_rules(out) == ORIGINAL


def test_a_copied_sheets_rules_name_the_copy_and_follow_what_they_name(tmp_path):
    vm = vorpane.load_workbook(book(tmp_path))
    vm.copy_sheet("Data", "Copy")
    vm.insert_rows(1, sheet="Copy")
    vm.rename_sheet("Lists", "Choices")
    vm.insert_cols(1, sheet="Choices")
    out = tmp_path / "out.xlsx"
    vm.save_workbook(str(out))
    moved = ("B2>Choices!$B$1", "COUNTIF(Choices!$B$2:$B$9,C2)>0", "Choices!$C$1")
    assert saved_rules(out, "Data") == rules(*moved)
    assert saved_rules(out, "Copy") == rules(
        "B3>Choices!$B$1", "COUNTIF(Choices!$B$2:$B$9,C3)>0", "Choices!$C$1", "E3>SUM(SalesTbl[Amount])",
        ranges=("B3:B6", "C3:C6", "D3:D6", "E3:E6"))
