"""Queued drawing edits and new charts reaching the saved package: a workbook whose drawings hold a
picture, a shape and a chart frame (built here with zipfile) gets edits and charts queued, is saved,
and the drawing parts must hold exactly the patched text, the new charts their parts, anchors,
relationships and content types, while every other part keeps its bytes; a failure fails the save
with OSError and publishes nothing."""
import os
import zipfile

import pytest

import vorpane

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PR = "http://schemas.openxmlformats.org/package/2006/relationships"
CT = "http://schemas.openxmlformats.org/package/2006/content-types"
DRAWINGML = "http://schemas.openxmlformats.org/drawingml/2006"
CHART_TYPE = "application/vnd.openxmlformats-officedocument.drawingml.chart+xml"
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
D1, D2 = "xl/drawings/drawing1.xml", "xl/drawings/drawing2.xml"
RELS1, RELS2 = "xl/drawings/_rels/drawing1.xml.rels", "xl/drawings/_rels/drawing2.xml.rels"
REGENERATED = {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
               "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/sharedStrings.xml", "xl/styles.xml"}


def rels(*items):
    body = "".join(f'<Relationship Id="{i}" Type="{R}/{t}" Target="{g}"/>' for i, t, g in items)
    return DECL + f'<Relationships xmlns="{PR}">{body}</Relationships>'


def marker(tag, col, row, col_off=0):
    return (f"<xdr:{tag}><xdr:col>{col}</xdr:col><xdr:colOff>{col_off}</xdr:colOff><xdr:row>{row}</xdr:row>"
            f"<xdr:rowOff>0</xdr:rowOff></xdr:{tag}>")


PICTURE = ('<xdr:oneCellAnchor>' + marker("from", 7, 0) + '<xdr:ext cx="9525" cy="9525"/><xdr:pic><xdr:nvPicPr>'
           '<xdr:cNvPr id="2" name="Picture 1" descr="logo"/><xdr:cNvPicPr/></xdr:nvPicPr><xdr:blipFill>'
           '<a:blip r:embed="rId1"/></xdr:blipFill><xdr:spPr><a:prstGeom prst="rect"><a:avLst/></a:prstGeom>'
           '</xdr:spPr></xdr:pic><xdr:clientData/></xdr:oneCellAnchor>')
SHAPE_FROM, SHAPE_TO = marker("from", 1, 1), marker("to", 4, 6, 190500)
SHAPE = ('<xdr:twoCellAnchor editAs="oneCell">' + SHAPE_FROM + SHAPE_TO + '<xdr:sp macro="" textlink="">'
         '<xdr:nvSpPr><xdr:cNvPr id="3" name="Box 1"/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr>'
         '<a:xfrm><a:off x="1" y="2"/><a:ext cx="3" cy="4"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom>'
         '<a:solidFill><a:srgbClr val="4472C4"/></a:solidFill><a:ln w="12700"><a:solidFill><a:srgbClr val="2F528F"/>'
         '</a:solidFill><a:prstDash val="solid"/></a:ln></xdr:spPr><xdr:txBody><a:bodyPr/><a:p><a:r>'
         '<a:rPr lang="en-US"/><a:t>Old</a:t></a:r><a:r><a:t> text</a:t></a:r></a:p></xdr:txBody></xdr:sp>'
         '<xdr:clientData/></xdr:twoCellAnchor>\n')
FRAME_FROM, FRAME_TO = marker("from", 9, 10), marker("to", 15, 25)
FRAME = ('<xdr:twoCellAnchor>' + FRAME_FROM + FRAME_TO + '<xdr:graphicFrame macro=""><xdr:nvGraphicFramePr>'
         '<xdr:cNvPr id="4" name="Chart 1"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm>'
         '<a:off x="0" y="0"/><a:ext cx="0" cy="0"/></xdr:xfrm><a:graphic>'
         f'<a:graphicData uri="{DRAWINGML}/chart"><c:chart xmlns:c="{DRAWINGML}/chart" r:id="rId2"/></a:graphicData>'
         '</a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:twoCellAnchor>')


def drawing(*anchors):
    return (DECL + f'<xdr:wsDr xmlns:xdr="{DRAWINGML}/spreadsheetDrawing" xmlns:a="{DRAWINGML}/main" '
            f'xmlns:r="{R}">' + "".join(anchors) + "</xdr:wsDr>")


CHART1 = (DECL + f'<c:chartSpace xmlns:c="{DRAWINGML}/chart"><c:chart><c:plotArea><c:layout/></c:plotArea>'
          '</c:chart></c:chartSpace>')


