"""Financial worksheet functions through the public module: annuities, cash-flow series,
depreciation, rate conversions, fractional dollars and euro conversion. Each case is formula ->
expected result; every result is a Float (also when whole) except EUROCONVERT's whole results, an
expected message is raised as ValueError with exactly that text."""

import datetime

import pytest

import vorpane
from vorpane import ExcelError

from formula_checks import Approx, IntNear, Msg, Near, check

NUM = ExcelError("#NUM!")
VALUE = ExcelError("#VALUE!")
DIV0 = ExcelError("#DIV/0!")
NA = ExcelError("#N/A")
BIG = "1000000000000000"  # 10^15


@pytest.fixture(scope="module")
def vm():
    vm = vorpane.Vm()
    vm.set_sheet("Sheet1")
    columns = {
        "A": [-100, 60, 60],                      # IRR 0.130662...
        "B": [0, 0],
        "C": [-100, 50, 60],                      # MIRR
        "D": [100, 50],
        "E": [-100, ExcelError("#N/A"), 200],     # NPV skips the error
        "F": [-100, 110],                         # XNPV amounts
        "G": [0, 365],                            # XNPV dates
        "H": [-1000, 300, 400, 500],              # XIRR amounts
        "I": [0, 100, 300, 500],                  # XIRR dates
        "J": [-1000, "x", 400, 500],              # XIRR skips a text position
        "K": [0.09, 0.11, 0.1],                   # FVSCHEDULE
        "L": [0.5, "x", True],
        "M": [0.1, -1],
        "N": [-100, "t", 110],                    # XNPV fails on a text
        "O": [0, None],                           # XNPV with an empty date cell
        "P": ["d", 100, 300, 500],                # XIRR with a text first date
        "Q": [-10000, 2750, 4250, 3250, 2750],    # Excel's XNPV/XIRR example: amounts
        "R": [datetime.date(2008, 1, 1), datetime.date(2008, 3, 1), datetime.date(2008, 10, 30),
              datetime.date(2009, 2, 15), datetime.date(2009, 4, 1)],   # and its dates, date cells
        "S": [-70000, 12000, 15000, 18000, 21000, 26000],                  # Excel's IRR example
    }
    for letter, values in columns.items():
        for row, value in enumerate(values, start=1):
            if value is not None:
                vm.set_cell(row, ord(letter) - ord("A") + 1, value)
    return vm


ANNUITIES = [
    ("=PV(0,10,100)", -1000.0),
    ("=FV(0,10,100)", -1000.0),
    ("=PV(0.1,3,-100)", Near(248.68519909842224)),
    ("=PMT(0.1,3,1000)", Near(-402.11480362537764)),
    ("=PMT(0.1,3,1000,0,1)", Near(-365.5589123867069)),
    ("=PMT(0.1,3,1000,0,2)", Near(-335.0956696878147)),   # factor 1 + 2r
    ("=PMT(0.1,0,1000)", NUM),
    ("=PMT(NA(),0,1000)", NA),
    ("=PMT(0.1)", Msg("PMT requires 3 to 5 arguments")),
    ("=NPER(0,0,1000)", DIV0),
    ("=NPER(0,-100,1000)", 10.0),
    ("=NPER(0.1,-100,1000)", NUM),
    ("=NPER(0.1,100,1000)", Near(-7.272540897341713)),
    ("=RATE(12,-100,1000)", Near(0.02922854076913364)),
    ("=RATE(48,-200,8000)", Near(0.0077014724882020438)),    # Excel's example: 1% a month, 9.24% a year
    ("=RATE(12,-100,1000,0,0,0)", NUM),
    ("=RATE(12,-100,1000,0,0,)", NUM),                  # an empty guess is 0
    ("=RATE(1,2)", Msg("RATE requires 3 to 6 arguments")),
    ("=IPMT(0.1,1.5,3,1000)", VALUE),
    ("=IPMT(0.1,0,3,1000)", NUM),
    ("=IPMT(0.1,4,3,1000)", NUM),
    ("=IPMT(0.1,1,3,1000,0,1)", 0.0),
    ("=PPMT(0.1,1,3,1000,0,1)", Near(-365.5589123867069)),
    ("=IPMT(0.1,2,3,1000,0,1)", Near(-63.44410876132931)),
    ("=CUMIPMT(0.1,3,1000,2,2,1)", Near(-63.44410876132931)),  # IPMT(0.1,2,3,1000,0,1)
    ("=IPMT(0.1,2,3,1000)", Near(-69.78851963746224)),
    ("=CUMIPMT(0.1,3,1000,2,2,0)", Near(-69.78851963746224)),
    ("=CUMIPMT(0.1,3,1000,1,3,0)", Near(-206.3444108761329)),
    ("=CUMPRINC(0.1,3,1000,1,3,0)", Near(-1000.0)),
    ("=CUMPRINC(0.1,3,1000,1,3,2)", NUM),
    ("=CUMIPMT(0.1,3,1000,3,2,0)", NUM),
    ("=CUMIPMT(0.1,3,1000,1,3)", Msg("CUMIPMT requires 6 arguments")),
    ("=CUMPRINC(0,4,1000,1,4,0)", NUM),  # the rate must be positive
    ("=ISPMT(0.1,1,3,1000)", Near(-66.66666666666667)),
    ("=ISPMT(0.1,0,3,1000)", NUM),
]

