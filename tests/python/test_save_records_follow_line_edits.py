"""Conditional-format ranges (with their rules' formulas) and hyperlink refs carried from the source
part follow the rows and columns inserted and deleted since load, as data validations do; one whose
cells were all deleted is left out."""
import xml.etree.ElementTree as ET

import pytest

import vorpane

from xlsx_parts import MAIN, R, package, parse_every_part, write

BODY = ('<sheetData><row r="1"><c r="A1"><v>1</v></c></row><row r="3"><c r="C3"><v>3</v></c></row></sheetData>'
        '<conditionalFormatting sqref="B2:B5 D4"><cfRule type="expression" dxfId="0" priority="1">'
        '<formula>B2&gt;$A$1</formula></cfRule></conditionalFormatting>'
        '<conditionalFormatting sqref="C3"><cfRule type="cellIs" dxfId="0" priority="2" operator="greaterThan">'
        '<formula>C2</formula></cfRule></conditionalFormatting>'
        '<hyperlinks><hyperlink ref="C3" r:id="rId1"/><hyperlink ref="E2:F3" location="\'Data\'!A1" display="x"/>'
        '</hyperlinks>')


def saved_records(path):
    root = parse_every_part(path)["xl/worksheets/sheet1.xml"]
    formats = [(cf.get("sqref"), [f.text for f in cf.iter(f"{{{MAIN}}}formula")])
               for cf in root.findall(f"{{{MAIN}}}conditionalFormatting")]
    links = [(h.get("ref"), h.get(f"{{{R}}}id")) for h in root.iter(f"{{{MAIN}}}hyperlink")]
    return formats, links


@pytest.mark.parametrize("edit, formats, links", [
    (lambda vm: None,
     [("B2:B5 D4", ["B2>$A$1"]), ("C3", ["C2"])], [("C3", "rId1"), ("E2:F3", None)]),
    (lambda vm: vm.insert_rows(2, 2, sheet="Data"),
     [("B4:B7 D6", ["B4>$A$1"]), ("C5", ["C4"])], [("C5", "rId1"), ("E4:F5", None)]),
    (lambda vm: vm.insert_cols(1, sheet="Data"),
     [("C2:C5 E4", ["C2>$B$1"]), ("D3", ["D2"])], [("D3", "rId1"), ("F2:G3", None)]),
    # Row 3 goes: the single-cell format and link on it go too, ranges shrink.
    (lambda vm: vm.delete_rows(3, sheet="Data"),
     [("B2:B4 D3", ["B2>$A$1"])], [("E2:F2", None)]),
    (lambda vm: (vm.delete_cols(2, sheet="Data"), vm.insert_rows(1, sheet="Data")),
     [("C5", ["#REF!>$A$2"]), ("B4", ["B3"])], [("B4", "rId1"), ("D3:E4", None)]),
])
def test_conditional_formats_and_hyperlinks_follow_line_edits(tmp_path, edit, formats, links):
    sheet_rels = {0: [("rId1", "hyperlink", "https://example.com/", ' TargetMode="External"')]}
    vm = vorpane.load_workbook(write(tmp_path / "cf.xlsx", package({"Data": BODY}, sheet_rels=sheet_rels)))
    edit(vm)
    out = tmp_path / "out.xlsx"
    vm.save_workbook(str(out))
    assert saved_records(out) == (formats, links)
    vorpane.load_workbook(str(out))


BREAKS = ('<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>'
          '<rowBreaks count="2" manualBreakCount="2"><brk id="3" max="16383" man="1"/><brk id="6" max="16383" man="1"/>'
          '</rowBreaks><colBreaks count="1" manualBreakCount="1"><brk id="2" max="1048575" man="1"/></colBreaks>')


@pytest.mark.parametrize("edit, row_breaks, col_breaks", [
    (lambda vm: None, ["3", "6"], ["2"]),
    # A break lies before the line that starts the next page (id 3: page 2 starts at row 4).
    (lambda vm: vm.insert_rows(4, 2, sheet="Data"), ["5", "8"], ["2"]),
    (lambda vm: vm.insert_rows(5, sheet="Data"), ["3", "7"], ["2"]),
    (lambda vm: vm.delete_rows(4, sheet="Data"), ["5"], ["2"]),
    (lambda vm: vm.delete_cols(1, sheet="Data"), ["3", "6"], ["1"]),
    (lambda vm: vm.delete_cols(3, sheet="Data"), ["3", "6"], []),
])
def test_page_breaks_follow_line_edits(tmp_path, edit, row_breaks, col_breaks):
    vm = vorpane.load_workbook(write(tmp_path / "breaks.xlsx", package({"Data": BREAKS})))
    edit(vm)
    out = tmp_path / "out.xlsx"
    vm.save_workbook(str(out))
    root = parse_every_part(out)["xl/worksheets/sheet1.xml"]
    for tag, expected in (("rowBreaks", row_breaks), ("colBreaks", col_breaks)):
        element = root.find(f"{{{MAIN}}}{tag}")
        if not expected:
            assert element is None
            continue
        assert [b.get("id") for b in element] == expected
        assert element.get("count") == element.get("manualBreakCount") == str(len(expected))
    vorpane.load_workbook(str(out))


