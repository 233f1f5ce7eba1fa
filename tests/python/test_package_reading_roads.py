"""One package preflight, one way of finding parts and one XML check serve load_workbook, open_stream
and diagnose_macro: each package below is refused by all three with one message, or read by all."""
import re
import xml.etree.ElementTree as ET
import zipfile

import pytest

import vorpane
import xlsx_parts as X
from test_load_workbook import patch_declared_size

SHEET = "xl/worksheets/sheet1.xml"
MACRO = "Sub M()\nEnd Sub\n"


def refused_alike(path, message):
    """load_workbook, open_stream and diagnose_macro (which names the file it could not read) all
    refuse the package with the message."""
    return refusals(path) == [message, message, f"cannot read '{path}': {message}"]


def refusals(path):
    """The message of each road's refusal (None where it reads the package)."""
    out = []
    try:
        vorpane.load_workbook(path)
        out.append(None)
    except OSError as e:
        out.append(str(e))
    try:
        list(vorpane.open_stream(path))
        out.append(None)
    except OSError as e:
        out.append(str(e))
    try:
        vorpane.diagnose_macro(MACRO, "M", path)
        out.append(None)
    except OSError as e:
        out.append(str(e))
    return out


def sheet_package(tmp_path, body, name="p.xlsx", change=None):
    parts = X.package({"S": body})
    if change:
        change(parts)
    return X.write(tmp_path / name, parts)


def rows(*cells):
    return "<sheetData>" + "".join(cells) + "</sheetData>"


DEEP = '<row r="1"><c r="A1" t="inlineStr"><is>' + "<x>" * 1100 + "</x>" * 1100 + "<t>a</t></is></c></row>"


def set_part(name, text):
    return lambda parts: parts.__setitem__(name, text)


def retype(part, content_type):
    """The Override of `part` (added when it has none) declaring another type."""
    def change(parts):
        ct = parts["[Content_Types].xml"]
        at = ct.find(f'PartName="{part}"')
        if at < 0:
            parts["[Content_Types].xml"] = ct.replace(
                "</Types>", f'<Override PartName="{part}" ContentType="{content_type}"/></Types>')
        else:
            start = ct.index('ContentType="', at) + len('ContentType="')
            parts["[Content_Types].xml"] = ct[:start] + content_type + ct[ct.index('"', start):]
    return change


def types_only(defaults, overrides):
    return set_part("[Content_Types].xml", X.DECL + f'<Types xmlns="{X.CT}">'
                    + "".join(f'<Default Extension="{e}" ContentType="{t}"/>' for e, t in defaults)
                    + "".join(f'<Override PartName="{n}" ContentType="{t}"/>' for n, t in overrides) + "</Types>")


def also(*changes):
    def change(parts):
        for c in changes:
            c(parts)
    return change


def wrong_type(role, part, found, expected):
    return f"package part has the wrong content type for a {role}: {part} ({found}; expected {X.SML}.{expected})"


ONE = rows('<row r="1"><c r="A1" t="s"><v>0</v></c></row>')
STRINGS = {"xl/sharedStrings.xml": f'<sst xmlns="{X.MAIN}"><si><t>hi</t></si></sst>',
           "xl/styles.xml": f'<styleSheet xmlns="{X.MAIN}"><cellXfs count="1"><xf numFmtId="0"/></cellXfs></styleSheet>'}
# Every part but the worksheet given its type.
BUT_SHEET = [("/xl/workbook.xml", X.MAIN_CT), *(("/" + n, X.WORKBOOK_PARTS[n][1]) for n in STRINGS)]
CHART_CT = X.SML.replace("spreadsheetml", "drawingml") + ".chart+xml"
DRAWING_CT = "application/vnd.openxmlformats-officedocument.drawing+xml"


