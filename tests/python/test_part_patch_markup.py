"""Chart, drawing and pivot-cache edits land in elements only: a comment, CDATA section or processing
instruction that holds what looks like the element is left as written and the real element is patched;
a part that is not well-formed fails the save with a message naming it, and nothing is published."""
import os
import zipfile

import pytest

import vorpane

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PR = "http://schemas.openxmlformats.org/package/2006/relationships"
CT = "http://schemas.openxmlformats.org/package/2006/content-types"
DRAWINGML = "http://schemas.openxmlformats.org/drawingml/2006"
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
CHART, DRAWING, CACHE = "xl/charts/chart1.xml", "xl/drawings/drawing1.xml", "xl/pivotCache/pivotCacheDefinition1.xml"


def rels(*items):
    body = "".join(f'<Relationship Id="{i}" Type="{R}/{t}" Target="{g}"/>' for i, t, g in items)
    return DECL + f'<Relationships xmlns="{PR}">{body}</Relationships>'


def chart(body):
    return (DECL + f'<c:chartSpace xmlns:c="{DRAWINGML}/chart" xmlns:a="{DRAWINGML}/main">{body}</c:chartSpace>'
            "\n<!-- saved by hand -->")


def drawing(shape):
    return (DECL + f'<xdr:wsDr xmlns:xdr="{DRAWINGML}/spreadsheetDrawing" xmlns:a="{DRAWINGML}/main">'
            '<xdr:twoCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row>'
            '<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>4</xdr:col><xdr:colOff>0</xdr:colOff>'
            f'<xdr:row>6</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:sp macro="" textlink="">{shape}</xdr:sp>'
            '<xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>')


def cache(fields):
    return (DECL + f'<pivotCacheDefinition xmlns="{MAIN}"><cacheSource type="worksheet">'
            f'<worksheetSource ref="A1:B2" sheet="Data"/></cacheSource><cacheFields count="2">{fields}'
            '</cacheFields></pivotCacheDefinition>')


PLOT = "<c:plotArea><c:layout/></c:plotArea>"
SHAPE = ('<xdr:nvSpPr><xdr:cNvPr id="3" name="Box 1"/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr/>'
         '<xdr:txBody><a:bodyPr/><a:p><a:r><a:t>Old</a:t></a:r></a:p></xdr:txBody>')
FIELDS = ('<cacheField name="Item" numFmtId="0"><sharedItems/></cacheField>'
          '<cacheField name="Qty" numFmtId="0"><sharedItems/></cacheField>')
PARTS = {CHART: chart(f"<c:style val='2'/><c:chart>{PLOT}</c:chart>"), DRAWING: drawing(SHAPE), CACHE: cache(FIELDS)}


def package(changes):
    parts = dict(PARTS, **changes)
    overrides = {
        "/xl/workbook.xml": "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
        "/xl/worksheets/sheet1.xml": "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml",
        "/" + DRAWING: "application/vnd.openxmlformats-officedocument.drawing+xml",
        "/" + CHART: "application/vnd.openxmlformats-officedocument.drawingml.chart+xml",
        "/" + CACHE: "application/vnd.openxmlformats-officedocument.spreadsheetml.pivotCacheDefinition+xml",
    }
    parts.update({
        "[Content_Types].xml": DECL + f'<Types xmlns="{CT}">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        + "".join(f'<Override PartName="{k}" ContentType="{v}"/>' for k, v in overrides.items()) + "</Types>",
        "_rels/.rels": rels(("rId1", "officeDocument", "xl/workbook.xml")),
        "xl/workbook.xml": DECL + f'<workbook xmlns="{MAIN}" xmlns:r="{R}"><sheets>'
                                  '<sheet name="Data" sheetId="1" r:id="rId1"/></sheets>'
                                  '<pivotCaches><pivotCache cacheId="1" r:id="rId2"/></pivotCaches></workbook>',
        "xl/_rels/workbook.xml.rels": rels(("rId1", "worksheet", "worksheets/sheet1.xml"),
                                           ("rId2", "pivotCacheDefinition", "pivotCache/pivotCacheDefinition1.xml")),
        "xl/worksheets/sheet1.xml": DECL + f'<worksheet xmlns="{MAIN}" xmlns:r="{R}"><sheetData>'
                                           '<row r="1"><c r="A1"><v>1</v></c></row></sheetData>'
                                           '<drawing r:id="rId1"/></worksheet>',
        "xl/worksheets/_rels/sheet1.xml.rels": rels(("rId1", "drawing", "../drawings/drawing1.xml")),
        "xl/drawings/_rels/drawing1.xml.rels": rels(("rId1", "chart", "../charts/chart1.xml")),
    })
    return parts


