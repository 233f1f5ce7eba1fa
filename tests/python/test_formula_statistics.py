"""Statistical worksheet functions through the public module: COUNT, extremes, means and
dispersion, the *IF and *IFS family, ranks, order statistics, percentiles, mode, FREQUENCY,
SUBTOTAL and AGGREGATE. Each case is formula -> expected result, where the kind counts (Integer 2
is not Float 2.0), an expected message is raised as ValueError with exactly that text, and arrays
compare element by element."""

import math

import pytest

import vorpane
from vorpane import ExcelError

from formula_checks import Msg, Near, check_all

NA = ExcelError("#N/A")
VALUE = ExcelError("#VALUE!")
DIV0 = ExcelError("#DIV/0!")
NUM = ExcelError("#NUM!")


COLUMNS = {
    "A": [1, True, "5"],
    "B": [1, 2, NA, 3],
    "C": ["a", "b", "a"],
    "D": [1, 2],
    "E": [1, 5, 5, 9],
    "F": [1, None, "x"],
    "H": [1, DIV0, 3],
    "I": [1, 2, 2, 3],
    "J": [1, 2, 3, 4],
    "K": ["abc", "x"],
    "L": [-5, "7"],
    "M": [1, 2, NA, 3, 4],
    "N": list(range(1, 11)),
    "O": [3, 1, 2],
    "P": [2.5, 3, "t"],
    "Q": [1, 1.5, 1.5, 2.0, 2],
}


@pytest.fixture(scope="module")
def vm():
    vm = vorpane.Vm()
    vm.set_sheet("Sheet1")
    for letter, values in COLUMNS.items():
        for row, value in enumerate(values, start=1):
            if value is not None:
                vm.set_cell(row, ord(letter) - 64, value)
    # G1:G4 = 1, 2, a nested subtotal (3), 4
    vm.set_cell(1, 7, 1)
    vm.set_cell(2, 7, 2)
    vm.set_cell_formula(3, 7, "= subtotal( 9 , G1:G2 )")
    vm.set_cell(4, 7, 4)
    # R1 holds the array {3, 1, 2} read back through MODE.MULT; S1 a 2x2 identity
    vm.set_cell_formula(1, 19, "=MUNIT(2)")
    return vm


def test_count_distinguishes_references_from_direct_values(vm):
    check_all(vm, [
        ("=COUNT()", Msg("COUNT requires at least 1 argument")),
        ("=COUNT(A1:A3)", 1),
        ("=COUNT(A2)", 0), ("=COUNT(A2:A2)", 0),      # TRUE in a cell, alone or in a range
        ("=COUNT(A3)", 0), ("=COUNT(A3:A3)", 0),      # the text 5 likewise
        ('=COUNT(TRUE, "5", "abc", " 5")', 3),    # a typed text counts when VALUE reads it
        ("=COUNT(NA(), 1)", 1),
        ("=COUNT(S1)", 1),                            # a spilled anchor is its first value
    ])


def test_extremes_and_moments(vm):
    check_all(vm, [
        ("=MAX()", Msg("MAX requires at least 1 argument")), ("=MAXA()", Msg("MAXA requires at least 1 argument")),
        ("=MAX(K1:K2, Z1:Z2)", 0), ("=MAXA(K1:K2)", 0),  # no number: 0
        ("=MAXA(L1:L2)", 0), ("=MAXA(L1, K1)", 0), ("=MAXA(L1, TRUE)", 1), ("=MAXA(L1, Z1)", -5),
        ("=MINA(B2:B3)", NA),
        ("=MAX(1, 2.5)", 2.5), ("=MIN(-0.5, 3)", -0.5), ("=MAX(4, 4.0)", 4), ("=MAX(1.5, 2)", 2),
        ("=KURT(1, 2, 3)", DIV0),
        ("=KURT(5, 5, 5, 5)", DIV0),
        ("=KURT(1, 2, 3, 4)", Near(-1.2)),
        ("=KURT(M1:M5)", NA),   # an error makes the list [NaN]
        ("=SKEW(M1:M5)", NA),
        ("=SKEW(1, 2, 3)", 0.0), ("=SKEW(1, 2, 10)", Near(1.6523167403329906)),
        ("=SKEW(K1:K2)", DIV0),
    ])


