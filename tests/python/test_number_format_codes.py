"""Number-format codes as TEXT and VBA's Format both read them: one table of (value, code, text),
each row the text Excel and VBA show for that code in the English (United States) locale. TEXT runs
through set_cell_formula + recalculate, Format through Vm.run, both over the same rows."""

import datetime
import decimal
import zipfile

import pytest

import vorpane
from vorpane import ExcelError
from xlsx_parts import CONTENT_TYPES

VALUE = ExcelError("#VALUE!")

# Serial 45306 is Monday 15 January 2024; 45306.75 is 6 PM that day.
CODES = [
    # Sections: positive;negative;zero;text, conditions and colours (read, not shown).
    (1234.5, "#,##0.00;(#,##0.00)", "1,234.50"),
    (-1234.5, "#,##0.00;(#,##0.00)", "(1,234.50)"),
    (0, '0.00;-0.00;"zero"', "zero"),
    (-5, "0;0", "5"),
    (-5, "0;-0", "-5"),
    (-5, "0.0", "-5.0"),
    (-0.001, "0.00", "-0.00"),
    (0, "0;-0;;@", ""),
    (150, '[>=100]"big "0;[<0]"neg "0;"small "0', "big 150"),
    (-3, '[>=100]"big "0;[<0]"neg "0;"small "0', "neg 3"),
    (50, '[>=100]"big "0;[<0]"neg "0;"small "0', "small 50"),
    (-7, "[Red]0;[Blue](0)", "(7)"),
    (5, "[Green]0.0", "5.0"),
    ("jello", "0.00", "jello"),
    ("abc", '0;0;0;"["@"]"', "[abc]"),
    ("abc", '@" kg"', "abc kg"),
    (45306, "YYYY-MM-DD", "2024-01-15"),
    # Digit placeholders, grouping, scaling, percent, scientific, fractions, rounding.
    (1234567, "#,##0", "1,234,567"),
    (1234.7, "#,##0", "1,235"),
    (0, "#,##0", "0"),
    (2.5, "0", "3"),
    (-2.5, "0", "-3"),
    (1.005, "0.00", "1.01"),
    (0.125, "0.00", "0.13"),
    (5, "000", "005"),
    (12, "0000.0", "0012.0"),
    (0.25, "0%", "25%"),
    (0.1234, "0.0%", "12.3%"),
    (1234567, "0,", "1235"),
    (1234567890, "#,##0.0,,", "1,234.6"),
    (0.5, "#.##", ".5"),
    (3, "#.##", "3."),
    (1.5, "0.0#", "1.5"),
    (1.567, "0.0#", "1.57"),
    (2.5, "??.??", " 2.5 "),
    (1e20, "0", "100000000000000000000"),
    (123456789012345678, "#,##0", "123,456,789,012,346,000"),
    (12345.678, "0.00E+00", "1.23E+04"),
    (0.000123, "0.00E+00", "1.23E-04"),
    (9.999, "0.00E+00", "1.00E+01"),
    (0, "0.00E+00", "0.00E+00"),
    (12345, "##0.0E+0", "12.3E+3"),
    (1.25, "# ?/?", "1 1/4"),
    (2.75, "# ?/?", "2 3/4"),
    (0.333, "?/?", "1/3"),
    (3.14159, "# ??/???", "3 16/113"),
    (1.3, "# ??/16", "1  5/16"),
    (2, "# ?/?", "2    "),
    # ? pads on every side, its group separator too; a comma right before the point or at the
    # end scales; literals between the parts of a fraction or an exponent stay where written; a
    # mantissa keeps all its whole placeholders (the exponent a multiple of their count).
    (1234567, "?,?????????", "    1,234,567"),
    (1234567, "#,.#,", "1.2"),
    (1234567, "#,##0,.00", "1,234.57"),
    (0.75, "|#\\:#/#|", "|:3/4|"),
    (23.75, "|#\\:#=/=#|", "|23:3=/=4|"),
    (0, "|#\\:#/#|", "|0:|"),
    (123456.789, "|#|e-|#|", "|1|e|5|"),
    (123456.789, "|#,e-#|", "|1e5|"),
    (123456.789, "|0000.0000|e-|0|", "|0012.3457|e|4|"),
    (1234.5, "$#,##0.00", "$1,234.50"),
    (-1234.5, "$#,##0.00", "-$1,234.50"),
    # Literals: quoted text, escapes, characters shown as they are, _x and *x.
    (5, '"Total: "0', "Total: 5"),
    (5, '0" units"', "5 units"),
    (5, "\\#0", "#5"),
    (5, "(0)", "(5)"),
    (5, "$- +():0", "$- +():5"),
    (5, "0_)", "5 "),
    (5, "*-0", "-5"),
    (5, "0*x", "5x"),
    # Dates and times.
    (45306, "mmm d, yyyy", "Jan 15, 2024"),
    (45306, "dddd", "Monday"),
    (45306, "ddd dd mmmm yy", "Mon 15 January 24"),
    (45306, "mmmmm", "J"),
    (45306, "m/d/yyyy", "1/15/2024"),
    (45306, "d-mmm", "15-Jan"),
    (45306.75, "hh:mm", "18:00"),
    (45306.75, "h:mm AM/PM", "6:00 PM"),
    (45306.25, "h:mm a/p", "6:00 a"),
    (45306.75, "yyyy-mm-dd hh:mm:ss", "2024-01-15 18:00:00"),
    (45306.5, "dddd, mmmm d, yyyy h:mm AM/PM", "Monday, January 15, 2024 12:00 PM"),
    (0.000706018518518519, "mm:ss", "01:01"),
    (0.4374953703703704, "h:mm", "10:30"),
    (1.5, "[h]:mm", "36:00"),
    (0.0625, "[mm]:ss", "90:00"),
    (0.00125, "[ss]", "108"),
    (0.500005787037037, "hh:mm:ss.00", "12:00:00.50"),
]

