"""Values crossing into and out of Python in bulk: every read of a rectangle gives what get_cell gives
for each of its cells, whatever the rectangle's size and shape, and set_range stores what set_cell
stores for each value, whatever kind of iterable carries the rows."""
import datetime
import decimal
import gc

import pytest

from vorpane import ExcelError, Vm

LONG_TEXT = "a text too long to be held inside the cell itself"

# (row, col, value written) on a sparse sheet; the reads below cross rows and columns beyond 256 so
# that row and column numbers are not CPython's cached small ints.
SPARSE = [
    (1, 1, 7), (1, 3, 2.5), (2, 2, "short"), (3, 1, LONG_TEXT), (3, 3, LONG_TEXT), (5, 2, True),
    (6, 1, ExcelError("#N/A")), (7, 3, datetime.date(2024, 2, 29)), (8, 2, None), (9, 1, -(2**40)),
    (300, 2, False), (4000, 3, 1e-300), (8999, 1, ""),
]


@pytest.fixture
def sparse_vm():
    vm = Vm()
    for row, col, value in SPARSE:
        vm.set_cell(row, col, value)
    vm.set_cell_formula(10, 2, "=A1*2")
    return vm


def expected_rows(vm, last_row, last_col, first_row=1, first_col=1):
    return [[vm.get_cell(r, c) for c in range(first_col, last_col + 1)] for r in range(first_row, last_row + 1)]


def letters(col):
    out = ""
    while col:
        col, rem = divmod(col - 1, 26)
        out = chr(65 + rem) + out
    return out


def same(a, b):
    """Equality that also tells ExcelError codes apart and keeps bool apart from int."""
    if isinstance(a, list):
        return isinstance(b, list) and len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, ExcelError):
        return isinstance(b, ExcelError) and a.code == b.code
    return type(a) is type(b) and a == b


# A few hundred cells, thousands of cells within few tiles, and a tall rectangle over many tiles:
# the reads take different ways through the sheet and must all agree with get_cell.
@pytest.mark.parametrize("last_row, last_col, first_row, first_col", [
    (10, 3, 1, 1),
    (40, 34, 1, 1),
    (9000, 3, 1, 1),
    (9000, 2, 2, 2),
])
def test_rectangle_reads_agree_with_get_cell(sparse_vm, last_row, last_col, first_row, first_col):
    vm = sparse_vm
    rows = expected_rows(vm, last_row, last_col, first_row, first_col)
    assert rows[0][0] is not None or first_row > 1
    addr = f"{letters(first_col)}{first_row}:{letters(last_col)}{last_row}"
    assert same(vm.get_range(addr), rows)
    assert same(vm.iter_rows(min_row=first_row, max_row=last_row, min_col=first_col, max_col=last_col), rows)
    columns = [list(col) for col in zip(*rows)]
    assert same(vm.iter_cols(min_row=first_row, max_row=last_row, min_col=first_col, max_col=last_col), columns)


def test_used_range_reads_and_frame(sparse_vm):
    vm = sparse_vm
    rows = expected_rows(vm, 8999, 3)
    assert same(vm.iter_rows(), rows)
    assert same(vm.iter_cols(), [list(col) for col in zip(*rows)])
    pandas = pytest.importorskip("pandas")
    frame = vm.cells_df()
    assert list(frame.index) == list(range(1, 9000)) and list(frame.columns) == [1, 2, 3]
    assert same(frame.astype(object).where(frame.notna(), None).values.tolist(), rows)
    assert frame.at[3, 1] == LONG_TEXT and frame.at[7, 3] == datetime.date(2024, 2, 29)
    assert isinstance(frame, pandas.DataFrame)


