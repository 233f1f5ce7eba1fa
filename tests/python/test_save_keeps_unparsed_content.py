"""Saving keeps what the model does not read: Strict packages come out well-formed with every prefix
declared; formulas the formula language cannot parse keep their text and cached value (followers of a
shared formula too); ISO date cells keep their value; empty texts and trailing spaces stay; column and
row records, page setup, formatted runs, data tables, shared-formula blocks, escaped underscores and the
white space of formula texts come back as the file held them; a Strict pivot cache's refresh time is
written as the Transitional schema types it."""
import xml.etree.ElementTree as ET
import zipfile

import pytest

import vorpane

from xlsx_parts import DECL, MAIN, R, package, parse_every_part, part_text, write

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


SST_CT = "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"
PRINTER_CT = "application/vnd.openxmlformats-officedocument.spreadsheetml.printerSettings"


def with_strings(sheets, *items, **kwargs):
    """A package whose shared strings part holds the given <si> item texts."""
    sst = DECL + f'<sst xmlns="{MAIN}" count="{len(items)}" uniqueCount="{len(items)}">' + "".join(items) + "</sst>"
    return package(sheets, extra_parts={"xl/sharedStrings.xml": sst, **kwargs.pop("extra_parts", {})},
                   workbook_rels=[("rId90", "sharedStrings", "sharedStrings.xml")],
                   overrides={"/xl/sharedStrings.xml": SST_CT, **kwargs.pop("overrides", {})}, **kwargs)


def saved_sheet(vm, tmp_path, name="xl/worksheets/sheet1.xml"):
    again, out = save_and_reload(vm, tmp_path)
    return again, out, ET.fromstring(part_text(out, name))


def attrs(root, tag):
    return [dict(e.attrib) for e in root.iter(f"{{{MAIN}}}{tag}")]


COLS = ('<cols><col min="1" max="2" width="11.62"/>'
        '<col min="3" max="3" width="20" customWidth="1" bestFit="1" style="0" outlineLevel="1" collapsed="1"/>'
        '<col min="4" max="4" width="5" hidden="1" customWidth="1"/></cols>')


def test_column_records_keep_their_widths_and_follow_column_edits(tmp_path):
    source = write(tmp_path / "cols.xlsx", package({"S": COLS + '<sheetData><row r="1"><c r="A1"><v>1</v></c>'
                                                             '</row></sheetData>'}))
    vm = vorpane.load_workbook(source)
    again, out, sheet = saved_sheet(vm, tmp_path)
    assert attrs(sheet, "col") == [
        {"min": "1", "max": "2", "width": "11.62"},
        {"min": "3", "max": "3", "width": "20", "customWidth": "1", "bestFit": "1", "style": "0",
         "outlineLevel": "1", "collapsed": "1"},
        {"min": "4", "max": "4", "width": "5", "customWidth": "1", "hidden": "1"}]
    # Saved again from the reload, the records are the same.
    _, _, sheet = saved_sheet(again, tmp_path / "..")
    assert len(attrs(sheet, "col")) == 3
    # Columns inserted inside a record take its width, as they take the formatting of the column before.
    vm.insert_cols(2, 2, sheet="S")
    vm.delete_cols(1, sheet="S")
    _, _, sheet = saved_sheet(vm, tmp_path)
    assert [(c["min"], c["max"], c["width"], c.get("outlineLevel")) for c in attrs(sheet, "col")] == [
        ("1", "3", "11.62", None), ("4", "4", "20", "1"), ("5", "5", "5", None)]


def test_row_records_keep_heights_set_by_hand_or_not(tmp_path):
    rows = ('<row r="1" ht="25.5"><c r="A1"><v>1</v></c></row>'
            '<row r="2" ht="30" customHeight="1" thickBot="1" thickTop="1" outlineLevel="2" collapsed="1"/>'
            '<row r="3" s="1" customFormat="1" outlineLevel="1"/>')
    source = write(tmp_path / "rows.xlsx", package({"S": f"<sheetData>{rows}</sheetData>"}))
    vm = vorpane.load_workbook(source)
    assert vm.row_height(1, sheet="S") == 25.5
    again, _, sheet = saved_sheet(vm, tmp_path)
    expected = [{"r": "1", "ht": "25.5"},
                {"r": "2", "ht": "30", "customHeight": "1", "thickBot": "1", "thickTop": "1", "outlineLevel": "2",
                 "collapsed": "1"},
                {"r": "3", "s": "1", "customFormat": "1", "outlineLevel": "1"}]
    assert attrs(sheet, "row") == expected
    assert again.row_height(1, sheet="S") == 25.5 and again.row_height(2, sheet="S") == 30
    vm.insert_rows(2, sheet="S")
    _, _, sheet = saved_sheet(vm, tmp_path)
    assert [(r["r"], r.get("ht"), r.get("outlineLevel")) for r in attrs(sheet, "row")] == [
        ("1", "25.5", None), ("3", "30", "2"), ("4", None, "1")]


