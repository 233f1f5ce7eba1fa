"""A cell holding a date (made by DATE, DATEVALUE, TODAY, a macro's Date or a Python date) is the
number of its day to every function that reads numbers from ranges, as in Excel."""
import datetime as dt

import pytest

import vorpane

# A1 =DATE(2024,1,1) (45292), A2 a Python date 2024-03-01 (45352), A3 a macro's #1/2/2024# (45293)
CASES = [
    ("=SUM(A1:A3)", 135937),
    ("=MAX(A1:A3)", 45352),
    ("=MIN(A1:A3)", 45292),
    ("=AVERAGE(A1:A2)", 45322),
    ("=COUNT(A1:A3)", 3),
    ("=MEDIAN(A1:A3)", 45293),
    ("=LARGE(A1:A3,2)", 45293),
    ("=SUMPRODUCT(A1:A3)", 135937),
    ("=SUMIF(A1:A3,\">45292\")", 90645),
    ("=AVERAGEIF(A1:A3,\">45292\")", 45322.5),
    ("=MAXIFS(A1:A3,A1:A3,\"<45352\")", 45293),
    ("=SUM(A1,A2)", 90644),
    ("=MAX(A1:A3)-MIN(A1:A3)", 60),
]


@pytest.mark.parametrize("formula, expected", CASES)
def test_dates_in_ranges_count_as_their_serials(formula, expected):
    vm = vorpane.Vm()
    vm.set_cell_formula(1, 1, "=DATE(2024,1,1)")
    vm.set_cell(2, 1, dt.date(2024, 3, 1))
    vm.run("Sub Main()\nCells(3, 1).Value = #1/2/2024#\nEnd Sub\n", "Main")
    vm.set_cell_formula(1, 2, formula)
    vm.recalculate()
    assert vm.get_cell(1, 2) == pytest.approx(expected)
