"""Borders of a Range in macros: Borders(index) and Borders members and BorderAround set the border
records the saved file carries, on cells and on whole columns and rows (as the lines' default style,
making no cell); reads report what was set; what the records cannot hold is refused."""
import re

import pytest

from vorpane import Vm
from xlsx_parts import part_text


def main(body):
    return "Sub Main()\n" + body + "\nEnd Sub\n"


class SavedBorders:
    """The <border> record each cell and each styled column and row of a saved sheet refers to."""

    def __init__(self, path):
        styles = part_text(path, "xl/styles.xml")
        borders = re.findall(r"<border\b[^>]*/>|<border\b.*?</border>",
                             re.search(r"<borders\b[^>]*>(.*?)</borders>", styles, re.S).group(1), re.S)
        xfs = re.findall(r"<xf\b[^>]*?(?:/>|>.*?</xf>)",
                         re.search(r"<cellXfs\b[^>]*>(.*?)</cellXfs>", styles, re.S).group(1), re.S)

        def border_of(s):
            xf = xfs[int(s)]
            m = re.search(r'borderId="(\d+)"', xf)
            assert m and 'applyBorder="1"' in xf
            return borders[int(m.group(1))]

        sheet = part_text(path, "xl/worksheets/sheet1.xml")
        self.cells = {ref: border_of(s) for ref, s in re.findall(r'<c r="([A-Z]+\d+)" s="(\d+)"', sheet)}
        self.cols = {(int(a), int(b)): border_of(s)
                     for a, b, s in re.findall(r'<col min="(\d+)" max="(\d+)"[^>]*? style="(\d+)"', sheet)}
        self.rows = {int(r): border_of(s) for r, s in re.findall(r'<row r="(\d+)"[^>]*? s="(\d+)" customFormat="1"', sheet)}


def saved_borders(vm, tmp_path):
    path = str(tmp_path / "out.xlsx")
    vm.save_workbook(path)
    return SavedBorders(path)


# Each form a macro writes a border in, on B2: what B2's saved border record holds. Line styles and
# weights go to the saved styles as Excel maps them.
@pytest.mark.parametrize("body, expected", [
    ('Range("B2").Borders(xlEdgeBottom).LineStyle = xlContinuous', ['<bottom style="thin"/>']),
    ('Range("B2").Borders(xlEdgeLeft).Weight = xlMedium', ['<left style="medium"/>']),
    ('Range("B2").Borders(xlEdgeRight).LineStyle = xlDouble', ['<right style="double"/>']),
    ('Range("B2").Borders(xlEdgeTop).LineStyle = xlSlantDashDot', ['<top style="slantDashDot"/>']),
    ('With Range("B2").Borders(xlEdgeTop)\n.LineStyle = xlDash\n.Weight = xlMedium\n.Color = 255\nEnd With',
     ['<top style="mediumDashed"><color rgb="FFFF0000"/></top>']),
    # The block a macro recorder writes: the automatic colour and a TintAndShade of 0.
    ('With Range("B2").Borders(xlEdgeBottom)\n.LineStyle = xlContinuous\n.ColorIndex = 0\n.TintAndShade = 0\n'
     '.Weight = xlHairline\nEnd With', ['<bottom style="hair"/>']),
    ('Range("B2").Borders(xlEdgeBottom).LineStyle = xlDashDot\nRange("B2").Borders(xlEdgeBottom).Weight = xlThin',
     ['<bottom style="dashDot"/>']),
    ('Range("B2").Borders(xlEdgeLeft).LineStyle = xlDot', ['<left style="dotted"/>']),
    ('Range("B2").Borders(xlEdgeLeft).LineStyle = xlDashDotDot\nRange("B2").Borders(xlEdgeLeft).Weight = xlMedium',
     ['<left style="mediumDashDotDot"/>']),
    ('Range("B2").Borders(xlEdgeLeft).Color = 255', ['<left style="thin"><color rgb="FFFF0000"/></left>']),
    ('Range("B2").Borders.LineStyle = xlContinuous',
     ['<left style="thin"/>', '<right style="thin"/>', '<top style="thin"/>', '<bottom style="thin"/>']),
    ('With Range("B2")\n.Borders.Weight = xlThick\nEnd With',
     ['<left style="thick"/>', '<right style="thick"/>', '<top style="thick"/>', '<bottom style="thick"/>']),
    ('Dim r As Range\nSet r = Range("B2")\nr.Borders(xlDiagonalUp).LineStyle = xlContinuous',
     ['diagonalUp="1"', '<diagonal style="thin"/>']),
    ('Range("B2").Borders(xlDiagonalDown).LineStyle = xlContinuous\nRange("B2").Borders(xlDiagonalUp).Weight = xlThin\n'
     'Range("B2").Borders(xlDiagonalDown).LineStyle = xlNone', ['diagonalUp="1"', 'diagonalDown="0"', '<diagonal style="thin"/>']),
    ('Range("B2").BorderAround xlContinuous, xlMedium',
     ['<left style="medium"/>', '<right style="medium"/>', '<top style="medium"/>', '<bottom style="medium"/>']),
    ('Range("B2").BorderAround Weight:=xlThick, ColorIndex:=3',
     ['<left style="thick"><color rgb="FFFF0000"/></left>', '<bottom style="thick"><color rgb="FFFF0000"/></bottom>']),
    ('Range("B2").Borders.LineStyle = xlContinuous\nRange("B2").Borders(xlEdgeTop).LineStyle = xlLineStyleNone',
     ['<top/>', '<left style="thin"/>']),
])
def test_a_border_written_in_a_macro_is_saved(tmp_path, body, expected):
    vm = Vm()
    vm.run(main(body), "Main")
    border = saved_borders(vm, tmp_path).cells["B2"]
    for fragment in expected:
        assert fragment in border