PRINTING = ('<printOptions gridLines="1" horizontalCentered="1"/>'
            '<pageMargins left="0.5" right="0.5" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>'
            '<pageSetup paperSize="9" scale="80" fitToWidth="1" fitToHeight="0" orientation="landscape" r:id="rId1"/>'
            '<headerFooter><oddHeader>&amp;CTitle</oddHeader></headerFooter>'
            '<rowBreaks count="1" manualBreakCount="1"><brk id="1" max="16383" man="1"/></rowBreaks>'
            '<colBreaks count="1" manualBreakCount="1"><brk id="2" max="1048575" man="1"/></colBreaks>')


@pytest.mark.parametrize("printer_part", [True, False])
def test_page_setup_and_printing_are_kept(tmp_path, printer_part):
    body = ('<sheetPr><pageSetUpPr fitToPage="1"/></sheetPr><sheetData><row r="1"><c r="A1"><v>1</v></c></row>'
            '<row r="2"><c r="A2"><v>2</v></c></row></sheetData>' + PRINTING)
    extra = {"xl/printerSettings/printerSettings1.bin": b"\x00\x01"} if printer_part else {}
    source = write(tmp_path / "print.xlsx", package(
        {"S": body}, extra_parts=extra, overrides={"/xl/printerSettings/printerSettings1.bin": PRINTER_CT},
        sheet_rels={0: [("rId1", "printerSettings", "../printerSettings/printerSettings1.bin")]}))
    _, out, sheet = saved_sheet(vorpane.load_workbook(source), tmp_path)
    setup = {"paperSize": "9", "scale": "80", "fitToWidth": "1", "fitToHeight": "0", "orientation": "landscape"}
    if printer_part:
        setup[f"{{{R}}}id"] = "rId1"  # the printer settings stay reachable
    assert attrs(sheet, "pageSetup") == [setup]
    assert attrs(sheet, "pageSetUpPr") == [{"fitToPage": "1"}]
    assert attrs(sheet, "printOptions") == [{"gridLines": "1", "horizontalCentered": "1"}]
    assert attrs(sheet, "pageMargins")[0]["left"] == "0.5"
    assert sheet.find(f"{{{MAIN}}}headerFooter/{{{MAIN}}}oddHeader").text == "&CTitle"
    assert [b["id"] for b in attrs(sheet, "brk")] == ["1", "2"]
    names = zipfile.ZipFile(out).namelist()
    assert ("xl/printerSettings/printerSettings1.bin" in names) == printer_part


def test_texts_keep_outer_spaces_and_escapes(tmp_path):
    cells = ('<c r="A1" t="str"><v>СПАРК - Список </v></c><c r="B1" t="str"><v>  both  </v></c>'
             '<c r="C1" t="str"><v>a_x0041_b</v></c><c r="D1" t="str"><f>"x "&amp;"y "</f><v>x y </v></c>')
    source = write(tmp_path / "texts.xlsx", package({"S": f'<sheetData><row r="1">{cells}</row></sheetData>'}))
    vm = vorpane.load_workbook(source)
    expected = [["СПАРК - Список ", "  both  ", "aAb", "x y "]]
    assert vm.get_range("A1:D1", sheet="S") == expected
    vm.set_cell(2, 1, "lit_x0041_eral")
    again, out = save_and_reload(vm, tmp_path)
    assert again.get_range("A1:D1", sheet="S") == expected
    assert again.get_cell(2, 1) == "lit_x0041_eral"
    assert "lit_x005F_x0041_eral" in part_text(out, "xl/sharedStrings.xml")


