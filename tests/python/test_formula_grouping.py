"""PERCENTOF: the sum of a subset over the sum of a whole, each through SUM."""

import datetime

import pytest

from vorpane import ExcelError

from formula_checks import Msg, check
from test_formula_arrays import column, make_sheet


NA, VALUE, DIV0 = ExcelError("#N/A"), ExcelError("#VALUE!"), ExcelError("#DIV/0!")


@pytest.fixture(scope="module")
def sheet():
    """A1:A4 1,3,4,8; B1:B2 0,0; C1:C2 1,#N/A; D1 'x'; E1 #NUM! (what a non-finite number is in a cell)."""
    return make_sheet({
        **column("A", [1, 3, 4, 8]), **column("B", [0, 0]), **column("C", [1, ExcelError("#N/A")]),
        "D1": "x", "E1": ExcelError("#NUM!"),
    })


@pytest.mark.parametrize("formula, expected", [
    ("=PERCENTOF(A1:A2, A1:A4)", 0.25),
    ("=PERCENTOF(A1:A4, A1:A4)", 1),
    ("=PERCENTOF(A1, B1:B2)", ExcelError("#DIV/0!")),
    ("=PERCENTOF(D1:D1, A1:A4)", 0),  # a text cell of a range adds nothing
    ("=PERCENTOF(E1, A1:A4)", ExcelError("#NUM!")),
    ("=PERCENTOF(A1:A4, E1)", ExcelError("#NUM!")),
    ("=PERCENTOF(C1:C2, A1:A4)", NA),
    ("=PERCENTOF(A1:A4, C1:C2)", NA),
    ("=PERCENTOF(\"a\", A1:A4)", VALUE),  # SUM gives #VALUE!
    ("=PERCENTOF(A1:A4)", Msg("PERCENTOF requires 2 arguments")),
    ("=PERCENTOF(A1, A2, A3)", Msg("PERCENTOF requires 2 arguments")),
])
def test_percentof(sheet, formula, expected):
    check(sheet, formula, expected)



@pytest.fixture(scope="module")
def table():
    """A1:D7 'Reg','Kind','Q','P' / 'b','x',1,10 / 'a','y',2,20 / 'A','x',3,30 / 'b','y',4,40 /
    10,'x',5,50 / 2,'x',6,60; E1:E2 #N/A,#N/A; F1:F2 '1',1."""
    cells = {}
    for r, values in enumerate([["Reg", "Kind", "Q", "P"], ["b", "x", 1, 10], ["a", "y", 2, 20], ["A", "x", 3, 30],
                                ["b", "y", 4, 40], [10, "x", 5, 50], [2, "x", 6, 60]], start=1):
        cells.update({f"{c}{r}": v for c, v in zip("ABCD", values)})
    return make_sheet({**cells, **column("E", [NA, NA]), **column("F", ["1", 1])})


