"""How the lookups find their row, through Vm.set_cell_formula: approximate VLOOKUP, HLOOKUP,
MATCH and LOOKUP over sorted keys with blanks after the data, a header text on top and keys of
another kind; texts ordered ignoring case; wildcards in exact lookups; XLOOKUP's next smaller and
next larger over texts; INDEX over one row; ADDRESS in R1C1 and with a sheet; and the criteria rows
of the database functions. Each case is a formula and the value it leaves in its cell."""

import pytest

import vorpane

E = vorpane.ExcelError
NA, VALUE, REF, NUM, DIV0 = E("#N/A"), E("#VALUE!"), E("#REF!"), E("#NUM!"), E("#DIV/0!")


def column_number(letters):
    n = 0
    for ch in letters:
        n = n * 26 + ord(ch) - ord("A") + 1
    return n


def make_sheet(cells):
    vm = vorpane.Vm()
    vm.set_sheet("Sheet1")
    for address, value in cells.items():
        letters = address.rstrip("0123456789")
        vm.set_cell(int(address[len(letters):]), column_number(letters), value)
    return vm


def column(letter, values, start=1):
    return {f"{letter}{i}": v for i, v in enumerate(values, start=start) if v is not None}


def check(vm, formula, expected):
    vm.set_cell_formula(300, 30, formula)
    got = vm.get_cell(300, 30)
    assert type(got) is type(expected) and got == expected, f"{formula}: {got!r}"


@pytest.fixture(scope="module")
def approximate():
    """D1:E4 a header row 'Key'/'Val' over keys 1, 3, 5 and 'a', 'b', 'c', rows 5 on empty;
    G1:G5 'Score' over 50, 30, 30, 10 (descending); H2:I5 texts sorted ignoring case over 1..4;
    J2:J7 numbers then texts as a sort leaves them; K2:K3 FALSE, TRUE; row 12 'Key', 10, 20, 30
    over row 13 'x', 'p', 'q', 'r' (columns A to D)."""
    cells = {**column("D", ["Key", 1, 3, 5]), **column("E", ["Val", "a", "b", "c"]),
             **column("G", ["Score", 50, 30, 30, 10]),
             **column("H", ["apple", "Banana", "cherry", "date"], start=2), **column("I", [1, 2, 3, 4], start=2),
             **column("J", [1, 2, 3, "a", "b", "c"], start=2), **column("K", [False, True], start=2),
             "A12": "Key", "B12": 10, "C12": 20, "D12": 30, "A13": "x", "B13": "p", "C13": "q", "D13": "r"}
    return make_sheet(cells)


APPROXIMATE_CASES = [
    # Blank cells after the data and a header text atop the keys are passed over.
    ("=VLOOKUP(4, D2:E10, 2, TRUE)", "b"), ("=VLOOKUP(9, D2:E10, 2)", "c"), ("=VLOOKUP(4, D1:E10, 2)", "b"),
    ("=VLOOKUP(5, D1:E4, 2, TRUE)", "c"), ("=VLOOKUP(0, D1:E10, 2)", NA), ("=VLOOKUP(1, D1:E10, 2)", "a"),
    ("=VLOOKUP(4, D1:E1048576, 2)", "b"),
    ("=MATCH(4, D1:D10)", 3), ("=MATCH(4, D1:D10, 1)", 3), ("=MATCH(5, D2:D10)", 3),
    ("=LOOKUP(9, D1:D10, E1:E10)", "c"), ("=LOOKUP(4, D2:D10)", 3), ("=LOOKUP(0.5, D2:D4, E2:E4)", NA),
    ("=HLOOKUP(25, A12:F13, 2)", "q"), ("=HLOOKUP(99, A12:F13, 2, TRUE)", "r"), ("=HLOOKUP(5, A12:F13, 2)", NA),
    # Keys of another kind than the lookup value's are never matched.
    ("=MATCH(\"x\", D2:D4)", NA), ("=MATCH(\"3\", D2:D4)", NA), ("=VLOOKUP(\"b\", D1:E4, 2)", NA),
    ("=MATCH(TRUE, K2:K3)", 2), ("=MATCH(FALSE, K2:K3)", 1), ("=MATCH(1, K2:K3)", NA),
    ("=LOOKUP(2.5, J2:J7)", 2), ("=LOOKUP(\"bb\", J2:J7)", "b"), ("=LOOKUP(99, J2:J7)", 3),
    # Descending keys with match type -1: the smallest key at least the lookup value.
    ("=MATCH(20, G2:G8, -1)", 3), ("=MATCH(30, G1:G5, -1)", 4), ("=MATCH(10, G2:G5, -1)", 4),
    ("=MATCH(60, G2:G5, -1)", NA),
    # Texts among texts, ignoring case.
    ("=VLOOKUP(\"blueberry\", H2:I5, 2)", 2), ("=VLOOKUP(\"BANANA\", H2:I5, 2)", 2), ("=VLOOKUP(\"a\", H2:I5, 2)", NA),
    ("=VLOOKUP(\"zebra\", H2:I5, 2, TRUE)", 4), ("=MATCH(\"C\", H2:H5)", 2), ("=LOOKUP(\"cz\", H2:H5, I2:I5)", 3),
    # An empty match type is 0: exact.
    ("=MATCH(3, D2:D4,)", 2), ("=MATCH(4, D2:D4, )", NA),
    # An error as the lookup value is the answer.
    ("=VLOOKUP(NA(), D2:E4, 2)", NA), ("=MATCH(1/0, D2:D4)", DIV0), ("=LOOKUP(1/0, D2:D4)", DIV0),
]


