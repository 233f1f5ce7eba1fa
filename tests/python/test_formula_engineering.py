"""Engineering worksheet functions through the public module: complex numbers as text, radix
conversion and bit functions, Bessel functions, ERF/ERFC/DELTA/GESTEP and CONVERT. Each case is
formula -> expected result with its kind (Integer, Float or text); a message is raised as
ValueError with exactly that text."""

import cmath
import math

import pytest

import vorpane
from vorpane import ExcelError

from formula_checks import IntNear, Msg, Near, check, evaluate

NUM = ExcelError("#NUM!")
NA = ExcelError("#N/A")
VALUE = ExcelError("#VALUE!")
DIV0 = ExcelError("#DIV/0!")


@pytest.fixture(scope="module")
def vm():
    vm = vorpane.Vm()
    vm.set_sheet("Sheet1")
    vm.set_cell(1, 1, ExcelError("#N/A"))   # A1
    vm.set_cell(2, 1, "3+4j ")             # A2: a trailing blank
    # C1:C4 and D1:D2: complex numbers in ranges, C2 empty; F2 a j number below an empty F1.
    for row, value in ((1, "1+2i"), (3, 3), (4, "-4i")):
        vm.set_cell(row, 3, value)
    vm.set_cell(1, 4, "2")
    vm.set_cell(2, 4, "i")
    vm.set_cell(2, 6, "2j")
    return vm


class Cx(str):
    """A complex text compared part by part within 1e-9 relative (letter and shape exact otherwise)."""


COMPLEX_TEXT = [
    ('=IMSUM(" 3 + 4 i ")', "3+4i"),
    ('=IMSUM("3+4I")', NUM),
    ('=IMSUM("3+4ii")', NUM),
    ('=IMSUM("i")', "i"), ('=IMSUM("+i")', "i"), ('=IMSUM("-j")', "-j"), ('=IMSUM("5i")', "5i"),
    ('=IMSUM("-5i")', "-5i"), ('=IMSUM("+5i")', "5i"), ('=IMSUM("3+i")', "3+i"), ('=IMSUM("3-j")', "3-j"),
    ("=IMSUM(4)", "4"),
    ("=IMSUM(Z9)", "0"),                        # an empty cell is skipped
    ("=IMSUM(A1)", NA),
    ('=IMSUM("+")', NUM),
    ('=IMSUM("1+2")', NUM),
    ('=IMSUM("hi")', NUM),
    ('=IMSUM("1e-5+2i")', NUM),
    ('=IMSUM("1E5-2j")', "100000-2j"),
    ("=IMSUM(A2)", "3+4j"),                      # a trailing blank does not lose the j
    # Each part shows at most fifteen significant digits, as a number turned into text does.
    ('=IMSUM("1","0.0000001i")', "1+1E-07i"),
    ('=IMSUM("100000000000000000000")', "1E+20"),
    ('=IMSUM("0.1","0.2")', "0.3"),
    ('=IMDIV("1","3")', "0.333333333333333"),
    ('=IMDIV("1j","3")', "0.333333333333333j"),
    ('=IMPOWER("2+3i",3)', "-46+9.00000000000001i"),
    ('=IMLN("3+4i")', "1.6094379124341+0.927295218001612i"),
    ('=IMSUB("0.3j","0.1j")', "0.2j"),
    ("=COMPLEX(1/3,-2/3)", "0.333333333333333-0.666666666666667i"),
]

