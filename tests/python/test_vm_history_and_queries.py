"""Vm state and history methods (fork, undo/redo, transactions, budgets, trace, cancellation,
variables) and the sheet content queries, through the public module."""

import pytest

import vorpane
from vorpane import ReadCancellation, Vm

RECURSE = """
Function F(n)
If n = 0 Then
F = 0
Else
F = 1 + F(n - 1)
End If
End Function
Sub Deep()
Range("A1").Value = F(300)
End Sub
"""

STATEMENTS = "Sub M()\nx = 1\ny = 2\nz = 3\nEnd Sub"


def snapshot(vm, addr="A1:B2"):
    return vm.get_range(addr)


# --- undo, redo and transactions ----------------------------------------------------------------


def test_undo_redo_round_trip():
    vm = Vm()
    assert (vm.undo(), vm.redo(), vm.can_undo, vm.can_redo) == (False, False, False, False)
    vm.set_cell(1, 1, 1)
    vm.set_cell(1, 1, 2)
    assert vm.undo() is True and vm.get_cell(1, 1) == 1
    assert vm.can_redo
    assert vm.undo() is True and vm.get_cell(1, 1) is None
    assert vm.undo() is False and vm.get_cell(1, 1) is None
    assert vm.redo() is True and vm.redo() is True and vm.get_cell(1, 1) == 2
    assert vm.redo() is False


def test_commit_makes_one_undo_point_and_abort_restores():
    vm = Vm()
    vm.set_cell(1, 1, "before")
    vm.begin_transaction()
    with pytest.raises(RuntimeError, match="^an edit transaction is already active$"):
        vm.begin_transaction()
    vm.set_cell(1, 1, "a")
    vm.set_cell(2, 2, "b")
    assert vm.commit_transaction() is True
    assert vm.commit_transaction() is False
    assert vm.undo() is True
    assert snapshot(vm) == [["before", None], [None, None]]
    assert vm.redo() is True
    assert snapshot(vm) == [["a", None], [None, "b"]]

    vm.begin_transaction()
    vm.set_cell(1, 1, "x")
    vm.set_cell(2, 2, "y")
    assert vm.abort_transaction() is True
    assert snapshot(vm) == [["a", None], [None, "b"]]
    assert vm.abort_transaction() is False
    vm.begin_transaction()  # closed again: a new one may start
    assert vm.abort_transaction() is True


def test_abort_drops_undo_points_taken_inside():
    vm = Vm()
    vm.set_cell(1, 1, 1)
    assert vm.undo()  # one redo point, no undo point
    vm.begin_transaction()
    assert vm.redo()  # pushes an undo point inside the transaction
    assert vm.can_undo and vm.get_cell(1, 1) == 1
    assert vm.abort_transaction() is True
    assert vm.get_cell(1, 1) is None
    assert not vm.can_undo


# --- budgets ---------------------------------------------------------------------------------------


def test_budgets_defaults_none_and_zero():
    vm = Vm()
    vm.set_budgets(max_call_depth=None)  # disabled: deeper than the default 256
    vm.run(RECURSE, "Deep")
    assert vm.get_cell(1, 1) == 300
    vm.set_budgets()  # every default back
    with pytest.raises(RuntimeError, match="call depth limit exceeded"):
        vm.run(RECURSE, "Deep")

    vm.set_budgets(max_instructions=2, max_call_depth=None)
    # The first zero is reported; nothing changes.
    with pytest.raises(ValueError, match="^max_call_depth must be greater than zero$"):
        vm.set_budgets(max_instructions=None, max_call_depth=0, max_cells=0)
    with pytest.raises(ValueError, match="^max_cells must be greater than zero$"):
        vm.set_budgets(max_cells=0)
    with pytest.raises(RuntimeError, match="instruction limit exceeded"):
        vm.run(STATEMENTS, "M")
    with pytest.raises(OverflowError):
        vm.set_budgets(max_instructions=-1)
    with pytest.raises(TypeError) as info:
        vm.set_budgets(max_cells="5")
    assert "while processing 'max_cells'" in info.value.__notes__
    vm.set_budgets(max_instructions=2**64 - 1)
    vm.run(STATEMENTS, "M")


CELL_GROWTH = [
    # cells written one statement at a time
    "For i = 1 To 50\nCells(i, 1).Value = i\nNext",
    # a block written by one statement
    'Range("A1:E5").Value = 1',
    # the cells grow inside a procedure the statement calls
    "Grow",
]