CASH_FLOWS = [
    ("=NPV(0.1,100,200)", Near(256.198347107438)),
    ("=NPV(0.1,E1:E3)", Near(-100 / 1.1 + 200 / 1.21)),
    ("=NPV(NA(),100)", NA),
    ("=NPV(0.1)", Msg("NPV requires at least 2 arguments")),
    ("=IRR(A1:A3)", Near(0.1306623862918075)),
    ("=IRR(B1:B2)", NUM),
    ("=IRR(\"a\")", NUM),
    ("=IRR(Z1:Z3)", NUM),
    ("=IRR(A1:A3,0.1,1)", Msg("IRR requires 1 to 2 arguments")),
    ("=MIRR(C1:C3,0.1,0.12)", Near(0.07703296142690075)),
    ("=MIRR(D1:D2,0.1,0.1)", DIV0),
    ("=MIRR(-100,0.1,0.1)", NUM),
        ("=XNPV(0.1,N1:N3,G1:G3)", VALUE),
    ("=XNPV(0.1,F1:F2,O1:O2)", VALUE),
    ("=XNPV(0.1,F1:F2,G1:G3)", VALUE),
    ("=XIRR(H1:H4,I1:I4)", Near(0.2263606759557379)),
    ("=XIRR(J1:J4,I1:I4)", Near(-0.08904102054942495)),
    ("=XIRR(H1:H4,P1:P4)", VALUE),
    ("=XIRR(H1)", Msg("XIRR requires 2 to 3 arguments")),
    # Cells holding dates count as their serials (Excel: 2086.65 and 0.373362535).
    ("=XNPV(0.09,Q1:Q5,R1:R5)", Near(2086.647602031535)),
    # Excel shows 0.373362535; the root is 0.37336253351883, and no Newton iterate from 0.1 rounds
    # to Excel's ninth digit (they run 0.3733589732, 0.3733625335096, then the root), so the
    # iteration goes on to the root.
    ("=XIRR(Q1:Q5,R1:R5)", Near(0.3733625335188315)),
    # Excel's IRR examples: -2.1%, 8.7% and -44.4% (the roots to 1e-12).
    ("=IRR(S1:S5)", Near(-0.021244848273410991)),
    ("=IRR(S1:S6)", Near(0.086630948036531614)),
    ("=IRR(S1:S3,-0.1)", Near(-0.44350694133474054)),
]

DEPRECIATION = [
    ("=SLN(1000,100,0)", DIV0),
    ("=SLN(1000,100,-5)", DIV0),
    ("=SLN(1000,100,5)", 180.0),
    ("=SYD(1000,100,5,1)", 300.0),
    ("=SYD(1000,100,5,6)", NUM),
    ("=SYD(1000,100,5,0.5)", 330.0),
    ("=DB(1000,100,5,1)", 369.0),
    ("=DB(1000,100,5,1,6)", 184.5),
    ("=DB(1000,100,5,2,6)", Near(300.9195)),
    ("=DB(1000,100,5,1.5)", Near(232.839)),
    ("=DB(1000,100,5,2)", Near(232.839)),
    ("=DB(1000,100,5,1,13)", NUM),
    ("=DB(1000,100,5,6)", Near(0.033806792150983256)),
    ("=DB(1000,100,5)", Msg("DB requires 4 or 5 arguments")),
    ("=DDB(1000,100,5,1)", 400.0),
    ("=DDB(1000,100,5,2)", 240.0),
    ("=DDB(1000,100,5,3)", 144.0),
    ("=DDB(1000,100,5,4)", Near(86.4)),
    ("=DDB(1000,100,5,5)", Near(29.6)),
    ("=DDB(1000,100,5,4.5)", Near(29.6)),
    ("=DDB(1000,100,5,5.5)", NUM),
    ("=VDB(1000,100,5,0,1)", 400.0),
    ("=VDB(1000,100,5,0,5)", 900.0),
    ("=VDB(1000,100,5,0.5,1.5)", 320.0),
    ("=VDB(1000,100,5,0,5,2,1)", 900.0),
    ("=VDB(1000,100,5,0,5,2,0.5)", NUM),
    ("=VDB(1000,100,5,1,1)", NUM),
    ("=VDB(10000,500,10,0,8)-VDB(10000,500,10,0,7)", Near(530.36)),
    ("=VDB(10000,500,10,7,8)", Near(532.384)),
    # Periods far beyond any schedule: settled at once when the book value stops moving, refused
    # when it would take more than ten million periods to settle.
    (f"=DB(1000,100,5,{BIG})", 0.0),
    (f"=DDB(1000,100,{BIG},{BIG})", NUM),
    (f"=DDB(1000,100,5,5,1)", Near(81.92)),
    (f"=VDB(1000,100,{BIG},0,{BIG})", NUM),
    (f"=VDB(1000,100,{BIG},0,{BIG},{BIG})", 900.0),
    (f"=CUMIPMT(0.1,{BIG},1000,1,{BIG},0)", NUM),
]

