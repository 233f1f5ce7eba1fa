"""The database functions (DSUM, DAVERAGE, DCOUNT, DCOUNTA, DMAX, DMIN, DPRODUCT, DSTDEV, DSTDEVP,
DVAR, DVARP, DGET) over one small database with a repeated header, a header with a leading blank,
error cells and absent cells, and criteria ranges laid out beside it."""

import math

import pytest

from vorpane import ExcelError

from formula_checks import Msg, Near, check
from test_formula_arrays import column, make_sheet, row

NA, VALUE, NUM, REF, DIV0 = (ExcelError(t) for t in ("#N/A", "#VALUE!", "#NUM!", "#REF!", "#DIV/0!"))


@pytest.fixture(scope="module")
def db():
    """A1:E7, headers Name | Qty | Price | Qty | ' Note':
    apple 10 1.5 1 'a' / Pear 20 2.5 2 'b' / apple 30 'x' 3 (absent) / plum #N/A 4 4 '' /
    '' 5 TRUE 5 #N/A / (absent) 7 2 6 'c'. Criteria ranges in G..S, rows 1 and 3-5."""
    return make_sheet({
        **row("ABCDE", ["Name", "Qty", "Price", "Qty", " Note"]),
        **column("A", ["apple", "Pear", "apple", "plum", ""], 2),
        **column("B", [10, 20, 30, NA, 5, 7], 2),
        **column("C", [1.5, 2.5, "x", 4, True, 2], 2),
        **column("D", [1, 2, 3, 4, 5, 6], 2),
        **column("E", ["a", "b", None, "", NA, "c"], 2),
        "G1": "Name",
        **column("G", ["name", "apple"], 3),
        **column("H", ["Name", "apple", "Pear"], 3),
        **row("IJ", ["Name", "Price"], 3), **row("IJ", ["apple", ">1"], 4),
        **row("KL", ["Nope", "Name"], 3), "K4": "x", "L5": "Pear",
        "M3": "Name",
        **column("N", ["qty", 20], 3),
        **column("O", ["Name", "<>apple"], 3),
        **column("P", ["Name", "PEAR"], 3),
        **column("Q", ["Name", "a*"], 3),
        **column("R", ["Qty", 30], 3),
        **column("S", [" Note", "#n*"], 3),
    })


CRITERIA_CASES = [
    ("=DSUM(A1:E7, 2, G1:G1)", 72),  # a header-only criteria range passes every record
    ("=DSUM(A1:E7, 2, M3:M4)", 72),  # so does a criteria row whose cells are all empty
    ("=DSUM(A1:E7, 2, G3:G4)", 40),  # criteria header matched ignoring case
    ("=DSUM(A1:E7, 2, H3:H5)", 60),  # two criteria rows: the union
    ("=DSUM(A1:E7, 3, I3:J4)", 1.5),  # two conditions in a row: both ('x' is no number)
    ("=DSUM(A1:E7, 2, K3:L5)", 20),  # a row naming no column passes nothing; the other row counts
    ("=DCOUNT(A1:E7, 2, Q3:Q4)", 2),  # wildcard
    ("=DSUM(A1:E7, 2, S3:S4)", 0),  # a pattern matches texts only, never an error cell
    ("=DSUM(A1:E7, 2, O3:O4)", 32),  # <>word: other texts, empty text and the absent cell
    # A repeated header: the field takes the first column, a criteria column the last one.
    ("=DSUM(A1:E7, \"QTY\", G1:G1)", 72),
    ("=DCOUNTA(A1:E7, 1, N3:N4)", 0),
    ("=DSUM(A1:E7, 2, R3:R4)", 0),
]

