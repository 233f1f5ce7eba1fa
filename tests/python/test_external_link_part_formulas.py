"""Formulas outside the cells name other workbooks by link number too: validations, conditional
formats (also the x14 forms of the extension list), a table's column formulas, a chart's series, a
shape's linked text and a form control's cells, in its ctrlProps part or in a legacy (VML) drawing.
When a save leaves a link out (one whose part cannot be read, or every link under external_links="drop")
these texts follow the saved file's numbering, and a reference to a link left out is written #REF!,
so the file never names a link it does not list. Packages are built here with zipfile."""
import contextlib
import html
import re
import zipfile

import pytest

import vorpane

import xlsx_parts as X
from xlsx_parts import DECL, MAIN, R, rels

LINK_CT = "application/vnd.openxmlformats-officedocument.spreadsheetml.externalLink+xml"
X14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"
XM = "http://schemas.microsoft.com/office/excel/2006/main"
C = "http://schemas.openxmlformats.org/drawingml/2006/chart"
A = "http://schemas.openxmlformats.org/drawingml/2006/main"
XDR = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"
VML_CT = "application/vnd.openxmlformats-officedocument.vmlDrawing"
CTRL_CT = "application/vnd.ms-excel.controlproperties+xml"


def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


def link(sheet, target):
    return (DECL + f'<externalLink xmlns="{MAIN}" xmlns:r="{R}"><externalBook r:id="rId1"><sheetNames>'
            f'<sheetName val="{sheet}"/></sheetNames><sheetDataSet><sheetData sheetId="0"><row r="1">'
            '<cell r="A1"><v>7</v></cell></row></sheetData></sheetDataSet></externalBook></externalLink>',
            rels(("rId1", "externalLinkPath", target, ' TargetMode="External"')))


# Where each formula sits -> its text in the source, [1] being the link that cannot be read when the
# package lacks its part, [2] rates.xlsx and [3] misc.xlsx.
SOURCE = {
    "validation A1": "[2]Rates!$A$1:$A$3",
    "validation A2 formula1": "[1]Other!$A$1",
    "validation A2 formula2": "[3]Misc!$B$2",
    "format B1": 'AND(B1>[3]Misc!$A$1,C1<>"[3]")',
    "format B2": "'[1]My data'!A1:B2=1",
    "x14 validation C1": "[2]Rates!$A$1:$A$3",
    "x14 format B3": "[1]!Rate>[3]Misc!A1",
    "table column": "[3]Misc!$A$1*2",
    "table total": "SUM([1]Other!$A$1:$A$3)",
    "series name": "[1]Other!$A$1",
    "series categories": "[2]Rates!$A$1:$A$2",
    "series values": "[3]Misc!$A$1:$A$2",
    "scale threshold": "[3]Misc!$A$1",
    "shape text": "[1]Other!$A$1",
    "control link": "[1]Other!$A$1",
    "control list": "[3]Misc!$A$1:$A$2",
    "legacy control link": "[2]Rates!$A$1",
    "legacy control list": "[1]Other!$A$1:$A$3",
    "legacy box link": "[3]Misc!$B$1",
}


