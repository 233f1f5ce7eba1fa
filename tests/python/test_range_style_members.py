"""Font, Interior and the alignment members of a Range in macros: they set the style the saved file
carries, on cells and on whole columns and rows (as the lines' default style, making no cell), and
reads report it; what the style cannot hold is refused. Number formats of rows and columns styled in
a loaded file reach the cells without a style of their own, and values written there later."""
import datetime
import re

import pytest

from vorpane import Vm, load_workbook
from xlsx_parts import package, part_text, write


def main(body):
    return "Sub Main()\n" + body + "\nEnd Sub\n"


def run_read(vm, body, expression):
    vm.run(main("Dim x\n" + body + "\nx = " + expression + "\nRange(\"Z1\").Value = x"), "Main")
    return vm.get_cell(1, 26)


class SavedStyles:
    """The cellXfs records of a saved package with their font, fill and alignment texts."""

    def __init__(self, path):
        text = part_text(path, "xl/styles.xml")

        def items(tag, inner):
            block = re.search(rf"<{tag}s\b[^>]*>(.*?)</{tag}s>", text, re.S)
            return re.findall(inner, block.group(1), re.S) if block else []

        self.fonts = items("font", r"<font\b[^>]*/>|<font\b.*?</font>")
        self.fills = items("fill", r"<fill\b[^>]*/>|<fill\b.*?</fill>")
        self.xfs = items("cellXf", r"<xf\b[^>]*?(?:/>|>.*?</xf>)")

    def look(self, index):
        """The font, fill and alignment texts of one cellXfs record, joined."""
        xf = self.xfs[index]

        def ref(name, table):
            m = re.search(rf'{name}="(\d+)"', xf)
            return table[int(m.group(1))] if m else ""

        return ref("fontId", self.fonts) + ref("fillId", self.fills) + xf


def saved_sheet(vm, tmp_path):
    path = str(tmp_path / "out.xlsx")
    vm.save_workbook(path)
    text = part_text(path, "xl/worksheets/sheet1.xml")
    cells = {ref: int(s) for ref, s in re.findall(r'<c r="([A-Z]+\d+)" s="(\d+)"', text)}
    cols = [(int(a), int(b), int(s)) for a, b, s in re.findall(r'<col min="(\d+)" max="(\d+)"[^>]*? style="(\d+)"', text)]
    rows = {int(r): int(s) for r, s in re.findall(r'<row r="(\d+)"[^>]*? s="(\d+)" customFormat="1"', text)}
    return SavedStyles(path), cells, cols, rows