# Codes that do not read: an open quote, an unknown bracket, five sections, a trailing escape.
INVALID = ['0.00"', "[abc]0", "0;0;0;0;0", "0\\", "0.00E+"]


def literal(value):
    if isinstance(value, str):
        return '"' + value.replace('"', '""') + '"'
    if isinstance(value, bool):
        return str(value).upper()
    return format(decimal.Decimal(repr(value)), "f")


def quoted(code):
    return '"' + code.replace('"', '""') + '"'


def text_results(rows):
    vm = vorpane.Vm()
    vm.set_sheet("Sheet1")
    for i, (value, code) in enumerate(rows, start=1):
        vm.set_cell_formula(i, 1, f"=TEXT({literal(value)},{quoted(code)})")
    vm.recalculate()
    return [vm.get_cell(i, 1) for i in range(1, len(rows) + 1)]


def format_results(rows):
    """Format of each row, or the run-time error number it raised, through one macro run."""
    lines = ["Sub Main()", "On Error Resume Next"]
    for i, (value, code) in enumerate(rows, start=1):
        lines.append("Err.Clear")
        lines.append(f"s = \"\": s = Format({literal(value)}, {quoted(code)})")
        lines.append(f"If Err.Number <> 0 Then Cells({i}, 1).Value = Err.Number Else Cells({i}, 1).Value = \"'\" & s")
    lines.append("End Sub")
    vm = vorpane.Vm()
    vm.set_sheet("Sheet1")
    vm.run("\n".join(lines) + "\n", "Main")
    return [vm.get_cell(i, 1) for i in range(1, len(rows) + 1)]


def test_text_reads_each_code():
    got = text_results([(v, c) for v, c, _ in CODES])
    wrong = [(v, c, want, g) for (v, c, want), g in zip(CODES, got) if g != want]
    assert wrong == []


def test_format_reads_each_code():
    got = format_results([(v, c) for v, c, _ in CODES])
    wrong = [(v, c, want, g) for (v, c, want), g in zip(CODES, got) if g != want]
    assert wrong == []


def test_invalid_codes_fail():
    assert text_results([(1, c) for c in INVALID]) == [VALUE] * len(INVALID)
    assert format_results([(1, c) for c in INVALID]) == [5] * len(INVALID)


@pytest.mark.parametrize("value, code, expected", [
    (1 / 3, "General", "0.333333333"),
    (-1 / 3, "General", "-0.333333333"),
    (1234.5, "General", "1234.5"),
    (99999999999, "General", "99999999999"),
    (123456789012, "General", "1.23457E+11"),
    (0.0001, "General", "0.0001"),
    (0.00001, "General", "1E-05"),
    (5, '"Total "General', "Total 5"),
    (5, "", ""),
    (True, "0.00", "TRUE"),
    ("3.5", "0.00", "3.50"),
    # The 1900 date system's range: before serial 0 and after 31 December 9999 no date shows.
    (-1, "yyyy", VALUE),
    (2958466, "yyyy", VALUE),
    (2958465, "yyyy-mm-dd", "9999-12-31"),
])
def test_text_general_and_values(value, code, expected):
    assert text_results([(value, code)]) == [expected]


