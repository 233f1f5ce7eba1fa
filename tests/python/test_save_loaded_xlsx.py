"""save_workbook of a workbook loaded from .xlsx/.xlsm: the source package is rewritten. Regenerated parts
are parsed, every other kept entry is compared with its source entry byte for byte (method, CRC, sizes
and the compressed bytes themselves), left-out parts are checked with their relationships and content
types, and every output is loaded back. Fixtures are built here with zipfile."""
import os
import struct
import xml.etree.ElementTree as ET
import zipfile

import pytest

import vorpane

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PR = "http://schemas.openxmlformats.org/package/2006/relationships"
CT = "http://schemas.openxmlformats.org/package/2006/content-types"
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
REGENERATED = ["[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels"]
GUARD = ("OOXML structural edit rejected: chart/drawing or pivot references cannot yet be rewritten safely; "
         "save without the structural edit or use a workbook without these objects")


def rels(*items):
    """(Id, Type, Target[, extra attributes]); a Type without a scheme is an Office document one."""
    body = "".join(f'<Relationship Id="{i}" Type="{t if "://" in t else R + "/" + t}" Target="{g}"{"".join(extra)}/>'
                   for i, t, g, *extra in items)
    return DECL + f'<Relationships xmlns="{PR}">{body}</Relationships>'


def worksheet(body, root_attrs=f'xmlns="{MAIN}" xmlns:r="{R}"'):
    return DECL + f"<worksheet {root_attrs}>{body}</worksheet>"


STYLES = (DECL + f'<styleSheet xmlns="{MAIN}"><fonts count="1"><font><sz val="11"/></font></fonts>'
          '<fills count="2"><fill><patternFill/></fill><fill><patternFill patternType="gray125"/></fill></fills>'
          '<borders count="1"><border/></borders><cellStyleXfs count="1"><xf/></cellStyleXfs>'
          '<cellXfs count="2"><xf/><xf numFmtId="14" applyNumberFormat="1"/></cellXfs>'
          '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles></styleSheet>')

# The image is deflated at level 9 and the printer settings stored: a copy that recompressed them,
# or rewrote their headers, would not match byte for byte.
IMAGE = b"\x89PNG\r\n\x1a\n" + bytes((i * 7) % 251 for i in range(20000))
PRINTER = bytes(range(256)) * 4


