"""Math worksheet functions through the public module: rounding, elementary and trigonometric,
matrix, combinatorics, numeral systems and random numbers. Each case is formula -> expected
result, where the kind counts (Integer 1024 is not Float 1024.0), an expected message is raised as
ValueError with exactly that text, and arrays compare element by element in row-major order."""


import pytest

import vorpane
from vorpane import ExcelError

from formula_checks import IntNear, Msg, Near, check, evaluate

NUM = ExcelError("#NUM!")
VALUE = ExcelError("#VALUE!")
DIV0 = ExcelError("#DIV/0!")
NA = ExcelError("#N/A")


@pytest.fixture(scope="module")
def vm():
    vm = vorpane.Vm()
    vm.set_sheet("Sheet1")
    cells = {
        "A1": 1, "B1": 2, "A2": 3, "B2": 4,            # A1:B2 = 1 2 / 3 4
        "C1": 5, "C2": 6,                              # C1:C2 column vector
        "D1": 4, "E1": 7, "D2": 2, "E2": 6,            # D1:E2 invertible
        "F1": 1, "G1": 2, "F2": 2, "G2": 4,            # F1:G2 singular
        "H1": 5, "H2": 4,
        "I1": "x", "I2": ExcelError("#N/A"),
        "J1": 12, "J3": 18,                            # J1:J3 with J2 empty
        "K1": 1e-15, "L1": 0, "K2": 0, "L2": 1e-15,    # K1:L2 = 1e-15 times the identity
        "O1": 2,                                       # O1:P1 = 2, empty
        "Q1": 1, "R1": "a", "S1": "b", "S2": 1,        # MMULT(Q1:R1, S1:S2): b is met first
    }
    for address, value in cells.items():
        column = ord(address[0]) - ord("A") + 1
        vm.set_cell(int(address[1:]), column, value)
    vm.set_cell_formula(1, 20, "=MUNIT(2)")  # spills over T1:U2
    return vm


ROUNDING = [
    ("=ROUND(2.5, 0)", 3), ("=ROUND(-2.5, 0)", -3), ("=ROUND(567.8, -2)", 600),
    ("=ROUND(1.005, 2)", 1.01), ("=ROUND(2.5, 0.9)", 3), ("=ROUND(1.25, 1)", 1.3), ("=ROUND(1, 400)", 1),
    ("=ROUND(I2, 1)", NA), ("=ROUND(I1, 1)", VALUE),
    ("=ROUND(1)", Msg("ROUND requires 2 arguments")),
    ("=ROUNDUP(-1.21, 1)", -1.3), ("=ROUNDUP(1.21, 1)", 1.3), ("=ROUNDUP(1.2, 0)", 2),
    ("=TRUNC(-1.99)", -1), ("=TRUNC(1.99, 1)", 1.9), ("=TRUNC(1, 2, 3)", Msg("TRUNC requires 1 or 2 arguments")),
    ("=INT(-0.5)", -1), ("=INT(2.5)", 2),
    ("=MROUND(10, 0)", 0), ("=MROUND(10, 3)", 9), ("=MROUND(-10, 3)", NUM), ("=MROUND(0, -2)", NUM),
    ("=MROUND(-6, -4)", -8), ("=MROUND(7.5, 5)", 10),
    ("=CEILING(4.2, 1)", 5), ("=CEILING(4.2)", Msg("CEILING requires 2 arguments")), ("=CEILING(4.2, 0)", 0), ("=CEILING(2.5, -1)", NUM), ("=CEILING(-2.5, -1)", -3),
    ("=CEILING.MATH(-4.2, 1, 1)", -5), ("=CEILING.MATH(4.2, 1, I2)", NA), ("=FLOOR(-4.2, 1)", -5), ("=FLOOR.MATH(-4.2)", -5), ("=FLOOR(7, 2)", 6),
    ("=CEILING()", Msg("CEILING requires 2 arguments")), ("=CEILING.MATH(1, 1, 1, 1)", Msg("CEILING.MATH requires 1 to 3 arguments")),
    ("=FLOOR.MATH()", Msg("FLOOR.MATH requires 1 to 3 arguments")),
    ("=CEILING.PRECISE(-4.5, -2)", -4), ("=FLOOR.PRECISE(0, 5)", 0), ("=FLOOR.PRECISE(-4.5, 2)", -6),
    ("=ISO.CEILING(4.2)", 5), ("=ISO.FLOOR(4.2, 0)", 0), ("=CEILING.PRECISE(1, SQRT(-1))", NUM),
    ("=ECMA.CEILING(1, 2, 3)", Msg("CEILING.PRECISE requires 1 or 2 arguments")),
    ("=ISO.FLOOR(1, 2, 3)", Msg("FLOOR.PRECISE requires 1 or 2 arguments")),
    ("=EVEN(1.5)", 2), ("=EVEN(3)", 4), ("=EVEN(-1)", -2), ("=EVEN(0)", 0),
    ("=ODD(0)", 1), ("=ODD(2)", 3), ("=ODD(-1.5)", -3), ("=ODD(SQRT(-1))", NUM),
    ("=ODD()", Msg("ODD requires 1 argument")),
]


