"""A loaded sheet keeps every element its worksheet part held through a save: each child of the
worksheet root in the schema's order, with the parts its relationships reach. Elements that name cells
follow row and column edits (scenarios, watched cells, smart tags, the anchors of embedded objects and
controls); those whose references the save does not follow are kept only while no cell has moved.
Packages are built here with zipfile."""
import re
import warnings
import xml.etree.ElementTree as ET
import zipfile

import pytest

import vorpane

import xlsx_parts as X
from xlsx_parts import DECL, MAIN, R

XDR = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"
A = "http://schemas.openxmlformats.org/drawingml/2006/main"
MC = "http://schemas.openxmlformats.org/markup-compatibility/2006"
X14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"
VML_CT = "application/vnd.openxmlformats-officedocument.vmlDrawing"
CTRL_CT = "application/vnd.ms-excel.controlproperties+xml"
DRAWING_CT = "application/vnd.openxmlformats-officedocument.drawing+xml"
TABLE_CT = "application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml"
ROOT = (f'xmlns="{MAIN}" xmlns:r="{R}" xmlns:xdr="{XDR}" xmlns:x14="{X14}" xmlns:mc="{MC}" '
        'mc:Ignorable="x14ac" xmlns:x14ac="http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac"')


def marker(tag, col, row):
    return (f"<{tag}><xdr:col>{col}</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>{row}</xdr:row>"
            f"<xdr:rowOff>0</xdr:rowOff></{tag}>")


def anchor(corners, attributes=' moveWithCells="1"'):
    """An object anchor over 0-based (col, row, col, row)."""
    c1, r1, c2, r2 = corners
    return f"<anchor{attributes}>" + marker("from", c1, r1) + marker("to", c2, r2) + "</anchor>"


# The check box spans B10:D12 and moves without sizing; the embedded object spans B20:D22 and moves
# and sizes.
CONTROL_AT = (1, 9, 3, 11)
OBJECT_AT = (1, 19, 3, 21)


def controls(at=CONTROL_AT):
    return (f'<mc:AlternateContent xmlns:mc="{MC}"><mc:Choice Requires="x14"><controls>'
            f'<mc:AlternateContent xmlns:mc="{MC}"><mc:Choice Requires="x14">'
            '<control shapeId="1025" r:id="rId4" name="Check Box 1">'
            '<controlPr defaultSize="0" autoFill="0" autoLine="0" autoPict="0">'
            + anchor(at) + '</controlPr></control></mc:Choice><mc:Fallback>'
            '<control shapeId="1025" r:id="rId4" name="Check Box 1"/></mc:Fallback></mc:AlternateContent>'
            '</controls></mc:Choice></mc:AlternateContent>')


def ole_objects(at=OBJECT_AT):
    return (f'<oleObjects><mc:AlternateContent xmlns:mc="{MC}"><mc:Choice Requires="x14">'
            '<oleObject progId="Package" shapeId="1026" r:id="rId9"><objectPr defaultSize="0" r:id="rId10">'
            + anchor(at, ' moveWithCells="1" sizeWithCells="1"') + '</objectPr></oleObject></mc:Choice>'
            '<mc:Fallback><oleObject progId="Package" shapeId="1026" r:id="rId9"/></mc:Fallback>'
            '</mc:AlternateContent></oleObjects>')


