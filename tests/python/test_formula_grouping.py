"""PERCENTOF: the sum of a subset over the sum of a whole, each through SUM."""

import pytest

from vorpane import ExcelError

from formula_checks import Msg, check
from test_formula_arrays import column, make_sheet


@pytest.fixture(scope="module")
def sheet():
    """A1:A4 1,3,4,8; B1:B2 0,0; C1:C2 1,#N/A; D1 'x'; E1 a float infinity."""
    return make_sheet({
        **column("A", [1, 3, 4, 8]), **column("B", [0, 0]), **column("C", [1, ExcelError("#N/A")]),
        "D1": "x", "E1": float("inf"),
    })


@pytest.mark.parametrize("formula, expected", [
    ("=PERCENTOF(A1:A2, A1:A4)", 0.25),
    ("=PERCENTOF(A1:A4, A1:A4)", 1),
    ("=PERCENTOF(A1, B1:B2)", ExcelError("#DIV/0!")),
    ("=PERCENTOF(D1:D1, A1:A4)", 0),  # a text cell of a range adds nothing
    ("=PERCENTOF(E1, A1:A4)", ExcelError("#NUM!")),
    ("=PERCENTOF(A1:A4, E1)", ExcelError("#NUM!")),
    ("=PERCENTOF(C1:C2, A1:A4)", Msg("#N/A")),
    ("=PERCENTOF(A1:A4, C1:C2)", Msg("#N/A")),
    ("=PERCENTOF(\"a\", A1:A4)", Msg("#VALUE!")),  # SUM gives #VALUE!, which fails as its text
    ("=PERCENTOF(A1:A4)", Msg("PERCENTOF requires 2 arguments")),
    ("=PERCENTOF(A1, A2, A3)", Msg("PERCENTOF requires 2 arguments")),
])
def test_percentof(sheet, formula, expected):
    check(sheet, formula, expected)
