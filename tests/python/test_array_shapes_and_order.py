"""Dynamic arrays keep their shape wherever they go (ROWS, INDEX, TAKE, an operator or a function
applied element by element, the spilled block), SORT and its kin order texts as Excel does, FILTER
reads its include argument element by element, and a blocked spill leaves its anchor #SPILL! while
the save goes on."""
import pytest

import vorpane
from vorpane import ExcelError, Vm

from formula_checks import Msg, check

NA = ExcelError("#N/A")
SPILL = ExcelError("#SPILL!")
EMPTY_MACRO = "Sub Main()\nEnd Sub\n"


def same(got, expected):
    if isinstance(expected, list):
        return isinstance(got, list) and len(got) == len(expected) and all(map(same, got, expected))
    if isinstance(expected, ExcelError):
        return isinstance(got, ExcelError) and got.code == expected.code
    return type(got) is type(expected) and got == expected


def fill(vm, values):
    for address, column in values.items():
        end = f"{address[0]}{len(column)}"
        vm.set_range(f"{address}:{end}", [[v] for v in column])


def spilled(vm, tmp_path, formulas, corner=(1, 10), size=(8, 5)):
    """The block at `corner` after run_and_save has spilled the formulas, trailing blanks cut."""
    for (row, col), text in formulas.items():
        vm.set_cell_formula(row, col, text)
    vm.run_and_save(EMPTY_MACRO, "Main", str(tmp_path / "out.xlsx"))
    r0, c0 = corner
    block = [[vm.get_cell(r0 + r, c0 + c) for c in range(size[1])] for r in range(size[0])]
    while block and all(v is None for v in block[-1]):
        block.pop()
    width = max((max((i + 1 for i, v in enumerate(row) if v is not None), default=0) for row in block), default=0)
    return [row[:width] for row in block]


# A: texts in mixed case, B, C and E: numbers (B3 a text), D: keys for the groupings.
DATA = {
    "A1": ["banana", "Cherry", "apple"],
    "B1": [5, 1, "x"],
    "C1": [5, 4, 2],
    "D1": ["pear", "Apple", "banana"],
    "E1": [5, 1, 2],
}


@pytest.fixture
def data():
    vm = Vm()
    fill(vm, DATA)
    return vm


