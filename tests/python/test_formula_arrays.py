"""Dynamic-array worksheet functions through Vm.set_cell_formula: SORT, SORTBY and UNIQUE; FILTER;
the slicing and reshaping functions; HSTACK, VSTACK, SEQUENCE, RANDARRAY and SINGLE. Each case is a
formula and the value it leaves in its cell (arrays as row-major lists, where the kind of every
element counts), or the exact failure message it raises."""

import pytest

import vorpane
from vorpane import ExcelError

from formula_checks import Msg, check, evaluate

NA, VALUE, NUM, CALC = ExcelError("#N/A"), ExcelError("#VALUE!"), ExcelError("#NUM!"), ExcelError("#CALC!")


def make_sheet(cells):
    vm = vorpane.Vm()
    vm.set_sheet("Sheet1")
    for address, value in cells.items():
        letters = address.rstrip("0123456789")
        col = 0
        for ch in letters:
            col = col * 26 + ord(ch) - ord("A") + 1
        vm.set_cell(int(address[len(letters):]), col, value)
    return vm


def column(letter, values, first=1):
    return {f"{letter}{i}": v for i, v in enumerate(values, start=first) if v is not None}


def row(letters, values, number=1):
    return {f"{c}{number}": v for c, v in zip(letters, values) if v is not None}


@pytest.fixture(scope="module")
def sorting():
    """A1:A5 3,'b',1,'a',2; B1:C3 'b',1 / 'a',2 / 'B',3; D1:E3 10,1 / '5a',2 / 9,3;
    F1:F6 'a','b','A',1,1.0,'b'; G1:G3 #N/A,#N/A,1; H1:I4 1,'x' / 2,'y' / 1,'X' / 3,'z';
    J1:L2 1,3,1 / 2,4,2; M1:N2 5,5 / 5,5; P1:T1 5,4,3,2,1; U1:W4 'w',1,4 / 'x',2,3 / 'y',1,2 / 'z',2,1;
    X1:Y3 '10','a' / 9,'b' / 100,'c'."""
    return make_sheet({
        **column("A", [3, "b", 1, "a", 2]),
        **column("B", ["b", "a", "B"]), **column("C", [1, 2, 3]),
        **column("D", [10, "5a", 9]), **column("E", [1, 2, 3]),
        **column("F", ["a", "b", "A", 1, 1.0, "b"]), **column("G", [NA, NA, 1]),
        **column("H", [1, 2, 1, 3]), **column("I", ["x", "y", "X", "z"]),
        **row("JKL", [1, 3, 1]), **row("JKL", [2, 4, 2], 2),
        **row("MN", [5, 5]), **row("MN", [5, 5], 2),
        **row("PQRST", [5, 4, 3, 2, 1]),
        **column("U", ["w", "x", "y", "z"]), **column("V", [1, 2, 1, 2]), **column("W", [4, 3, 2, 1]),
        **column("X", ["10", 9, 100]), **column("Y", ["a", "b", "c"]),
    })