# Results are row-major; the width is F + C * items (F + C for VSTACK).
GROUPBY_CASES = [
    # Loose key equality (a joins A, the first key seen is shown), then ascending: numbers, then texts
    # without regard to case.
    ("=GROUPBY(A2:A7, C2:C7, SUM)", [2, 6, 10, 5, "a", 5, "b", 5]),
    ("=GROUPBY(A2:A7, C2:C7, \"sum\", 0, 0, -1)", ["b", 5, "a", 5, 10, 5, 2, 6]),
    ("=GROUPBY(E1:E2, C2:C3, SUM)", [NA, 1, NA, 2]),  # error keys never join
    ("=GROUPBY(F1:F2, C2:C3, SUM)", [1, 2, "1", 1]),  # text 1 and number 1: two groups, numbers first
    # A date is its serial: Float 1, Date 1 and Integer 1 make one group, labelled by the first.
    ("=GROUPBY(VSTACK(AVERAGE(1), DATE(1900,1,1), 1), VSTACK(10, 20, 30), SUM)", [1.0, 60]),
    ("=GROUPBY(VSTACK(DATE(1900,1,1), AVERAGE(1), 1), VSTACK(10, 20, 30), SUM)", [datetime.date(1900, 1, 1), 60]),
    ("=GROUPBY(A1:A7, C1:C7, SUM, 1)", ["Reg", "Q", 2, 6, 10, 5, "a", 5, "b", 5]),
    ("=GROUPBY(A1:A7, C1:C7, SUM, 3)", ["Reg", "Q", 2, 6, 10, 5, "a", 5, "b", 5]),
    ("=GROUPBY(A2:B3, C2:C3, SUM, 2)", ["Field1", "Field2", "Values", "a", "y", 2, "b", "x", 1]),
    ("=GROUPBY(A2:A3, C2:D3, HSTACK(SUM, AVERAGE), 2)",
     ["Field1", "Value1-1", "Value1-2", "Value2-1", "Value2-2", "a", 2, 20, 2.0, 20.0, "b", 1, 10, 1.0, 10.0]),
    ("=GROUPBY(A2:A3, C2:D3, VSTACK(SUM, AVERAGE), 2)",
     ["Field1", "Value1", "Value2", "a", 2, 20, "a", 2.0, 20.0, "b", 1, 10, "b", 1.0, 10.0]),
    ("=GROUPBY(A2:B5, C2:C5, SUM, 0, 2)",
     ["A", "x", 3, "A", "Subtotal", 3, "a", "y", 2, "a", "Subtotal", 2,
      "b", "x", 1, "b", "y", 4, "b", "Subtotal", 5, "Total", 0, 10]),
    ("=GROUPBY(A2:B5, C2:C5, SUM, 0, -2)",
     ["Total", 0, 10, "A", "Subtotal", 3, "A", "x", 3, "a", "Subtotal", 2, "a", "y", 2,
      "b", "Subtotal", 5, "b", "x", 1, "b", "y", 4]),
    ("=GROUPBY(A2:A3, C2:C3, SUM, 0, 2)", ["a", 2, "b", 1, "Total", 3]),  # one field: like 1
    ("=GROUPBY(A2:B5, C2:C5, SUM, 0, 0, HSTACK(1, -1))", ["a", "y", 2, "A", "x", 3, "b", "y", 4, "b", "x", 1]),
    ("=GROUPBY(A2:A3, C2:C3, LAMBDA(x, t, SUM(x)/SUM(t)))", ["a", 2 / 3, "b", 1 / 3]),
    # A filter that leaves no rows: header and totals over empty lists.
    ("=GROUPBY(A1:A3, C1:C3, SUM, 1, 1, 1, C2:C3>100)", ["Reg", "Q", "Total", 0]),
    ("=GROUPBY(A1:A3, C1:C3, AVERAGE, 1, 1, 1, C2:C3>100)", ["Reg", "Q", "Total", DIV0]),
    ("=GROUPBY(A1:A3, C1:C3, MAX, 1, 1, 1, C2:C3>100)", ["Reg", "Q", "Total", 0]),  # MAX of no number: 0
    ("=GROUPBY(A2:A3, C2:C3, SUM, 0, 0, 1, C2:C3>100)", ExcelError("#CALC!")),
    ("=GROUPBY(A2:A7, C2:C7, SUM, 0, 0, 1, C2:C7>3)", [2, 6, 10, 5, "b", 4]),
    ("=GROUPBY(A2:A7, C2:C7, PERCENTOF)", VALUE),
    # Refusals.
    ("=GROUPBY(A2:A7, C2:C7)", VALUE),
    ("=GROUPBY(A2:A7, C2:C6, SUM)", VALUE),
    ("=GROUPBY(A2:A7, C2:C7, SUM(1))", VALUE),
    ("=GROUPBY(A1:A1, C1:C1, SUM, 1)", VALUE),
    ("=GROUPBY(A2:A7, C2:C7, SUM, 4)", VALUE),
    ("=GROUPBY(A2:A7, C2:C7, SUM, , 0)", [2, 6, 10, 5, "a", 5, "b", 5]),  # left empty: the default
    ("=GROUPBY(A2:A7, C2:C7, SUM, 0, 3)", VALUE),
    ("=GROUPBY(A2:A7, C2:C7, SUM, 0, 0, 2)", VALUE),
    ("=GROUPBY(A2:B5, C2:C5, SUM, 0, 0, HSTACK(1, -1, 1))", VALUE),
    ("=GROUPBY(A2:A7, C2:C7, SUM, 0, 0, 1, C2:C3>1)", VALUE),
    ("=GROUPBY(A2:A7, C2:C7, SUM, 0, 0, 1, C2:C7>0, NA())", [2, 6, 10, 5, "a", 5, "b", 5]),  # never evaluated
]


@pytest.mark.parametrize("formula, expected", GROUPBY_CASES)
def test_groupby(table, formula, expected):
    check(table, formula, expected)


