"""The evaluator's own worksheet functions through Vm.set_cell_formula: logical, conditional,
information, LET and LAMBDA, the LAMBDA-applying functions and IF, T, COUNTA, ROUNDDOWN. Each case
is a formula and the value it leaves in its cell, or the exact failure message it raises."""

import math
from collections import namedtuple

import pytest

import vorpane

from formula_checks import spilled

E = vorpane.ExcelError
Fail = namedtuple("Fail", "message")

NA, DIV0, VALUE, NAME, NUM, CALC = E("#N/A"), E("#DIV/0!"), E("#VALUE!"), E("#NAME?"), E("#NUM!"), E("#CALC!")

# Arrays built by formulas (the parser has no array literals).
TFT = "MAKEARRAY(1,3,LAMBDA(r,c,c<>2))"            # TRUE, FALSE, TRUE
TENS = "MAKEARRAY(1,3,LAMBDA(r,c,c*10))"           # 10, 20, 30
TWO = "MAKEARRAY(1,2,LAMBDA(r,c,c))"               # 1, 2
WITH_NA = "MAKEARRAY(1,3,LAMBDA(r,c,IF(c=2,NA(),c)))"        # 1, #N/A, 3
WITH_DIV0 = "MAKEARRAY(1,3,LAMBDA(r,c,IF(c=2,1/0,c)))"       # 1, #DIV/0!, 3


@pytest.fixture(scope="module")
def sheet():
    """A1:C2 = 1..6 row by row; A3 the empty text; A4 'abc'; A5 #N/A; A6 TRUE; A7 2.5; A8 'FALSE'; A9 1e300;
    B3 a formula; column D blank; F1:F3 = 'x', #DIV/0!, ''."""
    vm = vorpane.Vm()
    vm.set_sheet("Sheet1")
    for row, values in enumerate(([1, 2, 3], [4, 5, 6]), start=1):
        for col, v in enumerate(values, start=1):
            vm.set_cell(row, col, v)
    for row, v in enumerate(["", "abc", NA, True, 2.5, "FALSE", 1e300], start=3):
        vm.set_cell(row, 1, v)
    vm.set_cell_formula(3, 2, "=A1+1")
    vm.set_cell(1, 6, "x")
    vm.set_cell(2, 6, DIV0)
    vm.set_cell(3, 6, "")
    return vm


def ev(vm, formula):
    try:
        vm.set_cell_formula(60, 1, formula)
    except ValueError as e:
        return Fail(str(e))
    return spilled(vm, 60, 1)


def check(vm, formula, expected):
    got = ev(vm, formula)
    if isinstance(expected, float) and math.isnan(expected):
        assert isinstance(got, float) and math.isnan(got), formula
        return
    assert got == expected, formula
    assert type(got) is type(expected), formula


LOGICAL = [
    ("=AND()", Fail("AND requires at least 1 argument")),
    ("=OR()", Fail("OR requires at least 1 argument")),
    ("=XOR()", Fail("XOR requires at least 1 argument")),
    ('=AND(1, "FALSE")', False),   # a typed TRUE or FALSE text is read as that logical
    ('=AND("")', VALUE),           # any other typed text is #VALUE!
    ("=AND(TRUE, D1)", True),      # a referenced blank is passed over
    ("=OR(D1, D2)", VALUE),        # and with no logical left at all, #VALUE!
    ("=AND(1/0, NA())", DIV0),
    ("=AND(FALSE, NA())", NA),
    ("=OR(TRUE, NA())", NA),
    ("=AND(NA(), A1:A2)", NA),
    ("=AND(NA(), NOT(1, 2))", Fail("NOT requires 1 argument")),
    ("=AND(MAKEARRAY(1,3,LAMBDA(r,c,c-2)))", False),        # -1, 0, 1
    ("=OR(MAKEARRAY(1,3,LAMBDA(r,c,c-2)))", True),
    ("=XOR(MAKEARRAY(1,3,LAMBDA(r,c,c-2)))", False),
    ("=XOR(TRUE, TRUE)", False),
    ("=XOR(TRUE, TRUE, TRUE)", True),
    (f"=AND({WITH_NA})", NA),
    ("=NOT(D1)", True),
    ('=NOT("FALSE")', True),
    # A typed text is a logical only when it spells one.
    ('=NOT("true")', False), ('=NOT("a")', VALUE), ('=NOT("1")', VALUE), ('=NOT(A4)', VALUE), ('=NOT(A8)', True),
    ('=AND("a")', VALUE), ('=OR(TRUE, "a")', VALUE), ('=XOR("a")', VALUE), ('=AND(TRUE, "TRUE")', True),
    ("=NOT(1/0)", DIV0),
    (f"=NOT({WITH_NA})", [False, NA, False]),
    ("=NOT()", Fail("NOT requires 1 argument")),
    ("=NOT(1, 2)", Fail("NOT requires 1 argument")),
    ("=TRUE(A1:A2)", Fail("TRUE takes no arguments")),
    ("=FALSE(1/0)", Fail("FALSE takes no arguments")),
    ("=TRUE()", True),
]