def test_means_and_dispersion(vm):
    check_all(vm, [
        ("=AVERAGE(2, 4)", 3.0), ("=AVERAGE(Z1)", DIV0), ("=AVERAGE(Z1:Z1)", DIV0),
        ("=AVERAGE(K1:K2)", DIV0), ('=AVERAGE("3")', 3.0), ("=AVERAGE(B1:B4)", NA),
        ("=VAR.S(B1:B4)", NA), ("=VARA(B1:B4)", NA), ("=STDEVA(B1:B4)", NA),
        ("=VARA(A1, A2, K1)", Near(1 / 3)), ("=AVERAGEA(Z1:Z3)", DIV0),
        ("=VAR.S(1)", DIV0), ("=VAR.P(7)", 0.0),
        ("=VARP(K1:K2)", DIV0), ("=STDEV.S(1)", DIV0),
        ("=STDEV.P()", Msg("STDEV.P requires at least 1 argument")),
        ("=STDEV(2, 4, 4, 4, 5, 5, 7, 9)", Near(2.138089935299395)),
        ("=STDEVP(2, 4, 4, 4, 5, 5, 7, 9)", 2.0), ("=STDEVA(1)", DIV0),
        ("=STDEVPA(A1:A3)", Near(math.sqrt(2 / 9))),  # 1, TRUE 1, the text "5" 0
        ("=DEVSQ(1, 2, 3)", 2), ("=DEVSQ(1, 2)", 0.5), ("=DEVSQ(B1:B4)", NA),
        ("=AVEDEV(1, 2, 3, 4)", 1.0),
        ("=SKEW.P(5, 5, 5)", DIV0),
        ("=SKEW.P(5)", DIV0), ("=SKEW.P(1, 2, 10)", Near(0.6745554845457661)),
        ("=GEOMEAN(4, 0)", NUM), ("=GEOMEAN(2, 8)", Near(4.0)),
        ("=HARMEAN(1, 2, 4)", Near(12 / 7)),
        ('=HARMEAN("a")', VALUE), ("=AVEDEV(K1:K2)", NUM),
    ])


def test_conditional_aggregation(vm):
    check_all(vm, [
        ('=SUMIF(J1:J3, ">0", N1:N2)', 6),                    # the sum range read as N1:N3
        ('=SUMIF(C1:C3, "a", A1:A3)', 1),                     # the text 5 is no number
        ('=SUMIF(A1:A3, "<>zz")', 1),                         # nor are TRUE and "5"
        ('=SUMIF(C1:C3, C1:C2)', [0, 0]),  # one sum per criterion, lifted; texts add nothing
        ('=SUMIF(H1:H3, ">2")', 3), ('=SUMIF(H1:H3, "<>x")', DIV0),
        ('=SUMIFS(N1:N3, O1:O3, ">1")', 4), ('=SUMIFS(N1:N3, C1:C3, "a")', 4),
        ('=SUMIFS(H1:H3, J1:J3, "<>2")', 4), ('=SUMIFS(H1:H3, J1:J3, 2)', DIV0),
        ('=SUMIFS(N1:N3, S1, ">=0")', VALUE),                 # 4 values, one column: not 3 rows
        ('=SUMIFS(N1:N3, C1:C3)', Msg("SUMIFS requires sum_range then pairs of (range,criteria)")),
        ('=COUNTIFS(J1:J3, ">0", N1:N4, ">100")', VALUE),
        ('=COUNTIFS(C1:C3, "a", J1:J3, ">1")', 1), ('=COUNTIFS(C1:C3)', Msg("COUNTIFS requires pairs of (range,criteria)")),
        ('=COUNTIF(B1:B4, "#N/A")', 1), ('=COUNTIF(C1:C3, "A")', 2),
        ('=MAXIFS(K1:K2, K1:K2, "<>")', 0),  # nothing matched
        ('=MINIFS(P1:P3, C1:C3, "<>b")', 2.5), ('=MAXIFS(O1:O3, J1:J3, "<>2")', 3),
        ('=MINIFS(O1:O3, J1:J3, "z")', 0),
        ('=AVERAGEIF(C1:C3, "a", D1:D3)', 1.0),  # the blank D3 is passed over ('=AVERAGEIF(C1:C3, "q")', DIV0),
        ('=AVERAGEIF(J1:J3, ">1", B2:B4)', NA), ('=AVERAGEIF(J1:J3, ">=1", E1:F2)', Near(11 / 3)),  # E1:E3
        ('=AVERAGEIF(J1)', Msg("AVERAGEIF requires 2 or 3 arguments")),
        ("=COUNTBLANK(F1:F3, Z1:Z2)", 3), ("=COUNTBLANK()", 0), ('=COUNTBLANK("", 0)', 1),
    ])