def sheet_body(f):
    e = {key: esc(text) for key, text in f.items()}
    text = lambda ref, s: f'<c r="{ref}" t="inlineStr"><is><t>{s}</t></is></c>'
    return ('<sheetData><row r="1">' + text("D1", "Qty") + text("E1", "Calc") + '</row>'
            '<row r="2"><c r="D2"><v>1</v></c><c r="E2"><f>[3]Misc!$A$1*2</f><v>14</v></c></row>'
            '<row r="3"><c r="D3"><v>2</v></c><c r="E3"><f>[3]Misc!$A$1*2</f><v>14</v></c></row></sheetData>'
            f'<conditionalFormatting sqref="B1"><cfRule type="expression" dxfId="0" priority="1">'
            f'<formula>{e["format B1"]}</formula></cfRule></conditionalFormatting>'
            f'<conditionalFormatting sqref="B2"><cfRule type="expression" dxfId="0" priority="2">'
            f'<formula>{e["format B2"]}</formula></cfRule></conditionalFormatting>'
            '<conditionalFormatting sqref="B4"><cfRule type="colorScale" priority="4"><colorScale><cfvo type="min"/>'
            f'<cfvo type="formula" val="{e["scale threshold"]}"/><color rgb="FFFF0000"/><color rgb="FF00FF00"/>'
            '</colorScale></cfRule></conditionalFormatting>'
            '<dataValidations count="2">'
            f'<dataValidation type="list" sqref="A1"><formula1>{e["validation A1"]}</formula1></dataValidation>'
            f'<dataValidation type="whole" operator="between" sqref="A2"><formula1>{e["validation A2 formula1"]}'
            f'</formula1><formula2>{e["validation A2 formula2"]}</formula2></dataValidation></dataValidations>'
            '<drawing r:id="rId2"/><legacyDrawing r:id="rId3"/><tableParts count="1"><tablePart r:id="rId1"/></tableParts>'
            f'<extLst><ext uri="{{78C0D931-6437-407d-A8EE-F0AAD7539E65}}" xmlns:x14="{X14}">'
            f'<x14:conditionalFormattings><x14:conditionalFormatting xmlns:xm="{XM}">'
            '<x14:cfRule type="expression" priority="3" id="{00000000-0000-0000-0000-000000000001}">'
            f'<xm:f>{e["x14 format B3"]}</xm:f><x14:dxf/></x14:cfRule><xm:sqref>B3</xm:sqref>'
            '</x14:conditionalFormatting></x14:conditionalFormattings></ext>'
            f'<ext uri="{{CCE6A557-97BC-4b89-ADB6-D9C93CAAB3DF}}" xmlns:x14="{X14}">'
            f'<x14:dataValidations count="1" xmlns:xm="{XM}"><x14:dataValidation type="list">'
            f'<x14:formula1><xm:f>{e["x14 validation C1"]}</xm:f></x14:formula1><xm:sqref>C1</xm:sqref>'
            '</x14:dataValidation></x14:dataValidations></ext></extLst>')


def table(f):
    return (f'<table xmlns="{MAIN}" id="1" name="Calc" displayName="Calc" ref="D1:E4" totalsRowCount="1">'
            '<autoFilter ref="D1:E3"/><tableColumns count="2"><tableColumn id="1" name="Qty" '
            f'totalsRowFunction="custom"><totalsRowFormula>{esc(f["table total"])}</totalsRowFormula></tableColumn>'
            f'<tableColumn id="2" name="Calc"><calculatedColumnFormula>{esc(f["table column"])}'
            '</calculatedColumnFormula></tableColumn></tableColumns></table>')


def chart(f):
    points = lambda tag, values: (f'<c:ptCount val="{len(values)}"/>'
                                  + "".join(f'<c:pt idx="{i}"><c:v>{v}</c:v></c:pt>' for i, v in enumerate(values)))
    axis = lambda kind, own, other: (f'<c:{kind}><c:axId val="{own}"/><c:scaling><c:orientation val="minMax"/>'
                                     f'</c:scaling><c:delete val="0"/><c:axPos val="b"/><c:crossAx val="{other}"/>'
                                     f'</c:{kind}>')
    return (DECL + f'<c:chartSpace xmlns:c="{C}" xmlns:a="{A}" xmlns:r="{R}"><c:chart><c:plotArea><c:layout/>'
            '<c:barChart><c:barDir val="col"/><c:grouping val="clustered"/><c:ser><c:idx val="0"/>'
            f'<c:order val="0"/><c:tx><c:strRef><c:f>{esc(f["series name"])}</c:f><c:strCache>'
            f'{points("s", ["Label"])}</c:strCache></c:strRef></c:tx>'
            f'<c:cat><c:strRef><c:f>{esc(f["series categories"])}</c:f><c:strCache>{points("s", ["x", "y"])}'
            f'</c:strCache></c:strRef></c:cat><c:val><c:numRef><c:f>{esc(f["series values"])}</c:f><c:numCache>'
            f'<c:formatCode>General</c:formatCode>{points("n", [1, 2])}</c:numCache></c:numRef></c:val></c:ser>'
            f'<c:axId val="1"/><c:axId val="2"/></c:barChart>{axis("catAx", 1, 2)}{axis("valAx", 2, 1)}'
            '</c:plotArea></c:chart></c:chartSpace>')