SORT_CASES = [
    # One column: numbers first, the other values after them in their own order (before them descending).
    ("=SORT(A1:A5)", [1, 2, 3, "a", "b"]), ("=SORT(A1:A5, , -1)", ["b", "a", 3, 2, 1]),
    ("=SORT(A1:A5, NA(), 1, NA())", [1, 2, 3, "a", "b"]),  # the vector path reads no index
    ("=SORT(A1:A5, , 0)", VALUE), ("=SORT(A1:A5, , 2)", VALUE), ("=SORT(A1:A5, , TRUE)", VALUE),
    ("=SORT(A1:A5, , )", [1, 2, 3, "a", "b"]), ("=SORT(A1:A5, , 1.0)", [1, 2, 3, "a", "b"]),
    # Grid rows by a column, texts byte by byte (capitals first); numeric text sorts as its number.
    ("=SORT(B1:C3)", ["a", 2, "b", 1, "B", 3]), ("=SORT(B1:C3, 2, -1)", ["B", 3, "a", 2, "b", 1]),
    ("=SORT(X1:Y3)", [9, "b", 100, "c", "10", "a"]),  # a text after every number
    ("=SORT(B1:C3, 0)", VALUE), ("=SORT(B1:C3, 1.5)", VALUE), ("=SORT(B1:C3, 3)", VALUE), ("=SORT(B1:C3, )", ["a", 2, "b", 1, "B", 3]),  # left empty: 1
    ("=SORT(B1:C3, 2.0)", ["b", 1, "a", 2, "B", 3]),
    # By column: the columns reordered by a row; every row keeps its place. Ties keep their order.
    ("=SORT(J1:L2, 2, -1, TRUE)", [3, 1, 1, 4, 2, 2]), ("=SORT(J1:L2, 3, 1, TRUE)", VALUE),
    ("=SORT(V1:W4)", [1, 4, 1, 2, 2, 3, 2, 1]),
    ("=SORT()", Msg("SORT requires 1 argument")), ("=SORT(B1:C3, XMATCH(1))", Msg("XMATCH requires 2 to 4 arguments")),
    ("=SORTBY(A1:A5, P1:T1)", [2, "a", 1, "b", 3]),
    ("=SORTBY(A1:A5, P1:S1)", VALUE),
    ("=SORTBY(B1:C3, B1:C3)", VALUE),
    ("=SORTBY(B1:C3, P1:R1)", VALUE),
    ("=SORTBY(B1:C3, C1:C3, -1)", ["B", 3, "a", 2, "b", 1]),
    ("=SORTBY(U1:U4, V1:V4, 1, W1:W4)", ["y", "w", "z", "x"]), ("=SORTBY(U1:U4, V1:V4, 1, W1:W4, -1)", ["w", "y", "x", "z"]),
    ("=SORTBY(U1:U4, V1:V4)", ["w", "y", "x", "z"]), ("=SORTBY(U1:U4, V1:V4, 3)", VALUE),
    ("=SORTBY(U1:U4, V1:V4, )", ["w", "y", "x", "z"]),  # left empty: ascending ("=SORTBY(U1:W4, V1:V4, -1)", ["x", 2, 3, "z", 2, 1, "w", 1, 4, "y", 1, 2]),
    ("=SORTBY(U1:U4)", Msg("SORTBY requires at least 2 arguments")),
    # Texts compare ignoring case, numbers by value; error values are always kept.
    ("=UNIQUE(F1:F6)", ["a", "b", 1]), ("=UNIQUE(G1:G5)", [NA, NA, 1, 0]), ("=UNIQUE(A1)", 3),
    ("=UNIQUE(F1:F6, NA())", NA), ("=UNIQUE(F1:F6, , NA())", NA),
    # Rows compared unless by_col; exactly_once keeps what occurs once, #CALC! when nothing does.
    ("=UNIQUE(H1:I4)", [1, "x", 2, "y", 3, "z"]), ("=UNIQUE(H1:I4, , TRUE)", [2, "y", 3, "z"]),
    ("=UNIQUE(H1:I4, TRUE)", [1, "x", 2, "y", 1, "X", 3, "z"]),
    ("=UNIQUE(J1:L2, FALSE, TRUE)", [1, 3, 1, 2, 4, 2]), ("=UNIQUE(J1:L2, TRUE)", [1, 3, 2, 4]),
    ("=UNIQUE(J1:L2, TRUE, TRUE)", [3, 4]),
    ("=UNIQUE(M1:N2, , TRUE)", CALC), ("=UNIQUE(M1:N2, TRUE)", [5, 5]), ("=UNIQUE(M1:N2)", [5, 5]),
    ("=UNIQUE(P1:T1)", [5, 4, 3, 2, 1]), ("=UNIQUE(G1:G3, , TRUE)", [NA, NA, 1]),
    ("=UNIQUE()", Msg("UNIQUE requires 1 argument")), ("=UNIQUE(H1:I4, XMATCH(1))", Msg("XMATCH requires 2 to 4 arguments")),
]


@pytest.mark.parametrize("formula, expected", SORT_CASES)
def test_sort_sortby_unique(sorting, formula, expected):
    check(sorting, formula, expected)


def test_sort_keeps_every_row_when_numbers_and_texts_mix(sorting):
    # 10, "5a", 9 compare as 9 < 10 but "10" < "5a" < "9": no consistent order, yet every row stays.
    for formula in ("=SORT(D1:E3)", "=SORT(D1:E3, 1, -1)", "=SORTBY(D1:D3, D1:D3)"):
        got = evaluate(sorting, formula)
        expected = [10, 1, "5a", 2, 9, 3] if "E3" in formula else [10, "5a", 9]
        assert sorted(map(str, got)) == sorted(map(str, expected)), formula


