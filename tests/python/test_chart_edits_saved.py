"""Queued chart edits reaching the saved package: a workbook with a bar, a line and a combination chart
(built here with zipfile) gets edits queued, is saved, and the edited chart part must hold exactly the
patched text while every other part keeps its bytes; a patcher's message fails the save with OSError,
publishes nothing and leaves the edits queued."""
import os
import re
import zipfile

import pytest

import vorpane

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PR = "http://schemas.openxmlformats.org/package/2006/relationships"
CT = "http://schemas.openxmlformats.org/package/2006/content-types"
DRAWINGML = "http://schemas.openxmlformats.org/drawingml/2006"
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
BAR, LINE, COMBO = (f"xl/charts/chart{i}.xml" for i in (1, 2, 3))
# Written anew by every save of a loaded package, so never compared byte for byte.
REGENERATED = {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
               "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/sharedStrings.xml", "xl/styles.xml"}


def rels(*items):
    body = "".join(f'<Relationship Id="{i}" Type="{R}/{t}" Target="{g}"/>' for i, t, g in items)
    return DECL + f'<Relationships xmlns="{PR}">{body}</Relationships>'


def series(idx, column, *, after_name="", after_values=""):
    """One series over Data!A2:A4 (categories) and the given column (name in row 1, values below)."""
    return (f'<c:ser><c:idx val="{idx}"/><c:order val="{idx}"/>'
            f'<c:tx><c:strRef><c:f>Data!${column}$1</c:f><c:strCache><c:ptCount val="1"/>'
            f'<c:pt idx="0"><c:v>{column}</c:v></c:pt></c:strCache></c:strRef></c:tx>{after_name}'
            '<c:cat><c:strRef><c:f>Data!$A$2:$A$4</c:f><c:strCache><c:ptCount val="3"/><c:pt idx="0"><c:v>Jan</c:v>'
            '</c:pt><c:pt idx="1"><c:v>Feb</c:v></c:pt><c:pt idx="2"><c:v>Mar</c:v></c:pt></c:strCache></c:strRef>'
            f'</c:cat>\n<c:val><c:numRef><c:f>Data!${column}$2:${column}$4</c:f><c:numCache>'
            '<c:formatCode>General</c:formatCode><c:ptCount val="3"/><c:pt idx="0"><c:v>1</c:v></c:pt>'
            '<c:pt idx="1"><c:v>2</c:v></c:pt><c:pt idx="2"><c:v>3</c:v></c:pt></c:numCache></c:numRef></c:val>'
            f'{after_values}</c:ser>')


BAR_SERIES = '<c:spPr><a:solidFill><a:schemeClr val="accent1"/></a:solidFill></c:spPr><c:invertIfNegative val="0"/>'
LINE_SERIES = ('<c:spPr><a:ln w="28575"><a:solidFill><a:srgbClr val="4472C4"/></a:solidFill></a:ln></c:spPr>'
               '<c:marker><c:symbol val="none"/></c:marker>')


def axis(kind, own, other, position):
    return (f"<c:{kind}><c:axId val=\"{own}\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling>"
            f'<c:delete val="0"/><c:axPos val="{position}"/><c:numFmt formatCode="General" sourceLinked="1"/>'
            '<c:majorTickMark val="out"/><c:minorTickMark val="none"/><c:tickLblPos val="nextTo"/>'
            f'<c:crossAx val="{other}"/></c:{kind}>\n')


def chart(body, *, head="", legend=""):
    return (DECL + f'<c:chartSpace xmlns:c="{DRAWINGML}/chart" xmlns:a="{DRAWINGML}/main" xmlns:r="{R}">'
            f'<c:date1904 val="0"/><c:lang val="en-US"/>{head}<c:chart>\r\n{body}{legend}'
            '<c:plotVisOnly val="1"/></c:chart><c:txPr><a:bodyPr/><a:p><a:endParaRPr lang="en-US"/></a:p></c:txPr>'
            '</c:chartSpace>')