RATES = [
    ("=EFFECT(0.1,4)", Near(0.10381289062499977)),
    ("=EFFECT(0.1,4.5)", NUM),
    ("=EFFECT(0.1,0)", NUM),
    ("=EFFECT(-0.1,4)", Near(-0.09631210937500012)),
    ("=NOMINAL(0.1038,4)", Near(0.09998802972079623)),
    ("=NOMINAL(-1,4)", NUM),
    ("=RRI(10,100,200)", Near(0.07177346253629313)),
    ("=RRI(10,0,200)", NUM),
    ("=PDURATION(0.05,100,200)", Near(14.206699082890463)),
    ("=PDURATION(0,100,200)", NUM),
    ("=FVSCHEDULE(1000,K1:K3)", Near(1330.89)),
    ("=FVSCHEDULE(1000,L1:L3)", 1500.0),
    ("=FVSCHEDULE(1000,M1:M2)", NUM),
    ("=FVSCHEDULE(1000,Z1)", 1000.0),
    ("=DOLLARDE(1.02,16)", Near(1.125)),
    ("=DOLLARDE(1.1,8)", Near(2.25)),
    ("=DOLLARFR(1.125,16)", Near(1.02)),
    ("=DOLLARFR(1.125,8)", Near(1.01)),
    ("=DOLLARDE(-1.02,16)", Near(-1.125)),
    ("=DOLLARDE(1.02,16.5)", NUM),
    ("=DOLLARDE(1.02,0)", NUM),
    ("=EUROCONVERT(1,\"EUR\",\"DEM\")", 1.96),
    ("=EUROCONVERT(1,\"eur\",\"dem\")", 1.96),
    ("=EUROCONVERT(1,\"EUR\",\"ITL\")", 1936),
    ("=EUROCONVERT(1000,\"ITL\",\"EUR\")", 0.52),
    ("=EUROCONVERT(100,\"DEM\",\"FRF\")", 335.39),
    ("=EUROCONVERT(100,\"DEM\",\"FRF\",TRUE)", Near(335.3854885138279)),
    ("=EUROCONVERT(100,\"DEM\",\"FRF\",FALSE,3)", 335.19),
    ("=EUROCONVERT(1,\"DEM\",\"DEM\")", 1),
    ("=EUROCONVERT(5,\"XXX\",\"XXX\")", VALUE),
    ("=EUROCONVERT(1,\" DEM\",\"EUR\")", VALUE),
    ("=EUROCONVERT(1,\"DEM\",\"EUR\",FALSE,2)", VALUE),
    ("=EUROCONVERT(1,\"DEM\")", Msg("EUROCONVERT requires 3 to 5 arguments")),
]


@pytest.mark.parametrize("formula, expected", ANNUITIES + CASH_FLOWS + DEPRECIATION + RATES)
def test_financial_functions(vm, formula, expected):
    check(vm, formula, expected)


def test_npv_of_no_numbers_is_negative_zero(vm):
    check(vm, "=NPV(0.1,\"100\",TRUE)", -0.0)
    vm.set_cell_formula(100, 30, "=NPV(0.1,\"100\",TRUE)")
    assert str(vm.get_cell(100, 30)) == "-0.0"


def test_xnpv_of_a_flow_and_its_growth_is_zero(vm):
    vm.set_cell_formula(100, 30, "=XNPV(0.1,F1:F2,G1:G2)")
    assert abs(vm.get_cell(100, 30)) < 1e-9