def package(*, chart=True, pivot=True, vba=False, sheets=("Data", "Pics", "Tab"), states=None, book_views=None,
            workbook_root=f'xmlns="{MAIN}" xmlns:r="{R}"', extra_parts=None):
    """A workbook with the usual kinds of parts: the sheets Data (shared strings, a formula), Pics (a
    drawing with a picture and optionally a chart, comments, printer settings) and Tab (a table)."""
    states = states or {}
    overrides = {
        "/xl/workbook.xml": "application/vnd.ms-excel.sheet.macroEnabled.main+xml" if vba else
        "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
        "/xl/styles.xml": "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml",
        "/xl/sharedStrings.xml": "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml",
        "/xl/theme/theme1.xml": "application/vnd.openxmlformats-officedocument.theme+xml",
        "/docProps/core.xml": "application/vnd.openxmlformats-package.core-properties+xml",
        "/docProps/app.xml": "application/vnd.openxmlformats-officedocument.extended-properties+xml",
        "/xl/drawings/drawing1.xml": "application/vnd.openxmlformats-officedocument.drawing+xml",
        "/xl/comments1.xml": "application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml",
        "/xl/tables/table1.xml": "application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml",
        "/xl/externalLinks/externalLink1.xml":
            "application/vnd.openxmlformats-officedocument.spreadsheetml.externalLink+xml",
        "/xl/calcChain.xml": "application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml",
    }
    parts = {
        "_rels/.rels": rels(("rId3", "extended-properties", "docProps/app.xml"),
                            ("rId2", f"{PR}/metadata/core-properties", "docProps/core.xml"),
                            ("rId1", "officeDocument", "xl/workbook.xml")),
        "docProps/core.xml": DECL + '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/'
                                    'metadata/core-properties"/>',
        "docProps/app.xml": DECL + "<Properties/>",
        "xl/styles.xml": STYLES,
        "xl/sharedStrings.xml": DECL + f'<sst xmlns="{MAIN}" count="4" uniqueCount="4"><si><t>hello</t></si>'
                                       '<si><r><rPr><b/></rPr><t>bold</t></r></si><si><t>K</t></si><si><t>V</t>'
                                       '</si></sst>',
        "xl/theme/theme1.xml": DECL + '<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
                                      'name="Office"/>',
        "xl/calcChain.xml": DECL + f'<calcChain xmlns="{MAIN}"><c r="B2" i="1"/></calcChain>',
        "xl/worksheets/sheet1.xml": worksheet(
            '<sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>'
            '<row r="2"><c r="A2"><v>2</v></c><c r="B2"><f>A2*2</f><v>4</v></c></row></sheetData>'),
        "xl/worksheets/sheet2.xml": worksheet(
            '<sheetData><row r="1"><c r="A1"><v>7</v></c></row></sheetData>'
            '<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>'
            '<pageSetup orientation="portrait" r:id="rId3"/><drawing r:id="rId1"/><legacyDrawing r:id="rId2"/>'),
        "xl/worksheets/_rels/sheet2.xml.rels": rels(
            ("rId1", "drawing", "../drawings/drawing1.xml"), ("rId2", "vmlDrawing", "../drawings/vmlDrawing1.vml"),
            ("rId3", "printerSettings", "../printerSettings/printerSettings1.bin"),
            ("rId4", "comments", "../comments1.xml")),
        "xl/drawings/drawing1.xml": DECL + '<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/'
                                           'spreadsheetDrawing"/>',
        "xl/drawings/_rels/drawing1.xml.rels": rels(("rId1", "image", "../media/image1.png"),
                                                    *([("rId2", "chart", "../charts/chart1.xml")] if chart else [])),
        "xl/drawings/vmlDrawing1.vml": '<xml xmlns:v="urn:schemas-microsoft-com:vml"/>',
        "xl/comments1.xml": DECL + f'<comments xmlns="{MAIN}"><authors><author>a</author></authors><commentList>'
                                   '<comment ref="A1" authorId="0"><text><t>note</t></text></comment>'
                                   '</commentList></comments>',
        "xl/worksheets/sheet3.xml": worksheet(
            '<sheetData><row r="1"><c r="A1" t="s"><v>2</v></c><c r="B1" t="s"><v>3</v></c></row>'
            '<row r="2"><c r="A2"><v>1</v></c><c r="B2"><v>2</v></c></row></sheetData>'
            '<tableParts count="1"><tablePart r:id="rId1"/></tableParts>'),
        "xl/worksheets/_rels/sheet3.xml.rels": rels(("rId1", "table", "../tables/table1.xml")),
        "xl/tables/table1.xml": DECL + f'<table xmlns="{MAIN}" id="1" name="T1" displayName="T1" ref="A1:B2">'
                                       '<autoFilter ref="A1:B2"/><tableColumns count="2"><tableColumn id="1" name="K"/>'
                                       '<tableColumn id="2" name="V"/></tableColumns></table>',
        "xl/externalLinks/externalLink1.xml": DECL + f'<externalLink xmlns="{MAIN}" xmlns:r="{R}">'
                                                     '<externalBook r:id="rId1"/></externalLink>',
        "xl/externalLinks/_rels/externalLink1.xml.rels": rels(
            ("rId1", "externalLinkPath", "other.xlsx", ' TargetMode="External"')),
    }
    wb_rels = [("rId3", "worksheet", "worksheets/sheet3.xml"), ("rId1", "worksheet", "worksheets/sheet1.xml"),
               ("rId2", "worksheet", "worksheets/sheet2.xml"), ("rId4", "theme", "theme/theme1.xml"),
               ("rId5", "styles", "styles.xml"), ("rId6", "sharedStrings", "sharedStrings.xml"),
               ("rId7", "externalLink", "externalLinks/externalLink1.xml"), ("rId9", "calcChain", "calcChain.xml")]
    chunks = '<externalReferences><externalReference r:id="rId7"/></externalReferences>'
    if chart:
        parts["xl/charts/chart1.xml"] = (DECL + '<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/'
                                                '2006/chart"/>')
        overrides["/xl/charts/chart1.xml"] = "application/vnd.openxmlformats-officedocument.drawingml.chart+xml"
    if pivot:
        parts["xl/pivotCache/pivotCacheDefinition1.xml"] = (
            DECL + f'<pivotCacheDefinition xmlns="{MAIN}" xmlns:r="{R}" r:id="rId1"><cacheSource type="worksheet">'
                   '<worksheetSource ref="A1:B2" sheet="Data"/></cacheSource><cacheFields count="2">'
                   '<cacheField name="Item" numFmtId="0"><sharedItems/></cacheField>'
                   '<cacheField name="Qty" numFmtId="0"><sharedItems/></cacheField></cacheFields>'
                   '</pivotCacheDefinition>')
        parts["xl/pivotCache/_rels/pivotCacheDefinition1.xml.rels"] = rels(
            ("rId1", "pivotCacheRecords", "pivotCacheRecords1.xml"))
        parts["xl/pivotCache/pivotCacheRecords1.xml"] = DECL + f'<pivotCacheRecords xmlns="{MAIN}" count="0"/>'
        for n in ("Definition1", "Records1"):
            overrides[f"/xl/pivotCache/pivotCache{n}.xml"] = (
                f"application/vnd.openxmlformats-officedocument.spreadsheetml.pivotCache{n[:-1]}+xml")
        wb_rels.append(("rId8", "pivotCacheDefinition", "pivotCache/pivotCacheDefinition1.xml"))
        chunks += '<pivotCaches><pivotCache cacheId="1" r:id="rId8"/></pivotCaches>'
    if vba:
        parts["xl/vbaProject.bin"] = b"\xd0\xcf\x11\xe0" + bytes(600)
        wb_rels.append(("rId10", "http://schemas.microsoft.com/office/2006/relationships/vbaProject",
                        "vbaProject.bin"))
    sheet_parts = {"Data": 1, "Pics": 2, "Tab": 3}
    sheet_list = "".join(
        f'<sheet name="{n}" sheetId="{sheet_parts[n]}"{" state=" + chr(34) + states[n] + chr(34) if n in states else ""}'
        f' r:id="rId{sheet_parts[n]}"/>' for n in sheets)
    parts["xl/workbook.xml"] = (
        DECL + f'<workbook {workbook_root}><workbookPr defaultThemeVersion="166925"/>'
        f'{book_views or "<bookViews><workbookView xWindow=" + chr(34) + "0" + chr(34) + "/></bookViews>"}'
        f'<sheets>{sheet_list}</sheets>{chunks.split("<pivotCaches>")[0]}'
        '<definedNames><definedName name="Area">Data!$A$1:$B$2</definedName></definedNames>'
        f'<calcPr calcId="191029"/>{("<pivotCaches>" + chunks.split("<pivotCaches>")[1]) if pivot else ""}'
        '</workbook>')
    parts["xl/_rels/workbook.xml.rels"] = rels(*wb_rels)
    types = (DECL + f'<Types xmlns="{CT}">'
             '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
             '<Default Extension="xml" ContentType="application/xml"/>'
             '<Default Extension="png" ContentType="image/png"/>'
             '<Default Extension="vml" ContentType="application/vnd.openxmlformats-officedocument.vmlDrawing"/>'
             '<Override PartName="/xl/printerSettings/printerSettings1.bin" '
             'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.printerSettings"/>'
             + "".join(f'<Override PartName="{k}" ContentType="{v}"/>' for k, v in overrides.items())
             + "".join(f'<Override PartName="/xl/worksheets/sheet{i}.xml" ContentType="application/'
                       'vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>' for i in (1, 2, 3))
             + "</Types>")
    parts["[Content_Types].xml"] = types
    parts["xl/media/image1.png"] = IMAGE
    parts["xl/printerSettings/printerSettings1.bin"] = PRINTER
    parts.update(extra_parts or {})
    return parts


