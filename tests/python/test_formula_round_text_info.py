"""Rounding, date and text functions, ROW()/COLUMN() and ISERR as a worksheet computes them.

Rounding reads the number as the 15-digit decimal a cell shows (1.005 is 1.01 to two places although
the double lies just below); the text functions pass an error value on; DATEVALUE and VALUE read
the everyday date, currency and percent texts; ROW() and COLUMN() give the formula's own cell.
"""
import datetime

import pytest

from formula_checks import Near, check, vm_with
from vorpane import ExcelError, Vm

VALUE, NUM, DIV0, NA = (ExcelError(code) for code in ("#VALUE!", "#NUM!", "#DIV/0!", "#N/A"))

# A1 1.005 typed into a cell, A2 the text " 12% ".
VALUES = {(1, 1): 1.005, (2, 1): " 12% "}

ROUNDING = [
    # The decimal the cell shows decides, not the binary value just below or above it.
    ("=ROUND(1.005,2)", 1.01),
    ("=ROUND(A1,2)", 1.01),
    ("=ROUND(-1.005,2)", -1.01),
    ("=ROUND(0.285,2)", 0.29),
    ("=ROUND(-2.45,1)", -2.5),
    ("=ROUNDUP(0.1*3,1)", 0.3),
    ("=ROUNDDOWN(0.7*3,1)", 2.1),
    ("=TRUNC(0.7*3,1)", 2.1),
    ("=INT(0.7*3*10)", 21),
    ("=INT(-0.1*3)", -1),
    ("=FLOOR(0.3,0.1)", 0.3),
    ("=CEILING(0.1*3,0.1)", 0.3),
    ("=MROUND(1.05,0.1)", 1.1),
    ("=FLOOR.MATH(0.3,0.1)", 0.3),
    ("=CEILING.MATH(0.1*3,0.1)", 0.3),
    ("=FLOOR.PRECISE(0.3,0.1)", 0.3),
    ("=CEILING.PRECISE(0.1*3,0.1)", 0.3),
    # Ordinary rounding is unchanged.
    ("=ROUND(2.5,0)", 3),
    ("=ROUND(1234.5678,-2)", 1200),
    ("=ROUNDUP(-1.21,1)", -1.3),
    ("=ROUND(0.000123456,5)", 0.00012),
    ("=ROUND(1,400)", 1),
    ("=ROUNDUP(POWER(10,-20),2)", 0.01),
    ("=INT(-POWER(10,-20))", -1),
    ("=ROUND(999999999999999.5,0)", 1000000000000000),
    ("=TRUNC(POWER(10,300),-299)", 1e300),
    ("=ROUNDDOWN(2.5,-400)", 0),
    # CEILING and FLOOR: a positive number with a negative significance is #NUM!, FLOOR by 0 #DIV/0!.
    ("=CEILING(2.5,-1)", NUM),
    ("=FLOOR(2.5,-1)", NUM),
    ("=CEILING(-2.5,-2)", -4),
    ("=FLOOR(-2.5,-2)", -2),
    ("=CEILING(-2.5,2)", -2),
    ("=FLOOR(-2.5,2)", -4),
    ("=CEILING(3.7,0)", 0),
    ("=FLOOR(3.7,0)", DIV0),
    # The .MATH forms drop the significance's sign; a mode turns a negative number's direction.
    ("=CEILING.MATH(-5.5,2)", -4),
    ("=CEILING.MATH(-5.5,2,-1)", -6),
    ("=FLOOR.MATH(-5.5,2)", -6),
    ("=FLOOR.MATH(-5.5,2,1)", -4),
    ("=CEILING.MATH(4.2,-1)", 5),
    ("=CEILING.MATH(4.2,1,NA())", NA),
]