@pytest.mark.parametrize("formula, expected", LOGICAL)
def test_logical_functions(sheet, formula, expected):
    check(sheet, formula, expected)


CONDITIONAL = [
    # A range where one value is wanted is taken cell by cell, and the results spill.
    ("=IFERROR(A1:A2, 7)", [1, 4]),
    ("=IFNA(A1:A2, 7)", [1, 4]),
    ("=IFS(A1:A2, 7)", [7, 7]),
    ("=SWITCH(A1:A2, 1, 2)", [2, NA]),
    ('=IFERROR(ABS("x"), 7)', 7),
    ("=IFNA(NOT(1, 2), 7)", Fail("NOT requires 1 argument")),
    ("=IFERROR(1/0, 7)", 7),
    ("=IFNA(1/0, 7)", DIV0),
    ("=IFNA(A5, 7)", 7),
    ("=IFERROR(D1, NA())", 0),  # a formula that lands on a blank shows 0
    ('=IFERROR(IFERROR(1/0, ABS("x")), 8)', 8),
    ("=IFERROR(1/0)", Fail("IFERROR requires 2 arguments")),
    ("=IFNA(1, 2, 3)", Fail("IFNA requires 2 arguments")),
    (f"=IFERROR({WITH_DIV0}, 0)", [1, 0, 3]),
    # A shorter array is stretched with #N/A, which IFERROR replaces only where it is needed.
    (f"=IFERROR({WITH_DIV0}, {TWO})", [1, 2, 3]),
    (f"=IFERROR({TENS}, {TWO})", [10, 20, 30]),
    (f"=IFERROR({WITH_DIV0}, NOT(1, 2))", Fail("NOT requires 1 argument")),
    (f"=IFNA({WITH_NA}, 0)", [1, 0, 3]),
    (f"=IFNA({WITH_DIV0}, 0)", [1, DIV0, 3]),
    ("=IFS(1)", Fail("IFS requires an even number of arguments")),
    ("=IFS(1, 2, 3)", Fail("IFS requires an even number of arguments")),
    ("=IFS(FALSE, 1, TRUE, 2)", 2),
    ("=IFS(1/0, 1, TRUE, 2)", DIV0),  # an error condition is the answer, never passed over
    ("=IFS(FALSE, 1, NA(), 2, TRUE, 3)", NA),
    ("=IFS(TRUE, 1, 1/0, 2)", 1),  # decided before the error
    ("=IFS(TRUE, 1, NOT(), 2)", Fail("NOT requires 1 argument")),
    ("=IFS(TRUE, 1, FALSE, 1/0)", 1),
    (f'=IFS({TFT}, "a", TRUE, "b")', ["a", "b", "a"]),
    ('=IFS(MAKEARRAY(1,2,LAMBDA(r,c,FALSE)), "a")', [NA, NA]),
    ('=IFS(MAKEARRAY(1,2,LAMBDA(r,c,FALSE)), "a", 1/0, "b")', [DIV0, DIV0]),
    (f'=IFS(MAKEARRAY(1,3,LAMBDA(r,c,TRUE)), "a", {TWO}, "b")', ["a", "a", "a"]),
    (f'=IFS({TFT}, "a", {TWO}, "b")', ["a", "b", "a"]),
    (f'=IFS({TFT}, {TWO}, TRUE, "b")', [1, "b", NA]),
    ("=SWITCH(1, 2)", Fail("SWITCH requires at least 3 arguments")),
    ('=SWITCH(2, 1, "a", 2, "b")', "b"),
    ('=SWITCH(3, 1, "a", 2, "b")', NA),
    ('=SWITCH(3, 1, "a", 2, "b", "d")', "d"),
    ('=SWITCH("abc", "ABC", 1, 0)', 1),
    ("=SWITCH(2, 2.0, 1, 0)", 1),
    ('=SWITCH("1", 1, 1, 0)', 0),
    ("=SWITCH(TRUE, 1, 1, 0)", 0),
    ("=SWITCH(NA(), 1, 1)", NA),
    ("=SWITCH(NA(), 1, 1, 9)", NA),  # an error to switch on wins over the default
    ("=SWITCH(1, 1, 5, NA())", 5),
    ('=SWITCH(MAKEARRAY(1,4,LAMBDA(r,c,IF(c=3,NA(),c))), 1, "x", 2, "y")', ["x", "y", NA, NA]),
    ('=SWITCH(MAKEARRAY(1,4,LAMBDA(r,c,IF(c=3,NA(),c))), 1, "x", 2, "y", "z")', ["x", "y", NA, "z"]),
    (f'=SWITCH({TENS}, {TENS}, "m", NOT(), "n")', Fail("NOT requires 1 argument")),  # every case is evaluated
    (f'=SWITCH({TENS}, {TENS}, "m", 99, NA())', ["m", "m", "m"]),  # a result only where its case matched
    (f'=SWITCH({TENS}, {TWO}, "m")', [NA, NA, NA]),
]


