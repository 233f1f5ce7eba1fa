"""An edit followed by recalculate() evaluates what the edit reaches, in order: dependents through cells
and ranges, on the sheet and across sheets, volatile formulas and what depends on them, and nothing
else changes."""
import pytest

from vorpane import Vm


def sheet_with_chains():
    # A chain down column A from A1, a sum over it, a short chain in C read by no one, and E1 that no
    # formula reads.
    vm = Vm()
    vm.set_cell(1, 1, 1)
    vm.set_cell_formula_batch({(r, 1): f"=A{r - 1}+1" for r in range(2, 51)} |
                              {(1, 2): "=SUM(A1:A50)", (2, 2): "=B1/A50",
                               (1, 3): "=10", (2, 3): "=C1*2"})
    vm.recalculate()
    return vm


def values(vm):
    return vm.get_range("A1:C50")


def test_edits_reach_their_dependents_by_cell_and_by_range_and_nothing_else():
    vm = sheet_with_chains()
    assert vm.get_range("A50:B50") == [[50, None]] and vm.get_range("B1:B2") == [[1275], [25.5]]
    # Far more edits than the undo history keeps, alternating unread and read cells.
    for k in range(1, 301):
        before = values(vm)
        vm.set_cell(1, 5, k)
        vm.recalculate()
        assert values(vm) == before
        vm.set_cell(1, 1, k)
        vm.recalculate()
        assert vm.get_cell(50, 1) == k + 49
        assert vm.get_range("B1:B2") == [[50 * k + 1225], [(50 * k + 1225) / (k + 49)]]
        assert vm.get_range("C1:C2") == [[10], [20]]
    # A formula edited in the middle of the chain, then a value under it.
    vm.set_cell_formula(25, 1, "=1000")
    vm.recalculate()
    assert vm.get_cell(50, 1) == 1025
    vm.set_cell(25, 1, 0)
    vm.recalculate()
    assert vm.get_cell(50, 1) == 25


def test_edits_reach_dependents_on_other_sheets_and_read_precedents_there():
    vm = Vm()
    vm.set_sheet("Data")
    vm.set_range("A1:A3", [[1], [2], [3]])
    vm.set_cell_formula(1, 2, "=Sheet1!A1*100")   # a dependent of the other sheet
    vm.set_sheet("Sheet1")
    vm.set_cell(1, 1, 1)
    vm.set_cell_formula_batch({(2, 1): "=SUM(Data!A1:A3)+A1", (3, 1): "=A2*2", (4, 1): "=Data!B1+1"})
    vm.recalculate()
    assert vm.get_range("A2:A4") == [[7], [14], [101]]
    vm.set_cell(1, 1, 5)                     # on this sheet: A2, A3 and, through Data!B1, A4
    vm.recalculate()
    assert vm.get_range("A2:A4") == [[11], [22], [501]]
    vm.set_sheet("Data")
    vm.set_cell(2, 1, 20)                    # a precedent on the other sheet
    vm.set_cell(9, 9, "unread")
    vm.set_sheet("Sheet1")
    vm.recalculate()
    assert vm.get_range("A2:A4") == [[29], [58], [501]]
    assert vm.get_sheet("Data")[(1, 2)] == 500


@pytest.mark.parametrize("volatile", ['=INDIRECT("A1")*1', "=OFFSET(B1,0,-1)*1", "=A1+0*RAND()"])
def test_volatile_formulas_and_their_dependents_run_beside_the_edit_reached(volatile):
    vm = Vm()
    vm.set_cell(1, 1, 2)
    vm.set_cell_formula_batch({(1, 2): "=A1*10", (1, 3): volatile, (1, 4): "=C1+B1", (1, 5): "=D1*2"})
    vm.recalculate()
    assert vm.get_range("B1:E1") == [[20, 2, 22, 44]]
    vm.set_cell(1, 1, 3)
    vm.recalculate()
    assert vm.get_range("B1:E1") == [[30, 3, 33, 66]]
    vm.set_cell(5, 5, "unread")
    vm.recalculate()
    assert vm.get_range("B1:E1") == [[30, 3, 33, 66]]


def test_a_cycle_keeps_holding_zero_while_edits_reach_around_it():
    vm = Vm()
    vm.set_cell(1, 1, 1)
    vm.set_cell_formula_batch({(1, 2): "=C1+A1", (1, 3): "=B1", (1, 4): "=A1*3"})
    vm.recalculate()
    assert vm.get_range("B1:D1") == [[0, 0, 3]]
    vm.set_cell(1, 1, 4)
    vm.recalculate()
    assert vm.get_range("B1:D1") == [[0, 0, 12]]


def test_a_formula_entered_again_is_recalculated_from_its_new_text_and_undo_brings_the_old_back():
    vm = Vm()
    vm.set_cell(1, 2, 5)
    vm.set_cell_formula(1, 1, "=B1+1")
    vm.recalculate()                          # the recalculation keeps the parse of "=B1+1"
    vm.set_cell_formula(1, 1, "=B1*10")
    vm.set_cell(1, 2, 6)
    vm.recalculate()
    assert vm.get_cell(1, 1) == 60
    assert vm.undo() and vm.undo()            # back to "=B1+1" over 5
    vm.recalculate()
    assert (vm.get_cell(1, 1), vm.get_cell_formula(1, 1)) == (6, "=B1+1")
    assert vm.redo() and vm.redo()
    vm.recalculate()
    assert (vm.get_cell(1, 1), vm.get_cell_formula(1, 1)) == (60, "=B1*10")
