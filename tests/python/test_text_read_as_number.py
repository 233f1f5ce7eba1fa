"""Text read as a number the way Excel reads typed entry, by one reader behind VALUE, arithmetic and
every function that wants a number: a day and month without a year fall in the current year, a mixed
fraction is its value; NUMBERVALUE with its own separators, spaces and percent signs."""
import datetime

import pytest

import vorpane
from vorpane import ExcelError

VALUE = ExcelError("#VALUE!")


def serial(year, month, day):
    return (datetime.date(year, month, day) - datetime.date(1899, 12, 30)).days


# The clock's year (TODAY counts its days in UTC).
YEAR = datetime.datetime.now(datetime.timezone.utc).year


@pytest.fixture(scope="module")
def vm():
    vm = vorpane.Vm()
    vm.set_cell(1, 1, "1/2")
    vm.set_cell(2, 1, "3 1/2")
    return vm


@pytest.mark.parametrize("formula, expected", [
    # a day and a month without a year: that day of this year
    ('="1/2"+0', serial(YEAR, 1, 2)),
    ('=VALUE("1/2")', serial(YEAR, 1, 2)),
    ('=VALUE("Jan 2")', serial(YEAR, 1, 2)),
    ('=VALUE("2 Jan")', serial(YEAR, 1, 2)),
    ('=VALUE("2-jan")', serial(YEAR, 1, 2)),
    ('=VALUE("12/31")', serial(YEAR, 12, 31)),
    ('=VALUE("3/15 6:00 PM")', serial(YEAR, 3, 15) + 0.75),
    ('=A1*1', serial(YEAR, 1, 2)),
    ('=DATEVALUE("Mar 15")', datetime.date(YEAR, 3, 15)),
    # when the second number is no day of the month it is the year, the month's first day
    ('=VALUE("1/32")', serial(1932, 1, 1)),
    ('=VALUE("Jan 2024")', serial(2024, 1, 1)),
    ('=VALUE("1/2024")', serial(2024, 1, 1)),
    ('=VALUE("1/2/2024")', serial(2024, 1, 2)),
    ('=VALUE("13/1")', VALUE),
    ('=VALUE("1 2")', VALUE),
    # mixed fractions
    ('=VALUE("3 1/2")', 3.5),
    ('=VALUE("-1 1/4")', -1.25),
    ('="0 3/8"*8', 3),
    ('=A2+1', 4.5),
    ('=SUM("3 1/2",1)', 4.5),
    # NUMBERVALUE: percent signs at either end, spaces anywhere, its own separators
    ('=NUMBERVALUE("50%")', 0.5),
    ('=NUMBERVALUE("%50")', 0.5),
    ('=NUMBERVALUE("9%%")', 0.0009),
    ('=NUMBERVALUE("3.5%")', 0.035),
    ('=NUMBERVALUE("1 000")', 1000),
    ('=NUMBERVALUE(" 3 000 ")', 3000),
    ('=NUMBERVALUE("2.500,27",",",".")', 2500.27),
    ('=NUMBERVALUE("1.234,5",",,",".x")', 1234.5),   # only the first character of each counts
    ('=NUMBERVALUE("1,000.25")', 1000.25),
    ('=NUMBERVALUE("1.2.3")', VALUE),                # two decimal separators
    ('=NUMBERVALUE("1.5,0")', VALUE),                # a group separator after the decimal one
    ('=NUMBERVALUE("3",".",".")', VALUE),
    ('=NUMBERVALUE("")', 0),
    ('=NUMBERVALUE("abc")', VALUE),
])
def test_text_as_number(vm, formula, expected):
    vm.set_number_format("B10", "General")  # the date format an earlier date formula gave it goes
    vm.set_cell_formula(10, 2, formula)
    vm.recalculate()
    got = vm.get_cell(10, 2)
    assert got == (pytest.approx(expected) if isinstance(expected, float) else expected)


def test_cell_entry_reads_them_too():
    # A macro's text written into a cell is entered as typed: the same reader's day and month of this
    # year and mixed fraction; other texts with a '/' stay texts.
    vm = vorpane.Vm()
    vm.set_sheet("Sheet1")
    vm.run('Sub Main()\nRange("A1").Value = "3 1/2"\nRange("A2").Value = "-1 1/4"\nRange("A3").Value = "Jan 2"\n'
           'Range("A4").Value = "1/2"\nRange("A5").Value = "a/b"\nRange("A6").Value = "1 2"\nEnd Sub\n', "Main")
    got = [vm.get_cell(r, 1) for r in range(1, 7)]
    assert got == [3.5, -1.25, datetime.date(YEAR, 1, 2), datetime.date(YEAR, 1, 2), "a/b", "1 2"]