def write(path, parts):
    with zipfile.ZipFile(path, "w") as z:
        z.writestr(zipfile.ZipInfo("xl/media/"), b"")  # a folder entry: never copied
        for name, data in parts.items():
            info = zipfile.ZipInfo(name, (2021, 3, 4, 5, 6, 8))
            info.compress_type = zipfile.ZIP_STORED if name.endswith(".bin") else zipfile.ZIP_DEFLATED
            z.writestr(info, data, compresslevel=9)
    return str(path)


def raw_bytes(path, info):
    with open(path, "rb") as f:
        f.seek(info.header_offset)
        header = f.read(30)
        name_len, extra_len = struct.unpack("<HH", header[26:30])
        f.seek(info.header_offset + 30 + name_len + extra_len)
        return f.read(info.compress_size)


def assert_raw_copies(source, output, names):
    with zipfile.ZipFile(source) as a, zipfile.ZipFile(output) as b:
        for name in names:
            x, y = a.getinfo(name), b.getinfo(name)
            assert (y.compress_type, y.CRC, y.compress_size, y.file_size, y.date_time) == \
                   (x.compress_type, x.CRC, x.compress_size, x.file_size, x.date_time), name
            assert raw_bytes(source, x) == raw_bytes(output, y), name


def rel_list(z, name):
    return [(r.get("Id"), r.get("Type").rsplit("/", 1)[1], r.get("Target")) for r in ET.fromstring(z.read(name))]


def content_types(z):
    return {e.get("PartName"): e.get("ContentType") for e in ET.fromstring(z.read("[Content_Types].xml"))
            if e.get("PartName")}


def save(vm, path):
    vm.save_workbook(str(path))
    vorpane.load_workbook(str(path))  # every output loads
    return zipfile.ZipFile(path)


@pytest.fixture
def book(tmp_path):
    return write(tmp_path / "book.xlsx", package())


def test_unchanged_save_copies_every_kept_part_raw(tmp_path, book):
    z = save(vorpane.load_workbook(book), tmp_path / "out.xlsx")
    names = z.namelist()
    raw = ["xl/sharedStrings.xml", "xl/styles.xml", "docProps/app.xml", "docProps/core.xml", "xl/charts/chart1.xml",
           "xl/comments1.xml", "xl/drawings/_rels/drawing1.xml.rels", "xl/drawings/drawing1.xml",
           "xl/drawings/vmlDrawing1.vml", "xl/externalLinks/_rels/externalLink1.xml.rels",
           "xl/externalLinks/externalLink1.xml", "xl/media/image1.png",
           "xl/pivotCache/_rels/pivotCacheDefinition1.xml.rels", "xl/pivotCache/pivotCacheDefinition1.xml",
           "xl/pivotCache/pivotCacheRecords1.xml", "xl/printerSettings/printerSettings1.bin",
           "xl/tables/table1.xml", "xl/theme/theme1.xml", "xl/worksheets/_rels/sheet2.xml.rels",
           "xl/worksheets/_rels/sheet3.xml.rels"]
    # Regenerated parts first, then the raw copies: shared strings and styles, then the rest by name.
    assert names == REGENERATED + [f"xl/worksheets/sheet{i}.xml" for i in (1, 2, 3)] + raw
    assert_raw_copies(book, tmp_path / "out.xlsx", raw)
    # The calculation chain is gone with its relationship and content type.
    assert "xl/calcChain.xml" not in names
    assert rel_list(z, "_rels/.rels") == [("rId1", "officeDocument", "xl/workbook.xml"),
                                          ("rId2", "extended-properties", "docProps/app.xml"),
                                          ("rId3", "core-properties", "docProps/core.xml")]
    assert rel_list(z, "xl/_rels/workbook.xml.rels") == [
        ("rId1", "worksheet", "worksheets/sheet1.xml"), ("rId2", "worksheet", "worksheets/sheet2.xml"),
        ("rId3", "worksheet", "worksheets/sheet3.xml"), ("rId4", "sharedStrings", "sharedStrings.xml"),
        ("rId5", "styles", "styles.xml"), ("rId6", "externalLink", "externalLinks/externalLink1.xml"),
        ("rId7", "pivotCacheDefinition", "pivotCache/pivotCacheDefinition1.xml"),
        ("rId8", "theme", "theme/theme1.xml")]
    types = content_types(z)
    assert "/xl/calcChain.xml" not in types
    assert types["/xl/media/image1.png"] == "image/png"
    assert types["/xl/printerSettings/printerSettings1.bin"].endswith("printerSettings")
    assert "/xl/drawings/_rels/drawing1.xml.rels" not in types
    wb = ET.fromstring(z.read("xl/workbook.xml"))
    assert [s.get("name") for s in wb.iter(f"{{{MAIN}}}sheet")] == ["Data", "Pics", "Tab"]
    assert wb.find(f"{{{MAIN}}}workbookPr").get("defaultThemeVersion") == "166925"
    assert wb.find(f"{{{MAIN}}}calcPr").get("calcId") == "191029"
    # References of carried workbook elements follow the new relationship numbers.
    refs = [e.get(f"{{{R}}}id") for tag in ("externalReference", "pivotCache") for e in wb.iter(f"{{{MAIN}}}{tag}")]
    assert refs == ["rId6", "rId7"]
    assert [d.get("name") for d in wb.iter(f"{{{MAIN}}}definedName")] == ["Area"]
    sheet = ET.fromstring(z.read("xl/worksheets/sheet3.xml"))
    assert [t.get(f"{{{R}}}id") for t in sheet.iter(f"{{{MAIN}}}tablePart")] == ["rId1"]
    # The drawing, comments and printer settings stay referenced (the sheet's relationships part is
    # copied as it is, and each part it names is kept).
    pics = ET.fromstring(z.read("xl/worksheets/sheet2.xml"))
    assert pics.find(f"{{{MAIN}}}drawing").get(f"{{{R}}}id") == "rId1"
    assert pics.find(f"{{{MAIN}}}legacyDrawing").get(f"{{{R}}}id") == "rId2"
    assert pics.find(f"{{{MAIN}}}pageMargins") is not None
    assert pics.find(f"{{{MAIN}}}pageSetup").attrib == {"orientation": "portrait", f"{{{R}}}id": "rId3"}


