import datetime as dt
import threading

import pytest

import vorpane
from vorpane import ExcelError, Vm


@pytest.fixture
def vm():
    return Vm()


def test_cell_round_trip_of_python_values(vm):
    class Number:
        def __float__(self):
            return 2.5

    import decimal

    cases = [
        (None, None), (True, True), (False, False), (7, 7), (-(2**63), -(2**63)),
        (2**63, 9223372036854775808.0), (1.25, 1.25),
        ("text", "text"), ("=A1", "=A1"), ("", ""),
        (ExcelError("#N/A"), ExcelError("#N/A")),
        (Number(), 2.5),
        (decimal.Decimal("1.5"), 1.5),
    ]
    for i, (given, expected) in enumerate(cases, start=1):
        vm.set_cell(i, 1, given)
        got = vm.get_cell(i, 1)
        assert got == expected and type(got) is type(expected), given


def test_whole_range_and_sheet_reads_give_every_kind_of_value(vm):
    # Over two block rows and columns, each kind a cell holds; texts of 14, 15 and more characters
    # (held inside the value or shared), the same text in many cells and distinct texts of one length.
    kinds = [None, True, False, 0, -5, 300, 2**40, 1.5, -0.0, "", "fourteen chars", "fifteen chars!!",
             "a text shared by many cells", ExcelError("#DIV/0!")]
    rows = [[kinds[(r * 7 + c) % len(kinds)] if (r + c) % 5 else f"distinct text number {r * 40 + c}"
             for c in range(40)] for r in range(40)]
    vm.set_range("A1:AN40", rows)
    got = vm.get_range("A1:AN40")
    assert got == rows
    assert [[type(v) for v in row] for row in got] == [[type(v) for v in row] for row in rows]
    expected = {(r + 1, c + 1): v for r, row in enumerate(rows) for c, v in enumerate(row) if v is not None}
    sheet = vm.get_sheet(vm.active_sheet())
    assert sheet == expected
    assert {k: type(v) for k, v in sheet.items()} == {k: type(v) for k, v in expected.items()}


def test_numpy_bool_is_a_boolean(vm):
    numpy = pytest.importorskip("numpy")
    vm.set_cell(1, 1, numpy.True_)
    assert vm.get_cell(1, 1) is True
    vm.set_cell(1, 2, numpy.int64(5))
    assert vm.get_cell(1, 2) == 5


@pytest.mark.parametrize("value, type_and_why", [
    (10**400, "'int' in cell A1: the integer is too large for a number a cell holds"),
    ([1], "'list' in cell A1"),
    ({"a": 1}, "'dict' in cell A1"),
    (b"x", "'bytes' in cell A1"),
    (object(), "'object' in cell A1"),
    (1j, "'complex' in cell A1"),
    (dt.timedelta(days=1), "'datetime.timedelta' in cell A1"),
    ("\ud800", "'str' in cell A1: the text holds a lone surrogate, which UTF-8 cannot encode"),
], ids=["huge int", "list", "dict", "bytes", "object", "complex", "timedelta", "lone surrogate"])
def test_unsupported_values_name_their_type_and_cell(vm, value, type_and_why):
    with pytest.raises(TypeError) as info:
        vm.set_cell(1, 1, value)
    assert str(info.value) == "Unsupported cell value type " + type_and_why
    assert vm.get_cell(1, 1) is None


CELL_OFF_GRID = "cell coordinates must be within row 1..=1048576 and column 1..=16384; got row {}, column {}"
# Every read by position: the message of the write to the same place, and what the last cell of the
# grid (holding 1, formatted "0.00") reads.
READS_BY_POSITION = [
    ("get_cell", lambda vm, r, c: vm.get_cell(r, c), CELL_OFF_GRID, 1),
    ("get_cell_formula", lambda vm, r, c: vm.get_cell_formula(r, c), CELL_OFF_GRID, None),
    ("get_cell_number_format", lambda vm, r, c: vm.get_cell_number_format(r, c), CELL_OFF_GRID, "0.00"),
    ("iter_rows", lambda vm, r, c: vm.iter_rows(min_row=r, min_col=c), CELL_OFF_GRID, [[1]]),
    # The far corner alone off the grid.
    ("iter_cols", lambda vm, r, c: vm.iter_cols(min_row=min(r, 1_048_576), min_col=min(c, 16_384), max_row=r,
                                                max_col=c), CELL_OFF_GRID, [[1]]),
    ("row_height", lambda vm, r, c: vm.row_height(r), "row must be between 1 and 1_048_576", None),
    ("column_width", lambda vm, r, c: vm.column_width(c), "col must be between 1 and 16_384", None),
]


@pytest.mark.parametrize("name, read, message, last_cell", READS_BY_POSITION,
                         ids=[case[0] for case in READS_BY_POSITION])