@pytest.fixture(scope="module")
def filtering():
    """A1:A5 'a'..'e'; B1:B5 1, 5, 'x', #N/A, blank; C1:C5 2, 1, 0, 5, 2; D1:D3 TRUE, FALSE, TRUE;
    E1 FALSE; F1:H1 TRUE, FALSE, TRUE."""
    return make_sheet({
        **column("A", list("abcde")), **column("B", [1, 5, "x", NA, None]), **column("C", [2, 1, 0, 5, 2]),
        **column("D", [True, False, True]), "E1": False, **row("FGH", [True, False, True]),
    })


FILTER_CASES = [
    ("=FILTER(A1:B3, B1:B3>2)", ["b", 5, "c", "x"]),  # a text is above every number
    # An error among the flags is FILTER's value, a text flag #VALUE!; blank cells compare as 0.
    ("=FILTER(A1:B5, B1:B5>2)", NA), ("=FILTER(A1:A5, B1:B5)", VALUE), ("=FILTER(A1:A5, B1:B5-C1:C5)", VALUE),
    ("=FILTER(A1:A5, IFERROR(B1:B5>=0, FALSE))", ["a", "b", "c", "e"]), ("=FILTER(A1:A3, B1:B3<>1)", ["b", "c"]),
    ("=FILTER(A1:A3, (B1:B3>0)*(C1:C3<3))", ["a", "b", "c"]), ("=FILTER(A1:A3, (B1:B3>0)+(C1:C3<1))", ["a", "b", "c"]),
    ("=FILTER(A1:A3, (B1:B3>2)*TRUE)", ["b", "c"]), ("=FILTER(A1:A5, TRUE*(C1:C5=2))", ["a", "e"]),
    # Conditions of different lengths stretch with #N/A, which FILTER then gives.
    ("=FILTER(A1:A5, (B1:B5>2)*(C1:C3>1))", NA), ("=FILTER(A1:A5, C1:C5>B1:B2)", NA),
    ("=FILTER(SEQUENCE(3), B1-C1)", [1, 2, 3]), ("=FILTER(SEQUENCE(3), B1-B1)", CALC),
    ("=FILTER(A1:A5, C1:C5>9)", CALC), ("=FILTER(A1:A5, C1:C5>9, \"none\")", "none"), ("=FILTER(A1:A5, C1:C5>9, )", CALC),
    ("=FILTER(A1:A5, C1:C5>4, NA(), NA())", "d"),  # if_empty only when nothing is kept
    ("=FILTER(A1:A5, C1:C5>9, XMATCH(1))", Msg("XMATCH requires 2 to 4 arguments")),
    ("=FILTER(A1:A5)", Msg("FILTER requires at least 2 arguments")),
    ("=FILTER(NA(), C1:C5>1)", VALUE),  # the include's size is checked before any data value
    ("=FILTER(A1:A5 & \"\", XMATCH(1))", Msg("XMATCH requires 2 to 4 arguments")),
    # Rows by an include of one column as tall as the data, columns by one of one row as wide,
    # ranges and computed data alike; any other include is #VALUE!.
    ("=FILTER(A1:B5, F1:G1)", ["a", "b", "c", "d", "e"]),
    ("=FILTER(A1:C3, F1:H1)", ["a", 2, "b", 1, "c", 0]), ("=FILTER(B3:A1, B1:B3>2)", ["b", 5, "c", "x"]),
    ("=FILTER(A1:A5, 1)", ["a", "b", "c", "d", "e"]), ("=FILTER(A1:B5, 1)", VALUE),
    ("=FILTER(SEQUENCE(3, 2), D1:D3)", [1, 2, 5, 6]), ("=FILTER(SEQUENCE(3, 2), D1:D3=TRUE)", [1, 2, 5, 6]),
    ("=FILTER(SEQUENCE(3, 2), E1:F1)", [2, 4, 6]),
    ("=FILTER(SEQUENCE(3, 2), MAKEARRAY(1, 2, LAMBDA(r, c, c=2)))", [2, 4, 6]),
    ("=FILTER(SEQUENCE(3, 2), MAKEARRAY(3, 1, LAMBDA(r, c, r<>2)))", [1, 2, 5, 6]),
    ("=FILTER(SEQUENCE(3, 2), SEQUENCE(6))", VALUE),
    ("=FILTER(SEQUENCE(3), D1:D3)", [1, 3]), ("=FILTER(SEQUENCE(1, 3), F1:H1)", [1, 3]),
    ("=FILTER(SEQUENCE(1, 3), D1:D3)", VALUE), ("=FILTER(SEQUENCE(3), F1:H1)", VALUE),
    ("=FILTER(SEQUENCE(3), E1)", CALC), ("=FILTER(SEQUENCE(3), D1)", [1, 2, 3]),
    ("=FILTER(SEQUENCE(3), D1:D2)", VALUE),
]