CHARTS = {
    # A clustered column chart with a style, no title and no legend.
    BAR: chart('<c:autoTitleDeleted val="0"/><c:plotArea><c:layout/><c:barChart><c:barDir val="col"/>'
               f'<c:grouping val="clustered"/>{series(0, "B", after_name=BAR_SERIES)}<c:gapWidth val="219"/>'
               '<c:axId val="11"/><c:axId val="12"/></c:barChart>'
               f'{axis("catAx", 11, 12, "b")}{axis("valAx", 12, 11, "l")}</c:plotArea>',
               head="<c:style val='2'/>"),
    # A line chart with a title and a legend, no style element.
    LINE: chart('<c:title><c:tx><c:rich><a:bodyPr/><a:p><a:r><a:rPr b="1"/><a:t>Old title</a:t></a:r>'
                '<a:r><a:t> (2024)</a:t></a:r></a:p></c:rich></c:tx><c:overlay val="0"/></c:title>'
                '<c:plotArea><c:lineChart><c:grouping val="standard"/>'
                f'{series(0, "C", after_name=LINE_SERIES, after_values="<c:smooth val=\"0\"/>")}'
                '<c:marker val="1"/><c:axId val="21"/><c:axId val="22"/></c:lineChart>'
                f'{axis("catAx", 21, 22, "b")}{axis("valAx", 22, 21, "l")}</c:plotArea>',
                legend='<c:legend><c:legendPos val="r"/></c:legend>'),
    # Two column series with data labels and a line series on a secondary axis.
    COMBO: chart('<c:plotArea><c:barChart><c:barDir val="col"/>'
                 f'{series(0, "B", after_name=BAR_SERIES)}{series(1, "C", after_name=BAR_SERIES)}'
                 '<c:dLbls><c:showVal val="1"/></c:dLbls><c:axId val="31"/><c:axId val="32"/></c:barChart>'
                 '<c:lineChart>'
                 f'{series(2, "D", after_name=LINE_SERIES, after_values="<c:smooth val=\"0\"/>")}'
                 '<c:axId val="33"/><c:axId val="34"/></c:lineChart>'
                 f'{axis("catAx", 31, 32, "b")}{axis("valAx", 32, 31, "l")}'
                 f'{axis("valAx", 34, 33, "r")}{axis("catAx", 33, 34, "b")}</c:plotArea>',
                 legend='<c:legend><c:legendPos val="b"/><c:overlay val="0"/></c:legend>'),
}


def frame(n):
    return (f'<xdr:twoCellAnchor><xdr:from><xdr:col>{5 * n}</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>6</xdr:row>'
            f'<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>{5 * n + 4}</xdr:col><xdr:colOff>0</xdr:colOff>'
            '<xdr:row>20</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:graphicFrame macro="">'
            f'<xdr:nvGraphicFramePr><xdr:cNvPr id="{n + 2}" name="Chart {n + 1}"/><xdr:cNvGraphicFramePr/>'
            '</xdr:nvGraphicFramePr><xdr:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/></xdr:xfrm><a:graphic>'
            f'<a:graphicData uri="{DRAWINGML}/chart"><c:chart xmlns:c="{DRAWINGML}/chart" r:id="rId{n + 1}"/>'
            '</a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:twoCellAnchor>')


