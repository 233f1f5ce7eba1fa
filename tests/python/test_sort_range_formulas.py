"""sort_range and Range.Sort move formulas with their rows (relative references moved by the rows the
formula moved, absolute ones kept) and put empty keys last in both directions."""
from vorpane import Vm


def test_formulas_move_with_their_rows():
    vm = Vm()
    vm.set_range("A1:B4", [["name", "qty"], ["c", 3], ["a", 1], ["b", 2]])
    vm.set_cell_formula(2, 3, "=B2*10")
    vm.set_cell_formula(3, 3, "=B3*10")
    vm.set_cell_formula(4, 3, "=B4*10+$B$2")
    vm.set_cell_formula(2, 4, "=B3")  # reads the next row: moves with the formula, as a pasted copy
    vm.sort_range("A1:D4", 1, header=True)
    assert vm.get_range_formulas("C2:D4") == [["=B2*10", None], ["=B3*10+$B$2", None], ["=B4*10", "=B5"]]
    vm.recalculate()
    assert vm.get_range("A2:C4") == [["a", 1, 10], ["b", 2, 21], ["c", 3, 30]]
    # One undo point: the rows and their formulas come back.
    assert vm.undo()
    assert vm.get_range("A2:B4") == [["c", 3], ["a", 1], ["b", 2]]
    assert vm.get_range_formulas("C2:D2") == [["=B2*10", "=B3"]]
    assert vm.get_range_formulas("C4") == [["=B4*10+$B$2"]]


def test_empty_keys_go_last_in_both_directions():
    vm = Vm()
    rows = [[3, "r1"], [None, "r2"], ["x", "r3"], [1, "r4"], [None, "r5"], [2, "r6"]]
    vm.set_range("A1:B6", rows)
    vm.sort_range("A1:B6", 1)
    assert vm.get_range("B1:B6") == [["r4"], ["r6"], ["r1"], ["r3"], ["r2"], ["r5"]]
    vm.sort_range("A1:B6", 1, descending=True)
    assert vm.get_range("B1:B6") == [["r3"], ["r1"], ["r6"], ["r4"], ["r2"], ["r5"]]


def test_a_key_column_of_formulas_sorts_by_their_values():
    vm = Vm()
    vm.set_range("A1:A3", [[5], [1], [3]])
    for row in (1, 2, 3):
        vm.set_cell_formula(row, 2, f"=A{row}*-1")
    vm.recalculate()
    vm.sort_range("A1:B3", 2)  # -5, -1, -3 ascending
    assert vm.get_range_formulas("B1:B3") == [["=A1*-1"], ["=A2*-1"], ["=A3*-1"]]
    vm.recalculate()
    assert vm.get_range("A1:B3") == [[5, -5], [3, -3], [1, -1]]