@pytest.mark.parametrize("body", CELL_GROWTH)
def test_cell_budget_catches_every_way_cells_grow(body):
    vm = Vm()
    vm.set_range("A1:C5", [[1] * 3] * 5)  # 15 cells
    vm.set_budgets(max_cells=20)
    source = f"Sub Main()\n{body}\nEnd Sub\nSub Grow()\nRange(\"F1:F10\").Value = 2\nEnd Sub"
    with pytest.raises(RuntimeError, match=r"^BUDGET: VBA cell count limit exceeded \(\d+; maximum is 20, raise it with set_budgets\(max_cells=\.\.\.\)\)$"):
        vm.run(source, "Main")


def test_cell_budget_holds_against_a_lowered_limit_a_copied_sheet_and_undo():
    vm = Vm()
    vm.set_range("A1:C5", [[1] * 3] * 5)
    vm.run(STATEMENTS, "M")  # 15 cells within the default limits
    vm.set_budgets(max_cells=10)
    with pytest.raises(RuntimeError, match=r"^BUDGET: VBA cell count limit exceeded \(15; maximum is 10, raise it with set_budgets\(max_cells=\.\.\.\)\)$"):
        vm.run(STATEMENTS, "M")
    vm.set_budgets(max_cells=20)
    vm.run('Sub M()\nRange("A1:C5").ClearContents\nEnd Sub', "M")
    vm.run(STATEMENTS, "M")
    vm.undo()  # the 15 cells are back
    vm.set_budgets(max_cells=10)
    with pytest.raises(RuntimeError, match=r"^BUDGET: VBA cell count limit exceeded \(15; maximum is 10, raise it with set_budgets\(max_cells=\.\.\.\)\)$"):
        vm.run(STATEMENTS, "M")
    vm.set_budgets(max_cells=20)
    vm.copy_sheet(vm.active_sheet(), "Twin")  # a copy stores no cell one by one
    with pytest.raises(RuntimeError, match=r"^BUDGET: VBA cell count limit exceeded \(30; maximum is 20, raise it with set_budgets\(max_cells=\.\.\.\)\)$"):
        vm.run(STATEMENTS, "M")


# --- trace -----------------------------------------------------------------------------------------


def test_trace_events_limits_and_restart():
    vm = Vm()
    assert vm.take_trace() == []  # never enabled
    vm.enable_trace("run-1", "abc", max_events=3)
    vm.run(STATEMENTS, "M")
    events = vm.take_trace()
    assert [list(e) for e in events] == [
        ["sequence", "execution_id", "source_hash", "kind", "procedure", "span", "detail"]
    ] * 4
    assert [e["sequence"] for e in events] == [0, 1, 2, 3]
    assert {(e["execution_id"], e["source_hash"]) for e in events} == {("run-1", "abc")}
    assert events[-1]["kind"] == "truncated" and events[-1]["detail"] == "trace event limit reached"
    spans = [e["span"] for e in events if e["kind"] == "statement"]
    assert spans and all(list(s) == ["start", "end"] and s["start"] < s["end"] for s in spans)
    assert vm.take_trace() == []

    vm.run(STATEMENTS, "M")  # recording resumes from 0 under the same settings
    assert [e["sequence"] for e in vm.take_trace()] == [0, 1, 2, 3]

    # A byte limit drops the event that would pass it and everything after, without a marker.
    vm.enable_trace("run-2", "abc", max_bytes=400)
    vm.run(STATEMENTS, "M")
    small = vm.take_trace()
    assert 0 < len(small) < 4 and all(e["kind"] != "truncated" for e in small)


@pytest.mark.parametrize(
    "kwargs, exc, message",
    [
        ({"max_events": 0}, ValueError, "max_events must be greater than zero"),
        ({"max_bytes": 0}, ValueError, "max_bytes must be greater than zero"),
        ({"max_events": 0, "max_bytes": 0}, ValueError, "max_events must be greater than zero"),
        ({"max_events": None}, TypeError, None),
    ],
)
def test_enable_trace_refusals_change_nothing(kwargs, exc, message):
    vm = Vm()
    with pytest.raises(exc) as info:
        vm.enable_trace("id", "hash", **kwargs)
    if message:
        assert str(info.value) == message
    else:
        assert "while processing 'max_events'" in info.value.__notes__
    vm.run(STATEMENTS, "M")
    assert vm.take_trace() == []  # still off


