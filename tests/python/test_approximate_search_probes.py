"""Approximate and binary lookups over keys that are out of order or mix texts, numbers, blanks and
errors: the answer is where Excel's bisection ends (inclusive bounds, probe at (lo + hi) / 2 rounded
down, a key of another kind passed over toward lo), not the best key a scan would pick. The comment
beside each case gives the probes."""

import pytest

import vorpane
from vorpane import ExcelError

NA = ExcelError("#N/A")
DIV0 = ExcelError("#DIV/0!")


@pytest.fixture(scope="module")
def vm():
    vm = vorpane.Vm()
    columns = {
        1: [1, 7, 3, 9, 5],                # A: numbers out of order
        2: [10, 70, 30, 90, 50],           # B: what VLOOKUP and LOOKUP answer
        3: ["a", 1, "b", 2, "c"],          # C: texts and numbers
        4: [1, NA, 3, NA, 5],              # D: numbers and errors
        5: [DIV0, 1, DIV0, 1, DIV0],       # E: the 1/(condition) idiom
        6: [9, 3, 7, 1, 5],                # F: meant descending, out of order
        7: [1, "x", 5, 7, "y", 9],         # G: numbers with texts among them
        8: [9, "a", 7, 3, 1],              # H: descending with a text
        9: [1, 9, 2, 3],                   # I: four keys: the first probe is the second key
        10: ["y", 1, 5, "x", 9],           # J: texts among numbers, out of order
    }
    for col, values in columns.items():
        for row, v in enumerate(values, start=1):
            vm.set_cell(row, col, v)
    # Row 20: a header row of texts, blanks and numbers (K20:Q20), answers below it.
    for col, v in zip(range(11, 18), ["x", None, 5, "m", None, 10, "z"]):
        if v is not None:
            vm.set_cell(20, col, v)
        vm.set_cell(21, col, f"col{col}")
    return vm


CASES = [
    ("=MATCH(6,A1:A5,1)", 3),             # 3 <= 6 right; 9 > 6 left
    ("=MATCH(8,A1:A5)", 3),               # the same probes
    ("=MATCH(10,A1:A5,1)", 5),            # 3, 9, 5 all right
    ("=VLOOKUP(6,A1:B5,2,TRUE)", 30),
    ("=LOOKUP(6,A1:A5,B1:B5)", 30),
    ("=MATCH(0,A1:A5,1)", NA),            # 3 left, 1 left
    ('=MATCH("bb",C1:C5,1)', 3),          # "b" right; 2 has no text at or after lo; "c" left
    ("=MATCH(1.5,C1:C5,1)", 2),           # "b" walks back to 1, right; 2 left
    ("=LOOKUP(4,D1:D5,B1:B5)", 30),       # 3 right; the error has no number from lo; 5 left
    ("=LOOKUP(2,E1:E5,B1:B5)", 90),       # the last 1 among the errors
    ("=MATCH(4,F1:F5,-1)", 3),            # 7 >= 4 right; 1 < 4 left
    ("=MATCH(2.5,I1:I4,1)", 1),           # mid (0 + 3) / 2 = 1: 9 left; 1 right
    ('=HLOOKUP("n",K20:Q21,2,TRUE)', "col14"),  # "m" right; 10 and the blank have no text; "z" left
    ("=HLOOKUP(7,K20:Q21,2,TRUE)", "col13"),    # "m" walks back to 5, right; 10 left; blank
    ("=XMATCH(7,G1:G6,0,2)", 4),          # 5 right; "y" walks back to 7, equal
    ("=XMATCH(6,G1:G6,1,2)", 4),          # the next larger: 7
    ("=XMATCH(6,G1:G6,-1,2)", 3),         # the next smaller: 5
    ('=XMATCH("x",G1:G6,0,2)', 2),        # 5 walks back to "x", equal
    ('=XMATCH("x",J1:J5,0,2)', NA),       # 5 walks back to "y", left: the "x" is never probed
    ('=MATCH("x",J1:J5,1)', NA),
    ('=MATCH("z",J1:J5,1)', 4),           # 5 walks back to "y", right; "x" right; 9 has no text from lo
    ('=XMATCH("y",G1:G6,0,2)', 5),
    ("=XMATCH(3,H1:H5,0,-2)", 4),         # descending: 7 > 3 right; 3 equal
    ("=XLOOKUP(6,A1:A5,B1:B5,,-1,2)", 30),
    ("=XLOOKUP(2,I1:I4,I1:I4,,0,2)", NA), # 9 left; 1 right: the 2 after 9 is never probed
]


@pytest.mark.parametrize("formula,expected", CASES)
def test_approximate_search_ends_where_excels_probes_end(vm, formula, expected):
    vm.set_cell_formula(40, 1, formula)
    got = vm.get_cell(40, 1)
    assert type(got) is type(expected) and got == expected, f"{formula}: {got!r}"
