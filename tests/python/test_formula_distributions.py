"""Probability distributions through the public module: the normal family, counting and tabulated
distributions, the continuous distributions and their inverses, and the older names with their own
argument lists and tails. Each case is formula -> expected result; every result is a Float except
the Integers of BINOM.INV, PERMUTATIONA, PROB and PERMUT, and a message is raised as ValueError with
exactly that text. The tables of values per family hold the exact value of each formula (the
spreadsheet's own to all its digits; Excel's documented examples among them) and compare within
1e-14 relative."""

import math

import pytest

import vorpane
from vorpane import ExcelError

from formula_checks import Approx, Msg, Near, check, evaluate

NUM = ExcelError("#NUM!")
NA = ExcelError("#N/A")


class Rel(float):
    """A Float within 1e-14 relative of this value."""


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
    ("=NORMSDIST(1,TRUE)", Msg("NORMSDIST requires 1 argument")),
    ("=NORMDIST(1,0,1)", Msg("NORMDIST requires 4 arguments")),
    ("=NORM.DIST(1,0,1,\"FALSE\")", Rel(0.84134474606854295)),   # a non-empty text is true
    ("=NORM.DIST(1,0,1,NA())", Rel(0.24197072451914335)),        # an error flag is false
    ("=NORM.DIST(1,0,0,TRUE)", NUM),
    ("=NORM.DIST(NA(),0,1,TRUE)", NA),
    ("=NORM.S.INV(0)", NUM),
    ("=NORM.S.INV(1)", NUM),
    ("=NORMSINV(0.975)", Rel(1.9599639845400542)),
    ("=NORM.S.INV(0.5)", 0.0),
    ("=PHI(0)", Near(1 / math.sqrt(2 * math.pi))),
    ("=STANDARDIZE(1,0,-1)", NUM),
    ("=STANDARDIZE(1,0,0)", NUM),
    ("=STANDARDIZE(3,1,2)", 1.0),
    ("=LOGNORM.DIST(0,0,1,TRUE)", NUM),
    ("=LOGNORMDIST(1,0,1)", 0.5),
    ("=LOGNORMDIST(1,0,1,TRUE)", Msg("LOGNORMDIST requires 3 arguments")),
    ("=LOGNORMDIST(0,0,1)", NUM),
    ("=LOGNORM.INV(0.5,0,1)", 1.0),
    ("=CONFIDENCE.NORM(0.05,1,10.5)", NUM),
    ("=CONFIDENCE(0.05,1,100)", Rel(0.19599639845400542)),
    ("=CONFIDENCE.T(0.05,1,1)", NUM),
    ("=FISHERINV(0.5)", Near(math.tanh(0.5))),
    ("=NORM.INV(0.5,10,2)", 10.0),
    ("=NORMINV(0.975,0,1)", Rel(1.9599639845400539)),
    ("=NORM.INV(0,0,1)", NUM),
    ("=NORM.INV(0.5,0,0)", NUM),
    ("=GAUSS(0)", 0.0),
    ("=FISHER(0.5)", Near(0.5 * math.log(3))),
    ("=FISHER(1)", NUM),
    ("=FISHER(-1)", NUM),
]