# A multi-cell range: edges go to the outer cells' matching side, the inside lines to both sides
# of every inner boundary, BorderAround to the outline only.
@pytest.mark.parametrize("body, reads", [
    ('Range("B2:C3").Borders(xlEdgeLeft).LineStyle = xlContinuous',
     {"B2.7": 1, "B3.7": 1, "C2.7": -4142, "B2.10": -4142}),
    ('Range("B2:C3").Borders(xlEdgeBottom).LineStyle = xlContinuous',
     {"B3.9": 1, "C3.9": 1, "B2.9": -4142}),
    ('Range("B2:C3").Borders(xlInsideVertical).LineStyle = xlContinuous',
     {"B2.10": 1, "C2.7": 1, "B3.10": 1, "B2.7": -4142, "C2.10": -4142}),
    ('Range("B2:C3").Borders(xlInsideHorizontal).LineStyle = xlContinuous',
     {"B2.9": 1, "B3.8": 1, "C2.9": 1, "B2.8": -4142, "B3.9": -4142}),
    ('Range("B2:C3").BorderAround xlDash',
     {"B2.7": -4115, "B2.8": -4115, "C3.10": -4115, "C3.9": -4115, "B2.10": -4142, "C3.7": -4142}),
    # A range's own edge reads from the cell along it.
    ('Range("B2:C3").Borders(xlEdgeBottom).Weight = xlThick', {"B2:C3.9": 1, "B2:C3.8": -4142}),
])
def test_edges_and_inside_lines_of_a_range_take_the_sides_excel_gives_them(body, reads):
    vm = Vm()
    probes = list(reads)
    lines = [f'Cells({i + 1}, 26).Value = Range("{p.split(".")[0]}").Borders({p.split(".")[1]}).LineStyle'
             for i, p in enumerate(probes)]
    vm.run(main(body + "\n" + "\n".join(lines)), "Main")
    assert {p: vm.get_cell(i + 1, 26) for i, p in enumerate(probes)} == reads


