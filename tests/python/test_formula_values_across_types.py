"""Formula values across kinds as Excel computes them: blank cells, comparisons between numbers,
texts and logicals, dates as serial numbers, numbers turned into text, and SWITCH and IFS with
nothing matching. Each table row is a formula and the value it leaves in its cell."""

import datetime

import pytest

import vorpane
from formula_checks import check

NA, VALUE = vorpane.ExcelError("#N/A"), vorpane.ExcelError("#VALUE!")
DIV0 = vorpane.ExcelError("#DIV/0!")


@pytest.fixture(scope="module")
def vm():
    """A1 blank; A2 'n/a'; A3 TRUE; A4 =DATE(2024,1,15) (serial 45306); A5 the empty text; A6 =A1.
    B1:B5 the dates 2024-01-10, 2024-01-15, 2024-01-20, a blank, the text 'text'; C1:C5 1, 2, 4, 8,
    16; D1:D3 the number 5, the text '10', FALSE; E1:E3 the texts ' 3', '1,000', '2024-06-15'."""
    vm = vorpane.Vm()
    vm.set_sheet("Sheet1")
    vm.set_cell(2, 1, "n/a")
    vm.set_cell(3, 1, True)
    vm.set_cell_formula(4, 1, "=DATE(2024,1,15)")
    vm.set_cell(5, 1, "")
    vm.set_cell_formula(6, 1, "=A1")
    for row, day in enumerate((10, 15, 20), start=1):
        vm.set_cell_formula(row, 2, f"=DATE(2024,1,{day})")
    vm.set_cell(5, 2, "text")
    for row, amount in enumerate((1, 2, 4, 8, 16), start=1):
        vm.set_cell(row, 3, amount)
    for row, v in enumerate((5, "10", False), start=1):
        vm.set_cell(row, 4, v)
    for row, v in enumerate((" 3", "1,000", "2024-06-15"), start=1):
        vm.set_cell(row, 5, v)
    return vm


BLANKS = [
    ("=A1", 0),  # a formula that only reads a blank shows 0
    ("=Z99", 0),
    ("=A6", 0),
    ('=IF(A6="","empty","x")', "x"),  # A6 holds 0, no longer a blank
    ('=IF(A1="","empty","x")', "empty"),
    ("=A1=0", True),
    ('=A1=""', True),
    ("=A1=FALSE", True),
    ('=A1<>""', False),
    ("=A1=Z99", True),
    ("=A1<1", True),
    ('=A1<"a"', True),
    ("=A1<TRUE", True),
    ("=A1>-1", True),
    ("=A5=A1", True),  # the empty text equals a blank
    ("=A1+1", 1),
    ('=A1&"x"', "x"),
    ("=-A1", 0),
    ("=-A3", -1),
    ("=-A4", -45306),
    ('=-"3"', -3),
    ('=-"abc"', VALUE),
    ("=-NA()", NA),
]

COMPARISONS = [
    ('="b">"a"', True),
    ('="a"="A"', True),
    ('="B">"a"', True),
    ('="apple"<"Banana"', True),
    ('="a"<"ab"', True),
    ('="ab"<="AB"', True),
    ('="Éclair"="éclair"', True),
    ('="z"<>"Z"', False),
    ("=A2>0", True),  # numbers < texts < logicals
    ("=A2<0", False),
    ('=1.1<"1.1"', True),
    ('="1"=1', False),
    ('=1<>"1"', True),
    ("=TRUE>1", True),
    ('=TRUE>"z"', True),
    ("=A3>A2", True),
    ("=FALSE<TRUE", True),
    ("=FALSE=0", False),
    ("=A4=45306", True),  # a date is its serial
    ("=A4>45305.5", True),
    ("=A4<DATE(2024,1,16)", True),
    ("=NA()=1", NA),  # errors still win, the left one first
    ("=1<NA()", NA),
    ("=1/0=NA()", DIV0),
    ('="x"<>1/0', DIV0),
]

DATES = [
    ('=">="&DATE(2024,1,15)', ">=45306"),
    ('=A4&""', "45306"),
    ("=LEN(A4)", 5),
    ("=ISNUMBER(DATE(2024,1,1))", True),
    ("=ISNUMBER(TODAY())", True),
    ("=ISNUMBER(A4)", True),
    ('=COUNTIF(B1:B5,">="&DATE(2024,1,15))', 2),
    ('=COUNTIF(B1:B5,"<"&DATE(2024,1,15))', 1),  # neither the blank nor the text is below a date
    ('=COUNTIF(B1:B5,"<"&TODAY())', 3),
    ('=COUNTIF(B1:B5,A4)', 1),
    ('=SUMIFS(C1:C5,B1:B5,">="&DATE(2024,1,12),B1:B5,"<="&DATE(2024,1,20))', 6),
    ('=SUMIF(B1:B5,"<="&A4,C1:C5)', 3),
    ('=COUNTIF(D1:D3,">1")', 1),  # the text "10" and FALSE are not numbers to compare
    ('=COUNTIF(D1:D3,"<1")', 0),
]

