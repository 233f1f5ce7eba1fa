"""Saving keeps what the model does not read: Strict packages come out well-formed with every prefix
declared; formulas the formula language cannot parse keep their text and cached value (followers of a
shared formula too); ISO date cells keep their value; empty texts and trailing spaces stay."""
import pytest

import vorpane

from xlsx_parts import package, parse_every_part, part_text, write

STRICT_MAIN = "http://purl.oclc.org/ooxml/spreadsheetml/main"
STRICT_R = "http://purl.oclc.org/ooxml/officeDocument/relationships"
MC = "http://schemas.openxmlformats.org/markup-compatibility/2006"
X14AC = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac"
XR = "http://schemas.microsoft.com/office/spreadsheetml/2014/revision"


def save_and_reload(vm, tmp_path):
    out = tmp_path / "out.xlsx"
    vm.save_workbook(str(out))
    parse_every_part(out)
    return vorpane.load_workbook(str(out)), out


def test_strict_workbook_is_saved_well_formed(tmp_path):
    root = (f'xmlns="{STRICT_MAIN}" xmlns:r="{STRICT_R}" xmlns:mc="{MC}" mc:Ignorable="x14ac xr" '
            f'xmlns:x14ac="{X14AC}" xmlns:xr="{XR}" xr:uid="{{00000000-0001-0000-0000-000000000000}}"')
    body = ('<sheetPr><pageSetUpPr fitToPage="1"/></sheetPr><dimension ref="A1:B2"/>'
            '<sheetViews><sheetView workbookViewId="0"/></sheetViews>'
            '<sheetFormatPr defaultRowHeight="15" x14ac:dyDescent="0.25"/>'
            '<sheetData><row r="1" spans="1:2" x14ac:dyDescent="0.25"><c r="A1"><v>2</v></c>'
            '<c r="B1"><f>A1*3</f><v>6</v></c></row></sheetData>'
            '<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>')
    source = write(tmp_path / "strict.xlsx", package(
        {"Data": body, "More": '<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>'},
        main=STRICT_MAIN, rel_ns=STRICT_R, root_attrs=root,
        workbook_tail='<calcPr calcId="191029"/>'))
    for edit in [lambda vm: None, lambda vm: vm.set_cell(1, 1, 5), lambda vm: vm.insert_rows(1, sheet="More")]:
        vm = vorpane.load_workbook(source)
        edit(vm)
        vm.recalculate()
        expected = vm.get_range("A1:B1", sheet="Data")
        again, out = save_and_reload(vm, tmp_path)
        assert again.get_range("A1:B1", sheet="Data") == expected
        assert again.get_range_formulas("B1", sheet="Data") == [["=A1*3"]]
        assert 'x14ac:dyDescent="0.25"' in part_text(out, "xl/worksheets/sheet1.xml")


@pytest.mark.parametrize("master, followers", [
    ("SUM(A:A)+A1", ["SUM(A:A)+A2", "SUM(A:A)+A3"]),
    ("SUM($A:A)-B$1", ["SUM($A:A)-B$1", "SUM($A:A)-B$1"]),
    ("SUM(First:Last!A1)+A1", ["SUM(First:Last!A2)+A2", "SUM(First:Last!A3)+A3"]),
    ("IF(A1>1,#N/A,'It''s'!A1)", ["IF(A2>1,#N/A,'It''s'!A2)", "IF(A3>1,#N/A,'It''s'!A3)"]),
    ("IFERROR(A1/0,#GETTING_DATA)&\"A1\"", ["IFERROR(A2/0,#GETTING_DATA)&\"A1\"",
                                              "IFERROR(A3/0,#GETTING_DATA)&\"A1\""]),
    ("SUM(1:1)+LOG10(A1)", ["SUM(2:2)+LOG10(A2)", "SUM(3:3)+LOG10(A3)"]),
])
def test_shared_formulas_keep_text_and_cached_values(tmp_path, master, followers):
    rows = "".join(f'<row r="{r}"><c r="A{r}"><v>{r}</v></c>' + (
        f'<c r="B{r}"><f t="shared" ref="B1:B3" si="0">{master.replace("&", "&amp;").replace(">", "&gt;")}</f>'
        if r == 1 else f'<c r="B{r}"><f t="shared" si="0"/>') + f'<v>{r * 100}</v></c></row>' for r in (1, 2, 3))
    source = write(tmp_path / "shared.xlsx", package({
        "First": f"<sheetData>{rows}</sheetData>", "Last": "<sheetData/>", "It's": "<sheetData/>"}))
    vm = vorpane.load_workbook(source)
    expected = [["=" + master], *[["=" + f] for f in followers]]
    assert vm.get_range_formulas("B1:B3", sheet="First") == expected
    assert vm.get_range("B1:B3", sheet="First") == [[100], [200], [300]]
    again, _ = save_and_reload(vm, tmp_path)
    assert again.get_range_formulas("B1:B3", sheet="First") == expected
    assert again.get_range("B1:B3", sheet="First") == [[100], [200], [300]]


def test_iso_dates_and_texts_are_kept(tmp_path):
    cells = ('<row r="1"><c r="A1" t="d"><v>2024-01-15</v></c><c r="B1" t="d"><v>2024-01-15T12:00:00Z</v></c>'
             '<c r="C1" t="d"><v>1900-03-01T06:00:00.000</v></c><c r="D1" t="d"><v>2024-02-30</v></c></row>'
             '<row r="2"><c r="A2" t="inlineStr"><is><t></t></is></c><c r="B2" t="str"><v></v></c>'
             '<c r="C2" t="s"><v>0</v></c><c r="D2" t="s"><v>1</v></c>'
             '<c r="E2" t="inlineStr"><is><t xml:space="preserve">tail  </t></is></c></row>')
    strings = ('<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/'
               '2006/main"><si><t/></si><si><t xml:space="preserve"> both </t></si></sst>')
    source = write(tmp_path / "values.xlsx", package(
        {"Data": f"<sheetData>{cells}</sheetData>"}, extra_parts={"xl/sharedStrings.xml": strings},
        workbook_rels=[("rIdS", "sharedStrings", "sharedStrings.xml")],
        overrides={"/xl/sharedStrings.xml":
                   "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"}))
    vm = vorpane.load_workbook(source)
    expected = [[45306, 45306.5, 61.25, None, None], ["", "", "", " both ", "tail  "]]
    assert vm.get_range("A1:E2") == expected
    again, _ = save_and_reload(vm, tmp_path)
    assert again.get_range("A1:E2") == expected