def package():
    cells = "".join(f'<row r="{r}"><c r="A{r}" t="s"><v>{r + 2}</v></c>'
                    + "".join(f'<c r="{col}{r}"><v>{r * k}</v></c>' for k, col in enumerate("BCD", 1)) + "</row>"
                    for r in (2, 3, 4))
    parts = {
        "[Content_Types].xml": DECL + f'<Types xmlns="{CT}">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/xl/workbook.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
        + "".join(f'<Override PartName="/xl/worksheets/sheet{i}.xml" '
                  'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
                  for i in (1, 2)) +
        '<Override PartName="/xl/sharedStrings.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>'
        '<Override PartName="/xl/drawings/drawing1.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.drawing+xml"/>'
        + "".join(f'<Override PartName="/{name}" '
                  'ContentType="application/vnd.openxmlformats-officedocument.drawingml.chart+xml"/>'
                  for name in CHARTS) + "</Types>",
        "_rels/.rels": rels(("rId1", "officeDocument", "xl/workbook.xml")),
        "xl/workbook.xml": DECL + f'<workbook xmlns="{MAIN}" xmlns:r="{R}"><sheets>'
                                  '<sheet name="Data" sheetId="1" r:id="rId1"/>'
                                  '<sheet name="Mar" sheetId="2" r:id="rId3"/></sheets></workbook>',
        "xl/_rels/workbook.xml.rels": rels(("rId1", "worksheet", "worksheets/sheet1.xml"),
                                           ("rId2", "sharedStrings", "sharedStrings.xml"),
                                           ("rId3", "worksheet", "worksheets/sheet2.xml")),
        "xl/sharedStrings.xml": DECL + f'<sst xmlns="{MAIN}" count="7" uniqueCount="7">'
                                       + "".join(f"<si><t>{t}</t></si>" for t in
                                                 ("Month", "B", "C", "D", "Jan", "Feb", "Mar")) + "</sst>",
        "xl/worksheets/sheet1.xml": DECL + f'<worksheet xmlns="{MAIN}" xmlns:r="{R}"><sheetData>'
                                           '<row r="1">' + "".join(f'<c r="{c}1" t="s"><v>{i}</v></c>'
                                                                   for i, c in enumerate("ABCD")) + "</row>"
                                           f'{cells}</sheetData><drawing r:id="rId1"/></worksheet>',
        # A sheet named like a text the charts cache, but named by none of their formulas.
        "xl/worksheets/sheet2.xml": DECL + f'<worksheet xmlns="{MAIN}"><sheetData/></worksheet>',
        "xl/worksheets/_rels/sheet1.xml.rels": rels(("rId1", "drawing", "../drawings/drawing1.xml")),
        "xl/drawings/drawing1.xml": DECL + f'<xdr:wsDr xmlns:xdr="{DRAWINGML}/spreadsheetDrawing" '
                                           f'xmlns:a="{DRAWINGML}/main" xmlns:r="{R}">'
                                           + "".join(frame(n) for n in range(3)) + "</xdr:wsDr>",
        "xl/drawings/_rels/drawing1.xml.rels": rels(*((f"rId{n}", "chart", f"../charts/chart{n}.xml")
                                                      for n in (1, 2, 3))),
    }
    parts.update(CHARTS)
    return parts


@pytest.fixture
def book(tmp_path):
    path = tmp_path / "book.xlsx"
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in package().items():
            z.writestr(zipfile.ZipInfo(name, (2022, 1, 2, 3, 4, 6)), text, zipfile.ZIP_DEFLATED)
    return str(path)


def replaced(text, *changes):
    """The text with each (old, new) pair replaced once, where old occurs exactly once."""
    for old, new in changes:
        assert text.count(old) == 1, old
        text = text.replace(old, new)
    return text


def inserted_before(text, marker, new, nth=0):
    at = -1
    for _ in range(nth + 1):
        at = text.index(marker, at + 1)
    return text[:at] + new + text[at:]


def rich(title):
    return ("<c:title><c:tx><c:rich><a:bodyPr/><a:p><a:pPr><a:defRPr/></a:pPr><a:r><a:t>"
            f"{title}</a:t></a:r></a:p></c:rich></c:tx></c:title>")


def load_package(path):
    """The package as CHARTS holds it now, written to `path` and loaded."""
    with zipfile.ZipFile(path, "w") as z:
        for name, text in package().items():
            z.writestr(name, text)
    return vorpane.load_workbook(str(path))


def save_and_compare(vm, source, target, expected):
    """Saves, loads the output back, and checks every part: the edited charts hold exactly their
    expected text, every other chart and every copied part its source bytes."""
    vm.save_workbook(str(target))
    vorpane.load_workbook(str(target))
    with zipfile.ZipFile(source) as src, zipfile.ZipFile(target) as out:
        assert set(src.namelist()) <= set(out.namelist()) <= set(src.namelist()) | REGENERATED
        for name in src.namelist():
            if name in expected:
                assert out.read(name).decode() == expected[name], name
            elif name not in REGENERATED:
                assert out.read(name) == src.read(name), name


