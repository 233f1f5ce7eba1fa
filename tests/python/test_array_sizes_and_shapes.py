"""Sizes and shapes as Excel 365 computes them: arrays of different sizes meeting in one operation,
FILTER over rows, matrix functions over computed arguments, OFFSET with arrays and empty
arguments, the size of a reference a function returns, LOOKUP over a block, TEXTJOIN delimiter
lists, the argument errors of the reshaping functions, and a range standing alone as a formula."""
import pytest

from vorpane import ExcelError, Vm

NA = ExcelError("#N/A")
VALUE = ExcelError("#VALUE!")
REF = ExcelError("#REF!")
CALC = ExcelError("#CALC!")
NUM = ExcelError("#NUM!")


def same(got, expected):
    if isinstance(expected, list):
        return isinstance(got, list) and len(got) == len(expected) and all(map(same, got, expected))
    if isinstance(expected, ExcelError):
        return isinstance(got, ExcelError) and got.code == expected.code
    if isinstance(expected, float):
        return isinstance(got, (int, float)) and got == pytest.approx(expected)
    return type(got) is type(expected) and got == expected


def grid_vm():
    """A1:E5 hold 10*row+column (11..55), G1:G3 the texts a, b, c."""
    vm = Vm()
    vm.set_range("A1:E5", [[10 * r + c for c in range(1, 6)] for r in range(1, 6)])
    vm.set_range("G1:G3", [["a"], ["b"], ["c"]])
    return vm


def block_at(vm, row, col, rows=8, cols=8):
    """The block from (row, col), trailing blank rows and columns cut."""
    block = [[vm.get_cell(row + r, col + c) for c in range(cols)] for r in range(rows)]
    while block and all(v is None for v in block[-1]):
        block.pop()
    width = max((max((i + 1 for i, v in enumerate(r) if v is not None), default=0) for r in block), default=0)
    return [r[:width] for r in block]


def spill_of(formula):
    vm = grid_vm()
    vm.set_cell_formula(1, 12, formula)  # L1
    vm.recalculate()
    return block_at(vm, 1, 12)


def check_table(formula, expected):
    got = spill_of(formula)
    if not isinstance(expected, list):
        expected = [[expected]]
    assert same(got, expected), (formula, got)


# Each array stretched to the larger size: a single row or column repeats, positions past a
# smaller array's end are #N/A; operators, IF and lifted functions alike.
BROADCAST = [
    ("=SEQUENCE(4)*SEQUENCE(2)", [[1], [4], [NA], [NA]]),
    ("=A1:A4+B1:B2", [[23], [43], [NA], [NA]]),
    ("=SEQUENCE(1,3)+SEQUENCE(2,2)", [[2, 4, NA], [4, 6, NA]]),
    ("=A1:B1*SEQUENCE(3,3)", [[11, 24, NA], [44, 60, NA], [77, 96, NA]]),
    ("=SEQUENCE(3)+SEQUENCE(1,2)", [[2, 3], [3, 4], [4, 5]]),
    ("=SEQUENCE(2)&G1:G3", [["1a"], ["2b"], [NA]]),
    ("=LET(x,SEQUENCE(4),y,SEQUENCE(2),x*y)", [[1], [4], [NA], [NA]]),
    ("=SUM(IFERROR(SEQUENCE(4)*SEQUENCE(2),100))", 205),
    ("=ROUND(SEQUENCE(4)/3,SEQUENCE(2))", [[0.3], [0.67], [NA], [NA]]),
    ("=POWER(SEQUENCE(1,3),SEQUENCE(2))", [[1, 2, 3], [1, 4, 9]]),
    ("=IF(SEQUENCE(4)>2,SEQUENCE(2),0)", [[0], [0], [NA], [NA]]),
    ("=IF(SEQUENCE(3)>1,A1:B1,-1)", [[-1, -1], [11, 12], [11, 12]]),
]


@pytest.mark.parametrize("formula,expected", BROADCAST)
def test_arrays_of_different_sizes_stretch_with_na(formula, expected):
    check_table(formula, expected)