def write(path, parts):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts.items():
            z.writestr(name, text.encode() if isinstance(text, str) else text)
    return str(path)


RICH = ("<c:title><c:tx><c:rich><a:bodyPr/><a:p><a:pPr><a:defRPr/></a:pPr><a:r><a:t>T</a:t></a:r></a:p>"
        "</c:rich></c:tx></c:title>")
AXIS = ('<c:valAx><c:axId val="1"/><c:delete val="0"/>{}<c:numFmt formatCode="General" sourceLinked="1"/>'
        '<c:crossAx val="2"/></c:valAx>')

# (part, its source text, the edit, its expected text after the save). Each source hides a decoy of
# the edited element (or its end) in a comment, a CDATA section or a processing instruction.
CASES = {
    "style only in a comment: inserted": (
        CHART, chart(f"<!-- <c:style val='9'/> --><c:chart>{PLOT}</c:chart>"),
        lambda vm: vm.set_chart_style(CHART, 30),
        chart(f'<!-- <c:style val=\'9\'/> --><c:style val="30"/><c:chart>{PLOT}</c:chart>')),
    "style after a commented one: replaced": (
        CHART, chart(f"<!-- <c:style val='9'/> --><c:style val='2'/><c:chart>{PLOT}</c:chart>"),
        lambda vm: vm.set_chart_style(CHART, 30),
        chart(f"<!-- <c:style val='9'/> --><c:style val='30'/><c:chart>{PLOT}</c:chart>")),
    "title end inside an instruction": (
        CHART, chart("<c:chart><c:title><?note </c:title>?><c:tx><c:rich><a:p><a:r><a:t>Old</a:t></a:r></a:p>"
                     f"</c:rich></c:tx></c:title>{PLOT}</c:chart>"),
        lambda vm: vm.set_chart_title(CHART, "New & <b>"),
        chart("<c:chart><c:title><?note </c:title>?><c:tx><c:rich><a:p><a:r><a:t>New &amp; &lt;b&gt;</a:t></a:r>"
              f"</a:p></c:rich></c:tx></c:title>{PLOT}</c:chart>")),
    "unterminated-looking title in a comment": (
        CHART, chart(f"<c:chart><!-- <c:title> dropped -->{PLOT}</c:chart>"),
        lambda vm: vm.set_chart_title(CHART, "T"),
        chart(f"<c:chart><!-- <c:title> dropped -->{RICH}{PLOT}</c:chart>")),
    "axis opened in a comment": (
        CHART, chart("<c:chart><c:plotArea><!-- <c:valAx> old axis -->" + AXIS.format("") + "</c:plotArea></c:chart>"),
        lambda vm: vm.set_chart_axis_title(CHART, 0, "T"),
        chart("<c:chart><c:plotArea><!-- <c:valAx> old axis -->" + AXIS.format(RICH) + "</c:plotArea></c:chart>")),
    "legend end in a comment": (
        CHART, chart(f'<c:chart>{PLOT}<c:legend><c:legendPos val="r"/><!-- </c:legend> --></c:legend></c:chart>'),
        lambda vm: vm.set_chart_legend_overlay(CHART, True),
        chart(f'<c:chart>{PLOT}<c:legend><c:legendPos val="r"/><!-- </c:legend> --><c:overlay val="1"/>'
              '</c:legend></c:chart>')),
    "run text in CDATA": (
        DRAWING, drawing(SHAPE.replace("<a:t>Old</a:t>", "<a:t><![CDATA[a</a:t>b]]></a:t>")),
        lambda vm: vm.set_drawing_shape_text(DRAWING, 0, "New"),
        drawing(SHAPE.replace("<a:t>Old</a:t>", "<a:t>New</a:t>"))),
    "shape name in a comment": (
        DRAWING, drawing('<!-- <xdr:cNvPr id="9" name="Gone"/> -->' + SHAPE),
        lambda vm: vm.set_drawing_shape_name(DRAWING, 0, "Box 2"),
        drawing('<!-- <xdr:cNvPr id="9" name="Gone"/> -->' + SHAPE.replace("Box 1", "Box 2"))),
    "cache field in a comment": (
        CACHE, cache('<!-- <cacheField name="Gone"/> -->' + FIELDS),
        lambda vm: vm.set_pivot_cache_field_caption(CACHE, 0, "Name"),
        cache('<!-- <cacheField name="Gone"/> -->' + FIELDS.replace('"Item"', '"Name"'))),
}