DATES_AND_TEXT = [
    # DATEVALUE reads the everyday English forms; the date must exist.
    ('=DATEVALUE("3/15/2024")', datetime.date(2024, 3, 15)),
    ('=DATEVALUE("15-Mar-2024")', datetime.date(2024, 3, 15)),
    ('=DATEVALUE("March 15, 2024")', datetime.date(2024, 3, 15)),
    ('=DATEVALUE("2024-03-15")', datetime.date(2024, 3, 15)),
    ('=DATEVALUE("Mar 15, 2024")', datetime.date(2024, 3, 15)),
    ('=DATEVALUE("15 March 2024")', datetime.date(2024, 3, 15)),
    ('=DATEVALUE("3/15/24")', datetime.date(2024, 3, 15)),
    ('=DATEVALUE("1-Jan-30")', datetime.date(1930, 1, 1)),
    ('=DATEVALUE("Mar 2024")', datetime.date(2024, 3, 1)),
    ('=DATEVALUE("March 15, 2024 10:30")', datetime.date(2024, 3, 15)),
    ('=DATEVALUE("2/30/2024")', VALUE),
    ('=DATEVALUE("13/1/2024")', VALUE),
    ('=DATEVALUE("15.03.2024")', VALUE),
    ('=TIMEVALUE("3/15/2024 6:00 PM")', datetime.time(18, 0)),  # its cell takes a time format
    # DATEDIF "md": days on from the start's day in the month before the end's.
    ('=DATEDIF(DATE(2024,1,15),DATE(2024,3,10),"md")', 24),
    ('=DATEDIF(DATE(2024,1,10),DATE(2024,3,15),"md")', 5),
    ('=DATEDIF(DATE(2015,1,31),DATE(2015,3,1),"md")', -2),
    ('=DATEDIF(DATE(2023,12,20),DATE(2024,1,5),"md")', 16),
    # VALUE reads what a cell shows: spaces, percent, currency, parentheses, dates and times.
    ('=VALUE(" 12 ")', 12),
    ("=VALUE(A2)", 0.12),
    ('=VALUE("$1,000")', 1000),
    ('=VALUE("(100)")', -100),
    ('=VALUE("-$5.5")', -5.5),
    ('=VALUE("3/15/2024")', 45366),
    ('=VALUE("10:30")', 0.4375),
    ('=VALUE("--5")', VALUE),
    ('=VALUE("1 2")', VALUE),
    ('=VALUE("$")', VALUE),
    # SEARCH: ~ makes the next *, ? or ~ itself.
    ('=SEARCH("~*","a*")', 2),
    ('=SEARCH("~?","ab?")', 3),
    ('=SEARCH("a~~b","xa~b")', 2),
    ('=SEARCH("~*","abc")', VALUE),
    ('=SEARCH("b?d","ABCD")', 2),
    ('=SEARCH("*c","abc")', 1),
    # TIME truncates its parts and wraps past midnight; before midnight is #NUM!.
    # TIME's cell takes a time format: the fraction of a day comes back as the time it shows.
    ("=TIME(27,0,0)", datetime.time(3, 0)),
    ("=TIME(1,-30,0)", datetime.time(0, 30)),
    ("=TIME(25.9,0,0)", datetime.time(1, 0)),
    ("=1*TIME(25.9,0,0)", Near(1 / 24)),
    ("=TIME(0,-1,0)", NUM),
    ("=TIME(0,0,40000)", NUM),
    # CHOOSE drops the index's fraction.
    ("=CHOOSE(1.9,5,6)", 5),
    ("=CHOOSE(2.99,5,6)", 6),
    ("=CHOOSE(0.5,5,6)", VALUE),
    ("=CHOOSE(3,5,6)", VALUE),
    # ADDRESS: the sheet text, R1C1 style and the ranges it accepts.
    ('=ADDRESS(1,1,1,TRUE,"Sheet2")', "Sheet2!$A$1"),
    ('=ADDRESS(5,28,4,FALSE,"My Sheet")', "'My Sheet'!R[5]C[28]"),
    ("=ADDRESS(5,28,1,FALSE)", "R5C28"),
    ("=ADDRESS(5,28,2,FALSE)", "R5C[28]"),
    ("=ADDRESS(5,28,3)", "$AB5"),
    ('=ADDRESS(2,3,,,"S")', "S!$C$2"),
    ("=ADDRESS(0,1)", VALUE),
    ("=ADDRESS(1,16385)", VALUE),
    ("=ADDRESS(1,1,5)", VALUE),
    ("=ADDRESS(1,1,1,1,NA())", NA),
    # Counts and codes outside their range.
    ('=SUBSTITUTE("aaa","a","b",0)', VALUE),
    ('=SUBSTITUTE("aaa","a","b",2)', "aba"),
    ('=REPLACE("abc",-1,1,"x")', VALUE),
    ('=REPLACE("abc",0,1,"x")', VALUE),
    ('=REPLACE("abc",2,-1,"x")', VALUE),
    ('=REPLACE("abc",2.7,1,"x")', "axc"),
    ("=CHAR(-1)", VALUE),
    ("=CHAR(0)", VALUE),
    ("=CHAR(65.9)", "A"),
    ("=MONTH(-10)", NUM),
    ("=YEAR(-1)", NUM),
    ("=DAY(-1)", NUM),
]

