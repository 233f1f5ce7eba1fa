"""Row and column edits and sorts made by macros: formulas follow the cells they name, and the next
recalculation reads the cells where they now stand."""
import pytest

from formula_checks import vm_with
from vorpane import ExcelError

REF = ExcelError("#REF!")


def main(body):
    return "Sub Main()\n" + body + "\nEnd Sub\n"


@pytest.mark.parametrize("body, values, formulas, addr, expected_formulas, expected_values", [
    # Rows(3).Delete: ranges shrink, references below move up, a reference into the row is #REF!.
    ("Rows(3).Delete", {(r, 1): r for r in range(1, 6)},
     {(1, 2): "=SUM(A1:A5)", (2, 2): "=A4*10", (6, 2): "=A3"},
     "B1:B5", ["=SUM(A1:A4)", "=A3*10", None, None, "=#REF!"], [12, 40, None, None, REF]),
    # EntireRow.Insert of a three-row range: references at or below row 2 move down by three.
    ('Range("B2:C4").EntireRow.Insert', {(1, 1): 1, (2, 1): 2, (5, 1): 5},
     {(1, 3): "=A2+$A$5"}, "C1:C1", ["=A5+$A$8"], [7]),
    # Columns(2).Delete: the deleted column's references are #REF!, a range over it shrinks.
    ("Columns(2).Delete", {(1, 1): 1, (1, 2): 2, (1, 3): 3},
     {(1, 4): "=A1+B1+C1", (1, 5): "=SUM(A1:C1)"}, "C1:D1", ["=A1+#REF!+B1", "=SUM(A1:B1)"], [REF, 4]),
])
def test_formulas_follow_row_and_column_edits(body, values, formulas, addr, expected_formulas, expected_values):
    vm = vm_with(values, formulas)
    vm.run(main(body), "Main")
    assert [f for row in vm.get_range_formulas(addr) for f in row] == expected_formulas
    vm.recalculate()
    assert [v for row in vm.get_range(addr) for v in row] == expected_values


def test_recalculation_after_an_edit_reads_the_moved_cells():
    # A write tracked by the recalculation, then a column insertion: the formula moves from B1 to C1
    # and a value lands in B1; the recalculation must not write the formula's result into B1.
    vm = vm_with({(1, 1): 5}, {(1, 2): "=A1*2"})
    vm.recalculate()
    vm.set_range("A1", [[7]])
    vm.run(main("Columns(1).Insert"), "Main")
    vm.recalculate()
    assert vm.get_range("A1:C1") == [[None, 7, 14]]


def test_sort_moves_formulas_with_their_rows_and_is_one_undo_point():
    vm = vm_with({(1, 1): "n", (2, 1): 3, (3, 1): 1}, {(4, 1): "=A3+1"})
    vm.run(main('Range("A1:A4").Sort Key1:=Range("A1"), Order1:=xlAscending, Header:=xlYes'), "Main")
    assert vm.get_range("A1:A4") == [["n"], [1], [2], [3]]
    assert vm.get_range_formulas("A1:A4") == [[None], [None], ["=A2+1"], [None]]
    assert vm.undo()
    assert vm.get_range("A2:A4") == [[3], [1], [2]]
    assert vm.get_range_formulas("A4") == [["=A3+1"]]