"""A new chart whose category cells hold control characters is written with them escaped as _xHHHH_ (a
literal _xHHHH_ protected as _x005F_xHHHH_), so every saved part is well-formed; titles holding them are
refused when the chart is asked for."""
import pytest

import vorpane

from xlsx_parts import DECL, package, parse_every_part, part_text, rels, write

DRAWINGML = "http://schemas.openxmlformats.org/drawingml/2006"
DRAWING = "xl/drawings/drawing1.xml"


def book(tmp_path):
    cells = ('<row r="1"><c r="A1" t="inlineStr"><is><t>Jan</t></is></c><c r="B1"><v>1</v></c></row>'
             '<row r="2"><c r="A2" t="inlineStr"><is><t>Feb</t></is></c><c r="B2"><v>2</v></c></row>')
    return write(tmp_path / "chart.xlsx", package(
        {"Data": f'<sheetData>{cells}</sheetData><drawing r:id="rId1"/>'},
        sheet_rels={0: [("rId1", "drawing", "../drawings/drawing1.xml")]},
        extra_parts={DRAWING: DECL + f'<xdr:wsDr xmlns:xdr="{DRAWINGML}/spreadsheetDrawing" '
                                     f'xmlns:a="{DRAWINGML}/main"></xdr:wsDr>',
                     "xl/drawings/_rels/drawing1.xml.rels": rels()},
        overrides={"/" + DRAWING: "application/vnd.openxmlformats-officedocument.drawing+xml"}))


def test_control_characters_of_a_new_chart_are_escaped(tmp_path):
    vm = vorpane.load_workbook(book(tmp_path))
    vm.set_range("A1:A2", [["J\x01an"], ["F\x1feb _x0041_"]], sheet="Data")
    with pytest.raises(ValueError, match="without control characters"):
        vm.add_chart(DRAWING, "bar", "Data!$A$1:$A$2", "Data!$B$1:$B$2", "Total\x02s")
    chart = vm.add_chart(DRAWING, "bar", "Data!$A$1:$A$2", "Data!$B$1:$B$2", "Totals & <more>")
    with pytest.raises(ValueError, match="series title is invalid"):
        vm.add_chart_series(chart, "Data!$A$1:$A$2", "Data!$B$1:$B$2", "Second\x0b")
    vm.add_chart_series(chart, "Data!$A$1:$A$2", "Data!$B$1:$B$2", "Second")
    out = tmp_path / "out.xlsx"
    vm.save_workbook(str(out))
    parse_every_part(out)
    text = part_text(out, chart)
    for escaped in ["Totals &amp; &lt;more&gt;", "J_x0001_an", "F_x001F_eb _x005F_x0041_", ">Second<"]:
        assert escaped in text
    vorpane.load_workbook(str(out))
