"""The evaluator's own arms PERCENTILE, PERCENTRANK, NEGBINOM.DIST, AVERAGEIFS and NETWORKDAYS.INTL
through the public module: argument order, which failure wins, the kind of each result, and huge
arguments that must answer at once."""

import time

import pytest

import vorpane
from vorpane import ExcelError

from formula_checks import Approx, Msg, Near, check, check_all, evaluate

NUM = ExcelError("#NUM!")
VALUE = ExcelError("#VALUE!")
NA = ExcelError("#N/A")
DIV0 = ExcelError("#DIV/0!")

MONDAY = 45292  # 2024-01-01; the week runs to Sunday 45298


@pytest.fixture(scope="module")
def vm():
    vm = vorpane.Vm()
    vm.set_sheet("Sheet1")
    columns = {
        1: [1, 2, 3, 4],                          # A: numbers
        2: ["x", True, NA, None],                 # B: nothing numeric
        3: [10, 20, 30],                          # C: average range
        4: ["a", "b", "a"],                       # D: criteria
        8: [None, 5, None],                       # H: the selected cells blank
        9: ["x", 5, "z"],                         # I: the selected cells non-numeric text
        10: [1, NA, 3],                           # J: an #N/A among the values
        11: [MONDAY + 2, "text", NA, MONDAY + 5],  # K: holidays: a Wednesday, junk, a Saturday
        12: [3, ExcelError("#NUM!"), 1, 2],       # L: what a non-finite number is in a cell
        13: ["5", True, 7],                       # M: numeric text and a Boolean
        15: [0, 1],                               # O
        16: [-1e300, 1e300],                      # P: serials far beyond 64 bits
    }
    for col, values in columns.items():
        for row, v in enumerate(values, start=1):
            if v is not None:
                vm.set_cell(row, col, v)
    for col, v in zip((5, 6, 7), ["a", "b", "a"]):  # E1:G1, a row of criteria
        vm.set_cell(1, col, v)
    vm.set_cell(1, 14, 2)                         # N1: a single number
    return vm


def test_percentile(vm):
    check_all(vm, [
        ("=PERCENTILE(A1:A4,0.5)", 2.5),
        ("=PERCENTILE(A1:A4,1/3)", 2),            # p = 1 falls on an element: an Integer
        ("=PERCENTILE.INC(A1:A4,1)", 4),
        ("=PERCENTILE(O1:O2,0.00000000000000000001)", 1e-20),  # the position k(n - 1), not rounded through a rank
        ("=PERCENTILE(L1:L4,0)", NUM),            # an error among the values is the answer
        ("=PERCENTILE(L1:L4,0.5)", NUM),
        ("=PERCENTILE(B1:B4,0.5)", NA),    # an error value among the cells is the result
        ("=PERCENTILE(B3,0.5)", NA),
        ("=PERCENTILE(B1:B2,0.5)", NUM),   # no number
        ("=PERCENTILE(B1:B2,1.5)", NUM),   # k before the emptiness
        ("=PERCENTILE(A1:A4,-0.1)", NUM),
        ("=PERCENTILE(A1:A4,1/0)", DIV0),
        ("=PERCENTILE.INC(A1:A4)", Msg("PERCENTILE.INC requires 2 arguments")),
    ])


def test_percentrank(vm):
    check_all(vm, [
        ("=PERCENTRANK(A1:A4,2)", 0.333),         # truncated, never rounded
        ("=PERCENTRANK.INC(A1:A4,3)", 0.666),
        ("=PERCENTRANK(A1:A4,2,1)", 0.3),
        ("=PERCENTRANK(A1:A4,2,-4)", 0.0),        # a negative significance counts 0 digits
        ("=PERCENTRANK(A1:A4,4)", 1.0),           # a Float even when whole
        ("=PERCENTRANK(N1,2)", 1.0),              # one number equal to x
        ("=PERCENTRANK(A1:A4,2,400)", 1 / 3),     # beyond 10^308: the rank untruncated
        ("=PERCENTRANK(A1:A4,2,2147483648)", 1 / 3),
        ("=PERCENTRANK(A1:A4,2.5)", 0.5),        # between two numbers: in a line from one to the next
        ("=PERCENTRANK(A1:A4,2.25)", 0.416),
        ("=PERCENTRANK(A1:A4,9)", NA),           # outside the numbers
        ("=PERCENTRANK(B1:B4,1)", NA),         # an error value among the cells
        ("=PERCENTRANK(B1:B2,1)", NUM),
        ("=PERCENTRANK(B1:B2,1,1/0)", DIV0),   # the significance before the emptiness
        ("=PERCENTRANK.INC(A1:A4)", Msg("PERCENTRANK.INC requires 2 or 3 arguments")),
    ])