def test_format_named_formats_and_values():
    rows = [
        (1234.5, "General Number", "1234.5"),
        (1 / 3, "General Number", "0.333333333333333"),
        (1234.5, "Currency", "$1,234.50"),
        (-1234.5, "Currency", "($1,234.50)"),
        (1234.5, "Fixed", "1234.50"),
        (1234.5, "Standard", "1,234.50"),
        (0.25, "Percent", "25.00%"),
        (1234.5, "Scientific", "1.23E+03"),
        (0, "Yes/No", "No"),
        (5, "Yes/No", "Yes"),
        (1, "True/False", "True"),
        (0, "On/Off", "Off"),
        (45306, "Short Date", "1/15/2024"),
        (45306, "Medium Date", "15-Jan-24"),
        (45306, "Long Date", "Monday, January 15, 2024"),
        (0.75, "Short Time", "18:00"),
        (0.75, "Medium Time", "06:00 PM"),
        (0.75, "Long Time", "6:00:00 PM"),
        (45306.75, "General Date", "1/15/2024 6:00:00 PM"),
        (45306, "General Date", "1/15/2024"),
        (0.75, "General Date", "6:00:00 PM"),
        (0.75, "hh:nn", "18:00"),
        ("3.14159", "0.00", "3.14"),
        ("1/15/2024", "yyyy-mm-dd", "2024-01-15"),
        # VBA's Date has no 29 February 1900: day 1 is 31 December 1899.
        (1, "yyyy-mm-dd", "1899-12-31"),
        (-1.25, "yyyy-mm-dd hh:mm", "1899-12-29 06:00"),
    ]
    assert format_results([(v, c) for v, c, _ in rows]) == [want for _, _, want in rows]


def test_format_of_vba_values():
    vm = vorpane.Vm()
    vm.set_sheet("Sheet1")
    vm.run('Sub Main()\nCells(1, 1).Value = "\'" & Format(Now, "yyyy")\nCells(1, 2).Value = "\'" & CStr(Date)\n'
           'Cells(2, 1).Value = "\'" & Format(True, "Yes/No")\n'
           'Cells(3, 1).Value = "\'" & Format(Date, "dddd d mmm")\n'
           'Cells(4, 1).Value = "\'" & Format(5)\nEnd Sub\n', "Main")
    today = datetime.date.fromisoformat(vm.get_cell(1, 2))
    assert vm.get_cell(1, 1) == str(today.year)
    assert vm.get_cell(2, 1) == "Yes"
    assert vm.get_cell(3, 1) == f"{today:%A} {today.day} {today:%b}"
    assert vm.get_cell(4, 1) == "5"


def test_range_text_shows_the_cell_format():
    # Each cell: its value, its format (none: General, or a macro's Date the short date), its text.
    rows = [
        ("1234.5", '"#,##0.00"', "1,234.50"),
        ("45306.75", '"yyyy-mm-dd hh:mm"', "2024-01-15 18:00"),
        ("-0.25", '"0%;(0%)"', "(25%)"),
        ("1 / 3", None, "0.333333333"),
        ("123456789012", None, "1.23457E+11"),
        ("-1", '"yyyy"', "########"),
        ('"abc"', '"""<""@"">"""', "<abc>"),
        ("True", '"0.00"', "TRUE"),
    ]
    lines = ["Sub Main()"]
    for i, (value, code, _) in enumerate(rows, start=1):
        lines.append(f'Range("A{i}").Value = {value}')
        if code is not None:
            lines.append(f'Range("A{i}").NumberFormat = {code}')
        lines.append(f'Range("B{i}").Value = "\'" & Range("A{i}").Text')
    lines.append("End Sub")
    vm = vorpane.Vm()
    vm.set_sheet("Sheet1")
    vm.run("\n".join(lines) + "\n", "Main")
    assert [vm.get_cell(i, 2) for i in range(1, len(rows) + 1)] == [want for _, _, want in rows]


def test_range_text_of_a_macro_date():
    # A Date written by a macro shows as the short date the cell takes for it.
    vm = vorpane.Vm()
    vm.set_sheet("Sheet1")
    vm.run('Sub Main()\nRange("A1").Value = Date\nRange("B1").Value = "\'" & Range("A1").Text\n'
           'Range("C1").Value = "\'" & CStr(Date)\nEnd Sub\n', "Main")
    today = datetime.date.fromisoformat(vm.get_cell(1, 3))
    assert vm.get_cell(1, 2) == f"{today.month}/{today.day}/{today.year}"


