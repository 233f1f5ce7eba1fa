"""One rule for dates: a number whose cell shows it through a date or time format reaches Python as a
datetime.date (a whole day through a date format), datetime.datetime or datetime.time (under one day
through a time format), through every read and before and after a recalculation; a date, datetime or
time stored from Python, the stream writer or VBA, and a formula Excel shows as a date, give the cell
Excel's default date or time format, which the saved .xlsx (built-in numFmtId 14, 22, 21) and .ods
(date and time cells) carry to every other program."""
import datetime as dt
import re
import zipfile

import pytest

import vorpane
from xlsx_parts import CONTENT_TYPES

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
D, DT, T = dt.date, dt.datetime, dt.time

# (number format: a built-in id or a custom code, the stored number, what Python gets in the 1900
# system, what it gets in the 1904 system)
LOADED = [
    (14, "45293", D(2024, 1, 2), D(2028, 1, 3)),
    (14, "45293.75", DT(2024, 1, 2, 18, 0), DT(2028, 1, 3, 18, 0)),  # the time of day is never dropped
    (22, "45293", DT(2024, 1, 2, 0, 0), DT(2028, 1, 3, 0, 0)),
    (22, "45293.5", DT(2024, 1, 2, 12, 0), DT(2028, 1, 3, 12, 0)),
    (21, "0.75", T(18, 0), T(18, 0)),
    (21, "1.25", DT(1900, 1, 1, 6, 0), DT(1904, 1, 2, 6, 0)),
    ("yyyy-mm-dd", "61", D(1900, 3, 1), D(1904, 3, 2)),
    ("[h]:mm", "0.5", T(12, 0), T(12, 0)),
    ("d mmm yyyy h:mm:ss", "45293.25", DT(2024, 1, 2, 6, 0), DT(2028, 1, 3, 6, 0)),
    (14, "60", 60, D(1904, 3, 1)),  # 29 February 1900, which Excel counts and Python has not
    (14, "0", 0, D(1904, 1, 1)),  # 1900-01-00
    (22, "0.5", 0.5, DT(1904, 1, 1, 12, 0)),
    (14, "-1", -1, -1),
    (14, "2958466", 2958466, 2958466),  # past 9999-12-31
    # Written by another program a hair off the millisecond: read to the millisecond, Excel's precision.
    (22, "45366.60416666666", DT(2024, 3, 15, 14, 30), DT(2028, 3, 16, 14, 30)),
    (21, "0.60416666666666", T(14, 30), T(14, 30)),
    (21, "0.500005787037037", T(12, 0, 0, 500000), T(12, 0, 0, 500000)),
    (22, "45366.9999999999", DT(2024, 3, 16, 0, 0), DT(2028, 3, 17, 0, 0)),  # rounds into the next day
    (2, "45293", 45293, 45293),  # "0.00"
    (0, "45293", 45293, 45293),  # General
]


def styled_workbook(path, formats, sheet_data, date1904=False):
    """A one-sheet workbook whose cell format i + 1 has number format formats[i] (a built-in id or a
    custom code)."""
    custom = {code: 164 + i for i, code in enumerate(sorted({f for f in formats if isinstance(f, str)}))}
    num_fmts = "".join(f'<numFmt numFmtId="{i}" formatCode="{code}"/>' for code, i in custom.items())
    xfs = "<xf/>" + "".join(f'<xf numFmtId="{custom.get(f, f)}"/>' for f in formats)
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        pr = '<workbookPr date1904="1"/>' if date1904 else ""
        z.writestr("xl/workbook.xml", f'<workbook xmlns="{MAIN}" xmlns:r="{REL}">{pr}'
                                      '<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels",
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   f'<Relationship Id="rId1" Type="{REL}/worksheet" Target="worksheets/sheet1.xml"/>'
                   f'<Relationship Id="rId2" Type="{REL}/styles" Target="styles.xml"/></Relationships>')
        z.writestr("xl/styles.xml", f'<styleSheet xmlns="{MAIN}"><numFmts>{num_fmts}</numFmts>'
                                    f'<cellXfs count="{len(formats) + 1}">{xfs}</cellXfs></styleSheet>')
        z.writestr("xl/worksheets/sheet1.xml", f'<worksheet xmlns="{MAIN}"><sheetData>{sheet_data}</sheetData></worksheet>')
    return str(path)


