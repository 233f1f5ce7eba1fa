"""Row, column and sheet edits against the chart, drawing and pivot parts of a loaded package: an edit
that those parts would not survive is refused when it is asked for, before anything changes; edits on
sheets nothing refers to go through and save; cell comments and their boxes follow row and column edits."""
import xml.etree.ElementTree as ET

import pytest

import vorpane

from xlsx_parts import DECL, MAIN, package, parse_every_part, part_text, write

GUARD = ("OOXML structural edit rejected: chart/drawing or pivot references cannot yet be rewritten safely; "
         "save without the structural edit or use a workbook without these objects")
DRAWINGML = "http://schemas.openxmlformats.org/drawingml/2006"
CHART_TYPE = "application/vnd.openxmlformats-officedocument.drawingml.chart+xml"
CELLS = '<sheetData><row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>2</v></c></row></sheetData>'
FRAME = ('<xdr:twoCellAnchor><xdr:from><xdr:col>0</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>0</xdr:row>'
         '<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>5</xdr:col><xdr:colOff>0</xdr:colOff>'
         '<xdr:row>9</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:graphicFrame macro=""><xdr:nvGraphicFramePr>'
         '<xdr:cNvPr id="2" name="Chart 1"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm/><a:graphic>'
         f'<a:graphicData uri="{DRAWINGML}/chart"><c:chart xmlns:c="{DRAWINGML}/chart" r:id="rId1"/>'
         '</a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:twoCellAnchor>')
CHART = (DECL + f'<c:chartSpace xmlns:c="{DRAWINGML}/chart"><c:chart><c:plotArea><c:lineChart><c:ser>'
         "<c:val><c:numRef><c:f>'Sales Data'!$A$1:$B$1</c:f></c:numRef></c:val></c:ser></c:lineChart>"
         '</c:plotArea></c:chart></c:chartSpace>')


def chart_book(tmp_path):
    """Sales Data (named by the chart's series), Host (holds the chart's frame), Free (nothing refers to it)."""
    return write(tmp_path / "chart.xlsx", package(
        {"Sales Data": CELLS, "Host": CELLS + '<drawing r:id="rId1"/>', "Free": CELLS},
        sheet_rels={1: [("rId1", "drawing", "../drawings/drawing1.xml")]},
        extra_parts={
            "xl/drawings/drawing1.xml": DECL + f'<xdr:wsDr xmlns:xdr="{DRAWINGML}/spreadsheetDrawing" '
                                               f'xmlns:a="{DRAWINGML}/main" xmlns:r="http://schemas.openxmlformats'
                                               f'.org/officeDocument/2006/relationships">{FRAME}</xdr:wsDr>',
            "xl/drawings/_rels/drawing1.xml.rels": DECL + '<Relationships xmlns="http://schemas.openxmlformats.org/'
            'package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/'
            'officeDocument/2006/relationships/chart" Target="../charts/chart1.xml"/></Relationships>',
            "xl/charts/chart1.xml": CHART},
        overrides={"/xl/drawings/drawing1.xml": "application/vnd.openxmlformats-officedocument.drawing+xml",
                   "/xl/charts/chart1.xml": CHART_TYPE}))


@pytest.mark.parametrize("edit", [
    lambda vm: vm.insert_rows(1, sheet="Sales Data"),
    lambda vm: vm.delete_cols(1, sheet="Host"),
    lambda vm: vm.run('Sub Main()\nWorksheets("Sales Data").Activate\nRows(1).Delete\nEnd Sub\n', "Main"),
    lambda vm: vm.delete_sheet("Free"),
    lambda vm: vm.move_sheet("Free", 0),
    lambda vm: (vm.rename_sheet("Sales Data", "Renamed"), vm.insert_cols(1, sheet="Renamed")),
])
def test_edits_the_chart_would_not_survive_are_refused_at_once(tmp_path, edit):
    vm = vorpane.load_workbook(chart_book(tmp_path))
    with pytest.raises(Exception) as info:
        edit(vm)
    assert GUARD in str(info.value)
    for sheet in vm.sheet_names():
        assert vm.get_range("A1:B1", sheet=sheet) == [[1, 2]]
    vm.save_workbook(str(tmp_path / "out.xlsx"))
    parse_every_part(tmp_path / "out.xlsx")