# What the members read back: an unstyled cell, a styled one, and the collection over mixed edges.
@pytest.mark.parametrize("body, expression, expected", [
    ("", 'Range("B2").Borders(xlEdgeLeft).LineStyle', -4142),
    ("", 'Range("B2").Borders(xlEdgeLeft).Weight', 2),
    ("", 'Range("B2").Borders.LineStyle', -4142),
    ('Range("B2").Borders(xlEdgeLeft).LineStyle = xlDashDot', 'Range("B2").Borders(xlEdgeLeft).LineStyle', 4),
    ('Range("B2").Borders(xlEdgeLeft).Weight = xlMedium', 'Range("B2").Borders(xlEdgeLeft).Weight', -4138),
    ('Range("B2").Borders(xlEdgeLeft).Color = 16744448', 'Range("B2").Borders(xlEdgeLeft).Color', 16744448.0),
    ('Range("B2").Borders(xlEdgeLeft).ColorIndex = 3', 'Range("B2").Borders(xlEdgeLeft).ColorIndex', 3),
    ('Range("B2").Borders(xlEdgeLeft).LineStyle = xlContinuous', 'Range("B2").Borders(xlEdgeLeft).ColorIndex', -4105),
    ('Range("B2").Borders.Weight = xlMedium', 'Range("B2").Borders.Weight', -4138),
    ('Range("B2").Borders(xlEdgeLeft).LineStyle = xlContinuous', 'IsNull(Range("B2").Borders.LineStyle)', True),
    ('Range("B2").Borders(xlDiagonalDown).LineStyle = xlContinuous', 'Range("B2").Borders(xlDiagonalUp).LineStyle', -4142),
    ('With Range("B2").Borders(xlEdgeTop)\n.Weight = xlThick\nEnd With\nWith Range("B2").Borders(xlEdgeTop)\n'
     'x = .LineStyle & " " & .Weight\nEnd With', "x", "1 4"),
])
def test_border_members_read_back_what_was_set(body, expression, expected):
    vm = Vm()
    vm.run(main("Dim x\n" + body + "\nRange(\"Z1\").Value = " + expression), "Main")
    assert vm.get_cell(1, 26) == expected


# Whole columns and rows take the border as their lines' records: no cell is made, a cell made
# later in the line shows it, and the saved <col> and <row> records carry it.
def test_borders_of_whole_lines_make_no_cell(tmp_path):
    vm = Vm()
    vm.set_cell(3, 2, 5)
    vm.set_budgets(max_cells=10)
    vm.run(main('Columns("B:D").Borders(xlEdgeLeft).LineStyle = xlContinuous\n'
                'Columns("F").Borders.Weight = xlMedium\n'
                'Rows(7).Borders(xlEdgeBottom).LineStyle = xlDouble\n'
                'Range("H1").EntireColumn.Borders(xlInsideHorizontal).LineStyle = xlDot\n'
                'Range("Z1").Value = Range("B900000").Borders(xlEdgeLeft).LineStyle & " " & '
                'Range("C5").Borders(xlEdgeLeft).LineStyle & " " & Range("XFD7").Borders(xlEdgeBottom).LineStyle'),
           "Main")
    assert vm.get_cell(1, 26) == "1 -4142 -4119"
    assert len(vm.cells()) == 2 and vm.max_row() == 3  # B3 and Z1
    saved = saved_borders(vm, tmp_path)
    assert '<left style="thin"/>' in saved.cols[(2, 2)] and '<left' not in saved.cols.get((3, 4), "")
    assert all(f'<{side} style="medium"/>' in saved.cols[(6, 6)] for side in ("left", "right", "top", "bottom"))
    assert '<top style="dotted"/>' in saved.cols[(8, 8)] and '<bottom style="dotted"/>' in saved.cols[(8, 8)]
    assert '<bottom style="double"/>' in saved.rows[7]
    assert '<left style="thin"/>' in saved.cells["B3"]  # the cell present takes the column's border


@pytest.mark.parametrize("body, message", [
    ('Range("A1").Borders(99).LineStyle = xlContinuous', "Unable to get the Item property of the Borders class"),
    ('Range("A1").Borders(xlEdgeLeft).LineStyle = 42', "Unable to set the LineStyle property of the Border class"),
    ('Range("A1").Borders(xlEdgeLeft).Weight = 3', "Unable to set the Weight property of the Border class"),
    ('Range("A1").Borders(xlEdgeLeft).ThemeColor = 4', "Range.Borders.themecolor is not supported"),
    ('Range("A1").Borders(xlEdgeLeft).TintAndShade = 0.5', "Border.TintAndShade is not supported but for 0"),
    ('Range("A1").BorderAround xlContinuous, ThemeColor:=4', "Range.BorderAround ThemeColor:= is not supported"),
    ('Dim b\nSet b = Range("A1").Borders(xlEdgeLeft)', "Range.Borders as an object of its own is not supported"),
])
def test_what_the_border_records_cannot_hold_is_refused(body, message):
    vm = Vm()
    with pytest.raises(RuntimeError, match=re.escape(message)):
        vm.run(main(body), "Main")
    assert vm.cells() == {} or not vm.cells()