@pytest.mark.parametrize("formula, expected", CONDITIONAL)
def test_conditional_functions(sheet, formula, expected):
    check(sheet, formula, expected)


ARMS = [
    ("=IF(TRUE, 1, 1/0)", 1),
    ("=IF(FALSE, 1/0, 2)", 2),
    ("=IF(FALSE, 1)", False),
    ("=IF(0, 1, 2)", 2),
    ('=IF("no", 1, 2)', VALUE),
    ("=IF(1/0, NA(), NA())", DIV0),
    ("=IF(1)", Fail("IF requires 2 or 3 arguments")),
    ("=IF(1, 2, 3, 4)", Fail("IF requires 2 or 3 arguments")),
    (f"=IF({TFT}, 1, {TENS})", [1, 20, 1]),
    (f"=IF({TFT}, {TWO}, {TENS})", [1, 20, NA]),  # the shorter branch stretched with #N/A
    (f"=IF({TFT}, 1)", [1, False, 1]),
    (f"=IF({WITH_NA}, 1, 0)", [1, NA, 1]),
    (f"=IF({TFT}, 1, NOT())", Fail("NOT requires 1 argument")),
    ("=IF(TRUE, A1:A2)", [1, 4]),  # the range's block, as a range alone gives
    ("=T(42)", ""),
    ("=T(TRUE)", ""),
    ("=T(1/0)", DIV0),  # an error passes on
    ("=T(D1)", ""),
    ('=T("hi")', "hi"),
    ("=T(A1:A2)", ["", ""]),  # cell by cell
    ("=T()", Fail("T requires 1 argument")),
    ("=COUNTA()", Fail("COUNTA requires at least 1 argument")),
    ("=COUNTA(A1:A8)", 8),                 # the empty text and #N/A count
    ("=COUNTA(D1:D5, F1:F3)", 3),
    (f"=COUNTA({TENS}, D1)", 3),
    ("=ROUNDDOWN(3.14159, 2)", 3.14),
    ("=ROUNDDOWN(1234, -2)", 1200),
    ("=ROUNDDOWN(-1.5, 0)", -1),
    ("=ROUNDDOWN(2.75, 0)", 2),
    ("=ROUNDDOWN(-2.75, 1)", -2.7),
    ("=ROUNDDOWN(2.75, 1.9)", 2.7),
    ("=ROUNDDOWN(1/0, 2)", DIV0),
    ('=ROUNDDOWN("x", 2)', VALUE),
    ('=ROUNDDOWN(NOT(), "y")', Fail("NOT requires 1 argument")),
    ('=ROUNDDOWN(1, "y")', VALUE),
    ("=ROUNDDOWN(1)", Fail("ROUNDDOWN requires 2 arguments")),
    # digit counts past the reach of a double: the value itself, or 0, never NaN
    ("=ROUNDDOWN(2.5, 400)", 2.5),
    ("=ROUNDDOWN(0, 400)", 0),
    ("=ROUNDDOWN(A9, 300)", 1e300),
    ("=ROUNDDOWN(2.5, -400)", 0),
    ("=ROUNDDOWN(-2.5, -400)", 0),
]


@pytest.mark.parametrize("formula, expected", ARMS)
def test_dispatcher_arms(sheet, formula, expected):
    check(sheet, formula, expected)


