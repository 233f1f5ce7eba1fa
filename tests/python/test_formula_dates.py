"""Date and time worksheet functions through the public module: result kinds as Python sees them,
misuse as error values, holiday ranges read from cells, the 1900 calendar with its 29 February 1900,
1904 workbooks counting in their own date system, and day counts far beyond any calendar."""
import datetime
import zipfile
from xml.sax.saxutils import escape

import pytest

import vorpane
from vorpane import ExcelError
from xlsx_parts import CONTENT_TYPES

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def evaluate(vm, formula, row=1, col=1):
    # General first: the date format an earlier date formula gave the cell would outlive it.
    vm.set_number_format(f"{chr(64 + col)}{row}", "General")
    vm.set_cell_formula(row, col, "=" + formula)
    return vm.get_cell(row, col)


@pytest.fixture
def vm():
    vm = vorpane.Vm()
    vm.set_sheet("Sheet1")
    return vm


@pytest.mark.parametrize("formula, expected", [
    ("DATE(2024,3,15)", datetime.date(2024, 3, 15)),
    ("DATEVALUE(\"March 15, 2024\")", datetime.date(2024, 3, 15)),
    ("DATEVALUE(\"15-Mar-2024\")", datetime.date(2024, 3, 15)),
    ("EOMONTH(DATE(2024,2,10),0)", datetime.date(2024, 2, 29)),
    ("WORKDAY(DATE(2024,3,15),1)", datetime.date(2024, 3, 18)),
    ("YEAR(DATE(2024,3,15))", 2024),
    ("DAYS(45366,45292)", 74),
    ("WEEKDAY(45366)", 6),
    ("ISOWEEKNUM(45657)", 1),
    ("NETWORKDAYS(45366,45373)", 6),
    ("DATEDIF(DATE(2020,2,29),DATE(2024,2,28),\"YM\")", 11),
    ("DAYS360(DATE(2024,2,29),DATE(2024,3,31))", 30),
    # TIME and TIMEVALUE give their cells a time format: the fraction of a day comes back as a time.
    ("TIME(12,0,0)", datetime.time(12, 0)),
    ("TIMEVALUE(\"10:30 pm\")", datetime.time(22, 30)),
    ("1*TIME(12,0,0)", 0.5),
    ("YEARFRAC(DATE(2024,1,1),DATE(2024,7,1),1)", 182 / 366),
    # The same with the dates in either order; a span of up to a year counts over 366 with a 29
    # February in it, over 365 without.
    ("YEARFRAC(DATE(2024,7,1),DATE(2024,1,1))", 0.5),
    ("YEARFRAC(DATE(2024,7,1),DATE(2024,1,1),1)", 182 / 366),
    ("YEARFRAC(DATE(2012,1,15),DATE(2011,3,15),0)", 300 / 360),
    ("YEARFRAC(DATE(2023,7,1),DATE(2024,7,1),1)", 1.0),
    ("YEARFRAC(DATE(2024,7,1),DATE(2025,6,30),1)", 364 / 365),
    ("WEEKNUM(45366,3)", ExcelError("#NUM!")),
])
def test_results_and_their_kinds(vm, formula, expected):
    got = evaluate(vm, formula)
    assert got == expected and type(got) is type(expected)


@pytest.mark.parametrize("formula, expected", [
    ("DATE(2000,1,10000000000000000000)", ExcelError("#NUM!")),  # the day offset leaves the counts
    ("TIMEVALUE(\"24:00\")", ExcelError("#VALUE!")),
    ("WEEKDAY(45366,21)", ExcelError("#NUM!")),                  # no such return type
    ("WORKDAY.INTL(45366,1,8)", ExcelError("#NUM!")),            # no such weekend
    ("DATEDIF(2,1,\"D\")", ExcelError("#NUM!")),                 # the start after the end
    ("DATEDIF(1,2,\"w\")", ExcelError("#NUM!")),                 # no such unit
    ("DATE(1900,1,-1)", ExcelError("#NUM!")),
    ("YEAR(-1)", ExcelError("#NUM!")),
    ("DAYS(\"2024-03-15\",\"x\")", ExcelError("#VALUE!")),
])
def test_misuse_is_the_error_value_excel_gives(vm, formula, expected):
    assert evaluate(vm, formula) == expected


