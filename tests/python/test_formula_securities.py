"""Securities functions through the public module: the coupon schedule, coupon and odd-period
bonds, discounted and at-maturity securities, treasury bills and French depreciation. Dates are
written as DATE(...) calls; values to the digits the functions are known by, otherwise within
1e-9 relative; kinds checked (Floats, COUPNUM an Integer, COUPNCD/COUPPCD dates)."""

import datetime
import math

import pytest

import vorpane
from vorpane import ExcelError

from formula_checks import Msg, Near, check, evaluate

NUM = ExcelError("#NUM!")
VALUE = ExcelError("#VALUE!")


class Digits(float):
    """A Float equal to this value when rounded to `places` decimals."""

    def __new__(cls, value, places):
        obj = float.__new__(cls, value)
        obj.places = places
        return obj


@pytest.fixture(scope="module")
def vm():
    vm = vorpane.Vm()
    vm.set_sheet("Sheet1")
    return vm


D = "DATE"
SCHEDULE = [
    # A settlement on a coupon date is the previous coupon date.
    ("=COUPPCD(DATE(2024,5,15),DATE(2030,11,15),2)", datetime.date(2024, 5, 15)),
    ("=COUPDAYBS(DATE(2024,5,15),DATE(2030,11,15),2)", 0.0),
    # US 30/360 counts a start on the last day of February as the 30th but not such an end.
    ("=COUPDAYBS(DATE(2024,2,29),DATE(2024,8,31),2)", -1.0),
    ("=COUPPCD(DATE(2024,1,15),DATE(2024,8,31),2)", datetime.date(2023, 8, 29)),
    ("=COUPNCD(DATE(2024,1,15),DATE(2024,8,31),2)", datetime.date(2024, 2, 29)),
    ("=COUPNUM(DATE(2024,1,15),DATE(2024,8,31),2)", 2),
    ("=COUPDAYS(DATE(2024,1,15),DATE(2024,8,31),2,0)", 180.0),
    ("=COUPDAYS(DATE(2024,1,15),DATE(2024,8,31),2,1)", 184.0),
    ("=COUPPCD(DATE(2024,3,15),DATE(2030,12,31),2)", datetime.date(2023, 12, 30)),
    ("=COUPNCD(DATE(2024,3,15),DATE(2030,12,31),2)", datetime.date(2024, 6, 30)),
    ("=COUPDAYS(DATE(2023,3,1),DATE(2023,8,28),2,0)", 178.0),
    ("=COUPNUM(DATE(1901,1,1),DATE(9999,12,31),1)", 8099),
    ("=COUPNUM(DATE(1901,1,1),DATE(9999,12,31),2)", NUM),
    ("=COUPDAYBS(\"x\",DATE(2024,8,31),2)", VALUE),
    ("=COUPDAYBS(DATE(2024,1,15),DATE(2024,8,31),4.5)",
     NUM),
    ("=COUPDAYBS(1,2,2,0,0)", Msg("COUPDAYBS requires 3 or 4 arguments")),
    # Outside the calendar: #NUM! at once, after the argument checks.
    ("=COUPNUM(0,100,1)", NUM),
    ("=COUPNUM(1,3000000,1)", NUM),
    ("=COUPNUM(1,376,1)", NUM),                  # the walk would need a date before 1900
]

