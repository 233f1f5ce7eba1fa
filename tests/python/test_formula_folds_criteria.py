"""Numeric folds, criteria and the logical functions as a worksheet computes them.

A value met through a reference (a cell of a range, or a single-cell reference) counts in a fold
only when it is a number; a value typed as an argument or computed is converted, and a text that
reads as no number is #VALUE!. Criteria compare numbers with numbers only, patterns match texts
only. AND, OR and XOR read ranges and arrays, passing over blanks and texts there."""

import math

import pytest

from formula_checks import Near, check_all, vm_with
from vorpane import ExcelError

VALUE, DIV0, NA = (ExcelError(code) for code in ("#VALUE!", "#DIV/0!", "#N/A"))

# A1 3, B1 blank, C1 "x", D1 TRUE, E1 the text "5", J1 -2; F1:F3 "a", blank, TRUE (no number);
# G1:G4 1, 1.5, 1.5, 2; H1:H3 1, 2, 3 beside I1:I3 2, "t", 6; X1:X5 beside Y1:Y5.
FOLD_VALUES = {
    (1, 1): 3, (1, 3): "x", (1, 4): True, (1, 5): "5", (1, 10): -2,
    (1, 6): "a", (3, 6): True,
    (1, 7): 1, (2, 7): 1.5, (3, 7): 1.5, (4, 7): 2,
    (1, 8): 1, (2, 8): 2, (3, 8): 3, (1, 9): 2, (2, 9): "t", (3, 9): 6,
    **{(row, 24): x for row, x in enumerate([3, 2, 4, 5, 6], start=1)},
    **{(row, 25): y for row, y in enumerate([9, 7, 12, 15, 17], start=1)},
}

FOLD_CASES = [
    # A referenced blank, text or logical is passed over, alone or inside a range.
    ("=MIN(A1,B1)", 3),
    ("=MAX(J1,B1)", -2),
    ("=AVERAGE(A1,B1)", Near(3)),
    ("=SUM(A1,C1)", 3),
    ("=SUM(A1,D1,E1)", 3),
    ("=PRODUCT(A1,B1,D1)", 3),
    ("=PRODUCT(F1:F3)", 0),  # no number to multiply at all
    ("=PRODUCT(B1,C1)", 0),
    ("=PRODUCT(Z1:Z3)", 0),
    ("=PRODUCT(F1:F3,2)", 2),
    ("=AVERAGE(B1)", DIV0),
    ("=MAX(F1:F3)", 0),
    ("=MIN(C1)", 0),
    ("=COUNT(A1,B1,C1,D1,E1)", 1),
    ("=SUMSQ(A1,B1,E1)", 9),
    ("=MEDIAN(A1,B1,J1)", Near(0.5)),
    ("=STDEV(A1,B1,J1)", Near(math.sqrt(12.5))),
    ("=VAR(A1,D1,E1)", DIV0),
    ("=AVEDEV(A1,C1,J1)", Near(2.5)),
    # A typed value is converted: numeric text and logicals count, other text is #VALUE!.
    ('=SUM(3,TRUE,"5")', 9),
    ('=SUM(3,"x")', VALUE),
    ('=MAX(1,"x")', VALUE),
    ('=COUNT(3,"5",TRUE,"x")', 3),
    ('=COUNT(" 5","1,000","2024-01-15","x")', 3),
    ('=DEVSQ("1","2",2)', Near(2 / 3)),
    ('=VAR(1,"3",TRUE)', Near(4 / 3)),
    ('=MEDIAN(1,"4",TRUE)', 1),
    ('=GEOMEAN("x",2)', VALUE),
    # The A variants: a referenced text is 0 (whatever it reads as), a logical 1 or 0, a blank
    # nothing; a typed text converts or is #VALUE!.
    ("=AVERAGEA(A1,C1,D1,E1)", Near(1)),
    ("=AVERAGEA(A1,B1)", Near(3)),
    ("=MAXA(F1:F3)", 1),
    ("=MINA(A1,C1)", 0),
    ('=AVERAGEA(3,"5",TRUE)', Near(3)),
    ('=AVERAGEA(3,"x")', VALUE),
    ("=VARA(F1:F3)", Near(0.5)),
    # MODE keeps fractions, answers the first value met most often, and #N/A when none repeats.
    ("=MODE(1.5,1.5,2)", Near(1.5)),
    ("=MODE(G1:G4)", Near(1.5)),
    ("=MODE(2,1,1,2)", 2),
    ("=MODE(1,2,3)", NA),
    ("=MODE.SNGL(A1,B1,C1)", NA),
    # SUMPRODUCT: a non-number entry counts 0, arrays of other shapes are #VALUE!.
    ("=SUMPRODUCT(H1:H3,I1:I3)", 20),
    ("=SUMPRODUCT(H1:H3,I1:I2)", VALUE),
    ("=SUMPRODUCT(H1:H3,H1:J1)", VALUE),
    ("=SUMPRODUCT(SEQUENCE(2),SEQUENCE(2)+2)", 11),
    # Pairs stay together: a pair with a non-number side is dropped whole (here the pair 2, "t").
    ("=SUMX2MY2(H1:H3,I1:I3)", -30),
    ("=SUMXMY2(H1:H3,I1:I3)", 10),
    ("=SUMXMY2(H1:H3,I1:I2)", NA),
    ("=SLOPE(I1:I3,H1:H3)", Near(2)),
    ("=INTERCEPT(I1:I3,H1:H3)", Near(0)),
    ("=CORREL(I1:I3,H1:H3)", Near(1)),
    ("=FORECAST(4,I1:I3,H1:H3)", Near(8)),
    ("=SLOPE(H1:H3,I1:I2)", NA),
    ("=SLOPE(C1:D1,A1:B1)", DIV0),
    # COVAR is the population covariance, as COVARIANCE.P.
    ("=COVAR(I1:I3,H1:H3)", Near(2)),
    ("=COVARIANCE.P(I1:I3,H1:H3)", Near(2)),
    ("=COVARIANCE.S(I1:I3,H1:H3)", Near(4)),
    ("=COVAR(X1:X5,Y1:Y5)", Near(5.2)),
]