# FILTER keeps rows by a one-column include and columns by a one-row include, over ranges,
# computed arrays and LET names alike.
FILTERS = [
    ("=FILTER(A1:E1,A1:E1>12)", [[13, 14, 15]]),
    ("=FILTER(A1:E2,A1:E1>13)", [[14, 15], [24, 25]]),
    ("=FILTER(A1:B5,A1:A5>25)", [[31, 32], [41, 42], [51, 52]]),
    ("=FILTER(SEQUENCE(1,5),SEQUENCE(1,5)>3)", [[4, 5]]),
    ("=LET(x,SEQUENCE(1,5),FILTER(x,x>3))", [[4, 5]]),
    ("=LET(x,SEQUENCE(5),FILTER(x,x>3))", [[4], [5]]),
    ("=LET(m,SEQUENCE(2,3),FILTER(m,SEQUENCE(1,3)<>2))", [[1, 3], [4, 6]]),
    ("=FILTER(A1:E1,A1:A5>12)", VALUE),
    ("=FILTER(A1:A5,A1:E1>12)", VALUE),
    ("=FILTER(A1:E1,A1:E1>99)", CALC),
    ("=FILTER(A1:E1,A1:E1/(A1:E1<>13)>12)", ExcelError("#DIV/0!")),
]


@pytest.mark.parametrize("formula,expected", FILTERS)
def test_filter_by_rows_or_columns(formula, expected):
    check_table(formula, expected)


# The matrix functions and TRANSPOSE take the shape of a computed argument from the range it was
# computed from; a blank, a text or a logical element is #VALUE!.
MATRICES = [
    ("=MMULT(-A1:A3,A1:C1)", [[-121, -132, -143], [-231, -252, -273], [-341, -372, -403]]),
    ("=MMULT(--(A1:A2>0),A1:B1)", [[11, 12], [11, 12]]),
    ("=MMULT(A1:C1,-A1:A3)", [[-776]]),
    ("=MMULT(-A1:B1,A1:B1)", VALUE),
    ("=MDETERM(-A1:B2)", -10.0),
    ("=MINVERSE(A1:B2*1)", [[-2.2, 1.2], [2.1, -1.1]]),
    ("=TRANSPOSE(-A1:A3)", [[-11, -21, -31]]),
    ("=TRANSPOSE(--(A1:B1>11))", [[0], [1]]),
    ("=MMULT(A1:A3,F1:H1)", VALUE),
    ("=MMULT(A1:A2>0,A1:B1)", VALUE),
    ("=MDETERM(E5:F6)", VALUE),
    ("=MINVERSE(G1:H2)", VALUE),
]


@pytest.mark.parametrize("formula,expected", MATRICES)
def test_matrix_shapes_from_any_argument_form(formula, expected):
    check_table(formula, expected)


# OFFSET with arrays of rows, columns, heights or widths designates one reference per element,
# and what takes it is applied to each; an empty height or width keeps the base's own.
OFFSETS = [
    ("=SUBTOTAL(9,OFFSET(A1,0,0,SEQUENCE(3)))", [[11], [32], [63]]),
    ("=SUMIF(OFFSET(A1,0,SEQUENCE(1,3),3),\">20\")", [[54, 56, 58]]),
    ("=COUNTA(OFFSET(A1,0,0,SEQUENCE(2),SEQUENCE(1,2)))", [[1, 2], [2, 4]]),
    ("=ROWS(OFFSET(A1,0,0,SEQUENCE(3)))", [[1], [2], [3]]),
    ("=OFFSET(A1,SEQUENCE(3),0)", [[21], [31], [41]]),
    ("=OFFSET(A1,0,0,SEQUENCE(2))", [[11], [VALUE]]),
    ("=SUM(OFFSET(A1:B2,0,0,1,))", 23),
    ("=SUM(OFFSET(A1:B2,0,0,,1))", 32),
    ("=OFFSET(A1:B2,1,1,,)", [[22, 23], [32, 33]]),
]


@pytest.mark.parametrize("formula,expected", OFFSETS)
def test_offset_over_arrays_and_empty_sizes(formula, expected):
    check_table(formula, expected)


# ROWS, COLUMNS, AREAS and ISREF of the reference a function returns.
REFERENCES = [
    ("=ROWS(OFFSET(A1,0,0,5,2))", 5), ("=COLUMNS(OFFSET(A1,0,0,5,2))", 2),
    ("=ROWS(INDIRECT(\"A1:B3\"))", 3), ("=COLUMNS(INDIRECT(\"A1:B3\"))", 2),
    ("=ROWS(INDEX(A1:C3,0,2))", 3), ("=COLUMNS(INDEX(A1:C3,2,0))", 3),
    ("=ROWS(XLOOKUP(21,A1:A5,A1:C5))", 1), ("=COLUMNS(XLOOKUP(21,A1:A5,A1:C5))", 3),
    ("=ROWS(CHOOSE(2,A1,A1:B4))", 4), ("=COLUMNS(CHOOSE(2,A1,A1:B4))", 2),
    ("=AREAS(OFFSET(A1,0,0,2,2))", 1), ("=AREAS(INDEX(A1:B2,1,1))", 1), ("=AREAS(CHOOSE(1,A1:B2,A1))", 1),
    ("=ISREF(INDEX(A1:A3,2))", True), ("=ISREF(INDEX(SEQUENCE(3),2))", False),
    ("=ISREF(XLOOKUP(21,A1:A5,B1:B5))", True), ("=ISREF(XLOOKUP(21,A1:A5,A1:A5*1))", False),
    ("=ISREF(CHOOSE(1,A1,5))", True), ("=ISREF(CHOOSE(2,A1,5))", False),
    ("=ISREF(INDIRECT(\"B2\"))", True), ("=ISREF(OFFSET(A1,1,1))", True),
]