@pytest.mark.parametrize("formula, expected", FILTER_CASES)
def test_filter(filtering, formula, expected):
    check(filtering, formula, expected)


@pytest.fixture(scope="module")
def shaping():
    """A1:B5 1..10 row by row; D1:F3 1..9 row by row; H1:J2 1, blank, 3 / 4, 5, blank; P1:T1 5..1;
    L1:O4 blank rows 1-2, then 1, blank, 2 / '', blank, 3, column O blank; V1:W2 '', blank / blank, 7;
    Z1 1e20."""
    cells = {f"{'AB'[(n - 1) % 2]}{(n + 1) // 2}": n for n in range(1, 11)}
    cells.update({f"{'DEF'[(n - 1) % 3]}{(n + 2) // 3}": n for n in range(1, 10)})
    cells.update({"H1": 1, "J1": 3, "H2": 4, "I2": 5, **row("PQRST", [5, 4, 3, 2, 1])})
    cells.update({"L3": 1, "N3": 2, "L4": "", "N4": 3, "V1": "", "W2": 7, "Z1": 1e20})
    return make_sheet(cells)


RESHAPE_CASES = [
    ("=TAKE(A1:B5, 2)", [1, 2, 3, 4]), ("=TAKE(A1:B5, -2)", [7, 8, 9, 10]), ("=TAKE(A1:B5, 9)", list(range(1, 11))),
    ("=TAKE(A1:B5, 5, -1)", [2, 4, 6, 8, 10]), ("=TAKE(A1:B5, 2.0)", [1, 2, 3, 4]), ("=TAKE(A1:B5, -1, 1)", 9),
    ("=TAKE(A1:B5, 0)", CALC),
    ("=TAKE(A1:B5, 1.5)", VALUE),
    ("=TAKE(A1:B5, TRUE)", VALUE),
    ("=TAKE(A1:B5, )", list(range(1, 11))),  # a count left out keeps the axis
    ("=TAKE(A1:B5, -9223372036854775808)", list(range(1, 11))),
    ("=TAKE(A1:B5)", Msg("TAKE requires 2 or 3 arguments")),
    ("=TAKE(MAKEARRAY(3, 1, LAMBDA(r, c, r)), 1)", 1),  # the first row of a column
    ("=DROP(A1:B5, 5)", CALC), ("=DROP(A1:B5, -1)", list(range(1, 9))), ("=DROP(A1:B5, 1, 1)", [4, 6, 8, 10]),
    ("=DROP(A1:B5, 0)", list(range(1, 11))),
    ("=DROP(A1:B5, 1, \"x\")", VALUE),
    ("=EXPAND(A1:B2, 3, 3)", [1, 2, NA, 3, 4, NA, NA, NA, NA]), ("=EXPAND(A1:B2, 3, 3, 0)", [1, 2, 0, 3, 4, 0, 0, 0, 0]),
    ("=EXPAND(A1:B2, 3)", [1, 2, 3, 4, NA, NA]), ("=EXPAND(A1:B2, 1)", VALUE), ("=EXPAND(A1:B2, 2, 1)", VALUE),
    ("=EXPAND(A1:B2, 2, 3, )", [1, 2, NA, 3, 4, NA]), ("=EXPAND(A1:B2, 1, 1, NA())", VALUE),
    ("=EXPAND(A1:B2, 3, 0)", VALUE),
    ("=EXPAND(A1:B2, 3, )", [1, 2, 3, 4, NA, NA]),
    ("=EXPAND(A1:B2, 2.5)", VALUE),
    ("=EXPAND(A1, 5000, 5000)", Msg("EXPAND: result too large (25000000 values; maximum is 16,777,216)")),
    ("=EXPAND(A1)", Msg("EXPAND requires 2 to 4 arguments")),
    ("=CHOOSECOLS(D1:F3, 3, 1)", [3, 1, 6, 4, 9, 7]), ("=CHOOSECOLS(D1:F3, -1)", [3, 6, 9]),
    ("=CHOOSECOLS(D1:F3, 0)", VALUE), ("=CHOOSECOLS(D1:F3, 4)", VALUE), ("=CHOOSECOLS(D1:F3, -4)", VALUE),
    ("=CHOOSECOLS(D1:F3, 1, NA())", VALUE), ("=CHOOSECOLS(D1:F3, 1.5)", VALUE),
    ("=CHOOSEROWS(D1:F3, -1, 1, 1)", [7, 8, 9, 1, 2, 3, 1, 2, 3]),
    ("=CHOOSEROWS(P1:T1, 2)", VALUE), ("=CHOOSECOLS(D1:D3, 1, 9)", VALUE), ("=CHOOSEROWS(P1:T1, -1, 0)", VALUE),
    ("=CHOOSECOLS(D1:F3)", Msg("CHOOSECOLS requires at least 2 arguments")),
    ("=CHOOSEROWS(D1:F3)", Msg("CHOOSEROWS requires at least 2 arguments")),
    ("=TOCOL(H1:J2)", [1, 0, 3, 4, 5, 0]), ("=TOCOL(H1:J2, , TRUE)", [1, 4, 0, 5, 3, 0]),
    ("=TOCOL(H1:J2, 1)", [1, 3, 4, 5]), ("=TOROW(H1:J2, 3, TRUE)", [1, 4, 5, 3]),
    ("=TOCOL(EXPAND(H1, 2, 2), 2)", 1), ("=TOCOL(H1:J2, 4)", VALUE), ("=TOCOL(H1:J2, 1.5)", VALUE),
    ("=TOCOL(H1:J2, \"x\")", VALUE),
    ("=TOCOL(NA(), 4)", VALUE),  # the ignore argument is read before the data
    ("=TOROW()", Msg("TOROW requires 1 to 3 arguments")),
    ("=WRAPROWS(SEQUENCE(5), 2)", [1, 2, 3, 4, 5, NA]), ("=WRAPCOLS(SEQUENCE(5), 2)", [1, 3, 5, 2, 4, NA]),
    ("=WRAPCOLS(SEQUENCE(5), 2, 0)", [1, 3, 5, 2, 4, 0]), ("=WRAPROWS(D1:F3, 4, \"-\")", VALUE),  # a block is no row or column to wrap
    ("=WRAPROWS(SEQUENCE(5), 0.9)", NUM),
    ("=WRAPCOLS(SEQUENCE(5), -3)", NUM),
    ("=WRAPROWS(D1:D5, 1000000000000000)",
     Msg("WRAPROWS: result too large (1000000000000000 values; maximum is 16,777,216)")),
    ("=WRAPCOLS(D1:D5, 1000000000000000)",
     Msg("WRAPCOLS: result too large (1000000000000000 values; maximum is 16,777,216)")),
    ("=WRAPCOLS(D1:D5)", Msg("WRAPCOLS requires 2 arguments")),
    ("=TRANSPOSE(D1:F2)", [1, 4, 2, 5, 3, 6]), ("=TRANSPOSE(F2:D1)", [1, 4, 2, 5, 3, 6]), ("=TRANSPOSE(5)", 5),
    ("=TRANSPOSE(SEQUENCE(2, 3))", [1, 4, 2, 5, 3, 6]), ("=TRANSPOSE(D1:F2, NA())", [1, 4, 2, 5, 3, 6]),
    ("=TRANSPOSE(A1:XFD2000)", Msg("TRANSPOSE: result too large (32768000 values; maximum is 16,777,216)")),
    ("=TRANSPOSE()", Msg("TRANSPOSE requires 1 argument")),
    ("=TRIMRANGE(L1:O4)", [1, 0, 2, "", 0, 3]), ("=TRIMRANGE(L1:O4, 0)", [0] * 6 + [1, 0, 2, "", 0, 3]),
    ("=TRIMRANGE(L1:O4, 3, 1)", [1, 0, 2, 0, "", 0, 3, 0]), ("=TRIMRANGE(L1:O2)", 0),
    ("=TRIMRANGE(V1:W2)", ["", 0, 0, 7]),  # empty text is not blank
    ("=TRIMRANGE(L1:O4, 4)", VALUE),
    ("=TRIMRANGE(L1:O4, 1, 0.5)", VALUE),
    ("=TRIMRANGE(L1:O4, , )", [1, 0, 2, "", 0, 3]),  # left empty: trim both ends
    ("=TRIMRANGE()", Msg("TRIMRANGE requires 1 to 3 arguments")),
]


