"""Hypothesis tests through the public module: T.TEST, F.TEST, Z.TEST and CHISQ.TEST with their
older names. p-values are compared with closed forms of the distributions and with Excel's
documented example, to the last digits."""

import math

import pytest

import vorpane
from vorpane import ExcelError

from formula_checks import Approx, Msg, check

DIV0 = ExcelError("#DIV/0!")
NA = ExcelError("#N/A")
NUM = ExcelError("#NUM!")
VALUE = ExcelError("#VALUE!")


@pytest.fixture(scope="module")
def vm():
    vm = vorpane.Vm()
    vm.set_sheet("Sheet1")
    columns = {
        1: [1, 2, 3],               # A
        2: [2, 4, 7],               # B
        3: [1, 2, 3, 4],            # C
        4: [5],                     # D
        5: [1, 2, 3, 4, 5],         # E
        6: [4, 4, 4],               # F
        7: [10, 30],                # G \ actual counts G1:H2
        8: [20, 40],                # H /
        9: [15, 25],                # I \ expected counts I1:J2
        10: [15, 45],               # J /
        11: [15, 0],                # K: an expected 0
        12: [15, 15, 25, 45],       # M: the expected counts in one column
        13: [1, "t", 2, 3],         # N: a text cell
    }
    for col, values in columns.items():
        for row, v in enumerate(values, start=1):
            vm.set_cell(row, col if col < 12 else col + 1, v)
    # Excel's CHISQ.TEST example: observed counts P1:Q3, expected counts R1:S3.
    for row, values in enumerate([(58, 35, 45.35, 47.65), (11, 25, 17.56, 18.44), (10, 23, 16.09, 16.91)], 1):
        for col, v in enumerate(values, start=16):
            vm.set_cell(row, col, v)
    return vm


def t_two_tailed_df2(t):
    return 1 - abs(t) / math.sqrt(t * t + 2)


def t_two_tailed_df4(t):
    u = t * t / 4
    cdf = 0.5 + 0.375 * (abs(t) / math.sqrt(1 + u)) * (1 - t * t / (12 * (1 + u)))
    return 2 * (1 - cdf)


def upper_normal(z):
    return 0.5 * math.erfc(z / math.sqrt(2))


CHI_2X2 = 25 / 15 + 25 / 15 + 25 / 25 + 25 / 45