def drawing(f):
    return (DECL + f'<xdr:wsDr xmlns:xdr="{XDR}" xmlns:a="{A}" xmlns:r="{R}"><xdr:twoCellAnchor>'
           '<xdr:from><xdr:col>6</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff>'
           '</xdr:from><xdr:to><xdr:col>10</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>12</xdr:row>'
           '<xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:graphicFrame macro=""><xdr:nvGraphicFramePr>'
           '<xdr:cNvPr id="2" name="Chart 1"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm>'
           '<a:off x="0" y="0"/><a:ext cx="0" cy="0"/></xdr:xfrm><a:graphic>'
           f'<a:graphicData uri="{C}"><c:chart xmlns:c="{C}" r:id="rId1"/></a:graphicData></a:graphic>'
           '</xdr:graphicFrame><xdr:clientData/></xdr:twoCellAnchor><xdr:twoCellAnchor><xdr:from><xdr:col>1</xdr:col>'
            '<xdr:colOff>0</xdr:colOff><xdr:row>14</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to>'
            '<xdr:col>3</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>16</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>'
            f'<xdr:sp macro="" textlink="{esc(f["shape text"])}"><xdr:nvSpPr><xdr:cNvPr id="3" name="Box"/>'
            '<xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr/></xdr:sp><xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>')


def control_props(f):
    return (DECL + f'<formControlPr xmlns="{X14}" objectType="Drop" dropStyle="combo" dx="16" '
            f'fmlaLink="{esc(f["control link"])}" fmlaRange="{esc(f["control list"])}" sel="0" val="0"/>')


def vml(f):
    def shape(n, kind, children):
        return (f'<v:shape id="_x0000_s{1024 + n}" type="#_x0000_t201" style="position:absolute;z-index:{n}">'
                f'<x:ClientData ObjectType="{kind}"><x:Anchor>1, 0, {n}, 0, 3, 0, {n + 1}, 0</x:Anchor>'
                f'{children}</x:ClientData></v:shape>')
    return ('<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office" '
            'xmlns:x="urn:schemas-microsoft-com:office:excel"><!-- <x:FmlaLink>[1]Kept!A1</x:FmlaLink> -->'
            + shape(1, "Drop", f'<x:FmlaLink>{esc(f["legacy control link"])}</x:FmlaLink>'
                               f'<x:FmlaRange>{esc(f["legacy control list"])}</x:FmlaRange><x:Sel>0</x:Sel>')
            + shape(2, "Checkbox", f'<x:Checked>1</x:Checked><x:FmlaLink>{esc(f["legacy box link"])}</x:FmlaLink>')
            + '</xml>')


def linked_book(path, *, first_link_readable):
    parts = X.package(
        {"Sheet1": sheet_body(SOURCE)},
        workbook_tail=('<externalReferences><externalReference r:id="rIdL1"/><externalReference r:id="rIdL2"/>'
                       '<externalReference r:id="rIdL3"/></externalReferences>'),
        workbook_rels=[("rIdL1", "externalLink", "externalLinks/externalLink1.xml"),
                       ("rIdL2", "externalLink", "externalLinks/externalLink2.xml"),
                       ("rIdL3", "externalLink", "externalLinks/externalLink3.xml")],
        sheet_rels={0: [("rId1", "table", "../tables/table1.xml"), ("rId2", "drawing", "../drawings/drawing1.xml"),
                        ("rId3", "vmlDrawing", "../drawings/vmlDrawing1.vml"),
                        ("rId4", "http://schemas.microsoft.com/office/2006/relationships/ctrlProp",
                         "../ctrlProps/ctrlProp1.xml")]},
        extra_parts={"xl/tables/table1.xml": table(SOURCE), "xl/drawings/drawing1.xml": drawing(SOURCE),
                     "xl/drawings/_rels/drawing1.xml.rels": rels(("rId1", "chart", "../charts/chart1.xml")),
                     "xl/charts/chart1.xml": chart(SOURCE), "xl/drawings/vmlDrawing1.vml": vml(SOURCE),
                     "xl/ctrlProps/ctrlProp1.xml": control_props(SOURCE)},
        overrides={"/xl/tables/table1.xml": X.SML + ".table+xml",
                   "/xl/drawings/drawing1.xml": "application/vnd.openxmlformats-officedocument.drawing+xml",
                   "/xl/charts/chart1.xml": "application/vnd.openxmlformats-officedocument.drawingml.chart+xml",
                   "/xl/drawings/vmlDrawing1.vml": VML_CT, "/xl/ctrlProps/ctrlProp1.xml": CTRL_CT,
                   **{f"/xl/externalLinks/externalLink{n}.xml": LINK_CT for n in (1, 2, 3)}})
    for n, (sheet, target) in enumerate([("Other", "other.xlsx"), ("Rates", "rates.xlsx"), ("Misc", "misc.xlsx")], 1):
        if n == 1 and not first_link_readable:
            continue
        parts[f"xl/externalLinks/externalLink{n}.xml"], parts[f"xl/externalLinks/_rels/externalLink{n}.xml.rels"] = \
            link(sheet, target)
    return X.write(path, parts)