def test_ranks_and_order_statistics(vm):
    check_all(vm, [
        ("=RANK(5, E1:E4)", 2), ("=RANK.EQ(5, E1:E4, 1)", 2), ("=RANK(9, E1:E4)", 1),
        # A number not in the list has no rank; only the numbers of a range count (TRUE and "5" do not).
        ("=RANK(7, E1:E4)", NA), ("=RANK.EQ(7, E1:E4, 1)", NA), ("=RANK(0, Z1:Z3)", NA),
        ("=RANK(5, A1:A3, 1)", NA), ("=RANK(1, A1:A3, 1)", 1), ("=RANK(1)", Msg("RANK requires 2 or 3 arguments")),
        ("=RANK.AVG(2, I1:I4)", 2.5), ("=RANK.AVG(3, I1:I4, 1)", 4),
        ("=RANK.AVG(5, J1:J3)", NA),
        ("=RANK.AVG(5, K1:K2)", NA),
        ("=LARGE(O1:O3, 1)", 3), ("=LARGE(O1:O3, 1.9)", 3), ("=LARGE(O1:O3, 0.5)", NUM),
        ("=SMALL(O1:O3, 3)", 3), ("=LARGE(A1:A3, 2)", NUM), ("=LARGE(5, 1)", 5),
        ("=MEDIAN(1, 2, 3, 4)", 2.5), ("=MEDIAN(1, 3)", 2), ("=MEDIAN(H1:H3)", DIV0),
        ("=MEDIAN(K1:K2)", NUM),
        ("=QUARTILE(J1:J4, 1)", 1.75), ("=QUARTILE.EXC(J1:J4, 1)", 1.25), ("=QUARTILE.INC(J1:J4, 4)", 4),
        ("=QUARTILE(J1:J4, 2.5)", 2.5),  # quart cut off to 2: the median
        ("=QUARTILE.EXC(J1:J4, 5)", NUM),
        ("=QUARTILE.EXC(J1:J4, 0)", NUM),
        ("=QUARTILE.EXC(J1)", Msg("QUARTILE.EXC requires 2 arguments")),
        ("=TRIMMEAN(N1:N10, 0.2)", 5.5), ("=TRIMMEAN(5, 0)", 5.0), ("=TRIMMEAN(J1:J3, 0.99)", 2.0),
        ("=TRIMMEAN(J1:J3, 1)", NUM),
        ("=TRIMMEAN(B1:B4, 0)", NA),
    ])