FIELD_CASES = [
    ("=DSUM(A1:E7, 2.9, G1:G1)", 72),
    ("=DSUM(A1:E7, 0, G1:G1)", VALUE),
    ("=DSUM(A1:E7, -1, G1:G1)", VALUE),
    ("=DSUM(A1:E7, 0.5, G1:G1)", VALUE),
    ("=DSUM(A1:E7, TRUE, G1:G1)", VALUE),
    ("=DMAX(A1:E7, G2, G1:G1)", VALUE),
    ("=DSUM(A1:E7, 6, G1:G1)", REF),
    ("=DSUM(A1:E7, 6, 1)", REF),  # the criteria argument is not looked at
    ("=DAVERAGE(A1:E7, \"Note\", G1:G1)", VALUE),
    ("=DCOUNTA(A1:E7, \" Note\", G1:G1)", 5),  # empty text and an error count, an absent cell not
    ("=DSUM(A1:E7, 1/0, G1:G1)", VALUE),
    ("=DSUM(A1, 2, G1:G1)", VALUE),
    ("=DSUM(A1:E7, 2, G1)", VALUE),
    ("=DSUM(A1:A1, 1, G1:G1)", 0),
    ("=DSUM(A1:E7, 2)", Msg("DSUM requires 3 arguments")),
    ("=DGET(A1:E7)", Msg("DGET requires 3 arguments")),
    ("=DGET(A1:E7, 1, G1)", VALUE),
    ("=DGET(A1:E7, 9, 1)", REF),
]

AGGREGATE_CASES = [
    ("=DCOUNT(A1:E7, 3, G1:G1)", 4),  # 'x' and TRUE are not numbers
    ("=DSUM(A1:E7, 3, H3:H5)", 4),  # 1.5 + 2.5 is a whole number
    ("=DAVERAGE(A1:E7, 3, G1:G1)", 2.5),
    ("=DAVERAGE(A1:E7, 4, G3:G4)", 2.0),
    ("=DMAX(A1:E7, 3, G1:G1)", 4), ("=DMIN(A1:E7, 3, G1:G1)", 1.5),
    ("=DMAX(A1:E7, 1, G1:G1)", 0), ("=DMIN(A1:E7, 1, G1:G1)", 0),
    ("=DPRODUCT(A1:E7, 4, G3:G4)", 3), ("=DPRODUCT(A1:E7, 1, G1:G1)", 1),
    ("=DVAR(A1:E7, 4, G1:G1)", Near(3.5)), ("=DVARP(A1:E7, 4, G1:G1)", Near(17.5 / 6)),
    ("=DSTDEV(A1:E7, 4, G1:G1)", Near(math.sqrt(3.5))), ("=DSTDEVP(A1:E7, 4, G1:G1)", Near(math.sqrt(17.5 / 6))),
    ("=DVAR(A1:E7, 2, P3:P4)", DIV0), ("=DSTDEV(A1:E7, 2, P3:P4)", DIV0),
    ("=DVARP(A1:E7, 2, P3:P4)", 0.0), ("=DSTDEVP(A1:E7, 2, P3:P4)", 0.0),
    ("=DAVERAGE(A1:E7, 1, G1:G1)", DIV0),
    # A database of its header row only has no records.
    ("=DSUM(A1:E1, 2, G1:G1)", 0), ("=DAVERAGE(A1:E1, 2, G1:G1)", DIV0), ("=DGET(A1:E1, 2, G1:G1)", VALUE),
]

DGET_CASES = [
    ("=DGET(A1:E7, 2, P3:P4)", 20),
    # DGET reads its criteria as the other functions do: a criteria column tests the last Qty.
    ("=DGET(A1:E7, 1, N3:N4)", VALUE), ("=DGET(A1:E7, 5, R3:R4)", VALUE),
    ("=DGET(A1:E7, 2, G3:G4)", NUM),
    ("=DGET(A1:E7, 2, O3:O4)", NUM),  # <>word: every other record
    ("=DGET(A1:E7, 2, S3:S4)", VALUE),  # no record: a pattern never matches an error cell
    ("=DGET(A1:E7, 5, K3:L5)", "b"),
]


@pytest.mark.parametrize("formula, expected", CRITERIA_CASES + FIELD_CASES + AGGREGATE_CASES + DGET_CASES)
def test_database_functions(db, formula, expected):
    check(db, formula, expected)


