"""Lookup and reference worksheet functions through Vm.set_cell_formula: XLOOKUP and XMATCH, MATCH,
LOOKUP, VLOOKUP and HLOOKUP, INDEX, CHOOSE and the reference information functions, OFFSET and
INDIRECT. Each case is a formula and the value it leaves in its cell (arrays as row-major lists),
or the exact failure message it raises."""

from collections import namedtuple

import pytest

import vorpane

from formula_checks import spilled

E = vorpane.ExcelError
Fail = namedtuple("Fail", "message")
NA, VALUE, REF, DIV0 = E("#N/A"), E("#VALUE!"), E("#REF!"), E("#DIV/0!")


def make_sheet(cells, formulas=()):
    vm = vorpane.Vm()
    vm.set_sheet("Sheet1")
    for address, value in cells.items():
        col = 0
        letters = address.rstrip("0123456789")
        for ch in letters:
            col = col * 26 + ord(ch) - ord("A") + 1
        vm.set_cell(int(address[len(letters):]), col, value)
    for row, col, text in formulas:
        vm.set_cell_formula(row, col, text)
    return vm


def column(letter, values):
    return {f"{letter}{i}": v for i, v in enumerate(values, start=1) if v is not None}


def check(vm, formula, expected):
    if isinstance(expected, Fail):
        with pytest.raises(ValueError) as failure:
            vm.set_cell_formula(200, 40, formula)
        assert str(failure.value) == expected.message, formula
        return
    vm.set_cell_formula(200, 40, formula)
    got = spilled(vm, 200, 40)
    assert type(got) is type(expected) and got == expected, f"{formula}: {got!r}"


@pytest.fixture(scope="module")
def xsheet():
    """A1:A3 1,3,5; B1:B3 10,30,50; C1:C3 5,3,5; D1:D2 'Bx','bx'; E1:E3 5,3,1; F1:F3 3,1,2;
    G1:G3 1,'x',5; H1:I2 1,2 / 3,4; J1:K2 10,20 / 30,40."""
    cells = {**column("A", [1, 3, 5]), **column("B", [10, 30, 50]), **column("C", [5, 3, 5]),
             **column("D", ["Bx", "bx"]), **column("E", [5, 3, 1]), **column("F", [3, 1, 2]),
             **column("G", [1, "x", 5]), "H1": 1, "I1": 2, "H2": 3, "I2": 4,
             "J1": 10, "K1": 20, "J2": 30, "K2": 40}
    return make_sheet(cells)


XLOOKUP_CASES = [
    ("=XMATCH(3, A1:A3)", 2), ("=XMATCH(4, A1:A3, -1)", 2), ("=XMATCH(4, A1:A3, 1)", 3), ("=XMATCH(9, A1:A3)", NA),
    ("=XMATCH(5, C1:C3, 0, -1)", 3), ("=XMATCH(6, C1:C3, -1, -1)", 1),
    ("=XMATCH(\"b*\", D1:D2, 2)", 1), ("=XMATCH(\"BX\", D1:D2)", 1),
    ("=XMATCH(1, A1:B2)", VALUE), ("=XMATCH(1, A1:A1)", 1),
    ("=XMATCH(3, A1:A3, 0, 2)", 2), ("=XMATCH(3, E1:E3, 0, 2)", NA), ("=XMATCH(3, E1:E3, 0, -2)", 2),
    ("=XMATCH(3, G1:G3, 0, 2)", NA),  # the text is passed over; the probes meet 1 and 5
    ("=XMATCH(\"a*\", A1:A3, 2, 2)", VALUE),  # wildcards with a binary search
    ("=XMATCH(3, A1:A3, 7)", VALUE),  # no such match_mode
    ("=XMATCH(3, A1:A3, 0, 3)", VALUE),  # no such search_mode
    ("=XMATCH(3, A1:A3, 0.5)", VALUE), ("=XMATCH(3, A1:A3, 7, 2)", VALUE),
    ("=XMATCH(3, Z1:Z3, 7, 2)", VALUE),
    ("=XMATCH(\"x\", A1:A3, 1)", NA), ("=XMATCH(\"x\", A1:A3)", NA),
    ("=XMATCH(3, A1:A3, , 1)", 2), ("=XMATCH(3, A1:A3, 0, )", 2),
    ("=XMATCH(3, A1:A3, \"1\")", 2), ("=XMATCH(3)", Fail("XMATCH requires 2 to 4 arguments")),
    ("=XLOOKUP(3, A1:A3, B1:B3)", 30), ("=XLOOKUP(3, A1:A3, B1:B2)", VALUE),
    ("=XLOOKUP(9, A1:A3, B1:B3, \"none\")", "none"), ("=XLOOKUP(9, A1:A3, B1:B3, , 0)", NA),
    ("=XLOOKUP(4, A1:A3, B1:B3, , -1)", 30), ("=XLOOKUP(3, H1:I2, J1:K2)", 30),
    ("=XLOOKUP(2, F1:F3, B1:B3, \"x\", 0, 2)", 50),  # unsorted: the probes 1 then 2 find it ("=XLOOKUP(9, A1:A3, B1:B3, \"x\", 0, 2)", "x"),
    ("=XLOOKUP(3, A1:A3, B1:B3, A1:A2)", 30),  # found: if_not_found is never read
    ("=XLOOKUP(1, A1:A3)", Fail("XLOOKUP requires 3 to 6 arguments")),
    # OFFSET arguments are read as the references they designate.
    ("=XLOOKUP(5, OFFSET(A1, 0, 0, 3, 1), OFFSET(A1, 0, 1, 3, 1))", 50),
    ("=XMATCH(3, OFFSET(A1, -1, 0, 3, 1))", REF),
]