@pytest.mark.parametrize("formula,expected", REFERENCES)
def test_size_of_a_reference_a_function_returns(formula, expected):
    check_table(formula, expected)


# ROW, COLUMN and CELL's address of the reference a function returns: its own rows and columns,
# not the formula's or the first sheet cell's.
ADDRESSES_OF_RETURNED_REFERENCES = [
    ("=ROW(INDIRECT(\"C5\"))", 5), ("=COLUMN(INDIRECT(\"C5\"))", 3),
    ("=ROW(OFFSET(A1,3,0))", 4), ("=COLUMN(OFFSET(A1,0,4))", 5),
    ("=ROW(OFFSET(A1,1,0,3,1))", [[2], [3], [4]]), ("=COLUMN(INDIRECT(\"B1:D1\"))", [[2, 3, 4]]),
    ("=ROW(INDEX(A1:C9,4,2))", 4), ("=COLUMN(INDEX(A1:C9,4,2))", 2), ("=ROW(INDEX(B3:D9,0,2))", [[3], [4], [5], [6], [7], [8], [9]]),
    ("=ROW(CHOOSE(2,A1,D7))", 7), ("=ROW(INDEX(A1:A3,5))", REF), ("=ROW(INDIRECT(\"nowhere\"))", REF),
    ("=CELL(\"address\",INDIRECT(\"C5\"))", "$C$5"), ("=CELL(\"address\",OFFSET(A1,2,1))", "$B$3"),
    ("=CELL(\"contents\",INDIRECT(\"B2\"))", 22), ("=CELL(\"row\",INDEX(A1:E5,3,3))", 3),
    ("=CELL(\"address\",OFFSET(A1,-1,0))", REF),
]


@pytest.mark.parametrize("formula,expected", ADDRESSES_OF_RETURNED_REFERENCES)
def test_row_column_and_cell_of_a_reference_a_function_returns(formula, expected):
    check_table(formula, expected)


# LOOKUP's array form: the first column of a block (its first row when wider than tall) holds the
# keys, the last column (row) the answers.
LOOKUPS = [
    ("=LOOKUP(31,A1:C5)", 33), ("=LOOKUP(35,A1:C5)", 33), ("=LOOKUP(99,A1:B5)", 52),
    ("=LOOKUP(13,A1:E2)", 23), ("=LOOKUP(14.5,A1:E2)", 24), ("=LOOKUP(5,A1:C5)", NA),
    ("=LOOKUP(41,A1:C3)", 33), ("=LOOKUP(2,SEQUENCE(3,2))", 2), ("=LOOKUP(4,SEQUENCE(2,3))", 6),
    ("=LOOKUP(\"b\",G1:G3)", "b"), ("=LOOKUP(21,A1:A5,C1:C5)", 23), ("=LOOKUP(21,A1:B5,C1:C5)", VALUE),
]


@pytest.mark.parametrize("formula,expected", LOOKUPS)
def test_lookup_array_form(formula, expected):
    check_table(formula, expected)


# TEXTJOIN takes a range or an array of delimiters in turn, starting again from the first.
TEXTJOINS = [
    ("=TEXTJOIN(G1:G2,TRUE,A1:A4)", "11a21b31a41"),
    ("=TEXTJOIN(G1:G3,TRUE,A1:B2)", "11a12b21c22"),
    ("=TEXTJOIN(SEQUENCE(2),FALSE,\"x\",\"y\",\"z\")", "x1y2z"),
    ("=TEXTJOIN(G1:G2,TRUE,\"x\",\"\",\"z\")", "xaz"),
    ("=TEXTJOIN(G1:G2,FALSE,\"x\",\"\",\"z\")", "xabz"),
    ("=TEXTJOIN(H1:H2,TRUE,\"x\",\"y\")", "xy"),
    ("=TEXTJOIN(IF(SEQUENCE(2)=2,NA(),\"-\"),TRUE,\"x\",\"y\")", NA),
    ("=TEXTJOIN(\"-\",TRUE,A1:B1)", "11-12"),
]