# Elapsed-time brackets among literal text, escapes, colours and conditions: the bracket shows the
# whole count of hours, minutes or seconds, the plain h, m and s beside it the wrapped clock part.
ELAPSED = [
    (1.5, '[h] "hours"', "36 hours"),
    (1.75, '[h]:mm "elapsed"', "42:00 elapsed"),
    (0.5, '"T"[mm]', "T720"),
    (1.5, "[ss]", "129600"),
    (1.5, "\\T[h]", "T36"),
    (3.125, "[h]\\h mm\\m", "75h 00m"),
    (1.5, "[Red][h]:mm", "36:00"),
    (1.5, "[>=1][h]:mm;hh:mm", "36:00"),
    (0.5, "[>=1][h]:mm;hh:mm", "12:00"),
    (3.125, '"It was "[h]" [yes, "h"] hours"', "It was 75 [yes, 3] hours"),
    (3.125, '"Total: "[h]:mm:ss', "Total: 75:00:00"),
    (0.75, '[m]:ss "mins"', "1080:00 mins"),
    (3.125, '"due "d" days, "[h]" hours"', "due 3 days, 75 hours"),
    (1.99999999, '[h]:mm" h"', "48:00 h"),
]


def test_text_shows_elapsed_totals_among_literals():
    got = text_results([(v, c) for v, c, _ in ELAPSED])
    assert got == [want for _, _, want in ELAPSED]


def test_range_text_shows_elapsed_totals_among_literals():
    vm = vorpane.Vm()
    vm.set_sheet("Sheet1")
    for i, (value, code, _) in enumerate(ELAPSED, start=1):
        vm.set_cell(i, 1, value)
        vm.set_number_format(f"A{i}", code)
    vm.run(f"Sub Main()\nFor i = 1 To {len(ELAPSED)}\nCells(i, 2).Value = \"'\" & Cells(i, 1).Text\nNext\nEnd Sub\n", "Main")
    assert [vm.get_cell(i, 2) for i in range(1, len(ELAPSED) + 1)] == [want for _, _, want in ELAPSED]


@pytest.mark.parametrize("formula, expected", [
    ("DOLLAR(1234.567, 2)", "$1,234.57"),
    ("DOLLAR(1234.567, -2)", "$1,200"),
    ("DOLLAR(-1234.567, -2)", "($1,200)"),
    ("DOLLAR(-0.123, 4)", "($0.1230)"),
    ("DOLLAR(99.888)", "$99.89"),
    ("FIXED(1234.567, 1)", "1,234.6"),
    ("FIXED(1234.567, -1)", "1,230"),
    ("FIXED(-1234.567, -1, TRUE)", "-1230"),
    ("FIXED(44.332)", "44.33"),
])
def test_dollar_and_fixed_codes(formula, expected):
    vm = vorpane.Vm()
    vm.set_sheet("Sheet1")
    vm.set_cell_formula(1, 1, "=" + formula)
    vm.recalculate()
    assert vm.get_cell(1, 1) == expected


def test_range_text_counts_dates_in_the_1904_system(tmp_path):
    main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    path = tmp_path / "dates1904.xlsx"
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("xl/workbook.xml",
                   f'<workbook xmlns="{main}" xmlns:r="{rel}"><workbookPr date1904="1"/>'
                   f'<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels",
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   f'<Relationship Id="rId1" Type="{rel}/worksheet" Target="worksheets/sheet1.xml"/>'
                   '</Relationships>')
        z.writestr("xl/worksheets/sheet1.xml",
                   f'<worksheet xmlns="{main}"><sheetData><row r="1"><c r="A1"><v>45366.5</v></c></row>'
                   '</sheetData></worksheet>')
    vm = vorpane.load_workbook(str(path))
    vm.run('Sub Main()\nRange("A1").NumberFormat = "yyyy-mm-dd hh:mm"\n'
           'Range("B1").Value = "\'" & Range("A1").Text\nEnd Sub\n', "Main")
    day = datetime.date(1904, 1, 1) + datetime.timedelta(days=45366)
    assert vm.get_cell(1, 2) == f"{day:%Y-%m-%d} 12:00"


