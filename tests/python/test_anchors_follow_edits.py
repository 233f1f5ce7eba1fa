"""Pictures, shapes and form controls sit over the cells they sat over when rows and columns are
inserted or deleted, in the saved file, as Excel moves them: an object anchored to move and size with
its cells has each corner follow its line, one that moves without sizing follows its top-left cell
and keeps its size, one anchored absolutely stays. Packages are built here with zipfile."""
import re

import pytest

import vorpane

import xlsx_parts as X
from test_external_link_part_formulas import A, VML_CT, XDR

LEGACY = "xl/drawings/vmlDrawing1.vml"
DRAWING = "xl/drawings/drawing1.xml"
MC = "http://schemas.openxmlformats.org/markup-compatibility/2006"
A14 = "http://schemas.microsoft.com/office/drawing/2010/main"

# Every object spans B10 (10 units into the row) to D12 (20 units into the row): 0-based corners as
# (col, colOff, row, rowOff, col, colOff, row, rowOff), the order of a legacy x:Anchor.
CORNERS = (1, 0, 9, 10, 3, 0, 11, 20)
ABSOLUTE = ('<xdr:absoluteAnchor><xdr:pos x="0" y="0"/><xdr:ext cx="100" cy="100"/><xdr:sp macro="" textlink="">'
            '<xdr:nvSpPr><xdr:cNvPr id="9" name="Fixed"/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr/></xdr:sp>'
            '<xdr:clientData/></xdr:absoluteAnchor>')


def marker(tag, col, col_off, row, row_off):
    return (f"<xdr:{tag}><xdr:col>{col}</xdr:col><xdr:colOff>{col_off}</xdr:colOff><xdr:row>{row}</xdr:row>"
            f"<xdr:rowOff>{row_off}</xdr:rowOff></xdr:{tag}>")


def shape(n):
    return (f'<xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id="{n}" name="Shape {n}"/><xdr:cNvSpPr/>'
            '</xdr:nvSpPr><xdr:spPr/></xdr:sp><xdr:clientData/>')


def drawing():
    two = lambda n, edit_as: (f"<xdr:twoCellAnchor{edit_as}>" + marker("from", *CORNERS[:4])
                              + marker("to", *CORNERS[4:]) + shape(n) + "</xdr:twoCellAnchor>")
    one = ('<xdr:oneCellAnchor>' + marker("from", *CORNERS[:4]) + '<xdr:ext cx="500" cy="300"/>' + shape(4)
           + "</xdr:oneCellAnchor>")
    # A form control as Excel 2010 writes it into the drawing: inside an mc:Choice.
    control = (f'<mc:AlternateContent xmlns:mc="{MC}"><mc:Choice xmlns:a14="{A14}" Requires="a14">'
               + two(5, ' editAs="oneCell"') + "</mc:Choice><mc:Fallback/></mc:AlternateContent>")
    return (X.DECL + f'<xdr:wsDr xmlns:xdr="{XDR}" xmlns:a="{A}">' + two(2, "") + two(3, ' editAs="oneCell"')
            + two(6, ' editAs="absolute"') + one + control + ABSOLUTE + "</xdr:wsDr>")


def vml():
    def control(n, flags):
        return (f'<v:shape id="_x0000_s{1024 + n}" type="#_x0000_t201" style="position:absolute;z-index:{n}">'
                f'<x:ClientData ObjectType="Checkbox">{flags}<x:Anchor>{", ".join(map(str, CORNERS))}</x:Anchor>'
                "</x:ClientData></v:shape>")
    return ('<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office" '
            'xmlns:x="urn:schemas-microsoft-com:office:excel">'
            # Each flag says what the control does not do: a check box as Excel writes it by default
            # moves without sizing; with neither flag it moves and sizes; with both it stays.
            + control(1, "<x:SizeWithCells/>") + control(2, "")
            + control(3, "<x:MoveWithCells/><x:SizeWithCells/>") + "</xml>")


@pytest.fixture(scope="module")
def source(tmp_path_factory):
    cells = '<sheetData><row r="10"><c r="B10"><v>1</v></c></row></sheetData>'
    parts = X.package(
        {"Sheet1": cells + '<drawing r:id="rId2"/><legacyDrawing r:id="rId3"/>', "Other": "<sheetData/>"},
        sheet_rels={0: [("rId2", "drawing", "../drawings/drawing1.xml"),
                        ("rId3", "vmlDrawing", "../drawings/vmlDrawing1.vml")]},
        extra_parts={DRAWING: drawing(), LEGACY: vml()},
        overrides={"/" + DRAWING: "application/vnd.openxmlformats-officedocument.drawing+xml", "/" + LEGACY: VML_CT})
    return X.write(tmp_path_factory.mktemp("anchors") / "anchors.xlsx", parts)


KINDS = ("twoCell", "oneCell", "absolute", "oneCellAnchor", "control in drawing", "legacy move",
         "legacy move and size", "legacy fixed")