def loaded_book(tmp_path, date1904):
    """Column A: the numbers of LOADED, each with its format; column B: =A{row} with the same format and
    the same cached value."""
    rows = "".join(f'<row r="{r}"><c r="A{r}" s="{r}"><v>{v}</v></c><c r="B{r}" s="{r}"><f>A{r}</f><v>{v}</v></c></row>'
                   for r, (_, v, _, _) in enumerate(LOADED, start=1))
    return styled_workbook(tmp_path / "loaded.xlsx", [f for f, _, _, _ in LOADED], rows, date1904)


def same(got, expected):
    return got == expected and type(got) is type(expected)


def every_read(vm, path, col):
    """The values of column `col` through each read of the module."""
    n = len(LOADED)
    letter = "AB"[col - 1]
    reads = {
        "get_cell": [vm.get_cell(r, col) for r in range(1, n + 1)],
        "get_range": [row[0] for row in vm.get_range(f"{letter}1:{letter}{n}")],
        "get_sheet": [vm.get_sheet("Data")[(r, col)] for r in range(1, n + 1)],
        "cells": [vm.cells()[(r, col)] for r in range(1, n + 1)],
        "iter_rows": [row[col - 1] for row in vm.iter_rows()],
        "iter_cols": vm.iter_cols(min_col=col, max_col=col)[0],
        "snapshot": [vm.snapshot()["sheets"]["data"][(r, col)] for r in range(1, n + 1)],
    }
    with vorpane.open_stream(path) as rows:
        reads["stream"] = [row[col - 1] for row in rows]
    try:
        import pandas  # noqa: F401
    except ImportError:
        pass
    else:
        frame = vm.cells_df()
        reads["cells_df"] = [frame.at[r, col] for r in range(1, n + 1)]
    return reads


@pytest.mark.parametrize("date1904", [False, True], ids=["1900", "1904"])
def test_every_read_gives_the_date_the_format_shows(tmp_path, date1904):
    path = loaded_book(tmp_path, date1904)
    vm = vorpane.load_workbook(path)
    expected = [e1904 if date1904 else e1900 for _, _, e1900, e1904 in LOADED]
    for col in (1, 2):
        for read, got in every_read(vm, path, col).items():
            if read == "stream" and col == 2:
                continue  # the stream reads the cached values alone, which column A already shows
            if read == "cells_df":
                # pandas keeps dates and times as they come and numbers as numbers.
                assert [g == e for g, e in zip(got, expected)] == [True] * len(expected), read
                continue
            assert [same(g, e) for g, e in zip(got, expected)] == [True] * len(expected), (read, got)
    vm.recalculate()
    assert [same(vm.get_cell(r, 2), e) for r, e in enumerate(expected, start=1)] == [True] * len(expected)


def saved_styles(path):
    """{cell reference: numFmtId of its cell format} of the first sheet of a saved file."""
    with zipfile.ZipFile(path) as z:
        sheet = z.read("xl/worksheets/sheet1.xml").decode()
        styles = z.read("xl/styles.xml").decode()
    cell_xfs = re.search(r"<cellXfs[^>]*>(.*?)</cellXfs>", styles, re.S).group(1)
    ids = [int(m.group(1)) if m.group(1) else 0
           for m in re.finditer(r'<xf\b(?:[^>]*?numFmtId="(\d+)")?[^>]*>', cell_xfs)]
    out = {}
    for ref, style in re.findall(r'<c r="([A-Z]+\d+)"(?: s="(\d+)")?', sheet):
        out[ref] = ids[int(style)] if style else 0
    return out


# (value stored from Python, the built-in number format it is saved with)
STORED = [
    (D(2024, 1, 15), 14),
    (DT(2024, 1, 15, 12, 30), 22),
    (DT(2024, 1, 15), 22),
    (T(6, 15, 30), 21),
    (45306, 0),
    ("2024-01-15", 0),
]


def test_dates_stored_from_python_show_as_dates_in_the_saved_file(tmp_path):
    values = [v for v, _ in STORED]
    vm = vorpane.Vm()
    for col, value in enumerate(values, start=1):
        vm.set_cell(1, col, value)
    vm.set_range("A2:F2", [values])
    vm.append_row(values)
    path = str(tmp_path / "stored.xlsx")
    vm.save_workbook(path)
    ids = saved_styles(path)
    for row in (1, 2, 3):
        assert [ids[f"{c}{row}"] for c in "ABCDEF"] == [i for _, i in STORED], row
    again = vorpane.load_workbook(path)
    for got, value in zip(again.get_range("A1:F3"), [values] * 3):
        assert [same(g, v) for g, v in zip(got, value)] == [True] * len(values), got