def test_model_changes_regenerate_shared_strings_and_styles(tmp_path, book):
    vm = vorpane.load_workbook(book)
    vm.set_cell(5, 1, "new text")  # Data is active after the load
    vm.set_number_format("C3", "0.000", sheet="Data")
    z = save(vm, tmp_path / "out.xlsx")
    with zipfile.ZipFile(book) as src:
        assert z.read("xl/sharedStrings.xml") != src.read("xl/sharedStrings.xml")
        assert z.read("xl/styles.xml") != src.read("xl/styles.xml")
    texts = [t.text for t in ET.fromstring(z.read("xl/sharedStrings.xml")).iter(f"{{{MAIN}}}t")]
    assert texts == ["hello", "bold", "new text", "K", "V"]
    assert "0.000" in z.read("xl/styles.xml").decode()
    assert vorpane.load_workbook(str(tmp_path / "out.xlsx")).get_cell(5, 1) == "new text"


def test_shared_strings_with_an_unused_text_are_regenerated(tmp_path):
    parts = package()
    parts["xl/sharedStrings.xml"] = parts["xl/sharedStrings.xml"].replace("</sst>", "<si><t>unused</t></si></sst>")
    book = write(tmp_path / "book.xlsx", parts)
    z = save(vorpane.load_workbook(book), tmp_path / "out.xlsx")
    assert [t.text for t in ET.fromstring(z.read("xl/sharedStrings.xml")).iter(f"{{{MAIN}}}t")] == \
        ["hello", "bold", "K", "V"]
    assert_raw_copies(book, tmp_path / "out.xlsx", ["xl/styles.xml"])


@pytest.mark.parametrize("target, kept", [("out.xlsx", False), ("out.xlsm", True)])
def test_vba_project_follows_the_target_extension(tmp_path, target, kept):
    signature = {"xl/vbaProjectSignature.bin": b"sig",
                 "xl/_rels/vbaProject.bin.rels": rels(("rId1", "http://schemas.microsoft.com/office/2006/"
                                                       "relationships/vbaProjectSignature", "vbaProjectSignature.bin"))}
    source = write(tmp_path / "book.xlsm", package(vba=True, extra_parts=signature))
    z = save(vorpane.load_workbook(source), tmp_path / target)
    for name in ("xl/vbaProject.bin", "xl/vbaProjectSignature.bin", "xl/_rels/vbaProject.bin.rels"):
        assert (name in z.namelist()) == kept, name
    types = content_types(z)
    wb_rels = rel_list(z, "xl/_rels/workbook.xml.rels")
    if kept:
        assert types["/xl/vbaProject.bin"] == "application/vnd.ms-office.vbaProject"
        assert types["/xl/workbook.xml"] == "application/vnd.ms-excel.sheet.macroEnabled.main+xml"
        assert wb_rels[5] == ("rId6", "vbaProject", "vbaProject.bin")
        assert wb_rels[6][0] == "rId7"  # carried relationships follow the project
        assert_raw_copies(source, tmp_path / target, ["xl/vbaProject.bin"])
    else:
        assert "/xl/vbaProject.bin" not in types
        assert all(t != "vbaProject" for _, t, _ in wb_rels)


@pytest.mark.parametrize("policy", ["preserve", "drop"])
def test_external_links_under_each_policy(tmp_path, book, policy):
    z = save(vorpane.load_workbook(book, external_links=policy), tmp_path / "out.xlsx")
    kept = policy == "preserve"
    assert ("xl/externalLinks/externalLink1.xml" in z.namelist()) == kept
    assert ("xl/externalLinks/_rels/externalLink1.xml.rels" in z.namelist()) == kept
    assert any(t == "externalLink" for _, t, _ in rel_list(z, "xl/_rels/workbook.xml.rels")) == kept
    assert ("/xl/externalLinks/externalLink1.xml" in content_types(z)) == kept


