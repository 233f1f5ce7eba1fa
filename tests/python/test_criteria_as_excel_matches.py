"""Criteria as Excel matches them, in every function that takes one: an ordering with a text compares
texts in text order without regard to case (numbers, blanks and logicals never match it), "<>" with a
pattern picks what the pattern does not match, a number or date in a criterion is read as typed
entry, and a database criteria cell picks the texts that begin with its text ("=text" the text
itself)."""
import pytest

import vorpane
from vorpane import ExcelError

FRUITS = ["apple", "apricot", "banana", "avocado", "cherry"]


@pytest.fixture(scope="module")
def vm():
    vm = vorpane.Vm()
    for row, v in enumerate(FRUITS, start=1):
        vm.set_cell(row, 1, v)                      # A1:A5 the fruits
        vm.set_cell(row, 2, row)                    # B1:B5 1..5
    for row, v in enumerate(["Banana", 7, True, "Cherry", "APRICOT", None], start=1):
        if v is not None:
            vm.set_cell(row, 3, v)                  # C1:C6 texts mixed with a number, a logical, a blank
    for row, v in enumerate([45306, 45350, 45400], start=1):
        vm.set_cell(row, 4, v)                      # D1:D3 serials of 15 Jan, 28 Feb, 18 Apr 2024
    # A database F1:H6 and criteria ranges in J:M.
    table = [["Dept", "Region", "Amt"], ["Sales Ops", "North", 10], ["Sales", "South", 20],
             ["Presales", "North", 40], ["sales", "west", 80], ["Support", "North", 160]]
    for r, row in enumerate(table, start=1):
        for c, v in enumerate(row, start=6):
            vm.set_cell(r, c, v)
    for col, (header, criterion) in enumerate([("Dept", "Sales"), ("Dept", "=Sales"), ("Dept", "S?les"),
                                                ("Region", ">O"), ("Dept", "<>*sales*")], start=10):
        vm.set_cell(1, col, header)
        vm.set_cell(2, col, criterion)
    return vm


@pytest.mark.parametrize("formula, expected", [
    # orderings with a text: Excel's text order, letter case ignored
    ('=COUNTIF(A1:A5,"<c")', 4),
    ('=COUNTIF(A1:A5,"<C")', 4),
    ('=COUNTIF(A1:A5,">=b")', 2),
    ('=COUNTIF(A1:A5,">apricot")', 3),
    ('=COUNTIF(A1:A5,"<=apricot")', 2),
    ('=COUNTIF(C1:C6,"<c")', 2),                    # Banana, APRICOT: 7, TRUE and the blank never match
    ('=COUNTIF(C1:C6,">a")', 3),
    ('=COUNTIFS(A1:A5,">a",A1:A5,"<b")', 3),
    ('=SUMIF(A1:A5,">=b",B1:B5)', 8),
    ('=SUMIFS(B1:B5,A1:A5,">av",A1:A5,"<ch")', 7),
    ('=AVERAGEIF(A1:A5,"<b",B1:B5)', 7 / 3),
    ('=AVERAGEIFS(B1:B5,A1:A5,"<c")', 2.5),
    ('=MAXIFS(B1:B5,A1:A5,"<B")', 4),
    ('=MINIFS(B1:B5,A1:A5,">=c")', 5),
    # "<>" with a pattern: what the pattern does not match, numbers and blanks included
    ('=COUNTIF(A1:A5,"<>*an*")', 4),
    ('=COUNTIF(A1:A5,"<>a*")', 2),
    ('=COUNTIF(C1:C6,"<>*e*")', 5),                 # all but Cherry: 7, TRUE and the blank too
    ('=SUMIF(A1:A5,"<>?????",B1:B5)', 14),
    # numbers and dates in a criterion read as typed entry
    ('=COUNTIF(D1:D3,">=2/1/2024")', 2),
    ('=COUNTIF(D1:D3,"<15-Mar-2024")', 2),
    ('=COUNTIF(B1:B5,"> 3")', 2),
    ('=COUNTIF(B1:B5,"<c")', 0),                    # numbers never match a text criterion
    # the lookup functions' wildcard modes
    ('=MATCH("*an*",A1:A5,0)', 3),
    ('=XLOOKUP("b*",A1:A5,B1:B5,,2)', 3),
    ('=XMATCH("?pple",A1:A5,2)', 1),
])
def test_conditional_functions(vm, formula, expected):
    vm.set_cell_formula(20, 1, formula)
    vm.recalculate()
    assert vm.get_cell(20, 1) == pytest.approx(expected)


@pytest.mark.parametrize("formula, expected", [
    # "Sales" begins Sales Ops, Sales and sales; "=Sales" is Sales and sales only
    ("=DSUM(F1:H6,\"Amt\",J1:J2)", 110),
    ("=DSUM(F1:H6,\"Amt\",K1:K2)", 100),
    ("=DCOUNT(F1:H6,\"Amt\",J1:J2)", 3),
    ("=DAVERAGE(F1:H6,3,K1:K2)", 50),
    ("=DSUM(F1:H6,\"Amt\",L1:L2)", 110),            # a pattern begins the text as well
    ("=DSUM(F1:H6,\"Amt\",M1:M2)", 100),            # South, west (text order, any case)
    ("=DSUM(F1:H6,\"Amt\",N1:N2)", 160),            # <>*sales*: Support only
    ("=DGET(F1:H6,\"Amt\",J1:J2)", ExcelError("#NUM!")),
    ("=DMAX(F1:H6,\"Amt\",J1:J2)", 80),
])
def test_database_criteria(vm, formula, expected):
    vm.set_cell_formula(21, 1, formula)
    vm.recalculate()
    assert vm.get_cell(21, 1) == expected


def test_database_text_criterion_exact_with_equals(vm):
    # One record begins with "Presales": DGET finds it by its beginning, and "=Presale" finds nothing.
    vm.set_cell(1, 16, "Dept")
    vm.set_cell(2, 16, "Pre")
    vm.set_cell_formula(22, 1, '=DGET(F1:H6,"Amt",P1:P2)')
    vm.set_cell(1, 17, "Dept")
    vm.set_cell(2, 17, "=Presale")
    vm.set_cell_formula(23, 1, '=DGET(F1:H6,"Amt",Q1:Q2)')
    vm.recalculate()
    assert vm.get_cell(22, 1) == 40
    assert vm.get_cell(23, 1) == ExcelError("#VALUE!")
