"""Regression through the public module: paired-sample lines (INTERCEPT, SLOPE, RSQ, STEYX,
CORREL, the covariances, FORECAST), TREND and GROWTH, LINEST and LOGEST with their statistics
blocks. Each case is formula -> expected value and kind, or the exact failure message."""

from fractions import Fraction
import math

import pytest

import vorpane
from vorpane import ExcelError

from formula_checks import Msg, Near, check, evaluate

DIV0 = ExcelError("#DIV/0!")
NA = ExcelError("#N/A")
NUM = ExcelError("#NUM!")
REF = ExcelError("#REF!")
VALUE = ExcelError("#VALUE!")

# Three x columns and an intercept, with residuals: the fit is checked against exact arithmetic.
MULTI_X = [(1, 4, 2), (2, 1, 7), (3, 5, 1), (4, 2, 8), (5, 9, 3), (6, 3, 5), (7, 6, 6)]
MULTI_Y = [11, 22, 13, 31, 24, 27, 30]


@pytest.fixture(scope="module")
def vm():
    vm = vorpane.Vm()
    vm.set_sheet("Sheet1")
    columns = {
        1: [1, 2, 3],            # A: x
        2: [3, 5, 7],            # B
        3: [2, 2, 2],            # C: constant
        4: [2, 4, 6],            # D
        5: [1, 3, 5],            # E
        6: [2, 4, 8],            # F
        7: [5, 5],               # G
        8: [1, "t", 3, 4],       # H: a text cell in row 2
        9: [1, 2, "u", 4],       # I: a text cell in row 3
        10: [0, 0, 0],           # J
        11: [1, 2, 3, 4],        # K
        12: [1, -2, 3],          # L
    }
    for col, values in columns.items():
        for row, v in enumerate(values, start=1):
            vm.set_cell(row, col, v)
    # Rows 10-16: y in A, three x columns in B:D; rows 20-21: two observations of two columns.
    for i, (xs, y) in enumerate(zip(MULTI_X, MULTI_Y)):
        vm.set_cell(10 + i, 1, y)
        for j, x in enumerate(xs):
            vm.set_cell(10 + i, 2 + j, x)
    for i, row in enumerate([(1, 2, 5), (2, 1, 4)]):
        for j, v in enumerate(row):
            vm.set_cell(20 + i, 1 + j, v)
    # B:C of rows 10-12 with a text cell, and two identical columns E:F of rows 10-16.
    vm.set_cell(24, 1, 1), vm.set_cell(25, 1, 2), vm.set_cell(26, 1, 3)
    vm.set_cell(24, 2, 1), vm.set_cell(24, 3, 2), vm.set_cell(25, 2, "x"), vm.set_cell(25, 3, 3)
    vm.set_cell(26, 2, 4), vm.set_cell(26, 3, 5)
    for i, (xs, _) in enumerate(zip(MULTI_X, MULTI_Y)):
        vm.set_cell(10 + i, 5, xs[0]), vm.set_cell(10 + i, 6, xs[0])
    return vm


PAIRED = [
    ("=INTERCEPT(A1:A3,A1:A3)", 0.0),
    ("=INTERCEPT(B1:B3,A1:A3)", 1.0),
    ("=INTERCEPT(A1:A2,G1:G2)", DIV0),
    ("=INTERCEPT(A1,A1)", DIV0),
    ("=INTERCEPT(A1:A3,A1:A2)", NA),
    ("=INTERCEPT(A1)", Msg("INTERCEPT requires 2 arguments")),
    # Pairs stay together by row: the rows holding a text drop out, leaving (1,1) and (4,4).
    ("=INTERCEPT(H1:H4,I1:I4)", 0.0),
    ("=SLOPE(H1:H4,I1:I4)", 1.0),
    ("=RSQ(C1:C3,A1:A3)", DIV0),
    ("=RSQ(A1:A3,D1:D3)", 1.0),
    ("=RSQ(A1:A3,C1:C3)", DIV0),
    ("=COVAR(A1:A3,A1:A3)", 0.6666666666666666),
    ("=COVARIANCE.S(A1:A3,A1:A3)", 1.0),
    ("=COVARIANCE.P(A1:A3,A1:A3)", 0.6666666666666666),
    ("=COVARIANCE.S(A1,B1)", DIV0),
    ("=COVARIANCE.P(A1,B1)", 0.0),
    ("=COVAR(A1:A3)", Msg("COVAR requires 2 arguments")),
    ("=COVAR(A1:A3,H1)", NA),
    ("=FORECAST(4,D1:D3,A1:A3)", 8.0),
    ("=FORECAST.LINEAR(0,B1:B3,A1:A3)", 1.0),
    ("=FORECAST(\"a\",A1:A2,A1:A2)", VALUE),
    ("=FORECAST(1,A1:A2)", Msg("FORECAST requires 3 arguments")),
    ("=FORECAST(1,A1:A3,A1:A2)", NA),
    ("=SLOPE(D1:D3,A1:A3)", 2.0),
    ("=SLOPE(A1:A3,C1:C3)", DIV0),
    ("=SLOPE(A1,B1)", DIV0),
    ("=SLOPE(H1:H3,A1:A3)", 1.0),  # the row holding a text drops out of both lists
    ("=STEYX(E1:E3,A1:A3)", 0.0),
    ("=STEYX(E1:E2,A1:A2)", DIV0),
    ("=STEYX(L1:L3,A1:A3)", Near(math.sqrt(96) / 3)),
    ("=CORREL(A1:A3,D1:D3)", Near(1.0)),
    ("=CORREL(A1:A3,L1:L3)", Near(6 / math.sqrt(228))),
    ("=PEARSON(A1:A3,C1:C3)", DIV0),
    ("=PEARSON(A1)", Msg("PEARSON requires 2 arguments")),
]