# The edges of the code language, as TEXT and Format both show them.
EDGES = [
    # Literal text between mantissa and exponent keeps the sign with its E; % scales beside them.
    (98765.4, '0.0"x"E+0', "9.9xE+4"),
    (0.000123, '0.0"x"E+0', "1.2xE-4"),
    (98765.4, '0.0"x"E-0', "9.9xE4"),
    (0.5, "0.00E+00%", "5.00E+01%"),
    # Text between the whole part and the fraction shows even when the whole part shows nothing.
    (0.25, "# ?/?", " 1/4"),
    (0.25, "#\\:?/?", ":1/4"),
    (1.25, "#\\:?/?", "1:1/4"),
    (2, "#\\:?/?", "2:   "),
    (0.25, '# "and" ?/?', " and 1/4"),
    (1.25, '# "and" ?/?', "1 and 1/4"),
    # A number no condition takes shows as General.
    (50, "[>100]0.0", "50"),
    (-50, "[>100]0.0", "-50"),
    (0.5, "[>100]0.0", "0.5"),
    (150, "[>100]0.0", "150.0"),
    # A negative duration shows a minus; a section for negatives shows the magnitude.
    (-0.3, "[h]:mm:ss", "-7:12:00"),
    (-1.5, "[h]:mm", "-36:00"),
    (-0.3, "[mm]:ss", "-432:00"),
    (-0.3, '[h]:mm;"minus "[h]:mm', "minus 7:12"),
    # Elapsed codes beside clock codes; an m after seconds counts minutes.
    (75 / 86400, "[s] ss", "75 15"),
    (3725 / 86400, "ss:m [m]", "05:2 62"),
    (0.0007, "s:m", "0:1"),
    # General for tiny numbers.
    (1e-9, "General", "1E-09"),
    (-1.5e-20, "General", "-1.5E-20"),
    # Times round to the shown second or fraction, and the carry runs through every code.
    (0.99999999, "hh:mm:ss", "00:00:00"),
    (45306.9999999, "yyyy-mm-dd hh:mm:ss", "2024-01-16 00:00:00"),
    (45306.9999999, "d h:mm", "16 0:00"),
    (0.999999, "hh:mm:ss.00", "23:59:59.91"),
    (0.99999999, "h:mm:ss.00", "0:00:00.00"),
    (1.99999999, "[h]:mm:ss", "48:00:00"),
]


def test_text_shows_the_edges_of_the_code_language():
    got = text_results([(v, c) for v, c, _ in EDGES])
    assert [(v, c, g) for (v, c, _), g in zip(EDGES, got)] == EDGES


def test_format_shows_the_edges_of_the_code_language():
    got = format_results([(v, c) for v, c, _ in EDGES])
    assert [(v, c, g) for (v, c, _), g in zip(EDGES, got)] == EDGES


def test_text_reads_e_as_the_year():
    rows = [(45306, "e", "2024"), (45306, "e-mm-dd", "2024-01-15"), (45306, "0.0E+0", "4.5E+4")]
    assert text_results([(v, c) for v, c, _ in rows]) == [want for _, _, want in rows]


def test_range_text_shows_the_edges():
    rows = [(-0.3, "[h]:mm:ss", "-7:12:00"), (50, "[>100]0.0", "50"), (0.25, "#\\:?/?", ":1/4"),
            (1e-9, "General", "1E-09")]
    vm = vorpane.Vm()
    vm.set_sheet("Sheet1")
    for i, (value, code, _) in enumerate(rows, start=1):
        vm.set_cell(i, 1, value)
        vm.set_number_format(f"A{i}", code)
    vm.run(f"Sub Main()\nFor i = 1 To {len(rows)}\nCells(i, 2).Value = \"'\" & Cells(i, 1).Text\nNext\nEnd Sub\n", "Main")
    assert [vm.get_cell(i, 2) for i in range(1, len(rows) + 1)] == [want for _, _, want in rows]