# Each form a macro writes a formatting member in, on A1: the value read back and what the saved
# style of A1 holds.
@pytest.mark.parametrize("body, read, expected, saved", [
    ('Range("A1").Font.Bold = True', 'Range("A1").Font.Bold', True, "<b"),
    ('Cells(1, 1).Font.Italic = True', 'Cells(1, 1).Font.Italic', True, "<i"),
    ('Range("A1").Font.Size = 14', 'Range("A1").Font.Size', 14.0, '<sz val="14"'),
    ('Range("A1").Font.Name = "Arial"', 'Range("A1").Font.Name', "Arial", 'val="Arial"'),
    ('Range("A1").Font.Underline = xlUnderlineStyleSingle', 'Range("A1").Font.Underline', 2, "<u"),
    ('Range("A1").Font.Strikethrough = True', 'Range("A1").Font.Strikethrough', True, "<strike"),
    # VBA colours are red in the low byte: 255 is red, 65535 yellow.
    ('Range("A1").Font.Color = 255', 'Range("A1").Font.Color', 255.0, 'rgb="FFFF0000"'),
    ('Range("A1").Interior.Color = 65535', 'Range("A1").Interior.Color', 65535.0, 'rgb="FFFFFF00"'),
    ('Range("A1").Interior.ColorIndex = 3', 'Range("A1").Interior.ColorIndex', 3, 'rgb="FFFF0000"'),
    ('Range("A1").HorizontalAlignment = xlCenter', 'Range("A1").HorizontalAlignment', -4108, 'horizontal="center"'),
    ('Range("A1").VerticalAlignment = xlTop', 'Range("A1").VerticalAlignment', -4160, 'vertical="top"'),
    ('Range("A1").WrapText = True', 'Range("A1").WrapText', True, 'wrapText="1"'),
    ('Range("A1").IndentLevel = 2', 'Range("A1").IndentLevel', 2, 'indent="2"'),
    ('Dim r As Range\nSet r = Range("A1")\nr.Font.Bold = True', 'r.Font.Bold', True, "<b"),
    ('Dim r As Range\nSet r = Range("A1")\nr.HorizontalAlignment = xlRight', 'r.HorizontalAlignment', -4152,
     'horizontal="right"'),
    ('With Range("A1")\n.Font.Bold = True\nEnd With', 'Range("A1").Font.Bold', True, "<b"),
    ('With Range("A1").Font\n.Bold = True\n.Size = 12\nEnd With', 'Range("A1").Font.Size', 12.0, '<sz val="12"'),
    # The block a macro recorder writes: the defaults it states change nothing.
    ('Range("A1").Select\nWith Selection.Interior\n.Pattern = xlSolid\n.PatternColorIndex = xlAutomatic\n'
     '.Color = 65535\n.TintAndShade = 0\n.PatternTintAndShade = 0\nEnd With', 'Range("A1").Interior.Pattern', 1,
     'rgb="FFFFFF00"'),
    ('ActiveSheet.Range("A1").Font.Bold = True', 'ActiveSheet.Range("A1").Font.Bold', True, "<b"),
    ('Range("B2").Offset(-1, -1).Font.Bold = True', 'Range("A1").Font.Bold', True, "<b"),
])
def test_a_formatting_member_sets_the_saved_style_and_reads_back(tmp_path, body, read, expected, saved):
    vm = Vm()
    vm.set_cell(1, 1, "x")
    assert run_read(vm, body, read) == expected
    styles, cells, _, _ = saved_sheet(vm, tmp_path)
    assert saved in styles.look(cells["A1"])


def test_reads_of_an_unstyled_cell_give_the_default_look():
    vm = Vm()
    got = [run_read(vm, "", e) for e in ('Range("C3").Font.Bold', 'Range("C3").Font.Size', 'Range("C3").Font.Name',
                                          'Range("C3").Interior.ColorIndex', 'Range("C3").HorizontalAlignment',
                                          'Range("C3").WrapText')]
    assert got == [False, 11.0, "Calibri", -4142, 1, False]


@pytest.mark.parametrize("body, probe", [
    ('Columns("B").Font.Bold = True', 'Range("B500").Font.Bold'),
    ('Columns("A:Z").Font.Bold = True', 'Range("Z1048576").Font.Bold'),
    ('Range("B4").EntireColumn.Font.Bold = True', 'Range("B9").Font.Bold'),
    ('Worksheets(1).Columns(2).Font.Bold = True', 'Cells(70000, 2).Font.Bold'),
    ('Dim c\nFor c = 1 To 10\nColumns(c).Font.Bold = True\nNext', 'Range("J3").Font.Bold'),
    ('Rows(3).Font.Bold = True', 'Range("XFD3").Font.Bold'),
    ('Range("A3").EntireRow.Font.Bold = True', 'Range("Q3").Font.Bold'),
    ('Cells.Font.Bold = True', 'Range("AB77").Font.Bold'),
    ('With Columns("B").Font\n.Bold = True\nEnd With', 'Range("B2").Font.Bold'),
])
def test_a_whole_line_takes_the_style_as_its_record_without_making_cells(tmp_path, body, probe):
    vm = Vm()
    vm.set_cell(3, 2, 5)
    vm.set_budgets(max_cells=10)  # a line's style is no cell: the budget never counts it
    assert run_read(vm, body, probe) is True
    assert len(vm.cells()) == 2 and vm.max_row() == 3  # B3 and the read's Z1
    vm.set_cell(8, 2, 1)  # made later: inherits its line's style
    styles, cells, cols, rows = saved_sheet(vm, tmp_path)
    assert set(cells) <= {"B3", "B8", "Z1"}
    assert "<b" in styles.look(cells["B3"])
    line_styles = [s for _, _, s in cols] + list(rows.values())
    assert line_styles and all("<b" in styles.look(s) for s in line_styles)
    if cols:
        assert "<b" in styles.look(cells["B8"])