# Every child of the worksheet root in schema order: (local name, text).
def elements():
    return [
        ("sheetPr", '<sheetPr codeName="Sheet1"><tabColor rgb="FFFF0000"/></sheetPr>'),
        ("dimension", '<dimension ref="A1:B5"/>'),
        ("sheetViews", '<sheetViews><sheetView workbookViewId="0"><selection activeCell="B2" sqref="B2"/>'
                       '</sheetView></sheetViews>'),
        ("sheetFormatPr", '<sheetFormatPr defaultRowHeight="15"/>'),
        ("cols", '<cols><col min="1" max="1" width="12" customWidth="1"/></cols>'),
        ("sheetData", "<sheetData>" + "".join(
            f'<row r="{r}"><c r="A{r}"><v>{r}</v></c><c r="B{r}"><v>{r * 10}</v></c></row>' for r in range(1, 6))
            + "</sheetData>"),
        ("sheetCalcPr", '<sheetCalcPr fullCalcOnLoad="1"/>'),
        ("sheetProtection", '<sheetProtection sheet="1" objects="1" scenarios="1"/>'),
        ("protectedRanges", '<protectedRanges><protectedRange name="P1" sqref="A1:A3"/></protectedRanges>'),
        ("scenarios", '<scenarios current="0" show="0" sqref="B3"><scenario name="High" count="1" user="me">'
                      '<inputCells r="B3" val="99"/></scenario></scenarios>'),
        ("autoFilter", '<autoFilter ref="A1:B5"/>'),
        ("sortState", '<sortState ref="A2:B5"><sortCondition ref="A2:A5"/></sortState>'),
        ("dataConsolidate", '<dataConsolidate function="sum"><dataRefs count="1">'
                            '<dataRef ref="A1:B5" sheet="Other"/></dataRefs></dataConsolidate>'),
        ("customSheetViews", '<customSheetViews><customSheetView guid="{11111111-2222-3333-4444-555555555555}" '
                             'scale="90"><pane ySplit="2" topLeftCell="A3" activePane="bottomLeft" state="frozen"/>'
                             '<selection pane="bottomLeft" activeCell="B4" sqref="B4"/>'
                             '<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>'
                             '</customSheetView></customSheetViews>'),
        ("mergeCells", '<mergeCells count="1"><mergeCell ref="E1:F1"/></mergeCells>'),
        ("phoneticPr", '<phoneticPr fontId="1" type="noConversion"/>'),
        ("conditionalFormatting", '<conditionalFormatting sqref="A1:A5"><cfRule type="cellIs" priority="1" '
                                  'operator="greaterThan"><formula>3</formula></cfRule></conditionalFormatting>'),
        ("dataValidations", '<dataValidations count="1"><dataValidation type="whole" sqref="C1">'
                            '<formula1>1</formula1></dataValidation></dataValidations>'),
        ("hyperlinks", '<hyperlinks><hyperlink ref="A1" location="Other!A1"/></hyperlinks>'),
        ("printOptions", '<printOptions gridLines="1"/>'),
        ("pageMargins", '<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>'),
        ("pageSetup", '<pageSetup orientation="landscape"/>'),
        ("headerFooter", '<headerFooter><oddHeader>&amp;L&amp;G</oddHeader></headerFooter>'),
        ("rowBreaks", '<rowBreaks count="1" manualBreakCount="1"><brk id="4" max="16383" man="1"/></rowBreaks>'),
        ("colBreaks", '<colBreaks count="1" manualBreakCount="1"><brk id="2" max="1048575" man="1"/></colBreaks>'),
        ("customProperties", '<customProperties><customPr name="Owner" r:id="rId5"/></customProperties>'),
        ("cellWatches", '<cellWatches><cellWatch r="B4"/></cellWatches>'),
        ("ignoredErrors", '<ignoredErrors><ignoredError sqref="A1" numberStoredAsText="1"/></ignoredErrors>'),
        ("smartTags", '<smartTags><cellSmartTags r="B2"><cellSmartTag type="0"/></cellSmartTags></smartTags>'),
        ("drawing", '<drawing r:id="rId2"/>'),
        ("legacyDrawing", '<legacyDrawing r:id="rId3"/>'),
        ("legacyDrawingHF", '<legacyDrawingHF r:id="rId6"/>'),
        ("drawingHF", '<drawingHF r:id="rId7" lho="1"/>'),
        ("picture", '<picture r:id="rId8"/>'),
        ("oleObjects", ole_objects()),
        ("controls", controls()),
        ("webPublishItems", '<webPublishItems count="1"><webPublishItem id="1" divId="Book_1" sourceType="range" '
                            'sourceRef="A1:B5" destinationFile="page.htm"/></webPublishItems>'),
        ("tableParts", '<tableParts count="1"><tablePart r:id="rId11"/></tableParts>'),
        ("extLst", '<extLst><ext uri="{7A6E7F2C-0000-4000-8000-000000000001}" xmlns:v1="urn:example:v1">'
                   '<v1:note>kept</v1:note></ext></extLst>'),
    ]


DRAWING = "xl/drawings/drawing1.xml"
VML = "xl/drawings/vmlDrawing1.vml"
CTRL = "xl/ctrlProps/ctrlProp1.xml"
CUSTOM = "xl/customProperty1.bin"
VML_HF = "xl/drawings/vmlDrawing2.vml"
DRAWING_HF = "xl/drawings/drawing2.xml"
PICTURE = "xl/media/image1.png"
OLE = "xl/embeddings/oleObject1.bin"
OLE_IMAGE = "xl/media/image2.emf"
TABLE = "xl/tables/table1.xml"

