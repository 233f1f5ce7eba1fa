"""undo() reverts exactly the last edit whatever its kind: each structural and layout edit takes its own
undo point holding the sheet list, names and per-sheet records beside the cells; redo() replays it."""
import pytest

from vorpane import Vm


def test_undo_reverts_only_the_inserted_rows():
    vm = Vm()
    vm.set_cell(1, 1, "first")
    vm.set_cell(2, 1, "second")
    vm.insert_rows(1, 2)
    assert vm.get_range("A1:A4") == [[None], [None], ["first"], ["second"]]
    assert vm.undo()
    assert vm.get_range("A1:A4") == [["first"], ["second"], [None], [None]]
    assert vm.redo()
    assert vm.get_range("A3:A4") == [["first"], ["second"]]
    assert vm.undo() and vm.undo()
    assert vm.get_range("A1:A2") == [["first"], [None]]


def layout(vm):
    return (vm.merged_cells(), vm.hidden_rows(), [v["sqref"] for v in vm.data_validations()],
            vm.get_range("A1:A8"), vm.get_range_formulas("B8"))


def test_undo_of_insert_rows_restores_every_record_it_shifted():
    vm = Vm()
    vm.set_range("A1:A3", [[1], [2], [3]])
    vm.set_cell_formula(8, 2, "=SUM(A1:A3)")
    vm.merge_cells("C2:D3")
    vm.set_row_hidden(3)
    vm.add_data_validation("E2:E3", "whole", "between", "1", "9")
    before = layout(vm)
    vm.insert_rows(2, 2)
    after = layout(vm)
    assert after[:3] == (["C4:D5"], [5], [["E4:E5"]]) != before[:3]
    assert vm.undo()
    assert layout(vm) == before
    assert vm.redo()
    assert layout(vm) == after


EDITS = [
    # (edit, what it changes, read back)
    ("merge_cells", lambda vm: vm.merge_cells("A1:B2"), lambda vm: vm.merged_cells()),
    ("unmerge_cells", lambda vm: vm.unmerge_cells("D1:E1"), lambda vm: vm.merged_cells()),
    ("set_row_hidden", lambda vm: vm.set_row_hidden(4), lambda vm: vm.hidden_rows()),
    ("set_number_format", lambda vm: vm.set_number_format("A1", "0.00%"), lambda vm: vm.get_cell_number_format(1, 1)),
    ("add_data_validation", lambda vm: vm.add_data_validation("A1:A3", "whole", "between", "1", "9"),
     lambda vm: len(vm.data_validations())),
    ("create_table", lambda vm: vm.create_table("A1:B3", name="T"), lambda vm: [t["name"] for t in vm.tables()]),
    ("add_autofilter", lambda vm: vm.add_autofilter("A1:B3"), lambda vm: vm.autofilter()),
    ("move_range", lambda vm: vm.move_range("A1:B3", 5), lambda vm: vm.get_range("A1:B8")),
    ("sort_range", lambda vm: vm.sort_range("A1:B3", 1, descending=True), lambda vm: vm.get_range("A1:B3")),
    ("delete_cols", lambda vm: vm.delete_cols(1), lambda vm: vm.get_range("A1:B3")),
    ("rename_sheet", lambda vm: vm.rename_sheet("Sheet1", "Main"), lambda vm: (vm.sheet_names(), vm.get_range("A1:B3"))),
    ("move_sheet", lambda vm: vm.move_sheet("Sheet1", 9), lambda vm: vm.snapshot()["sheet_order"]),
]


@pytest.mark.parametrize("name, edit, observe", EDITS, ids=[e[0] for e in EDITS])
def test_each_layout_edit_is_its_own_undo_point(name, edit, observe):
    vm = Vm()
    vm.set_sheet("Other")
    vm.set_sheet("Sheet1")
    vm.set_range("A1:B3", [["h", "k"], [1, "x"], [2, "y"]])
    vm.merge_cells("D1:E1")
    vm.set_cell(10, 1, "last")  # the edit before: stays when the layout edit is undone
    before = observe(vm)
    edit(vm)
    after = observe(vm)
    assert after != before
    assert vm.undo()
    assert observe(vm) == before
    assert vm.get_cell(10, 1) == "last"
    assert vm.redo()
    assert observe(vm) == after
    assert vm.undo() and vm.undo()
    assert vm.get_cell(10, 1) is None


def test_undo_of_a_rename_brings_the_cells_back_under_the_old_name():
    vm = Vm()
    vm.set_sheet("Data")
    vm.set_cell(1, 1, 5)
    vm.set_sheet("Sheet1")
    vm.set_cell_formula(1, 1, "=Data!A1*2")
    names = vm.sheet_names()
    vm.rename_sheet("Data", "Input")
    assert vm.get_range_formulas("A1") == [["=Input!A1*2"]]
    vm.set_sheet("Input")
    vm.set_cell(1, 1, 6)  # after the rename: undone first
    assert vm.undo() and vm.undo()
    assert vm.sheet_names() == names
    vm.set_sheet("Sheet1")
    assert vm.get_range_formulas("A1") == [["=Data!A1*2"]]
    vm.recalculate()
    assert vm.get_cell(1, 1) == 10


def test_a_refused_edit_takes_no_undo_point_and_keeps_redo():
    vm = Vm()
    vm.set_cell(1, 1, 1)
    vm.merge_cells("A1:B1")
    vm.set_cell(3, 1, 3)
    assert vm.undo()
    with pytest.raises(ValueError):
        vm.merge_cells("B1:C1")  # overlaps the merge
    assert vm.can_redo
    assert vm.undo()  # the merge itself
    assert vm.merged_cells() == []
    assert vm.get_cell(1, 1) == 1


def test_a_transaction_undoes_its_structural_edits_with_its_cells():
    vm = Vm()
    vm.set_cell(1, 1, "a")
    vm.begin_transaction()
    vm.insert_rows(1)
    vm.merge_cells("B1:C1")
    vm.set_cell(1, 1, "b")
    assert vm.abort_transaction()
    assert (vm.get_range("A1:A2"), vm.merged_cells()) == ([["a"], [None]], [])
    vm.begin_transaction()
    vm.insert_rows(1)
    vm.merge_cells("B1:C1")
    vm.commit_transaction()
    assert vm.undo()
    assert (vm.get_range("A1:A2"), vm.merged_cells()) == ([["a"], [None]], [])


def test_a_macro_row_insert_is_its_own_undo_point():
    vm = Vm()
    vm.set_cell(1, 1, "a")
    vm.merge_cells("B1:C1")
    vm.run("Sub Main()\nRows(1).Insert\nRange(\"A1\").Value = \"new\"\nEnd Sub\n", "Main")
    assert vm.get_range("A1:A2") == [["new"], ["a"]] and vm.merged_cells() == ["B2:C2"]
    assert vm.undo()  # the cell the macro wrote
    assert vm.get_range("A1:A2") == [[None], ["a"]]
    assert vm.undo()  # the insert
    assert vm.get_range("A1:A2") == [["a"], [None]] and vm.merged_cells() == ["B1:C1"]