def test_a_cell_made_after_a_column_format_keeps_its_own_edits_on_top():
    vm = Vm()
    vm.run(main('Columns("C").Interior.Color = 65535\nRange("C5").Font.Bold = True\n'
                'Range("A1").Value = Range("C5").Interior.Color & " " & Range("C5").Font.Bold & " " & '
                'Range("C6").Font.Bold'), "Main")
    assert vm.get_cell(1, 1) == "65535 True False"


@pytest.mark.parametrize("body, message", [
    ('Range("A1").Font.Shadow = True', "Range.Font.shadow is not supported"),
    ('Range("A1").Font.Underline = xlUnderlineStyleDouble', "only xlUnderlineStyleSingle or xlUnderlineStyleNone"),
    ('Range("A1").Interior.ColorIndex = xlNone', "Interior.ColorIndex = xlNone is not supported"),
    ('Range("A1").Interior.Pattern = xlNone', "Interior.Pattern is not supported but for 1"),
    ('Range("A1").Font.ColorIndex = 57', "Unable to set the ColorIndex property of the Font class"),
    ('Range("A1").HorizontalAlignment = 99', "Unable to set the HorizontalAlignment property of the Range class"),
    ('Range("A1").Font.Size = 0', "Unable to set the Size property of the Font class"),
    ('Range("A1").Interior.Color = -1', "Unable to set the Color property of the Interior class"),
    ('With Range("A1").Font\n.Value = 3\nEnd With', "Range.Font.value is not supported"),
])
def test_what_the_style_cannot_hold_is_refused_and_changes_nothing(tmp_path, body, message):
    vm = Vm()
    vm.set_cell(1, 1, "x")
    with pytest.raises(RuntimeError) as info:
        vm.run(main(body), "Main")
    assert message in str(info.value)
    _, cells, _, _ = saved_sheet(vm, tmp_path)
    assert cells == {} and vm.get_cell(1, 1) == "x"


# A workbook as another program writes it: column B styled "0.00" (xf 1), row 4 styled as a date
# (xf 2, customFormat), B2 a value in the column with the column's style, D6 bold (xf 3).
STYLES = ('<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
          '<numFmts count="1"><numFmt numFmtId="164" formatCode="yyyy-mm-dd"/></numFmts>'
          '<fonts count="2"><font><sz val="11"/><name val="Calibri"/></font><font><b/><sz val="11"/>'
          '<name val="Calibri"/></font></fonts>'
          '<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/>'
          '</fill></fills><borders count="1"><border/></borders>'
          '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
          '<cellXfs count="4"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
          '<xf numFmtId="2" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'
          '<xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'
          '<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1"/></cellXfs>'
          '</styleSheet>')
SHEET = ('<cols><col min="2" max="2" width="9" style="1" customWidth="1"/></cols><sheetData>'
         '<row r="2"><c r="B2" s="1"><v>1.5</v></c></row>'
         '<row r="4" s="2" customFormat="1"><c r="A4" s="2"><v>45000</v></c></row>'
         '<row r="6"><c r="D6" s="3"><v>1</v></c></row></sheetData>')


@pytest.fixture
def styled_lines(tmp_path):
    path = str(tmp_path / "lines.xlsx")
    write(path, package({"Sheet1": SHEET}, extra_parts={"xl/styles.xml": STYLES}))
    return path