# (what to queue, {chart part: its expected text}): the edit methods whose patchers are built, each
# on its main paths.
CASES = {
    "style replaced, quotes kept": (
        lambda vm: vm.set_chart_style(BAR, 30),
        {BAR: replaced(CHARTS[BAR], ("<c:style val='2'/>", "<c:style val='30'/>"))}),
    "style inserted before the chart": (
        lambda vm: vm.set_chart_style(LINE, 48),
        {LINE: inserted_before(CHARTS[LINE], "<c:chart>", '<c:style val="48"/>')}),
    "title added as the chart's first child, ahead of autoTitleDeleted": (
        lambda vm: vm.set_chart_title(BAR, "Sales & <costs>"),
        {BAR: inserted_before(CHARTS[BAR], "<c:autoTitleDeleted", rich("Sales &amp; &lt;costs&gt;"))}),
    "first run of a title replaced": (
        lambda vm: vm.set_chart_title(LINE, "Revenue"),
        {LINE: replaced(CHARTS[LINE], ("<a:t>Old title</a:t>", "<a:t>Revenue</a:t>"))}),
    "axis titles of the combination chart": (
        lambda vm: (vm.set_chart_axis_title(COMBO, 0, "Month"), vm.set_chart_axis_title(COMBO, 2, "Share")),
        {COMBO: inserted_before(inserted_before(CHARTS[COMBO], "<c:numFmt", rich("Share"), 2),
                                "<c:numFmt", rich("Month"))}),
    "legend overlay added and changed": (
        lambda vm: (vm.set_chart_legend_overlay(LINE, True), vm.set_chart_legend_overlay(COMBO, True)),
        {LINE: replaced(CHARTS[LINE], ('<c:legendPos val="r"/></c:legend>',
                                       '<c:legendPos val="r"/><c:overlay val="1"/></c:legend>')),
         COMBO: replaced(CHARTS[COMBO], ('<c:overlay val="0"/></c:legend>', '<c:overlay val="1"/></c:legend>'))}),
    "series of the combination chart across its groups": (
        lambda vm: (vm.set_chart_series_formulas(COMBO, 2, None, "'Q&A'!$D$2:$D$9"),
                    vm.set_chart_series_smooth(COMBO, 2, True),
                    vm.set_chart_series_marker_symbol(COMBO, 2, "diamond"),
                    vm.set_chart_series_name_formula(COMBO, 0, "Data!$A$1"),
                    vm.set_chart_series_invert_if_negative(COMBO, 1, True)),
        {COMBO: replaced(CHARTS[COMBO], ("<c:f>Data!$D$2:$D$4</c:f>", "<c:f>&apos;Q&amp;A&apos;!$D$2:$D$9</c:f>"),
                         ('<c:smooth val="0"/>', '<c:smooth val="1"/>'),
                         ('<c:symbol val="none"/>', '<c:symbol val="diamond"/>'),
                         ("<c:f>Data!$B$1</c:f>", "<c:f>Data!$A$1</c:f>"),
                         ('<c:f>Data!$C$1</c:f><c:strCache><c:ptCount val="1"/><c:pt idx="0"><c:v>C</c:v></c:pt>'
                          '</c:strCache></c:strRef></c:tx><c:spPr><a:solidFill><a:schemeClr val="accent1"/>'
                          '</a:solidFill></c:spPr><c:invertIfNegative val="0"/>',
                          '<c:f>Data!$C$1</c:f><c:strCache><c:ptCount val="1"/><c:pt idx="0"><c:v>C</c:v></c:pt>'
                          '</c:strCache></c:strRef></c:tx><c:spPr><a:solidFill><a:schemeClr val="accent1"/>'
                          '</a:solidFill></c:spPr><c:invertIfNegative val="1"/>'))}),
    "series colours": (
        lambda vm: (vm.set_chart_series_line_color(LINE, 0, "#ff8800"),
                    vm.set_chart_series_line_color(COMBO, 2, "00aa00")),
        {LINE: replaced(CHARTS[LINE], ('<a:srgbClr val="4472C4"/>', '<a:srgbClr val="FF8800"/>')),
         COMBO: replaced(CHARTS[COMBO], ('<a:srgbClr val="4472C4"/>', '<a:srgbClr val="00AA00"/>'))}),
    "legend position replaced and added": (
        lambda vm: (vm.set_chart_legend_position(LINE, "b"), vm.set_chart_legend_position(BAR, "tr")),
        {LINE: replaced(CHARTS[LINE], ('<c:legendPos val="r"/>', '<c:legendPos val="b"/>')),
         BAR: replaced(CHARTS[BAR], ("</c:plotArea>",
                                     '</c:plotArea><c:legend><c:legendPos val="tr"/><c:layout/></c:legend>'))}),
    "data labels of the combination chart": (
        lambda vm: (vm.set_chart_data_labels_separator(COMBO, " & "),
                    vm.set_chart_data_labels_show_percent(COMBO, False),
                    vm.set_chart_data_labels_number_format(COMBO, '0.0"%"'),
                    vm.set_chart_data_labels_show_value(COMBO, True),
                    vm.set_chart_data_labels_position(COMBO, "outEnd")),
        {COMBO: replaced(CHARTS[COMBO], ('<c:dLbls><c:showVal val="1"/></c:dLbls>',
                                         '<c:dLbls><c:numFmt formatCode="0.0&quot;%&quot;" '
                                         'sourceLinked="0"/><c:dLblPos val="outEnd"/><c:showVal val="1"/>'
                                         '<c:showPercent val="0"/><c:separator> &amp; </c:separator></c:dLbls>'))}),
    "series caches refilled, kind kept": (
        lambda vm: (vm.set_chart_series_cache(COMBO, 1, None, ["4", "5.50"]),
                    vm.set_chart_series_cache(BAR, 0, ["Q1", "Q<2"], None)),
        {COMBO: replaced(CHARTS[COMBO], (
            '<c:f>Data!$C$2:$C$4</c:f><c:numCache><c:formatCode>General</c:formatCode><c:ptCount val="3"/>'
            '<c:pt idx="0"><c:v>1</c:v></c:pt><c:pt idx="1"><c:v>2</c:v></c:pt><c:pt idx="2"><c:v>3</c:v></c:pt>',
            '<c:f>Data!$C$2:$C$4</c:f><c:numCache><c:formatCode>General</c:formatCode><c:ptCount val="2"/>'
            '<c:pt idx="0"><c:v>4</c:v></c:pt><c:pt idx="1"><c:v>5.50</c:v></c:pt>')),
         BAR: replaced(CHARTS[BAR], (
             '<c:strCache><c:ptCount val="3"/><c:pt idx="0"><c:v>Jan</c:v></c:pt><c:pt idx="1"><c:v>Feb</c:v></c:pt>'
             '<c:pt idx="2"><c:v>Mar</c:v></c:pt></c:strCache>',
             '<c:strCache><c:ptCount val="2"/><c:pt idx="0"><c:v>Q1</c:v></c:pt><c:pt idx="1"><c:v>Q&lt;2</c:v></c:pt>'
             '</c:strCache>'))}),
    "rename alone reaches every chart formula": (
        lambda vm: vm.rename_sheet("Data", "Sales"),
        {name: text.replace("<c:f>Data!", "<c:f>Sales!") for name, text in CHARTS.items()}),
    "rename to a name that needs quotes": (
        lambda vm: vm.rename_sheet("Data", "Q&A 1"),
        {name: text.replace("<c:f>Data!", "<c:f>'Q&amp;A 1'!") for name, text in CHARTS.items()}),
}


