"""Single-cell writes from Python: the undo history around a full stack, what later queries see of
them, and their meeting with change handlers that earlier runs installed."""
import pytest

from vorpane import Vm

END_DOWN = """Sub Main()
  Cells(1, 3) = Cells(1, 1).End(xlDown).Row
End Sub
"""

CHANGE_HANDLER = """Sub Worksheet_Change(ByVal Target As Range)
  If Target.Address <> "$Z$1" Then Range("Z1").Value = Target.Address
End Sub
Sub Main()
  Range("B2").Value = 1
End Sub
"""


def test_history_keeps_the_oldest_points_once_full():
    vm = Vm()
    for k in range(1, 131):
        vm.set_cell(1, 1, k)
    assert vm.undo_depth() == 128
    # The writes past the 128th took no point of their own: one undo takes all of them back.
    assert vm.undo() and vm.get_cell(1, 1) == 127
    assert vm.redo() and vm.get_cell(1, 1) == 130
    assert vm.undo()
    vm.set_cell(2, 1, "after an undo")
    assert not vm.redo()
    assert vm.get_cell(1, 1) == 127


@pytest.mark.parametrize("writes, last_row", [
    ([], 3),
    ([(4, 1, 4), (5, 1, "five")], 5),
    ([(4, 1, 4), (5, 1, 5), (4, 1, None)], 3),  # an emptied cell ends the run again
    ([(2, 1, None), (3, 1, None)], 1_048_576),  # nothing below: the last row
])
def test_range_end_sees_cells_written_between_runs(writes, last_row):
    vm = Vm()
    for r in (1, 2, 3):
        vm.set_cell(r, 1, r)
    vm.run(END_DOWN, "Main")  # the query builds its index of occupied cells
    assert vm.get_cell(1, 3) == 3
    for r, c, v in writes:
        vm.set_cell(r, c, v)
    vm.run(END_DOWN, "Main")
    assert vm.get_cell(1, 3) == last_row


def test_writes_beside_change_handlers_of_earlier_runs():
    handled = Vm()
    handled.run_with_events(CHANGE_HANDLER, "Main")
    assert handled.get_cell(1, 26) == "$B$2"
    # Outside a run no handler runs, in this Vm or another.
    handled.set_cell(3, 3, 7)
    assert handled.get_cell(1, 26) == "$B$2"
    other = Vm()
    other.set_cell(1, 1, "x")
    assert other.get_cell(1, 26) is None
    assert other.undo() and other.get_cell(1, 1) is None
    # A run with events still hands its writes to the handler.
    handled.set_cell(1, 26, None)
    handled.run_with_events(CHANGE_HANDLER, "Main")
    assert handled.get_cell(1, 26) == "$B$2"
    assert handled.undo() and handled.get_cell(3, 3) == 7