PIVOTBY_CASES = [
    # Keys ascending without regard to case; A joins a; no header detected (the first value is a
    # number), labels shown.
    ("=PIVOTBY(A2:A5, B2:B5, C2:C5, SUM)", [0, "x", "y", "a", 3, 2, "b", 1, 4]),
    # A text over numbers is a header row, dropped; with one field on each axis no labels.
    ("=PIVOTBY(A1:A5, B1:B5, C1:C5, SUM)", ["a", 3, 2, "b", 1, 4]),
    # A date is its serial: Float 1, Date 1 and Integer 1 are one row.
    ("=PIVOTBY(VSTACK(AVERAGE(1), DATE(1900,1,1), 1), VSTACK(\"c\", \"c\", \"c\"), VSTACK(10, 20, 30), SUM, 0)",
     [1.0, 60]),
    ("=PIVOTBY(A2:A5, B2:B5, C2:C5, SUM, 2, 0, 1, 1)",
     [0, "x", "y", "Total", "a", 3, 2, 0, "b", 1, 4, 0, "Total", 4, 6, 10]),
    ("=PIVOTBY(A2:A5, B2:B5, C2:C5, SUM, 2, 1)", [0, "x", "y", "Total", "a", 3, 2, 5, "b", 1, 4, 5]),
    ("=PIVOTBY(A2:A5, B2:B5, C2:C5, HSTACK(SUM, COUNT), 0)", ["a", 3, 1, 2, 1, "b", 1, 1, 4, 1]),
    ("=PIVOTBY(A2:A5, B2:B5, C2:C5, VSTACK(SUM, COUNT), 0)", ["a", 3, 2, "a", 1, 1, "b", 1, 4, "b", 1, 1]),
    # Sorted by the aggregate, descending; ties keep their order; an empty cell sums to 0.
    ("=PIVOTBY(A2:A7, B2:B7, C2:C7, SUM, 0, 0, -2)", [2, 6, 0, "b", 1, 4, "a", 3, 2, 10, 5, 0]),
    ("=PIVOTBY(A2:A5, B2:B5, C2:C5, HSTACK(SUM, COUNT), 0, 0, -2)", ["b", 1, 1, 4, 1, "a", 3, 1, 2, 1]),
    # PERCENTOF by column (default), by row, of everything.
    ("=PIVOTBY(A2:A5, B2:B5, C2:C5, PERCENTOF, 0, 0, 1, 0, 1)", ["a", 0.75, 2 / 6, "b", 0.25, 4 / 6]),
    ("=PIVOTBY(A2:A5, B2:B5, C2:C5, PERCENTOF, 0, 0, 1, 0, 1, C2:C5>0, 1)", ["a", 0.6, 0.4, "b", 0.2, 0.8]),
    ("=PIVOTBY(A2:A5, B2:B5, C2:C5, PERCENTOF, 0, 0, 1, 0, 1, C2:C5>0, 2)", ["a", 0.3, 0.2, "b", 0.1, 0.4]),
    ("=PIVOTBY(A2:A5, B2:B5, C2:C5, PERCENTOF, 0, 0, 1, 0, 1, C2:C5>0, )", ["a", 0.75, 2 / 6, "b", 0.25, 4 / 6]),
    ("=PIVOTBY(A2:A5, B2:B5, C2:C5, \"percentof\")", VALUE),
    ("=PIVOTBY(A2:A7, B2:B7, C2:C7, MAX)",  # 10 and 2 have no y: MAX of no number is 0
     [0, "x", "y", 2, 6, 0, 10, 5, 0, "a", 3, 2, "b", 1, 4]),
    # Two column fields: subtotal columns after each first-field value, labels from the last field.
    ("=PIVOTBY(B2:B5, A2:B5, C2:C5, SUM, 2, 0, 1, 2, 1)",
     [0, "y", "Subtotal", "x", "Subtotal", "x", "y", "Subtotal", "Total",  # a before A, as they came
      "x", 0, 0, 3, 3, 1, 0, 1, 0,
      "y", 2, 2, 0, 0, 0, 4, 4, 0,
      "Total", 2, 2, 3, 3, 1, 4, 5, 10]),
    # Refusals.
    ("=PIVOTBY(A2:A5, B2:B5, C2:C5)", VALUE),
    ("=PIVOTBY(A2:A5, B2:B5, C2:C4, SUM)", VALUE),
    ("=PIVOTBY(A2:A5, B2:B5, C2:C5, SUM, )", [0, "x", "y", "a", 3, 2, "b", 1, 4]),  # left empty: the default
    ("=PIVOTBY(A2:A5, B2:B5, C2:C5, SUM, 1, 0, HSTACK(1, 2))", VALUE),
    ("=PIVOTBY(A2:A5, B2:B5, C2:C5, SUM, 1, 0, 0)", VALUE),
    ("=PIVOTBY(A2:A5, B2:B5, C2:C5, SUM, 1, 2)", VALUE),
    ("=PIVOTBY(A2:A5, B2:B5, C2:C5, SUM, 1, 0, 1, -2)", VALUE),
    ("=PIVOTBY(A2:A5, B2:B5, C2:C5, SUM, 1, 0, 1, 0, 1, C2:C3>0)", VALUE),
    ("=PIVOTBY(A2:A5, B2:B5, C2:C5, SUM, 1, 0, 1, 0, 1, C2:C5>0, 5)", VALUE),
]


@pytest.mark.parametrize("formula, expected", PIVOTBY_CASES)
def test_pivotby(table, formula, expected):
    check(table, formula, expected)