def saved_anchors(path):
    """{object kind: its corners} read back from the saved drawing parts, in KINDS' order; a one-cell
    anchor has its from corner only. The absolute anchor must be there as it was."""
    text = X.part_text(path, DRAWING)
    assert ABSOLUTE in text
    found = []
    for anchor in re.findall(r"<xdr:(?:twoCellAnchor|oneCellAnchor)[ >].*?</xdr:(?:twoCellAnchor|oneCellAnchor)>", text):
        numbers = re.findall(r"<xdr:(?:col|colOff|row|rowOff)>(-?\d+)<", anchor)
        found.append(tuple(map(int, numbers)))
    for anchor in re.findall(r"<x:Anchor>([^<]*)</x:Anchor>", X.part_text(path, LEGACY)):
        found.append(tuple(int(n) for n in anchor.split(",")))
    # The drawing's order: twoCell, oneCell, absolute, the one-cell anchor, the control.
    return dict(zip(KINDS, found, strict=True))


def at(rows=0, cols=0, *, to_rows=None, to=None, one=False):
    """The source corners with the from corner moved by rows and columns and the to corner by
    `to_rows` rows (as many as the from corner when not given) and `cols`; `to` replaces the to corner."""
    c1, o1, r1, ro1, c2, o2, r2, ro2 = CORNERS
    corners = (c1 + cols, o1, r1 + rows, ro1) + (to or (c2 + cols, o2, r2 + (rows if to_rows is None else to_rows), ro2))
    return corners[:4] if one else corners


def moved(move, size, same=CORNERS):
    """The expected corners per kind: `size` for move-and-size objects, `move` for move-only ones."""
    return {"twoCell": size, "oneCell": move, "absolute": same, "oneCellAnchor": move[:4],
            "control in drawing": move, "legacy move": move, "legacy move and size": size, "legacy fixed": same}


UNMOVED = moved(CORNERS, CORNERS)

# edit -> the corners saved for each kind
CASES = {
    "rows inserted above": (lambda vm: vm.insert_rows(1, 3, sheet="Sheet1"), moved(at(3), at(3))),
    "rows inserted inside": (lambda vm: vm.insert_rows(11, 2, sheet="Sheet1"), moved(CORNERS, at(0, to_rows=2))),
    "rows inserted right below": (lambda vm: vm.insert_rows(13, 2, sheet="Sheet1"), UNMOVED),
    "rows inserted far below": (lambda vm: vm.insert_rows(40, 2, sheet="Sheet1"), UNMOVED),
    "columns inserted left": (lambda vm: vm.insert_cols(1, 2, sheet="Sheet1"), moved(at(cols=2), at(cols=2))),
    "columns inserted inside": (lambda vm: vm.insert_cols(3, 1, sheet="Sheet1"),
                                moved(CORNERS, (1, 0, 9, 10, 4, 0, 11, 20))),
    "rows deleted above": (lambda vm: vm.delete_rows(2, 3, sheet="Sheet1"), moved(at(-3), at(-3))),
    "a row deleted inside": (lambda vm: vm.delete_rows(11, 1, sheet="Sheet1"), moved(CORNERS, at(0, to_rows=-1))),
    # Deleted with its rows: squeezed to nothing at the deletion line, or moved there whole.
    "rows deleted covering the objects": (
        lambda vm: vm.delete_rows(9, 5, sheet="Sheet1"),
        moved((1, 0, 8, 0, 3, 0, 10, 20), (1, 0, 8, 0, 3, 0, 8, 0))),
    "the top rows deleted": (
        lambda vm: vm.delete_rows(10, 2, sheet="Sheet1"),
        moved((1, 0, 9, 0, 3, 0, 11, 20), (1, 0, 9, 0, 3, 0, 9, 20))),
    "rows inserted then deleted above": (
        lambda vm: (vm.insert_rows(1, 4, sheet="Sheet1"), vm.delete_rows(1, 1, sheet="Sheet1")), moved(at(3), at(3))),
    "rows inserted on another sheet": (lambda vm: vm.insert_rows(1, 3, sheet="Other"), UNMOVED),
    "cells shifted down in a band": (
        lambda vm: vm.run('Sub M()\nRange("A1:Z1").Insert Shift:=xlDown\nEnd Sub', "M"), UNMOVED),
}


@pytest.mark.parametrize("edit,expected", CASES.values(), ids=CASES.keys())
def test_objects_follow_the_edit(tmp_path, source, edit, expected):
    vm = vorpane.load_workbook(source)
    edit(vm)
    out = str(tmp_path / "out.xlsx")
    vm.save_workbook(out)
    assert saved_anchors(out) == expected
    X.parse_every_part(out)
    # The saved file is what a second save keeps.
    again = str(tmp_path / "again.xlsx")
    vorpane.load_workbook(out).save_workbook(again)
    assert saved_anchors(again) == expected
    # Undone, the objects are back over their cells.
    while vm.undo():
        pass
    vm.save_workbook(out)
    assert saved_anchors(out) == UNMOVED


def test_objects_pushed_to_the_grid_end_stay_inside_it(tmp_path, source):
    vm = vorpane.load_workbook(source)
    vm.insert_rows(1, 1048566, sheet="Sheet1")
    out = str(tmp_path / "out.xlsx")
    vm.save_workbook(out)
    last = 1048575
    anchors = saved_anchors(out)
    assert anchors["twoCell"] == (1, 0, last, 10, 3, 0, last, 20)
    assert anchors["legacy fixed"] == CORNERS