@pytest.mark.parametrize("formula, expected", APPROXIMATE_CASES)
def test_approximate_lookups(approximate, formula, expected):
    check(approximate, formula, expected)


def test_approximate_lookup_over_a_long_sorted_column():
    """Keys 2, 4, ... 6000 under a header, the rest of the column empty: every lookup lands on the
    key at or below it."""
    cells = {"A1": "Key", "B1": "Half"}
    for i in range(1, 3001):
        cells[f"A{i + 1}"] = 2 * i
        cells[f"B{i + 1}"] = i
    vm = make_sheet(cells)
    for key, want in [(2, 1), (3, 1), (2999, 1499), (4000, 2000), (6000, 3000), (10 ** 9, 3000)]:
        check(vm, f"=VLOOKUP({key}, A1:B1048576, 2)", want)
        check(vm, f"=MATCH({key}, A1:A1048576)", want + 1)
    check(vm, "=VLOOKUP(1, A1:B1048576, 2)", NA)


def test_approximate_lookups_always_end():
    """Row 0 is no row, so these are names (#NAME?) instead of searches; and a search over a long
    column of keys of another kind passes over them all and ends."""
    vm = make_sheet({**column("B", ["a", "b"]), **column("D", [f"t{i}" for i in range(5000)])})
    for formula in ['=MATCH("a",B0:B1,1)', '=MATCH("b",B0:B1,-1)', '=LOOKUP("a",B0:B1)',
                    '=VLOOKUP("a",B0:C1,2,TRUE)', '=HLOOKUP("a",A0:B1,1)', "=MATCH(1,A0:A1048576)"]:
        check(vm, formula, E("#NAME?"))
    check(vm, '=MATCH("b",B1:B2,1)', 2)
    for formula, expected in [("=MATCH(5, D1:D1048576)", NA), ("=LOOKUP(5, D1:D1048576)", NA),
                              ("=VLOOKUP(5, D1:E1048576, 2)", NA), ('=MATCH("zz", D1:D1048576)', 5000)]:
        check(vm, formula, expected)


@pytest.fixture(scope="module")
def fruit():
    """A1:B5 'Apple', 'banana', 'Cherry', 'what?', 'a~b' over 1..5; C1:C3 'pear', 'apple', 'fig' (out of
    order); E1:H2 the keys of A1:A4 along a row over 1..4; J1:J3 1, 'x', 3."""
    cells = {**column("A", ["Apple", "banana", "Cherry", "what?", "a~b"]), **column("B", [1, 2, 3, 4, 5]),
             **column("C", ["pear", "apple", "fig"]), **column("J", [1, "x", 3]),
             "E1": "Apple", "F1": "banana", "G1": "Cherry", "H1": "what?",
             "E2": 1, "F2": 2, "G2": 3, "H2": 4}
    return make_sheet(cells)


WILDCARD_CASES = [
    ("=VLOOKUP(\"ban*\", A1:B3, 2, FALSE)", 2), ("=VLOOKUP(\"B?NANA\", A1:B3, 2, FALSE)", 2),
    ("=VLOOKUP(\"*rr*\", A1:B4, 2, FALSE)", 3), ("=VLOOKUP(\"a\", A1:B4, 2, FALSE)", NA),
    ("=VLOOKUP(\"what~?\", A1:B4, 2, FALSE)", 4), ("=VLOOKUP(\"wha~?\", A1:B4, 2, FALSE)", NA),
    ("=VLOOKUP(\"A~B\", A1:B5, 2, FALSE)", 5), ("=MATCH(\"a~b\", A1:A5, 0)", 5),  # no * or ?: taken as it is
    ("=HLOOKUP(\"ch*\", E1:H2, 2, FALSE)", 3), ("=HLOOKUP(\"*?\", E1:H2, 2, FALSE)", 1),
    ("=MATCH(\"APP*\", A1:A4, 0)", 1), ("=MATCH(\"*Y\", A1:A4, 0)", 3), ("=MATCH(\"what?\", A1:A4, 0)", 4),
    ("=XLOOKUP(\"a*\", A1:A4, B1:B4, , 2)", 1), ("=XMATCH(\"?HERRY\", A1:A4, 2)", 3),
    ("=XMATCH(\"*A*\", A1:A4, 2, -1)", 4), ("=XLOOKUP(\"b*\", A1:A4, B1:B4)", NA),  # mode 0 has no wildcards
    # XLOOKUP's next smaller and next larger over texts, ignoring case, over keys in any order.
    ("=XLOOKUP(\"blueberry\", A1:A3, B1:B3, , -1)", 2), ("=XLOOKUP(\"blueberry\", A1:A3, B1:B3, , 1)", 3),
    ("=XMATCH(\"BANANA\", A1:A3, -1)", 2), ("=XLOOKUP(\"zz\", A1:A3, B1:B3, \"none\", 1)", "none"),
    ("=XMATCH(\"grape\", C1:C3, -1)", 3), ("=XMATCH(\"grape\", C1:C3, 1)", 1), ("=XMATCH(\"a\", C1:C3, -1)", NA),
    ("=XMATCH(2, J1:J3, 1)", 3), ("=XMATCH(\"y\", J1:J3, -1)", 2), ("=XMATCH(\"x\", B1:B4, 1)", NA),
    # An if_not_found written empty is no fallback; an empty text is one.
    ("=XLOOKUP(\"kiwi\", A1:A3, B1:B3, )", NA), ("=XLOOKUP(\"kiwi\", A1:A3, B1:B3, \"\")", ""),
]


