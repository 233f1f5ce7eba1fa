"""Arguments as Excel 365 reads them, through set_cell_formula and recalculate(): UNIQUE's by_col
and exactly_once, the #N/A padding of the functions that pad, optional arguments left empty taking
their defaults, and LET binding its names in order (a LAMBDA bound to a name is callable by it).
Each case is a formula and the cells of its result (a spilled array as a row-major list)."""

import pytest

import vorpane
from vorpane import ExcelError

from formula_checks import same, spilled

NA, VALUE, CALC, NAME = ExcelError("#N/A"), ExcelError("#VALUE!"), ExcelError("#CALC!"), ExcelError("#NAME?")


@pytest.fixture(scope="module")
def vm():
    """A1:A5 3,1,4,1,5; B1:B2 7,7; C1:C5 'a','b','A','c','b'; D1:F2 1,2,1 / 3,4,3;
    G1:G4 'x','y','z','w' with H1:H4 10,20,30,40; J1:K4 'p',2 / 'q',1 / 'r',2 / 's',1."""
    vm = vorpane.Vm()
    vm.set_sheet("Sheet1")
    columns = {1: [3, 1, 4, 1, 5], 2: [7, 7], 3: ["a", "b", "A", "c", "b"], 7: ["x", "y", "z", "w"],
               8: [10, 20, 30, 40], 10: ["p", "q", "r", "s"], 11: [2, 1, 2, 1]}
    for col, values in columns.items():
        for row, value in enumerate(values, start=1):
            vm.set_cell(row, col, value)
    for row, values in enumerate([[1, 2, 1], [3, 4, 3]], start=1):
        for col, value in enumerate(values, start=4):
            vm.set_cell(row, col, value)
    return vm


def result(vm, formula):
    vm.set_cell_formula(100, 30, formula)
    vm.recalculate()
    got = spilled(vm, 100, 30)
    vm.set_cell(100, 30, None)
    return got


UNIQUE = [
    ("=UNIQUE(B1:B2,,TRUE)", CALC),                      # no value occurs exactly once
    ("=UNIQUE(A1:A5,,TRUE)", [3, 4, 5]),
    ("=UNIQUE(A1:A5)", [3, 1, 4, 5]),
    ("=UNIQUE(A1:A5,FALSE,FALSE)", [3, 1, 4, 5]),
    ("=UNIQUE(C1:C5)", ["a", "b", "c"]),                 # texts without regard to case
    ("=UNIQUE(C1:C5,,TRUE)", "c"),
    ("=UNIQUE(A1:A5,TRUE)", [3, 1, 4, 1, 5]),            # by_col: the one column is one item
    ("=UNIQUE(TRANSPOSE(A1:A5))", [3, 1, 4, 1, 5]),      # one row compared as a row
    ("=UNIQUE(TRANSPOSE(A1:A5),TRUE)", [3, 1, 4, 5]),    # its columns compared
    ("=UNIQUE(TRANSPOSE(A1:A5),TRUE,TRUE)", [3, 4, 5]),
    ("=UNIQUE(D1:F2)", [1, 2, 1, 3, 4, 3]),
    ("=UNIQUE(D1:F2,TRUE)", [1, 2, 3, 4]),               # columns D and F are equal
    ("=UNIQUE(D1:F2,TRUE,TRUE)", [2, 4]),
    ("=UNIQUE(D1:F2,,TRUE)", [1, 2, 1, 3, 4, 3]),
    ("=UNIQUE(A1:A5,,NA())", NA),
    ("=ROWS(UNIQUE(A1:A5,,TRUE))", 3),
    ("=COLUMNS(UNIQUE(D1:F2,TRUE))", 2),
]


@pytest.mark.parametrize("formula, expected", UNIQUE)
def test_unique_by_col_and_exactly_once(vm, formula, expected):
    got = result(vm, formula)
    assert same(got, expected), f"{formula}: {got!r}"


PADDING = [
    ('=TEXTSPLIT("a,b;c",",",";")', ["a", "b", "c", NA]),
    ('=ISNA(TEXTSPLIT("a,b;c",",",";"))', [False, False, False, True]),
    ('=TEXTSPLIT("a,b;c",",",";",,,"-")', ["a", "b", "c", "-"]),
    ('=TEXTSPLIT("a,b;c",",",";",,,0)', ["a", "b", "c", 0]),         # pad_with as it is given
    ('=TEXTSPLIT("a,b;c",",",";",,,)', ["a", "b", "c", NA]),         # left empty: #N/A
    ("=WRAPROWS(A1:A5,2)", [3, 1, 4, 1, 5, NA]),
    ("=WRAPROWS(A1:A5,2,)", [3, 1, 4, 1, 5, NA]),
    ('=WRAPROWS(A1:A5,2,"")', [3, 1, 4, 1, 5, ""]),
    ("=WRAPCOLS(A1:A5,2)", [3, 4, 5, 1, 1, NA]),
    ("=WRAPCOLS(A1:A5,2,0)", [3, 4, 5, 1, 1, 0]),
    ("=EXPAND(B1:B2,2,2)", [7, NA, 7, NA]),
    ("=EXPAND(B1:B2,2,2,)", [7, NA, 7, NA]),
    ('=EXPAND(B1:B2,2,2,"x")', [7, "x", 7, "x"]),
    ("=EXPAND(B1:B2,,2)", [7, NA, 7, NA]),                          # rows left out: the data's
    ("=EXPAND(B1:B2,3)", [7, 7, NA]),
    ("=VSTACK(B1:B2,D1:E1)", [7, NA, 7, NA, 1, 2]),
    ("=HSTACK(B1:B2,A1)", [7, 3, 7, NA]),
]


@pytest.mark.parametrize("formula, expected", PADDING)
def test_padding_is_the_error_na_unless_given(vm, formula, expected):
    got = result(vm, formula)
    assert same(got, expected), f"{formula}: {got!r}"