@pytest.mark.parametrize("formula, expected", ROUNDING)
def test_rounding(vm, formula, expected):
    check(vm, formula, expected)


ELEMENTARY = [
    ("=ABS(-3)", 3), ("=ABS(-2.5)", 2.5), ("=SIGN(-0.001)", -1), ("=SIGN(0)", 0), ("=SIGN(2.5)", 1),
    ("=PI()", 3.141592653589793), ("=PI(1)", Msg("PI takes no arguments")),
    ("=SQRT(16)", 4), ("=SQRT(-1)", NUM), ("=SQRT(2)", Near(1.4142135623730951)),
    ("=SQRTPI(1)", 1.7724538509055159), ("=SQRTPI(-1)", NUM),
    ("=EXP(0)", 1.0), ("=EXP(1000)", NUM), ("=LN(0)", NUM), ("=LN(1)", 0.0),
    ("=LOG(1000)", 2.9999999999999996), ("=LOG10(1000)", 3.0), ("=LOG(8, 2)", 3.0), ("=LOG(8, 1)", NUM),
    ("=LOG(-1, 1)", NUM), ("=LOG(-1, I1)", NUM), ("=LOG(8, 2, 99)", 3.0), ("=LOG(8, 2, I1)", 3.0),
    ("=LOG(8, -2)", NUM), ("=LOG()", Msg("LOG requires at least 1 argument")),
    ("=POWER(2, 10)", 1024), ("=POWER(0, 0)", NUM), ("=POWER(0, 2)", 0), ("=POWER(2, 0.5)", Near(1.4142135623730951)),
    ("=POWER(0, -1)", DIV0), ("=POWER(-8, 1/3)", NUM),
    ("=MOD(7, 0)", DIV0), ("=MOD(-3, 2)", 1), ("=MOD(3, -2)", -1), ("=MOD(5.5, 2)", 1.5),
    ("=QUOTIENT(7, 0)", DIV0), ("=QUOTIENT(-7, 2)", -3), ("=QUOTIENT(7.9, 1)", 7),
    ("=SIN(0)", 0), ("=COS(0)", 1), ("=DEGREES(PI())", 180), ("=RADIANS(180)", 3.141592653589793),
    ("=TAN(PI()/2)", IntNear(1.633123935319537e16)), ("=ASIN(2)", NUM), ("=ACOS(2)", NUM),
    ("=ATAN(1)", Near(0.7853981633974483)), ("=SIN(1, 2)", Msg("Trig function requires 1 argument")),
    ("=RADIANS()", Msg("Trig function requires 1 argument")),
    ("=ATAN2(0, 0)", DIV0), ("=ATAN2(1, 1)", 0.7853981633974483), ("=ATAN2(-1, 0)", 3.141592653589793),
    ("=ATAN2(0, 1)", Near(1.5707963267948966)),
    ("=COT(0)", DIV0), ("=CSC(0)", DIV0), ("=CSCH(0)", DIV0), ("=COTH(0)", DIV0), ("=SEC(0)", 1),
    ("=COT(PI()/4)", 1.0000000000000002), ("=SECH(0)", 1), ("=TANH(0.5)", Near(0.46211715726000974)),
    ("=ACOT(0)", 1.5707963267948966), ("=ACOT(-1)", 2.356194490192345),
    ("=ACOT(-100000000000000000000)", 0), ("=ACOSH(0.5)", NUM), ("=ACOSH(1)", 0),
    ("=ATANH(1)", NUM), ("=ATANH(0.5)", 0.5493061443340548),
    ("=ACOTH(1)", NUM), ("=ACOTH(2)", Near(0.5493061443340548)),
    ("=ASINH(1)", Near(0.881373587019543)), ("=SINH(1000)", NUM), ("=COSH(1000)", NUM),
    ("=SINH(EXP(1000))", NUM), ("=SEC(1, 2)", Msg("SEC requires 1 argument")),
    ("=ACOTH(I1)", VALUE),
]