@pytest.mark.parametrize("formula, expected", XLOOKUP_CASES)
def test_xlookup_and_xmatch(xsheet, formula, expected):
    check(xsheet, formula, expected)


@pytest.fixture(scope="module")
def classic():
    """A1:A4 1,3,3,5; B1:B4 a,b,c,d; C1:C4 5,3,3,1; D1:E4 as A and B; G1:G4 a,'b*',c,d;
    H1:H5 1,3,3,5,(empty) with I1:I5 a..e; J1:K4 'key',3,5,7 / w,x,y,z; M1:P2 keys 1,3,3,5 over a..d."""
    keys, letters = [1, 3, 3, 5], ["a", "b", "c", "d"]
    cells = {**column("A", keys), **column("B", letters), **column("C", [5, 3, 3, 1]),
             **column("D", keys), **column("E", letters), **column("G", ["a", "b*", "c", "d"]),
             **column("H", keys), **column("I", letters + ["e"]),
             **column("J", ["key", 3, 5, 7]), **column("K", ["w", "x", "y", "z"])}
    for i, (k, t) in enumerate(zip(keys, letters)):
        cells[f"{'MNOP'[i]}1"] = k
        cells[f"{'MNOP'[i]}2"] = t
    return make_sheet(cells)


CLASSIC_CASES = [
    ("=MATCH(3, A1:A4)", 3), ("=MATCH(3, A1:A4, 0)", 2), ("=MATCH(4, A1:A4, 1)", 3), ("=MATCH(0, A1:A4)", NA),
    ("=MATCH(2, C1:C4, -1)", 3), ("=MATCH(3, C1:C4, -1)", 3), ("=MATCH(2, C1:C4)", NA),
    ("=MATCH(3, A1:A4, TRUE)", VALUE), ("=MATCH(3, A1:A4, \"1\")", VALUE), ("=MATCH(3, A1:A4, 1.0)", 3),
    ("=MATCH(3, A1:A4, )", 2),
    ("=MATCH(\"b*\", B1:B4, 0)", 2), ("=MATCH(\"B\", B1:B4, 0)", 2), ("=MATCH(\"b~*\", G1:G4, 0)", 2),
    ("=MATCH(3, B1:B4)", NA), ("=MATCH(3, A1:B2)", VALUE), ("=MATCH(\"x\", A1:A4)", NA),
    ("=MATCH(3)", Fail("MATCH requires 2 or 3 arguments")),
    ("=LOOKUP(4, A1:A4, B1:B4)", "c"), ("=LOOKUP(3, A1:A4)", 3), ("=LOOKUP(0, A1:A4, B1:B4)", NA),
    ("=LOOKUP(4, A1:A4, C1:F1)", VALUE), ("=LOOKUP(9, H1:H5, I1:I5)", "d"), ("=LOOKUP(3, B1:B4)", NA),
    ("=LOOKUP(1)", Fail("LOOKUP requires 2 or 3 arguments")),
    ("=VLOOKUP(3, D1:E4, 2)", "c"), ("=VLOOKUP(3, D1:E4, 2, FALSE)", "b"), ("=VLOOKUP(4, D1:E4, 2, TRUE)", "c"),
    ("=VLOOKUP(3, D1:E4, 3)", REF), ("=VLOOKUP(3, D1:E4, 0)", VALUE), ("=VLOOKUP(3, D1:E4, 2, )", "b"),
    ("=VLOOKUP(0, D1:E4, 2)", NA), ("=VLOOKUP(\"x\", D1:E4, 2)", NA), ("=VLOOKUP(5, J1:K4, 2)", "y"),
    ("=VLOOKUP(5, J1:K4, 2, FALSE)", "y"), ("=VLOOKUP(3, A1:A4, 1, FALSE)", 3),
    ("=VLOOKUP(3, 5, 2)", VALUE),  # no table
    # A single cell is a table of one row and one column.
    ("=VLOOKUP(1, A2, 1, 3)", NA), ("=VLOOKUP(5, A2, 1)", 3), ("=VLOOKUP(3, A2, 1, FALSE)", 3),
    ("=VLOOKUP(3, A2, 2)", REF), ("=HLOOKUP(3, A2, 1, FALSE)", 3), ("=HLOOKUP(1, A2, 1, TRUE)", NA),
    ("=VLOOKUP(3, D1:E4)", Fail("VLOOKUP requires 3 or 4 arguments")),
    # VLOOKUP reads range_lookup before its bound check, HLOOKUP after it.
    ("=VLOOKUP(3, D1:E4, 3, 1/0)", REF), ("=VLOOKUP(3, D1:E4, 3, NA())", REF),
    ("=VLOOKUP(3, D1:E4, 3, XMATCH(1))", Fail("XMATCH requires 2 to 4 arguments")),
    ("=HLOOKUP(3, M1:P2, 3, NA())", REF),
    ("=HLOOKUP(3, M1:P2, 2)", "c"), ("=HLOOKUP(3, M1:P2, 2, FALSE)", "b"), ("=HLOOKUP(4, M1:P2, 1)", 3),
    ("=HLOOKUP(3, 5, 2)", VALUE),
    # Corners as written: keys run from the first corner towards the second, so a second corner
    # above (left of) the first leaves no key, and the bound is taken against the second corner.
    ("=VLOOKUP(3, D4:E1, 2, FALSE)", NA), ("=VLOOKUP(3, D4:E1, 2)", NA), ("=VLOOKUP(3, E1:D4, 1, FALSE)", REF),
    ("=HLOOKUP(3, P1:M2, 2, FALSE)", NA), ("=HLOOKUP(3, M2:P1, 1, FALSE)", REF),
    # Searches over ranges read in place: an absent cell is an Empty value, a search from the last
    # element finds the last of equal ones.
    ("=MATCH(Z9, H1:H5, 0)", 5), ("=XLOOKUP(Z9, H1:H5, I1:I5)", "e"), ("=XMATCH(3, A1:A4, 0, -1)", 3),
    ("=XLOOKUP(3, A1:A4, B1:B4, , 0, -1)", "c"), ("=XMATCH(\"?\", G1:G4, 2, -1)", 4),
]


