"""Probability distributions through the public module: the normal family, counting and tabulated
distributions, the continuous distributions and their inverses. Each case is formula -> expected
result; every result is a Float except the Integers of BINOM.INV, PERMUTATIONA, PROB and PERMUT,
and a message is raised as ValueError with exactly that text. Values follow the fixed kernels
(an error-function approximation, a three-term Stirling series), so they are compared within the
precision those give."""

import math
import time

import pytest

import vorpane
from vorpane import ExcelError

from formula_checks import Approx, Msg, Near, check, evaluate

NUM = ExcelError("#NUM!")
NA = ExcelError("#N/A")
TWO_TO_MINUS_101 = 2.0 ** -101


@pytest.fixture(scope="module")
def vm():
    vm = vorpane.Vm()
    vm.set_sheet("Sheet1")
    for row, (x, p) in enumerate([(1, 0.2), (2, 0.3), (3, 0.5)], start=1):
        vm.set_cell(row, 1, x)        # A1:A3 = 1, 2, 3
        vm.set_cell(row, 2, p)        # B1:B3 = 0.2, 0.3, 0.5
        vm.set_cell(row, 3, 0.5)      # C1:C3 = 0.5, 0.5, 0.5
    vm.set_cell(2, 4, "t")            # D1:D3 = 1, "t", 3
    vm.set_cell(1, 4, 1)
    vm.set_cell(3, 4, 3)
    return vm


NORMAL = [
    ("=NORMSDIST(1)", Msg("NORM.S.DIST requires 2 arguments")),
    ("=NORMSDIST(1,TRUE)", Approx(0.8413447, 1e-7)),
    ("=NORM.DIST(1,0,1,\"FALSE\")", Approx(0.8413447, 1e-7)),   # a non-empty text is true
    ("=NORM.DIST(1,0,1,NA())", Approx(0.2419707, 1e-7)),        # an error flag is false
    ("=NORM.DIST(1,0,0,TRUE)", NUM),
    ("=NORM.DIST(NA(),0,1,TRUE)", NA),
    ("=NORM.S.INV(0)", NUM),
    ("=NORM.S.INV(1)", NUM),
    ("=NORMSINV(0.975)", Approx(1.9599628, 1e-7)),
    ("=PHI(0)", Near(1 / math.sqrt(2 * math.pi))),
    ("=STANDARDIZE(1,0,-1)", NUM),
    ("=STANDARDIZE(1,0,0)", NUM),
    ("=STANDARDIZE(3,1,2)", 1.0),
    ("=LOGNORM.DIST(0,0,1,TRUE)", NUM),
    ("=LOGNORMDIST(1,0,1,TRUE)", 0.5),
    ("=LOGNORM.INV(0.5,0,1)", Approx(1.0, 1e-8)),
    ("=CONFIDENCE.NORM(0.05,1,10.5)", NUM),
    ("=CONFIDENCE(0.05,1,100)", Approx(0.1959963, 1e-7)),
    ("=CONFIDENCE.T(0.05,1,1)", NUM),
    ("=FISHERINV(0.5)", Near(math.tanh(0.5))),
    ("=NORM.INV(0.5,10,2)", Approx(10.0, 1e-8)),
    ("=NORMINV(0.975,0,1)", Approx(1.95996, 5e-6)),
    ("=NORM.INV(0,0,1)", NUM),
    ("=NORM.INV(0.5,0,0)", NUM),
    ("=GAUSS(0)", 0.0),
    ("=FISHER(0.5)", Near(0.5 * math.log(3))),
    ("=FISHER(1)", NUM),
    ("=FISHER(-1)", NUM),
]