BONDS = [
    ("=PRICE(DATE(2008,2,15),DATE(2016,11,15),0.0575,0.065,100,2,0)", Digits(95.0428744, 7)),
    ("=PRICE(DATE(2024,3,15),DATE(2030,12,31),0.05,0.05,100,2,0)", Digits(99.9925, 4)),
    ("=PRICE(DATE(2008,2,15),DATE(2016,11,15),0.0575,0.065,100,3,0)", NUM),
    ("=YIELD(DATE(2008,2,15),DATE(2016,11,15),0.0575,95.04287,100,3,0)", NUM),
    ("=PRICE(DATE(2008,2,15),DATE(2016,11,15),0.0575,-2,100,2,0)", NUM),
    ("=PRICE(DATE(2008,2,15),DATE(2016,11,15),0.0575,0.065,0,2,0)", NUM),
    ("=YIELD(DATE(2008,2,15),DATE(2008,5,15),0.0575,1000000000,100,2,0)", NUM),   # above the price at the low end
    ("=YIELD(DATE(2008,2,15),DATE(2008,5,15),0.0575,1,100,2,0)", NUM),            # below the price at yield 10
    ("=PRICE(DATE(1901,1,1),DATE(9999,12,31),0.05,0.05,100,2,0)", NUM),   # more than 10,000 coupons
    ("=DURATION(DATE(1901,1,1),DATE(9999,12,31),0.05,0.05,2,0)", NUM),
    # Excel's documented examples: 113.597717474079, 0.0772455, 99.87828601, 0.045192215 (the odd
    # first and last coupons as fractions of their quasi-coupon periods).
    ("=ODDFPRICE(DATE(2008,11,11),DATE(2021,3,1),DATE(2008,10,15),DATE(2009,3,1),0.0785,0.0625,100,2,1)",
     Digits(113.597717474079, 12)),
    # A long first period (issue 2/15/2008, quasi-coupons 3/1/2008, 9/1/2008, first coupon 3/1/2009),
    # worked by hand through Excel's long-first-period formula, actual days and 30/360.
    ("=ODDFPRICE(DATE(2008,4,11),DATE(2021,3,1),DATE(2008,2,15),DATE(2009,3,1),0.0785,0.0625,100,2,1)",
     Digits(113.874994634312, 12)),
    ("=ODDFPRICE(DATE(2008,4,11),DATE(2021,3,1),DATE(2008,2,15),DATE(2009,3,1),0.0785,0.0625,100,2,0)",
     Digits(113.873874362834, 12)),
    ("=ODDFYIELD(DATE(2008,11,11),DATE(2021,3,1),DATE(2008,10,15),DATE(2009,3,1),0.0575,84.5,100,2,0)",
     Digits(0.077245542, 9)),
    ("=ODDLPRICE(DATE(2008,2,7),DATE(2008,6,15),DATE(2007,10,15),0.0375,0.0405,100,2,0)", Digits(99.87828601, 8)),
    ("=ODDLYIELD(DATE(2008,4,20),DATE(2008,6,15),DATE(2007,12,24),0.0375,99.875,100,2,0)", Digits(0.0451922, 7)),
    # Dates and basis are truncated.
    ("=ODDLPRICE(DATE(2008,2,7)+0.7,DATE(2008,6,15),DATE(2007,10,15),0.0375,0.0405,100,2,0.9)", Digits(99.87828601, 8)),
    ("=ODDFPRICE(DATE(2008,11,11),DATE(2021,3,1),DATE(2008,10,15),DATE(2009,3,1),0.0785,0.0625,100,2,1.9)",
     Digits(113.5977, 4)),
    # The dates must run issue < settlement < first coupon < maturity, last interest < settlement < maturity.
    ("=ODDLPRICE(DATE(2007,9,1),DATE(2008,6,15),DATE(2007,10,15),0.0375,0.0405,100,2,0)", NUM),
    ("=ODDFPRICE(DATE(2008,11,11),DATE(2009,3,1),DATE(2008,10,15),DATE(2009,3,1),0.0785,0.0625,100,2,1)", NUM),
    ("=ODDFPRICE(DATE(2008,10,1),DATE(2021,3,1),DATE(2008,10,15),DATE(2009,3,1),0.0785,0.0625,100,2,1)", NUM),
    ("=ODDFPRICE(DATE(2008,11,11),DATE(2021,3,1),DATE(2008,10,15),DATE(2009,3,1),-0.01,0.0625,100,2,1)", NUM),
    ("=ODDFPRICE(DATE(2008,11,11),DATE(2021,3,1),DATE(2008,10,15),DATE(2009,3,1),0.0785,-0.01,100,2,1)", NUM),
    ("=ODDLPRICE(DATE(2008,2,7),DATE(2008,6,15),DATE(2007,10,15),0.0375,0.0405,100,3,0)", NUM),
    ("=ODDLPRICE(DATE(2008,2,7),DATE(2008,6,15),DATE(2007,10,15),0.0375,0.0405,100,2,5)", NUM),
    ("=ODDFYIELD(DATE(2008,11,11),DATE(2021,3,1),DATE(2008,10,15),DATE(2009,3,1),0.0785,0,100,2,1)",
     NUM),
    ("=ODDLYIELD(1,2,3)", Msg("ODDLYIELD requires 7 or 8 arguments")),
]