def test_folds_skip_what_a_reference_holds_and_convert_what_is_typed():
    check_all(vm_with(FOLD_VALUES, {}), FOLD_CASES)


def test_an_error_met_anywhere_ends_the_fold():
    vm = vm_with({(1, 1): 2, (2, 1): ExcelError("#N/A")}, {})
    check_all(vm, [("=SUM(A1,A2)", NA), ("=AVERAGEA(A1:A2)", NA), ("=SUMPRODUCT(A1:A2,A1:A2)", NA),
                   ("=SLOPE(A1:A2,A1:A2)", NA), ("=MODE(A1,A1,A2)", NA)])


# K1:K7 1, "3", blank, "abc", TRUE, "b", -1 beside L1:L7 10 ... 70; M1:M3 #DIV/0!, #N/A, 5;
# N1:N2 "a", "a" beside O1:O2 1 and a blank.
CRITERIA_VALUES = {
    (1, 11): 1, (2, 11): "3", (4, 11): "abc", (5, 11): True, (6, 11): "b", (7, 11): -1,
    **{(row, 12): 10 * row for row in range(1, 8)},
    (1, 13): ExcelError("#DIV/0!"), (2, 13): ExcelError("#N/A"), (3, 13): 5,
    (1, 14): "a", (2, 14): "a", (1, 15): 1,
}