def test_the_stream_writer_gives_dates_their_formats(tmp_path):
    values = [v for v, _ in STORED]
    path = str(tmp_path / "stream.xlsx")
    with vorpane.create_stream(path) as writer:
        writer.append(values)
        writer.append([None, D(2024, 2, 1)])
    ids = saved_styles(path)
    assert [ids[f"{c}1"] for c in "ABCDEF"] == [i for _, i in STORED]
    assert ids["B2"] == 14
    vm = vorpane.load_workbook(path)
    assert [same(g, v) for g, v in zip(vm.get_range("A1:F1")[0], values)] == [True] * len(values)
    with vorpane.open_stream(path) as rows:
        assert [same(g, v) for g, v in zip(next(rows), values)] == [True] * len(values)


def test_a_date_format_the_cell_has_stays(tmp_path):
    vm = vorpane.Vm()
    vm.set_number_format("A1:B1", "yyyy-mm-dd")
    vm.set_number_format("C1", "0.00")
    vm.set_range("A1:C1", [[D(2024, 1, 15), DT(2024, 1, 15, 6), D(2024, 1, 15)]])
    assert [vm.get_cell_number_format(1, c) for c in (1, 2, 3)] == ["yyyy-mm-dd", "yyyy-mm-dd", "m/d/yyyy"]
    # A date format that shows no time of day still gives the time back.
    assert vm.get_range("A1:C1") == [[D(2024, 1, 15), DT(2024, 1, 15, 6), D(2024, 1, 15)]]
    # A number stored later in a date cell reads as the date it shows, as in Excel.
    vm.set_cell(1, 1, 45307)
    assert same(vm.get_cell(1, 1), D(2024, 1, 16))


def test_a_date_written_by_vba_is_formatted_as_one(tmp_path):
    vm = vorpane.Vm()
    vm.set_number_format("B1", "0.00")
    vm.run('Sub Main()\nCells(1, 1).Value = #1/15/2024#\nRange("B1").Value = #1/15/2024#\n'
           'Range("C1").Value = #1/15/2024# + 1\nEnd Sub\n', "Main")
    # B1's own number format stays and shows the serial number, as Excel shows it.
    assert vm.get_range("A1:C1") == [[D(2024, 1, 15), 45306, D(2024, 1, 16)]]
    assert vm.get_cell_number_format(1, 1) == "m/d/yyyy"
    path = str(tmp_path / "vba.xlsx")
    vm.save_workbook(path)
    assert saved_styles(path)["A1"] == 14


# (formula entered from Python, the kind Python gets, its number format)
FORMULAS = [
    ("=DATE(2024,1,15)", D(2024, 1, 15), "m/d/yyyy"),
    ("=DATE(2024,1,15)+7", D(2024, 1, 22), "m/d/yyyy"),
    ("=date(2024,1,15)", D(2024, 1, 15), "m/d/yyyy"),
    ("=EDATE(DATE(2024,1,31),1)", D(2024, 2, 29), "m/d/yyyy"),
    ("=EOMONTH(DATE(2024,1,15),0)", D(2024, 1, 31), "m/d/yyyy"),
    ('=DATEVALUE("2024-01-15")', D(2024, 1, 15), "m/d/yyyy"),
    ("=WORKDAY(DATE(2024,1,12),1)", D(2024, 1, 15), "m/d/yyyy"),
    ("=TIME(18,30,0)", T(18, 30), "h:mm:ss"),
    ('=TIMEVALUE("6:00")', T(6, 0), "h:mm:ss"),
    ("=A1+1", D(2024, 1, 16), "m/d/yyyy"),  # over a date
    ("=YEAR(A1)", 2024, None),
    ("=A1*1", 45306, None),
]


@pytest.mark.parametrize("formula, expected, code", FORMULAS)
def test_formulas_excel_shows_as_dates(tmp_path, formula, expected, code):
    vm = vorpane.Vm()
    vm.set_cell(1, 1, D(2024, 1, 15))
    vm.set_cell_formula(1, 2, formula)
    assert same(vm.get_cell(1, 2), expected) and vm.get_cell_number_format(1, 2) == code
    vm.recalculate()
    assert same(vm.get_cell(1, 2), expected)
    path = str(tmp_path / "f.xlsx")
    vm.save_workbook(path)
    assert saved_styles(path)["B1"] == {None: 0, "m/d/yyyy": 14, "h:mm:ss": 21}[code]
    again = vorpane.load_workbook(path)
    assert same(again.get_cell(1, 2), expected)
    again.recalculate()
    assert same(again.get_cell(1, 2), expected)