@pytest.mark.parametrize("queue,expected", CASES.values(), ids=CASES.keys())
def test_queued_edits_are_saved_as_patched_text(tmp_path, book, queue, expected):
    vm = vorpane.load_workbook(book)
    queue(vm)
    save_and_compare(vm, book, tmp_path / "out.xlsx", expected)


def test_several_edits_of_one_part_in_one_save(tmp_path, book):
    vm = vorpane.load_workbook(book)
    vm.set_chart_legend_overlay(LINE, False)
    vm.set_chart_axis_title(LINE, 1, "V")
    vm.set_chart_style(LINE, 5)
    vm.set_chart_title(LINE, "T & U")
    vm.set_chart_series_smooth(LINE, 0, True)
    vm.set_chart_title(BAR, "B")
    text = replaced(CHARTS[LINE], ("<a:t>Old title</a:t>", "<a:t>T &amp; U</a:t>"),
                    ('<c:smooth val="0"/>', '<c:smooth val="1"/>'),
                    ('<c:legendPos val="r"/></c:legend>', '<c:legendPos val="r"/><c:overlay val="0"/></c:legend>'))
    text = inserted_before(inserted_before(text, "<c:chart>", '<c:style val="5"/>'), "<c:numFmt", rich("V"), 1)
    expected = {LINE: text, BAR: inserted_before(CHARTS[BAR], "<c:autoTitleDeleted", rich("B"))}
    save_and_compare(vm, book, tmp_path / "out.xlsx", expected)
    # The queue is read, not consumed: the next save applies the same edits again.
    save_and_compare(vm, book, tmp_path / "again.xlsx", expected)


