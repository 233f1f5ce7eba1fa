"""FORECAST.ETS.CONFINT, FORECAST.ETS.STAT and FORECAST.ETS.SEASONALITY through the public module:
the interval and error measures from the one-step residuals of FORECAST.ETS's model, the order of
the checks, and the season length detected."""

import math
from statistics import NormalDist

import pytest

import vorpane
from vorpane import ExcelError

from formula_checks import Approx, Msg, Near, check_all, evaluate

NUM = ExcelError("#NUM!")
DIV0 = ExcelError("#DIV/0!")
NA = ExcelError("#N/A")


@pytest.fixture(scope="module")
def vm():
    vm = vorpane.Vm()
    vm.set_sheet("Sheet1")
    columns = {
        1: [1, 3, 2, 5, 4],          # A: values on B
        2: [1, 2, 3, 4, 5],          # B
        3: [10, 20, 30],             # C: values on D, listed out of timeline order
        4: [30, 10, 20],             # D
        5: [2, 4, 6, 8],             # E: on a straight line over B1:B4
        6: [7, 7, 7, 7],             # F: constant
        7: [1, 2, 3, 4] * 3,         # G: a season of 4 on H
        8: list(range(1, 13)),       # H
        9: ["x", "y"],               # I: no numbers
    }
    for col, values in columns.items():
        for row, v in enumerate(values, start=1):
            vm.set_cell(row, col, v)
    return vm


# A1:A5 over B1:B5 with seasonality 2: residuals y[j + 2] - y[j] = 1, 2, 2.
MAE = 5 / 3
MASE = MAE / (7 / 4)                   # |3-1| + |2-3| + |5-2| + |4-5| = 7 over 4 steps
SMAPE = (2 / 3 + 4 / 8 + 4 / 6) / 3     # 2|e| / (|y| + |y - e|), y one season on
RMSE = math.sqrt(3)


def test_forecast_ets_stat(vm):
    check_all(vm, [
        ("=FORECAST.ETS.STAT(A1:A5,B1:B5,1,2)", 1.0),
        ("=FORECAST.ETS.STAT(A1:A5,B1:B5,2,2)", 0.0),
        ("=FORECAST.ETS.STAT(A1:A5,B1:B5,3,2)", 0.0),
        ("=FORECAST.ETS.STAT(A1:A5,B1:B5,4,2)", Near(MASE)),
        ("=FORECAST.ETS.STAT(A1:A5,B1:B5,5,2)", Near(SMAPE)),
        ("=FORECAST.ETS.STAT(A1:A5,B1:B5,6,2)", Near(MAE)),
        ("=FORECAST.ETS.STAT(A1:A5,B1:B5,7,2)", Near(RMSE)),
        ("=FORECAST.ETS.STAT(C1:C3,D1:D3,8)", 10.0),          # from the sorted timeline
        ("=FORECAST.ETS.STAT(E1:E4,B1:B4,6,0)", 0.0),         # on the fitted line: no error
        ("=FORECAST.ETS.STAT(E1:E4,B1:B4,7,0)", 0.0),
        ("=FORECAST.ETS.STAT(G1:G12,H1:H12,6)", 0.0),         # the season of 4 detected
        ("=FORECAST.ETS.STAT(F1:F4,B1:B4,4)", DIV0),          # no change from step to step
        # A season as long as the series leaves no residual: the measures have nothing to go on.
        ("=FORECAST.ETS.STAT(A1:A5,B1:B5,6,5)", NUM),
        ("=FORECAST.ETS.STAT(A1:A5,B1:B5,7,5)", NUM),
        ("=FORECAST.ETS.STAT(A1:A5,B1:B5,1,5)", 1.0),
        # The type is checked before the series is read.
        ("=FORECAST.ETS.STAT(I1:I2,B1:B5,9)", NUM),
        ("=FORECAST.ETS.STAT(I1:I2,B1:B5,2.5)", NUM),
        ("=FORECAST.ETS.STAT(I1:I2,B1:B5,0)", NUM),
        ("=FORECAST.ETS.STAT(I1:I2,B1:B5,1/0)", DIV0),
        ("=FORECAST.ETS.STAT(I1:I2,B1:B5,1)",
         NA),
        ("=FORECAST.ETS.STAT(A1:A5,B1:B5,1,9000)",
         NUM),
        ("=FORECAST.ETS.STAT(A1:A5,B1:B5,1,6)", NUM),
        ("=FORECAST.ETS.STAT(A1:A5,B1:B5,1,2,3)", NUM),
        ("=FORECAST.ETS.STAT(A1:A5,B1:B5)", Msg("FORECAST.ETS.STAT requires 3 to 6 arguments")),
    ])