@pytest.mark.parametrize("part, source, queue, expected", CASES.values(), ids=CASES.keys())
def test_edits_land_in_elements_not_in_markup(tmp_path, part, source, queue, expected):
    book = write(tmp_path / "book.xlsx", package({part: source}))
    vm = vorpane.load_workbook(book)
    queue(vm)
    out = tmp_path / "out.xlsx"
    vm.save_workbook(str(out))
    with zipfile.ZipFile(out) as z:
        assert z.read(part).decode() == expected
    vorpane.load_workbook(str(out))


MC = "http://schemas.openxmlformats.org/markup-compatibility/2006"
C14 = "http://schemas.microsoft.com/office/drawing/2007/8/2/chart"


def chart_as(root, body):
    """A chart part whose root declares its namespaces as `root` says (a default namespace, another prefix)."""
    return DECL + root.format(body=body, c=f"{DRAWINGML}/chart", a=f"{DRAWINGML}/main")


NEWER_STYLE = (f'<mc:AlternateContent xmlns:mc="{MC}"><mc:Choice Requires="c14" xmlns:c14="{C14}">'
               '<c14:style val="102"/></mc:Choice><mc:Fallback><c:style val="2"/></mc:Fallback></mc:AlternateContent>')

# (part, its source text, the edit, its expected text after the save): each edit leaves a part the
# schema accepts, whatever prefixes and quotes the part uses.
VALID = {
    "a new legend follows the plot area": (
        CHART, chart(f'<c:chart>{PLOT}<c:plotVisOnly val="1"/></c:chart>'),
        lambda vm: vm.set_chart_legend_position(CHART, "b"),
        chart(f'<c:chart>{PLOT}<c:legend><c:legendPos val="b"/><c:layout/></c:legend><c:plotVisOnly val="1"/>'
              '</c:chart>')),
    "a legend without a position takes one first": (
        CHART, chart(f'<c:chart>{PLOT}<c:legend><c:overlay val="0"/></c:legend></c:chart>'),
        lambda vm: vm.set_chart_legend_position(CHART, "t"),
        chart(f'<c:chart>{PLOT}<c:legend><c:legendPos val="t"/><c:overlay val="0"/></c:legend></c:chart>')),
    "empty shape properties take the fill": (
        DRAWING, drawing(SHAPE),
        lambda vm: vm.set_drawing_shape_fill(DRAWING, 0, "FF336699"),
        drawing(SHAPE.replace("<xdr:spPr/>", '<xdr:spPr><a:solidFill><a:srgbClr val="336699"/></a:solidFill>'
                                             "</xdr:spPr>"))),
    "the fill goes before the outline and replaces no fill": (
        DRAWING, drawing(SHAPE.replace("<xdr:spPr/>", '<xdr:spPr><a:prstGeom prst="rect"/><a:noFill/><a:ln><a:solidFill>'
                                                      '<a:srgbClr val="000000"/></a:solidFill></a:ln></xdr:spPr>')),
        lambda vm: vm.set_drawing_shape_fill(DRAWING, 0, "FF336699"),
        drawing(SHAPE.replace("<xdr:spPr/>", '<xdr:spPr><a:prstGeom prst="rect"/><a:solidFill><a:srgbClr val="336699"/>'
                                             '</a:solidFill><a:ln><a:solidFill><a:srgbClr val="000000"/></a:solidFill>'
                                             '</a:ln></xdr:spPr>'))),
    "a chart in the default namespace": (
        CHART, chart_as('<chartSpace xmlns="{c}" xmlns:a="{a}">{body}</chartSpace>', f"<chart>{PLOT.replace('c:', '')}</chart>"),
        lambda vm: (vm.set_chart_style(CHART, 30), vm.set_chart_title(CHART, "T")),
        chart_as('<chartSpace xmlns="{c}" xmlns:a="{a}">{body}</chartSpace>',
                 '<style val="30"/><chart>' + RICH.replace("c:", "") + f"{PLOT.replace('c:', '')}</chart>")),
    "a chart under other prefixes": (
        CHART, chart_as('<x:chartSpace xmlns:x="{c}" xmlns:d="{a}">{body}</x:chartSpace>',
                        f"<x:chart>{PLOT.replace('c:', 'x:')}</x:chart>"),
        lambda vm: vm.set_chart_title(CHART, "T"),
        chart_as('<x:chartSpace xmlns:x="{c}" xmlns:d="{a}">{body}</x:chartSpace>',
                 "<x:chart>" + RICH.replace("c:", "x:").replace("a:", "d:").replace(
                     "<x:rich>", f'<x:rich xmlns:a="{DRAWINGML}/main">') + f"{PLOT.replace('c:', 'x:')}</x:chart>")),
    "single-quoted attributes": (
        CHART, chart(f"<c:chart>{PLOT}<c:legend><c:legendPos val='r'/></c:legend></c:chart>"),
        lambda vm: vm.set_chart_legend_position(CHART, "l"),
        chart(f"<c:chart>{PLOT}<c:legend><c:legendPos val='l'/></c:legend></c:chart>")),
    "both choices of a newer style": (
        CHART, chart(f"{NEWER_STYLE}<c:chart>{PLOT}</c:chart>"),
        lambda vm: vm.set_chart_style(CHART, 30),
        chart(NEWER_STYLE.replace('"102"', '"130"').replace('"2"', '"30"') + f"<c:chart>{PLOT}</c:chart>")),
}