# A sheet with a table, a cellIs rule, an expression rule naming another cell and the table, an
# external link (through the sheet's relationships) and an internal one.
COPIED = ('<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>Item</t></is></c>'
          '<c r="B1" t="inlineStr"><is><t>Qty</t></is></c><c r="E1"><v>2</v></c></row>'
          '<row r="2"><c r="A2" t="inlineStr"><is><t>x</t></is></c><c r="B2"><v>3</v></c></row></sheetData>'
          '<conditionalFormatting sqref="B2:B3"><cfRule type="cellIs" dxfId="0" priority="1" operator="greaterThan">'
          '<formula>$E$1</formula></cfRule></conditionalFormatting>'
          '<conditionalFormatting sqref="A2:A3"><cfRule type="expression" dxfId="0" priority="2">'
          '<formula>B2&lt;SUM(Sales[Qty])</formula></cfRule></conditionalFormatting>'
          '<hyperlinks><hyperlink ref="C2" r:id="rId2"/><hyperlink ref="D2" location="Data!A1" display="back"/>'
          '</hyperlinks><tableParts count="1"><tablePart r:id="rId1"/></tableParts>')
COPIED_TABLE = (f'<table xmlns="{MAIN}" id="1" name="Sales" displayName="Sales" ref="A1:B2"><autoFilter ref="A1:B2"/>'
                '<tableColumns count="2"><tableColumn id="1" name="Item"/><tableColumn id="2" name="Qty"/>'
                '</tableColumns></table>')


COPIED_BODY_PLAIN = '<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>'


def copied_book(tmp_path):
    return write(tmp_path / "copied.xlsx", package(
        {"Data": COPIED},
        sheet_rels={0: [("rId1", "table", "../tables/table1.xml"),
                        ("rId2", "hyperlink", "https://example.com/", ' TargetMode="External"')]},
        extra_parts={"xl/tables/table1.xml": COPIED_TABLE},
        overrides={"/xl/tables/table1.xml": "application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml"}))


def sheet_records(path, name):
    """The conditional formats and hyperlinks of the sheet so named, an external link's r:id read
    through the sheet's relationships as (target, TargetMode)."""
    roots = parse_every_part(path)
    workbook = roots["xl/workbook.xml"]
    rid = next(s.get(f"{{{R}}}id") for s in workbook.iter(f"{{{MAIN}}}sheet") if s.get("name") == name)
    target = next(r.get("Target") for r in roots["xl/_rels/workbook.xml.rels"] if r.get("Id") == rid)
    part = "xl/" + target.removeprefix("/xl/")
    rels_root = roots.get(part.replace("worksheets/", "worksheets/_rels/") + ".rels")
    targets = {r.get("Id"): (r.get("Target"), r.get("TargetMode")) for r in (rels_root if rels_root is not None else [])}
    root = roots[part]
    formats = [(cf.get("sqref"), [f.text for f in cf.iter(f"{{{MAIN}}}formula")])
               for cf in root.findall(f"{{{MAIN}}}conditionalFormatting")]
    links = [(h.get("ref"), targets.get(h.get(f"{{{R}}}id")) if h.get(f"{{{R}}}id") else h.get("location"))
             for h in root.iter(f"{{{MAIN}}}hyperlink")]
    return formats, links


EXTERNAL = ("https://example.com/", "External")
ORIGINAL = ([("B2:B3", ["$E$1"]), ("A2:A3", ["B2<SUM(Sales[Qty])"])], [("C2", EXTERNAL), ("D2", "Data!A1")])