CRITERIA_CASES = [
    # A numeric comparison matches numbers only: never a number written as text, a blank or TRUE.
    ('=COUNTIF(K1:K7,"<5")', 2),
    ('=COUNTIF(K1:K7,"<=0")', 1),
    ('=COUNTIF(K1:K7,">=1")', 1),
    ('=SUMIF(K1:K7,"<5",L1:L7)', 80),
    ('=COUNTIFS(K1:K7,">0",L1:L7,"<50")', 1),
    # "<>" picks everything but that number, blanks and texts included.
    ('=COUNTIF(K1:K7,"<>1")', 6),
    # Patterns match texts only; "?" one character.
    ('=COUNTIF(K1:K7,"*")', 3),
    ('=COUNTIF(K1:K7,"?")', 2),
    ('=SUMIF(K1:K7,"*",L1:L7)', 120),
    ('=COUNTIF(L1:L7,"1*")', 0),
    # "=" alone picks the blank cells, "=x" is x.
    ('=COUNTIF(K1:K7,"=")', 1),
    ('=COUNTIF(K1:K7,"=abc")', 1),
    ('=COUNTIF(K1:K7,"=1")', 1),
    # A blank in the average range is passed over.
    ('=AVERAGEIF(N1:N2,"a",O1:O2)', Near(1)),
    ('=AVERAGEIFS(O1:O2,N1:N2,"a")', Near(1)),
    ('=SUMIF(K1:K7,"<>1",K1:K7)', -1),
    # An error value as the criterion matches that error.
    ("=COUNTIF(M1:M3,NA())", 1),
    ("=COUNTIF(M1:M3,M1)", 1),
    ('=COUNTIF(M1:M3,"#N/A")', 1),
    ("=SUMIF(M1:M3,NA(),L1:L3)", 20),
]

# A database P1:Q5 (Item, Qty: a 1, b the text "2", c blank, d 7) and criteria S1:S2 (Qty "<5"),
# U1:U2 (Qty "*").
DATABASE_VALUES = {
    (1, 16): "Item", (1, 17): "Qty",
    (2, 16): "a", (2, 17): 1, (3, 16): "b", (3, 17): "2", (4, 16): "c", (5, 16): "d", (5, 17): 7,
    (1, 19): "Qty", (2, 19): "<5", (1, 21): "Qty", (2, 21): "*",
}

DATABASE_CASES = [
    ('=DCOUNTA(P1:Q5,"Item",S1:S2)', 1),
    ('=DSUM(P1:Q5,"Qty",S1:S2)', 1),
    ('=DGET(P1:Q5,"Item",S1:S2)', "a"),
    ('=DCOUNTA(P1:Q5,"Item",U1:U2)', 1),
    ('=DGET(P1:Q5,"Item",U1:U2)', "b"),
]


@pytest.mark.parametrize("values,cases", [(CRITERIA_VALUES, CRITERIA_CASES), (DATABASE_VALUES, DATABASE_CASES)],
                         ids=["conditional", "database"])
def test_criteria_compare_like_with_like(values, cases):
    check_all(vm_with(values, {}), cases)


# V1:V4 TRUE, blank, "text", 1; W1:W4 the text "FALSE", blank, 0, the text "TRUE".
LOGICAL_VALUES = {(1, 22): True, (3, 22): "text", (4, 22): 1, (1, 23): "FALSE", (3, 23): 0, (4, 23): "TRUE"}

LOGICAL_CASES = [
    ("=AND(V1:V4)", True),
    ("=AND(V1:V4,0)", False),
    ("=OR(V2:V3)", VALUE),
    ("=AND(V3)", VALUE),
    ("=XOR(V1:V4)", False),
    ("=AND(W1:W4)", False),
    ("=OR(W1)", VALUE),
    ('=AND(TRUE,"x")', VALUE),
    ('=AND(TRUE,"false")', False),
    ('=OR(IF(SEQUENCE(3)=2,"a",SEQUENCE(3)-1))', True),
    ('=AND(IF(SEQUENCE(3)=2,"a",SEQUENCE(3)-1))', False),
    ("=XOR(TRUE,SEQUENCE(3)>1)", True),
    # IF's condition: a text held in a cell is #VALUE!, a blank FALSE, a number its truth.
    ("=IF(W1,1,2)", VALUE),
    ("=IF(W4,1,2)", VALUE),
    ("=IF(W2,1,2)", 2),
    ("=IF(W3,1,2)", 2),
    ("=IF(V4,1,2)", 1),
    ('=IF("TRUE",1,2)', 1),
    ('=IF("x",1,2)', VALUE),
    ('=IF("",1,2)', VALUE),
]


def test_logical_functions_read_ranges_and_refuse_stray_text():
    check_all(vm_with(LOGICAL_VALUES, {}), LOGICAL_CASES)