def test_negbinom_dist(vm):
    check_all(vm, [
        ("=NEGBINOM.DIST(2,3,0.5,FALSE)", 0.1875),
        ("=NEGBINOMDIST(2,3,0.5)", 0.1875),                 # the probability of the one count
        ("=NEGBINOMDIST(2,3,0.5,TRUE)", Msg("NEGBINOMDIST requires 3 arguments")),
        ("=NEGBINOM.DIST(2,3,0.5,TRUE)", 0.5),
        ("=NEGBINOM.DIST(2,3,0.5,NA())", 0.1875),  # an error value is not truthy
        ("=NEGBINOM.DIST(2,3,1,TRUE)", 1.0),
        ("=NEGBINOM.DIST(2,3,0,TRUE)", 0.0),
        ("=NEGBINOM.DIST(2.5,3,0.5,FALSE)", 0.1875),        # counts are truncated
        ("=NEGBINOM.DIST(2,3.5,0.5,FALSE)", 0.1875),
        ("=NEGBINOM.DIST(-1,3,0.5,FALSE)", NUM),
        ("=NEGBINOM.DIST(2,0,0.5,FALSE)", NUM),
        ("=NEGBINOM.DIST(2,3,1.5,FALSE)", NUM),
        ("=NEGBINOM.DIST(2,2147483648,0.5,FALSE)", 0.0),
        ("=NEGBINOM.DIST(2147483648,3,0.5,FALSE)", 0.0),
        # All four arguments are evaluated before any check.
        ("=NEGBINOM.DIST(-1,3,0.5,ROUNDDOWN(1))", Msg("ROUNDDOWN requires 2 arguments")),
        ("=NEGBINOM.DIST(1/0,3,0.5,TRUE)", DIV0),
        ("=NEGBINOM.DIST(2,3,0.5)", Msg("NEGBINOM.DIST requires 4 arguments")),
    ])


def test_negbinom_dist_huge_counts_answer_at_once(vm):
    started = time.monotonic()
    check(vm, "=NEGBINOM.DIST(1000000000000000,3,0.5,TRUE)", Approx(1.0, 1e-15))
    check(vm, "=NEGBINOM.DIST(2000000000,3,0.5,TRUE)", Approx(1.0, 1e-12))
    # At the mean: P(X ≤ k) = P(at least r successes in k + r trials) = 1/2 + C(4e9, 2e9)/2^(4e9)/2.
    check(vm, "=NEGBINOM.DIST(2000000000,2000000000,0.5,TRUE)", Approx(0.50000630783130466, 1e-12))
    check(vm, "=NEGBINOM.DIST(2147483647,3,0.5,FALSE)", 0.0)
    check(vm, "=PERCENTRANK(A1:A4,2,400)", 1 / 3)
    assert time.monotonic() - started < 1.0