def test_today_and_now_and_a_batch():
    vm = vorpane.Vm()
    vm.set_cell_formula_batch({(1, 1): "=TODAY()", (1, 2): "=NOW()", (1, 3): "=A1+30"})
    today, now, later = vm.get_range("A1:C1")[0]
    assert type(today) is D and type(now) is DT and later == today + dt.timedelta(days=30)
    assert abs(now.date() - today) <= dt.timedelta(days=1)


def test_a_general_formula_over_a_stored_number_stays_a_number(tmp_path):
    # A cell's own format decides: a file's formula without a date format reads as a number before and
    # after the recalculation, whatever its function.
    path = styled_workbook(tmp_path / "plain.xlsx", [],
                           '<row r="1"><c r="A1"><f>DATE(2024,1,2)</f><v>45293</v></c></row>')
    vm = vorpane.load_workbook(path)
    assert same(vm.get_cell(1, 1), 45293)
    vm.recalculate()
    assert same(vm.get_cell(1, 1), 45293)


def test_ods_saves_dates_and_times_as_such(tmp_path):
    vm = vorpane.Vm()
    values = [D(2024, 1, 15), DT(2024, 1, 15, 12, 30, 15), T(6, 15, 30), 45306]
    vm.set_range("A1:D1", [values])
    vm.set_cell(2, 1, 60)
    vm.set_number_format("A2", "m/d/yyyy")  # 29 February 1900: no calendar date, kept as a number
    path = str(tmp_path / "dates.ods")
    vm.save_workbook(path)
    with zipfile.ZipFile(path) as z:
        content = z.read("content.xml").decode()
    assert 'office:value-type="date" office:date-value="2024-01-15"' in content
    assert 'office:value-type="date" office:date-value="2024-01-15T12:30:15"' in content
    assert 'office:value-type="time" office:time-value="PT06H15M30S"' in content
    assert 'office:value-type="float" office:value="45306"' in content
    assert 'office:value-type="float" office:value="60"' in content
    again = vorpane.load_workbook(path)
    assert [same(g, v) for g, v in zip(again.get_range("A1:D1")[0], values)] == [True] * 4
    assert same(again.get_cell(2, 1), 60)


# (written from Python, read back): whole milliseconds come back as written; finer microseconds are
# rounded to the millisecond when written, as a workbook keeps them.
MILLISECOND_WRITES = [
    (DT(2024, 3, 15, 14, 30, 0, 123000), DT(2024, 3, 15, 14, 30, 0, 123000)),
    (DT(2024, 3, 15, 14, 30, 59, 999000), DT(2024, 3, 15, 14, 30, 59, 999000)),
    (DT(2024, 3, 15, 14, 30, 0, 123456), DT(2024, 3, 15, 14, 30, 0, 123000)),
    (DT(2024, 3, 15, 23, 59, 59, 999600), DT(2024, 3, 16, 0, 0)),
    (T(6, 15, 30, 250000), T(6, 15, 30, 250000)),
    (T(6, 15, 30, 250600), T(6, 15, 30, 251000)),
    (T(23, 59, 59, 999900), T(23, 59, 59, 999000)),  # a time of day stays within its day
]


def test_date_times_written_read_back_to_the_millisecond(tmp_path):
    vm = vorpane.Vm()
    vm.set_range(f"A1:A{len(MILLISECOND_WRITES)}", [[w] for w, _ in MILLISECOND_WRITES])
    expected = [e for _, e in MILLISECOND_WRITES]
    assert [vm.get_cell(r, 1) for r in range(1, len(expected) + 1)] == expected
    for suffix in ("xlsx", "ods"):
        path = str(tmp_path / f"ms.{suffix}")
        vm.save_workbook(path)
        again = vorpane.load_workbook(path)
        assert [again.get_cell(r, 1) for r in range(1, len(expected) + 1)] == expected, suffix


def test_ods_writes_the_time_a_read_shows(tmp_path):
    path = styled_workbook(tmp_path / "near.xlsx", [22, 21],
                           '<row r="1"><c r="A1" s="1"><v>45366.60416666666</v></c>'
                           '<c r="B1" s="2"><v>0.500005787037037</v></c></row>')
    vm = vorpane.load_workbook(path)
    out = str(tmp_path / "near.ods")
    vm.save_workbook(out)
    with zipfile.ZipFile(out) as z:
        content = z.read("content.xml").decode()
    assert 'office:date-value="2024-03-15T14:30:00"' in content
    assert 'office:time-value="PT12H00M00.5S"' in content
    assert "59.999" not in content
