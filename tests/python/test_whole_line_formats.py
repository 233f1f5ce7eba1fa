"""Formats of whole columns and rows, from macros and from Python: they are kept as the lines'
default styles, as Excel keeps them, so no cell is made; the cells present take the format, cells
made later inherit it, reads report it, and the saved file carries it on its <col> and <row>
records."""
import datetime
import re
import zipfile

import pytest

from vorpane import Vm, load_workbook
from xlsx_parts import part_text

MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"


def main(body):
    return "Sub Main()\n" + body + "\nEnd Sub\n"


def saved(vm, tmp_path, name="out.xlsx"):
    path = str(tmp_path / name)
    vm.save_workbook(path)
    return path


class Styles:
    """The number-format code of each cellXfs record of a saved package."""

    BUILTIN = {0: "General", 1: "0", 2: "0.00", 3: "#,##0", 9: "0%", 14: "m/d/yyyy", 49: "@"}

    def __init__(self, path):
        text = part_text(path, "xl/styles.xml")
        custom = {int(i): c.replace("&quot;", '"') for i, c in
                  re.findall(r'<numFmt numFmtId="(\d+)" formatCode="([^"]*)"', text)}
        xfs = re.search(r"<cellXfs[^>]*>(.*?)</cellXfs>", text, re.S).group(1)
        self.codes = []
        for xf in re.findall(r"<xf\b[^>]*/?>", xfs):
            m = re.search(r'numFmtId="(\d+)"', xf)
            n = int(m.group(1)) if m else 0
            self.codes.append(custom.get(n, self.BUILTIN.get(n, f"builtin {n}")))
        self.bold = [bool(re.search(r'fontId="[1-9]', xf)) for xf in re.findall(r"<xf\b[^>]*/?>", xfs)]


def sheet_records(path):
    """The saved sheet's <col> records as (min, max, style) and its rows as {r: (s, customFormat)},
    and its cells as {ref: s}."""
    text = part_text(path, "xl/worksheets/sheet1.xml")
    cols = [(int(a), int(b), int(s)) for a, b, s in
            re.findall(r'<col min="(\d+)" max="(\d+)"[^>]*? style="(\d+)"', text)]
    rows = {int(r): attrs for r, attrs in re.findall(r'<row r="(\d+)"([^>]*)>', text)}
    cells = {ref: (int(s) if s else None) for ref, s in re.findall(r'<c r="([A-Z]+\d+)"(?: s="(\d+)")?', text)}
    return cols, rows, cells


def cell_count(vm):
    return len(vm.cells())


@pytest.mark.parametrize("body, expected_cols, expected_rows, probe, code", [
    ('Columns("B").NumberFormat = "0.00"', [(2, 2, "0.00")], {}, (9, 2), "0.00"),
    ('Columns("A:Z").NumberFormat = "yyyy-mm-dd"', [(1, 26, "yyyy-mm-dd")], {}, (70000, 26), "yyyy-mm-dd"),
    # Ten columns one by one: one range in the file, as their records are one.
    ('Dim c\nFor c = 1 To 10\nColumns(c).NumberFormat = "0.00"\nNext', [(1, 10, "0.00")], {}, (500, 10), "0.00"),
    ('Range("C4").EntireColumn.NumberFormat = "@"', [(3, 3, "@")], {}, (1, 3), "@"),
    ('Range("B4:D9").EntireColumn.NumberFormat = "0%"', [(2, 4, "0%")], {}, (1048576, 4), "0%"),
    ('Cells.NumberFormat = "0.0"', [(1, 16384, "0.0")], {}, (5, 200), "0.0"),
    ('Rows(5).NumberFormat = "0%"', [], {5: "0%"}, (5, 16384), "0%"),
    ('Range("A7:A8").EntireRow.NumberFormat = "#,##0"', [], {7: "#,##0", 8: "#,##0"}, (8, 40), "#,##0"),
])
def test_a_macro_formats_whole_lines_without_making_cells(tmp_path, body, expected_cols, expected_rows, probe, code):
    vm = Vm()
    vm.set_cell(3, 2, 5)
    vm.set_budgets(max_cells=10)  # a line's format is no cell: the budget never counts it
    vm.run(main(body), "Main")
    assert cell_count(vm) == 1 and vm.max_row() == 3
    assert vm.get_cell_number_format(*probe) == code
    path = saved(vm, tmp_path)
    styles = Styles(path)
    cols, rows, cells = sheet_records(path)
    assert [(a, b, styles.codes[s]) for a, b, s in cols] == expected_cols
    got_rows = {}
    for r, attrs in rows.items():
        m = re.search(r's="(\d+)" customFormat="1"', attrs)
        if m:
            got_rows[r] = styles.codes[int(m.group(1))]
    assert got_rows == expected_rows
    # The one cell present is the only cell in the file.
    assert list(cells) == ["B3"]
    assert zipfile.ZipFile(path).getinfo("xl/worksheets/sheet1.xml").file_size < 2000