def test_cells_of_mixed_values(sparse_vm):
    vm = sparse_vm
    cells = vm.cells()
    expected = {(r, c): vm.get_cell(r, c) for r, c, v in SPARSE if v is not None}
    expected[(10, 2)] = 14
    assert sorted(cells) == sorted(expected)
    for key, value in expected.items():
        assert same(cells[key], value), key
    # The keys are plain tuples of two ints, also beyond the cached small ints, and cost the
    # garbage collector nothing.
    key = next(k for k in cells if k[0] == 4000)
    assert type(key) is tuple and key == (4000, 3) and hash(key) == hash((4000, 3))
    assert not gc.is_tracked(key)
    gc.collect()
    assert same(cells[(4000, 3)], 1e-300)


def test_cells_keys_share_nothing_mutable():
    vm = Vm()
    vm.set_range("A299:C300", [[1, 2, 3], [4, 5, 6]])
    cells = vm.cells()
    assert cells == {(299, 1): 1, (299, 2): 2, (299, 3): 3, (300, 1): 4, (300, 2): 5, (300, 3): 6}
    del vm
    gc.collect()
    assert sum(cells.values()) == 21


class IntLike:
    def __init__(self, n):
        self.n = n

    def __index__(self):
        return self.n


class RowList(list):
    pass


MIXED = [None, True, 3, 2**63, 1.5, "=not a formula", LONG_TEXT, ExcelError("#DIV/0!"),
         datetime.date(2000, 1, 1), decimal.Decimal("0.25"), IntLike(-4), "\u00e9t\u00e9"]
MIXED_READ = [None, True, 3, 9223372036854775808.0, 1.5, "=not a formula", LONG_TEXT, ExcelError("#DIV/0!"),
              datetime.date(2000, 1, 1), 0.25, -4, "\u00e9t\u00e9"]


@pytest.mark.parametrize("make_rows", [
    lambda rows: rows,
    lambda rows: tuple(tuple(r) for r in rows),
    lambda rows: (iter(r) for r in rows),
    lambda rows: RowList(RowList(r) for r in rows),
])
def test_set_range_stores_what_set_cell_stores(make_rows):
    rows = [MIXED, list(reversed(MIXED))]
    vm, one_by_one = Vm(), Vm()
    for i, row in enumerate(rows, 1):
        for j, value in enumerate(row, 1):
            one_by_one.set_cell(i, j, value)
    vm.set_range("A1:L2", make_rows(rows))
    assert same(vm.get_range("A1:L2"), [MIXED_READ, list(reversed(MIXED_READ))])
    assert same(vm.get_range("A1:L2"), one_by_one.get_range("A1:L2"))


def test_set_range_text_rows_and_failures_leave_the_sheet():
    vm = Vm()
    vm.set_range("A1:B2", ["ab", "cd"])
    assert vm.get_range("A1:B2") == [["a", "b"], ["c", "d"]]
    before = vm.get_range("A1:B2")
    with pytest.raises(TypeError, match="^Unsupported cell value type 'list' in cell B2$"):
        vm.set_range("A1:B2", [[1, 2], (3, [4])])
    with pytest.raises(TypeError, match="^Unsupported cell value type 'int' in cell B2: "):
        vm.set_range("A1:B2", [[1, 2], [3, 10**400]])
    with pytest.raises(TypeError, match="^Unsupported cell value type 'str' in cell B2: "):
        vm.set_range("A1:B2", [[1, 2], [3, "\ud800"]])
    with pytest.raises(ValueError, match=r"^ragged input: row lengths must all be equal, got \[2, 1\]$"):
        vm.set_range("A1:B2", ((1, 2), (3,)))
    with pytest.raises(TypeError):
        vm.set_range("A1:B2", [[1, 2], 3])
    assert vm.get_range("A1:B2") == before


def test_set_range_reads_a_list_changed_while_converting():
    vm = Vm()
    row = [1, None, 3]

    class Shrinks:
        def __index__(self):
            row.pop()
            return 2
    row[1] = Shrinks()
    with pytest.raises(ValueError, match=r"^shape mismatch: range expects 1x3, got 1x2$"):
        vm.set_range("A1:C1", [row])
    assert vm.get_range("A1:C1") == [[None, None, None]]