# --- cancellation, variables, recalculation -------------------------------------------------------


def test_cancellation_handle_is_shared_with_forks():
    vm = Vm()
    vm.set_cell_formula(1, 1, "=1+1")
    handle = ReadCancellation()
    vm.set_cancellation(handle)
    vm.recalculate()
    copy = vm.fork()
    handle.cancel()
    for target in (vm, copy):
        with pytest.raises(RuntimeError, match="^CANCELED: workbook recalculation was canceled$"):
            target.recalculate()
    loop = "Sub L()\nDim i As Long\nFor i = 1 To 100000\nNext i\nEnd Sub"
    with pytest.raises(RuntimeError, match="^CANCELED:"):
        copy.run(loop, "L")
    assert copy.last_termination_class == "canceled"
    copy.set_cancellation(None)  # replaces the copy's handle only
    copy.recalculate()
    with pytest.raises(RuntimeError, match="CANCELED"):
        vm.recalculate()
    with pytest.raises(TypeError) as info:
        vm.set_cancellation(object())
    assert "while processing 'cancellation'" in info.value.__notes__
    with pytest.raises(TypeError):
        vm.set_cancellation()


def test_variables_are_those_the_last_run_left():
    vm = Vm()
    assert vm.variables() == {}
    vm.run("Sub A()\nx = 1\nEnd Sub", "A")
    assert vm.variables() == {"x": 1}
    # Each run starts without the variables of the runs before it.
    vm.run('Sub B()\ny = "t"\nEnd Sub', "B")
    assert vm.variables() == {"y": "t"}


def test_properties_are_read_only():
    vm = Vm()
    assert vm.workbook_date1904 is False
    with pytest.raises(AttributeError):
        vm.can_undo = True


# --- fork ------------------------------------------------------------------------------------------


@pytest.mark.parametrize("addr, rows, cols", [("A1:B2", 2, 2), ("A1:AF64", 64, 32), ("B3:AK80", 78, 36)])
def test_fork_isolation_small_and_tiled_ranges(addr, rows, cols):
    vm = Vm()
    original = [[r * 100 + c for c in range(cols)] for r in range(rows)]
    vm.set_range(addr, original)
    assert vm.get_range(addr) == original  # a large read fills the source's tiles
    copy = vm.fork()
    assert copy.get_range(addr) == original
    vm.set_range(addr, [[-1] * cols for _ in range(rows)])
    assert copy.get_range(addr) == original
    copy.set_range(addr, [["c"] * cols for _ in range(rows)])
    assert vm.get_range(addr) == [[-1] * cols for _ in range(rows)]
    assert copy.get_range(addr) == [["c"] * cols for _ in range(rows)]
    # Undo history travels with each copy on its own.
    assert copy.undo() and copy.get_range(addr) == original
    assert vm.get_range(addr) == [[-1] * cols for _ in range(rows)]


def test_fork_copies_program_and_settings():
    vm = Vm(timeout_ms=5000)
    vm.run(STATEMENTS, "M")
    vm.set_budgets(max_instructions=2)
    vm.set_sheet("Other")
    vm.begin_transaction()
    copy = vm.fork()
    assert copy.last_termination_class is None
    assert copy.active_sheet() == "other"
    assert copy.variables() == vm.variables()
    with pytest.raises(RuntimeError, match="instruction limit"):
        copy.run(STATEMENTS, "M")
    with pytest.raises(RuntimeError, match="already active"):
        copy.begin_transaction()
    assert type(copy) is Vm


# --- sheet content queries -------------------------------------------------------------------------


def test_content_queries_on_a_single_value():
    vm = Vm()
    vm.set_cell(3, 3, "x")
    vm.set_cell(5, 6, None)  # stored Empty: no value, but part of the frame's size
    assert vm.cells() == {(3, 3): "x"}
    assert (vm.max_row(), vm.max_column(), vm.calculate_dimension()) == (3, 3, "C3:C3")
    assert vm.iter_rows() == [[None] * 3, [None] * 3, [None, None, "x"]]
    assert vm.iter_rows(max_row=None) == vm.iter_rows()
    assert vm.iter_cols(min_row=2, min_col=3) == [[None, "x"]]
    assert vm.iter_rows(min_row=5) == []
    assert vm.iter_rows(min_row=2, max_row=4, min_col=3, max_col=4) == [[None, None], ["x", None], [None, None]]