def test_lines_styled_in_a_loaded_file_format_their_empty_and_later_cells(styled_lines, tmp_path):
    vm = load_workbook(styled_lines)
    assert [vm.get_cell_number_format(r, c) for r, c in [(50, 2), (4, 9), (50, 3)]] == ["0.00", "yyyy-mm-dd", None]
    vm.run(main('Range("B60").Value = 2.25\nRange("F4").Value = 45001\n'
                'Range("A1").Value = Range("B70").NumberFormat & "|" & Range("B60").Text & "|" & '
                'Range("F4").Text & "|" & TypeName(Range("F4").Value)'), "Main")
    assert vm.get_cell(1, 1) == "0.00|2.25|2023-03-16|Date"
    vm.set_cell(9, 2, 7)
    assert len(vm.cells()) == 7
    path = str(tmp_path / "out.xlsx")
    vm.save_workbook(path)
    text = part_text(path, "xl/worksheets/sheet1.xml")
    cells = dict(re.findall(r'<c r="([A-Z]+\d+)"(?: s="(\d+)")?', text))
    # The cells made later carry their line's style, as Excel gives it them; A1 is in no styled line.
    assert (cells["B60"], cells["B9"], cells["F4"], cells["A1"]) == ("1", "1", "2", "")
    assert '<col min="2" max="2"' in text and 'style="1"' in text
    again = load_workbook(path)
    assert again.get_cell_number_format(60, 2) == "0.00" and again.get_cell_number_format(4, 6) == "yyyy-mm-dd"


def test_a_font_of_the_loaded_file_is_not_guessed(styled_lines):
    vm = load_workbook(styled_lines)
    with pytest.raises(RuntimeError, match="Range.Font.bold of a cell formatted in the loaded file is not supported"):
        vm.run(main('Dim x\nx = Range("D6").Font.Bold'), "Main")
    # Once a macro sets it, the member is known.
    assert run_read(vm, 'Range("D6").Font.Bold = False', 'Range("D6").Font.Bold') is False


def saved_lines(path):
    """The saved sheet's cell styles, <col> styles and styled rows."""
    text = part_text(path, "xl/worksheets/sheet1.xml")
    cells = dict(re.findall(r'<c r="([A-Z]+\d+)"(?: s="(\d+)")?', text))
    cols = [(int(a), int(b), int(s)) for a, b, s in re.findall(r'<col min="(\d+)" max="(\d+)"[^>]*? style="(\d+)"', text)]
    rows = {int(r): int(s) for r, s in re.findall(r'<row r="(\d+)"[^>]*? s="(\d+)" customFormat="1"', text)}
    return cells, cols, rows


# copy_style onto whole lines: the lines' records take the source's style; the cell present in them
# takes it, none is made, and a cell anywhere in them reads the source's format.
@pytest.mark.parametrize("dest, probes, saved_cols, saved_rows", [
    ("B:B", [(3, 2), (1048576, 2)], [(2, 2)], []),
    ("B:D", [(3, 2), (70000, 4)], [(2, 4)], []),
    ("A1:A1048576", [(3, 1), (900, 1)], [(1, 1)], []),
    ("3:3", [(3, 2), (3, 16384)], [], [3]),
    ("5:6", [(5, 1), (6, 300)], [], [5, 6]),
])
def test_copy_style_onto_whole_lines_sets_their_records_without_making_cells(tmp_path, dest, probes, saved_cols,
                                                                               saved_rows):
    vm = Vm()
    vm.set_cell(1, 1, "x")
    vm.set_cell(3, 2, 5)
    vm.set_style("A1", font={"bold": True})
    vm.set_number_format("A1", "0.00")
    vm.set_budgets(max_cells=3)  # a line's style is no cell: the budget never counts it
    vm.copy_style("A1", dest)
    assert len(vm.cells()) == 2 and vm.max_row() == 3
    assert [vm.get_cell_number_format(r, c) for r, c in probes] == ["0.00"] * len(probes)
    assert vm.get_cell_number_format(2, 26) is None  # outside the lines
    path = str(tmp_path / "out.xlsx")
    vm.save_workbook(path)
    styles = SavedStyles(path)
    cells, cols, rows = saved_lines(path)
    assert [(a, b) for a, b, _ in cols] == saved_cols and sorted(rows) == saved_rows
    a1 = int(cells["A1"])
    assert all(s == a1 for _, _, s in cols) and all(s == a1 for s in rows.values())
    assert "<b" in styles.look(a1) and set(cells) == {"A1", "B3"}
    if dest in ("B:B", "B:D", "3:3"):
        assert int(cells["B3"]) == a1  # the cell present took it
    again = load_workbook(path)
    assert [again.get_cell_number_format(r, c) for r, c in probes] == ["0.00"] * len(probes)