# The 1900 system keeps Excel's 29 February 1900 (serial 60) and its day 0, 1900-01-00; serials 0
# and 60 reach Python as numbers, the days before and after as the dates Excel shows.
@pytest.mark.parametrize("formula, expected", [
    ("DAY(60)", 29),
    ("MONTH(60)", 2),
    ("YEAR(60)", 1900),
    ("DAY(59)", 28),
    ("DAY(61)", 1),
    ("MONTH(61)", 3),
    ("WEEKDAY(60)", 4),
    ('TEXT(60,"yyyy-mm-dd")', "1900-02-29"),
    ('TEXT(61,"d mmm yyyy")', "1 Mar 1900"),
    ('TEXT(0,"yyyy-mm-dd")', "1900-01-00"),
    ("YEAR(0)", 1900),
    ("MONTH(0)", 1),
    ("DAY(0)", 0),
    ("DATE(1900,1,0)", 0),
    ("DATE(1900,2,29)", 60),
    ("DATE(1900,3,0)", 60),
    ("DATE(1900,3,1)", datetime.date(1900, 3, 1)),
    ("DATE(1900,2,28)", datetime.date(1900, 2, 28)),
    ("DATE(1900,1,1)", datetime.date(1900, 1, 1)),
    ('DATEVALUE("1900-02-29")', 60),
    ('DATEVALUE("2/28/1900")', datetime.date(1900, 2, 28)),
    ("DATE(1900,2,1)+0", datetime.date(1900, 2, 1)),  # a date formula's cell shows a date
    ("1*DATE(1900,2,1)", 32),
    ("EDATE(DATE(1900,1,31),1)", 60),  # February 1900 ends on its 29th
    ("EOMONTH(DATE(1900,2,1),0)", 60),
    ("EDATE(60,12)", datetime.date(1901, 2, 28)),
    ("DAYS(DATE(1900,3,1),DATE(1900,2,28))", 2),
    ('DAYS("2024-03-15",1)', 45365),
])
def test_the_1900_calendar_as_excel_keeps_it(vm, formula, expected):
    got = evaluate(vm, formula)
    assert got == expected and type(got) is type(expected)


def test_a_wrong_number_of_arguments_is_refused(vm):
    with pytest.raises(ValueError) as info:
        evaluate(vm, "TODAY(1)")
    assert str(info.value) == "TODAY takes no arguments"


def test_holidays_from_cells_skip_text_and_errors_and_count_empty_cells(vm):
    vm.set_cell(1, 2, 45369)  # Monday 2024-03-18
    vm.set_cell(2, 2, "not a date")
    vm.set_cell(3, 2, ExcelError("#N/A"))
    # B4 is empty: serial 0, a Saturday, which only matters where Saturday is a working day.
    assert evaluate(vm, "WORKDAY(DATE(2024,3,15),1,B1:B4)") == datetime.date(2024, 3, 19)
    assert evaluate(vm, "NETWORKDAYS(45366,45373,B1:B4)") == 5
    assert evaluate(vm, "WORKDAY.INTL(-1,1,11,B1:B4)") == datetime.date(1900, 1, 2)


def test_far_counts_finish_at_once(vm):
    assert evaluate(vm, "NETWORKDAYS(1,1000000000000000)") == 714285714285715
    assert evaluate(vm, "WORKDAY(1,1000000000000000)") == "3833069811683-11-26"  # no Python date that far
    assert evaluate(vm, "WORKDAY(9000000000000000000,1000000000000000000)") == ExcelError("#NUM!")
    assert evaluate(vm, "WORKDAY.INTL(1,5,\"1111111\")") == ExcelError("#VALUE!")