# VBA's own codes: quarter, weekday number, week and day of the year, character placeholders, case.
# Each row: a VBA expression, the code, VBA's text.
VBA_CODES = [
    ("#1/15/2024#", "q", "1"),
    ("#4/18/2024#", '"Q"q yyyy', "Q2 2024"),
    ("#1/15/2024#", "w", "2"),
    ("#1/13/2024#", "w", "7"),
    ("#1/15/2024#", "ww", "3"),
    ("#1/1/2024#", "ww", "1"),
    ("#12/31/2024#", "ww", "53"),
    ("#1/15/2024#", "y", "15"),
    ("#12/31/2024#", "y", "366"),
    ("#3/1/2023#", "y", "60"),
    ("#1/15/2024#", "yy", "24"),
    ("#1/15/2024#", "yyyy", "2024"),
    ("45306", "q/y", "1/15"),
    ("#1/15/2024#", "ddddd", "1/15/2024"),
    ("#1/15/2024#", "dddddd", "Monday, January 15, 2024"),
    ("#1/15/2024 6:05:09 PM#", "ttttt", "6:05:09 PM"),
    ("#1/15/2024 6:05:09 PM#", "hh ddddd", "18 1/15/2024"),
    ('"abc"', "@@@@@", "  abc"),
    ('"abc"', "&&&&&", "abc"),
    ('"abc"', "!@@@@@", "abc  "),
    ('"abcdef"', "@@@", "abcdef"),
    ('"abcdef"', "!&&&", "abcdef"),
    ('"12345"', "@@@-@@", "123-45"),
    ("12345", "@@@-@@", "123-45"),
    ('"hello"', ">", "HELLO"),
    ('"HeLLo"', "<", "hello"),
    ('"abc"', ">@@@@", " ABC"),
    ('"ab"', "(@@@)", "( ab)"),
    # Beside number codes the character codes are text.
    ("5", "0 &", "5 &"),
]


def test_format_reads_vba_codes():
    lines = ["Sub Main()"]
    for i, (expr, code, _) in enumerate(VBA_CODES, start=1):
        lines.append(f"Cells({i}, 1).Value = \"'\" & Format({expr}, {quoted(code)})")
    lines.append("End Sub")
    vm = vorpane.Vm()
    vm.set_sheet("Sheet1")
    vm.run("\n".join(lines) + "\n", "Main")
    got = [vm.get_cell(i, 1) for i in range(1, len(VBA_CODES) + 1)]
    assert [(e, c, g) for (e, c, _), g in zip(VBA_CODES, got)] == VBA_CODES


def test_text_keeps_vba_codes_as_text():
    rows = [(45306, "q", "q"), (45306, "ww", "ww"), (45306, "y", "24"), ("abc", "@@", "abcabc"), ("abc", ">", "abc")]
    assert text_results([(v, c) for v, c, _ in rows]) == [want for _, _, want in rows]


# Format's FirstDayOfWeek and FirstWeekOfYear arguments, as w and ww read them.
WEEK_RULES = [
    ('Format(#1/15/2024#, "w", vbMonday)', "1"),
    ('Format(#1/14/2024#, "w", vbMonday)', "7"),
    ('Format(#1/14/2024#, "w", vbUseSystemDayOfWeek)', "1"),
    ('Format(#1/1/2024#, "ww", vbMonday, vbFirstFourDays)', "1"),
    ('Format(#12/31/2024#, "ww", vbMonday, vbFirstFourDays)', "1"),
    ('Format(#1/1/2021#, "ww", vbMonday, vbFirstFourDays)', "53"),
    ('Format(#1/10/2021#, "ww", vbMonday, vbFirstFourDays)', "1"),
    ('Format(#1/1/2024#, "ww", vbSunday, vbFirstFullWeek)', "53"),
    ('Format(#1/7/2024#, "ww", vbSunday, vbFirstFullWeek)', "1"),
    ('Format(#1/6/2024#, "ww", vbSunday, vbFirstJan1)', "1"),
    ('Format(#1/7/2024#, "ww", vbSunday, vbUseSystem)', "2"),
    ('Format(#1/7/2024#, "ww", 8)', 5),
    ('Format(#1/7/2024#, "ww", 1, 4)', 5),
]


def test_format_counts_weeks_by_its_arguments():
    lines = ["Sub Main()", "On Error Resume Next"]
    for i, (call, _) in enumerate(WEEK_RULES, start=1):
        lines.append("Err.Clear")
        lines.append(f"s = \"\": s = {call}")
        lines.append(f"If Err.Number <> 0 Then Cells({i}, 1).Value = Err.Number Else Cells({i}, 1).Value = \"'\" & s")
    lines.append("End Sub")
    vm = vorpane.Vm()
    vm.set_sheet("Sheet1")
    vm.run("\n".join(lines) + "\n", "Main")
    got = [vm.get_cell(i, 1) for i in range(1, len(WEEK_RULES) + 1)]
    assert [(c, g) for (c, _), g in zip(WEEK_RULES, got)] == WEEK_RULES