def test_copy_style_of_a_plain_cell_onto_a_styled_column_clears_it(tmp_path):
    vm = Vm()
    vm.set_column_style(2, font={"bold": True}, number_format="0%")
    vm.set_cell(4, 2, 1)
    vm.copy_style("Z9", "B:B")
    assert vm.get_cell_number_format(4, 2) is None and vm.get_cell_number_format(9, 2) is None
    path = str(tmp_path / "out.xlsx")
    vm.save_workbook(path)
    cells, cols, _ = saved_lines(path)
    assert cols == [] and cells["B4"] in ("", "0")


# A workbook another program wrote, whose cells without a style stand in styled lines: B7 in the
# "0.00" column B, C4 in the date row 4 and E2 in a plain place, none with a style of its own.
UNSTYLED_SHEET = ('<cols><col min="2" max="2" width="9" style="1" customWidth="1"/></cols><sheetData>'
                  '<row r="2"><c r="B2" s="1"><v>1.5</v></c><c r="E2"><v>3</v></c></row>'
                  '<row r="4" s="2" customFormat="1"><c r="A4" s="2"><v>45000</v></c><c r="C4"><v>45001</v></c></row>'
                  '<row r="7"><c r="B7"><v>2.5</v></c></row></sheetData>')


@pytest.fixture
def unstyled_in_lines(tmp_path):
    path = str(tmp_path / "unstyled.xlsx")
    write(path, package({"Sheet1": UNSTYLED_SHEET}, extra_parts={"xl/styles.xml": STYLES}))
    return path


def test_a_loaded_cell_without_a_style_keeps_the_default_one_inside_styled_lines(unstyled_in_lines, tmp_path):
    vm = load_workbook(unstyled_in_lines)
    # Read as the file has them: the default style, a plain number; cells written later take their line's.
    assert [vm.get_cell_number_format(r, c) for r, c in [(7, 2), (4, 3), (2, 2)]] == [None, None, "0.00"]
    assert vm.get_cell(4, 3) == 45001 and vm.get_cell(4, 1) == datetime.date(2023, 3, 15)
    vm.set_cell(7, 2, 3.5)  # a new value keeps the cell's own style
    vm.set_cell(4, 6, 45002)  # a new cell in the date row is a date
    vm.set_cell(9, 2, 1)  # and one in the column "0.00"
    assert vm.get_cell(4, 6) == datetime.date(2023, 3, 17)
    assert [vm.get_cell_number_format(r, c) for r, c in [(7, 2), (4, 6), (9, 2)]] == [None, "yyyy-mm-dd", "0.00"]
    path = str(tmp_path / "out.xlsx")
    vm.save_workbook(path)
    cells, _, _ = saved_lines(path)
    assert {ref: cells[ref] in ("", "0") for ref in ("B7", "C4", "E2")} == {"B7": True, "C4": True, "E2": True}
    assert (cells["F4"], cells["B9"]) == ("2", "1")
    again = load_workbook(path)
    assert [again.get_cell_number_format(r, c) for r, c in [(7, 2), (4, 3), (4, 6), (9, 2)]] == [
        None, None, "yyyy-mm-dd", "0.00"]