# A text function given an error value gives that error, never the error's text.
ERRORS_PASS = [
    ("=LOWER(1/0)", DIV0),
    ("=UPPER(NA())", NA),
    ("=TRIM(1/0)", DIV0),
    ("=LEN(NA())", NA),
    ("=MID(1/0,1,1)", DIV0),
    ('=CONCAT("a",NA())', NA),
    ('=TEXTJOIN(",",TRUE,"a",1/0)', DIV0),
    ('=SUBSTITUTE(1/0,"a","b")', DIV0),
    ('=REPLACE(NA(),1,1,"x")', NA),
    ('=TEXTBEFORE(1/0,",")', DIV0),
    ('=TEXTSPLIT(NA(),",")', NA),
    ('=REGEXTEST(1/0,"a")', DIV0),
    ('=REGEXTEST("a",NA())', NA),
    ("=ENCODEURL(1/0)", DIV0),
    ('=EXACT(1/0,"a")', DIV0),
    ('=SEARCH("a",NA())', NA),
    ("=DATEVALUE(1/0)", DIV0),
    ("=VALUE(NA())", NA),
    ("=FIXED(1,2,NA())", NA),
    ("=T(NA())", NA),
    ("=UNICHAR(1/0)", DIV0),
    ("=DETECTLANGUAGE(NA())", NA),
    ("=HYPERLINK(NA())", NA),
    ('=DATEDIF(1,2,NA())', NA),
    ("=VALUETOTEXT(1/0)", "#DIV/0!"),  # writing a value as text is this function's purpose
]

INFORMATION = [
    ("=ISERR(NA())", False),
    ("=ISERR(1/0)", True),
    ('=ISERR("x")', False),
    ("=ISERROR(NA())", True),
]


@pytest.fixture(scope="module")
def vm():
    return vm_with(VALUES, {})


@pytest.mark.parametrize("formula, expected", ROUNDING + DATES_AND_TEXT + ERRORS_PASS + INFORMATION)
def test_function_results(vm, formula, expected):
    check(vm, formula, expected)


def test_worksheet_function_round_is_the_formula_round():
    vm = Vm()
    vm.run("Sub Main()\nCells(1, 1) = WorksheetFunction.Round(1.005, 2)\n"
           "Cells(1, 2) = WorksheetFunction.Round(0.285, 2)\nEnd Sub\n", "Main")
    assert (vm.get_cell(1, 1), vm.get_cell(1, 2)) == (1.01, 0.29)


def test_row_and_column_without_argument_give_the_formulas_own_cell():
    # Entered, recalculated after an edit, inside a larger formula and beside a reference.
    formulas = {(3, 4): "=ROW()", (3, 5): "=COLUMN()", (7, 2): "=ROW()*100+COLUMN()+A1",
                (9, 9): "=ROW(B4)+ROW()"}
    vm = vm_with({(1, 1): 0}, formulas)
    cells = [(3, 4), (3, 5), (7, 2), (9, 9)]
    assert [vm.get_cell(*c) for c in cells] == [3, 5, 702, 13]
    vm.set_cell(1, 1, 1)
    vm.recalculate()
    assert [vm.get_cell(*c) for c in cells] == [3, 5, 703, 13]


def test_row_of_a_spilled_formula_is_its_anchor(tmp_path):
    # The spill's shape is worked out again at the anchor: SEQUENCE(ROW(), COLUMN()) in B3 is 3 x 2.
    vm = Vm()
    vm.run_and_save('Sub Main()\nRange("B3").Formula2 = "=SEQUENCE(ROW(),COLUMN())"\nEnd Sub\n', "Main",
                    str(tmp_path / "out.xlsx"))
    assert [[vm.get_cell(r, c) for c in (2, 3, 4)] for r in range(3, 7)] == [
        [1, 2, None], [3, 4, None], [5, 6, None], [None, None, None]]


def test_row_and_column_in_macros_and_on_other_sheets():
    # A formula written by a macro; on a second sheet, formulas that read the first (the
    # workbook-wide recalculation) and ROW of references to either sheet.
    vm = Vm()
    vm.run('Sub Main()\nRange("C7").Formula = "=ROW()+COLUMN()"\nEnd Sub\n', "Main")
    assert vm.get_cell(7, 3) == 10
    vm.set_cell(1, 1, 0)
    vm.set_sheet("Zeta")  # after Sheet1 in the combined view
    vm.set_cell_formula(4, 5, "=ROW()*10+COLUMN()+Sheet1!A1")
    vm.set_cell_formula(2, 6, "=ROW(Sheet1!B9)+ROW(B5)+Sheet1!A1")
    vm.recalculate()
    assert (vm.get_cell(4, 5), vm.get_cell(2, 6)) == (45, 14)