def package(*, styled=True, changes=None):
    """Sheet Data (drawing1: a picture, a shape, a chart frame) and sheet Other (drawing2: a shape, its
    relationships part holding rId1 to rId4); the chart style parts only when `styled`."""
    cells = "".join(f'<row r="{r}"><c r="A{r}" t="s"><v>{r - 2}</v></c><c r="B{r}"><v>{r * 10}</v></c></row>'
                    for r in (2, 3, 4))
    charts = ["xl/charts/chart1.xml"] + (["xl/charts/style1.xml", "xl/charts/colors1.xml"] if styled else [])
    parts = {
        "[Content_Types].xml": DECL + f'<Types xmlns="{CT}">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/>'
        '<Override PartName="/xl/workbook.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
        + "".join(f'<Override PartName="/xl/worksheets/sheet{i}.xml" '
                  'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
                  f'<Override PartName="/xl/drawings/drawing{i}.xml" '
                  'ContentType="application/vnd.openxmlformats-officedocument.drawing+xml"/>' for i in (1, 2))
        + f'<Override PartName="/xl/charts/chart1.xml" ContentType="{CHART_TYPE}"/>'
        '<Override PartName="/xl/sharedStrings.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>',
        "_rels/.rels": rels(("rId1", "officeDocument", "xl/workbook.xml")),
        "xl/workbook.xml": DECL + f'<workbook xmlns="{MAIN}" xmlns:r="{R}"><sheets>'
                                  '<sheet name="Data" sheetId="1" r:id="rId1"/>'
                                  '<sheet name="Other" sheetId="2" r:id="rId2"/></sheets></workbook>',
        "xl/_rels/workbook.xml.rels": rels(("rId1", "worksheet", "worksheets/sheet1.xml"),
                                           ("rId2", "worksheet", "worksheets/sheet2.xml"),
                                           ("rId3", "sharedStrings", "sharedStrings.xml")),
        "xl/sharedStrings.xml": DECL + f'<sst xmlns="{MAIN}" count="3" uniqueCount="3">'
                                       "<si><t>Jan</t></si><si><t>Feb</t></si><si><t>Mar</t></si></sst>",
        "xl/worksheets/sheet1.xml": DECL + f'<worksheet xmlns="{MAIN}" xmlns:r="{R}"><sheetData>{cells}</sheetData>'
                                           '<drawing r:id="rId1"/></worksheet>',
        "xl/worksheets/sheet2.xml": DECL + f'<worksheet xmlns="{MAIN}" xmlns:r="{R}"><sheetData/>'
                                           '<drawing r:id="rId1"/></worksheet>',
        "xl/worksheets/_rels/sheet1.xml.rels": rels(("rId1", "drawing", "../drawings/drawing1.xml")),
        "xl/worksheets/_rels/sheet2.xml.rels": rels(("rId1", "drawing", "../drawings/drawing2.xml")),
        D1: drawing(PICTURE, SHAPE, FRAME),
        RELS1: rels(("rId1", "image", "../media/image1.png"), ("rId2", "chart", "../charts/chart1.xml")),
        D2: drawing(SHAPE),
        RELS2: rels(*((f"rId{n}", "image", f"../media/image{n}.png") for n in (1, 2, 3, 4))),
        "xl/charts/chart1.xml": CHART1,
    }
    parts.update({f"xl/media/image{n}.png": f"png{n}" for n in (1, 2, 3, 4)})
    if styled:
        parts["xl/charts/style1.xml"] = DECL + '<cs:chartStyle xmlns:cs="http://schemas.microsoft.com/office/drawing/2012/chartStyle" id="201"/>'
        parts["xl/charts/colors1.xml"] = DECL + '<cs:colorStyle xmlns:cs="http://schemas.microsoft.com/office/drawing/2012/chartStyle" meth="cycle" id="10"/>'
        parts["xl/charts/_rels/chart1.xml.rels"] = rels(("rId1", "chartStyle", "style1.xml"))
    assert set(charts) <= set(parts)
    parts.update(changes or {})
    return parts


def write(path, parts):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts.items():
            z.writestr(zipfile.ZipInfo(name, (2022, 1, 2, 3, 4, 6)), text, zipfile.ZIP_DEFLATED)
    return str(path)


@pytest.fixture
def book(tmp_path):
    return write(tmp_path / "book.xlsx", package())


def replaced(text, *changes):
    """The text with each (old, new) pair replaced once, where old occurs exactly once."""
    for old, new in changes:
        assert text.count(old) == 1, old
        text = text.replace(old, new)
    return text


def new_anchor(from_cr, to_cr, frame_id, n, rid):
    """The anchor of chart-new-{n} as the save writes it."""
    return ('<xdr:twoCellAnchor>' + marker("from", *from_cr) + marker("to", *to_cr) +
            '<xdr:graphicFrame macro=""><xdr:nvGraphicFramePr>'
            f'<xdr:cNvPr id="{frame_id}" name="vorpane chart xl/charts/chart-new-{n}.xml"/><xdr:cNvGraphicFramePr/>'
            f'</xdr:nvGraphicFramePr><xdr:xfrm/><a:graphic><a:graphicData uri="{DRAWINGML}/chart">'
            f'<c:chart xmlns:c="{DRAWINGML}/chart" xmlns:r="{R}" r:id="{rid}"/></a:graphicData></a:graphic>'
            '</xdr:graphicFrame><xdr:clientData/></xdr:twoCellAnchor>')