COMPLEX_FUNCTIONS = [
    # Ranges give each of their numbers, empty cells skipped.
    ("=IMSUM(C1:C4)", "4-2i"),
    ("=IMSUM(C1:D2)", "3+3i"),
    ('=IMSUM(C1:C4,"1",D1:D2)', "7-i"),
    ("=IMPRODUCT(C1:C4)", "24-12i"),              # (1+2i) * 3 * -4i
    ("=IMPRODUCT(C1:D2)", "-4+2i"),               # (1+2i) * 2 * i
    ("=IMSUM(F1:F2,1)", "1+2j"),                  # the letter of the first number read
    ("=IMSUM(A1:A2)", NA),
    ('=IMSUM("1+2i","3+4j")', "4+6i"),
    ('=IMSUM("3+4j","1+2i")', "4+6j"),
    ('=IMDIV(1,0)', DIV0),
    ('=IMDIV(1,"1e-200")', DIV0),
    ('=IMDIV("3+4i","1-2i")', "-1+2i"),
    ('=IMLN(0)', NUM),
    ('=IMLOG2(0)', NUM),
    ('=IMPOWER(0,2)', "0"),
    ('=IMPOWER(0,0)', NUM),
    ('=IMPOWER(0,"2+i")', NUM),
    ('=IMSQRT(-4)', "2i"),
    ('=IMSQRT("-4-0i")', "-2i"),
    ('=IMABS("3+4i")', 5),
    ('=IMARGUMENT(1)', 0.0),
    ('=IMARGUMENT(0)', NUM),
    ('=IMREAL("3-4j")', 3),
    ('=IMAGINARY("3-4j")', -4),
    ('=IMCONJUGATE("3+4j")', "3-4j"),
    ('=IMSUB("5+i","2+3i")', "3-2i"),
    ('=IMPRODUCT("1+2i","3+4i","i")', "-10-5i"),
    ('=IMATANH(1)', NUM),
    ('=IMATAN("i")', NUM),
    ('=IMACOT("-i")', NUM),
    ('=IMACOT(0)', "1.5707963267949"),
    ('=IMTAN("1.5707963267948966")', Cx(str(complex(math.tan(1.5707963267948966), 0).real))),
    ('=COMPLEX(3,4)', "3+4i"),
    ('=COMPLEX(3,-1,"J")', "3-j"),
    ('=COMPLEX(0,0)', "0"),
    ('=COMPLEX(1,2,"k")', VALUE),
    ('=COMPLEX(1,2,"")', VALUE),
    ('=COMPLEX("inf",1)', VALUE),  # no number text, as VALUE reads it
    ('=COMPLEX(1)', Msg("COMPLEX requires 2 or 3 arguments")),
    ('=IMSUB(1)', Msg("IMSUB requires 2 arguments")),
    ('=IMSUM()', Msg("IMSUM requires at least 1 argument")),
]

# Complex results compared with Python's cmath by parts (the principal branches agree).
CMATH_CASES = [
    ("IMEXP", cmath.exp), ("IMLN", cmath.log), ("IMLOG10", cmath.log10), ("IMSIN", cmath.sin),
    ("IMCOS", cmath.cos), ("IMTAN", cmath.tan), ("IMSINH", cmath.sinh), ("IMCOSH", cmath.cosh),
    ("IMTANH", cmath.tanh), ("IMASIN", cmath.asin), ("IMACOS", cmath.acos), ("IMATAN", cmath.atan),
    ("IMASINH", cmath.asinh), ("IMACOSH", cmath.acosh), ("IMATANH", cmath.atanh), ("IMSQRT", cmath.sqrt),
    ("IMCOT", lambda z: 1 / cmath.tan(z)), ("IMSEC", lambda z: 1 / cmath.cos(z)),
    ("IMCSC", lambda z: 1 / cmath.sin(z)), ("IMCOTH", lambda z: 1 / cmath.tanh(z)),
    ("IMSECH", lambda z: 1 / cmath.cosh(z)), ("IMCSCH", lambda z: 1 / cmath.sinh(z)),
    ("IMACOT", lambda z: math.pi / 2 - cmath.atan(z)), ("IMLOG2", lambda z: cmath.log(z) / math.log(2)),
]

RADIX = [
    ("=DEC2BIN(511)", "111111111"), ("=DEC2BIN(512)", NUM), ("=DEC2BIN(-1)", "1111111111"),
    ("=DEC2BIN(-512)", "1000000000"), ("=DEC2BIN(9.9)", "1001"), ("=DEC2BIN(-0.5)", "0"),
    ("=DEC2HEX(255,4)", "00FF"), ("=DEC2HEX(-1,10)", "FFFFFFFFFF"), ("=DEC2HEX(-1,9)", "FFFFFFFFFF"),
    ("=DEC2HEX(-1,12)", "FFFFFFFFFF"), ("=DEC2BIN(3,1)", NUM), ("=DEC2BIN(3,0)", NUM),
    ("=DEC2OCT(-1)", "7777777777"), ("=DEC2BIN()", Msg("DEC2BIN requires 1 or 2 arguments")),
    ('=HEX2DEC("FFFFFFFFFF")', -1), ('=HEX2DEC("8000000000")', -549755813888),
    ('=HEX2DEC("7FFFFFFFFF")', 549755813887), ('=HEX2DEC("ff")', 255), ('=HEX2DEC("-FF")', -255),
    ('=HEX2DEC("  1F ")', 31), ('=HEX2DEC("1 F")', NUM), ('=HEX2DEC("")', NUM),
    ('=HEX2DEC("12345678901")', NUM), ("=HEX2DEC(1,2)", Msg("HEX2DEC requires 1 argument")),
    ("=BIN2DEC(101)", 5), ("=BIN2DEC(1.5)", NUM), ("=BIN2DEC(A1)", NUM),
    ('=BIN2HEX("1111111111")', "FFFFFFFFFF"), ('=HEX2BIN("200")', NUM), ('=HEX2BIN("FFFFFFFE00")', "1000000000"),
    ('=OCT2BIN("17",8)', "00001111"), ('=HEX2OCT()', Msg("base conversion requires 1 or 2 arguments")),
    ("=BITAND(12,10)", 8), ("=BITXOR(5.9,1)", 4), ("=BITOR(-1,1)", NUM), ('=BITAND("abc",1)', VALUE),
    ("=BITAND(281474976710655.5,1)", NUM), ("=BITOR(1)", Msg("BITOR requires 2 arguments")),
    ("=BITLSHIFT(1,47)", 140737488355328), ("=BITLSHIFT(1,48)", NUM), ("=BITLSHIFT(2,47)", NUM),
    ("=BITLSHIFT(8,-2)", 2), ("=BITLSHIFT(1,1.5)", NUM), ("=BITLSHIFT(1,54)", NUM),
    ("=BITRSHIFT(8,-2)", 32), ("=BITRSHIFT(281474976710655,53)", 0),
]