@pytest.mark.parametrize("text", ["\n{c}1+{c}3", "{c}1+\n{c}3", "  {c}1 +\r\n {c}3"])
def test_formula_texts_keep_their_white_space(tmp_path, text):
    def at(c, lines="\r\n"):
        return text.format(c=c).replace("\r\n", lines)
    rows = ('<row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>2</v></c><c r="C1"><v>3</v></c></row>'
            f'<row r="2"><c r="A2"><f>{at("B")}</f><v>3</v></c>'
            f'<c r="B2"><f t="shared" ref="B2:C2" si="0">{at("A")}</f><v>2</v></c>'
            '<c r="C2"><f t="shared" si="0"/><v>3</v></c></row>'
            '<row r="3"><c r="A3"><v>1</v></c><c r="B3"><v>1</v></c><c r="C3"><v>1</v></c></row>')
    source = write(tmp_path / "space.xlsx", package({"S": f"<sheetData>{rows}</sheetData>"}))
    vm = vorpane.load_workbook(source)
    again, out, sheet = saved_sheet(vm, tmp_path)
    expected = [at("B", "\n"), at("A", "\n"), at("B", "\n")]
    # The shared formula's follower stays a follower of its master.
    assert [f.text for f in sheet.iter(f"{{{MAIN}}}f")] == expected[:2] + [None]
    assert again.get_range_formulas("A2:C2", sheet="S") == [["=" + f for f in expected]]
    again.recalculate()
    assert again.get_range("A2:C2", sheet="S") == [[3, 2, 3]]


RICH = '<r><rPr><b/><color rgb="FFFF0000"/></rPr><t>bold</t></r><r><t xml:space="preserve"> tail</t></r>'
SUPERSCRIPT = '<r><t>m</t></r><r><rPr><vertAlign val="superscript"/></rPr><t>2</t></r>'


def test_formatted_runs_are_kept_until_the_text_is_written_anew(tmp_path):
    cells = ('<row r="1"><c r="A1" t="s"><v>1</v></c><c r="B1" t="inlineStr"><is>' + SUPERSCRIPT + '</is></c></row>'
             '<row r="2"><c r="A2" t="s"><v>1</v></c></row><row r="3"><c r="A3" t="s"><v>0</v></c></row>')
    source = write(tmp_path / "rich.xlsx", with_strings({"S": f"<sheetData>{cells}</sheetData>"},
                                                         "<si><t>plain</t></si>", f"<si>{RICH}</si>",
                                                         "<si><t>unused</t></si>"))
    vm = vorpane.load_workbook(source)
    assert vm.get_range("A1:B1", sheet="S") == [["bold tail", "m2"]]
    vm.set_cell(2, 1, "new")
    vm.set_cell(4, 1, "bold tail")  # the same text written anew: plain
    again, out = save_and_reload(vm, tmp_path)
    assert again.get_range("A1:B4", sheet="S") == [["bold tail", "m2"], ["new", None], ["plain", None],
                                                    ["bold tail", None]]
    sst = ET.fromstring(part_text(out, "xl/sharedStrings.xml"))
    items = ["".join(t.text for t in si.iter(f"{{{MAIN}}}t")) for si in sst]
    runs = {i: si.findall(f"{{{MAIN}}}r") for i, si in enumerate(sst)}
    sheet = ET.fromstring(part_text(out, "xl/worksheets/sheet1.xml"))
    index = {c.get("r"): int(c.find(f"{{{MAIN}}}v").text) for c in sheet.iter(f"{{{MAIN}}}c")}
    assert items[index["A1"]] == items[index["A4"]] == "bold tail" and index["A1"] != index["A4"]
    assert [r.find(f"{{{MAIN}}}rPr") is not None for r in runs[index["A1"]]] == [True, False]
    assert runs[index["A1"]][0].find(f"{{{MAIN}}}rPr/{{{MAIN}}}color").get("rgb") == "FFFF0000"
    assert runs[index["A4"]] == [] and runs[index["A2"]] == []
    assert runs[index["B1"]][1].find(f"{{{MAIN}}}rPr/{{{MAIN}}}vertAlign").get("val") == "superscript"
    # A reload keeps the runs for the next save.
    _, out2 = save_and_reload(again, tmp_path / "..")
    assert part_text(out2, "xl/sharedStrings.xml").count("<b/>") == 1