DISCRETE = [
    ("=BINOM.DIST(2.5,10,0.5,FALSE)", NUM),
    ("=BINOM.DIST(11,10,0.5,FALSE)", NUM),
    ("=BINOMDIST(3,10,0.5)", Msg("BINOM.DIST requires 4 arguments")),
    ("=BINOM.DIST(5,10,0.5,FALSE)", 0.24609375),
    ("=BINOM.DIST.RANGE(10,0.5,7,3)", NUM),
    ("=BINOM.DIST.RANGE(10,0.5,3)-BINOM.DIST(3,10,0.5,FALSE)", 0),
    ("=BINOM.INV(10,0.5,0)", 0),
    ("=CRITBINOM(10,0.5,1)", 10),
    ("=BINOM.INV(10,0.5,0.5)", 5),
    ("=HYPGEOM.DIST(1,4,8,20,FALSE)", Near(0.36326109391124873)),
    ("=HYPGEOM.DIST(5,4,8,20,FALSE)", NUM),
    ("=HYPGEOMDIST(0,15,8,20,TRUE)", NUM),
    ("=POISSON.DIST(2,0,FALSE)", NUM),
    ("=POISSON(0,2,FALSE)", Near(math.exp(-2))),
    ("=PERMUTATIONA(3,2)", 9),
    ("=PERMUTATIONA(1000001,1)", NUM),
    ("=PERMUTATIONA(2,1025)", NUM),
    ("=PERMUTATIONA(1000000,1024)", NUM),
    ("=PROB(A1:A3,B1:B3,2)", 0.3),
    ("=PROB(A1:A3,B1:B3,1,3)", 1),
    ("=PROB(A1:A3,B1:B3,3,1)", NUM),
    ("=PROB(A1:A3,C1:C3,1,3)", NUM),
    ("=PROB(D1:D3,B1:B3,1,3)", NA),
    ("=PROB(A1:A3,B1:B3,5)", 0),
    ("=PERMUT(5,2)", 20),
    ("=PERMUT(5.9,2.9)", 20),
    ("=PERMUT(0,0)", 1),
    ("=PERMUT(2,3)", NUM),
    ("=PERMUT(200,200)", NUM),  # past the doubles
    ("=PERMUT(25,25)", Near(1.5511210043330986e25)),
    # Counts far beyond the loops' reach return at once with what the full loops give.
    ("=BINOM.DIST(5,3000000000,0.5,FALSE)", NUM),
    ("=BINOM.INV(2147483647,0.5,1)", 2147483647),
    ("=POISSON.DIST(2000000000,0.5,TRUE)", Near(1.0)),
]