def test_edits_on_sheets_nothing_refers_to_are_saved(tmp_path):
    source = chart_book(tmp_path)
    vm = vorpane.load_workbook(source)
    vm.insert_rows(1, sheet="Free")
    vm.delete_cols(1, sheet="Free")
    vm.rename_sheet("Host", "Chart Host")
    out = tmp_path / "out.xlsx"
    vm.save_workbook(str(out))
    parse_every_part(out)
    assert part_text(out, "xl/charts/chart1.xml") == CHART
    again = vorpane.load_workbook(str(out))
    assert again.get_range("A1:A2", sheet="Free") == [[None], [2]]
    assert sorted(again.sheet_names()) == ["chart host", "free", "sales data"]


NOTE = ('<v:shape type="#_x0000_t202" style="visibility:hidden"><v:textbox/><x:ClientData ObjectType="Note">'
        '<x:MoveWithCells/><x:Anchor>{anchor}</x:Anchor><x:AutoFill>False</x:AutoFill>'
        '<x:Row>{row}</x:Row><x:Column>{col}</x:Column></x:ClientData></v:shape>')
VML = ('<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office" '
       'xmlns:x="urn:schemas-microsoft-com:office:excel">{}</xml>')


def comments_book(tmp_path):
    comments = (DECL + f'<comments xmlns="{MAIN}"><authors><author>a</author></authors><commentList>'
                '<comment ref="B2" authorId="0"><text><t>first</t></text></comment>'
                '<comment ref="C4" authorId="0"><text><t>second</t></text></comment></commentList></comments>')
    boxes = VML.format(NOTE.format(anchor="2, 15, 0, 10, 4, 15, 4, 4", row=1, col=1) +
                       NOTE.format(anchor="3, 15, 2, 10, 5, 15, 6, 4", row=3, col=2))
    return write(tmp_path / "notes.xlsx", package(
        {"Data": CELLS + '<legacyDrawing r:id="rId2"/>'},
        sheet_rels={0: [("rId1", "comments", "../comments1.xml"), ("rId2", "vmlDrawing", "../drawings/vml1.vml")]},
        extra_parts={"xl/comments1.xml": comments, "xl/drawings/vml1.vml": boxes},
        overrides={"/xl/comments1.xml": "application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml"}))


def notes(path):
    root = ET.fromstring(part_text(path, "xl/comments1.xml"))
    refs = [c.get("ref") for c in root.iter(f"{{{MAIN}}}comment")]
    vml = part_text(path, "xl/drawings/vml1.vml")
    boxes = [(int(r), int(c)) for r, c in zip(vml.split("<x:Row>")[1:], vml.split("<x:Column>")[1:])
             for r, c in [(r.split("<")[0], c.split("<")[0])]]
    anchors = [a.split("<")[0] for a in vml.split("<x:Anchor>")[1:]]
    return refs, boxes, anchors


@pytest.mark.parametrize("edit, expected", [
    (lambda vm: vm.insert_rows(1, 2, sheet="Data"),
     (["B4", "C6"], [(3, 1), (5, 2)], ["2, 15, 2, 10, 4, 15, 6, 4", "3, 15, 4, 10, 5, 15, 8, 4"])),
    (lambda vm: vm.insert_cols(3, sheet="Data"),
     (["B2", "D4"], [(1, 1), (3, 3)], ["2, 15, 0, 10, 4, 15, 4, 4", "4, 15, 2, 10, 6, 15, 6, 4"])),
    (lambda vm: vm.delete_rows(2, sheet="Data"),
     (["C3"], [(2, 2)], ["3, 15, 1, 10, 5, 15, 5, 4"])),
])
def test_comments_and_their_boxes_follow_line_edits(tmp_path, edit, expected):
    vm = vorpane.load_workbook(comments_book(tmp_path))
    edit(vm)
    out = tmp_path / "out.xlsx"
    vm.save_workbook(str(out))
    parse_every_part(out)
    assert notes(out) == expected
    vorpane.load_workbook(str(out))