SCOPES = [
    ("=LET(x, 2, x*3)", 6),
    ("=LET(x, 2, y, 3, x*y)", 6),
    ("=LET(x, 1, y, x+1, y)", 2),
    ("=LET(x, 10, LET(x, 1, y, x+1, y))", 2),
    ("=LET(x, 1, x, 2, x)", 2),
    ("=LET(x, 1)", Fail("LET requires an odd number of arguments: LET(name, val, ..., result)")),
    ("=LET(x, 1, y, 2)", Fail("LET requires an odd number of arguments: LET(name, val, ..., result)")),
    ("=LET(1, 2, 3)", VALUE),  # no names
    ("=LET(A1, 2, 3)", VALUE),
    ("=LET(x, 5, x())", 5),
    ("=LET(pi, 3, pi)", 3),
    ("=LET(f, LAMBDA(x, x*2), f)", CALC),  # a LAMBDA left as the value
    ("=LET(f, LAMBDA(x, x*2), f(3))", 6),
    ("=LAMBDA(x, x+1)", CALC),
    ("=LAMBDA(x, x+1)(1, 2)", VALUE),  # more arguments than parameters
    ("=LAMBDA(x, y, IF(ISOMITTED(y), x, x+y))(4)", VALUE),  # fewer arguments than parameters
    ("=LAMBDA(x, y, IF(ISOMITTED(y), x, x+y))(4, 1)", 5),
    ("=LAMBDA(x, y, IF(ISOMITTED(y), x, x+y))(4, )", 4),
    ("=LAMBDA(x, y, y)(4, )", 0),  # an empty argument: omitted, read as Empty
    ("=LAMBDA(x, x, x)(1, 2)", 2),
    ("=LAMBDA(x)(1)", VALUE),  # no body
    ("=LAMBDA(1, 2)(3)", VALUE),  # no parameter names
    ("=LAMBDA(x, x)(NOT())", Fail("NOT requires 1 argument")),
    ("=ISOMITTED(z)", False),
    ("=ISOMITTED(1)", False),
    ("=ISOMITTED()", Fail("ISOMITTED requires 1 argument")),
    ("=LET(a, 1, LAMBDA(b, a+b)(2))", 3),
]


@pytest.mark.parametrize("formula, expected", SCOPES)
def test_let_and_lambda(sheet, formula, expected):
    check(sheet, formula, expected)


def test_no_binding_outlives_a_failed_formula(sheet):
    # Stopped by a size limit inside the binding, or given an error value from it.
    large = "SEQUENCE(5000, 5000)"
    for failing in (f"=LET(x, 5, {large})", f"=LAMBDA(x, {large})(5)",
                    f"=MAKEARRAY(2, 2, LAMBDA(x, c, IF(x=2, {large}, 1)))",
                    f"=MAP(A1:C1, LAMBDA(x, IF(x=3, {large}, x)))"):
        assert isinstance(ev(sheet, failing), Fail), failing
        assert ev(sheet, "=x") == NAME
        assert ev(sheet, "=ISOMITTED(x)") is False
    for erring in ('=LET(x, 5, ABS("x"))', '=MAP(A1:C1, LAMBDA(x, IF(x=3, ABS("x"), x)))'):
        assert isinstance(ev(sheet, erring), (E, list)), erring
        assert ev(sheet, "=x") == NAME
        assert ev(sheet, "=ISOMITTED(x)") is False