# Formula -> the block it spills (from J1).
SPILLS = [
    # Texts sort without regard to case, numbers before texts before logicals, blanks last.
    ("=SORT(A1:A3)", [["apple"], ["banana"], ["Cherry"]]),
    ("=SORT(A1:A3,,-1)", [["Cherry"], ["banana"], ["apple"]]),
    ("=SORT(B1:B3)", [[1], [5], ["x"]]),
    ("=SORT(B1:B3,,-1)", [["x"], [5], [1]]),
    ("=SORT(A1:B3,1)", [["apple", "x"], ["banana", 5], ["Cherry", 1]]),   # rows stay together
    ("=SORT(A1:B3,2,-1)", [["apple", "x"], ["banana", 5], ["Cherry", 1]]),
    ("=SORT(HSTACK(A1:A3,C1:C3),1,-1)", [["Cherry", 4], ["banana", 5], ["apple", 2]]),
    ("=SORTBY(A1:A3,C1:C3)", [["apple"], ["Cherry"], ["banana"]]),         # a column spills as one
    ("=SORTBY(A1:A3,A1:A3,-1)", [["Cherry"], ["banana"], ["apple"]]),
    ("=SORT(TRANSPOSE(A1:A3),,,TRUE)", [["apple", "banana", "Cherry"]]),
    # Keys of the groupings ascending without regard to case.
    ("=GROUPBY(D1:D3,C1:C3,SUM,0,0)", [["Apple", 4], ["banana", 2], ["pear", 5]]),
    ("=GROUPBY(A1:A3,C1:C3,SUM,0,0)", [["apple", 2], ["banana", 5], ["Cherry", 4]]),
    # FILTER's include element by element: arithmetic, a text above every number, text functions.
    ("=FILTER(A1:A3,C1:C3-E1:E3)", [["Cherry"]]),
    ("=FILTER(A1:A3,(C1:C3-E1:E3)+(B1:B3=5))", [["banana"], ["Cherry"]]),
    ("=FILTER(A1:A3,B1:B3>2)", [["banana"], ["apple"]]),
    ("=FILTER(A1:A3,ISNUMBER(SEARCH(\"an\",A1:A3)))", [["banana"]]),
    ("=FILTER(A1:C3,LEN(A1:A3)=5)", [["apple", "x", 2]]),
    # Shapes through the slicing functions.
    ("=TAKE(SORT(A1:B3),1)", [["apple", "x"]]),
    ("=TAKE(A1:B3,,1)", [["banana"], ["Cherry"], ["apple"]]),
    ("=TAKE(A1:C3,-1,)", [["apple", "x", 2]]),
    ("=DROP(SORT(A1:C3),1,1)", [[5, 5], [1, 4]]),
    ("=CHOOSEROWS(SORT(A1:B3),3,1)", [["Cherry", 1], ["apple", "x"]]),
    ("=CHOOSECOLS(A1:C3,-1,1)", [[5, "banana"], [4, "Cherry"], [2, "apple"]]),
    ("=CHOOSECOLS(A1:A3,1)", [["banana"], ["Cherry"], ["apple"]]),
    ("=CHOOSEROWS(A1:C3,3,1)", [["apple", "x", 2], ["banana", 5, 5]]),
    ("=CHOOSEROWS(A1:C3,SEQUENCE(2,1,3,-2))", [["apple", "x", 2], ["banana", 5, 5]]),
    ("=WRAPROWS(SEQUENCE(5),2)", [[1, 2], [3, 4], [5, NA]]),
    ("=WRAPCOLS(SEQUENCE(5),2)", [[1, 3, 5], [2, 4, NA]]),
    ("=WRAPROWS(SEQUENCE(5),2,0)", [[1, 2], [3, 4], [5, 0]]),
    ("=SEQUENCE(3,,10)", [[10], [11], [12]]),
    ("=SEQUENCE(3,1,,2)", [[1], [3], [5]]),
    ("=SEQUENCE(2,2,,)", [[1, 2], [3, 4]]),
    # Operators and functions of single values keep the shape of the array they are given.
    ("=SEQUENCE(3)+1", [[2], [3], [4]]),
    ("=-SEQUENCE(2)", [[-1], [-2]]),
    ("=MOD(SEQUENCE(3),2)", [[1], [0], [1]]),
    ("=MOD(SEQUENCE(2,3),3)", [[1, 2, 0], [1, 2, 0]]),
    ("=UPPER(A1:A3)", [["BANANA"], ["CHERRY"], ["APPLE"]]),
    ("=LEN(A1:A3)&\"!\"", [["6!"], ["6!"], ["5!"]]),
    ("=ROUND(C1:C3/3,1)", [[1.7], [1.3], [0.7]]),
    ("=IF(C1:C3>3,A1:A3,\"-\")", [["banana"], ["Cherry"], ["-"]]),
    ("=TOCOL(A1:B2)", [["banana"], [5], ["Cherry"], [1]]),
    ("=UNIQUE(D1:D3)", [["pear"], ["Apple"], ["banana"]]),
]


@pytest.mark.parametrize("formula, expected", SPILLS)
def test_spilled_blocks(data, tmp_path, formula, expected):
    got = spilled(data, tmp_path, {(1, 10): formula})
    assert same(got, expected), f"{formula}: {got!r}"