def test_attributes_in_any_xml_form_and_new_children_in_schema_order(tmp_path, monkeypatch):
    # Valid XML that other writers produce: white space around "=", single quotes, a legend whose
    # text properties and extensions follow the place of a new overlay.
    bar = replaced(CHARTS[BAR], ("<c:style val='2'/>", '<c:style val = "2" />'))
    legend_tail = "<c:txPr><a:bodyPr/></c:txPr><c:extLst><c:ext uri='x'/></c:extLst></c:legend>"
    line = replaced(CHARTS[LINE], ('<c:legendPos val="r"/></c:legend>', "<c:legendPos val\t= 'r'/>" + legend_tail))
    monkeypatch.setitem(CHARTS, BAR, bar)
    monkeypatch.setitem(CHARTS, LINE, line)
    path = tmp_path / "forms.xlsx"
    vm = load_package(path)
    vm.set_chart_style(BAR, 7)
    vm.set_chart_legend_overlay(LINE, True)
    vm.set_chart_legend_position(LINE, "b")
    expected = {BAR: replaced(bar, ('val = "2"', 'val = "7"')),
                LINE: replaced(line, ("val\t= 'r'", "val\t= 'b'"), (legend_tail, '<c:overlay val="1"/>' + legend_tail))}
    save_and_compare(vm, str(path), tmp_path / "out.xlsx", expected)


@pytest.mark.parametrize("labels, expected", [
    ("<c:dLbls/>", '<c:dLbls><c:showVal val="1"/><c:separator>; </c:separator></c:dLbls>'),
    # A flag written as an attribute, spaced and single-quoted, on a self-closing element.
    ("<c:dLbls showVal = '0' />", '<c:dLbls ><c:showVal val="1"/><c:separator>; </c:separator></c:dLbls>'),
    ("<c:dLbls><c:showVal val='0'/><c:separator val=','/></c:dLbls>",
     "<c:dLbls><c:showVal val='1'/><c:separator>; </c:separator></c:dLbls>"),
], ids=["empty", "flag as attribute", "separator as attribute"])
def test_data_labels_in_any_written_form(tmp_path, monkeypatch, labels, expected):
    combo = replaced(CHARTS[COMBO], ('<c:dLbls><c:showVal val="1"/></c:dLbls>', labels))
    monkeypatch.setitem(CHARTS, COMBO, combo)
    path = tmp_path / "labels.xlsx"
    vm = load_package(path)
    vm.set_chart_data_labels_show_value(COMBO, True)
    vm.set_chart_data_labels_separator(COMBO, "; ")
    save_and_compare(vm, str(path), tmp_path / "out.xlsx", {COMBO: replaced(combo, (labels, expected))})


@pytest.mark.parametrize("queue,message", [
    (lambda vm: vm.set_chart_legend_overlay(BAR, True), "chart legend overlay requires an existing legend"),
    (lambda vm: vm.set_chart_axis_title(COMBO, 4, "x"), "chart axis index 4 is out of range"),
    (lambda vm: vm.set_chart_series_smooth(BAR, 0, True),
     "chart series smooth cannot be added to a barChart series: only lineChart, line3DChart, stockChart, "
     "scatterChart series take one"),
    (lambda vm: vm.set_chart_series_deleted(COMBO, 3, True), "chart series index 3 is out of range"),
    (lambda vm: vm.set_chart_series_fill_color(BAR, 0, "00FF00"), "chart series fill is missing <a:srgbClr>"),
    (lambda vm: vm.set_chart_series_line_color(BAR, 0, "00FF00"), "chart series is missing <a:ln>"),
    (lambda vm: vm.set_chart_data_labels_show_value(LINE, True), "chart data-labels element is missing"),
], ids=["no legend", "axis index", "bar smooth", "series index", "theme fill", "no line",
        "no data labels"])
def test_patcher_message_fails_the_save_and_the_edits_stay(tmp_path, book, queue, message):
    vm = vorpane.load_workbook(book)
    vm.set_chart_title(LINE, "kept")
    queue(vm)
    target = tmp_path / "out.xlsx"
    target.write_bytes(b"previous")
    for _ in range(2):  # the edits are still queued for the next save, which fails the same way
        with pytest.raises(OSError) as info:
            vm.save_workbook(str(target))
        assert str(info.value) == message
        assert target.read_bytes() == b"previous"
        assert sorted(os.listdir(tmp_path)) == ["book.xlsx", "out.xlsx"]



def test_renames_reach_only_charts_whose_formulas_name_the_sheet(tmp_path, book):
    vm = vorpane.load_workbook(book)
    vm.rename_sheet("Mar", "March")  # every chart caches the text Mar
    save_and_compare(vm, book, tmp_path / "out.xlsx", {})
    vm.set_chart_style(BAR, 3)
    save_and_compare(vm, book, tmp_path / "styled.xlsx",
                     {BAR: replaced(CHARTS[BAR], ("<c:style val='2'/>", "<c:style val='3'/>"))})