def chart_rel(rid, n):
    return f'<Relationship Id="{rid}" Type="{R}/chart" Target="../charts/chart-new-{n}.xml"/>'


def save_and_compare(vm, source, target, expected, added=()):
    """Saves, loads the output back, and checks every part: the expected ones hold exactly their text,
    every other source part its bytes, and the only new parts are `added`."""
    vm.save_workbook(str(target))
    vorpane.load_workbook(str(target))
    with zipfile.ZipFile(source) as src, zipfile.ZipFile(target) as out:
        assert set(out.namelist()) - set(src.namelist()) - REGENERATED == set(added)
        assert set(src.namelist()) <= set(out.namelist())
        for name in src.namelist():
            if name in expected:
                assert out.read(name).decode() == expected[name], name
            elif name not in REGENERATED:
                assert out.read(name) == src.read(name), name
        return {name: out.read(name).decode() for name in added}, out.read("[Content_Types].xml").decode()


def test_every_shape_edit_lands_in_its_anchor(tmp_path, book):
    vm = vorpane.load_workbook(book)
    # Anchor cells count two-cell anchors only: 0 is the shape, 1 the chart frame.
    vm.set_drawing_anchor(D1, 0, 3, 2, 10, 6)
    vm.set_drawing_anchor(D1, 1, 1, 1, 1, 1)
    # Every other edit counts all anchors: 0 the picture, 1 the shape.
    vm.set_drawing_shape_name(D1, 1, "Box & <1>")
    vm.set_drawing_shape_description(D1, 0, "the logo")
    vm.set_drawing_shape_title(D1, 1, "T")
    vm.set_drawing_shape_text(D1, 1, "Hello")
    vm.set_drawing_shape_text_run(D1, 1, 1, " & world")
    vm.set_drawing_shape_hidden(D1, 0, True)
    vm.set_drawing_shape_rotation(D1, 1, 90)
    vm.set_drawing_shape_flip(D1, 1, True, None)
    vm.set_drawing_shape_fill(D1, 1, "#336699")
    vm.set_drawing_shape_line_color(D1, 1, "80ff0000")
    vm.set_drawing_shape_line_width(D1, 1, 2.5)
    vm.set_drawing_shape_line_dash(D1, 1, "DASH")
    vm.set_drawing_shape_geometry(D1, 1, "roundrect")
    shape = replaced(SHAPE, (SHAPE_FROM, marker("from", 1, 2)), (SHAPE_TO, marker("to", 5, 9, 190500)),
                     ('name="Box 1"/>', 'name="Box &amp; &lt;1&gt;" title="T"/>'),
                     ("<a:t>Old</a:t>", "<a:t>Hello</a:t>"), ("<a:t> text</a:t>", "<a:t> &amp; world</a:t>"),
                     ('<a:xfrm>', '<a:xfrm rot="5400000" flipH="1">'), ('prst="rect"', 'prst="roundRect"'),
                     ('val="4472C4"', 'val="336699"'), ('val="2F528F"', 'val="FF0000"'),
                     ('<a:ln w="12700">', '<a:ln w="31750">'), ('<a:prstDash val="solid"/>', '<a:prstDash val="dash"/>'))
    picture = replaced(PICTURE, ('descr="logo"/>', 'descr="the logo" hidden="1"/>'))
    frame = replaced(FRAME, (FRAME_FROM, marker("from", 0, 0)), (FRAME_TO, marker("to", 0, 0)))
    expected = {D1: drawing(picture, shape, frame)}
    save_and_compare(vm, book, tmp_path / "out.xlsx", expected)
    # The queue is read, not consumed: the next save applies the same edits again.
    save_and_compare(vm, book, tmp_path / "again.xlsx", expected)


