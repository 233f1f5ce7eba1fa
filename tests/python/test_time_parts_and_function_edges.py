"""Time parts read to the second as Excel reads them, and the edges of the text, financial,
engineering and reference functions where Excel answers something particular. Each case is
formula -> Excel's result."""

import pytest

import vorpane
from vorpane import ExcelError

from formula_checks import Near, check

NUM = ExcelError("#NUM!")
VALUE = ExcelError("#VALUE!")
NAME = ExcelError("#NAME?")


@pytest.fixture(scope="module")
def vm():
    return vorpane.Vm()


TIME_PARTS = [
    # A time stored a hair below its whole second is that second, as its text shows it.
    ("=SECOND(TIME(0,2,1))", 1),
    ("=MINUTE(TIME(0,29,0))", 29),
    ("=SECOND(TIME(0,0,11))", 11),
    ("=MINUTE(TIME(0,13,0))", 13),
    ("=HOUR(45366.60416666666)", 14),       # 14:30 written by another program
    ("=MINUTE(45366.60416666666)", 30),
    ("=SECOND(45366.60416666666)", 0),
    ("=SECOND(0.5/86400)", 1),              # half a second rounds up
    ("=SECOND(0.49/86400)", 0),
    # 23:59:59.6 rounds to the next midnight for the parts; the day stays where it is.
    ("=HOUR(45366.999995)", 0),
    ("=MINUTE(45366.999995)", 0),
    ("=SECOND(45366.999995)", 0),
    ("=DAY(45366.999995)", 15),
    ("=WEEKDAY(45366.999995)", 6),
    # A negative time or date-time is none.
    ("=HOUR(-0.25)", NUM),
    ("=MINUTE(-0.25)", NUM),
    ("=SECOND(-1)", NUM),
    ("=DAY(-0.5)", NUM),
    ("=WEEKDAY(-0.5)", NUM),
    ("=WEEKDAY(-1)", NUM),
    ('=DATEDIF(-0.5,3,"d")', NUM),
    ("=NETWORKDAYS(-0.5,3)", NUM),
    # Date-times count by their day.
    ('=DATEDIF(45366.9,45367.1,"d")', 1),
    ("=NETWORKDAYS(45366.9,45369.1)", 2),
    ("=NETWORKDAYS(45369.9,45366.1)", -2),
]


@pytest.mark.parametrize("formula,expected", TIME_PARTS)
def test_time_parts_round_to_the_second(vm, formula, expected):
    check(vm, formula, expected)


FUNCTION_EDGES = [
    # A start below 1 finds nothing.
    ('=FIND("a","abc",0)', VALUE),
    ('=SEARCH("a","abc",0)', VALUE),
    ('=SEARCH("a","abc",0.9)', VALUE),
    ('=FIND("c","abc",3.9)', 3),
    # There is no 0th delimiter.
    ('=TEXTBEFORE("a-b","-",0)', VALUE),
    ('=TEXTAFTER("a-b","-",0)', VALUE),
    ('=TEXTAFTER("a-b-c","-",-1)', "c"),
    # Start-of-period payments: the sums of IPMT and PPMT over the periods.
    ("=CUMIPMT(0.1,3,1000,1,3,1)", Near(-96.67673716012088)),
    ("=CUMIPMT(0.1,3,1000,2,2,1)", Near(-63.44410876132931)),
    ("=CUMIPMT(0.1,3,1000,1,1,1)", 0.0),
    ("=CUMPRINC(0.1,3,1000,1,3,1)", Near(-1000.0)),
    ("=CUMPRINC(0.1,3,1000,2,2,1)", Near(-302.1148036253773)),
    ("=CUMIPMT(0.1,3,1000,2,3,1)-IPMT(0.1,2,3,1000,0,1)-IPMT(0.1,3,3,1000,0,1)", 0),
    ("=CUMIPMT(0.1,3,-1000,1,3,0)", NUM),
    ("=CUMPRINC(0.1,3,0,1,3,0)", NUM),
    ("=CUMIPMT(-0.1,3,1000,1,3,0)", NUM),
    # Places are truncated, and ignored for a negative number.
    ("=DEC2BIN(5,4.7)", "0101"),
    ("=DEC2OCT(7,3.9)", "007"),
    ("=DEC2HEX(255,2.5)", "FF"),
    ("=DEC2BIN(5,0.5)", NUM),
    ("=DEC2BIN(5,-1)", NUM),
    ("=DEC2BIN(-5,4)", "1111111011"),
    ("=DEC2HEX(-1,2)", "FFFFFFFFFF"),
    ('=HEX2BIN("FFFFFFFFFF",3)', "1111111111"),
    # Serial 0 stays a date.
    ("=EDATE(0,0)", 0),
    ("=EDATE(0,-1)", NUM),
    # A workbook in brackets is no reason to quote; a sheet name that needs quotes still gets them.
    ('=ADDRESS(1,1,1,TRUE,"[Book1]Sheet1")', "[Book1]Sheet1!$A$1"),
    ('=ADDRESS(2,3,4,TRUE,"[Book1]My Sheet")', "'[Book1]My Sheet'!C2"),
    ('=ADDRESS(1,1,1,TRUE,"My Sheet")', "'My Sheet'!$A$1"),
    # A name nothing defines is #NAME? in a statistical function too.
    ("=PROB(nope,A1:A2,1)", NAME),
    ("=PROB(A1:A2,nope,1)", NAME),
    ("=COUNTIF(nope,1)", NAME),
    ("=AVERAGEIF(nope,1)", NAME),
    ("=COUNTIFS(nope,1)", NAME),
    ("=MINIFS(A1:A2,nope,1)", NAME),
    ("=SUMIF(nope,1)", NAME),
    ("=COUNTBLANK(nope)", NAME),
]


@pytest.mark.parametrize("formula,expected", FUNCTION_EDGES)
def test_function_edges_give_excels_value(vm, formula, expected):
    check(vm, formula, expected)