def test_deleted_sheet_takes_the_parts_only_it_leads_to(tmp_path):
    source = write(tmp_path / "book.xlsx", package(chart=False, pivot=False))
    vm = vorpane.load_workbook(source)
    vm.delete_sheet("Pics")
    z = save(vm, tmp_path / "out.xlsx")
    names = set(z.namelist())
    for gone in ["xl/worksheets/sheet2.xml", "xl/worksheets/_rels/sheet2.xml.rels", "xl/drawings/drawing1.xml",
                 "xl/drawings/_rels/drawing1.xml.rels", "xl/media/image1.png", "xl/comments1.xml",
                 "xl/drawings/vmlDrawing1.vml", "xl/printerSettings/printerSettings1.bin"]:
        assert gone not in names, gone
        assert "/" + gone not in content_types(z)
    assert {"xl/tables/table1.xml", "xl/theme/theme1.xml", "xl/worksheets/sheet3.xml"} <= names
    assert rel_list(z, "xl/_rels/workbook.xml.rels")[:4] == [
        ("rId1", "worksheet", "worksheets/sheet1.xml"), ("rId2", "worksheet", "worksheets/sheet3.xml"),
        ("rId3", "sharedStrings", "sharedStrings.xml"), ("rId4", "styles", "styles.xml")]


def test_shared_part_of_a_deleted_sheet_stays_when_a_kept_sheet_reaches_it(tmp_path):
    parts = package(chart=False, pivot=False)
    # Tab's relationships also reach the comments part that Pics uses.
    parts["xl/worksheets/_rels/sheet3.xml.rels"] = rels(("rId1", "table", "../tables/table1.xml"),
                                                        ("rId2", "comments", "../comments1.xml"))
    vm = vorpane.load_workbook(write(tmp_path / "book.xlsx", parts))
    vm.delete_sheet("Pics")
    names = save(vm, tmp_path / "out.xlsx").namelist()
    assert "xl/comments1.xml" in names and "xl/drawings/drawing1.xml" not in names


@pytest.mark.parametrize("edit", [
    lambda vm: vm.delete_rows(1, sheet="Data"),
    lambda vm: vm.delete_sheet("Tab"),
    lambda vm: vm.move_sheet("Tab", 0),
])
def test_structural_edit_guard(tmp_path, book, edit):
    # Refused when asked for (the pivot cache reads Data; the package has charts and pivots), with the
    # workbook as it was: the save then goes through.
    vm = vorpane.load_workbook(book)
    with pytest.raises(Exception) as info:
        edit(vm)
    assert str(info.value) == GUARD
    assert vm.sheet_names() == ["data", "pics", "tab"]
    assert vm.get_range("A2:B2", sheet="Data") == [[2, 4]]
    save(vm, tmp_path / "out.xlsx")


def test_guard_lets_pictures_and_comments_through(tmp_path):
    vm = vorpane.load_workbook(write(tmp_path / "book.xlsx", package(chart=False, pivot=False)))
    vm.insert_rows(1, sheet="Pics")
    z = save(vm, tmp_path / "out.xlsx")
    assert "xl/media/image1.png" in z.namelist()
    # Still referenced by the sheet, at their old anchors.
    pics = ET.fromstring(z.read("xl/worksheets/sheet2.xml"))
    assert pics.find(f"{{{MAIN}}}drawing") is not None and pics.find(f"{{{MAIN}}}legacyDrawing") is not None


def test_prefixed_workbook_root_gets_the_default_namespace(tmp_path):
    parts = package(chart=False, pivot=False, workbook_root=f'xmlns:x="{MAIN}" xmlns:r="{R}"')
    # The whole part written with the prefix, as several .NET writers do.
    text = parts["xl/workbook.xml"]
    for tag in ("workbook", "workbookPr", "bookViews", "workbookView", "sheets", "sheet", "externalReferences",
                "externalReference", "definedNames", "definedName", "calcPr"):
        text = text.replace(f"<{tag} ", f"<x:{tag} ").replace(f"<{tag}>", f"<x:{tag}>").replace(
            f"</{tag}>", f"</x:{tag}>")
    parts["xl/workbook.xml"] = text
    vm = vorpane.load_workbook(write(tmp_path / "book.xlsx", parts))
    wb = ET.fromstring(save(vm, tmp_path / "out.xlsx").read("xl/workbook.xml"))
    assert wb.tag == f"{{{MAIN}}}workbook"
    assert [s.get("name") for s in wb.iter(f"{{{MAIN}}}sheet")] == ["Data", "Pics", "Tab"]
    assert wb.find(f"{{{MAIN}}}calcPr").get("calcId") == "191029"


CHART = "xl/charts/chart1.xml"
PIVOT = "xl/pivotCache/pivotCacheDefinition1.xml"
PIVOT_RECORDS = "xl/pivotCache/pivotCacheRecords1.xml"