@pytest.fixture(scope="module")
def reports():
    """Pivot reports laid out on a sheet: A1:C4 Region | Kind | 'Sum of Sales' / North x 10 /
    South y 20 / 'Grand Total' 30; A20:B23 Year | 'Sum of Amt' / 2024 7 / '2025' 8 / 'Grand Total' 15;
    F1:I2 'Sum of Val' | Cat | p | q / 'Grand Total' . 1 2; K1:L3 Region | 'Sum of Qty' / N 5 /
    ' Grand Total'; from M30: 'Sum of Near' 63 columns right, 'Sum of Far' 64 columns right."""
    vm = make_sheet({
        **row("ABC", ["Region", "Kind", "Sum of Sales"]), **row("ABC", ["North", "x", 10], 2),
        **row("ABC", ["South", "y", 20], 3), "A4": "Grand Total", "C4": 30,
        **column("A", ["Year", 2024, "2025", "Grand Total"], 20), **column("B", ["Sum of Amt", 7, 8, 15], 20),
        **row("FGHI", ["Sum of Val", "Cat", "p", "q"]), "F2": "Grand Total", "H2": 1, "I2": 2,
        **row("KL", ["Region", "Sum of Qty"]), **row("KL", ["N", 5], 2), "K3": " Grand Total",
    })
    vm.set_cell(30, 13 + 63, "Sum of Near")
    vm.set_cell(30, 13 + 64, "Sum of Far")
    return vm


GETPIVOTDATA_CASES = [
    ("=GETPIVOTDATA(\"Sales\", A1)", 30),
    ("=GETPIVOTDATA(\" SALES \", A1:B2)", 30),  # any case, trimmed; a range anchors at its corner
    ("=GETPIVOTDATA(\"sum of sales\", A1)", 30),
    ("=GETPIVOTDATA(\"Sales\", A1, \"Region\", \"South\")", 20),
    ("=GETPIVOTDATA(\"Sales\", A1, \"region\", \"south\", \"Kind\", \"y\")", 20),
    ("=GETPIVOTDATA(\"Sales\", A1, \"Region\", \"North\", \"Kind\", \"y\")", REF),  # two rows
    ("=GETPIVOTDATA(\"Sales\", A1, \"Region\", \"West\")", REF),
    ("=GETPIVOTDATA(\"Sales\", A1, \"Nowhere\", \"North\")", REF),
    ("=GETPIVOTDATA(\"Amt\", A20, \"Year\", 2024)", 7),
    ("=GETPIVOTDATA(\"Amt\", A20, \"Year\", \"2024\")", REF),  # number text is not the number
    ("=GETPIVOTDATA(\"Val\", F1, \"Cat\", \"q\")", 2),  # found to the right: moves the column
    ("=GETPIVOTDATA(\"Val\", F1, \"Cat\", \"q\", \"Cat\", \"p\")", REF),
    ("=GETPIVOTDATA(\"Qty\", K1)", REF),
    ("=GETPIVOTDATA(\"Qty\", K1, \"Region\", \"N\")", 5),
    ("=GETPIVOTDATA(\"Near\", M30)", REF),
    ("=GETPIVOTDATA(\"Far\", M30)", REF),  # outside the 64-column window
    ("=GETPIVOTDATA(\"Nope\", A1)", REF),
    ("=GETPIVOTDATA(\" \", A1)", VALUE),
    ("=GETPIVOTDATA(5, A1)", VALUE),
    ("=GETPIVOTDATA(\"Sales\", A1, 5, \"North\")", VALUE),
    ("=GETPIVOTDATA(\"Sales\", 1)", REF),
    ("=GETPIVOTDATA(\"Sales\", \"A1\")", REF),
    ("=GETPIVOTDATA(\"Sales\", A1, \"Region\")", VALUE),
    ("=GETPIVOTDATA(\"Sales\")", VALUE),
]


@pytest.mark.parametrize("formula, expected", GETPIVOTDATA_CASES)
def test_getpivotdata(reports, formula, expected):
    check(reports, formula, expected)