DISCOUNTED = [
    ("=ACCRINT(DATE(2008,3,1),DATE(2008,8,31),DATE(2008,5,1),0.1,1000,2,0)", Digits(16.6667, 4)),
    ("=ACCRINT(DATE(2008,3,1),DATE(2008,8,31),DATE(2008,5,1),0.1,1000,2,0,0)", Digits(16.6667, 4)),
    ("=ACCRINT(DATE(2008,3,1),DATE(2008,8,31),DATE(2008,5,1),0.1,1000,2,0,0.5)", NUM),
    ("=ACCRINTM(DATE(2008,4,1),DATE(2008,6,15),0.1)", Near(0.1 * 1000 * 74 / 360)),
    # Excel's documented examples: 99.98449888 and 0.060954333 (the interest accrued from issue to
    # settlement taken off the price).
    ("=PRICEMAT(DATE(2008,2,15),DATE(2008,4,13),DATE(2007,11,11),0.061,0.061,0)", Digits(99.98449888, 8)),
    ("=YIELDMAT(DATE(2008,3,15),DATE(2008,11,3),DATE(2007,11,8),0.0625,100.0123,0)", Digits(0.06095433, 8)),
    ("=YIELDMAT(DATE(2008,2,15),DATE(2008,4,13),DATE(2007,11,11),0.061,"
     "PRICEMAT(DATE(2008,2,15),DATE(2008,4,13),DATE(2007,11,11),0.061,0.061,0),0)", Near(0.061)),
    ("=PRICEMAT(DATE(2008,2,15),DATE(2008,4,13),DATE(2007,11,11),-0.061,0.061,0)", NUM),
    ("=PRICEMAT(DATE(2008,2,15),DATE(2008,4,13),DATE(2007,11,11),0.061,-0.061,0)", NUM),
    ("=YIELDMAT(DATE(2008,3,15),DATE(2008,11,3),DATE(2007,11,8),0.0625,0,0)", NUM),
    ("=PRICEMAT(DATE(2008,4,13),DATE(2008,2,15),DATE(2007,11,11),0.061,0.061,0)", NUM),
    ("=PRICEDISC(DATE(2008,2,16),DATE(2008,3,1),1,100)", NUM),
    ("=PRICEDISC(DATE(2008,2,16),DATE(2008,3,1),0,100)", 100.0),
    ("=INTRATE(DATE(2008,2,15),DATE(2008,5,15),0,1014420,2)", NUM),
    ("=DISC(DATE(2008,2,16),DATE(2008,3,1),0,100)", NUM),
    ("=INTRATE(DATE(2008,1,30),DATE(2008,1,31),100,101,0)", NUM),
    ("=INTRATE(DATE(2008,2,15),DATE(2008,5,15),1000000,1014420,2)", Near(0.05768)),
    ("=DISC(DATE(2007,1,25),DATE(2007,6,15),97.975,100,1)", Near((100 - 97.975) / 100 / (141 / 365))),
    ("=YIELDDISC(DATE(2008,2,16),DATE(2008,3,1),99.795,100,2)", Near((100 / 99.795 - 1) / (14 / 360))),
    ("=RECEIVED(DATE(2008,2,15),DATE(2008,5,15),1000000,0.0575,2)", Near(1000000 / (1 - 0.0575 * 90 / 360))),
    ("=TBILLPRICE(DATE(2008,3,31),DATE(2008,6,1),0.09)", Near(98.45)),
    ("=TBILLEQ(DATE(2008,3,31),DATE(2008,6,1),0.0914)", Near(365 * 0.0914 / (360 - 62 * 0.0914))),
    ("=TBILLYIELD(DATE(2008,3,31),DATE(2008,6,1),98.45)", Near((100 - 98.45) / 98.45 / (62 / 360))),
    ("=TBILLEQ(DATE(2008,3,31),DATE(2008,3,31),0.09)", NUM),
    ("=TBILLPRICE(DATE(2008,3,31),DATE(2008,3,31),0.09)", NUM),
    ("=TBILLYIELD(DATE(2008,3,31),DATE(2008,3,31),98)", NUM),
    ("=DISC(0,DATE(2008,3,1),97,100)", NUM),
]