BESSEL_AND_ERF = [
    ("=BESSELJ(0,0)", 1), ("=BESSELI(0,1)", 0),
    ("=BESSELJ(-1,1)+BESSELJ(1,1)", 0),
    ("=BESSELJ(1,2.5)", NUM), ("=BESSELJ(1,-1)", NUM), ("=BESSELJ(1,101)", NUM),
    ('=BESSELJ(1,"2")', Near(0.11490348493190049)),
    ("=BESSELK(0,1)", NUM), ("=BESSELY(-1,1)", NUM),
    ("=BESSELI(1000,0)", NUM),
    ("=BESSELY(1)", Msg("BESSELY requires 2 arguments")),
    ("=ERF(0)", 0.0), ("=ERF(-1)+ERF(1)", 0),
    ("=ERF(1,2,3)", Msg("ERF requires 1 or 2 arguments")),
    ("=ERF.PRECISE(1,2)", Msg("ERF.PRECISE requires 1 argument")),
    ("=ERFC.PRECISE(1,2)", Msg("ERFC.PRECISE requires 1 argument")),
    ("=ERFC(0)", 1.0), ('=ERFC("nan")', VALUE),
    ("=DELTA(5)", 0), ("=DELTA(0)", 1), ("=DELTA(5,5)", 1), ("=DELTA(TRUE,1)", 1),
    ('=DELTA("abc")', VALUE),
    ("=GESTEP(-1)", 0), ("=GESTEP(0)", 1), ("=GESTEP(5,4)", 1), ("=GESTEP(4,5)", 0),
]

CONVERT = [
    ('=CONVERT(1,"km","m")', 1000), ('=CONVERT(100,"C","F")', 212), ('=CONVERT(212,"F","C")', 100),
    ('=CONVERT(0,"C","K")', 273.15), ('=CONVERT(1,"lbm","ozm")', 16),
    ('=CONVERT(1,"m^2","ft^2")', Near(10.763910416709722)),
    # Excel's documented examples.
    ('=CONVERT(1,"lbm","kg")', Near(0.45359237)), ('=CONVERT(68,"F","C")', 20),
    ('=CONVERT(2.5,"ft","sec")', NA), ('=CONVERT(CONVERT(100,"ft","m"),"ft","m")', Near(9.290304)),
    # Time units.
    ('=CONVERT(1,"hr","mn")', 60), ('=CONVERT(1,"yr","day")', 365.25), ('=CONVERT(1,"day","hr")', 24),
    ('=CONVERT(1,"d","s")', 86400), ('=CONVERT(90,"min","hr")', 1.5), ('=CONVERT(1,"sec","mn")', Near(1 / 60)),
    # Prefixes on metric units (an area's squared), binary prefixes on bits and bytes.
    ('=CONVERT(1,"ms","sec")', 0.001), ('=CONVERT(1,"mW","W")', 0.001), ('=CONVERT(1,"Mm","km")', 1000),
    ('=CONVERT(1,"km2","m2")', 1000000), ('=CONVERT(1,"cm^3","l")', Near(0.001)),
    ('=CONVERT(1,"kibyte","bit")', 8192), ('=CONVERT(1,"Mibyte","kibyte")', 1024), ('=CONVERT(1,"kbyte","bit")', 8000),
    ('=CONVERT(1,"km/h","m/s")', Near(1 / 3.6)), ('=CONVERT(1,"Nmi","m")', 1852), ('=CONVERT(1,"mi","km")', Near(1.609344)),
    ('=CONVERT(1,"atm","mmHg")', 760), ('=CONVERT(1,"T","ga")', 10000), ('=CONVERT(1,"uk_gal","l")', Near(4.54609)),
    ('=CONVERT(0,"K","C")', -273.15), ('=CONVERT(491.67,"Rank","C")', 0), ('=CONVERT(80,"Reau","C")', 100),
    ('=CONVERT(1,"mK","K")', Near(0.001)),
    # Names are exact: case matters, nothing is trimmed, a prefix needs a metric unit.
    ('=CONVERT(1,"KM/H","M/S")', NA), ('=CONVERT(1,"nmi","m")', NA), ('=CONVERT(1,"kft","m")', NA),
    ('=CONVERT(1,"kim","m")', NA),
    # Units of different kinds: #N/A.
    ('=CONVERT(1,"m","lbm")', NA), ('=CONVERT(1,"m","kg")', NA), ('=CONVERT(1,"m","xyz")', NA),
    ('=CONVERT(1," m","km")', NA),
    ('=CONVERT("inf","m","km")', VALUE), ('=CONVERT("inf","m","xyz")', VALUE),
    ('=CONVERT("2.5","m","cm")', 250), ('=CONVERT(TRUE,"m","cm")', 100),
    ('=CONVERT("x","m","cm")', VALUE),
    ('=CONVERT(1,"m")', Msg("CONVERT requires 3 arguments")),
]