@pytest.mark.parametrize("formula, expected", WILDCARD_CASES)
def test_wildcards_and_text_order(fruit, formula, expected):
    check(fruit, formula, expected)


@pytest.fixture(scope="module")
def references():
    """G1:I1 'x', 'y', 'z'; G3:G5 10, 20, 30."""
    return make_sheet({"G1": "x", "H1": "y", "I1": "z", "G3": 10, "G4": 20, "G5": 30})


REFERENCE_CASES = [
    ("=INDEX(G1:I1, 2)", "y"), ("=INDEX(G1:I1, 3)", "z"), ("=INDEX(G1:I1, 4)", REF), ("=INDEX(G1:I1, 1, 2)", "y"),
    ("=INDEX(G1:I1, 2, 1)", REF), ("=INDEX(G3:G5, 2)", 20), ("=INDEX(G1:G1, 1)", "x"),
    ("=ADDRESS(5, 28, 1, FALSE)", "R5C28"), ("=ADDRESS(5, 28, 4, FALSE)", "R[5]C[28]"),
    ("=ADDRESS(5, 28, 2, FALSE)", "R5C[28]"), ("=ADDRESS(5, 28, 1, TRUE, \"Sheet2\")", "Sheet2!$AB$5"),
    ("=ADDRESS(1, 1, 1, TRUE, \"My Sheet\")", "'My Sheet'!$A$1"), ("=ADDRESS(5, 28, 1, FALSE, \"Sheet2\")", "Sheet2!R5C28"),
]


@pytest.mark.parametrize("formula, expected", REFERENCE_CASES)
def test_index_one_row_and_address(references, formula, expected):
    check(references, formula, expected)


@pytest.fixture(scope="module")
def people():
    """A1:D4 Name/Age/Score/Note over bob 20 5, alice 30 9 'x', carol 40 12; criteria ranges F1:F2 Name
    '<>bob'; G1:G2 Score '>8'; H1:I2 Name '<>BOB' and Score '>10'; J1:J2 Age '<25'; K1:K2 Name
    'a*'; L1:L2 Age '>=30'; M1:M2 Name '<>'; N1:N3 Score '<6' or '>11'."""
    cells = {**column("A", ["Name", "bob", "alice", "carol"]), **column("B", ["Age", 20, 30, 40]),
             **column("C", ["Score", 5, 9, 12]), "D1": "Note", "D3": "x",
             "F1": "Name", "F2": "<>bob", "G1": "Score", "G2": ">8", "H1": "Name", "H2": "<>BOB",
             "I1": "Score", "I2": ">10", "J1": "Age", "J2": "<25", "K1": "Name", "K2": "a*",
             "L1": "Age", "L2": ">=30", "M1": "Name", "M2": "<>", "N1": "Score", "N2": "<6", "N3": ">11"}
    return make_sheet(cells)


DATABASE_CASES = [
    ("=DGET(A1:C4, \"Name\", H1:I2)", "carol"), ("=DGET(A1:C4, \"Name\", J1:J2)", "bob"),
    ("=DGET(A1:C4, \"Score\", K1:K2)", 9), ("=DGET(A1:C4, \"Age\", F1:F2)", NUM), ("=DGET(A1:C4, 1, G1:G2)", NUM),
    ("=DGET(A1:C4, \"Name\", N1:N2)", "bob"), ("=DGET(A1:C4, 3, M1:M2)", NUM),
    ("=DGET(A1:D4, 4, J1:J2)", 0),  # bob's absent note comes back empty, shown as 0
    ("=DSUM(A1:C4, \"Score\", F1:F2)", 21), ("=DSUM(A1:C4, \"Score\", G1:G2)", 21), ("=DCOUNT(A1:C4, 2, H1:I2)", 1),
    ("=DAVERAGE(A1:C4, \"Age\", L1:L2)", 35.0), ("=DMAX(A1:C4, 3, J1:J2)", 5), ("=DSUM(A1:C4, 3, N1:N3)", 17),
    ("=DCOUNTA(A1:C4, 1, M1:M2)", 3),
]


@pytest.mark.parametrize("formula, expected", DATABASE_CASES)
def test_database_criteria_rows(people, formula, expected):
    check(people, formula, expected)