def test_forecast_ets_confint(vm):
    # z comes from a fixed approximation, within about 1e-6 of the exact quantile.
    half_width = math.sqrt(1 / 5 + 1) * (math.sqrt(9 / 3) * NormalDist().inv_cdf(0.975))
    check_all(vm, [
        ("=FORECAST.ETS.CONFINT(6,A1:A5,B1:B5,0.95,2)", Approx(half_width, 1e-5)),
        ("=FORECAST.ETS.CONFINT(9,A1:A5,B1:B5,,2)", Approx(half_width, 1e-5)),  # left empty: 0.95
        ("=FORECAST.ETS.CONFINT(9,A1:A5,B1:B5,0.95,2)", Approx(half_width, 1e-5)),  # any future step alike
        ("=FORECAST.ETS.CONFINT(6,A1:A5,B1:B5,0,2)", Approx(0.0, 1e-8)),
        ("=FORECAST.ETS.CONFINT(6,A1:A5,B1:B5,1,2)", NUM),
        ("=FORECAST.ETS.CONFINT(6,A1:A5,B1:B5,-0.5,2)", NUM),
        ("=FORECAST.ETS.CONFINT(6,A1:A5,B1:B5,1.5,2)", NUM),
        ("=FORECAST.ETS.CONFINT(6,I1:I2,B1:B5,1.5)", NUM),               # before the series is read
        ("=FORECAST.ETS.CONFINT(6,A1:A5,B1:B5,0.95,5)", NUM),            # no residual
        ("=FORECAST.ETS.CONFINT(5,A1:A5,B1:B5)",
         NUM),
        ("=FORECAST.ETS.CONFINT(6.5,A1:A5,B1:B5)",
         NUM),
        ("=FORECAST.ETS.CONFINT(6,C1:C3,B1:B5)",
         NA),
        ("=FORECAST.ETS.CONFINT(6,A1:A5,B1:B5,0.95,2,0,7)",
         NUM),
        ("=FORECAST.ETS.CONFINT(6,A1:A5)", Msg("FORECAST.ETS.CONFINT requires 3 to 7 arguments")),
    ])
    # Without a confidence, 0.95.
    assert evaluate(vm, "=FORECAST.ETS.CONFINT(6,A1:A5,B1:B5)") == evaluate(
        vm, "=FORECAST.ETS.CONFINT(6,A1:A5,B1:B5,0.95)")


def test_forecast_ets_seasonality(vm):
    check_all(vm, [
        ("=FORECAST.ETS.SEASONALITY(G1:G12,H1:H12)", 4),
        ("=FORECAST.ETS.SEASONALITY(G1:G12,H1:H12,1,6)", 4),
        ("=FORECAST.ETS.SEASONALITY(A1:A2,B1:B2)", 1),
        ("=FORECAST.ETS.SEASONALITY(A1:A3,B1:B3)", 1),
        ("=FORECAST.ETS.SEASONALITY(F1:F4,B1:B4)", 1),
        ("=FORECAST.ETS.SEASONALITY(G1:G12,H1:H12,2)",
         NUM),
        ("=FORECAST.ETS.SEASONALITY(G1:G12,H1:H12,1,7)",
         NUM),
        ("=FORECAST.ETS.SEASONALITY(I1:I2,H1:H12,2)",
         NA),
        ("=FORECAST.ETS.SEASONALITY(G1:G12)", Msg("FORECAST.ETS.SEASONALITY requires 2 to 4 arguments")),
    ])