@pytest.mark.parametrize("formula, expected", CLASSIC_CASES)
def test_match_lookup_vlookup_hlookup(classic, formula, expected):
    check(classic, formula, expected)


@pytest.fixture(scope="module")
def grid():
    """A1:C3 1..9 row by row; D1 holds =A1+1."""
    cells = {f"{'ABC'[(n - 1) % 3]}{(n - 1) // 3 + 1}": n for n in range(1, 10)}
    return make_sheet(cells, formulas=[(1, 4, "=A1+1")])


INDEX_CASES = [
    ("=INDEX(A1:C3, 2, 3)", 6), ("=INDEX(A1:C3, 2)", 4), ("=INDEX(A1:C3, 0, 2)", [2, 5, 8]),
    ("=INDEX(A1:C3, 2, 0)", [4, 5, 6]), ("=INDEX(A1:C3, 0, 0)", list(range(1, 10))), ("=INDEX(A1:C3, 4, 1)", REF),
    # A position's fraction is dropped and a numeric text is its number, as the reference form reads
    # them (ROW(INDEX(A1:C3, 2.9, 1)) is 2).
    ("=INDEX(A1:C3, -1, 1)", VALUE), ("=INDEX(A1:C3, 1.5, 1)", 1), ("=INDEX(A1:C3, \"2\", 1)", 4),
    ("=INDEX(A1:C3, 2.9, 3.2)", 6), ("=ROW(INDEX(A1:C3, 2.9, 1))", 2), ("=INDEX(A1:C3, \"x\", 1)", VALUE),
    ("=INDEX(A1:C3, 1E+300, 1)", REF), ("=INDEX(SEQUENCE(3), 2.5)", 2),
    ("=INDEX(A1:C3, 1, 1, 2)", REF), ("=INDEX(A1:C1, 2)", 2), ("=INDEX(C3:A1, 1, 1)", 1),
    ("=INDEX(C3:A1, 3, 2)", 8), ("=INDEX(A1:C3, NA())", NA),
    ("=INDEX(A1:C3, #REF!)", REF), ("=INDEX(A1:C3, 1/0)", DIV0), ("=INDEX(A1:C3, 1, NA())", NA),
    ("=INDEX(A1:C3, 1, 1, 1/0)", DIV0),
    ("=INDEX(SEQUENCE(2, 3), 2, 2)", 5),
    ("=INDEX(CHOOSE(1, A1:C3), 1, 5)", REF), ("=INDEX(CHOOSE(1, A1:C3), 2, 1)", 4),  # the chosen range keeps its rows
    ("=INDEX(A1:C1)", Fail("INDEX requires 2 to 4 arguments")),
    ("=CHOOSE(2, \"a\", \"b\", \"c\")", "b"), ("=CHOOSE(4, \"a\", \"b\", \"c\")", VALUE), ("=CHOOSE(0, \"a\")", VALUE),
    ("=CHOOSE(\"2\", \"a\", \"b\")", "b"), ("=CHOOSE(2, 1, A1:A3)", [1, 4, 7]), ("=CHOOSE(1, A1)", 1),
    ("=CHOOSE(\"x\", 1)", VALUE),
    # an array of indexes chooses element by element
    ("=CHOOSE(INDEX(A1:C3, 1, 0), 10, 20, 30)", [10, 20, 30]), ("=CHOOSE(INDEX(A1:C3, 0, 1), 10, 20)", [10, VALUE, VALUE]),
    ("=CHOOSE(1)", Fail("CHOOSE requires at least 2 arguments")),
    ("=ROW()", 200), ("=COLUMN()", 40), ("=ROW(C5)", 5), ("=COLUMN(C5:E9)", [3, 4, 5]), ("=ROW(C5:E7)", [5, 6, 7]), ("=ROW(1+1)", 1), ("=ROW(A1, 99)", 1),
    ("=ROW(XMATCH(1))", Fail("XMATCH requires 2 to 4 arguments")),
    ("=ROWS(A1:C5)", 5), ("=COLUMNS(A1:C5)", 3), ("=ROWS(A1:A3 + 1)", 3), ("=COLUMNS(C5)", 1),
    ("=ROWS(A1, A2)", Fail("ROWS requires 1 argument")),
    ("=AREAS(A1:B2)", 1), ("=AREAS(OFFSET(A1, 1, 1))", 1), ("=AREAS(5)", VALUE),
    ("=ADDRESS(1, 1)", "$A$1"), ("=ADDRESS(5, 28, 2)", "AB$5"), ("=ADDRESS(5, 28, 3)", "$AB5"),
    ("=ADDRESS(5, 28, 4)", "AB5"), ("=ADDRESS(5, 28, 9)", VALUE), ("=ADDRESS(5, 28, 1, FALSE, \"Sheet2\")", "Sheet2!R5C28"),
    ("=ADDRESS(0, 0)", VALUE), ("=ADDRESS(-3, 2.9)", VALUE), ("=ADDRESS(1, 16384)", "$XFD$1"),
    ("=ADDRESS(1, 1, 1, NA())", NA), ("=ADDRESS(1, \"x\")", VALUE),
    ("=ADDRESS(1)", Fail("ADDRESS requires at least 2 arguments")),
    ("=FORMULATEXT(D1)", "=A1+1"), ("=FORMULATEXT(A1)", NA), ("=FORMULATEXT(Q9)", NA), ("=FORMULATEXT(1)", VALUE),
    ("=HYPERLINK(\"x\", \"y\")", "y"), ("=HYPERLINK(12)", "12"), ("=HYPERLINK(NA())", NA),
    ("=HYPERLINK()", Fail("HYPERLINK requires 1 or 2 arguments")),
]