@pytest.mark.parametrize("formula,expected", TEXTJOINS)
def test_textjoin_delimiters_in_turn(formula, expected):
    check_table(formula, expected)


# The argument errors of the reshaping functions: WRAPROWS and WRAPCOLS wrap one row or column,
# EXPAND never shrinks, TAKE of nothing and DROP of everything leave an empty array (#CALC!).
RESHAPES = [
    ("=WRAPROWS(A1:B2,2)", VALUE), ("=WRAPCOLS(SEQUENCE(2,2),2)", VALUE),
    ("=WRAPROWS(A1:E1,2)", [[11, 12], [13, 14], [15, NA]]), ("=WRAPCOLS(A1:A5,2)", [[11, 31, 51], [21, 41, NA]]),
    ("=WRAPROWS(A1:E1,0)", NUM),
    ("=EXPAND(A1:B3,2,2)", VALUE), ("=EXPAND(A1:B3,3,1)", VALUE), ("=EXPAND(A1:B3,0)", VALUE),
    ("=EXPAND(A1:B2,3,3,0)", [[11, 12, 0], [21, 22, 0], [0, 0, 0]]),
    ("=TAKE(A1:B3,0)", CALC), ("=TAKE(A1:B3,,0)", CALC), ("=TAKE(A1:B3,5)", [[11, 12], [21, 22], [31, 32]]),
    ("=TAKE(A1:B3,-5,1)", [[11], [21], [31]]), ("=TAKE(A1:B3,\"x\")", VALUE),
    ("=DROP(A1:B3,5)", CALC), ("=DROP(A1:B3,-3)", CALC), ("=DROP(A1:B3,,2)", CALC),
    ("=DROP(A1:B3,0)", [[11, 12], [21, 22], [31, 32]]), ("=DROP(A1:B3,-2,-1)", [[11]]),
]


@pytest.mark.parametrize("formula,expected", RESHAPES)
def test_reshaping_argument_errors(formula, expected):
    check_table(formula, expected)


# A range standing alone as a formula spills as any array does; a legacy formula (loaded without
# the dynamic-array flag, or entered by a macro's .Formula) meets it in the formula's own row.
BARE_RANGES = [
    ("=A1:A3", [[11], [21], [31]]),
    ("=A1:B2", [[11, 12], [21, 22]]),
    ("=IF(TRUE,A1:A3)", [[11], [21], [31]]),
    ("=IF(FALSE,0,A1:C1)", [[11, 12, 13]]),
    ("=CHOOSE(2,0,A1:A2)", [[11], [21]]),
    ("=A1:A1", 11),
    ("=MMULT(IF(TRUE,A1:A3),A1:C1)", [[121, 132, 143], [231, 252, 273], [341, 372, 403]]),
    ("=COLUMNS(IF(TRUE,A1:C1))", 3),
    ("=TRANSPOSE(IF(TRUE,A1:B2))", [[11, 21], [12, 22]]),
    ("=SINGLE(A1:A5)", 11), ("=SINGLE(A1:E1)", VALUE),  # the formula's own row (L1)
]


@pytest.mark.parametrize("formula,expected", BARE_RANGES)
def test_a_bare_range_spills(formula, expected):
    check_table(formula, expected)


def test_bare_ranges_in_loaded_formulas_spill_fill_or_intersect(tmp_path):
    from test_dynamic_array_spills import cell_rows, load_rows

    cells = {"B1": 1, "B2": 2, "B3": 3,
             "D1": (0, '<f t="array" ref="D1:D3">B1:B3</f>', ' cm="2"'),  # dynamic: spills
             "E1": (0, '<f t="array" ref="E1:E4">B1:B3</f>', ""),  # a fixed block: #N/A past the range
             "F2": (0, "<f>B1:B3</f>", ""),  # legacy: the formula's row
             "G3": (0, "<f>IF(TRUE,B1:B3)</f>", ""),
             "H5": (0, "<f>B1:B3</f>", "")}  # no common row
    vm = load_rows(tmp_path, cell_rows(cells))
    vm.recalculate()
    assert vm.get_range("D1:H5") == [[1, 1, None, None, None], [2, 2, 2, None, None], [3, 3, None, 3, None],
                                      [None, NA, None, None, None], [None, None, None, None, VALUE]]


def test_a_macro_formula_intersects_a_bare_range_and_formula2_spills():
    vm = grid_vm()
    vm.run('Sub M()\nRange("H2").Formula = "=A1:A3"\nRange("I1").Formula2 = "=A1:A3"\nEnd Sub\n', "M")
    vm.recalculate()
    assert vm.get_range("H1:I4") == [[None, 11], [21, 21], [None, 31], [None, None]]