CASES = [
    # Paired: d = -1, -2, -4, t = -√7 on 2 degrees of freedom.
    ("=T.TEST(A1:A3,B1:B3,2,1)", Approx(t_two_tailed_df2(math.sqrt(7)))),
    ("=TTEST(A1:A3,B1:B3,1,1)", Approx(t_two_tailed_df2(math.sqrt(7)) / 2)),
    # Pooled: t = -7/√22 on 4 degrees of freedom.
    ("=T.TEST(A1:A3,B1:B3,2,2)", Approx(t_two_tailed_df4(7 / math.sqrt(22)))),
    ("=T.TEST(A1:A3,B1:B3,2,3)-2*T.TEST(A1:A3,B1:B3,1,3)", 0),
    ("=T.TEST(B1:B3,A1:A3,2,3)-T.TEST(A1:A3,B1:B3,2,3)", 0),
    ("=T.TEST(B1:B3,A1:A3,1,1)-T.TEST(A1:A3,B1:B3,1,1)", 0),
    ("=T.TEST(A1:A3,A1:A3,2,2)", 1.0),                          # capped at 1
    ("=T.TEST(D1,A1:A3,0.5,2)", NUM),                           # tails before sample sizes
    ("=T.TEST(D1,A1:A3,1.5,2)", DIV0),                          # tails and type are truncated
    ("=T.TEST(A1:A3,B1:B3,2.9,2.5)-T.TEST(A1:A3,B1:B3,2,2)", 0),
    ("=T.TEST(D1,A1:A3,1,4)", NUM),
    ("=T.TEST(D1,A1:A3,1,2)", DIV0),
    ("=T.TEST(A1:A3,C1:C4,2,1)", NA),
    ("=T.TEST(A1:A3,A1:A3,2,1)", DIV0),
    ("=T.TEST(A1:A3,N1:N4,2,1)", DIV0),                         # the text drops: 1,2,3 against 1,2,3
    ("=T.TEST(F1:F3,F1:F3,2,2)", DIV0),
    ("=T.TEST(A1:A3,B1:B3,2)", Msg("T.TEST requires 4 arguments")),
    ("=TTEST(A1:A3,B1:B3,2)", Msg("TTEST requires 4 arguments")),
    ("=T.TEST(A1:A3,B1:B3,\"x\",1)", VALUE),
    # F: variances 1 and 19/3 on (2, 2) degrees of freedom: 2·(1 − F/(F + 1)) = 3/11.
    ("=F.TEST(A1:A3,B1:B3)", Approx(3 / 11)),
    ("=FTEST(B1:B3,A1:A3)", Approx(3 / 11)),
    ("=F.TEST(A1:A3,C2:C4)", Approx(1.0)),                    # equal sizes, equal variances
    ("=F.TEST(A1:A3,C1:C4)", Approx(0.79263677895926203, 1e-15)),  # 2·min of the tails of 0.6 on (2, 3)
    ("=F.TEST(C1:C4,A1:A3)", Approx(0.79263677895926203, 1e-15)),
    ("=F.TEST(F1:F3,A1:A3)", DIV0),
    ("=F.TEST(D1,A1:A3)", DIV0),
    ("=F.TEST(A1:A3)", Msg("F.TEST requires 2 arguments")),
    # Z: mean 3 and s = √2.5 over 1..5.
    ("=Z.TEST(E1:E5,3)", 0.5),
    ("=ZTEST(E1:E5,2)+Z.TEST(E1:E5,4)", 1),                 # one-tailed with its sign
    ("=Z.TEST(E1:E5,2)", Approx(upper_normal(math.sqrt(2)), 1e-16)),
    ("=Z.TEST(E1:E5,4)", Approx(1 - upper_normal(math.sqrt(2)), 1e-15)),
    ("=Z.TEST(E1:E5,2,1)", Approx(upper_normal(math.sqrt(5)), 1e-16)),
    ("=Z.TEST(F1:F3,3)", NUM),
    ("=Z.TEST(D1,3)", DIV0),
    ("=Z.TEST(E1:E5,3,0)", NUM),
    ("=Z.TEST(N2,NA())", DIV0),                                 # no numbers: μ is never evaluated
    ("=Z.TEST(E1:E5,NA())", NA),
    ("=Z.TEST(E1:E5)", Msg("Z.TEST requires 2 or 3 arguments")),
    ("=ZTEST(E1:E5)", Msg("ZTEST requires 2 or 3 arguments")),
    # χ²: a 2×2 table has one degree of freedom, so the tail is erfc(√(χ²/2)).
    ("=CHISQ.TEST(G1:H2,I1:J2)", Approx(math.erfc(math.sqrt(CHI_2X2 / 2)), 1e-16)),
    # One column or one row: r − 1 or c − 1 degrees of freedom.
    ("=CHITEST(G1:G2,I1:I2)", Approx(0.10247043485974943, 1e-16)),
    ("=CHISQ.TEST(G1:H1,I1:I1)", NA),
    ("=CHISQ.TEST(G1:H1,I2:J2)", Approx(math.erfc(math.sqrt((225 / 25 + 625 / 45) / 2)), 1e-16)),
    # Excel's example: 3 × 2 counts, 2 degrees of freedom.
    ("=CHISQ.TEST(P1:Q3,R1:S3)", Approx(0.00030819201700830947, 1e-18)),
    ("=CHITEST(P1:Q3,R1:S3)", Approx(0.00030819201700830947, 1e-18)),
    ("=CHISQ.TEST(G1,I1)", NUM),                                # a single cell: no degree of freedom
    ("=CHISQ.TEST(G1:H2,J1:K2)", NUM),                          # an expected 0
    ("=CHISQ.TEST(G1:H2,M1:M4)", NA),                           # same count, another shape
    ("=CHISQ.TEST(G1:H2,I1:I2)", NA),
    ("=CHISQ.TEST(N2,I1:I2)", NA),
    ("=CHISQ.TEST(G1:H2)", Msg("CHISQ.TEST requires 2 arguments")),
]


@pytest.mark.parametrize("formula,expected", CASES)
def test_hypothesis_tests(vm, formula, expected):
    check(vm, formula, expected)