LAMBDA_APPLYING = [
    ("=MAP(A1:C1, LAMBDA(x, x*10))", [10, 20, 30]),
    ("=MAP(A1, LAMBDA(x, x*10))", 10),
    ("=MAP(A1:A2, A1:B1, LAMBDA(a, b, a+b))", [2, 6]),
    ("=MAP(A1:A2, A1:C1, LAMBDA(a, b, a+b))", VALUE),  # arrays of unequal length
    ("=MAP(A1:A2, A1:B1, LAMBDA(a, a))", VALUE),
    ("=MAP(A1:C1, LAMBDA(a, b, ISOMITTED(b)))", VALUE),  # one parameter per array
    ("=MAP(A1:C1)", Fail("MAP requires at least 2 arguments")),
    ("=MAP(A1:C1, 1)", VALUE),  # no LAMBDA
    ("=MAP(A1:B1048576, LAMBDA(x, 1))", Fail("Range too large (2097152 cells); maximum is 1,000,000")),
    ("=REDUCE(0, A1:C2, LAMBDA(acc, x, acc+x))", 21),
    ("=REDUCE(5, D1:D1, LAMBDA(a, x, a))", 5),
    ("=REDUCE(0, 1)", Fail("REDUCE requires 3 arguments: REDUCE(initial, array, LAMBDA(acc,x,body))")),
    ("=REDUCE(0, A1:C1, LAMBDA(a, x, a+x), NA())", 6),
    ("=REDUCE(0, A1:C1, LAMBDA(a, x, IF(x=2, 1/0, x)))", 3),
    ("=SCAN(0, A1:C1, LAMBDA(acc, x, acc+x))", [1, 3, 6]),
    ("=SCAN(0, A1, LAMBDA(acc, x, acc+x))", 1),
    ("=SCAN(0, 1)", Fail("SCAN requires 3 arguments: SCAN(initial, array, LAMBDA(acc,x,body))")),
    ("=BYROW(A1:C2, LAMBDA(r, SUM(r)))", [6, 15]),
    ("=BYCOL(A1:C2, LAMBDA(c, SUM(c)))", [5, 7, 9]),
    ("=BYCOL(A1:A2, LAMBDA(c, COUNTA(c)))", 2),             # one column: the value itself
    ("=BYROW(MAKEARRAY(2,2,LAMBDA(r,c,r+c)), LAMBDA(r, SUM(r)))", [5, 7]),
    ("=BYROW(C1:A1, LAMBDA(r, SUM(r)))", 0),               # inner bounds reversed: each row is empty
    ("=BYROW(A2:A1, LAMBDA(r, 1))", 0),
    ("=BYCOL(B1:A1, NA())", 0),                         # nothing to apply: the LAMBDA is never read
    ("=BYROW(A1:C2)", Fail("BYROW requires 2 arguments")),
    ("=BYROW(A1:XFD1048576, LAMBDA(r, 1))", Fail("BYROW range exceeds the element limit")),
    ("=BYCOL(A1:XFD1048576, LAMBDA(c, 1))", Fail("BYCOL range exceeds the element limit")),
    ("=BYROW(A1:C2, LAMBDA(r, IF(SUM(r)>10, NOT(), 1)))", Fail("NOT requires 1 argument")),
    ("=MAKEARRAY(2, 3, LAMBDA(r, c, r*10+c))", [11, 12, 13, 21, 22, 23]),
    ("=MAKEARRAY(1, 1, LAMBDA(r, c, 7))", 7),
    ("=MAKEARRAY(2, 2, LAMBDA(r, c, IF(r=2, 1/0, r)))", [1, 1, DIV0, DIV0]),
    ("=MAKEARRAY(0, 3, LAMBDA(r, c, 1))", VALUE),
    ("=MAKEARRAY(2.5, 3, LAMBDA(r, c, 1))", VALUE),
    ("=MAKEARRAY(-1, 3, LAMBDA(r, c, 1))", VALUE),
    ('=MAKEARRAY("x", 3, LAMBDA(r, c, 1))', VALUE),
    ("=MAKEARRAY(10000001, 1, LAMBDA(r, c, 1))", Fail("MAKEARRAY dimensions exceed the element limit")),
    ("=MAKEARRAY(4294967296, 4294967296, LAMBDA(r, c, 1))", Fail("MAKEARRAY dimensions are too large")),
    ("=MAKEARRAY(2, 3)", Fail("MAKEARRAY requires 3 arguments")),
    ("=MAKEARRAY(1, 2, LAMBDA(r, 1))", VALUE),
]


@pytest.mark.parametrize("formula, expected", LAMBDA_APPLYING)
def test_lambda_applying_functions(sheet, formula, expected):
    check(sheet, formula, expected)


def test_makearray_at_its_element_limit(sheet):
    assert ev(sheet, "=TYPE(MAKEARRAY(10000000, 1, LAMBDA(r, c, 1)))") == 64