DISCRETE = [
    ("=BINOM.DIST(2.5,10,0.5,FALSE)", 0.0439453125),     # counts are truncated
    ("=BINOM.DIST(11,10,0.5,FALSE)", NUM),
    ("=BINOM.DIST(-1,10,0.5,FALSE)", NUM),
    ("=BINOMDIST(3,10,0.5)", Msg("BINOMDIST requires 4 arguments")),
    ("=BINOM.DIST(5,10,0.5,FALSE)", 0.24609375),
    ("=BINOM.DIST.RANGE(10,0.5,7,3)", NUM),
    ("=BINOM.DIST.RANGE(10,0.5,3)-BINOM.DIST(3,10,0.5,FALSE)", 0),
    ("=BINOM.INV(10,0.5,0)", 0),
    ("=CRITBINOM(10,0.5,1)", 10),
    ("=BINOM.INV(10,0.5,0.5)", 5),
    ("=HYPGEOM.DIST(1,4,8,20,FALSE)", Near(0.36326109391124873)),
    ("=HYPGEOM.DIST(5,4,8,20,FALSE)", NUM),
    ("=HYPGEOMDIST(0,15,8,20,TRUE)", Msg("HYPGEOMDIST requires 4 arguments")),
    ("=HYPGEOMDIST(0,15,8,20)", NUM),                   # at least 3 successes in any sample of 15
    ("=HYPGEOMDIST(1,0,8,20)", NUM),
    ("=HYPGEOM.DIST(1.9,4.5,8.2,20.7,FALSE)", Near(0.36326109391124871)),
    ("=POISSON.DIST(2,0,FALSE)", 0.0),                  # a mean of 0 puts everything at 0
    ("=POISSON.DIST(0,0,TRUE)", 1.0),
    ("=POISSON.DIST(2,-1,FALSE)", NUM),
    ("=POISSON.DIST(2.9,5,FALSE)", Near(0.084224337488568339)),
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
    # Counts in the billions: values of the distributions, not of sums term by term.
    ("=BINOM.DIST(5,3000000000,0.5,FALSE)", 0.0),
    ("=BINOM.DIST(1000000000,2000000000,0.5,TRUE)", Near(0.50000892062057965)),
    ("=BINOM.INV(2147483647,0.5,1)", 2147483647),
    ("=POISSON.DIST(2000000000,0.5,TRUE)", Near(1.0)),
]