def test_used_range_takes_each_axis_on_its_own():
    vm = Vm()
    vm.set_cell(2, 5, 1)
    vm.set_cell(7, 2, "")  # an empty text holds a value
    assert vm.calculate_dimension() == "B2:E7"
    assert (vm.max_row(), vm.max_column()) == (7, 5)
    vm.set_cell(1, 30, 0)
    assert vm.calculate_dimension() == "B1:AD7"


def test_content_queries_on_an_empty_sheet():
    vm = Vm()
    assert (vm.max_row(), vm.max_column(), vm.calculate_dimension()) == (None, None, None)
    assert vm.iter_rows() == [] and vm.iter_cols() == []
    assert vm.iter_rows(max_row=2) == [[None], [None]]
    assert vm.iter_cols(max_col=2) == [[None], [None]]
    assert vm.iter_rows(max_col=3) == []
    assert vm.iter_cols(max_row=3) == []
    assert vm.cells() == {}


def test_sheet_argument_and_errors():
    vm = Vm()
    vm.set_sheet("Data")
    vm.set_cell(1, 2, 5)
    vm.set_sheet("Sheet1")
    assert vm.max_column(sheet="DATA") == 2
    assert vm.iter_cols(sheet="data") == [[None], [5]]
    assert vm.max_row() is None
    for call in (vm.max_row, vm.max_column, vm.calculate_dimension, vm.iter_rows, vm.iter_cols):
        with pytest.raises(ValueError, match="^Sheet 'Nope' not found$"):
            call(sheet="Nope")
    for kwargs, place in (({"min_row": 0}, "row 0, column 1"), ({"min_col": 0}, "row 1, column 0"),
                          ({"max_row": 0}, "row 0, column 1"), ({"max_col": 0}, "row 1, column 0")):
        with pytest.raises(ValueError, match=f"^cell coordinates must be within .*; got {place}$"):
            vm.iter_rows(**kwargs)
    with pytest.raises(TypeError):
        vm.iter_rows(min_row=None)


def test_huge_reads_are_refused():
    vm = Vm()
    vm.set_cell(1, 1, 1)
    with pytest.raises(ValueError) as info:
        vm.iter_rows(max_row=1048576, max_col=30)
    assert str(info.value) == ("range A1:AD1048576 is too large to read at once (31457280 cells; maximum is 25000000, "
                               "a fixed limit)")
    with pytest.raises(ValueError, match="too large to read at once"):
        vm.iter_cols(max_row=1048576, max_col=16384)


def test_cells_df_dense_from_a1():
    pandas = pytest.importorskip("pandas")
    vm = Vm()
    assert vm.cells_df().empty
    vm.set_cell(2, 1, "a")
    vm.set_cell(3, 2, None)  # stored Empty: widens the frame
    frame = vm.cells_df()
    assert isinstance(frame, pandas.DataFrame)
    assert list(frame.index) == [1, 2, 3] and list(frame.columns) == [1, 2]
    assert frame.loc[2, 1] == "a" and frame.isna().sum().sum() == 5


def test_cells_df_without_pandas(monkeypatch):
    import sys

    monkeypatch.setitem(sys.modules, "pandas", None)  # makes the import fail
    with pytest.raises(ImportError) as info:
        Vm().cells_df()
    assert str(info.value) == "pandas is required for cells_df(); install it with: pip install pandas"
    assert info.value.__context__ is None and info.value.__cause__ is None


class _ImportRaises:
    """A finder under which `import pandas` raises the given exception."""

    def __init__(self, error):
        self.error = error

    def find_spec(self, name, path=None, target=None):
        if name == "pandas":
            raise self.error
        return None


# Only a failed import means pandas is missing: Ctrl-C during the import, or a fault inside it,
# comes through as it was raised.
@pytest.mark.parametrize("error", [KeyboardInterrupt(), RuntimeError("pandas failed to initialise")])
def test_cells_df_lets_every_other_failure_of_the_import_through(monkeypatch, error):
    import sys

    monkeypatch.delitem(sys.modules, "pandas", raising=False)
    monkeypatch.setattr(sys, "meta_path", [_ImportRaises(error)] + sys.meta_path)
    with pytest.raises(type(error)) as info:
        Vm().cells_df()
    assert info.value is error