# The parts the sheet's relationships reach, by Id: (type, part).
TARGETS = {
    "rId2": ("drawing", DRAWING),
    "rId3": ("vmlDrawing", VML),
    "rId4": ("http://schemas.microsoft.com/office/2006/relationships/ctrlProp", CTRL),
    "rId5": ("customProperty", CUSTOM),
    "rId6": ("vmlDrawing", VML_HF),
    "rId7": ("drawing", DRAWING_HF),
    "rId8": ("image", PICTURE),
    "rId9": ("oleObject", OLE),
    "rId10": ("image", OLE_IMAGE),
    "rId11": ("table", TABLE),
}


def vml_control(at=CONTROL_AT):
    c1, r1, c2, r2 = at
    return ('<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office" '
            'xmlns:x="urn:schemas-microsoft-com:office:excel">'
            '<v:shape id="_x0000_s1025" type="#_x0000_t201" style="position:absolute;z-index:1">'
            f'<x:ClientData ObjectType="Checkbox"><x:SizeWithCells/><x:Anchor>{c1}, 0, {r1}, 0, {c2}, 0, {r2}, 0'
            '</x:Anchor></x:ClientData></v:shape>'
            '<v:shape id="_x0000_s1026" type="#_x0000_t75" style="position:absolute;z-index:2">'
            '<x:ClientData ObjectType="Pict"><x:Anchor>1, 0, 19, 0, 3, 0, 21, 0</x:Anchor>'
            '<x:CF>Pict</x:CF></x:ClientData></v:shape></xml>')


def drawing_part():
    return (DECL + f'<xdr:wsDr xmlns:xdr="{XDR}" xmlns:a="{A}"><xdr:twoCellAnchor>'
            + marker("xdr:from", 5, 5) + marker("xdr:to", 7, 7)
            + '<xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id="2" name="Box"/><xdr:cNvSpPr/></xdr:nvSpPr>'
            '<xdr:spPr/></xdr:sp><xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>')


def table_part():
    return (DECL + f'<table xmlns="{MAIN}" id="1" name="Numbers" displayName="Numbers" ref="H1:I3">'
            '<autoFilter ref="H1:I3"/><tableColumns count="2"><tableColumn id="1" name="Key"/>'
            '<tableColumn id="2" name="Value"/></tableColumns></table>')


def package(*, omit=()):
    """The package: Sheet1 holds every element (less those named in `omit`), Other is empty."""
    body = "".join(text for name, text in elements() if name not in omit)
    # The table's header and cells.
    body = body.replace('<c r="B1"><v>10</v></c></row>',
                        '<c r="B1"><v>10</v></c><c r="H1" t="inlineStr"><is><t>Key</t></is></c>'
                        '<c r="I1" t="inlineStr"><is><t>Value</t></is></c></row>')
    parts = X.package(
        {"Sheet1": body, "Other": "<sheetData/>"}, root_attrs=ROOT,
        sheet_rels={0: [(i, t, "../" + p.removeprefix("xl/")) for i, (t, p) in TARGETS.items()]},
        extra_parts={DRAWING: drawing_part(), VML: vml_control(), VML_HF: vml_control((0, 0, 1, 1)),
                     DRAWING_HF: drawing_part(), CTRL: DECL + f'<formControlPr xmlns="{X14}" objectType="CheckBox"/>',
                     CUSTOM: b"\x01\x02owner", PICTURE: b"\x89PNG\r\n\x1a\n" + bytes(64), OLE: b"\xd0\xcf\x11\xe0" + bytes(60),
                     OLE_IMAGE: bytes(48), TABLE: table_part()},
        overrides={"/" + DRAWING: DRAWING_CT, "/" + DRAWING_HF: DRAWING_CT, "/" + VML: VML_CT, "/" + VML_HF: VML_CT,
                   "/" + CTRL: CTRL_CT, "/" + TABLE: TABLE_CT,
                   "/" + CUSTOM: "application/vnd.openxmlformats-officedocument.spreadsheetml.customProperty",
                   "/" + OLE: "application/vnd.openxmlformats-officedocument.oleObject",
                   "/" + PICTURE: "image/png", "/" + OLE_IMAGE: "image/x-emf"})
    return parts


SCHEMA = [name for name, _ in elements()]
# The elements whose references a save does not follow, the fixture's extension of an unknown kind
# among them: they go once cells have moved. (The dimension is never written: readers take the used
# range from the cells.)
UNFOLLOWED = {"dataConsolidate", "customSheetViews", "webPublishItems", "extLst"}
SHEET = "xl/worksheets/sheet1.xml"


@pytest.fixture(scope="module")
def source(tmp_path_factory):
    return X.write(tmp_path_factory.mktemp("elements") / "elements.xlsx", package())


def local(element):
    return element.tag.rsplit("}", 1)[-1]