# Series children that many writers leave out. A series edit sets the child where the series has one
# of its own, adds it at its schema place where the series' chart group gives its series such a child,
# and refuses the save naming the group otherwise. Only the series' direct children count: a data
# point's marker, a data-label's delete or a smooth inside an extension is never taken for its own.
SCATTER = ('<c:plotArea><c:scatterChart><c:scatterStyle val="lineMarker"/><c:ser><c:idx val="0"/><c:order val="0"/>'
           '<c:spPr><a:ln><a:solidFill><a:srgbClr val="4472C4"/></a:solidFill></a:ln></c:spPr>'
           '<c:xVal><c:numRef><c:f>Data!$B$2:$B$4</c:f></c:numRef></c:xVal>'
           '<c:yVal><c:numRef><c:f>Data!$C$2:$C$4</c:f></c:numRef></c:yVal></c:ser>'
           '<c:axId val="41"/><c:axId val="42"/></c:scatterChart>'
           f'{axis("valAx", 41, 42, "b")}{axis("valAx", 42, 41, "l")}</c:plotArea>')
EXT = '<c:extLst><c:ext uri="{x}"><c:smooth val="0"/></c:ext></c:extLst>'
POINT = '<c:dPt><c:idx val="1"/><c:marker><c:symbol val="circle"/></c:marker></c:dPt>'
LINE_SPPR = LINE_SERIES.removesuffix('<c:marker><c:symbol val="none"/></c:marker>')
BAR_SPPR = BAR_SERIES.removesuffix('<c:invertIfNegative val="0"/>')
LABELS = '<c:dLbls><c:delete val="0"/></c:dLbls>'
LABEL_TEXT = ('<c:dLbls><c:dLbl><c:idx val="1"/><c:tx><c:strRef><c:f>Data!$D$1</c:f></c:strRef></c:tx>'
              '<c:showVal val="1"/></c:dLbl><c:showVal val="1"/></c:dLbls>')


def line_chart(after_name, after_values=""):
    return replaced(CHARTS[LINE], (f'{LINE_SERIES}<c:cat>', f'{after_name}<c:cat>'),
                    ('<c:smooth val="0"/></c:ser>', f'{after_values}</c:ser>'))


SERIES_CHILDREN = {
    "smooth added to a line series after its values, before its extensions": (
        LINE, line_chart(LINE_SERIES, EXT), lambda vm: vm.set_chart_series_smooth(LINE, 0, True),
        ("</c:val>" + EXT, '</c:val><c:smooth val="1"/>' + EXT)),
    "smooth added to a scatter series after its y values": (
        LINE, chart(SCATTER), lambda vm: vm.set_chart_series_smooth(LINE, 0, False),
        ("</c:yVal></c:ser>", '</c:yVal><c:smooth val="0"/></c:ser>')),
    "marker added to a line series after its shape, before its data points": (
        LINE, line_chart(LINE_SPPR + POINT),
        lambda vm: (vm.set_chart_series_marker_size(LINE, 0, 9), vm.set_chart_series_marker_symbol(LINE, 0, "dash")),
        ("</c:spPr>" + POINT, '</c:spPr><c:marker><c:symbol val="dash"/><c:size val="9"/></c:marker>' + POINT)),
    "size added inside a marker that lacks it, before the marker's shape": (
        LINE, line_chart(LINE_SPPR + "<c:marker><c:symbol val='none'/><c:spPr/></c:marker>" + POINT),
        lambda vm: vm.set_chart_series_marker_size(LINE, 0, 12),
        ("<c:symbol val='none'/><c:spPr/>", '<c:symbol val=\'none\'/><c:size val="12"/><c:spPr/>')),
    "a self-closing marker opened for its symbol": (
        LINE, line_chart(LINE_SPPR + "<c:marker />"), lambda vm: vm.set_chart_series_marker_symbol(LINE, 0, "x"),
        ("<c:marker />", '<c:marker ><c:symbol val="x"/></c:marker>')),
    "invertIfNegative added to a bar series after its shape, before its labels": (
        BAR, replaced(CHARTS[BAR], (BAR_SERIES, BAR_SPPR + "<c:dLbls><c:showVal val='1'/></c:dLbls>")),
        lambda vm: vm.set_chart_series_invert_if_negative(BAR, 0, True),
        ("</c:spPr><c:dLbls>", '</c:spPr><c:invertIfNegative val="1"/><c:dLbls>')),
    "the part's own prefix on what is added": (
        LINE, line_chart(LINE_SERIES).replace("c:", "ch:").replace("xmlns:c=", "xmlns:ch="),
        lambda vm: vm.set_chart_series_smooth(LINE, 0, True),
        ("</ch:val></ch:ser>", '</ch:val><ch:smooth val="1"/></ch:ser>')),
}