TRENDS = [
    ("=TREND(E1:E3,A1:A3)", [1, 3, 5]),
    ("=TREND(E1:E3,A1:A3,K4)", 7),                        # a single prediction spills to one cell
    ("=TREND(E1:E3,A1:A3,B1:C1)", REF),
    ("=TREND(B1:B3,A1:A3,A1:A3,FALSE)", [Near(17 / 7), Near(34 / 7), Near(51 / 7)]),
    ("=TREND(B1:B3,J1:J3,J1:J3,FALSE)", NUM),
    ("=TREND(A1:A3)", Msg("TREND requires 2 to 4 arguments")),
    ("=TREND(H2,A1:A3)", VALUE),
    ("=TREND(A1:A3,A1:A2)", REF),
    ("=TREND(A24:A26,B24:C26)", REF),
    ("=TREND(E1:E3,A1:A3,H2)", VALUE),
    ("=TREND(E1:E3,A1:A3,,FALSE)", VALUE),
    ("=TREND(A10:A16,E10:F16)", NUM),
    ("=GROWTH(F1:F3,L1:L3)", NUM),
    ("=GROWTH(F1:F3,A1:A3,J1)", NUM),
    ("=GROWTH(L1:L3,A1:A3)", NUM),
]

LINES = [
    ("=LINEST(E1:E3)", [2, -1]),
    ("=LINEST(D1:D3,A1:A3,FALSE)", [2, 0]),
    ("=LINEST(D1:D3,J1:J3,FALSE)", NUM),
    ("=LINEST(D1:D3,C1:C3)", NUM),
    ("=LINEST(A1:A2,D1:D2,TRUE,TRUE)", NUM),
    ("=LINEST(A1:A2,D1:D2,FALSE,TRUE)", [Near(0.5), 0, 0, 0, 1, 0, NUM, 1, 5, 0]),  # F of a perfect fit
    ("=LINEST(E1:E3,A1:A3,TRUE,TRUE)", [2, -1, 0, 0, 1, 0, NUM, 1, 8, 0]),
    ("=LINEST(A1)", VALUE),
    ("=LINEST(K1:K4,A1:A3)", REF),
    ("=LINEST(A1:A3,A1:A3,TRUE,TRUE,1)", Msg("LINEST requires 1 to 4 arguments")),
    ("=LOGEST(F1:F3)", [Near(2.0), Near(1.0)]),
    ("=LOGEST(J1:J3)", NUM),
    ("=LOGEST(L1:L3)", NUM),
    # Several x columns go to the full fit.
    ("=LINEST(A20:A21,B20:C21)", NUM),
    ("=LINEST(A20:A21,B20:C21,FALSE)", [Near(1.0), Near(-2.0)]),
    ("=LINEST(A20:A21,B20:C21,FALSE,TRUE)", NUM),
    ("=LINEST(A10:A16,E10:F16)", NUM),
    ("=LOGEST(L1:L2,A20:B21)", NUM),
]


@pytest.mark.parametrize("formula,expected", PAIRED + TRENDS + LINES)
def test_regression_functions(vm, formula, expected):
    check(vm, formula, expected)


def close(got, expected):
    return all(math.isclose(g, e, rel_tol=1e-9, abs_tol=1e-12) for g, e in zip(got, expected, strict=True))