INFORMATION = [
    ("=ISBLANK(D1)", True),
    ("=ISBLANK(A3)", False),
    ("=ISBLANK(NOT())", Fail("NOT requires 1 argument")),
    ("=ISERR(A5)", False),  # every error but #N/A
    ("=ISERR()", Fail("ISERR requires 1 argument")),
    ('=ISERROR(ABS("x"))', True),
    ('=ISNA(ABS("x"))', False),
    ("=ISNA(F2)", False),
    ('=ISNONTEXT(ABS("x"))', True),
    ("=ISNONTEXT(A3)", False),
    ("=ISTEXT(A4)", True),
    ("=ISNUMBER(A7)", True),
    ('=ISNUMBER("1")', False),
    ("=ISLOGICAL(A6)", True),
    ("=ISEVEN(2.9)", True),
    ("=ISODD(-3)", True),
    ("=ISEVEN(-4)", True),
    ("=ISEVEN(D1)", True),
    ("=ISEVEN(TRUE)", False),
    ('=ISEVEN("abc")', VALUE),
    ("=ISODD(A5)", NA),
    ("=ISODD(A9)", NUM),
    ("=ISODD()", Fail("ISODD requires 1 argument")),
    ("=ERROR.TYPE(5)", NA),
    ('=ERROR.TYPE(ABS("x"))', 3),
    ("=ERROR.TYPE(1/0)", 2),
    ("=ERROR.TYPE(A5)", 7),
    ("=TYPE(1/0)", 16),
    ("=TYPE(A4)", 2),
    ("=TYPE(A6)", 4),
    ("=TYPE(D1)", 1),
    (f"=TYPE({TENS})", 64),
    ("=TYPE(NOT())", Fail("NOT requires 1 argument")),
    ("=N(A7)", 2.5),
    ("=N(A6)", 1),
    ("=N(A4)", 0),
    ("=N(A5)", NA),
    ("=NA()", NA),
    ("=NA(1)", Fail("NA takes no arguments")),
    ("=ISREF(A1)", True),
    ("=ISREF(A1:B2)", True),
    ("=ISREF(OFFSET(A1,1,1))", True),
    ("=ISREF(SUM(A1))", False),
    ("=ISREF(1)", False),
    ("=ISFORMULA(B3)", True),
    ("=ISFORMULA(A1)", False),
    ("=ISFORMULA(Z99)", False),
    ("=ISFORMULA(A3:B4)", [False, True, False, False]),
    ("=ISFORMULA(B4:A3)", vorpane.ExcelError("#CALC!")),
    ("=ISFORMULA(1)", False),
    ("=ISFORMULA(A1:B1048576)", Fail("Range too large (2097152 cells); maximum is 1,000,000")),
    ("=SHEET()", 1),
    ("=SHEET(SUM(A1))", 1),
    ('=SHEET("x")', VALUE),
    ("=SHEETS(A1)", 1),
    ("=SHEETS(1)", VALUE),
    ("=SHEET(1, 2)", Fail("SHEET requires 0 or 1 argument")),
    ('=CELL("address")', "$A$1"),
    ('=CELL("ROW", C7)', 7),
    ('=CELL("row", B2:D9)', 2),
    ('=CELL("row", D9:B2)', 2),  # corners in either order: one range, as Excel reads it
    ('=CELL("col", AB3)', 28),
    ('=CELL("address", AB3)', "$AB$3"),
    ('=CELL("type", D1)', "b"),
    ('=CELL("type", A4)', "l"),
    ('=CELL("type", A1)', "v"),
    ('=CELL("contents", A7)', 2.5),
    ('=CELL("width")', 8),
    ('=CELL("filename")', ""),
    ('=CELL("nonsense")', 0),
    ('=CELL(1/0)', 0),
    ('=CELL()', Fail("CELL requires 1 or 2 arguments")),
    ('=INFO("RELEASE")', "1.0.14"),
    ('=INFO("osversion")', "windows"),
    ('=INFO("recalc")', "Automatic"),
    ('=INFO("directory")', NA),
    ("=INFO(NOT())", Fail("NOT requires 1 argument")),
]


@pytest.mark.parametrize("formula, expected", INFORMATION)
def test_information_functions(sheet, formula, expected):
    check(sheet, formula, expected)


def test_sheet_numbers_and_recalculation():
    vm = vorpane.Vm()  # starts with Sheet1
    vm.set_sheet("Two")
    vm.set_sheet("Three")
    vm.set_cell(1, 1, 3)
    vm.set_cell_formula(1, 2, "=SHEET()")
    vm.set_cell_formula(1, 3, "=SHEETS()")
    vm.set_cell_formula(2, 1, "=IF(A1>0, A1*2, 0)")
    vm.set_cell_formula(2, 2, "=LET(v, A1, IFERROR(1/(v-3), -1))")
    vm.recalculate()
    assert [vm.get_cell(1, 2), vm.get_cell(1, 3), vm.get_cell(2, 1), vm.get_cell(2, 2)] == [3, 3, 6, -1]
    vm.set_cell(1, 1, -1)
    vm.recalculate()
    assert [vm.get_cell(2, 1), vm.get_cell(2, 2)] == [0, -0.25]