def test_the_cells_present_take_the_format_and_cells_made_later_inherit_it(tmp_path):
    vm = Vm()
    vm.set_cell(2, 2, 45000)
    vm.set_number_format("B2", "0.00")
    vm.set_cell(9, 3, 45000)
    vm.run(main('Columns("B:C").NumberFormat = "yyyy-mm-dd"\n'
                'Range("B20").Value = 45001\n'
                'Range("A1").Value = TypeName(Range("B20").Value) & " " & Range("C9").Text & " " & '
                'Range("C30").NumberFormat'), "Main")
    assert vm.get_cell(1, 1) == "Date 2023-03-15 yyyy-mm-dd"
    vm.set_cell(40, 3, 45002)
    # From Python too, a number in a date-formatted line reads as the date it shows.
    assert [vm.get_cell(r, c) for r, c in [(2, 2), (9, 3), (20, 2), (40, 3)]] == [
        datetime.date(2023, 3, 15), datetime.date(2023, 3, 15), datetime.date(2023, 3, 16), datetime.date(2023, 3, 17)]
    path = saved(vm, tmp_path)
    styles = Styles(path)
    cols, _, cells = sheet_records(path)
    assert [(a, b, styles.codes[s]) for a, b, s in cols] == [(2, 3, "yyyy-mm-dd")]
    # Every cell of the two columns, present before or made after, carries the format itself:
    # in the file a cell without a style has the default one.
    assert {ref: styles.codes[s] for ref, s in cells.items() if ref != "A1"} == {
        "B2": "yyyy-mm-dd", "C9": "yyyy-mm-dd", "B20": "yyyy-mm-dd", "C40": "yyyy-mm-dd"}
    again = load_workbook(path)
    assert again.get_cell(40, 3) == datetime.date(2023, 3, 17)
    assert again.get_cell_number_format(2, 2) == "yyyy-mm-dd"


def test_a_row_format_over_a_formatted_column_adds_to_the_crossing_and_a_cells_own_format_wins(tmp_path):
    vm = Vm()
    vm.set_number_format("B:B", "0.00")
    # Formatted after the column, the row's style goes on top of the column's where they cross, as
    # Excel writes that cell: B4 is bold and keeps "0.00", B6 takes "0%".
    vm.set_row_style(4, font={"bold": True})
    vm.set_row_style(6, number_format="0%")
    vm.set_number_format("B8", "#,##0")
    for r in (4, 6, 7, 8):
        vm.set_cell(r, 2, 1)
    assert [vm.get_cell_number_format(r, 2) for r in (4, 6, 7, 8)] == ["0.00", "0%", "0.00", "#,##0"]
    assert vm.get_cell_number_format(4, 3) is None  # the rest of row 4 shows the row's General
    path = saved(vm, tmp_path)
    styles = Styles(path)
    _, rows, cells = sheet_records(path)
    assert [styles.codes[cells[f"B{r}"]] for r in (4, 6, 7, 8)] == ["0.00", "0%", "0.00", "#,##0"]
    assert styles.bold[cells["B4"]] and 'customFormat="1"' in rows[4]


