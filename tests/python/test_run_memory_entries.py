"""The entries of Collections and Dictionaries count in what one run may hold, as arrays do, and
the undo history's size can be asked for."""
import pytest

import vorpane

# With max_array_elements = 1,000 one Collection or Dictionary may hold 1,000 entries and a run
# 4,000 stored values in all: an entry counts its item, and its key when it has one.
BUDGET = r"^BUDGET: VBA array element limit exceeded \((\d+); maximum is 4000\)$"


def sub(*lines):
    return "\n".join(["Sub Main()", *lines, "End Sub", ""])


def small_budget_vm():
    vm = vorpane.Vm()
    vm.set_budgets(max_array_elements=1000)
    return vm


def fill(new, add, count=900):
    """Five objects a to e of `count` entries each; `add` adds entry j to object v."""
    lines = []
    for v in "abcde":
        lines += [f"Set {v} = {new}", f"For j = 1 To {count}", add.format(v=v), "Next"]
    return lines


@pytest.mark.parametrize("lines, total", [
    # 2 x 900 + 2 x 900 + 2 x 201: the third Dictionary goes past at its 201st entry
    (fill("New Scripting.Dictionary", "{v}.Add j, j"), 4002),
    (fill("New Scripting.Dictionary", "x = {v}(j)"), 4002),  # a missing key read adds it
    # 4 x 900 + 401: the fifth Collection at its 401st element
    (fill("New Collection", "{v}.Add j"), 4001),
    (fill("New Collection", '{v}.Add j, "k" & j'), 4002),  # keyed: item and key
])
def test_filling_collections_and_dictionaries_hits_the_run_memory_budget(lines, total):
    vm = small_budget_vm()
    with pytest.raises(RuntimeError, match=BUDGET) as info:
        vm.run(sub(*lines), "Main")
    assert info.value.args[0].split("(")[1].startswith(f"{total};")
    # The budget off, the same run goes through.
    vm.set_budgets(max_array_elements=None)
    vm.run(sub(*lines), "Main")


def test_entries_removed_or_dropped_give_their_share_back():
    # 3 x 900 entries at a time fit; 100 rounds of them would not if any stayed counted.
    vm = small_budget_vm()
    vm.run(sub("Set d = New Scripting.Dictionary", "Dim c As New Collection",
               "For r = 1 To 100",
               "For i = 1 To 900: d.Add i, i: Next", "d.RemoveAll",
               "For i = 1 To 900: c.Add i, CStr(i): Next", "For i = 1 To 900: c.Remove 1: Next",
               "Set e = New Scripting.Dictionary", "For i = 1 To 900: e.Add i, i: Next", "Set e = Nothing",
               "Next", "n = d.Count + c.Count"), "Main")
    assert vm.variables()["n"] == 0


def test_undo_depth_counts_the_points_held():
    vm = vorpane.Vm()
    assert vm.undo_depth() == 0
    for k in range(3):
        vm.set_cell(1, 1, k)
    vm.run(sub('Range("A1:B2").Value = 7', "Range(\"A1\").ClearContents"), "Main")
    assert vm.undo_depth() == 5
    assert vm.undo()
    assert vm.undo_depth() == 4
    assert vm.redo()
    assert vm.undo_depth() == 5