FRENCH = [
    # Excel's documented examples: AMORDEGRC 776 and AMORLINC 360 for period 1. The first period is
    # prorated by YEARFRAC (134 / 366 under basis 1 in 2008). AMORDEGRC works in whole units with the
    # rate times 2.5 (a life of 6.67 years): 330 in period 0 (book 2070), then 37.5% of the book value
    # (776, 485, 303, 190: book 316, 16 above salvage), until the period that would go below salvage
    # (119 > 16) gives half the book value (158) and later ones nothing.
    *[(f"=AMORLINC(2400,DATE(2008,8,19),DATE(2008,12,31),300,{p},0.15,1)", v)
      for p, v in ((0, Near(2400 * 0.15 * 134 / 366)), (1, Near(360.0)), (5, Near(360.0)),
                   (6, Near(2100 - 5 * 360 - 2400 * 0.15 * 134 / 366)), (7, 0.0), (100, 0.0))],
    *[(f"=AMORDEGRC(2400,DATE(2008,8,19),DATE(2008,12,31),300,{p},0.15,1)", v)
      for p, v in ((0, 330.0), (1, 776.0), (2, 485.0), (3, 303.0), (4, 190.0), (5, 158.0), (6, 0.0),
                   (10, 0.0))],
    # A whole first year: 375, then 234.375 -> 234, 146.625 -> 147, 91.5 -> 92 (book 152, 52 above
    # salvage), then 57 > 52 gives half of 152.
    *[(f"=AMORDEGRC(1000,DATE(2008,1,1),DATE(2009,1,1),100,{p},0.15,0)", v)
      for p, v in ((0, 375.0), (1, 234.0), (2, 147.0), (3, 92.0), (4, 76.0), (5, 0.0))],
    # The basis may be left out (30/360 US): 132 days of 360.
    ("=AMORLINC(2400,DATE(2008,8,19),DATE(2008,12,31),300,0,0.15)", Near(2400 * 0.15 * 132 / 360)),
    ("=AMORDEGRC(2400,DATE(2008,8,19),DATE(2008,12,31),300,0,0.15)", 330.0),
    # Lives with no coefficient: below three years and between four and five.
    ("=AMORDEGRC(2400,DATE(2008,8,19),DATE(2008,12,31),300,1,0.5,1)", NUM),
    ("=AMORDEGRC(2400,DATE(2008,8,19),DATE(2008,12,31),300,1,0.22,1)", NUM),
    ("=AMORDEGRC(2400,DATE(2008,8,19),DATE(2008,12,31),300,1,0.25,1)", 776.0),    # a life of 4: times 1.5
    ("=AMORDEGRC(2400,DATE(2008,8,19),DATE(2008,12,31),300,1,0,1)", NUM),
    ("=AMORLINC(2400,DATE(2008,8,19),DATE(2008,12,31),300,3,0,1)", 0.0),
    ("=AMORLINC(2400,DATE(2008,8,19),DATE(2008,12,31),300,1.5,0.15,1)", NUM),
    ("=AMORLINC(2400,DATE(2008,8,19),DATE(2008,12,31),300,1,0.15,5)", NUM),
    ("=AMORLINC(2400,DATE(2008,8,19),DATE(2008,12,31),300,1)", Msg("AMORLINC requires 6 or 7 arguments")),
    ("=AMORDEGRC(2400,DATE(2008,8,19),DATE(2008,12,31),300,1000000000000000,0.15,1)", 0.0),
    # A tiny rate rounds every amount to nothing; a huge cost at that rate would need more periods
    # than a formula may walk.
    ("=AMORDEGRC(2400,DATE(2008,8,19),DATE(2008,12,31),0,1000000000000000,0.0000000001,1)", 0.0),
    ("=AMORDEGRC(1000000000000000,DATE(2008,8,19),DATE(2008,12,31),0,1000000000000000,0.0000000001,1)", NUM),
]


@pytest.mark.parametrize("formula, expected", SCHEDULE + BONDS + DISCOUNTED + FRENCH)
def test_securities_functions(vm, formula, expected):
    if isinstance(expected, Digits):
        got = evaluate(vm, formula)
        assert type(got) is float and round(got, expected.places) == float(expected), f"{formula}: {got!r}"
    else:
        check(vm, formula, expected)


def test_yield_round_trips_price(vm):
    assert evaluate(vm, "=YIELD(DATE(2008,2,15),DATE(2016,11,15),0.0575,95.04287,100,2,0)") == pytest.approx(0.065, abs=1e-8)
    # A 30-year semiannual bond: its lower bracket end overflows the discount factors.
    price = evaluate(vm, "=PRICE(DATE(2020,1,15),DATE(2050,1,15),0.04,0.047,100,2,0)")
    y = evaluate(vm, f"=YIELD(DATE(2020,1,15),DATE(2050,1,15),0.04,{price!r},100,2,0)")
    assert y == pytest.approx(0.047, abs=1e-8)
    for name in ("ODDFYIELD(DATE(2008,11,11),DATE(2021,3,1),DATE(2008,10,15),DATE(2009,3,1),0.0785,{},100,2,1)",
                 # A long first period (issue more than a coupon period before the first coupon).
                 "ODDFYIELD(DATE(2008,4,11),DATE(2021,3,1),DATE(2008,2,15),DATE(2009,3,1),0.0785,{},100,2,0)",
                 "ODDLYIELD(DATE(2008,2,7),DATE(2008,6,15),DATE(2007,10,15),0.0375,{},100,2,0)"):
        price = evaluate(vm, "=" + name.replace("YIELD", "PRICE").format(0.0625))
        assert evaluate(vm, "=" + name.format(repr(price))) == pytest.approx(0.0625, abs=1e-10)


def test_durations(vm):
    args = "DATE(2008,1,1),DATE(2016,1,1),0.08,0.09,2,1"
    duration = evaluate(vm, f"=DURATION({args})")
    assert duration == pytest.approx(5.99377495554519, rel=1e-9)
    assert evaluate(vm, f"=MDURATION({args})") == pytest.approx(duration / 1.045, rel=1e-12)