def test_data_tables_keep_their_formula_and_values(tmp_path):
    rows = ('<row r="1"><c r="A1"><v>2</v></c><c r="B1"><f>A1*10</f><v>20</v></c></row>'
            '<row r="2"><c r="A2"><v>3</v></c><c r="B2"><f t="dataTable" ref="B2:B3" dt2D="0" dtr="0" r1="A1"/>'
            '<v>30</v></c></row><row r="3"><c r="A3"><v>4</v></c><c r="B3"><v>40</v></c></row>')
    source = write(tmp_path / "table.xlsx", package({"S": f"<sheetData>{rows}</sheetData>"}))
    vm = vorpane.load_workbook(source)
    vm.set_cell(1, 1, 5)
    vm.recalculate()
    assert vm.get_range("B1:B3", sheet="S") == [[50], [30], [40]]
    again, out, sheet = saved_sheet(vm, tmp_path)
    assert attrs(sheet, "f")[1:] == [{"t": "dataTable", "ref": "B2:B3", "dt2D": "0", "dtr": "0", "r1": "A1"}]
    again.recalculate()
    assert again.get_range("B2:B3", sheet="S") == [[30], [40]]
    # Rows inserted above it move the table and its input cell with their cells.
    again.insert_rows(1, sheet="S")
    _, _, sheet = saved_sheet(again, tmp_path / "..")
    assert attrs(sheet, "f")[1:] == [{"t": "dataTable", "ref": "B3:B4", "dt2D": "0", "dtr": "0", "r1": "A2"}]


STRICT_DML = "http://purl.oclc.org/ooxml/drawingml/main"
STRICT_APP = "http://purl.oclc.org/ooxml/officeDocument/extendedProperties"


@pytest.mark.parametrize("strings_copied", [True, False])
def test_strict_package_is_saved_in_one_namespace_family(tmp_path, strings_copied):
    items = ["<si><t>hello</t></si>"] + ([] if strings_copied else ["<si><t>unused</t></si>"])
    parts = package({"Data": '<sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1"><v>2</v></c></row>'
                             '</sheetData>'},
                    main=STRICT_MAIN, rel_ns=STRICT_R,
                    root_attrs=f'xmlns="{STRICT_MAIN}" xmlns:r="{STRICT_R}" conformance="strict"',
                    workbook_rels=[("rId7", STRICT_R + "/sharedStrings", "sharedStrings.xml"),
                                   ("rId8", STRICT_R + "/styles", "styles.xml"),
                                   ("rId9", STRICT_R + "/theme", "theme/theme1.xml")],
                    extra_parts={
                        "xl/sharedStrings.xml": DECL + f'<sst xmlns="{STRICT_MAIN}">' + "".join(items) + "</sst>",
                        "xl/styles.xml": DECL + f'<styleSheet xmlns="{STRICT_MAIN}"><cellXfs count="1"><xf/>'
                                                '</cellXfs></styleSheet>',
                        "xl/theme/theme1.xml": DECL + f'<a:theme xmlns:a="{STRICT_DML}" name="Office"/>',
                        "docProps/app.xml": DECL + f'<Properties xmlns="{STRICT_APP}"><Application>x</Application>'
                                                   '</Properties>'},
                    overrides={"/xl/sharedStrings.xml": SST_CT})
    parts["_rels/.rels"] = parts["_rels/.rels"].replace(
        "</Relationships>", f'<Relationship Id="rId2" Type="{STRICT_R}/extendedProperties" '
                            'Target="docProps/app.xml"/></Relationships>')
    source = write(tmp_path / "strict.xlsx", parts)
    vm = vorpane.load_workbook(source)
    again, out = save_and_reload(vm, tmp_path)
    assert again.get_range("A1:B1", sheet="Data") == [["hello", 2]]
    roots = parse_every_part(out)
    for name in roots:
        assert "purl.oclc.org" not in part_text(out, name), name
    assert roots["xl/sharedStrings.xml"].tag == f"{{{MAIN}}}sst"
    assert roots["xl/styles.xml"].tag == f"{{{MAIN}}}styleSheet"
    assert roots["xl/theme/theme1.xml"].tag == "{http://schemas.openxmlformats.org/drawingml/2006/main}theme"
    assert roots["docProps/app.xml"].tag.startswith(
        "{http://schemas.openxmlformats.org/officeDocument/2006/extended-properties}")
    assert "conformance" not in roots["xl/workbook.xml"].attrib
    types = {r.get("Target"): r.get("Type") for r in roots["_rels/.rels"]}
    assert types["docProps/app.xml"] == R + "/extended-properties"
    assert types["xl/workbook.xml"] == R + "/officeDocument"


def formula_elements(out, name="xl/worksheets/sheet1.xml"):
    """{cell: (attributes of its f, text of its f)} of a saved sheet."""
    sheet = ET.fromstring(part_text(out, name))
    return {c.get("r"): (dict(f.attrib), f.text) for c in sheet.iter(f"{{{MAIN}}}c")
            if (f := c.find(f"{{{MAIN}}}f")) is not None}