@pytest.mark.parametrize("part, text, queue, change", SERIES_CHILDREN.values(), ids=SERIES_CHILDREN.keys())
def test_missing_series_children_are_added_in_schema_order(tmp_path, monkeypatch, part, text, queue, change):
    monkeypatch.setitem(CHARTS, part, text)
    path = tmp_path / "children.xlsx"
    vm = load_package(path)
    queue(vm)
    expected = {part: replaced(text, change)}
    save_and_compare(vm, str(path), tmp_path / "out.xlsx", expected)
    # The saved file loads with its edit, and saving it again writes the same chart.
    vorpane.load_workbook(str(tmp_path / "out.xlsx")).save_workbook(str(tmp_path / "again.xlsx"))
    with zipfile.ZipFile(tmp_path / "again.xlsx") as again:
        assert again.read(part).decode() == expected[part]


@pytest.mark.parametrize("part, text, queue, message", [
    (BAR, CHARTS[BAR], lambda vm: vm.set_chart_series_smooth(BAR, 0, True),
     "chart series smooth cannot be added to a barChart series: only lineChart, line3DChart, stockChart, "
     "scatterChart series take one"),
    (LINE, CHARTS[LINE], lambda vm: vm.set_chart_series_invert_if_negative(LINE, 0, True),
     "chart series invertIfNegative cannot be added to a lineChart series: only barChart, bar3DChart, bubbleChart "
     "series take one"),
    (BAR, CHARTS[BAR], lambda vm: vm.set_chart_series_marker_size(BAR, 0, 5),
     "chart series marker cannot be added to a barChart series: only lineChart, line3DChart, stockChart, "
     "scatterChart, radarChart series take one"),
    # A series has no delete child in the schema: its data labels' delete is not its own.
    (LINE, line_chart(LINE_SERIES + LABELS), lambda vm: vm.set_chart_series_deleted(LINE, 0, True),
     "chart series delete element is missing"),
    # A series without a name: its data label's text reference is the label's, not the series'.
    (LINE, re.sub(r"<c:tx><c:strRef><c:f>Data!\$\w\$1</c:f>.*?</c:tx>", "", line_chart(LINE_SERIES + LABEL_TEXT), count=1),
     lambda vm: vm.set_chart_series_name_formula(LINE, 0, "Data!$E$1"), "chart series is missing <c:tx> reference"),
], ids=["smooth on bar", "invert on line", "marker on bar", "labels' delete", "labels' text reference"])
def test_series_children_the_chart_group_lacks_are_refused(tmp_path, monkeypatch, part, text, queue, message):
    monkeypatch.setitem(CHARTS, part, text)
    vm = load_package(tmp_path / "refused.xlsx")
    queue(vm)
    with pytest.raises(OSError) as info:
        vm.save_workbook(str(tmp_path / "out.xlsx"))
    assert str(info.value) == message
    assert not (tmp_path / "out.xlsx").exists()


def test_series_edits_reach_the_series_own_children_only(tmp_path, monkeypatch):
    # A smooth inside an extension and a marker inside a data point stand before or among the series'
    # children; the edits go to (or add) the series' own.
    text = line_chart(LINE_SPPR + POINT + LABELS, '<c:smooth val="0"/>' + EXT)
    monkeypatch.setitem(CHARTS, LINE, text)
    path = tmp_path / "own.xlsx"
    vm = load_package(path)
    vm.set_chart_series_smooth(LINE, 0, True)
    vm.set_chart_series_marker_symbol(LINE, 0, "square")
    expected = replaced(text, ('<c:smooth val="0"/>' + EXT, '<c:smooth val="1"/>' + EXT),
                        ("</c:spPr>" + POINT, '</c:spPr><c:marker><c:symbol val="square"/></c:marker>' + POINT))
    save_and_compare(vm, str(path), tmp_path / "out.xlsx", {LINE: expected})