def test_percentiles_mode_and_frequency(vm):
    check_all(vm, [
        ("=PERCENTILE.EXC(J1:J4, 0.2)", 1), ("=PERCENTILE.EXC(J1:J4, 0.5)", 2.5),
        ("=PERCENTILE.EXC(J1:J4, 0.8)", 4), ("=PERCENTILE.EXC(J1:J4, 0.81)", NUM),
        ("=PERCENTILE.EXC(J1:J4, 0.1)", NUM),
        ("=PERCENTILE.EXC(K1:K2, 0.5)", NUM),
        ("=PERCENTILE.EXC(B1:B4, 0.5)", NA), ("=LARGE(B1:B4, 1)", NA),  # an error value among the cells
        ("=PERCENTRANK.EXC(J1:J4, 2)", 0.4), ("=PERCENTRANK.EXC(J1:J4, 2.5)", 0.5),
        ("=PERCENTRANK.EXC(J1:J4, 4)", 0.8), ("=PERCENTRANK.EXC(J1:J4, 4.5)", NA),
        ("=PERCENTRANK.EXC(I1:I4, 2)", 0.6), ("=PERCENTRANK.EXC(J1:J4, 2.5, 0)", 1.0),
        ("=PERCENTRANK.EXC(J1:J4, 2, 1.9)", 0.4), ("=PERCENTRANK.EXC(J1:J4, 2, -1)", NUM),
        ("=PERCENTRANK.EXC(N1:N10, 3, 400)", Near(3 / 11)),    # 10^400 overflows: unrounded
        ("=MODE(1, 2, 2, 3, 3)", 2), ("=MODE.MULT(1, 2, 2, 3, 3)", [2, 3]), ("=MODE(3, 1, 2)", NA),
        ("=MODE.MULT(O1:O3)", NA), ("=MODE(Q1:Q5)", 1.5),  # 1.5 and 2 twice each: the first met ("=MODE.SNGL(2.0, 2, 3)", 2),
        ('=MODE("a", TRUE)', VALUE), ("=MODE.MULT(2, 1, 1, 2)", [2, 1]),
        ("=MODE()", Msg("MODE requires at least 1 argument")),
        ("=FREQUENCY(N1:N5, I2:I2)", [2, 3]), ("=FREQUENCY(O1:O3, L1:L2)", [0, 3]),
        ("=FREQUENCY(J1:J3, K1:K2)", 3),
    ])


def test_subtotal_and_aggregate(vm):
    check_all(vm, [
        ("=SUBTOTAL(109, J1:J3)", 6), ("=SUBTOTAL(1.7, J1:J3)", 2.0), ("=SUBTOTAL(1, I2:I2, J4)", 3.0),
        ("=SUBTOTAL(12, J1)", VALUE),
        ("=SUBTOTAL(112, J1)", VALUE),
        ("=SUBTOTAL(-3, J1)", VALUE),
        ("=SUBTOTAL(12, H1:H3)", DIV0),
        ("=SUBTOTAL(9, G1:G4)", 7), ("=AGGREGATE(9, 4, G1:G4)", 10), ("=SUBTOTAL(9, G3)", 3),
        ("=SUBTOTAL(9, J1, SUBTOTAL(9, N1:N2), sUbToTaL(9, 1/0))", 1),
        ("=SUBTOTAL(3, F1:F3)", 2), ("=SUBTOTAL(2, A1:A3)", 1), ("=SUBTOTAL(6, Z1)", 1),
        ("=SUBTOTAL(7, J1)", DIV0),
        ("=SUBTOTAL(11, K1:K2)", DIV0),
        ("=SUBTOTAL(4, K1:K2)", 0), ("=SUBTOTAL(10, J1:J4)", Near(5 / 3)),
        ("=SUBTOTAL(9)", Msg("SUBTOTAL requires at least 2 arguments")),
        ("=AGGREGATE(9, 8, J1:J3)", VALUE), ("=AGGREGATE(9, 2.5, J1:J3)", VALUE),
        ('=AGGREGATE(9, "abc", J1:J3)', VALUE), ('=AGGREGATE(9, "2", H1:H3)', 4),
        ("=AGGREGATE(9, 6, H1:H3)", 4), ("=AGGREGATE(9, 0, H1:H3)", DIV0),
        ("=AGGREGATE(13, 0, O1:O3)", 1), ("=AGGREGATE(13, 0, I1:I4)", 2), ("=AGGREGATE(12, 0, I1:I4)", 2),
        ("=AGGREGATE(14, 0, N1:N5)", VALUE),
        ("=AGGREGATE(14, 0, N1:N5, 1.5)", NUM),
        ("=AGGREGATE(14, 6, H1:H3, 1)", 3), ("=AGGREGATE(15, 0, O1:O3, 2)", 2),
        ("=AGGREGATE(17, 0, N1:N5, 1.5)", 2.5), ("=AGGREGATE(16, 0, N1:N5, 1)", 5),
        ("=AGGREGATE(19, 0, N1:N5, 4)", NUM),
        ("=AGGREGATE(16, 0, N1:N5)", VALUE),
        ("=AGGREGATE(20, 0, I1:I4, 2)", 0.667), ("=AGGREGATE(21, 0, I1:I4, 2)", 0.6),
        ("=AGGREGATE(20, 0, N5, 5)", 0.0), ("=AGGREGATE(20, 0, J1:J3, 7)", NA),
        ("=AGGREGATE(20, 0, J1:J3, 2, -1)", NUM),
        ("=AGGREGATE(20, 0, J1:J3, 2, 1.5)", NUM),
        ("=AGGREGATE(21, 0, J1:J3, 2.5, 0)", 1.0),
        ("=AGGREGATE(21, 0, K1:K2, 2)", NUM),
        ("=AGGREGATE(20, 0, J1:J3)", VALUE),
        ("=AGGREGATE(22, 0, J1)", VALUE),
        ("=AGGREGATE(9, 0)", Msg("AGGREGATE requires at least 3 arguments")),
    ])