SHARED_ROWS = ''.join(
    f'<row r="{r}"><c r="A{r}"><v>{r}</v></c><c r="B{r}">'
    + (f'<f t="shared" ref="B2:B4" si="0">CONCATENATE(A2, $E2,  "-")</f>' if r == 2 else '<f t="shared" si="0"/>')
    + f'<v>{r}-</v></c><c r="C{r}">'
    + (f'<f t="shared" ref="C2:D2" si="1">A2 +\nB$1</f>' if r == 2 else '')
    + (f'</c><c r="D{r}"><f t="shared" si="1"/>' if r == 2 else '')
    + '</c></row>' for r in (2, 3, 4))
MASTER = ({"t": "shared", "ref": "B2:B4", "si": "0"}, 'CONCATENATE(A2, $E2,  "-")')
FOLLOWER = ({"t": "shared", "si": "0"}, None)


@pytest.mark.parametrize("edit, expected", [
    # Unedited blocks come back as the file wrote them, master text and followers alike.
    (None, {"B2": MASTER, "B3": FOLLOWER, "B4": FOLLOWER,
            "C2": ({"t": "shared", "ref": "C2:D2", "si": "1"}, "A2 +\nB$1"), "D2": ({"t": "shared", "si": "1"}, None)}),
    # An edited follower is written as its own formula; the rest of the block stays.
    (lambda vm: vm.set_cell_formula(3, 2, "=A3*2"), {"B2": MASTER, "B3": ({}, "A3*2"), "B4": FOLLOWER}),
    # An edited master takes the block apart: each cell keeps the formula it shows.
    (lambda vm: vm.set_cell_formula(2, 2, "=A2"),
     {"B2": ({}, "A2"), "B3": ({}, 'CONCATENATE(A3, $E3,  "-")'), "B4": ({}, 'CONCATENATE(A4, $E4,  "-")')}),
    # Once rows move, so do the references: plain formulas.
    (lambda vm: vm.insert_rows(1, sheet="S"),
     {"B3": ({}, 'CONCATENATE(A3, $E3,  "-")'), "B4": ({}, 'CONCATENATE(A4, $E4,  "-")'),
      "B5": ({}, 'CONCATENATE(A5, $E5,  "-")')}),
])
def test_shared_formula_blocks_are_saved_as_blocks(tmp_path, edit, expected):
    source = write(tmp_path / "shared.xlsx", package({"S": f"<sheetData>{SHARED_ROWS}</sheetData>"}))
    vm = vorpane.load_workbook(source)
    if edit:
        edit(vm)
    again, out = save_and_reload(vm, tmp_path)
    saved = formula_elements(out)
    assert {cell: saved.get(cell) for cell in expected} == expected
    assert again.get_range_formulas("B2:D4", sheet="S") == vm.get_range_formulas("B2:D4", sheet="S")
    # Saved again from the reload, the blocks are the same.
    _, out2 = save_and_reload(again, tmp_path / "..")
    assert formula_elements(out2) == saved


def test_data_table_formula_element_is_kept_with_its_content(tmp_path):
    rows = ('<row r="1"><c r="A1"><v>2</v></c><c r="B1"><f>A1*10</f><v>20</v></c></row>'
            '<row r="2"><c r="A2"><v>3</v></c><c r="B2"><f t="dataTable" ref="B2:B3" dt2D="0" dtr="0" r1="A1" ca="1">'
            '=</f><v>30</v></c></row><row r="3"><c r="A3"><v>4</v></c><c r="B3"><v>40</v></c></row>')
    source = write(tmp_path / "table.xlsx", package({"S": f"<sheetData>{rows}</sheetData>"}))
    vm = vorpane.load_workbook(source)
    assert vm.get_range_formulas("B2:B3", sheet="S") == [[None], [None]]
    vm.recalculate()
    again, out = save_and_reload(vm, tmp_path)
    assert formula_elements(out)["B2"] == (
        {"t": "dataTable", "ref": "B2:B3", "dt2D": "0", "dtr": "0", "r1": "A1", "ca": "1"}, "=")
    again.recalculate()
    assert again.get_range("B1:B3", sheet="S") == [[20], [30], [40]]