# An edit of a part the source package lacks is refused when it is queued, naming the part, so the
# save never fails later for it.
@pytest.mark.parametrize("queue, part", [
    (lambda vm: vm.set_chart_title("xl/charts/chart9.xml", "T"), "xl/charts/chart9.xml"),
    (lambda vm: vm.set_chart_series_smooth("xl/charts/chart9.xml", 0, True), "xl/charts/chart9.xml"),
    (lambda vm: vm.set_chart_style("xl/charts/chartA.xml", 3), "xl/charts/chartA.xml"),
    (lambda vm: vm.set_drawing_shape_name("xl/drawings/drawing9.xml", 0, "n"), "xl/drawings/drawing9.xml"),
    (lambda vm: vm.set_pivot_cache_refresh_on_load("xl/pivotCache/pivotCacheDefinition9.xml", True),
     "xl/pivotCache/pivotCacheDefinition9.xml"),
    (lambda vm: vm.add_chart("xl/drawings/drawing9.xml", "line", "Data!A1:A2", "Data!B1:B2"),
     "xl/drawings/drawing9.xml"),
    (lambda vm: vm.set_drawing_shape_line_dash("xl/drawings/drawing8.xml", 0, "dash"), "xl/drawings/drawing8.xml"),
    (lambda vm: vm.set_drawing_shape_geometry("xl/drawings/drawing9.xml", 0, "ellipse"), "xl/drawings/drawing9.xml"),
])
def test_edits_of_missing_parts_are_refused_when_queued(tmp_path, queue, part):
    vm = vorpane.load_workbook(write(tmp_path / "book.xlsx", package()))
    with pytest.raises(ValueError) as info:
        queue(vm)
    assert str(info.value) == f"the source workbook has no part {part}"
    vm.save_workbook(str(tmp_path / "out.xlsx"))


@pytest.mark.parametrize("queue, message", [
    (lambda vm: vm.add_chart("xl/drawings/drawing2.xml", "line", "Data!A1:A2", "Data!B1:B2"),
     "chart creation rejected: drawing has no relationship part xl/drawings/_rels/drawing2.xml.rels"),
])
def test_part_edit_checks(tmp_path, queue, message):
    drawing2 = {"xl/drawings/drawing2.xml": DECL + "<wsDr/>"}  # a drawing without a relationships part
    book = write(tmp_path / "book.xlsx", package(extra_parts=drawing2))
    vm = vorpane.load_workbook(book)
    queue(vm)
    with pytest.raises(OSError) as info:
        vm.save_workbook(str(tmp_path / "out.xlsx"))
    assert str(info.value) == message
    assert os.listdir(tmp_path) == ["book.xlsx"]


def test_new_table_on_a_loaded_sheet_and_tables_of_a_copied_sheet(tmp_path, book):
    vm = vorpane.load_workbook(book)
    vm.set_sheet("Tab")
    vm.set_cell(1, 4, "H")
    vm.set_cell(2, 4, 3)
    vm.create_table("D1:D2", sheet="Tab", name="Extra")
    vm.copy_sheet("Tab", "Tab2")
    z = save(vm, tmp_path / "out.xlsx")
    # The source table stays raw; the new one and the copy's are new parts above the source numbers.
    assert_raw_copies(book, tmp_path / "out.xlsx", ["xl/tables/table1.xml"])
    assert rel_list(z, "xl/worksheets/_rels/sheet3.xml.rels") == [("rId1", "table", "../tables/table1.xml"),
                                                                  ("rId2", "table", "../tables/table2.xml")]
    sheet = ET.fromstring(z.read("xl/worksheets/sheet3.xml"))
    assert [t.get(f"{{{R}}}id") for t in sheet.iter(f"{{{MAIN}}}tablePart")] == ["rId1", "rId2"]
    copy = ET.fromstring(z.read("xl/worksheets/sheet4.xml"))
    assert [t.get(f"{{{R}}}id") for t in copy.iter(f"{{{MAIN}}}tablePart")] == ["rId1", "rId2"]
    assert rel_list(z, "xl/worksheets/_rels/sheet4.xml.rels") == [("rId1", "table", "../tables/table3.xml"),
                                                                  ("rId2", "table", "../tables/table4.xml")]
    names = [ET.fromstring(z.read(f"xl/tables/table{i}.xml")).get("name") for i in (2, 3, 4)]
    assert names == ["Extra", "T1_2", "Extra_2"]
    assert content_types(z)["/xl/tables/table3.xml"].endswith("table+xml")
    back = vorpane.load_workbook(str(tmp_path / "out.xlsx"))
    back.set_sheet("Tab2")
    assert back.get_cell(2, 4) == 3


def test_edited_source_table_is_patched(tmp_path, book):
    vm = vorpane.load_workbook(book)
    vm.edit_table("T1", sheet="Tab", display_name="Renamed")
    z = save(vm, tmp_path / "out.xlsx")
    assert ET.fromstring(z.read("xl/tables/table1.xml")).get("displayName") == "Renamed"


def test_book_views_follow_deleted_and_hidden_sheets(tmp_path):
    parts = package(chart=False, pivot=False, states={"Tab": "hidden"},
                    book_views='<bookViews><workbookView activeTab="1" firstSheet="2"/></bookViews>')
    vm = vorpane.load_workbook(write(tmp_path / "book.xlsx", parts))
    vm.delete_sheet("Pics")  # activeTab 1 is now the hidden Tab; firstSheet 2 is past the last sheet
    z = save(vm, tmp_path / "out.xlsx")
    view = ET.fromstring(z.read("xl/workbook.xml")).find(f"{{{MAIN}}}bookViews/{{{MAIN}}}workbookView")
    assert (view.get("activeTab"), view.get("firstSheet")) == ("0", "0")


def test_book_views_pointing_at_visible_sheets_stay_as_they_were(tmp_path):
    views = '<bookViews><workbookView  activeTab="2" firstSheet="1" /></bookViews>'
    vm = vorpane.load_workbook(write(tmp_path / "book.xlsx", package(book_views=views)))
    assert views in save(vm, tmp_path / "out.xlsx").read("xl/workbook.xml").decode()