def saved_children(path):
    """The names of the saved sheet's root children, in order: an element wrapped in
    mc:AlternateContent by the element its choice offers."""
    names = []
    for child in ET.fromstring(X.part_text(path, SHEET)):
        names.append(local(child[0][0]) if local(child) == "AlternateContent" else local(child))
    return names


def corners(text, element):
    """The (col, row, col, row) of the anchor of the first object of `element` in the sheet text."""
    found = re.search(rf"<{element}>.*?</{element}>", text, re.S)
    return tuple(int(n) for n in re.findall(r"<xdr:(?:col|row)>(\d+)</", found[0])[:4])


def places(path):
    """What the saved sheet says of the places its carried elements name."""
    text = X.part_text(path, SHEET)
    attribute = lambda pattern: (m[1] if (m := re.search(pattern, text)) else None)
    legacy = re.search(r'_x0000_s1025.*?<x:Anchor>([^<]*)<', X.part_text(path, VML), re.S)[1]
    c1, _, r1, _, c2, _, r2, _ = (int(n) for n in legacy.split(","))
    return {"control": corners(text, "controls"), "legacy control": (c1, r1, c2, r2),
            "object": corners(text, "oleObjects"), "watch": attribute(r'<cellWatch r="([^"]*)"'),
            "input": attribute(r'<inputCells [^>]*\br="([^"]*)"'), "scenario sqref": attribute(r'<scenarios [^>]*sqref="([^"]*)"'),
            "smart tag": attribute(r'<cellSmartTags r="([^"]*)"'), "consolidated": attribute(r'<dataRef [^>]*sheet="([^"]*)"')}


def shifted(rows=0, cols=0, consolidated="Other"):
    move = lambda at: (at[0] + cols, at[1] + rows, at[2] + cols, at[3] + rows)
    cell = lambda a1: f"{chr(ord(a1[0]) + cols)}{int(a1[1:]) + rows}"
    return {"control": move(CONTROL_AT), "legacy control": move(CONTROL_AT), "object": move(OBJECT_AT),
            "watch": cell("B4"), "input": cell("B3"), "scenario sqref": cell("B3"), "smart tag": cell("B2"),
            "consolidated": consolidated}


def check_relationships(path):
    """Every relationship the saved sheet names is in its relationships part and reaches a saved part."""
    text = X.part_text(path, SHEET)
    rels = X.part_text(path, "xl/worksheets/_rels/sheet1.xml.rels")
    targets = dict(re.findall(r'Id="([^"]*)"[^>]*Target="\.\./([^"]*)"', rels))
    targets.update((i, t) for t, i in re.findall(r'Target="\.\./([^"]*)"[^>]*Id="([^"]*)"', rels))
    with zipfile.ZipFile(path) as z:
        names = set(z.namelist())
    ids = set(re.findall(r'r:id="([^"]*)"', text))
    assert ids == set(TARGETS)
    for rid in ids:
        assert "xl/" + targets[rid] in names, rid


# Column A holds the width, a hyperlink, a protected range, an ignored error, a conditional format and
# the sort key: deleted with it.
IN_COLUMN_A = {"cols", "hyperlinks", "protectedRanges", "ignoredErrors", "conditionalFormatting", "sortState"}
# save -> (edit, the places of the carried elements, the elements the saved sheet goes without)
CASES = {
    "no edit": (lambda vm: None, shifted(), set()),
    "rows inserted above": (lambda vm: vm.insert_rows(1, 3, sheet="Sheet1"), {**shifted(rows=3), "consolidated": None},
                            UNFOLLOWED),
    "column A deleted": (lambda vm: vm.delete_cols(1, 1, sheet="Sheet1"), {**shifted(cols=-1), "consolidated": None},
                         UNFOLLOWED | IN_COLUMN_A),
    "the consolidated sheet renamed": (lambda vm: vm.rename_sheet("Other", "Sources"),
                                       shifted(consolidated="Sources"), set()),
}


@pytest.mark.parametrize("edit,expected,lost", CASES.values(), ids=CASES.keys())
def test_saved_sheet_keeps_its_elements(tmp_path, source, edit, expected, lost):
    vm = vorpane.load_workbook(source)
    edit(vm)
    out = str(tmp_path / "out.xlsx")
    vm.save_workbook(out)
    X.parse_every_part(out)
    names = saved_children(out)
    assert names == [name for name in SCHEMA if name not in lost | {"dimension"}]
    assert places(out) == expected
    check_relationships(out)
    # The saved file loads, and a save of it without edits keeps the same sheet.
    again = str(tmp_path / "again.xlsx")
    vorpane.load_workbook(out).save_workbook(again)
    assert saved_children(again) == names
    assert places(again) == expected
    check_relationships(again)