CONTINUOUS = [
    ("=CHIDIST(3,2,TRUE)", Msg("CHIDIST requires 2 arguments")),
    ("=CHIDIST(3,2)", Rel(0.22313016014842983)),                 # the right tail
    ("=CHIDIST(3,2)+CHISQ.DIST(3,2,TRUE)", 1),
    ("=CHIDIST(3,0.5)", NUM),                                    # truncated to 0 degrees
    ("=CHIDIST(-1,2)", NUM),
    ("=BETADIST(0.5,2,3,TRUE,0,1)", Msg("BETADIST requires 3 to 5 arguments")),
    ("=BETADIST(0.5,2,3)", 0.6875),                              # cumulative
    ("=BETADIST(2,2,3,1,3)", 0.6875),
    ("=BETADIST(0.5,2,3,1,3)", NUM),
    ("=BETA.DIST(2,2,3,TRUE,1,3)-BETA.DIST(0.5,2,3,TRUE)", 0),
    ("=BETA.DIST(0.5,2,3,TRUE,1,1)", NUM),
    ("=BETA.DIST(0.5,2,3,FALSE,0,2)*2-BETA.DIST(0.25,2,3,FALSE)", 0),
    ("=BETA.DIST(0,1,3,FALSE)", Approx(3.0, 1e-8)),            # the density's limit, not NaN
    ("=CHISQ.DIST(0,2,FALSE)", Approx(0.5, 1e-9)),
    ("=CHISQ.DIST(-1,2,TRUE)", NUM),
    ("=CHISQ.DIST(3,0,TRUE)", NUM),
    ("=CHISQ.DIST.RT(0,4)", 1.0),
    ("=CHISQ.INV(0,3)", 0.0),
    ("=CHISQ.INV(1,3)", NUM),
    ("=CHISQ.INV.RT(0,3)", NUM),
    ("=CHIINV(0.05,1)", Rel(3.8414588206941259)),
    ("=CHIINV(0.05,1.9)", Rel(3.8414588206941259)),
    ("=CHIINV(1,3)", 0.0),
    ("=CHIINV(1.5,3)", NUM),
    ("=F.DIST.2T(0,3,4)", 1.0),
    ("=F.DIST.RT(-1,3,4)", NUM),
    ("=GAMMA.DIST(0,0.5,1,FALSE)", NUM),
    ("=GAMMADIST(0,1,2,FALSE)", Approx(0.5, 1e-9)),
    ("=GAMMA.INV(0.5,1,1)", Approx(math.log(2), 1e-9)),
    ("=T.DIST.2T(-2,5)-T.DIST.2T(2,5)", 0),
    ("=T.DIST.2T(1,0.5)", NUM),
    ("=TDIST(1,5,3)", NUM),
    ("=TDIST(1,5,1.5)", Rel(0.18160873382456131)),              # tails and degrees truncated
    ("=TDIST(1,5.8,1)", Rel(0.18160873382456131)),
    ("=TDIST(1,0.5,1)", NUM),
    ("=TDIST(-1,5,2)", NUM),
    ("=EXPON.DIST(1,2,TRUE)", Near(1 - math.exp(-2))),
    ("=WEIBULL.DIST(0,0.5,1,FALSE)", NUM),
    ("=WEIBULL(0,1,2,FALSE)", 0.5),
    ("=F.DIST(1,2,2,TRUE)", Approx(0.5, 1e-9)),
    ("=F.DIST(1,2,2,FALSE)", Approx(0.25, 1e-9)),
    ("=FDIST(1,2,2,TRUE)", Msg("FDIST requires 3 arguments")),
    ("=FDIST(1,2,2)", Near(0.5)),                                # the right tail
    ("=FDIST(3,1,2)-F.DIST.RT(3,1,2)", 0),
    ("=FDIST(1,0.5,2)", NUM),
    ("=FDIST(-1,2,2)", NUM),
    ("=F.DIST(1,2,2,\"FALSE\")", Approx(0.5, 1e-9)),
    ("=F.INV(0,2,3)", 0.0),
    ("=F.INV(1,2,3)", NUM),
    ("=FINV(1,2,3)", 0.0),
    ("=FINV(0,2,3)", NUM),
    ("=FINV(1,2)", Msg("FINV requires 3 arguments")),
    ("=T.INV(0,3)", NUM),
    ("=T.INV.2T(1,5)", 0.0),
    ("=T.INV.2T(0,5)", NUM),
    ("=T.INV(0.975,10)", Rel(2.2281388519862742)),
    ("=TINV(0.05)", Msg("TINV requires 2 arguments")),
    ("=TINV(0.05,10.5)", Rel(2.2281388519862747)),
    ("=TINV(0,10)", NUM),
    ("=T.DIST(0,1,TRUE)", 0.5),
    ("=T.DIST(1,0.5,TRUE)", NUM),
    ("=T.DIST(1,1.5,TRUE)", Approx(0.7744, 1e-4)),
    ("=BETA.INV(0.5,1,1)", 0.5),
    ("=BETAINV(0.5,1,1,2,4)", 3.0),
    ("=BETA.INV(0.5,1,1,4,2)", NUM),
    ("=BETA.INV(1.5,1,1)", NUM),
    ("=BETA.INV(0.5,1,1,,)", NUM),
    ("=GAMMA(5)", 24.0),
    ("=GAMMA(0)", NUM),
    ("=GAMMA(-0.5)", Rel(-3.5449077018110321)),
    ("=GAMMA(-2)", NUM),
    ("=GAMMA(-1)", NUM),
    ("=GAMMA(172)", NUM),
    ("=GAMMALN(0)", NUM),
    ("=GAMMALN.PRECISE(-1)", NUM),
    ("=GAMMALN.PRECISE()", Msg("GAMMALN.PRECISE requires 1 argument")),
]


def check_case(vm, formula, expected):
    if isinstance(expected, Rel):
        got = evaluate(vm, formula)
        assert type(got) is float and abs(got - expected) <= 1e-14 * abs(expected), f"{formula}: {got!r}"
    elif isinstance(expected, Approx):
        got = evaluate(vm, formula)
        assert type(got) is float and abs(got - expected) <= expected.tol, f"{formula}: {got!r}"
    else:
        check(vm, formula, expected)


@pytest.mark.parametrize("formula, expected", NORMAL + DISCRETE + CONTINUOUS)
def test_distribution_functions(vm, formula, expected):
    check_case(vm, formula, expected)