def saved_formulas(path):
    """{place: formula text} read back from the saved parts, in SOURCE's order."""
    sheet = X.part_text(path, "xl/worksheets/sheet1.xml")
    table_part = X.part_text(path, "xl/tables/table1.xml")
    chart_part = X.part_text(path, "xl/charts/chart1.xml")
    controls = X.part_text(path, "xl/ctrlProps/ctrlProp1.xml")
    legacy = X.part_text(path, "xl/drawings/vmlDrawing1.vml")
    # The commented-out control is no control: it keeps its text.
    assert "<!-- <x:FmlaLink>[1]Kept!A1</x:FmlaLink> -->" in legacy
    attribute = lambda pattern, text: [html.unescape(re.search(pattern, text)[1])]
    texts = lambda tags, text: [html.unescape(m) for m in re.findall(rf"<(?:{tags})>([^<]*)</", text)]
    in_sheet = texts("formula1|formula2|formula", sheet.split("<extLst")[0])
    x14 = texts("xm:f", sheet.split("<extLst")[1])
    table_texts = texts("totalsRowFormula|calculatedColumnFormula", table_part)
    found = ([in_sheet[2], in_sheet[3], in_sheet[4]] + in_sheet[:2] + [x14[1], x14[0]]
             + [table_texts[1], table_texts[0]] + texts("c:f", chart_part)
             + attribute(r'<cfvo type="formula" val="([^"]*)"', sheet)
             + attribute(r'textlink="([^"]*)"', X.part_text(path, "xl/drawings/drawing1.xml"))
             + attribute(r'fmlaLink="([^"]*)"', controls) + attribute(r'fmlaRange="([^"]*)"', controls)
             + texts("x:FmlaLink|x:FmlaRange", legacy.split("-->", 1)[1]))
    return dict(zip(SOURCE, found, strict=True))


def renumbered(**changes):
    return {**SOURCE, **changes}


# (the source's first link readable, the load's external_links policy, the formulas the saved file
# holds, the links it lists)
CASES = [
    # Every link read: nothing moves.
    (True, "preserve", SOURCE, ["other.xlsx", "rates.xlsx", "misc.xlsx"]),
    # [1] cannot be read and is left out: [2] and [3] become [1] and [2]; what named [1] is #REF!.
    (False, "preserve", renumbered(**{
        "validation A1": "[1]Rates!$A$1:$A$3",
        "validation A2 formula1": "#REF!",
        "validation A2 formula2": "[2]Misc!$B$2",
        "format B1": 'AND(B1>[2]Misc!$A$1,C1<>"[3]")',
        "format B2": "#REF!=1",
        "x14 validation C1": "[1]Rates!$A$1:$A$3",
        "x14 format B3": "#REF!>[2]Misc!A1",
        "table column": "[2]Misc!$A$1*2",
        "table total": "SUM(#REF!)",
        "series name": "#REF!",
        "series categories": "[1]Rates!$A$1:$A$2",
        "series values": "[2]Misc!$A$1:$A$2",
        "scale threshold": "[2]Misc!$A$1",
        "shape text": "#REF!",
        "control link": "#REF!",
        "control list": "[2]Misc!$A$1:$A$2",
        "legacy control link": "[1]Rates!$A$1",
        "legacy control list": "#REF!",
        "legacy box link": "[2]Misc!$B$1"}), ["rates.xlsx", "misc.xlsx"]),
    # Every link dropped: every reference to one is #REF!, as the cells become their values.
    (True, "drop", renumbered(**{
        "validation A1": "#REF!",
        "validation A2 formula1": "#REF!",
        "validation A2 formula2": "#REF!",
        "format B1": 'AND(B1>#REF!,C1<>"[3]")',
        "format B2": "#REF!=1",
        "x14 validation C1": "#REF!",
        "x14 format B3": "#REF!>#REF!",
        "table column": "#REF!*2",
        "table total": "SUM(#REF!)",
        "series name": "#REF!",
        "series categories": "#REF!",
        "series values": "#REF!",
        "scale threshold": "#REF!",
        "shape text": "#REF!",
        "control link": "#REF!",
        "control list": "#REF!",
        "legacy control link": "#REF!",
        "legacy control list": "#REF!",
        "legacy box link": "#REF!"}), []),
]