@pytest.mark.parametrize("change, message", [
    (retype("/xl/worksheets/sheet1.xml", X.SML + ".chartsheet+xml"),
     wrong_type("worksheet", "/xl/worksheets/sheet1.xml", X.SML + ".chartsheet+xml", "worksheet+xml")),
    (retype("/xl/worksheets/sheet1.xml", DRAWING_CT),
     wrong_type("worksheet", "/xl/worksheets/sheet1.xml", DRAWING_CT, "worksheet+xml")),
    # With no Override, the Default of the extension declares the type: plain XML is no worksheet.
    (types_only([("rels", X.RELS_CT), ("xml", "application/xml")], BUT_SHEET),
     wrong_type("worksheet", "/xl/worksheets/sheet1.xml", "application/xml", "worksheet+xml")),
    (types_only([("rels", X.RELS_CT)], BUT_SHEET),
     "package part has no content type: /xl/worksheets/sheet1.xml"),
    (retype("/xl/workbook.xml", X.SHEET_CT),
     wrong_type("workbook", "/xl/workbook.xml", X.SHEET_CT, "sheet.main+xml")),
    (retype("/xl/sharedStrings.xml", X.SML + ".styles+xml"),
     wrong_type("shared strings part", "/xl/sharedStrings.xml", X.SML + ".styles+xml", "sharedStrings+xml")),
    (retype("/xl/styles.xml", CHART_CT), wrong_type("styles part", "/xl/styles.xml", CHART_CT, "styles+xml")),
    (set_part("_rels/.rels", X.rels(("rId1", "styles", "xl/workbook.xml"))),
     "package relationships name no office document: _rels/.rels"),
    (set_part("_rels/.rels", X.rels(("rId1", "officeDocument", "xl/book.xml"))),
     "xl/book.xml: specified file not found in archive"),
    (set_part("xl/SharedStrings.xml", "<sst/>"),
     "ZIP archive is damaged: duplicate entry name: xl/SharedStrings.xml"),
])
def test_parts_are_found_and_typed_alike_on_every_road(tmp_path, change, message):
    parts = X.package({"S": ONE}, extra_parts=STRINGS)
    change(parts)
    assert refused_alike(X.write(tmp_path / "p.xlsx", parts), message)


def moved(parts, old, new):
    """The part renamed, its Override following it."""
    parts[new] = parts.pop(old)
    parts["[Content_Types].xml"] = parts["[Content_Types].xml"].replace(f'"/{old}"', f'"/{new}"')


def workbook_elsewhere(parts):
    # The package's relationships name the workbook; its own relationships and their relative
    # targets start from its folder.
    moved(parts, "xl/workbook.xml", "book/main.xml")
    parts.pop("xl/_rels/workbook.xml.rels")
    parts["book/_rels/main.xml.rels"] = X.rels(("rId1", "worksheet", "sheets/one.xml"),
                                               ("rId2", "sharedStrings", "texts/strings.xml"),
                                               ("rId3", "styles", "/book/looks.xml"))
    moved(parts, "xl/worksheets/sheet1.xml", "book/sheets/one.xml")
    moved(parts, "xl/sharedStrings.xml", "book/texts/strings.xml")
    moved(parts, "xl/styles.xml", "book/looks.xml")
    parts["_rels/.rels"] = X.rels(("rId1", "officeDocument", "/book/main.xml"))


def workbook_renamed(parts):
    moved(parts, "xl/workbook.xml", "xl/wb.xml")
    parts["xl/_rels/wb.xml.rels"] = parts.pop("xl/_rels/workbook.xml.rels")
    parts["_rels/.rels"] = X.rels(("rId1", "officeDocument", "xl/wb.xml"))


def decoy_strings(parts):
    # The workbook's relationships name the shared strings: a part under the usual name is not them.
    moved(parts, "xl/sharedStrings.xml", "xl/strings/texts.xml")
    parts["xl/_rels/workbook.xml.rels"] = parts["xl/_rels/workbook.xml.rels"].replace(
        'Target="sharedStrings.xml"', 'Target="strings/texts.xml"')
    parts["xl/sharedStrings.xml"] = f'<sst xmlns="{X.MAIN}"><si><t>decoy</t></si></sst>'


def case_and_defaults(parts):
    # Part names compare without regard to case in the content types; a worksheet typed by the
    # Default of its extension.
    types_only([("RELS", X.RELS_CT), ("xml", X.SHEET_CT)],
               [("/XL/Workbook.xml", X.MAIN_CT), ("/xl/sharedstrings.xml", X.SML + ".sharedStrings+xml"),
                ("/XL/STYLES.XML", X.SML + ".styles+xml")])(parts)


def without_package_rels(parts):
    # No relationships of the package's own, nor any from the workbook to its strings and styles:
    # read by the names every spreadsheet program gives them.
    parts.pop("_rels/.rels")
    parts["xl/_rels/workbook.xml.rels"] = X.rels(("rId1", "worksheet", "worksheets/sheet1.xml"))


def sample_parts(change):
    parts = X.package({"S": rows('<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" s="1"><v>2</v></c></row>')},
                      extra_parts={"xl/sharedStrings.xml": f'<sst xmlns="{X.MAIN}"><si><t>hello</t></si></sst>',
                                   "xl/styles.xml": f'<styleSheet xmlns="{X.MAIN}"><cellXfs count="2">'
                                                    '<xf numFmtId="0"/><xf numFmtId="10"/></cellXfs></styleSheet>'},
                      workbook_tail='<definedNames><definedName name="Two">S!$B$1</definedName></definedNames>')
    if change:
        change(parts)
    return parts


@pytest.mark.parametrize("change", [
    None, workbook_renamed, workbook_elsewhere, decoy_strings, case_and_defaults, without_package_rels,
    also(without_package_rels, lambda parts: parts.pop("[Content_Types].xml")),
], ids=["usual", "renamed workbook", "workbook elsewhere", "decoy strings", "case and defaults",
        "no package relationships", "no relationships nor content types"])