def test_growth_and_logest_fit_lines_through_ln_y(vm):
    # y = 2, 4, 8 on x = 1, 2, 3: whole where exp lands on a whole number, Float otherwise.
    got = evaluate(vm, "=GROWTH(F1:F3,A1:A3)")
    assert close(got, [2, 4, 8]) and all(type(g) in (int, float) for g in got)
    # Through the origin: m = Σx·ln y / Σx² = ln 2; the constant is the Float 1.
    m, b = evaluate(vm, "=LOGEST(F1:F3,A1:A3,FALSE)")
    assert math.isclose(m, 2.0, rel_tol=1e-12) and b == 1.0 and type(b) is float
    # GROWTH through the origin predicts exp(4·ln 2) at x = 4.
    got = evaluate(vm, "=GROWTH(F1:F3,MAKEARRAY(3,1,LAMBDA(r,c,r)),K4,FALSE)")
    assert close([got], [16.0])


def exact_fit(rows, ys, constant):
    """β, the diagonal of (XᵀX)⁻¹ and SSE of the least-squares fit, in exact arithmetic."""
    design = [[Fraction(v) for v in r] + ([Fraction(1)] if constant else []) for r in rows]
    p = len(design[0])
    xtx = [[sum(d[j] * d[l] for d in design) for l in range(p)] for j in range(p)]
    xty = [sum(d[j] * Fraction(y) for d, y in zip(design, ys)) for j in range(p)]
    aug = [xtx[j] + [xty[j]] + [Fraction(int(j == q)) for q in range(p)] for j in range(p)]
    for c in range(p):
        pivot = next(r for r in range(c, p) if aug[r][c] != 0)
        aug[c], aug[pivot] = aug[pivot], aug[c]
        aug[c] = [v / aug[c][c] for v in aug[c]]
        for r in range(p):
            if r != c and aug[r][c] != 0:
                aug[r] = [a - aug[r][c] * b for a, b in zip(aug[r], aug[c])]
    beta = [aug[j][p] for j in range(p)]
    diag = [aug[j][p + 1 + j] for j in range(p)]
    sse = sum((Fraction(y) - sum(b * d for b, d in zip(beta, row))) ** 2 for row, y in zip(design, ys))
    return beta, diag, sse


@pytest.mark.parametrize("constant", [True, False])
def test_linest_with_three_columns_matches_the_exact_fit(vm, constant):
    flag = "TRUE" if constant else "FALSE"
    got = evaluate(vm, f"=LINEST(A10:A16,B10:D16,{flag},TRUE)")
    beta, diag, sse = exact_fit(MULTI_X, MULTI_Y, constant)
    n, k = len(MULTI_Y), 3
    p = k + int(constant)
    df = n - p
    ybar = Fraction(sum(MULTI_Y), n)
    sst = sum((Fraction(y) - ybar) ** 2 for y in MULTI_Y) if constant else sum(Fraction(y) ** 2 for y in MULTI_Y)
    mse = sse / df
    coefficients = beta[k - 1::-1] + beta[k:]
    errors = [math.sqrt(mse * d) for d in diag[k - 1::-1] + diag[k:]]
    fill = [NA] * (p - 2)
    expected = (coefficients + errors + [1 - sse / sst, math.sqrt(mse)] + fill
                + [(sst - sse) / (mse * k), df] + fill + [sst - sse, sse] + fill)
    assert len(got) == 5 * p
    for i, (g, e) in enumerate(zip(got, expected)):
        if isinstance(e, ExcelError):
            assert isinstance(g, ExcelError) and g.code == e.code, i
        elif i == 3 * p + 1:
            assert type(g) is int and g == df
        else:
            assert type(g) is float and math.isclose(g, float(e), rel_tol=1e-9), (i, g, float(e))


def test_trend_with_two_columns_predicts_new_rows(vm):
    # y = 2·x1 + 1·x2 − 5 exactly over B10:C16; new rows B10:C11.
    for i, (x1, x2, _) in enumerate(MULTI_X):
        vm.set_cell(40 + i, 1, 2 * x1 + x2 - 5)
    got = evaluate(vm, "=TREND(A40:A46,B10:C16,B10:C11)")
    assert close(got, [1, 0])
    # Without the constant the plane passes through the origin: y = 2·x1 + x2 + 0 over rows
    # where that holds exactly.
    for i, (x1, x2, _) in enumerate(MULTI_X):
        vm.set_cell(40 + i, 1, 2 * x1 + x2)
    assert close(evaluate(vm, "=TREND(A40:A46,B10:C16,B10:C11,FALSE)"), [6, 5])


def test_more_coefficients_than_observations_are_refused_before_allocating(vm):
    # One observation against 100,000 x columns: the normal equations alone would need 80 GB.
    check(vm, "=TREND(A1,MAKEARRAY(1,100000,LAMBDA(r,c,c)))", NUM)
    check(vm, "=GROWTH(A1,MAKEARRAY(1,100000,LAMBDA(r,c,c)))", NUM)