def test_escaped_underscores_are_saved_as_written(tmp_path):
    items = ["<si><t>a_x005F_x0041_b</t></si>", "<si><t>z_x005F_x0000_y</t></si>",
             "<si><r><t>w_x005F_x0041_</t></r><r><rPr><i/></rPr><t>_x005F_x0000_</t></r></si>"]
    cells = ('<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c>'
             '<c r="D1" t="inlineStr"><is><t>i_x005F_x0041_n</t></is></c>'
             '<c r="E1" t="inlineStr"><is><r><rPr><b/></rPr><t>r_x005F_x0000_</t></r></is></c></row>')
    shown = [["a_x0041_b", "z_x0000_y", "w_x0041__x0000_", "i_x0041_n", "r_x0000_"]]
    written = ["a_x005F_x0041_b", "z_x005F_x0000_y", "<t>w_x005F_x0041_</t>", "<t>_x005F_x0000_</t>",
               "i_x005F_x0041_n", "<t>r_x005F_x0000_</t>"]
    for edit in (False, True):
        vm = vorpane.load_workbook(write(tmp_path / "escapes.xlsx", with_strings({"S": f"<sheetData>{cells}</sheetData>"},
                                                                                 *items)))
        assert vm.get_range("A1:E1", sheet="S") == shown
        if edit:
            vm.set_cell(2, 1, "new_x0041_")  # the shared strings are written anew
        again, out = save_and_reload(vm, tmp_path)
        assert again.get_range("A1:E1", sheet="S") == shown
        strings = part_text(out, "xl/sharedStrings.xml")
        assert [w for w in written if w not in strings] == []
        _, out2 = save_and_reload(again, tmp_path / "..")
        assert part_text(out2, "xl/sharedStrings.xml") == strings


STRICT_PIVOT_CT = "application/vnd.openxmlformats-officedocument.spreadsheetml.pivotCacheDefinition+xml"


@pytest.mark.parametrize("refreshed, expected", [
    # The strict form: an ISO date and time, which the transitional schema keeps in refreshedDateIso.
    ('refreshedDate="2020-05-06T12:36:00"', {"refreshedDate": 43957.525, "refreshedDateIso": "2020-05-06T12:36:00"}),
    ("refreshedDate = '2020-05-06T12:36:00Z' refreshedDateIso='2020-05-06T12:36:00Z'",
     {"refreshedDate": 43957.525, "refreshedDateIso": "2020-05-06T12:36:00Z"}),
    # A number is already the transitional form; a value that is neither is dropped.
    ('refreshedDate="43957.5"', {"refreshedDate": 43957.5}),
    ('refreshedDate="yesterday"', {}),
])
def test_strict_pivot_cache_refresh_date_is_saved_as_the_transitional_schema_types_it(tmp_path, refreshed, expected):
    cache = (DECL + f'<pivotCacheDefinition xmlns="{STRICT_MAIN}" xmlns:r="{STRICT_R}" '
             f'refreshedBy="me" {refreshed} createdVersion="6" recordCount="0"><cacheSource type="worksheet">'
             '<worksheetSource ref="A1:A2" sheet="Data"/></cacheSource><cacheFields count="1">'
             '<cacheField name="Item" numFmtId="0"><sharedItems/></cacheField></cacheFields></pivotCacheDefinition>')
    parts = package({"Data": '<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>'},
                    main=STRICT_MAIN, rel_ns=STRICT_R,
                    root_attrs=f'xmlns="{STRICT_MAIN}" xmlns:r="{STRICT_R}" conformance="strict"',
                    workbook_tail='<pivotCaches><pivotCache cacheId="1" r:id="rId20"/></pivotCaches>',
                    workbook_rels=[("rId20", STRICT_R + "/pivotCacheDefinition",
                                    "pivotCache/pivotCacheDefinition1.xml")],
                    extra_parts={"xl/pivotCache/pivotCacheDefinition1.xml": cache},
                    overrides={"/xl/pivotCache/pivotCacheDefinition1.xml": STRICT_PIVOT_CT})
    vm = vorpane.load_workbook(write(tmp_path / "pivot.xlsx", parts))
    vm.set_cell(2, 1, 2)
    _, out = save_and_reload(vm, tmp_path)
    root = ET.fromstring(part_text(out, "xl/pivotCache/pivotCacheDefinition1.xml"))
    assert root.tag == f"{{{MAIN}}}pivotCacheDefinition"
    got = {k: v for k, v in root.attrib.items() if k.startswith("refreshedDate")}
    if "refreshedDate" in got:
        got["refreshedDate"] = pytest.approx(float(got["refreshedDate"]), abs=1e-9)  # a double, as typed
    assert got == expected
    assert root.get("refreshedBy") == "me" and root.get("recordCount") == "0"