def test_parts_found_through_the_package_are_read_on_every_road(tmp_path, change):
    path = X.write(tmp_path / "real.xlsx", sample_parts(change))
    assert refusals(path) == [None] * 3
    vm = vorpane.load_workbook(path)
    assert vm.get_range("A1:B1") == [["hello", 2]]
    assert vm.get_cell_number_format(1, 2) == "0.00%"
    assert list(vorpane.open_stream(path)) == [["hello", 2]]


def styles_elsewhere(parts):
    moved(parts, "xl/styles.xml", "xl/looks.xml")
    parts["xl/_rels/workbook.xml.rels"] = parts["xl/_rels/workbook.xml.rels"].replace(
        'Target="styles.xml"', 'Target="looks.xml"')


def workbook_at_root(parts):
    moved(parts, "xl/workbook.xml", "workbook.xml")
    parts["_rels/workbook.xml.rels"] = parts.pop("xl/_rels/workbook.xml.rels").replace('Target="', 'Target="xl/')
    parts["_rels/.rels"] = X.rels(("rId1", "officeDocument", "/workbook.xml"))


# The source's own names of the parts every save writes under the usual ones.
SOURCE_NAMES = {workbook_renamed: ["xl/wb.xml", "xl/_rels/wb.xml.rels"],
                workbook_elsewhere: ["book/main.xml", "book/_rels/main.xml.rels", "book/looks.xml",
                                     "book/texts/strings.xml"],
                workbook_at_root: ["workbook.xml", "_rels/workbook.xml.rels"],
                styles_elsewhere: ["xl/looks.xml"], decoy_strings: ["xl/strings/texts.xml"]}


# A workbook relationship to an address outside the package, which a save keeps as it is.
WEB_TARGET = "https://example.com/a%20b?x=1&amp;y=2"


def with_web_relationship(parts):
    workbook = re.search(r'Target="/?([^"]+)"', parts["_rels/.rels"])[1] if "_rels/.rels" in parts else "xl/workbook.xml"
    folder, _, file = workbook.rpartition("/")
    name = f"{folder}/_rels/{file}.rels" if folder else f"_rels/{file}.rels"
    parts[name] = parts[name].replace("</Relationships>", f'<Relationship Id="rIdWeb" Type="{X.R}/hyperlink" '
                                                          f'Target="{WEB_TARGET}" TargetMode="External"/></Relationships>')


@pytest.mark.parametrize("change", [None, decoy_strings, case_and_defaults, without_package_rels, workbook_renamed,
                                    workbook_elsewhere, workbook_at_root, styles_elsewhere])
def test_a_save_keeps_what_the_package_holds_wherever_its_workbook_is(tmp_path, change):
    # The workbook, its relationships and styles are written under the usual names, every relationship
    # following (the worksheets stay where they were); nothing of the source stands beside them.
    vm = vorpane.load_workbook(X.write(tmp_path / "in.xlsx", sample_parts(also(*filter(None, [change, with_web_relationship])))))
    vm.save_workbook(tmp_path / "out.ods")
    assert vorpane.load_workbook(tmp_path / "out.ods").defined_names() == {"Two": "S!$B$1"}
    out = tmp_path / "out.xlsx"
    vm.save_workbook(out)
    X.parse_every_part(out)
    with zipfile.ZipFile(out) as z:
        names = z.namelist()
        assert "definedName" in z.read("xl/workbook.xml").decode()
        web = [r.attrib for r in ET.fromstring(z.read("xl/_rels/workbook.xml.rels")) if r.get("Id") != "rId1"
               and r.get("Type").endswith("/hyperlink")]
        assert [(r["Target"], r.get("TargetMode")) for r in web] == [("https://example.com/a%20b?x=1&y=2", "External")]
    assert len(names) == len(set(n.lower() for n in names))
    assert not set(SOURCE_NAMES.get(change, [])) & set(names)
    assert [n for n in names if "workbook.xml" in n] == ["xl/workbook.xml", "xl/_rels/workbook.xml.rels"]
    again = vorpane.load_workbook(out)
    assert again.get_range("A1:B1") == [["hello", 2]]
    assert again.get_cell_number_format(1, 2) == "0.00%"
    # And once more from the saved file, edited.
    again.set_cell(2, 1, "more")
    again.save_workbook(tmp_path / "again.xlsx")
    assert vorpane.load_workbook(tmp_path / "again.xlsx").get_range("A1:A2") == [["hello"], ["more"]]