@pytest.mark.parametrize("part, source, queue, expected", VALID.values(), ids=VALID.keys())
def test_edits_keep_the_part_valid(tmp_path, part, source, queue, expected):
    test_edits_land_in_elements_not_in_markup(tmp_path, part, source, queue, expected)


# (part, a text that is not well-formed, an edit of that part).
MALFORMED = {
    "crossed elements": (CHART, chart(f"<c:chart>{PLOT}<c:legend></c:chart></c:legend>"),
                         lambda vm: vm.set_chart_style(CHART, 3)),
    "comment never closed": (CHART, chart(f"<!-- <c:style val='9'/> <c:chart>{PLOT}</c:chart>"),
                             lambda vm: vm.set_chart_style(CHART, 3)),
    "CDATA never closed": (DRAWING, drawing(SHAPE.replace("<a:t>Old</a:t>", "<a:t><![CDATA[Old</a:t>")),
                           lambda vm: vm.set_drawing_shape_text(DRAWING, 0, "x")),
    "tag name running into the next tag": (
        CHART, chart(f"<c:chart>{PLOT}<c:catAx><c:axId val='1'/><c:mino&#xrTickMark<c:numFmt formatCode='0'/>"
                     "</c:catAx></c:chart>"),
        lambda vm: vm.set_chart_axis_title(CHART, 0, "Month")),
    "unclosed root": (CACHE, cache(FIELDS)[:-len("</pivotCacheDefinition>")],
                      lambda vm: vm.set_pivot_cache_refresh_on_load(CACHE, True)),
}


@pytest.mark.parametrize("part, source, queue", MALFORMED.values(), ids=MALFORMED.keys())
def test_a_part_that_is_not_well_formed_is_refused_by_name(tmp_path, part, source, queue):
    book = write(tmp_path / "book.xlsx", package({part: source}))
    vm = vorpane.load_workbook(book)
    queue(vm)
    target = tmp_path / "out.xlsx"
    target.write_bytes(b"previous")
    with pytest.raises(OSError, match=f"^part {part} is not well-formed XML: "):
        vm.save_workbook(str(target))
    assert target.read_bytes() == b"previous"
    assert sorted(os.listdir(tmp_path)) == ["book.xlsx", "out.xlsx"]


def test_a_new_chart_on_a_drawing_without_the_drawingml_prefix_declares_it(tmp_path):
    bare = DECL + f'<xdr:wsDr xmlns:xdr="{DRAWINGML}/spreadsheetDrawing"></xdr:wsDr>'
    vm = vorpane.load_workbook(write(tmp_path / "book.xlsx", package({DRAWING: bare})))
    vm.add_chart(DRAWING, "line", "Data!A1:A1", "Data!A1:A1")
    vm.save_workbook(str(tmp_path / "out.xlsx"))
    with zipfile.ZipFile(tmp_path / "out.xlsx") as z:
        assert f'<a:graphic xmlns:a="{DRAWINGML}/main">' in z.read(DRAWING).decode()
    vorpane.load_workbook(str(tmp_path / "out.xlsx"))


@pytest.mark.parametrize("edit", [lambda vm: vm.set_chart_title(CHART, "Sales"),
                                  lambda vm: vm.set_chart_axis_title(CHART, 0, "Month")])
def test_a_title_on_a_chart_without_the_drawingml_prefix_declares_it(tmp_path, edit):
    bare = (DECL + f'<c:chartSpace xmlns:c="{DRAWINGML}/chart"><c:chart><c:plotArea><c:layout/><c:barChart>'
            '<c:axId val="1"/></c:barChart><c:catAx><c:axId val="1"/><c:crossAx val="2"/></c:catAx>'
            '</c:plotArea></c:chart></c:chartSpace>')
    vm = vorpane.load_workbook(write(tmp_path / "book.xlsx", package({CHART: bare})))
    edit(vm)
    vm.save_workbook(str(tmp_path / "out.xlsx"))
    with zipfile.ZipFile(tmp_path / "out.xlsx") as z:
        assert f'<c:rich xmlns:a="{DRAWINGML}/main">' in z.read(CHART).decode()
    vorpane.load_workbook(str(tmp_path / "out.xlsx"))