@pytest.mark.parametrize("formula, expected", ELEMENTARY)
def test_elementary_and_trigonometric(vm, formula, expected):
    check(vm, formula, expected)


MATRIX = [
    ("=MMULT(A1:B2, C1:C2)", [17, 39]), ("=MMULT(A1:B1, C1:C2)", 17), ("=MMULT(A1:B2, A1:C1)", VALUE),
    ("=MMULT(MUNIT(2), A1:B2)", [1, 2, 3, 4]),
    ("=MMULT(H1:I1, C1:C2)", VALUE), ("=MMULT(O1:P1, C1:C2)", VALUE),  # a blank is no number
    ("=MMULT(Q1:R1, S1:S2)", VALUE),
    ("=MMULT(T1:T1, C1)", 5),
    ("=MMULT(A1:B2)", Msg("MMULT requires 2 arguments")),
    # Each argument is within the cell limit, but the product would have 25,000,000 elements.
    ("=MMULT(A201:A5200, A200:GJH200)", NUM),
    ("=MDETERM(A1:B2)", -2), ("=MDETERM(F1:G2)", 0), ("=MDETERM(H1)", 5), ("=MDETERM(H1:H1)", 5),
    ("=MDETERM(D1:E2)", 10), ("=MDETERM(K1:L2)", 0),
    ("=MDETERM(A1:C2)", VALUE),
    ("=MDETERM(H1:I2)", VALUE),
    ("=MINVERSE(D1:E2)", [0.6000000000000001, -0.7000000000000001, -0.2, 0.4]),
    ("=MINVERSE(F1:G2)", NUM), ("=MINVERSE(H2)", 0.25), ("=MINVERSE(K1:L2)", NUM),
    ("=MINVERSE(A1:C2)", VALUE),
    ("=MINVERSE(I2:I2)", NA),
    ("=MUNIT(3)", [1, 0, 0, 0, 1, 0, 0, 0, 1]), ("=MUNIT(1)", 1),
    ("=MUNIT(0)", NUM), ("=MUNIT(2.5)", NUM), ("=MUNIT(4097)", NUM),
]


@pytest.mark.parametrize("formula, expected", MATRIX)
def test_matrix(vm, formula, expected):
    check(vm, formula, expected)


COMBINATORICS = [
    ("=COMBIN(5, 2)", 10), ("=COMBIN(5.9, 2.9)", 10), ("=COMBIN(5, 0)", 1), ("=COMBIN(2, 5)", NUM),
    ("=COMBIN(-1, 0)", NUM), ("=COMBIN(60, 30)", 118264581564861424), ("=COMBIN(2000, 1000)", NUM),
    # The running product is infinite long before its 10^14 steps: the call returns at once.
    ("=COMBIN(1000000000000000, 100000000000000)", NUM),
    ("=COMBINA(4, 3)", 20), ("=COMBINA(0, 0)", 1), ("=COMBINA(0, 5)", 0), ("=COMBINA(4, 2.5)", NUM),
    ("=COMBINA(2000, 1000)", NUM), ("=COMBINA(1000000000000000, 100000000000000)", NUM),
    ("=COMBINA(10000000000000000000, 1)", NUM), ("=COMBINA(-1, 1)", NUM),
    ("=FACT(5.9)", 120), ("=FACT(20)", 2432902008176640000), ("=FACT(21)", 51090942171709440000.0),
    ("=FACT(0)", 1), ("=FACT(171)", NUM), ("=FACT(-1)", NUM), ("=FACT(170)", Near(7.257415615307994e306)),
    ("=FACTDOUBLE(6)", 48), ("=FACTDOUBLE(7)", 105), ("=FACTDOUBLE(0)", 1), ("=FACTDOUBLE(6.5)", NUM),
    ("=FACTDOUBLE(-2)", NUM), ("=FACTDOUBLE(301)", NUM),
    ("=GCD(12, 18)", 6), ("=GCD(0)", 0), ("=GCD(12.9, 18)", 6), ("=GCD(-4, 8)", NUM), ("=GCD(J1:J3)", 6),
    ("=GCD(J1:J3, I1)", VALUE), ("=GCD()", Msg("GCD requires at least 1 argument")),
    ("=LCM(4, 6)", 12), ("=LCM(4, 0)", 0), ("=LCM(J1:J3)", 0), ("=LCM(0, 0, -1)", 0), ("=LCM(0, -1)", NUM),
    ("=LCM(4294967296, 4294967295)", NUM), ("=LCM(4294967296, 2147483648)", 4294967296),
    ("=LCM(3037000499, 3037000493)", 9223372012704246007),
    ("=LCM(4294967296, 4294967297)", NUM),
    ("=MULTINOMIAL(2, 3, 4)", 1260), ("=MULTINOMIAL(100, 71)", NUM), ("=MULTINOMIAL(1.5)", NUM),
    ("=MULTINOMIAL(J1:J3)", 86493225), ("=MULTINOMIAL(I2)", NA),
]