@pytest.mark.parametrize("formula, expected", INDEX_CASES)
def test_index_choose_and_reference_information(grid, formula, expected):
    check(grid, formula, expected)


OFFSET_CASES = [
    ("=OFFSET(A1, 1, 1)", 5), ("=OFFSET(A1, 0, 0, 2, 2)", [1, 2, 4, 5]), ("=OFFSET(A1:B2, 1, 1)", [5, 6, 8, 9]),
    ("=OFFSET(B2, -1, -1)", 1), ("=OFFSET(A1, -1, 0)", REF), ("=OFFSET(A1, 4294967295, 0)", REF),
    ("=OFFSET(A1, 1, 1, 0, 1)", REF),  # no cells
    ("=OFFSET(A1, 1, 1, , 2)", [5, 6]),  # an empty height is the base's own
    ("=OFFSET(A1, 0.5, 0)", 1),  # offsets are cut to whole numbers
    ("=OFFSET(A1, 0, 10000000000000000000)", REF),
    ("=OFFSET(A1, 0, 0, 1, 1/0)", E("#DIV/0!")),
    ("=OFFSET(A1, \"x\", 0)", VALUE),
    ("=OFFSET(A1, 9000000000000000000, 0, 1000000000000000000)", REF),  # off the sheet before its size counts
    ("=OFFSET(A1, 9223372036854775807, 0)", REF),
    ("=OFFSET(A1, 0, 0, 5000000000000000000, 5000000000000000000)", REF),  # off the sheet before its size counts
    ("=OFFSET(A1, 0, 0, 1001, 1000)", Fail("OFFSET: range too large (maximum is 1,000,000 cells)")),
    ("=ROWS(OFFSET(A1, 0, 0, 1000, 1000))", 1000), ("=COUNTA(OFFSET(A201, 0, 0, 1000, 1000))", 0),
    ("=OFFSET(1, 0, 0)", VALUE),  # no reference to move
    ("=OFFSET(A1, 1)", Fail("OFFSET requires 3 to 5 arguments")),
    # The sheet ends at row 1,048,576 and column XFD (16,384).
    ("=OFFSET(A1, 2000000, 0)", REF), ("=OFFSET(A1, 1048575, 0)", 0), ("=OFFSET(A1, 1048576, 0)", REF),
    ("=OFFSET(A1, 0, 16383)", 0), ("=OFFSET(A1, 0, 16384)", REF), ("=OFFSET(A1048576, 1, 0)", REF),
    ("=OFFSET(A1, 0, 0, 1048577, 1)", REF), ("=SUM(OFFSET(A1, 0, 16380, 1, 5))", REF),
    ("=ROWS(OFFSET(A1, 1048575, 0))", 1),
    ("=SUM(OFFSET(A1, 0, 0, 3, 1))", 12),
    # Read as a reference by another function, an OFFSET off the sheet is #REF! there too.
    ("=SUM(OFFSET(A1, -1, 0, 3, 1))", REF),
    ("=SUM(1, OFFSET(A1, 0, -1, 1, 1))", REF),
    ("=MAX(OFFSET(A1, 0, 0, 0, 1))", REF),
    ("=COUNT(OFFSET(A1, -1, 0, 3, 1))", REF),
    ("=COUNT(OFFSET(A1, 0, 0, 3, 1))", 3),
    ("=XLOOKUP(4, OFFSET(A1, -1, 0, 3, 1), A1:A3)", REF),
    ("=XLOOKUP(4, A1:A3, OFFSET(A1, 0, -1, 3, 1))", REF),
    ("=COUNTA(OFFSET(B1, 0, 0, 3, 3))", 7),
    ("=INDIRECT(\"B2\")", 5), ("=INDIRECT(\" b2 \")", 5), ("=INDIRECT(\"$B$2\")", 5),
    ("=INDIRECT(\"C3:A1\")", list(range(1, 10))),
    ("=INDIRECT(\"Sheet1!A1\")", 1),  # its own sheet named
    ("=INDIRECT(\"Data!A1\")", REF),
    ("=INDIRECT(5)", REF),
    ("=INDIRECT(TRUE)", REF),
    ("=INDIRECT(\"A1:B1000000\")", Fail("INDIRECT: range too large (maximum is 1,000,000 cells)")),
    ("=INDIRECT(\"R2C3\", FALSE)", 6), ("=INDIRECT(\"r1c1:r2c2\", FALSE)", [1, 2, 4, 5]),
    ("=INDIRECT(\"R[-198]C1\", FALSE)", 4),  # relative to the formula's cell, row 200
    ("=INDIRECT(\"R0C1\", FALSE)", REF),
    ("=INDIRECT(\"R2C3\")", REF),
    ("=INDIRECT()", Fail("INDIRECT requires 1 or 2 arguments")),
]


@pytest.mark.parametrize("formula, expected", OFFSET_CASES)
def test_offset_and_indirect(grid, formula, expected):
    check(grid, formula, expected)
