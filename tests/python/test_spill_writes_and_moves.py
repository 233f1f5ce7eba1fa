"""Every writer and mover of cells treats a spill alike: formulas entered together see each other's
spills whatever their order, a spill moves with its anchor and leaves nothing behind, and a value
written into a spill blocks it (#SPILL!) the same way from Python, from a macro and through
undo/redo, until the way is clear again."""

import pytest

import vorpane
from vorpane import ExcelError

SPILL = ExcelError("#SPILL!")


def seq_in_a1(values=None):
    """A1 =SEQUENCE(3) spilling over A1:A3, B1 =SUM(A1:A3) reading it."""
    vm = vorpane.Vm()
    for (row, col), value in (values or {}).items():
        vm.set_cell(row, col, value)
    vm.set_cell_formula(1, 1, "=SEQUENCE(3)")
    vm.set_cell_formula(1, 2, "=SUM(A1:A3)")
    vm.recalculate()
    assert vm.get_range("A1:B3") == [[1, 6], [2, None], [3, None]]
    return vm


# ---------------------------------------------------------------------------------------------
# Batch entry: a formula of the batch reading another's spill sees its values at once.

# the batch (in the order given) -> cells, as stored by the batch and after recalculate()
BATCHES = [
    pytest.param({(1, 3): "=SUM(A1:A3)", (1, 1): "=SEQUENCE(3)"}, "A1:C3",
                 [[1, None, 6], [2, None, None], [3, None, None]], id="range-over-spill"),
    pytest.param({(1, 1): "=SEQUENCE(3)", (1, 3): "=SUM(A1:A3)"}, "A1:C3",
                 [[1, None, 6], [2, None, None], [3, None, None]], id="range-over-spill-other-order"),
    pytest.param({(1, 1): "=B3*10", (1, 2): "=SEQUENCE(3)"}, "A1:B3",
                 [[30, 1], [None, 2], [None, 3]], id="spilled-cell-read-before-its-anchor"),
    pytest.param({(1, 1): "=D1*2", (1, 4): "=B3+1", (1, 2): "=SEQUENCE(3)"}, "A1:D1",
                 [[8, 1, None, 4]], id="chain-through-a-spilled-cell"),
    pytest.param({(1, 1): "=SEQUENCE(B3)", (1, 2): "=SEQUENCE(3)"}, "A1:B4",
                 [[1, 1], [2, 2], [3, 3], [None, None]], id="spill-sized-by-another-spill"),
    pytest.param({(1, 2): "=A1", (2, 1): "=5", (1, 1): "=SEQUENCE(3)"}, "A1:B3",
                 [[SPILL, SPILL], [5, None], [None, None]], id="reader-of-a-blocked-spill"),
    pytest.param({(3, 1): "=COUNT(A1:A2)", (1, 1): "=SEQUENCE(2,2)"}, "A1:B3",
                 [[1, 2], [3, 4], [2, None]], id="count-below-a-block"),
]


@pytest.mark.parametrize("batch,block,cells", BATCHES)
def test_a_batch_formula_sees_the_spills_of_the_batch(batch, block, cells):
    vm = vorpane.Vm()
    vm.set_cell_formula_batch(batch)
    assert vm.get_range(block) == cells
    vm.recalculate()
    assert vm.get_range(block) == cells


def test_a_batch_spill_and_its_readers_undo_as_one_edit():
    vm = vorpane.Vm()
    vm.set_cell_formula_batch({(1, 3): "=SUM(A1:A3)", (1, 1): "=SEQUENCE(3)"})
    vm.undo()
    assert vm.get_range("A1:C3") == [[None] * 3] * 3
    vm.redo()
    assert vm.get_range("A1:C3") == [[1, None, 6], [2, None, None], [3, None, None]]


# ---------------------------------------------------------------------------------------------
# Moves: a spill goes with its anchor; nothing it spilled stays where it no longer spills.