# The exact values, each to 17 digits (the spreadsheet shows the first 15): Excel's documented
# examples and the cases the older names answer with their own arguments and tails.
NORMAL_VALUES = [
    ("=NORM.S.DIST(1,TRUE)", Rel(0.84134474606854295)),
    ("=NORMSDIST(1)", Rel(0.84134474606854295)),
    ("=NORMSDIST(-2.5)", Rel(0.0062096653257761352)),
    ("=NORM.S.DIST(0.5,FALSE)", Rel(0.35206532676429948)),
    ("=NORM.DIST(42,40,1.5,TRUE)", Rel(0.90878878027413213)),
    ("=NORMDIST(42,40,1.5,FALSE)", Rel(0.10934004978399575)),
    ("=NORM.INV(0.975,0,1)", Rel(1.9599639845400539)),
    ("=NORMINV(0.908789,40,1.5)", Rel(42.000002009566161)),
    ("=NORM.S.INV(0.025)", Rel(-1.9599639845400542)),
    ("=NORMSINV(0.001)", Rel(-3.0902323061678135)),
    ("=LOGNORM.DIST(4,3.5,1.2,TRUE)", Rel(0.039083555706800468)),
    ("=LOGNORMDIST(4,3.5,1.2)", Rel(0.039083555706800468)),
    ("=LOGNORM.DIST(4,3.5,1.2,FALSE)", Rel(0.017617596681819222)),
    ("=LOGNORM.INV(0.039084,3.5,1.2)", Rel(4.0000252186806354)),
    ("=LOGINV(0.039084,3.5,1.2)", Rel(4.0000252186806354)),
    ("=CONFIDENCE(0.05,2.5,50)", Rel(0.69295191217483896)),
    ("=CONFIDENCE.NORM(0.05,2.5,50)", Rel(0.69295191217483896)),
    ("=GAUSS(2)", Rel(0.47724986805182079)),
    ("=PHI(0.75)", Rel(0.3011374321548044)),
]

CONTINUOUS_VALUES = [
    ("=CHISQ.DIST(0.5,1,TRUE)", Rel(0.52049987781304654)),
    ("=CHISQ.DIST(2,3,FALSE)", Rel(0.20755374871029735)),
    ("=CHISQ.DIST.RT(18.307,10)", Rel(0.05000058909139812)),
    ("=CHIDIST(18.307,10)", Rel(0.05000058909139812)),
    ("=CHIDIST(18.307,10.9)", Rel(0.05000058909139812)),
    ("=CHISQ.INV(0.93,1)", Rel(3.2830202867595367)),
    ("=CHISQ.INV.RT(0.050001,10)", Rel(18.306973456961056)),
    ("=CHIINV(0.05,1)", Rel(3.8414588206941259)),
    ("=T.DIST(60,1,TRUE)", Rel(0.99469532636737673)),
    ("=T.DIST(-1.5,4,TRUE)", Rel(0.104)),
    ("=T.DIST.RT(1.959999998,60)", Rel(0.027322464987960435)),
    ("=T.DIST.2T(1.959999998,60)", Rel(0.05464492997592087)),
    ("=TDIST(1.959999998,60,2)", Rel(0.05464492997592087)),
    ("=TDIST(1.959999998,60,1)", Rel(0.027322464987960435)),
    ("=T.INV(0.75,2)", Rel(0.81649658092772603)),
    ("=T.INV.2T(0.546449,60)", Rel(0.6065330758257551)),
    ("=TINV(0.05,10)", Rel(2.2281388519862747)),
    ("=F.DIST(15.2069,6,4,TRUE)", Rel(0.99000004300276269)),
    ("=F.DIST.RT(15.2068649,6,4)", Rel(0.0099999999524646018)),
    ("=FDIST(15.2068649,6,4)", Rel(0.0099999999524646018)),
    ("=F.INV(0.01,6,4)", Rel(0.10930991412457854)),
    ("=F.INV.RT(0.01,6,4)", Rel(15.20686486115753)),
    ("=FINV(0.01,6,4)", Rel(15.20686486115753)),
    ("=BETA.DIST(2,8,10,TRUE,1,3)", Rel(0.6854705810546875)),
    ("=BETADIST(2,8,10,1,3)", Rel(0.6854705810546875)),
    ("=BETADIST(0.3,2,5)", Rel(0.57982499999999998)),
    ("=BETA.DIST(0.3,2,5,FALSE)", Rel(2.1608999999999994)),
    ("=BETA.INV(0.685470581,8,10,1,3)", Rel(1.9999999999631428)),
    ("=BETAINV(0.2,4,5)", Rel(0.30322584466408185)),
    ("=GAMMA.DIST(10.00001131,9,2,TRUE)", Rel(0.06809400386978732)),
    ("=GAMMADIST(10.00001131,9,2,FALSE)", Rel(0.032639130418293998)),
    ("=GAMMA.INV(0.068094,9,2)", Rel(10.000011191437178)),
    ("=GAMMAINV(0.5,2.5,1)", Rel(2.1757300955477637)),
    ("=EXPON.DIST(0.2,10,TRUE)", Rel(0.86466471676338731)),
    ("=EXPONDIST(0.2,10,FALSE)", Rel(1.3533528323661269)),
    ("=WEIBULL.DIST(105,20,100,TRUE)", Rel(0.92958139006927678)),
    ("=WEIBULL(105,20,100,FALSE)", Rel(0.035588864024504382)),
    ("=GAMMA(2.5)", Rel(1.329340388179137)),
    ("=GAMMA(-0.75)", Rel(-4.8341465442958777)),
    ("=GAMMALN(4)", Rel(1.791759469228055)),
    ("=GAMMALN(0.5)", Rel(0.57236494292470009)),
    ("=GAMMALN.PRECISE(100.25)", Rel(360.28455963776423)),
    ("=GAMMALN(1)", 0.0),
    ("=GAMMALN(2)", 0.0),
]