@pytest.mark.parametrize("styled", [True, False], ids=["style parts", "no style parts"])
def test_new_charts_get_parts_anchors_and_relationships(tmp_path, styled):
    book = write(tmp_path / "book.xlsx", package(styled=styled))
    vm = vorpane.load_workbook(book)
    vm.set_drawing_shape_name(D1, 1, "Boxed")  # runs before the new chart's anchor goes in
    assert vm.add_chart(D1, "line", "Data!A2:A4", "Data!B2:B4") == "xl/charts/chart-new-1.xml"
    assert vm.add_chart(D2, "bar", "Data!$A$2:$A$4", "Data!$B$2:$B$4", "Sales", 2, 2, 3, 2) == \
        "xl/charts/chart-new-2.xml"
    assert vm.add_chart(D2, "pie", "Data!A2:A3", "Data!B2:B3") == "xl/charts/chart-new-3.xml"
    source = package(styled=styled)
    expected = {
        D1: drawing(PICTURE, replaced(SHAPE, ('name="Box 1"', 'name="Boxed"')),
                    FRAME + new_anchor((0, 0), (8, 15), 10000, 1, "rId3")),
        RELS1: source[RELS1].replace("</Relationships>", chart_rel("rId3", 1) + "</Relationships>"),
        D2: drawing(SHAPE + new_anchor((1, 1), (2, 3), 10001, 2, "rId5") + new_anchor((0, 0), (8, 15), 10002, 3, "rId6")),
        RELS2: source[RELS2].replace("</Relationships>", chart_rel("rId5", 2) + chart_rel("rId6", 3) + "</Relationships>"),
    }
    charts = [f"xl/charts/chart-new-{n}.xml" for n in (1, 2, 3)]
    chart_rels = [f"xl/charts/_rels/chart-new-{n}.xml.rels" for n in (1, 2, 3)] if styled else []
    added, types = save_and_compare(vm, book, tmp_path / "out.xlsx", expected, charts + chart_rels)
    for name in charts:
        assert f'<Override PartName="/{name}" ContentType="{CHART_TYPE}"/>' in types
    assert "<c:barChart>" in added[charts[1]] and "<c:f>Data!$B$2:$B$4</c:f>" in added[charts[1]]
    assert "Sales" in added[charts[1]] and "<c:pieChart>" in added[charts[2]]
    for name in chart_rels:
        assert len(added[name]) == 397 and 'Target="style1.xml"' in added[name] and 'Target="colors1.xml"' in added[name]


BAD_UTF8 = {D2: drawing(SHAPE).encode().replace(b"Box 1", b"Box \xe9")}


@pytest.mark.parametrize("queue,changes,message", [
    (lambda vm: vm.set_drawing_anchor(D1, 2, 1, 1, 1, 1), None, "drawing anchor index 2 is out of range"),
    (lambda vm: vm.set_drawing_shape_geometry(D1, 2, "ellipse"), None, "drawing shape is missing <a:prstGeom>"),
    (lambda vm: vm.set_drawing_shape_text_run(D1, 1, 2, "x"), None, "drawing shape text run index 2 is out of range"),
    (lambda vm: vm.set_drawing_shape_name(D2, 0, "n"), BAD_UTF8,
     "drawing part is not UTF-8 and cannot be safely rewritten: xl/drawings/drawing2.xml"),
    (lambda vm: vm.add_chart(D2, "line", "Data!A2:A4", "Data!B2:B4"), BAD_UTF8,
     "drawing part is not UTF-8 and cannot be safely rewritten: xl/drawings/drawing2.xml"),
    (lambda vm: vm.add_chart(D2, "line", "Data!A2:A4", "Data!B2:B4"),
     {RELS2: rels(("rId9", "chart", "../charts/chart-new-1.xml"))},
     "drawing relationship target already exists: xl/charts/chart-new-1.xml"),
    (lambda vm: vm.add_chart(D2, "line", "Data!A2:A4", "Data!B2:B4"),
     {D2: DECL + f'<xdr:wsDr xmlns:xdr="{DRAWINGML}/spreadsheetDrawing"/>'},
     "drawing part is missing </xdr:wsDr>"),
], ids=["anchor index", "no geometry", "run index", "not UTF-8", "chart on non-UTF-8", "target taken", "no root end"])
def test_failure_fails_the_save_and_publishes_nothing(tmp_path, queue, changes, message):
    book = write(tmp_path / "book.xlsx", package(changes=changes))
    vm = vorpane.load_workbook(book)
    vm.set_drawing_shape_title(D1, 1, "kept")
    queue(vm)
    target = tmp_path / "out.xlsx"
    target.write_bytes(b"previous")
    with pytest.raises(OSError) as info:
        vm.save_workbook(str(target))
    assert str(info.value) == message
    assert target.read_bytes() == b"previous"
    assert sorted(os.listdir(tmp_path)) == ["book.xlsx", "out.xlsx"]


def test_a_drawing_nothing_names_is_copied_raw(tmp_path):
    # Not UTF-8, but no edit names it: its bytes are carried over untouched.
    book = write(tmp_path / "book.xlsx", package(changes=BAD_UTF8))
    vm = vorpane.load_workbook(book)
    vm.set_drawing_shape_name(D1, 1, "Only here")
    save_and_compare(vm, book, tmp_path / "out.xlsx", {D1: drawing(PICTURE, replaced(SHAPE, ('name="Box 1"', 'name="Only here"')), FRAME)})