def test_averageifs(vm):
    check_all(vm, [
        ("=AVERAGEIFS(C1:C3,D1:D3,\"a\")", 20.0),
        ("=AVERAGEIFS(C1:C3,D1:D3,\"a\",C1:C3,\">10\")", 30.0),
        ("=AVERAGEIFS(C1:C3,SEQUENCE(3),\">1\")", 25.0),           # a non-range criteria list of 3 values
        ("=AVERAGEIFS(C1:C3,E1:G1,\"a\")", VALUE),               # 1 x 3 against 3 x 1
        ("=AVERAGEIFS(C1:C3,SEQUENCE(2),\">1\")", VALUE),
        ("=AVERAGEIFS(C1:C3,ROUNDDOWN(1,0),\"a\")", VALUE),       # a criteria argument that is no range too
        ("=AVERAGEIFS(C1:C3,D1:D3,ROUNDDOWN(1))", Msg("ROUNDDOWN requires 2 arguments")),
        ("=AVERAGEIFS(H1:H3,D1:D3,\"a\")", DIV0),                 # selected blanks are passed over
        ("=AVERAGEIFS(I1:I3,D1:D3,\"a\")", DIV0),
        ("=AVERAGEIFS(C1:C3,D1:D3,\"z\")", DIV0),
        ("=AVERAGEIFS(J1:J3,D1:D3,\"b\")", NA),
        ("=AVERAGEIFS(J1:J3,D1:D3,\"a\")", 2.0),                  # the #N/A is not selected
        ("=AVERAGEIFS(M1:M3,D1:D3,\"a\")", 7.0),                  # 7 alone: the text "5" is no number
        ("=AVERAGEIFS(M1:M3,D1:D3,\"b\")", DIV0),                 # nor is TRUE
        ("=AVERAGEIFS(C1:C3,D1:D3)", Msg("AVERAGEIFS requires avg_range then pairs")),
        ("=AVERAGEIFS(C1:C3,D1:D3,\"a\",D1:D3)", Msg("AVERAGEIFS requires avg_range then pairs")),
    ])


def test_networkdays_intl(vm):
    mon, sun = MONDAY, MONDAY + 6
    check_all(vm, [
        (f"=NETWORKDAYS.INTL({mon},{sun})", 5),
        (f"=NETWORKDAYS.INTL({sun},{mon})", -5),
        (f"=NETWORKDAYS.INTL({mon},{sun},11)", 6),
        (f"=NETWORKDAYS.INTL({mon},{sun},3)", 5),
        (f"=NETWORKDAYS.INTL({mon},{sun},\"0000000\")", 7),
        (f"=NETWORKDAYS.INTL({mon},{sun},\"1111100\")", 2),
        (f"=NETWORKDAYS.INTL({mon},{sun},1,K1:K4)", 4),           # the Wednesday counts; Saturday, text, #N/A do not
        (f"=NETWORKDAYS.INTL({sun},{mon},1,K1:K4)", -4),
        (f"=NETWORKDAYS.INTL({mon},{sun},1,{sun + 30})", 5),
        (f"=NETWORKDAYS.INTL({mon}.9,{sun}.9)", 5),               # truncated
        (f"=NETWORKDAYS.INTL({mon},{sun},8)", NUM),   # no such weekend code
        (f"=NETWORKDAYS.INTL({mon},{sun},0)", NUM),
        (f"=NETWORKDAYS.INTL({mon},{sun},-3)", NUM),
        (f"=NETWORKDAYS.INTL({mon},{sun},1.5)", NUM),
        (f"=NETWORKDAYS.INTL({mon},{sun},\"1\")", VALUE),  # no mask of seven 0/1 characters
        # The weekend is read before the holidays.
        (f"=NETWORKDAYS.INTL({mon},{sun},8,1/0)", NUM),
        (f"=NETWORKDAYS.INTL(1/0,{sun})", DIV0),
        ("=NETWORKDAYS.INTL(1)", Msg("NETWORKDAYS.INTL requires 2 to 4 arguments")),
        ("=NETWORKDAYS.INTL(P1,P2)", NUM),                        # more working days than 64 bits hold
    ])


def walk_workdays(first, last, weekend):
    """The day-by-day count; serial 1 is a Sunday, weekend holds Monday-based weekdays."""
    return sum(1 for s in range(first, last + 1) if (s % 7 + 5) % 7 not in weekend)


def test_networkdays_intl_agrees_with_a_day_by_day_walk(vm):
    for first, last in [(0, 0), (-20, 19), (3, 1000), (45000, 45013)]:
        for code, weekend in [(1, {5, 6}), (7, {4, 5}), (14, {2})]:
            check(vm, f"=NETWORKDAYS.INTL({first},{last},{code})", walk_workdays(first, last, weekend))
    # 10^15 days: the walk over the whole weeks is 5 days in 7, the rest walked.
    days = 10**15 + 1
    weeks = days // 7
    expected = weeks * 5 + walk_workdays(weeks * 7, 10**15, {5, 6})
    started = time.monotonic()
    assert evaluate(vm, "=NETWORKDAYS.INTL(0,1000000000000000)") == expected
    assert time.monotonic() - started < 1.0