@pytest.mark.parametrize("formula, expected", RESHAPE_CASES)
def test_slicing_and_reshaping(shaping, formula, expected):
    check(shaping, formula, expected)


GENERATE_CASES = [
    ("=HSTACK(D1:D3, E1:F2)", [1, 2, 3, 4, 5, 6, 7, NA, NA]),
    ("=VSTACK(D1:E2, F1:F3)", [1, 2, 4, 5, 3, NA, 6, NA, 9, NA]),
    ("=HSTACK(D1, E1, F1)", [1, 2, 3]), ("=VSTACK(D1, E1, F1)", [1, 2, 3]), ("=HSTACK(D1)", 1),
    ("=HSTACK(D1:D2, SEQUENCE(1, 2))", [1, 1, 2, 4, NA, NA]),
    ("=HSTACK()", Msg("HSTACK requires at least 1 argument")), ("=VSTACK()", Msg("VSTACK requires at least 1 argument")),
    ("=VSTACK(D1, XMATCH(1))", Msg("XMATCH requires 2 to 4 arguments")),
    ("=HSTACK(A1:A1000000, B1:Q1)", Msg("HSTACK: result too large (17000000 values; maximum is 16,777,216)")),
    ("=VSTACK(A1:XFD1, A1:A1000000)", Msg("VSTACK: result too large (16384016384 values; maximum is 16,777,216)")),
    ("=SEQUENCE(3)", [1, 2, 3]), ("=SEQUENCE(2, 3, 10, -2)", [10, 8, 6, 4, 2, 0]),
    ("=SEQUENCE(2, 2, 0.5)", [0.5, 1.5, 2.5, 3.5]), ("=SEQUENCE(1, 3, 0, 0.5)", [0, 0.5, 1]),
    ("=SEQUENCE(2.0)", [1, 2]), ("=SEQUENCE(3, 1, , 2)", [1, 3, 5]), ("=SEQUENCE(1)", 1),
    ("=SEQUENCE(0)", VALUE),
    ("=SEQUENCE(-1)", VALUE),
    ("=SEQUENCE(1.5)", VALUE),
    ("=SEQUENCE(\"3\")", VALUE),
    ("=SEQUENCE(3, )", [1, 2, 3]),
    ("=SEQUENCE(Z1)", Msg("SEQUENCE dimension is too large")),
    ("=SEQUENCE(4294967296, 4294967296)", Msg("SEQUENCE dimensions are too large")),
    ("=SEQUENCE(5000, 5000)", Msg("SEQUENCE: result too large (25000000 values; maximum is 16,777,216)")),
    ("=SEQUENCE(2, 2, \"x\")", VALUE),
    ("=SEQUENCE()", Msg("SEQUENCE requires at least 1 argument")),
    ("=RANDARRAY(2, 2, 5, 5)", [5.0, 5.0, 5.0, 5.0]), ("=RANDARRAY(1, 2, 4, 4, TRUE)", [4, 4]),
    ("=RANDARRAY(1, 1, 3)", VALUE),
    ("=RANDARRAY(0)", VALUE),
    ("=RANDARRAY(Z1)", Msg("RANDARRAY dimension is too large")),
    ("=RANDARRAY(4294967296, 4294967296, 2, 1)", VALUE),
    ("=RANDARRAY(4294967296, 4294967296)", Msg("RANDARRAY dimensions are too large")),
    ("=RANDARRAY(5000, 5000)", Msg("RANDARRAY: result too large (25000000 values; maximum is 16,777,216)")),
    ("=SINGLE(D1)", 1), ("=SINGLE(SEQUENCE(3))", 1), ("=SINGLE(D1:D3)", VALUE),
    ("=SINGLE(1, 2)", Msg("SINGLE requires 1 argument")),
]


@pytest.mark.parametrize("formula, expected", GENERATE_CASES)
def test_stacking_and_generation(shaping, formula, expected):
    check(shaping, formula, expected)


def test_randarray_draws_within_its_bounds(shaping):
    unit = evaluate(shaping, "=RANDARRAY()")
    assert type(unit) is float and 0 <= unit < 1
    dice = evaluate(shaping, "=RANDARRAY(3, 1, 1, 6, TRUE)")
    assert len(dice) == 3 and all(type(d) is int and 1 <= d <= 6 for d in dice)
    spread = evaluate(shaping, "=RANDARRAY(50, 1, -2, 2)")
    assert all(type(x) is float and -2 <= x < 2 for x in spread) and len(set(spread)) > 1