# The sum range of SUMIF and AVERAGEIF takes the criteria range's size from its top-left cell:
# A1:A9 tag x, x, y repeated beside B1:B9 = 1..9 and C1:C9 = 10..90.
STRETCH_VALUES = {**{(r, 1): "y" if r % 3 == 0 else "x" for r in range(1, 10)},
                  **{(r, 2): r for r in range(1, 10)}, **{(r, 3): 10 * r for r in range(1, 10)}}

STRETCH_CASES = [
    ('=SUMIF(A1:A9,"x",B1)', 27),            # one cell: B1:B9
    ('=SUMIF(A1:A9,"x",B1:B3)', 27),         # shorter: B1:B9
    ('=SUMIF(A1:A9,"x",B1:B30)', 27),        # longer: B1:B9
    ('=SUMIF(A1:A9,"x",B5)', 28),            # from B5 on: B5:B13, rows 1, 2, 4, 5 of it
    ('=SUMIF(A1:B9,"x",C1)', 270),           # a block: C1:D9
    ('=SUMIF(A1:A9,"y",B1:C1)', 18),         # a row for a column: B1:B9
    ('=AVERAGEIF(A1:A9,"x",B1)', Near(4.5)),
    ('=AVERAGEIF(A1:A9,"y",C1:C2)', Near(60)),
    ('=SUMIF(A1:A9,"x",B1048575)', 0),      # past the last row: what the sheet has
]


def test_sum_range_takes_the_criteria_range_size():
    check_all(vm_with(STRETCH_VALUES, {}), STRETCH_CASES)


@pytest.mark.parametrize("other_sheet", [False, True], ids=["active_sheet", "workbook"])
def test_a_stretched_sum_range_is_recalculated_when_its_cells_change(other_sheet):
    vm = vm_with(STRETCH_VALUES, {(1, 8): '=SUMIF(A1:A9,"x",B1)', (2, 8): '=AVERAGEIF(A1:A9,"y",C1:C2)'})
    if other_sheet:  # the same read from another sheet goes the workbook-wide way
        vm.set_sheet("Report")
        vm.set_cell_formula(1, 1, '=SUMIF(Sheet1!A1:A9,"x",Sheet1!B1)')
        vm.set_sheet("Sheet1")
    vm.recalculate()
    vm.set_cell(8, 2, 800)
    vm.set_cell(9, 3, 900)
    vm.recalculate()
    assert vm.get_range("H1:H2") == [[819], [pytest.approx(330)]]
    if other_sheet:
        assert vm.get_range("A1", sheet="Report") == [[819]]


# Where Excel refuses a text given as one value though the same text in a range counts 0 or is
# passed over: A1 3, C1 "x", E1 the text "5", F1:F3 "a", blank, TRUE; G1:G4 1, 1.5, 1.5, 2.
ONE_VALUE_CASES = [
    ('=SUMPRODUCT("3")', VALUE), ('=SUMPRODUCT("x")', VALUE), ("=SUMPRODUCT(C1)", VALUE),
    ("=SUMPRODUCT(E1:E1)", VALUE), ("=SUMPRODUCT(A1,C1)", VALUE),
    ("=SUMPRODUCT(A1)", 3), ("=SUMPRODUCT(B1)", 0), ("=SUMPRODUCT(F1:F3)", 0),
    ("=SUMPRODUCT(F1:F3,G1:G3)", 0), ("=SUMPRODUCT(G1:G3,G2:G4)", Near(6.75)),
    ('=SUMPRODUCT(G1:G4,"2")', VALUE), ("=SUMPRODUCT(G1:G4,G1:G3)", VALUE),
    ('=MODE(1,2,2,"x")', VALUE), ('=MODE(1,1,"2","2","2")', VALUE), ('=MODE.MULT(1,1,"1")', VALUE),
    ("=MODE(G1:G4,F1:F3,C1)", 1.5), ("=MODE(E1,1,1)", 1), ("=MODE(E1:E1,E1)", NA),
    # A one-cell range where one value is wanted is its cell.
    ("=ISBLANK(B1:B1)", True), ("=ISBLANK(A1:A1)", False), ("=ISTEXT(C1:C1)", True), ("=ABS(J1:J1)", 2),
    ("=A1:A1+1", 4),
]


def test_one_value_arguments_and_one_cell_ranges():
    check_all(vm_with(FOLD_VALUES, {}), ONE_VALUE_CASES)