def book_1904(path, formulas, cross_sheet):
    """A 1904 workbook: A1 the number 0, A2 the ISO date cell 2024-01-15 (t="d"), then one formula
    cell per entry in column B. With `cross_sheet` a second sheet's formula reads Sheet1, which
    sends the recalculation down the workbook-wide road instead of the sheet-by-sheet one."""
    cells = "".join(f'<row r="{row}"><c r="B{row}"><f>{escape(text)}</f></c></row>'
                    for row, text in enumerate(formulas, start=3))
    sheets = '<sheet name="Sheet1" sheetId="1" r:id="rId1"/>'
    rels = f'<Relationship Id="rId1" Type="{REL}/worksheet" Target="worksheets/sheet1.xml"/>'
    if cross_sheet:
        sheets += '<sheet name="Sheet2" sheetId="2" r:id="rId2"/>'
        rels += f'<Relationship Id="rId2" Type="{REL}/worksheet" Target="worksheets/sheet2.xml"/>'
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("xl/workbook.xml",
                   f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><workbookPr date1904="1"/>'
                   f'<sheets>{sheets}</sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels",
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   f'{rels}</Relationships>')
        z.writestr("xl/worksheets/sheet1.xml",
                   f'<worksheet xmlns="{MAIN}"><sheetData><row r="1"><c r="A1"><v>0</v></c></row>'
                   f'<row r="2"><c r="A2" t="d"><v>2024-01-15</v></c></row>{cells}</sheetData></worksheet>')
        if cross_sheet:
            z.writestr("xl/worksheets/sheet2.xml",
                       f'<worksheet xmlns="{MAIN}"><sheetData><row r="1"><c r="A1"><f>Sheet1!A1+1</f></c></row>'
                       '</sheetData></worksheet>')
    return str(path)


# 2024-01-15 is serial 45306 in the 1900 system and 43844 in the 1904 one.
DATES_1904 = [
    ('TEXT(A1,"yyyy-mm-dd")', "1904-01-01"),
    ("YEAR(A1)", 1904),
    ("DAY(A1)", 1),
    ("WEEKDAY(A1)", 6),  # a Friday
    ("A2", 43844),
    ('TEXT(A2,"d mmm yyyy")', "15 Jan 2024"),
    ("YEAR(A2)", 2024),
    ("DATE(2024,1,15)", 43844),
    ("DATE(1904,1,1)", 0),
    ("DATE(1903,12,31)", ExcelError("#NUM!")),
    ('DATEVALUE("2024-01-15")', 43844),
    ('DATEVALUE("1903-12-31")', ExcelError("#VALUE!")),
    ('"2024-01-15"+0', 43844),
    ('MONTH("2024-06-15")', 6),
    ("EDATE(A1,1)", 31),
    ("EOMONTH(A2,1)", 43844 + 45),  # 2024-02-29
    ("WORKDAY(A1,1)", 3),
    ("WEEKNUM(A2)", 3),
    ("DAYS(A2,A1)", 43844),
    ("YEAR(-1)", ExcelError("#NUM!")),
    ("TODAY()-DATE(2024,1,15)=TODAY()-43844", True),
]


@pytest.mark.parametrize("cross_sheet", [False, True], ids=["sheet by sheet", "workbook wide"])
def test_a_1904_workbook_counts_dates_in_its_own_system(tmp_path, cross_sheet):
    formulas = [formula for formula, _ in DATES_1904]
    vm = vorpane.load_workbook(book_1904(tmp_path / "dates1904.xlsx", formulas, cross_sheet))
    vm.recalculate()
    got = [vm.get_cell(row, 2) for row in range(3, 3 + len(formulas))]
    assert got == [expected for _, expected in DATES_1904]
    utc_today = datetime.datetime.now(datetime.timezone.utc).date()
    # A formula entered later counts in the workbook's system too, and its date format shows the date.
    assert evaluate(vm, "1*TODAY()", 1, 5) in {(utc_today - datetime.date(1904, 1, 1)).days + d for d in (-1, 0, 1)}
    assert evaluate(vm, "TODAY()", 1, 7) in {utc_today + datetime.timedelta(days=d) for d in (-1, 0, 1)}
    assert evaluate(vm, "DATE(2024,1,15)", 1, 8) == datetime.date(2024, 1, 15)
    assert evaluate(vm, 'TEXT(0,"yyyy-mm-dd")', 1, 6) == "1904-01-01"