def test_missing_source_package_fails_before_any_file(tmp_path, book):
    vm = vorpane.load_workbook(book)
    os.remove(book)
    with pytest.raises(FileNotFoundError) as info:
        vm.save_workbook(str(tmp_path / "out.xlsx"))
    assert info.value.filename == book
    assert os.listdir(tmp_path) == []


def test_saving_over_the_source_package(tmp_path, book):
    vm = vorpane.load_workbook(book)
    vm.set_cell(3, 1, 9)
    save(vm, book)
    again = vorpane.load_workbook(book)
    assert again.get_cell(3, 1) == 9
    save(again, tmp_path / "second.xlsx")


def test_chart_patcher_message_fails_the_save(tmp_path, book):
    vm = vorpane.load_workbook(book)
    vm.set_chart_series_line_color(CHART, 0, "FF0000")  # the chart has no series
    with pytest.raises(OSError) as info:
        vm.save_workbook(str(tmp_path / "out.xlsx"))
    assert str(info.value) == "chart series index 0 is out of range"
    assert os.listdir(tmp_path) == ["book.xlsx"]


def test_chart_part_that_is_not_utf8_is_refused(tmp_path):
    parts = package()
    parts[CHART] = b"<c:chartSpace>\xff</c:chartSpace>"
    vm = vorpane.load_workbook(write(tmp_path / "book.xlsx", parts))
    vm.set_chart_style(CHART, 3)
    with pytest.raises(OSError) as info:
        vm.save_workbook(str(tmp_path / "out.xlsx"))
    assert str(info.value) == "chart part is not UTF-8 and cannot be safely rewritten: xl/charts/chart1.xml"


def test_rename_writes_chart_and_pivot_parts_from_their_text(tmp_path, book):
    vm = vorpane.load_workbook(book)
    vm.rename_sheet("Tab", "Lookup")  # named by no chart or pivot cache
    z = save(vm, tmp_path / "out.xlsx")
    with zipfile.ZipFile(book) as src:
        for name in (CHART, PIVOT, PIVOT_RECORDS):
            assert z.read(name) == src.read(name)
            assert z.getinfo(name).date_time == (1980, 1, 1, 0, 0, 0)  # written, not copied
    vm.rename_sheet("Data", "R&D")  # the pivot cache reads from Data
    z = save(vm, tmp_path / "second.xlsx")
    with zipfile.ZipFile(book) as src:
        assert z.read(PIVOT) == src.read(PIVOT).replace(b'sheet="Data"', b'sheet="R&amp;D"')
        assert z.read(PIVOT_RECORDS) == src.read(PIVOT_RECORDS)


def test_queued_pivot_edits_are_saved_as_patched_text(tmp_path, book):
    vm = vorpane.load_workbook(book)
    vm.set_pivot_worksheet_source(PIVOT, "Pics", "B2:C9")
    vm.set_pivot_cache_refresh_on_load(PIVOT, True)
    vm.set_pivot_cache_field_caption(PIVOT, 1, "Qty <sum>")
    vm.set_pivot_cache_field_caption(PIVOT, 0, "Thing")
    z = save(vm, tmp_path / "out.xlsx")
    with zipfile.ZipFile(book) as src:
        want = src.read(PIVOT).replace(b'r:id="rId1">', b'r:id="rId1" refreshOnLoad="1">')
        for old, new in ((b'ref="A1:B2" sheet="Data"', b'ref="B2:C9" sheet="Pics"'),
                         (b'name="Item"', b'name="Thing"'), (b'name="Qty"', b'name="Qty &lt;sum&gt;"')):
            want = want.replace(old, new)
        assert z.read(PIVOT) == want
        assert z.read(PIVOT_RECORDS) == src.read(PIVOT_RECORDS)


# A part that is not well-formed (an unquoted attribute) is refused by name before any patcher runs.
@pytest.mark.parametrize("queue, unquoted, message", [
    (lambda vm: vm.set_pivot_cache_field_caption(PIVOT, 2, "x"), False, "Pivot cache field index 2 is out of range"),
    (lambda vm: (vm.rename_sheet("Data", "Sales"), vm.set_pivot_worksheet_source(PIVOT, None, "A1:A2")), True,
     f"part {PIVOT} is not well-formed XML: XML document has malformed syntax: {PIVOT}"),
])
def test_pivot_patcher_message_fails_the_save(tmp_path, queue, unquoted, message):
    parts = package()
    if unquoted:
        parts[PIVOT] = parts[PIVOT].replace('ref="A1:B2"', "ref=A1:B2")
    vm = vorpane.load_workbook(write(tmp_path / "book.xlsx", parts))
    queue(vm)
    target = tmp_path / "out.xlsx"
    with pytest.raises(OSError) as info:
        vm.save_workbook(str(target))
    assert str(info.value) == message
    assert not target.exists()


def test_rename_rewrites_defined_names(tmp_path):
    vm = vorpane.load_workbook(write(tmp_path / "book.xlsx", package(chart=False, pivot=False)))
    vm.rename_sheet("Data", "Sales")
    wb = ET.fromstring(save(vm, tmp_path / "out.xlsx").read("xl/workbook.xml"))
    assert [(d.get("name"), d.text) for d in wb.iter(f"{{{MAIN}}}definedName")] == [("Area", "Sales!$A$1:$B$2")]


def test_defined_names_survive_a_deleted_sheet(tmp_path):
    vm = vorpane.load_workbook(write(tmp_path / "book.xlsx", package(chart=False, pivot=False)))
    vm.delete_sheet("Tab")
    wb = ET.fromstring(save(vm, tmp_path / "out.xlsx").read("xl/workbook.xml"))
    assert [d.get("name") for d in wb.iter(f"{{{MAIN}}}definedName")] == ["Area"]