VALUES = [
    ("=ROWS(UNIQUE(D1:D3))", 3),
    ("=ROWS(UNIQUE(A1:A3&D1:D3))", 3),
    ("=ROWS(SORT(A1:A3))", 3),
    ("=COLUMNS(SORT(A1:A3))", 1),
    ("=COLUMNS(SORT(A1:C3))", 3),
    ("=ROWS(SEQUENCE(3)+1)", 3),
    ("=ROWS(FILTER(A1:A3,C1:C3>2))", 2),
    ("=ROWS(SEQUENCE(3,,10))", 3),
    ("=INDEX(SORT(A1:A3),2)", "banana"),
    ("=INDEX(SORT(A1:B3),3,2)", 1),
    ("=INDEX(SORTBY(A1:A3,C1:C3,-1),1)", "banana"),
    ("=INDEX(TAKE(SORT(A1:C3),-1),1,3)", 4),
    ("=INDEX(WRAPCOLS(SEQUENCE(5),2),2,3)", NA),
    ("=SUM(SEQUENCE(3,,10))", 33),
    ("=SUM(SEQUENCE(3,1,,2))", 9),
    ("=SUMPRODUCT(1*ISNUMBER(SEARCH(\"an\",A1:A3)))", 1),
    ("=SUMPRODUCT((C1:C3>3)*C1:C3)", 9),
    ("=SUM(C1:C3*2)", 22),
    ("=SUMPRODUCT(ISNUMBER(SEARCH(\"e\",D1:D3))*C1:C3)", 9),
    ("=SUMPRODUCT(MOD(SEQUENCE(4),2))", 2),
    ("=SUM(MOD(SEQUENCE(4),2)*10)", 20),
    # CHOOSECOLS and CHOOSEROWS are counted against the array bound before anything is built.
    ("=ROWS(CHOOSEROWS(A1:C1,SEQUENCE(3)*0+1))", 3),
    ("=CHOOSEROWS(A1:CV1,SEQUENCE(200000)*0+1)",
     Msg("CHOOSEROWS: result too large (20000000 values; maximum is 16,777,216)")),
    ("=CHOOSECOLS(A1:A100,SEQUENCE(200000)*0+1)",
     Msg("CHOOSECOLS: result too large (20000000 values; maximum is 16,777,216)")),
    ("=CHOOSECOLS(A1:A3,2)", ExcelError("#VALUE!")),
]


@pytest.mark.parametrize("formula, expected", VALUES)
def test_shapes_read_by_other_functions(data, formula, expected):
    check(data, formula, expected)


def test_randarray_whole_numbers_reach_both_bounds():
    vm = Vm()
    vm.set_cell_formula(1, 1, "=RANDARRAY(400,1,1,3,TRUE)")
    drawn = [row[0] for row in vm.get_range("A1:A400")]
    assert set(drawn) == {1, 2, 3} and all(type(v) is int for v in drawn)
    check(vm, "=RANDARRAY(2,1,1.5,3,TRUE)", ExcelError("#VALUE!"))


def test_pivotby_keys_ascend_without_a_sort_order(tmp_path):
    vm = Vm()
    fill(vm, {"A1": ["b", "A", "c", "b"], "B1": ["y", "X", "y", "X"], "C1": [1, 2, 3, 4]})
    got = spilled(vm, tmp_path, {(1, 10): "=PIVOTBY(A1:A4,B1:B4,C1:C4,SUM,0,0,,0)"})
    assert got == [["A", 2, 0], ["b", 4, 1], ["c", 0, 3]]   # columns X, y


def test_a_blocked_spill_is_spill_error_and_the_save_goes_on(tmp_path):
    vm = Vm()
    vm.set_cell_formula(1, 2, "=SEQUENCE(3)")        # B1:B3, but B2 is in use
    vm.set_cell(2, 2, "in the way")
    vm.set_cell_formula(1, 4, "=SEQUENCE(2,2)")      # D1:E2 spills
    vm.set_cell_formula(2, 6, "=SEQUENCE(2)")        # F2:F3 spills (row by row, F2 comes first)
    vm.set_cell_formula(3, 4, "=SEQUENCE(1,3)")      # D3:F3 meets the block of F2: blocked
    vm.set_cell_formula(1, 8, "=ISERROR(B1)")
    target = tmp_path / "out.xlsx"
    vm.run_and_save(EMPTY_MACRO, "Main", str(target))
    assert vm.last_termination_class == "success"
    expected = {
        (1, 2): SPILL, (2, 2): "in the way", (3, 2): None,
        (1, 4): 1, (1, 5): 2, (2, 4): 3, (2, 5): 4,
        (2, 6): 1, (3, 6): 2,
        (3, 4): SPILL, (3, 5): None, (1, 8): True,
    }
    for book in (vm, vorpane.load_workbook(str(target))):
        got = {k: book.get_cell(*k) for k in expected}
        assert all(same(got[k], v) for k, v in expected.items()), got
    assert vm.get_range_formulas("B1:B1") == [["=SEQUENCE(3)"]]

    # Once the way is clear, the next save spills it.
    vm.set_cell(2, 2, None)
    vm.run_and_save(EMPTY_MACRO, "Main", str(target))
    assert [vm.get_cell(r, 2) for r in (1, 2, 3)] == [1, 2, 3]