CONTINUOUS = [
    ("=CHIDIST(3,2)", Msg("CHISQ.DIST requires 3 arguments")),
    ("=CHIDIST(3,2,TRUE)-CHISQ.DIST(3,2,TRUE)", 0),
    ("=BETADIST(0.5,2,3)", Msg("BETA.DIST requires 4 to 6 arguments")),
    ("=BETA.DIST(2,2,3,TRUE,1,3)-BETA.DIST(0.5,2,3,TRUE)", 0),
    ("=BETA.DIST(0.5,2,3,TRUE,1,1)", NUM),
    ("=BETA.DIST(0.5,2,3,FALSE,0,2)*2-BETA.DIST(0.25,2,3,FALSE)", 0),
    ("=BETA.DIST(0,1,3,FALSE)", Approx(3.0, 1e-8)),            # the density's limit, not NaN
    ("=CHISQ.DIST(0,2,FALSE)", Approx(0.5, 1e-9)),
    ("=CHISQ.DIST(-1,2,TRUE)", NUM),
    ("=CHISQ.DIST(3,0,TRUE)", NUM),
    ("=CHISQ.DIST.RT(0,4)", 1.0),
    ("=CHISQ.INV(0,3)", TWO_TO_MINUS_101),
    ("=CHISQ.INV(1,3)", NUM),
    ("=CHIINV(0.05,1)", Approx(3.841459, 1e-5)),
    ("=F.DIST.2T(0,3,4)", 1.0),
    ("=F.DIST.RT(-1,3,4)", NUM),
    ("=GAMMA.DIST(0,0.5,1,FALSE)", NUM),
    ("=GAMMADIST(0,1,2,FALSE)", Approx(0.5, 1e-9)),
    ("=GAMMA.INV(0.5,1,1)", Approx(math.log(2), 1e-9)),
    ("=T.DIST.2T(-2,5)-T.DIST.2T(2,5)", 0),
    ("=T.DIST.2T(1,0.5)", NUM),
    ("=TDIST(1,5,3)", NUM),
    ("=TDIST(1,5,1.5)", NUM),
    ("=TDIST(-1,5,2)", NUM),
    ("=EXPON.DIST(1,2,TRUE)", Near(1 - math.exp(-2))),
    ("=WEIBULL.DIST(0,0.5,1,FALSE)", NUM),
    ("=WEIBULL(0,1,2,FALSE)", 0.5),
    ("=F.DIST(1,2,2,TRUE)", Approx(0.5, 1e-9)),
    ("=F.DIST(1,2,2,FALSE)", Approx(0.25, 1e-9)),
    ("=FDIST(1,2,2)", Msg("F.DIST requires 4 arguments")),
    ("=F.DIST(1,2,2,\"FALSE\")", Approx(0.5, 1e-9)),
    ("=F.INV(0,2,3)", TWO_TO_MINUS_101),
    ("=F.INV(1,2,3)", NUM),
    ("=FINV(1,2,3)", NUM),
    ("=FINV(1,2)", Msg("F.INV.RT requires 3 arguments")),
    ("=T.INV(0,3)", -1000000.0),
    ("=T.INV.2T(1,5)", Approx(0.0, 1e-7)),
    ("=T.INV.2T(0,5)", NUM),
    ("=T.INV(0.975,10)", Approx(2.22814, 5e-6)),
    ("=TINV(0.05)", Msg("T.INV.2T requires 2 arguments")),
    ("=T.DIST(0,1,TRUE)", 0.5),
    ("=T.DIST(1,0.5,TRUE)", NUM),
    ("=T.DIST(1,1.5,TRUE)", Approx(0.7744, 1e-4)),
    ("=BETA.INV(0.5,1,1)", 0.5),
    ("=BETAINV(0.5,1,1,2,4)", 3.0),
    ("=BETA.INV(0.5,1,1,4,2)", NUM),
    ("=BETA.INV(1.5,1,1)", NUM),
    ("=BETA.INV(0.5,1,1,,)", NUM),
    ("=GAMMA(5)", Approx(24.0000000169, 1e-9)),
    ("=GAMMA(0)", NUM),
    ("=GAMMA(-0.5)", NUM),
    ("=GAMMA(-1)", NUM),
    ("=GAMMA(172)", NUM),
    ("=GAMMALN(0)", NUM),
    ("=GAMMALN.PRECISE(-1)", NUM),
    ("=GAMMALN.PRECISE()", Msg("GAMMALN requires 1 argument")),
]


@pytest.mark.parametrize("formula, expected", NORMAL + DISCRETE + CONTINUOUS)
def test_distribution_functions(vm, formula, expected):
    if isinstance(expected, Approx):
        got = evaluate(vm, formula)
        assert type(got) is float and abs(got - expected) <= expected.tol, f"{formula}: {got!r}"
    else:
        check(vm, formula, expected)


def test_kernel_accuracy_shows_where_it_is_specified(vm):
    assert 0 < evaluate(vm, "=GAMMALN(1)") < 1e-9                       # not exactly 0
    assert evaluate(vm, "=GAMMA(-2)") == pytest.approx(6.4e15, rel=0.01)  # a finite Float at a pole
    assert math.isfinite(evaluate(vm, "=GAMMA(171)"))
    assert evaluate(vm, "=GAUSS(1.5)") + evaluate(vm, "=GAUSS(-1.5)") == pytest.approx(0, abs=1e-15)
    width = evaluate(vm, "=CONFIDENCE.T(0,1,10)")                       # alpha 0: the bisection's end
    assert type(width) is float and math.isfinite(width) and width > 10


def test_no_number_results_of_huge_counts_come_at_once(vm):
    # The full loops' terms overflow to 0·inf, no number (#NUM!), and so do these, without the loops.
    for formula in ("=BINOM.DIST(1000000000,2000000000,0.5,TRUE)",
                    "=HYPGEOM.DIST(1000000000,1000000000,1000000000,2000000000,TRUE)"):
        assert evaluate(vm, formula) == NUM, formula