NUMBER_TEXTS = [
    ('="x"&(0.1+0.2)', "x0.3"),
    ("=LEN(0.1+0.2)", 3),
    ('="its "&(2<3)', "its TRUE"),
    ('=""&FALSE', "FALSE"),
    ('=""&1/3', "0.333333333333333"),
    ('=""&2/3', "0.666666666666667"),
    ('=""&-1/3', "-0.333333333333333"),
    ('=""&123456.7', "123456.7"),
    ('=""&123456789012345', "123456789012345"),  # fifteen digits stay exact
    ('=""&(POWER(10,15)-1)', "999999999999999"),
    ('=""&POWER(10,15)', "1E+15"),
    ('=""&POWER(2,50)', "1.12589990684262E+15"),
    ('=""&1234567890123456789', "1.23456789012346E+18"),
    ('=""&POWER(10,100)', "1E+100"),
    ('=""&0.0001', "0.0001"),
    ('=""&0.000123', "0.000123"),
    ('=""&0.00001', "0.00001"),
    ('=""&-0.0000125', "-0.0000125"),
    ("=SEARCH(1,0.00001)", 7),
    ('=""&-1.5/POWER(10,10)', "-1.5E-10"),
    ('=""&(0.1+0.2-0.3)', "5.55111512312578E-17"),
    ('=""&-0', "0"),
    ("=LEFT(1/3,4)", "0.33"),
    ('=TEXT(1/3,"General")', "0.333333333"),
    ('=SUBSTITUTE(0.1+0.2,".",",")', "0,3"),
]

# A text where a number is wanted reads as VALUE reads it, in operators, arguments and date serials.
TEXT_AS_NUMBER = [
    ('=" 3"+1', 4),
    ('="3 "*2', 6),
    ("=E1+1", 4),
    ("=-E1", -3),
    ('="1,000"+1', 1001),
    ("=E2/10", 100),
    ('="$5"+1', 6),
    ('="-$5"+1', -4),
    ('="(2)"+0', -2),
    ('="50%"+0', 0.5),
    ('="1e3"+0', 1000),
    ('="2024-01-15"+0', 45306),
    ('="15-Jan-2024"+0', 45306),
    ('="1/15/2024"+0', 45306),
    ('="18:00"+0', 0.75),
    ('="2024-01-15 12:00"+0', 45306.5),
    ('=MONTH("2024-06-15")', 6),
    ('=YEAR("2024-06-15")', 2024),
    ("=DAY(E3)", 15),
    ('=DAYS("2024-03-15","2024-03-01")', 14),
    ('=SUM(" 3",1)', 4),
    ('=SUM("1,000","50%")', 1000.5),
    ('=ROUND(" 2.5",0)', 3),
    ('=POWER("2",E1)', 8),
    ('=TEXT("1,000","0.0")', "1000.0"),
    ("=SUM(E1:E3)", 0),  # texts in a range are still skipped
    ("=SUM(E1:E3,1)", 1),
    ('="abc"+1', VALUE),  # what VALUE refuses stays #VALUE!
    ('="inf"+1', VALUE),
    ('="1,2.3.4"+1', VALUE),
    ('="2024-02-30"+0', VALUE),
    ('=""+1', VALUE),
    ('=SUM("x",1)', VALUE),
    ('=MONTH("June")', VALUE),
]

NO_MATCH = [
    ('=SWITCH(3,1,"a",2,"b")', NA),
    ('=SWITCH(2,1,"a",2,"b")', "b"),
    ('=SWITCH(3,1,"a","other")', "other"),
    ('=SWITCH(NA(),1,"a","other")', NA),
    ('=IFNA(SWITCH(9,1,"a"),"none")', "none"),
    ("=IFS(FALSE,1,1>2,2)", NA),
    ("=IFS(FALSE,1,TRUE,2)", 2),
    ("=ISNA(IFS(A1<>0,1))", True),
    ("=IFS(1/0,1,FALSE,2)", DIV0),
]


@pytest.mark.parametrize(
    "formula, expected",
    BLANKS + COMPARISONS + DATES + NUMBER_TEXTS + TEXT_AS_NUMBER + NO_MATCH,
)
def test_formula_value(vm, formula, expected):
    check(vm, formula, expected)


def test_recalculation_reads_blanks_and_mixed_kinds_without_failing():
    vm = vorpane.Vm()
    for col, formula in enumerate(("=A1", '=IF(A1="","empty","x")', "=A1>0", '="n="&A1'), start=2):
        vm.set_cell_formula(1, col, formula)
    for value, row in ((None, [None, 0, "empty", False, "n="]),
                       ("n/a", ["n/a", "n/a", "x", True, "n=n/a"]),
                       (0.5, [0.5, 0.5, "x", True, "n=0.5"]),
                       (True, [True, True, "x", True, "n=TRUE"])):
        if value is not None:
            vm.set_cell(1, 1, value)
        assert vm.recalculate() is None
        assert vm.get_range("A1:E1") == [row], value


def test_vba_keeps_its_own_texts():
    # VBA joins with its own conversions: a Boolean as True, a Date as a date, a small number in
    # scientific notation one decade earlier than a worksheet, not as a formula would.
    cells = vorpane.run_macro('Sub Main()\nCells(1, 1).Value = "x" & True\nCells(1, 2).Value = "d" & Date\n'
                              'Cells(1, 3).Value = "n" & 0.00001\nEnd Sub\n', "Main")
    assert cells[(1, 1)] == "xTrue"
    assert cells[(1, 3)] == "n1E-05"
    assert cells[(1, 2)] == "d" + datetime.date.today().isoformat()