def test_source_changed_under_a_table_edit_is_refused(tmp_path, book):
    vm = vorpane.load_workbook(book)
    vm.edit_table("T1", sheet="Tab", display_name="Renamed")
    # The table part now declares ten bytes more than its data holds.
    data = bytearray(open(book, "rb").read())
    with zipfile.ZipFile(book) as z:
        info = z.getinfo("xl/tables/table1.xml")
    declared = struct.pack("<I", info.file_size + 10)
    data[info.header_offset + 22:info.header_offset + 26] = declared
    central = data.find(b"PK\x01\x02")
    while central >= 0:
        name_len = struct.unpack("<H", data[central + 28:central + 30])[0]
        if data[central + 46:central + 46 + name_len] == b"xl/tables/table1.xml":
            data[central + 24:central + 28] = declared
            break
        central = data.find(b"PK\x01\x02", central + 4)
    open(book, "wb").write(bytes(data))
    with pytest.raises(OSError) as info_:
        vm.save_workbook(str(tmp_path / "out.xlsx"))
    # Rewritten since the load: refused before any part of it is read.
    assert str(info_.value) == f"source workbook '{book}' has changed since it was loaded; load it again before saving"
    assert os.listdir(tmp_path) == ["book.xlsx"]


# Formulas as the file format stores the newer functions: "_xlfn." (dynamic-array ones
# "_xlfn._xlws.") before the function, "_xlpm." before LET and LAMBDA parameters.
PREFIXED_CELLS = [
    ("C2", "_xlfn.XLOOKUP(2,A2:A3,B2:B3)", 4),
    ("D2", '_xlfn.IFS(A2&gt;1,"_xlfn.IFS(",TRUE,"small")', "_xlfn.IFS("),
    ("E2", "_xlfn.LET(_xlpm.x,A2,_xlfn.LAMBDA(_xlpm.y,_xlpm.x*_xlpm.y)(3))", 6),
    ("F2", "ROUND(_xlfn.STDEV.S(A2:A3),3)+SUM(_xlfn._xlws.SORT(A2:A3))", 5.707),
]
PREFIXED_NAMES = [("Pick", "_xlfn.XLOOKUP(3,Data!$A$2:$A$3,Data!$B$2:$B$3)"),
                  ("Twice", "_xlfn.LAMBDA(_xlpm.v,_xlpm.v*2)")]


def prefixed_book(path):
    parts = package(chart=False, pivot=False)
    cells = "".join(f'<c r="{ref}"><f>{f}</f><v>0</v></c>' for ref, f, _ in PREFIXED_CELLS)
    parts["xl/worksheets/sheet1.xml"] = worksheet(
        '<sheetData><row r="2"><c r="A2"><v>2</v></c><c r="B2"><v>4</v></c>' + cells + '</row>'
        '<row r="3"><c r="A3"><v>3</v></c><c r="B3"><v>9</v></c>'
        '<c r="C3"><f t="shared" ref="C3:D3" si="0">_xlfn.XOR(A3&gt;2,_xlfn.BITAND(A2,3)=2)</f><v>0</v></c>'
        '<c r="D3"><f t="shared" si="0"/><v>0</v></c></row></sheetData>')
    names = "".join(f'<definedName name="{n}">{f}</definedName>' for n, f in PREFIXED_NAMES)
    parts["xl/workbook.xml"] = parts["xl/workbook.xml"].replace("</definedNames>", names + "</definedNames>")
    return write(path, parts)


def formulas(z, part):
    return {c.get("r"): c.find(f"{{{MAIN}}}f").text for c in ET.fromstring(z.read(part)).iter(f"{{{MAIN}}}c")
            if c.find(f"{{{MAIN}}}f") is not None}


def test_prefixed_formulas_load_recalculate_and_save_with_the_same_prefixes(tmp_path):
    vm = vorpane.load_workbook(prefixed_book(tmp_path / "book.xlsx"))
    vm.recalculate()
    assert vm.get_range("C2:F3") == [[value for _, _, value in PREFIXED_CELLS], [False, True, None, None]]
    vm.set_cell_formula(5, 1, "=XLOOKUP(3,A2:A3,B2:B3)")
    z = save(vm, tmp_path / "out.xlsx")
    written = {ref: f.replace("&gt;", ">") for ref, f, _ in PREFIXED_CELLS}
    # The shared formula's master keeps its prefixes; its follower stays a follower.
    written |= {"C3": "_xlfn.XOR(A3>2,_xlfn.BITAND(A2,3)=2)", "D3": None, "A5": "_xlfn.XLOOKUP(3,A2:A3,B2:B3)"}
    assert formulas(z, "xl/worksheets/sheet1.xml") == written
    names = [(d.get("name"), d.text) for d in ET.fromstring(z.read("xl/workbook.xml")).iter(f"{{{MAIN}}}definedName")]
    assert names == [("Area", "Data!$A$1:$B$2")] + PREFIXED_NAMES

    # A rename rewrites the references of a prefixed name and keeps its prefixes.
    vm.rename_sheet("Data", "Sales")
    z = save(vm, tmp_path / "renamed.xlsx")
    names = [(d.get("name"), d.text) for d in ET.fromstring(z.read("xl/workbook.xml")).iter(f"{{{MAIN}}}definedName")]
    assert names == [("Area", "Sales!$A$1:$B$2"), ("Pick", "_xlfn.XLOOKUP(3,Sales!$A$2:$A$3,Sales!$B$2:$B$3)"),
                     PREFIXED_NAMES[1]]