def test_reads_by_position_refuse_places_off_the_grid_as_a_write_does(vm, name, read, message, last_cell):
    vm.set_cell(1_048_576, 16_384, 1)
    vm.set_number_format("XFD1048576", "0.00")
    for row, col in ((0, 1), (1, 0), (1_048_577, 1), (2, 16_385)):
        if name == "row_height" and col != 1 or name == "column_width" and row not in (1, 2):
            continue  # the place is off the grid only in the coordinate the method does not take
        with pytest.raises(ValueError) as info:
            read(vm, row, col)
        assert str(info.value) == message.format(row, col)
    assert read(vm, 1_048_576, 16_384) == last_cell


def test_set_cell_checks(vm):
    with pytest.raises(ValueError, match=r"^cell coordinates must be within row 1\.\.=1048576 and "
                                         r"column 1\.\.=16384; got row 0, column 1$"):
        vm.set_cell(0, 1, 1)
    with pytest.raises(RuntimeError, match="^trigger_events requires a previously parsed VBA program$"):
        vm.set_cell(1, 1, 5, trigger_events=True)
    assert vm.get_cell(1, 1) is None


def test_ranges(vm):
    vm.set_range("A1:B2", [[1, "a"], (None, 2.5)])
    assert vm.get_range("$A$1:B2") == [[1, "a"], [None, 2.5]]
    assert vm.get_range("B1") == [["a"]]
    vm.set_range("C1:D1", ["xy"])  # a str is iterated character by character
    assert vm.get_range("C1:D1") == [["x", "y"]]
    vm.set_cell_formula(3, 1, "=SUM(A1:B2)")
    assert vm.get_cell(3, 1) == 3.5
    vm.set_range("A4", [["=A1"]])
    assert vm.get_range_formulas("A3:A4") == [["=SUM(A1:B2)"], [None]]
    vm.set_range("A3", [[None]])  # a value write drops the formula
    assert vm.get_range_formulas("A3") == [[None]] and vm.get_cell(3, 1) is None


@pytest.mark.parametrize("rows, message", [
    ([[1, 2], [3]], "ragged input: row lengths must all be equal, got [2, 1]"),
    ([[1, 2, 3], [4, 5, 6]], "shape mismatch: range expects 2x2, got 2x3"),
    ([], "shape mismatch: range expects 2x2, got 0x0"),
    ([[1, 2], [3, 4], [5]], "ragged input: row lengths must all be equal, got [2, 2, 1]"),
])
def test_set_range_shape_errors_write_nothing(vm, rows, message):
    with pytest.raises(ValueError) as info:
        vm.set_range("A1:B2", rows)
    assert str(info.value) == message
    assert vm.get_range("A1:B2") == [[None, None], [None, None]]


@pytest.mark.parametrize("addr, message", [
    ("A1,C3", 'multi-area address not supported: "A1,C3"'),
    ("B2:A1", 'reversed range address: "B2:A1"'),
    ("A0", 'invalid range address (row/column must be >= 1): "A0"'),
    ("hello", 'invalid range address: "hello"'),
])
def test_address_errors(vm, addr, message):
    with pytest.raises(ValueError) as info:
        vm.get_range(addr)
    assert str(info.value) == message


def test_sheet_argument(vm):
    vm.set_range("A1", [[1]], sheet="SHEET1")
    assert vm.get_range("A1", sheet="sheet1") == [[1]]
    with pytest.raises(ValueError, match="^Sheet 'Nope' not found$"):
        vm.get_range("A1", sheet="Nope")


def test_formula_batch(vm):
    with pytest.raises(TypeError, match=r"^keys must be \(row, col\) tuples of integers$"):
        vm.set_cell_formula_batch({(1, 1): "=1+1", "A2": "=2"})
    assert vm.get_cell(1, 1) is None  # a refused entry stores nothing of the batch
    with pytest.raises(TypeError, match="^values must be formula strings$"):
        vm.set_cell_formula_batch({(2, 1): 5})
    with pytest.raises(TypeError, match="tuples"):
        vm.set_cell_formula_batch({(-1, 1): "=1"})
    with pytest.raises(ValueError, match="got row 0"):
        vm.set_cell_formula_batch({(0, 1): "=1"})
    with pytest.raises(TypeError) as info:
        vm.set_cell_formula_batch([((1, 1), "=1")])
    assert info.value.__notes__ == ["while processing 'formulas'"]


def test_append_row(vm):
    assert vm.append_row([None, None]) == 1
    assert vm.append_row([None]) == 1  # an all-empty row does not move the cursor
    assert vm.append_row([1, 2]) == 1
    assert vm.append_row(iter([3])) == 2
    vm.set_cell(10, 1, "x")  # any other write drops the cursor
    assert vm.append_row([4]) == 11
    with pytest.raises(ValueError, match="^append_row: values must not be empty$"):
        vm.append_row([])
    # The sheet is resolved first: the row a value is refused in is named by the sheet's next row.
    with pytest.raises(ValueError, match="^Sheet 'nope' not found$"):
        vm.append_row([], sheet="nope")
    with pytest.raises(TypeError, match=r"^Unsupported cell value type 'list' in cell B12$"):
        vm.append_row([1, []])
    with pytest.raises(ValueError, match="^Sheet 'nope' not found$"):
        vm.append_row([1], sheet="nope")