# edit of A1 =SEQUENCE(3) (with B1 =SUM(A1:A3) cleared first) -> A1:D5 before and after recalculate()
E = None
MOVES = [
    pytest.param(lambda vm: vm.move_range("A1", 0, 2),
                 [[E, E, 1, E], [E] * 4, [E] * 4, [E] * 4, [E] * 4],
                 [[E, E, 1, E], [E, E, 2, E], [E, E, 3, E], [E] * 4, [E] * 4], id="anchor-alone-right"),
    pytest.param(lambda vm: vm.move_range("A1", 1, 0),
                 [[E] * 4, [1, E, E, E], [E] * 4, [E] * 4, [E] * 4],
                 [[E] * 4, [1, E, E, E], [2, E, E, E], [3, E, E, E], [E] * 4], id="anchor-alone-into-its-block"),
    pytest.param(lambda vm: vm.move_range("A1:A3", 0, 2),
                 [[E, E, 1, E], [E, E, 2, E], [E, E, 3, E], [E] * 4, [E] * 4],
                 [[E, E, 1, E], [E, E, 2, E], [E, E, 3, E], [E] * 4, [E] * 4], id="whole-block"),
    pytest.param(lambda vm: vm.move_range("A1:A3", 2, 0),
                 [[E] * 4, [E] * 4, [1, E, E, E], [2, E, E, E], [3, E, E, E]],
                 [[E] * 4, [E] * 4, [1, E, E, E], [2, E, E, E], [3, E, E, E]], id="whole-block-overlapping"),
    pytest.param(lambda vm: vm.move_range("A2:A3", 0, 3),
                 [[1, E, E, E], [2, E, E, E], [3, E, E, E], [E] * 4, [E] * 4],
                 [[1, E, E, E], [2, E, E, E], [3, E, E, E], [E] * 4, [E] * 4], id="spilled-cells-stay-with-their-anchor"),
    pytest.param(lambda vm: (vm.set_cell(2, 4, "d"), vm.move_range("D2", 0, -3)),
                 [[SPILL, E, E, E], ["d", E, E, E], [E] * 4, [E] * 4, [E] * 4],
                 [[SPILL, E, E, E], ["d", E, E, E], [E] * 4, [E] * 4, [E] * 4], id="value-moved-into-the-block"),
    pytest.param(lambda vm: (vm.set_cell(1, 4, "d"), vm.move_range("D1", 0, -3)),
                 [["d", E, E, E], [E] * 4, [E] * 4, [E] * 4, [E] * 4],
                 [["d", E, E, E], [E] * 4, [E] * 4, [E] * 4, [E] * 4], id="value-moved-onto-the-anchor"),
    pytest.param(lambda vm: (vm.set_range("B1:B3", [[3], [1], [2]]), vm.sort_range("A1:B3", 2)),
                 [[E, 1, E, E], [E, 2, E, E], [1, 3, E, E], [E] * 4, [E] * 4],
                 [[E, 1, E, E], [E, 2, E, E], [1, 3, E, E], [2, E, E, E], [3, E, E, E]], id="sort-moves-the-anchor"),
    pytest.param(lambda vm: vm.sort_range("A1:A4", 1, descending=True),
                 [[1, E, E, E], [E] * 4, [E] * 4, [E] * 4, [E] * 4],
                 [[1, E, E, E], [2, E, E, E], [3, E, E, E], [E] * 4, [E] * 4], id="sort-of-the-block-itself"),
    pytest.param(lambda vm: vm.insert_rows(1, 2),
                 [[E] * 4, [E] * 4, [1, E, E, E], [2, E, E, E], [3, E, E, E]],
                 [[E] * 4, [E] * 4, [1, E, E, E], [2, E, E, E], [3, E, E, E]], id="rows-inserted-above"),
    pytest.param(lambda vm: vm.insert_cols(1, 1),
                 [[E, 1, E, E], [E, 2, E, E], [E, 3, E, E], [E] * 4, [E] * 4],
                 [[E, 1, E, E], [E, 2, E, E], [E, 3, E, E], [E] * 4, [E] * 4], id="column-inserted-before"),
]


@pytest.mark.parametrize("edit,before,after", MOVES)
def test_a_spill_moves_with_its_anchor(edit, before, after):
    vm = seq_in_a1()
    vm.set_cell(1, 2, None)
    edit(vm)
    assert vm.get_range("A1:D5") == before
    vm.recalculate()
    assert vm.get_range("A1:D5") == after


# edit of A1 =SEQUENCE(1,3) -> A1:D1 after recalculate()
ROW_SPILL_EDITS = [
    pytest.param(lambda vm: vm.insert_cols(2, 1), [[1, 2, 3, None]], id="column-inserted-inside"),
    pytest.param(lambda vm: vm.delete_cols(2, 1), [[1, 2, 3, None]], id="column-deleted-inside"),
    pytest.param(lambda vm: vm.move_range("A1", 0, 1), [[None, 1, 2, 3]], id="anchor-moved-along-its-row"),
]


@pytest.mark.parametrize("edit,cells", ROW_SPILL_EDITS)
def test_column_edits_and_moves_of_a_row_spill(edit, cells):
    vm = vorpane.Vm()
    vm.set_cell_formula(1, 1, "=SEQUENCE(1,3)")
    edit(vm)
    vm.recalculate()
    assert vm.get_range("A1:D1") == cells