@pytest.mark.parametrize("readable,policy,formulas,links", CASES, ids=["all read", "first unread", "drop"])
def test_formulas_outside_cells_follow_the_saved_links(tmp_path, readable, policy, formulas, links):
    source = linked_book(tmp_path / "b.xlsx", first_link_readable=readable)
    with pytest.warns(UserWarning, match="cannot be read") if not readable else contextlib.nullcontext():
        vm = vorpane.load_workbook(source, external_links=policy)
    out = str(tmp_path / "out.xlsx")
    vm.save_workbook(out)
    assert saved_formulas(out) == formulas
    X.parse_every_part(out)
    with zipfile.ZipFile(out) as z:
        targets = [re.search(r'Target="([^"]*)"', z.read(n).decode())[1] for n in sorted(z.namelist())
                   if n.startswith("xl/externalLinks/_rels/")]
        assert targets == links
        assert z.read("xl/workbook.xml").decode().count("<externalReference ") == len(links)
    # The saved file loads back with every link it lists read, and its table keeps its formulas.
    again = vorpane.load_workbook(out)
    column = {c["name"]: c for c in again.tables("Sheet1")[0]["columns"]}
    assert (column["Calc"]["calculated_column_formula"], column["Qty"]["totals_row_formula"]) == \
        (formulas["table column"], formulas["table total"])
    again.recalculate()
    assert again.get_range("E2:E3") == [[14], [14]]



def test_validations_rebuilt_after_an_edit_follow_the_saved_links(tmp_path):
    # An added rule has the sheet's validations written from the workbook's own copy of them.
    with pytest.warns(UserWarning, match="cannot be read"):
        vm = vorpane.load_workbook(linked_book(tmp_path / "b.xlsx", first_link_readable=False))
    vm.add_data_validation("H1", "list", formula1="[3]Misc!$C$1:$C$2")
    out = str(tmp_path / "out.xlsx")
    vm.save_workbook(out)
    sheet = X.part_text(out, "xl/worksheets/sheet1.xml").split("<extLst")[0]
    rules = re.findall(r"<dataValidation [^>]*>.*?</dataValidation>", sheet)
    assert [[html.unescape(f) for f in re.findall(r"<formula[12]>([^<]*)</", r)] for r in rules] == \
        [["[1]Rates!$A$1:$A$3"], ["#REF!", "[2]Misc!$B$2"], ["[2]Misc!$C$1:$C$2"]]
    vorpane.load_workbook(out)


@pytest.mark.parametrize("readable,policy,formulas,links", CASES, ids=["all read", "first unread", "drop"])
def test_tables_made_at_run_time_follow_the_saved_links(tmp_path, readable, policy, formulas, links):
    # The copy's table is written from the workbook's record, not from a source part.
    with pytest.warns(UserWarning, match="cannot be read") if not readable else contextlib.nullcontext():
        vm = vorpane.load_workbook(linked_book(tmp_path / "b.xlsx", first_link_readable=readable),
                                   external_links=policy)
    vm.copy_sheet("Sheet1", "Copy")
    out = str(tmp_path / "out.xlsx")
    vm.save_workbook(out)
    X.parse_every_part(out)
    with zipfile.ZipFile(out) as z:
        new_tables = [n for n in z.namelist() if n.startswith("xl/tables/") and n != "xl/tables/table1.xml"]
    assert len(new_tables) == 1
    texts = [html.unescape(m) for m in re.findall(r"<(?:totalsRowFormula|calculatedColumnFormula)>([^<]*)</",
                                                  X.part_text(out, new_tables[0]))]
    assert texts == [formulas["table total"], formulas["table column"]]
    again = vorpane.load_workbook(out)
    column = {c["name"]: c for c in again.tables("Copy")[0]["columns"]}
    assert (column["Calc"]["calculated_column_formula"], column["Qty"]["totals_row_formula"]) == \
        (formulas["table column"], formulas["table total"])