def test_a_deleted_sheet_takes_its_elements_with_it(tmp_path, source):
    vm = vorpane.load_workbook(source)
    vm.delete_sheet("Sheet1")
    out = str(tmp_path / "out.xlsx")
    vm.save_workbook(out)
    X.parse_every_part(out)
    with zipfile.ZipFile(out) as z:
        names = set(z.namelist())
        types = z.read("[Content_Types].xml").decode()
    # The parts only the deleted sheet reached go with it, and nothing names them.
    for _, part in TARGETS.values():
        assert part not in names and "/" + part not in types, part
    assert vorpane.load_workbook(out).sheet_names() == ["other"]


def test_a_copy_says_which_objects_it_goes_without(tmp_path, source):
    vm = vorpane.load_workbook(source)
    with pytest.warns(UserWarning) as caught:
        vm.copy_sheet("Sheet1", "Copy")
    assert [str(w.message) for w in caught] == [
        "copy_sheet: 'Copy' has none of the drawings, controls and embedded objects of 'Sheet1' (drawing, "
        "legacyDrawing, legacyDrawingHF, drawingHF, picture, oleObjects, controls): a copy takes its cells and their "
        "records, and a save writes it without them"]
    # A sheet without such objects copies without a word.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        vm.copy_sheet("Other", "Other copy")
    out = str(tmp_path / "out.xlsx")
    vm.save_workbook(out)
    X.parse_every_part(out)
    assert vorpane.load_workbook(out).sheet_names() == ["copy", "other", "other copy", "sheet1"]


WHAT_IF = ('<scenarios current="2" show="1" sqref="B3 C5"><scenario name="A" count="1"><inputCells r="B3" val="1"/>'
           '</scenario><scenario name="B" count="2"><inputCells r="B4" val="2"/><inputCells r="C5" val="3"/></scenario>'
           '<scenario name="C" count="1"><inputCells r="C6" val="4"/></scenario></scenarios>'
           '<cellWatches><cellWatch r="B3"/><cellWatch r="C6"/></cellWatches>')


def what_if(path):
    """(scenarios start tag attributes, {scenario: its input cells}, watched cells) of the saved sheet;
    None for an element the save left out."""
    text = X.part_text(path, SHEET)
    start = re.search(r"<scenarios( [^>]*)?>", text)
    scenarios = {name: re.findall(r'<inputCells [^>]*\br="([^"]*)"', body)
                 for name, body in re.findall(r'<scenario name="([^"]*)"[^>]*>(.*?)</scenario>', text)}
    watches = re.findall(r'<cellWatch r="([^"]*)"', text)
    attributes = dict(re.findall(r'(\w+)="([^"]*)"', start[1] or "")) if start else None
    return attributes, scenarios or None, watches or None


# edit -> what the saved sheet holds: a scenario whose input cell goes goes whole, and the current
# and shown indexes follow the list.
WHAT_IF_CASES = {
    "first input row deleted": (lambda vm: vm.delete_rows(3, 1), (
        {"current": "1", "show": "0", "sqref": "C4"}, {"B": ["B3", "C4"], "C": ["C5"]}, ["C5"])),
    "the shown scenario's row deleted": (lambda vm: vm.delete_rows(4, 1), (
        {"current": "1", "sqref": "B3 C4"}, {"A": ["B3"], "C": ["C5"]}, ["B3", "C5"])),
    "every input row deleted": (lambda vm: vm.delete_rows(3, 4), (None, None, None)),
    "a column inserted": (lambda vm: vm.insert_cols(1, 1), (
        {"current": "2", "show": "1", "sqref": "C3 D5"}, {"A": ["C3"], "B": ["C4", "D5"], "C": ["D6"]}, ["C3", "D6"])),
}


@pytest.mark.parametrize("edit,expected", WHAT_IF_CASES.values(), ids=WHAT_IF_CASES.keys())
def test_scenarios_and_watches_follow_the_edits(tmp_path, edit, expected):
    cells = "<sheetData>" + "".join(f'<row r="{r}"><c r="B{r}"><v>{r}</v></c></row>' for r in range(3, 7)) + "</sheetData>"
    vm = vorpane.load_workbook(X.write(tmp_path / "in.xlsx", X.package({"Sheet1": cells + WHAT_IF})))
    edit(vm)
    out = str(tmp_path / "out.xlsx")
    vm.save_workbook(out)
    X.parse_every_part(out)
    assert what_if(out) == expected