@pytest.mark.parametrize("formula, expected", COMPLEX_TEXT + COMPLEX_FUNCTIONS + RADIX + BESSEL_AND_ERF + CONVERT)
def test_engineering_functions(vm, formula, expected):
    if isinstance(expected, Cx):
        got = evaluate(vm, formula)
        assert type(got) is str and math.isclose(float(got), float(expected), rel_tol=1e-9), f"{formula}: {got!r}"
    else:
        check(vm, formula, expected)


def to_complex(text):
    text = text.replace("i", "j")
    if text in ("j", "-j"):
        return complex(0, 1 if text == "j" else -1)
    if text.endswith("j") and text[-2:-1] in ("+", "-"):
        text = text[:-1] + "1j"
    return complex(text)


@pytest.mark.parametrize("name, reference", CMATH_CASES, ids=[c[0] for c in CMATH_CASES])
def test_complex_functions_agree_with_the_principal_branches(vm, name, reference):
    for z in ("0.5+0.25i", "-1.5-2i", "2", "-0.3+0.9i"):
        got = to_complex(evaluate(vm, f'={name}("{z}")'))
        want = reference(to_complex(z))
        assert abs(got - want) <= 1e-9 * max(1, abs(want)), f"{name}({z}) = {got} != {want}"


def test_imasin_of_two_has_the_positive_imaginary_branch(vm):
    got = to_complex(evaluate(vm, "=IMASIN(2)"))
    assert got.real == pytest.approx(1.5707963267948966) and got.imag == pytest.approx(1.3169578969248166)


@pytest.mark.parametrize("formula, exact", [
    ("=ERF(1)", 0.84270079294971487), ("=ERF(0.745)", 0.70792892009573768),
    ("=ERF(1,2)", 0.15262147206923786), ("=ERF(3,4)", 2.2075079740685161e-05),
    ("=ERF.PRECISE(-0.5)", -0.52049987781304654),
    ("=ERFC(1)", 0.15729920705028513), ("=ERFC(5)", 1.5374597944280349e-12),
    ("=ERFC(6)", 2.1519736712498913e-17), ("=ERFC.PRECISE(-1.5)", 1.9661051464753107),
])
def test_erf_to_the_last_digit(vm, formula, exact):
    got = evaluate(vm, formula)
    assert type(got) is float and abs(got - exact) <= 1e-14 * abs(exact), f"{formula}: {got!r}"


def test_bessel_the_series(vm):
    value = evaluate(vm, "=BESSELI(700,0)")
    assert type(value) is float and 1.4e302 < value < 1.6e302
    # The first kind against its series written out here: Σ (-1)^k (x/2)^(2k+n) / (k! (n+k)!).
    for x, n in ((1.5, 0), (2.5, 1), (7, 3), (12, 5)):
        series = sum((-1) ** k * (x / 2) ** (2 * k + n) / (math.factorial(k) * math.factorial(n + k)) for k in range(80))
        assert evaluate(vm, f"=BESSELJ({x},{n})") == pytest.approx(series, rel=1e-12, abs=1e-15)
    assert evaluate(vm, "=BESSELK(1,0)") == pytest.approx(0.42102443824070834, rel=1e-12)
    assert evaluate(vm, "=BESSELY(1,0)") == pytest.approx(0.08825696421567696, rel=1e-12)
    assert evaluate(vm, "=BESSELK(2,3)") == pytest.approx(0.6473853909486342, rel=1e-12)
    assert evaluate(vm, "=BESSELY(2,3)") == pytest.approx(-1.1277837768404277, rel=1e-12)
