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