@pytest.mark.parametrize("call, kwargs, cols, rows", [
    ("set_number_format", {"addr": "$C:$D", "format_code": "0.000"}, [(3, 4, "0.000")], {}),
    ("set_number_format", {"addr": "3:4", "format_code": "0.000"}, [], {3: "0.000", 4: "0.000"}),
    ("set_column_style", {"col": 3, "number_format": "0.000", "font": {"bold": True}}, [(3, 3, "0.000")], {}),
    ("set_row_style", {"row": 3, "number_format": "0.000"}, [], {3: "0.000"}),
])
def test_python_formats_whole_lines(tmp_path, call, kwargs, cols, rows):
    vm = Vm()
    vm.set_cell(3, 3, 2.5)
    getattr(vm, call)(**kwargs)
    assert cell_count(vm) == 1 and vm.get_cell_number_format(3, 3) == "0.000"
    path = saved(vm, tmp_path)
    styles = Styles(path)
    got_cols, got_rows, cells = sheet_records(path)
    assert [(a, b, styles.codes[s]) for a, b, s in got_cols] == cols
    assert {r: styles.codes[int(re.search(r's="(\d+)"', a).group(1))] for r, a in got_rows.items()
            if "customFormat" in a} == rows
    assert list(cells) == ["C3"] and styles.codes[cells["C3"]] == "0.000"


def test_set_style_on_a_whole_column_styles_present_and_later_cells(tmp_path):
    vm = Vm()
    vm.set_cell(2, 5, "x")
    vm.set_style("E:E", font={"bold": True})
    vm.set_cell(9, 5, "y")
    path = saved(vm, tmp_path)
    styles = Styles(path)
    cols, _, cells = sheet_records(path)
    assert [(a, b) for a, b, _ in cols] == [(5, 5)] and styles.bold[cols[0][2]]
    assert styles.bold[cells["E2"]] and styles.bold[cells["E9"]]


@pytest.mark.parametrize("call, args, kwargs, message", [
    ("set_number_format", ("B:B", "[abc]0"), {}, 'invalid number format code: "[abc]0"'),
    ("set_column_style", (2,), {"number_format": '0.00"'}, 'invalid number format code: "0.00\\""'),
    ("set_number_format", ("D:B", "0"), {}, 'invalid range address: "D:B"'),
    ("set_number_format", ("B:5", "0"), {}, 'invalid range address: "B:5"'),
    ("set_style", ("XFE:XFE",), {"font": {"bold": True}}, 'invalid range address: "XFE:XFE"'),
    ("set_row_style", (0,), {}, "set_row_style requires at least one of "
                                "font/fill/border/alignment/protection/named_style/number_format"),
])
def test_whole_line_refusals_change_nothing(call, args, kwargs, message):
    vm = Vm()
    with pytest.raises(ValueError) as info:
        getattr(vm, call)(*args, **kwargs)
    assert str(info.value) == message
    assert vm.get_cell_number_format(1, 2) is None


def test_line_formats_follow_inserts_and_deletes_and_clearing_the_sheet_removes_them(tmp_path):
    vm = Vm()
    vm.run(main('Columns("B").NumberFormat = "0.00"\nRows(3).NumberFormat = "0%"\n'
                'Columns(1).Insert\nRows(1).Delete'), "Main")
    assert [vm.get_cell_number_format(9, c) for c in (2, 3)] == [None, "0.00"]
    assert [vm.get_cell_number_format(r, 1) for r in (2, 3)] == ["0%", None]
    cols, rows, _ = sheet_records(saved(vm, tmp_path))
    assert [(a, b) for a, b, _ in cols] == [(3, 3)] and 'customFormat="1"' in rows[2]
    vm.run(main('Cells.Clear'), "Main")
    assert vm.get_cell_number_format(9, 3) is None and vm.get_cell_number_format(2, 1) is None


def test_ods_cells_in_a_date_column_are_saved_as_dates(tmp_path):
    vm = Vm()
    vm.set_number_format("B:B", "yyyy-mm-dd")
    vm.set_cell(5, 2, 45000)
    path = str(tmp_path / "out.ods")
    vm.save_workbook(path)
    content = part_text(path, "content.xml")
    assert 'office:date-value="2023-03-15' in content
    assert load_workbook(path).get_cell(5, 2) == datetime.date(2023, 3, 15)