@pytest.mark.parametrize("formula, expected", COMBINATORICS)
def test_combinatorics(vm, formula, expected):
    check(vm, formula, expected)


NUMERALS = [
    ("=ROMAN(1999)", "MCMXCIX"), ("=ROMAN(3999)", "MMMCMXCIX"), ("=ROMAN(499, 4)", "CDXCIX"),
    ("=ROMAN(0)", VALUE), ("=ROMAN(4000)", VALUE), ("=ROMAN(2.5)", VALUE), ("=ROMAN(10, 5)", VALUE),
    ("=ROMAN(10, I1)", VALUE), ("=ROMAN(0, I1)", VALUE),
    ('=ARABIC("mcmxcix")', 1999), ('=ARABIC("XLII")', 42), ('=ARABIC("IIII")', VALUE), ('=ARABIC("IC")', VALUE),
    ('=ARABIC("VX")', VALUE), ('=ARABIC("MMMM")', VALUE), ('=ARABIC("")', VALUE), ('=ARABIC(" X")', VALUE),
    ("=ARABIC(5)", VALUE), ('=ARABIC("Ⅻ")', VALUE),
    ("=BASE(255, 16)", "FF"), ("=BASE(0, 2)", "0"), ("=BASE(5, 2, 8)", "00000101"), ("=BASE(255, 16.9)", "FF"),
    ("=BASE(35, 36)", "Z"), ("=BASE(1, 2, 255)", "0" * 254 + "1"), ("=BASE(1, 2, 256)", NUM),
    ("=BASE(-1, 2)", NUM), ("=BASE(1.5, 2)", NUM), ("=BASE(5, 1)", NUM), ("=BASE(5, 37)", NUM),
    ("=BASE(5, 2, -1)", NUM), ("=BASE(5, 2, 1.5)", NUM), ("=BASE(5)", Msg("BASE requires 2 or 3 arguments")),
    ('=DECIMAL("FF", 16)', 255), ('=DECIMAL("ff", 16)', 255), ('=DECIMAL("+101", 2)', 5), ("=DECIMAL(101, 2)", 5),
    ('=DECIMAL("-101", 2)', NUM), ('=DECIMAL("12", 2)', NUM), ('=DECIMAL("", 10)', NUM), ('=DECIMAL("+", 10)', NUM),
    ('=DECIMAL("1.5", 10)', NUM), ('=DECIMAL("FF", 16.5)', NUM),
    ('=DECIMAL("18446744073709551615", 10)', 18446744073709551615.0),
    ('=DECIMAL("18446744073709551616", 10)', NUM),
    ('=DECIMAL("9223372036854775808", 10)', 9223372036854775807),
]


@pytest.mark.parametrize("formula, expected", NUMERALS)
def test_numeral_systems(vm, formula, expected):
    check(vm, formula, expected)


def test_random_numbers_with_the_real_clock(vm):
    for _ in range(20):
        unit = evaluate(vm, "=RAND()")
        assert type(unit) is float and 0 <= unit < 1
        assert evaluate(vm, "=RANDBETWEEN(1.9, 3.9)") in (1, 2, 3)
        assert evaluate(vm, "=RANDBETWEEN(-3, -1)") in (-3, -2, -1)
        wide = evaluate(vm, "=RANDBETWEEN(-9223372036854775808, 9223372036854775807)")
        assert type(wide) is int and -(2**63) <= wide < 2**63
    assert evaluate(vm, "=RANDBETWEEN(5, 5)") == 5
    for formula, expected in [
        ("=RAND(1)", Msg("RAND takes no arguments")),
        ("=RANDBETWEEN(2, 1)", NUM),
        ("=RANDBETWEEN(1)", Msg("RANDBETWEEN requires 2 arguments")),
        ("=RANDBETWEEN(I1, 1)", VALUE),
    ]:
        check(vm, formula, expected)
