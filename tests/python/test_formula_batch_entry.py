"""set_cell_formula_batch as one edit: one undo point for the whole batch, nothing stored when any entry
is refused, and each formula evaluated after the formulas of the batch that it reads."""
import pytest

from vorpane import Vm


def column(vm, addr):
    return [row[0] for row in vm.get_range(addr)]


def test_a_batch_is_one_undo_step():
    vm = Vm()
    vm.set_range("A1:A3", [[1], [2], [3]])
    vm.set_cell(9, 9, "before")
    vm.set_cell_formula_batch({(r, 2): f"=A{r}*10" for r in (1, 2, 3)} | {(1, 1): "=100"})
    assert column(vm, "A1:A3") == [100, 2, 3] and column(vm, "B1:B3") == [1000, 20, 30]
    assert vm.undo()
    assert column(vm, "A1:A3") == [1, 2, 3] and column(vm, "B1:B3") == [None] * 3
    assert vm.get_range_formulas("A1:B1") == [[None, None]]
    assert vm.get_cell(9, 9) == "before"  # the edit before the batch is the next undo step
    assert vm.redo()
    assert column(vm, "B1:B3") == [1000, 20, 30]
    assert vm.get_range_formulas("A1:B1") == [["=100", "=A1*10"]]
    assert vm.undo() and vm.undo()
    assert vm.get_cell(9, 9) is None


@pytest.mark.parametrize("bad, error, match", [
    ({(3, 1): "=1+"}, ValueError, None),                  # does not parse
    ({(3, 1): "=ABS(1, 2)"}, ValueError, None),           # wrong number of arguments
    ({(0, 1): "=1"}, ValueError, "got row 0"),
    ({(3, 1): 5}, TypeError, "^values must be formula strings$"),
    ({"C3": "=1"}, TypeError, r"^keys must be \(row, col\) tuples of integers$"),
])
def test_a_refused_entry_stores_nothing_and_takes_no_undo_point(bad, error, match):
    vm = Vm()
    vm.set_cell(1, 1, 5)
    vm.set_cell(2, 1, 6)
    # Good entries before and after the bad one in the dict's order.
    batch = {(1, 1): "=7", (1, 2): "=A1+1"} | bad | {(2, 2): "=A2+1"}
    with pytest.raises(error, match=match):
        vm.set_cell_formula_batch(batch)
    assert vm.get_range("A1:B3") == [[5, None], [6, None], [None, None]]
    assert vm.get_range_formulas("A1:B3") == [[None] * 2] * 3
    assert vm.undo()  # the last edit is still the write of A2
    assert vm.get_range("A1:A2") == [[5], [None]]


def test_a_budget_hit_in_a_later_formula_takes_the_whole_batch_back():
    vm = Vm()
    vm.set_budgets(max_string_bytes=1000)
    vm.set_cell(1, 1, "keep")
    with pytest.raises(ValueError):
        vm.set_cell_formula_batch({(2, 1): "=1", (3, 1): '=REPT("x", 5000)'})
    assert vm.get_range("A1:A3") == [["keep"], [None], [None]]
    assert vm.undo() and vm.get_cell(1, 1) is None


@pytest.mark.parametrize("order", ["forward", "reversed"])
def test_values_follow_what_each_formula_reads_whatever_the_order_given(order):
    vm = Vm()
    vm.set_cell(1, 1, 1)
    chain = {(r, 1): f"=A{r - 1}+1" for r in range(2, 41)}
    chain[(1, 2)] = "=SUM(A1:A40)"        # a range over cells of the batch
    chain[(2, 2)] = "=B1*2"               # reads the range formula
    items = list(chain.items())
    if order == "reversed":
        items.reverse()
    vm.set_cell_formula_batch(dict(items))
    assert column(vm, "A38:A40") == [38, 39, 40]
    assert vm.get_range("B1:B2") == [[820], [1640]]
    vm.recalculate()
    assert vm.get_range("B1:B2") == [[820], [1640]]


def test_a_batch_reads_other_sheets_at_recalculation_and_replaces_values_and_formulas():
    vm = Vm()
    vm.set_sheet("Data")
    vm.set_cell(1, 1, 21)
    vm.set_sheet("Sheet1")
    vm.set_cell(1, 1, "text")
    vm.set_cell_formula(2, 1, "=99")
    vm.set_cell_formula_batch({(1, 1): "=Data!A1*2", (2, 1): "=A1+1", (3, 1): "=A2*3"})
    assert vm.get_range_formulas("A1:A3") == [["=Data!A1*2"], ["=A1+1"], ["=A2*3"]]
    vm.recalculate()
    assert column(vm, "A1:A3") == [42, 43, 129]
    assert vm.undo()
    assert column(vm, "A1:A3") == ["text", 99, None]