def test_empty_and_value_only_cells_of_a_loaded_date_line_read_as_dates(styled_lines):
    vm = load_workbook(styled_lines)
    vm.set_cell(4, 8, 45001.5)
    vm.set_cell(30, 2, 2)
    assert vm.get_cell(4, 8) == datetime.datetime(2023, 3, 16, 12, 0)
    assert vm.get_cell(30, 2) == 2 and vm.get_cell(4, 9) is None
    assert vm.get_range("G4:H4") == [[None, datetime.datetime(2023, 3, 16, 12, 0)]]


# Where a styled row crosses a styled column, Excel shows the row's style; formatting one over the
# other writes the crossing cell so that the format given last shows there. Rows 4 (date, loaded)
# and 6 meet columns B ("0.00", loaded) and D.
@pytest.mark.parametrize("steps, expected", [
    ([], {(4, 2): "yyyy-mm-dd", (9, 2): "0.00", (4, 9): "yyyy-mm-dd"}),
    ([("col", 4, "0%")], {(4, 4): "0%", (9, 4): "0%", (4, 9): "yyyy-mm-dd"}),
    ([("row", 6, "#,##0"), ("col", 4, "0%")], {(6, 4): "0%", (6, 9): "#,##0", (5, 4): "0%"}),
    ([("col", 4, "0%"), ("row", 6, "#,##0")], {(6, 4): "#,##0", (6, 9): "#,##0", (5, 4): "0%"}),
    ([("col", 2, "0.000")], {(4, 2): "0.000", (4, 3): "yyyy-mm-dd", (9, 2): "0.000"}),
    ([("row", 4, "0%")], {(4, 2): "0%", (9, 2): "0.00"}),
])
def test_a_row_style_shows_over_a_column_style_and_the_last_format_shows_where_they_cross(styled_lines, tmp_path,
                                                                                          steps, expected):
    vm = load_workbook(styled_lines)
    for kind, line, code in steps:
        vm.set_number_format(f"{line}:{line}" if kind == "row" else f"{chr(64 + line)}:{chr(64 + line)}", code)
    assert {at: vm.get_cell_number_format(*at) for at in expected} == expected
    assert len(vm.cells()) == 3  # the formats made no cell
    for r, c in expected:
        vm.set_cell(r, c, 1)
    path = str(tmp_path / "out.xlsx")
    vm.save_workbook(path)
    again = load_workbook(path)
    assert {at: again.get_cell_number_format(*at) for at in expected} == expected


def test_a_row_formatted_on_a_sheet_formatted_whole_starts_from_its_style(tmp_path):
    vm = Vm()
    vm.set_cell(2, 3, 1)
    vm.run(main('Cells.Interior.Color = 65535\nRows(5).Font.Bold = True\nRange("A1").Value = '
                'Range("Q5").Interior.Color & " " & Range("Q5").Font.Bold & " " & Range("Q6").Font.Bold'), "Main")
    assert vm.get_cell(1, 1) == "65535 True False"
    styles, cells, cols, rows = saved_sheet(vm, tmp_path)
    assert set(cells) <= {"A1", "C2"}  # no cell where row 5 crosses the columns
    assert "FFFFFF00" in styles.look(rows[5]) and "<b" in styles.look(rows[5])


# ShrinkToFit, Orientation and Style are kept in the saved style and read back.
@pytest.mark.parametrize("body, read, expected, saved", [
    ('Range("A1").ShrinkToFit = True', 'Range("A1").ShrinkToFit', True, 'shrinkToFit="1"'),
    ('Range("A1").Orientation = xlUpward', 'Range("A1").Orientation', -4171, 'textRotation="90"'),
    ('Range("A1").Orientation = xlVertical', 'Range("A1").Orientation', -4166, 'textRotation="255"'),
    ('Range("A1").Orientation = 45', 'Range("A1").Orientation', 45, 'textRotation="45"'),
    ('Range("A1").Orientation = -30', 'Range("A1").Orientation', -30, 'textRotation="120"'),
    ('Columns("A").ShrinkToFit = True', 'Range("A1").ShrinkToFit', True, 'shrinkToFit="1"'),
    ('Range("A1").Font.Bold = True\nRange("A1").Style = "Normal"', 'Range("A1").Font.Bold', False, 'xfId="0"'),
])
def test_alignment_and_style_members_are_kept_in_the_saved_style(tmp_path, body, read, expected, saved):
    vm = Vm()
    vm.set_cell(1, 1, "x")
    assert run_read(vm, body, read) == expected
    styles, cells, _, _ = saved_sheet(vm, tmp_path)
    assert saved in styles.look(cells["A1"])