@pytest.mark.parametrize("body, change, message", [
    (rows('<row r="1"><c r="A1"><v>1<2</v></c></row>'), None,
     f"XML document has malformed syntax: {SHEET}"),
    (rows(DEEP), None, f"XML document is nested too deeply: {SHEET} (maximum is 1024)"),
    (rows() + "<extLst>" + "<e>" * 1100 + "</e>" * 1100 + "</extLst>", None,
     f"XML document is nested too deeply: {SHEET} (maximum is 1024)"),
    (rows('<row r="1048577"><c r="A1048577"><v>1</v></c></row>'), None,
     "cell coordinates must be within row 1..=1048576 and column 1..=16384; got row 1048577, column 1"),
    (rows('<row r="1048577"><c><v>1</v></c></row>'), None,
     "cell coordinates must be within row 1..=1048576 and column 1..=16384; got row 1048577, column 1"),
    (rows('<row r="1"><c r="A1"><v>1</v></c></row>') + "<mergeCells><mergeCell ref='A1:B1'></mergeCells>", None,
     f"XML document has mismatched closing tag: {SHEET} (expected </mergeCell>, got </mergeCells>)"),
    (rows('<row r="1"><c r="A1"><v>1</v></c></row>'), set_part("xl/worksheets/Sheet1.xml", "<x/>"),
     "ZIP archive is damaged: duplicate entry name: xl/worksheets/Sheet1.xml"),
])
def test_every_road_refuses_with_one_message(tmp_path, body, change, message):
    assert refused_alike(sheet_package(tmp_path, body, change=change), message)


def test_an_entry_that_inflates_far_past_its_declared_size(tmp_path):
    # 200 MB of worksheet declaring 300 KB: reading stops a byte past the declaration on every road.
    path = tmp_path / "bomb.xlsx"
    parts = X.package({"S": ""})
    parts.pop(SHEET)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        for name, data in parts.items():
            z.writestr(name, data)
        with z.open(SHEET, "w") as out:
            out.write(f'<worksheet xmlns="{X.MAIN}"><sheetData>'.encode())
            block = b" " * (1 << 20)
            for _ in range(200):
                out.write(block)
            out.write(b"</sheetData></worksheet>")
    path.write_bytes(patch_declared_size(path.read_bytes(), SHEET, 300_000))
    assert refused_alike(str(path), f"ZIP entry inflates past its declared size: {SHEET} (300000 bytes declared)")


# A large part read under a deadline has its UTF-8 and its forbidden markup checked a few megabytes
# at a time, the deadline looked at in between: a character or a declaration cut by a piece's end
# (4 MiB into the part) is judged whole, so the part is read, or refused, as a read without a
# deadline reads or refuses it.
NOT_UTF8 = "stream did not contain valid UTF-8"

@pytest.mark.parametrize("cut, back, text", [
    ("é".encode(), 1, "é"),
    ("€".encode(), 1, "€"),
    ("€".encode(), 2, "€"),
    (b"\xc3x", 1, NOT_UTF8),
    (b"\xe2\x82x", 2, NOT_UTF8),
    (b"\xc2\x85", 1, "forbidden control character"),
    (b"<!DOCTYPE", 1, "forbidden DTD or entity declaration"),
    (b"<!entity", 4, "forbidden DTD or entity declaration"),
])
def test_a_large_part_is_read_alike_with_and_without_a_deadline(tmp_path, cut, back, text):
    piece = 4 << 20
    head = (X.DECL + f'<worksheet xmlns="{X.MAIN}"><sheetData>').encode()
    rows, size = [], len(head)
    while size < piece - 20_000:
        r = len(rows) + 1
        rows.append(f'<row r="{r}"><c r="A{r}"><v>{r}</v></c></row>'.encode())
        size += len(rows[-1])
    filler = b"".join(rows)
    last = len(rows) + 1
    opening = f'<row r="{last}"><c r="A{last}" t="inlineStr"><is><t>'.encode()
    pad = piece - back - len(head) - len(filler) - len(opening)
    assert 0 < pad < 30_000
    sheet = head + filler + opening + b"x" * pad + cut + b"</t></is></c></row></sheetData></worksheet>"
    assert sheet[piece - back:piece - back + len(cut)] == cut
    parts = X.package({"Sheet1": ""})
    path = tmp_path / "big.xlsx"
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in parts.items():
            if name != SHEET:
                z.writestr(name, data)
        # Stored, so the read goes through the chunked road whatever the part's size.
        z.writestr(SHEET, sheet, compress_type=zipfile.ZIP_STORED)
    for timeout in (None, 600_000):
        if len(text) > 1:
            with pytest.raises(OSError, match=text):
                vorpane.load_workbook(str(path), timeout_ms=timeout)
        else:
            vm = vorpane.load_workbook(str(path), timeout_ms=timeout)
            assert vm.get_cell(last, 1) == "x" * pad + text
            assert vm.get_cell(last - 1, 1) == last - 1