NESTED = ["SUBTOTAL(9,A1:A3)", "ROUND(subtotal(9,A1:A3),0)", "_xlfn.AGGREGATE(9,4,A1:A3)", 'IF(LEN("SUBTOTAL(")>0,SUM(A1:A3))',
          "SUM(A1:A3)"]
OVER_NESTED = [("SUBTOTAL(9,A1:A8)", 18), ("SUBTOTAL(109,A1:A8)", 18), ("AGGREGATE(9,0,A1:A8)", 18),
               ("AGGREGATE(9,4,A1:A8)", 36)]


def test_subtotals_leave_out_the_subtotals_in_their_range(tmp_path):
    # A1:A3 = 1, 2, 3 and A4:A8 formulas of 6 each: those calling SUBTOTAL or AGGREGATE anywhere are
    # left out (options 4-7 of AGGREGATE keep them); a text that only reads "SUBTOTAL(" is no call.
    from xml.sax.saxutils import escape

    from xlsx_parts import package, write
    rows = [f'<row r="{r}"><c r="A{r}"><v>{r}</v></c></row>' for r in (1, 2, 3)]
    rows += [f'<row r="{r}"><c r="A{r}"><f>{escape(f)}</f><v>6</v></c></row>' for r, f in enumerate(NESTED, start=4)]
    rows += [f'<row r="{r}"><c r="B{r}"><f>{escape(f)}</f><v>0</v></c></row>'
             for r, (f, _) in enumerate(OVER_NESTED, start=1)]
    loaded = vorpane.load_workbook(write(tmp_path / "nested.xlsx", package({"Sheet1": "<sheetData>" + "".join(rows)
                                                                                    + "</sheetData>"})))
    typed = vorpane.Vm()
    for r in (1, 2, 3):
        typed.set_cell(r, 1, r)
    for r, f in enumerate(NESTED, start=4):
        typed.set_cell_formula(r, 1, "=" + f.replace("_xlfn.", ""))
    for r, (f, _) in enumerate(OVER_NESTED, start=1):
        typed.set_cell_formula(r, 2, "=" + f)
    for book in (loaded, typed):
        book.recalculate()
        assert book.get_range("B1:B4") == [[expected] for _, expected in OVER_NESTED]