COPIES = [
    ("plain", lambda vm: vm.copy_sheet("Data", "Copy"), "Copy",
     ([("B2:B3", ["$E$1"]), ("A2:A3", ["B2<SUM(Sales_2[Qty])"])], [("C2", EXTERNAL), ("D2", "Data!A1")])),
    # The original's edits before the copy, and the copy's own after it, move the copy's records.
    ("edited before", lambda vm: (vm.insert_rows(1, sheet="Data"), vm.copy_sheet("Data", "Copy")), "Copy",
     ([("B3:B4", ["$E$2"]), ("A3:A4", ["B3<SUM(Sales_2[Qty])"])], [("C3", EXTERNAL), ("D3", "Data!A1")])),
    ("edited after", lambda vm: (vm.copy_sheet("Data", "Copy"), vm.insert_cols(1, sheet="Copy")), "Copy",
     ([("C2:C3", ["$F$1"]), ("B2:B3", ["C2<SUM(Sales_2[Qty])"])], [("D2", EXTERNAL), ("E2", "Data!A1")])),
    ("copy of a copy", lambda vm: (vm.copy_sheet("Data", "Copy"), vm.copy_sheet("Copy", "Again")), "Again",
     ([("B2:B3", ["$E$1"]), ("A2:A3", ["B2<SUM(Sales_2_2[Qty])"])], [("C2", EXTERNAL), ("D2", "Data!A1")])),
    ("renamed copy", lambda vm: (vm.copy_sheet("Data", "Copy"), vm.rename_sheet("Copy", "Other")), "Other",
     ([("B2:B3", ["$E$1"]), ("A2:A3", ["B2<SUM(Sales_2[Qty])"])], [("C2", EXTERNAL), ("D2", "Data!A1")])),
]


@pytest.mark.parametrize("name, edit, copy, expected", COPIES, ids=[c[0] for c in COPIES])
def test_a_copied_sheet_keeps_its_conditional_formats_and_hyperlinks(tmp_path, name, edit, copy, expected):
    vm = vorpane.load_workbook(copied_book(tmp_path))
    edit(vm)
    out = tmp_path / "out.xlsx"
    vm.save_workbook(str(out))
    assert sheet_records(out, copy) == expected
    # The copy now has a part of its own, which a second save carries as any loaded sheet's.
    again = tmp_path / "again.xlsx"
    vorpane.load_workbook(str(out)).save_workbook(str(again))
    assert sheet_records(again, copy) == expected


def test_a_copied_sheets_records_follow_undo_and_redo_of_its_edits(tmp_path):
    # copy_sheet is one undo step, as the other structural edits are, and so is an edit of the copy
    # after it, records included: undone, the copy goes with its table; redone, it comes back.
    vm = vorpane.load_workbook(copied_book(tmp_path))
    vm.copy_sheet("Data", "Copy")
    vm.insert_rows(1, 2, sheet="Copy")
    out = tmp_path / "out.xlsx"
    shifted = ([("B4:B5", ["$E$3"]), ("A4:A5", ["B4<SUM(Sales_2[Qty])"])], [("C4", EXTERNAL), ("D4", "Data!A1")])
    plain = ([("B2:B3", ["$E$1"]), ("A2:A3", ["B2<SUM(Sales_2[Qty])"])], [("C2", EXTERNAL), ("D2", "Data!A1")])
    for step, expected in ((lambda: None, shifted), (vm.undo, plain), (vm.undo, None), (vm.redo, plain),
                           (vm.redo, shifted)):
        step()
        vm.save_workbook(str(out))
        assert sheet_records(out, "Data") == ORIGINAL
        tables = [t["name"] for t in vm.tables(sheet="Data")]
        if expected is None:
            assert vm.sheet_display_names() == ["Data"] and tables == ["Sales"]
            assert [n for n in parse_every_part(out) if "worksheets/sheet" in n or "tables/" in n] == [
                "xl/worksheets/sheet1.xml", "xl/tables/table1.xml"]
            continue
        assert vm.sheet_display_names() == ["Data", "Copy"]
        assert [t["name"] for t in vm.tables(sheet="Copy")] == ["Sales_2"]
        assert sheet_records(out, "Copy") == expected
    assert vm.get_sheet("Copy")[(4, 2)] == 3
    assert not vm.can_redo

XR = "http://schemas.microsoft.com/office/spreadsheetml/2014/revision"


def test_a_copied_sheet_carries_no_revision_uid_of_its_original(tmp_path):
    root = (f'xmlns="{MAIN}" xmlns:r="{R}" xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" '
            f'mc:Ignorable="xr" xmlns:xr="{XR}" xr:uid="{{00000000-0001-0000-0000-000000000000}}"')
    vm = vorpane.load_workbook(write(tmp_path / "uid.xlsx", package({"Data": COPIED_BODY_PLAIN}, root_attrs=root)))
    vm.copy_sheet("Data", "Copy")
    vm.copy_sheet("Copy", "Again")
    out = tmp_path / "out.xlsx"
    vm.save_workbook(str(out))
    roots = parse_every_part(out)
    uids = [roots[f"xl/worksheets/sheet{i}.xml"].get(f"{{{XR}}}uid") for i in (1, 2, 3)]
    assert uids == ["{00000000-0001-0000-0000-000000000000}", None, None]
    again = vorpane.load_workbook(str(out))
    assert again.get_sheet("Again") == again.get_sheet("Data") == {(1, 1): 1}