def test_style_normal_resets_cells_and_lines_and_an_unknown_style_is_refused(tmp_path):
    vm = Vm()
    vm.set_cell(2, 2, 1.5)
    vm.run(main('Columns("B").Font.Bold = True\nColumns("B").NumberFormat = "0.00"\nColumns("B").Style = "Normal"\n'
                'Range("A1").Value = Range("B2").Style & " " & Range("B2").Font.Bold & " " & Range("B9").Font.Bold'),
           "Main")
    assert vm.get_cell(1, 1) == "Normal False False"
    assert vm.get_cell_number_format(2, 2) is None and vm.get_cell_number_format(9, 2) is None
    with pytest.raises(RuntimeError, match='no cell style named "Good"') as info:
        vm.run(main('Range("A1").Style = "Good"'), "Main")
    assert info.value.vba_number == 1004


# Borders are held as the other members are (their own cases are in test_range_borders.py).
@pytest.mark.parametrize("body, read, expected", [
    ('Range("A1").Borders.LineStyle = xlContinuous', 'Range("A1").Borders.LineStyle', 1),
    ('Range("A1").Borders(xlEdgeLeft).Weight = xlThin', 'Range("A1").Borders(xlEdgeLeft).LineStyle', 1),
    ('Range("A1").BorderAround xlContinuous, xlThin', 'Range("A1").Borders(xlEdgeTop).Weight', 2),
    ('With Range("A1").Borders(xlEdgeBottom)\n.LineStyle = xlContinuous\nEnd With',
     'Range("A1").Borders(xlEdgeBottom).LineStyle', 1),
    ('Columns("B").Borders.Color = 255', 'Range("B7").Borders(xlEdgeRight).Color', 255.0),
])
def test_borders_are_held_rather_than_lost(body, read, expected):
    assert run_read(Vm(), body, read) == expected


# PasteSpecial xlPasteFormats gives the destination the copied cell's format; whole columns and rows
# (as tall or as wide as the sheet) take it as their records, making no cell; the values stay.
@pytest.mark.parametrize("destination, probes, col_records, row_records", [
    ('Range("C3")', [(3, 3)], [], []),
    ('Range("C1:C1048576")', [(3, 3), (900000, 3)], [(3, 3)], []),
    ('Range("C1:E1048576")', [(70, 5)], [(3, 5)], []),
    ('Range("A7:XFD7")', [(7, 16384)], [], [7]),
])
def test_paste_formats_onto_cells_and_whole_lines(tmp_path, destination, probes, col_records, row_records):
    vm = Vm()
    vm.set_cell(1, 1, 1)
    vm.set_cell(3, 3, "kept")
    vm.set_budgets(max_cells=3)
    vm.run(main('Range("A1").NumberFormat = "0.00"\nRange("A1").Font.Bold = True\nRange("A1").Copy\n'
                f'{destination}.PasteSpecial Paste:=xlPasteFormats'), "Main")
    assert vm.get_cell(3, 3) == "kept" and len(vm.cells()) == 2 and vm.max_row() == 3
    assert [vm.get_cell_number_format(r, c) for r, c in probes] == ["0.00"] * len(probes)
    styles, cells, cols, rows = saved_sheet(vm, tmp_path)
    assert [(a, b) for a, b, _ in cols] == col_records and sorted(rows) == row_records
    assert "<b" in styles.look(cells["C3"] if "C3" in cells else cells["A1"])
