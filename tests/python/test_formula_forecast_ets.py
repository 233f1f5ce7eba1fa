"""FORECAST.ETS through the public module: the series sorted and checked by its timeline, the
optional arguments validated, the season length detected or given, and the forecast one season
back, the last value, or on the least-squares line."""

import pytest

import vorpane
from vorpane import ExcelError

from formula_checks import Msg, check

NUM = ExcelError("#NUM!")
NA = ExcelError("#N/A")
VALUE = ExcelError("#VALUE!")


@pytest.fixture(scope="module")
def vm():
    vm = vorpane.Vm()
    vm.set_sheet("Sheet1")
    columns = {
        1: [10, 20, 30, 40],        # A: values on B
        2: [1, 2, 3, 4],            # B
        3: [30, 10, 20],            # C: values on D, listed out of timeline order
        4: [3, 1, 2],               # D
        5: [1, 2, 4],               # E: a gap
        6: [1, 2, 2],               # F: a repeated point
        7: [5, 7],                  # G
        8: [1, 2, 3] * 8,           # H: a season of 3 on I
        9: list(range(1, 25)),      # I
        10: [1, ExcelError("#NUM!"), 3],   # J: what a non-finite number is in a cell
        11: [1e-300, 2e-300, 3e-300, 4e-300, 1e308],  # K: a tiny step, then a huge target
    }
    for col, values in columns.items():
        for row, v in enumerate(values, start=1):
            vm.set_cell(row, col, v)
    return vm


CASES = [
    # n = 4 allows the lag 2 only: D(2) = 800 > 0.2·SST = 100, so no season: the last value.
    ("=FORECAST.ETS(5,A1:A4,B1:B4)", 40.0),
    ("=FORECAST.ETS(5,A1:A4,B1:B4,1)", 40.0),
    ("=FORECAST.ETS(5,A1:A4,B1:B4,0)", 50.0),
    ("=FORECAST.ETS(5,A1:A4,B1:B4,2)", 30.0),
    ("=FORECAST.ETS(6,A1:A4,B1:B4,2)", 40.0),
    ("=FORECAST.ETS(7,A1:A4,B1:B4,2)", 30.0),
    ("=FORECAST.ETS(5.000000001,A1:A4,B1:B4,2)", 30.0),
    # Within 1e-8 steps of the last point: m = 0 takes the last place of the season.
    ("=FORECAST.ETS(4.000000001,A1:A4,B1:B4,2)", 40.0),
    ("=FORECAST.ETS(4.000000001,A1:A4,B1:B4,3)", 40.0),
    ("=FORECAST.ETS(4.5,A1:A4,B1:B4)", NUM),
    ("=FORECAST.ETS(4,A1:A4,B1:B4)", NUM),
    ("=FORECAST.ETS(5,A1:A4,B1:B4,5)", NUM),
    ("=FORECAST.ETS(4,C1:C3,D1:D3)", 30.0),                     # sorted by timeline first
    ("=FORECAST.ETS(4,C1:C3,D1:D3,0)", 40.0),
    ("=FORECAST.ETS(25,H1:H24,I1:I24)", 1.0),                   # a detected season of 3
    ("=FORECAST.ETS(26,H1:H24,I1:I24)", 2.0),
    # More steps ahead than a double counts: no whole step, whatever the season.
    ("=FORECAST.ETS(K5,A1:A4,K1:K4,2)", NUM),
    ("=FORECAST.ETS(K5,A1:A4,K1:K4,1)", NUM),
    ("=FORECAST.ETS(3,G1:G2,B1:B2)", 7.0),
    ("=FORECAST.ETS(2,G1:G2,B1:B2)", NUM),
    ("=FORECAST.ETS(5,A1:A3,E1:E3)", NUM),
    ("=FORECAST.ETS(5,A1:A3,F1:F3)", VALUE),
    ("=FORECAST.ETS(5,A1:A4,B1:B3)", NA),
    ("=FORECAST.ETS(5,A1,B1)", NUM),
    ("=FORECAST.ETS(5,A1:A4,B1:B4,9000)", NUM),
    ("=FORECAST.ETS(5,A1:A4,B1:B4,2.5)", NUM),
    ("=FORECAST.ETS(5,A1:A4,B1:B4,1,2)", NUM),
    ("=FORECAST.ETS(5,A1:A4,B1:B4,1,1,7)", NUM),
    ("=FORECAST.ETS(5,A1:A4,B1:B4,1,1,6)", 40.0),
    ("=FORECAST.ETS(\"x\",A1:A4,B1:B4)", VALUE),
    ("=FORECAST.ETS(5,A1:A4)", Msg("FORECAST.ETS requires 3 to 6 arguments")),
]


@pytest.mark.parametrize("formula,expected", CASES)
def test_forecast_ets(vm, formula, expected):
    check(vm, formula, expected)