DISCRETE_VALUES = [
    ("=BINOM.DIST(6,10,0.5,FALSE)", Rel(0.205078125)),
    ("=BINOMDIST(6,10,0.5,TRUE)", Rel(0.828125)),
    ("=BINOM.DIST(6.9,10.2,0.3,TRUE)", Rel(0.9894079216)),
    ("=BINOM.DIST(40,100,0.37,FALSE)", Rel(0.067094306309422459)),
    ("=BINOM.DIST.RANGE(60,0.75,45,50)", Rel(0.5236297934718872)),
    ("=BINOM.DIST.RANGE(60,0.75,48)", Rel(0.083974967429047502)),
    ("=CRITBINOM(6,0.5,0.75)", 4),
    ("=BINOM.INV(100,0.37,0.5)", 37),
    ("=POISSON.DIST(2,5,TRUE)", Rel(0.12465201948308114)),
    ("=POISSON(2,5,FALSE)", Rel(0.084224337488568339)),
    ("=POISSON.DIST(30,22.5,TRUE)", Rel(0.94871066117604788)),
    ("=HYPGEOM.DIST(1,4,8,20,TRUE)", Rel(0.46542827657378741)),
    ("=HYPGEOM.DIST(1,4,8,20,FALSE)", Rel(0.36326109391124871)),
    ("=HYPGEOMDIST(1,4,8,20)", Rel(0.36326109391124871)),
    ("=HYPGEOMDIST(12,40,60,200)", Rel(0.15263435157998471)),
    ("=NEGBINOM.DIST(10,5,0.25,FALSE)", Rel(0.05504866037517786)),
    ("=NEGBINOMDIST(10,5,0.25)", Rel(0.05504866037517786)),
    ("=NEGBINOM.DIST(10,5,0.25,TRUE)", Rel(0.31351405847817659)),
]


@pytest.mark.parametrize("formula, expected", NORMAL_VALUES + CONTINUOUS_VALUES + DISCRETE_VALUES)
def test_distribution_values_to_the_last_digit(vm, formula, expected):
    check_case(vm, formula, expected)


def test_special_points_are_exact(vm):
    assert evaluate(vm, "=NORM.S.INV(0.5)") == 0 and math.copysign(1, evaluate(vm, "=NORM.S.INV(0.5)")) == 1
    assert evaluate(vm, "=GAUSS(1.5)") + evaluate(vm, "=GAUSS(-1.5)") == 0
    assert evaluate(vm, "=T.INV.2T(1,3)") == 0
    assert math.isfinite(evaluate(vm, "=GAMMA(171)"))
    assert evaluate(vm, "=GAMMA(172)") == NUM
    assert evaluate(vm, "=CONFIDENCE.T(0,1,10)") == NUM                 # alpha must lie inside (0, 1)