def test_append_row_stays_inside_the_grid(vm):
    outside = "^cell coordinates must be within row 1..=1048576 and column 1..=16384; got row {}, column {}$"
    with pytest.raises(ValueError, match=outside.format(1, 16385)):
        vm.append_row([1] * 16385)
    assert vm.get_cell(1, 1) is None
    assert vm.append_row([2] * 16384) == 1 and vm.get_cell(1, 16384) == 2
    vm.set_cell(1048575, 1, "x")
    assert vm.append_row([3]) == 1048576
    with pytest.raises(ValueError, match=outside.format(1048577, 1)):
        vm.append_row([4, 5])
    assert vm.get_cell(1048576, 1) == 3 and vm.get_cell(1048576, 2) is None


@pytest.mark.parametrize("call, exc, note", [
    (lambda vm: vm.get_cell(-1, 1), OverflowError, "row"),
    (lambda vm: vm.get_cell(1, 2**32), OverflowError, "col"),
    (lambda vm: vm.get_cell(1.0, 1), TypeError, "row"),
    (lambda vm: vm.get_range(5), TypeError, "addr"),
    (lambda vm: vm.get_range("A1", sheet=3), TypeError, "sheet"),
    (lambda vm: vm.set_cell(1, 1, 1, trigger_events=None), TypeError, "trigger_events"),
    (lambda vm: vm.set_cell(1, 1, 1, trigger_events=1), TypeError, "trigger_events"),
])
def test_conversion_failures_carry_a_note(vm, call, exc, note):
    with pytest.raises(exc) as info:
        call(vm)
    assert info.value.__notes__ == [f"while processing '{note}'"]


def test_argument_list_messages(vm):
    with pytest.raises(TypeError, match=r"^Vm\.get_cell\(\) missing 1 required positional argument: 'col'$"):
        vm.get_cell(1)
    with pytest.raises(TypeError, match=r"^Vm\.set_cell\(\) takes from 3 to 4 positional arguments but 5 were given$"):
        vm.set_cell(1, 1, 1, False, 0)
    with pytest.raises(TypeError, match=r"^Vm\.get_range\(\) got an unexpected keyword argument 'sheet_name'$"):
        vm.get_range("A1", sheet_name="x")
    with pytest.raises(TypeError, match=r"^Vm\.get_cell\(\) got multiple values for argument 'row'$"):
        vm.get_cell(1, row=1)
    vm.set_cell(row=2, col=3, value="kw")
    assert vm.get_cell(col=3, row=2) == "kw"


def test_reentrant_call_is_refused_and_the_vm_is_free_afterwards(vm):
    seen = []

    def rows():
        for call in (lambda: vm.get_cell(1, 1), lambda: vm.set_cell(1, 1, 1)):
            try:
                call()
            except RuntimeError as e:
                seen.append(str(e))
        yield [1]

    vm.set_range("A1", rows())
    assert seen == ["Already mutably borrowed", "Already borrowed"]
    assert vm.get_cell(1, 1) == 1

    class Evil:
        def __index__(self):
            vm.get_cell(1, 1)  # a shared borrow inside a shared borrow is fine
            return 2

    assert vm.get_cell(Evil(), 1) is None


def test_two_threads_with_two_vms():
    errors = []

    def work(k):
        try:
            vm = Vm()
            for i in range(1, 2001):
                vm.set_cell(i, 1, i * k)
            assert vm.get_range("A1:A2000") == [[i * k] for i in range(1, 2001)]
        except BaseException as e:  # pragma: no cover - reported below
            errors.append(e)

    threads = [threading.Thread(target=work, args=(k,)) for k in (1, 2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []


def test_sheets(vm):
    vm.set_sheet("Data")
    vm.set_cell(1, 1, "x")
    assert vm.active_sheet() == "data"
    vm.set_sheet("Report", 0)
    assert vm.sheet_names() == ["data", "report", "sheet1"]
    vm.set_sheet("DATA", 0)  # exists: only activated
    assert vm.active_sheet() == "data"
    assert vm.get_sheet("data") == {(1, 1): "x"}
    with pytest.raises(KeyError):
        vm.get_sheet("nowhere")
    with pytest.raises(ValueError, match="^Sheet 'Nope' not found$"):
        vm.set_sheet_named_range("Nope", "rate", "A1")
    with pytest.raises(ValueError, match="^invalid named range address: \\$\\$A1$"):
        vm.set_sheet_named_range("data", "rate", "$$A1")
    vm.set_sheet_named_range("data", "rate", "$A$1")  # an absolute address is an address