# ---------------------------------------------------------------------------------------------
# Writes into a spill: every writer blocks it alike and keeps what it wrote.


def vba(code):
    return lambda vm: vm.run("Sub W()\n" + code + "\nEnd Sub", "W")


# write into the spill of A1 =SEQUENCE(3) (B1 =SUM(A1:A3), D1 holds "p") -> A1:B3 at once and
# after recalculate()
BLOCKING = [
    pytest.param(lambda vm: vm.set_cell(2, 1, "x"), "x", id="py-set_cell"),
    pytest.param(lambda vm: vm.set_range("A2", [["x"]]), "x", id="py-set_range"),
    pytest.param(lambda vm: vm.set_cell_formula(2, 1, "=5"), 5, id="py-set_cell_formula"),
    pytest.param(lambda vm: vm.set_cell_formula_batch({(2, 1): "=5", (5, 5): "=1"}), 5, id="py-batch"),
    pytest.param(vba('Range("A2").Value = "x"'), "x", id="vba-value"),
    pytest.param(vba('Range("A2").Value2 = "x"'), "x", id="vba-value2"),
    pytest.param(vba('Cells(2, 1).Value = "x"'), "x", id="vba-cells"),
    pytest.param(vba('Range("A1").Offset(1, 0).Value = "x"'), "x", id="vba-offset"),
    pytest.param(vba('Worksheets("Sheet1").Range("A2").Value = "x"'), "x", id="vba-sheet-range"),
    pytest.param(vba('Range("A2").Formula = "=5"'), 5, id="vba-formula"),
    pytest.param(vba('Range("A2").Formula2 = "=5"'), 5, id="vba-formula2"),
    pytest.param(vba('Range("A2:B2").Value = Array("x", "y")'), "x", id="vba-array"),
    pytest.param(vba('Range("D1").Copy Destination:=Range("A2")'), "p", id="vba-copy-destination"),
    pytest.param(vba('Range("D1").Copy\nRange("A2").PasteSpecial'), "p", id="vba-paste"),
]


@pytest.mark.parametrize("write,kept", BLOCKING)
def test_a_write_into_a_spill_blocks_it_whoever_writes(write, kept):
    vm = seq_in_a1({(1, 4): "p"})
    write(vm)
    assert vm.get_cell(1, 1) == SPILL
    assert vm.get_range("A2:A3") == [[kept], [None]]
    vm.recalculate()
    assert vm.get_range("A1:A3") == [[SPILL], [kept], [None]]
    assert vm.get_cell(1, 2) == SPILL
    # Cleared again, the way is free: the spill and its reader come back.
    vm.run('Sub C()\nRange("A2:B2").ClearContents\nEnd Sub', "C")
    vm.recalculate()
    assert vm.get_range("A1:B3") == [[1, 6], [2, None], [3, None]]


# a write that leaves the spill's cells empty -> it does not block
NOT_BLOCKING = [
    pytest.param(vba('Range("A2").ClearContents'), id="vba-clearcontents"),
    pytest.param(vba('Range("A2:A3").Clear'), id="vba-clear"),
    pytest.param(vba('Range("A3").Value = Empty'), id="vba-empty"),
    pytest.param(lambda vm: vm.set_cell(3, 1, None), id="py-none"),
]


@pytest.mark.parametrize("write", NOT_BLOCKING)
def test_clearing_a_spilled_cell_does_not_block(write):
    vm = seq_in_a1()
    write(vm)
    assert vm.get_cell(1, 1) == 1
    vm.recalculate()
    assert vm.get_range("A1:B3") == [[1, 6], [2, None], [3, None]]


@pytest.mark.parametrize("write", [pytest.param(vba('Range("A2").Value = "x"'), id="vba"),
                                   pytest.param(lambda vm: vm.set_cell(2, 1, "x"), id="python")])
def test_undo_and_redo_of_a_blocking_write(write):
    vm = seq_in_a1()
    write(vm)
    vm.undo()
    assert vm.get_range("A1:A3") == [[1], [2], [3]]
    vm.recalculate()
    assert vm.get_range("A1:B3") == [[1, 6], [2, None], [3, None]]
    vm.redo()
    assert vm.get_range("A1:A3") == [[SPILL], ["x"], [None]]
    vm.recalculate()
    assert vm.get_range("A1:B3") == [[SPILL, SPILL], ["x", None], [None, None]]


def test_a_macro_reads_the_blocked_anchor_after_its_write():
    vm = seq_in_a1()
    vm.run('Sub W()\nRange("A2").Value = "x"\nRange("C1").Value = IsError(Range("A1").Value)\nEnd Sub', "W")
    assert vm.get_range("A1:C2") == [[SPILL, 6, True], ["x", None, None]]
