"""Volatile functions (INDIRECT, OFFSET, RAND and the rest) run on every recalculation, after the cells
they may read, and their dependents with them."""
import pytest

from vorpane import Vm


@pytest.mark.parametrize("formula", ['=INDIRECT("C1")', "=OFFSET(E1,0,-2)", '=INDIRECT("R1C3",FALSE)'])
def test_reference_computed_at_evaluation_reads_the_fresh_value(formula):
    vm = Vm()
    vm.set_cell_formula(1, 1, formula)
    vm.set_cell_formula(1, 2, "=A1+1")  # depends on the volatile cell
    vm.set_cell_formula(1, 3, "=D1*2")  # evaluated after A1 in cell order
    vm.set_cell(1, 4, 1)
    vm.recalculate()
    assert vm.get_range("A1:C1") == [[2, 3, 2]]
    vm.set_cell(1, 4, 5)
    vm.recalculate()
    assert vm.get_range("A1:C1") == [[10, 11, 10]]
    vm.recalculate()  # nothing written: still right
    assert vm.get_range("A1:C1") == [[10, 11, 10]]


def test_workbook_path_runs_volatile_formulas_after_what_they_read():
    vm = Vm()
    vm.set_sheet("Data")
    vm.set_cell(1, 2, 1)
    vm.set_cell_formula(1, 1, "=B1*2")
    vm.set_sheet("Sheet1")
    vm.set_cell_formula(1, 1, "=OFFSET(Data!C1,0,-2)+Data!B1")
    vm.set_cell_formula(1, 2, "=A1*10")
    vm.recalculate()
    assert vm.get_range("A1:B1") == [[3, 30]]
    vm.set_sheet("Data")
    vm.set_cell(1, 2, 4)
    vm.set_sheet("Sheet1")
    vm.recalculate()
    assert vm.get_range("A1:B1") == [[12, 120]]


def test_random_numbers_change_on_every_recalculation_with_their_dependents():
    vm = Vm()
    vm.set_cell_formula(1, 1, "=RAND()")
    vm.set_cell_formula(1, 2, "=A1*1")
    vm.set_cell_formula(1, 3, "=1+1")
    seen = set()
    for _ in range(3):
        vm.recalculate()
        a, b, c = vm.get_range("A1:C1")[0]
        assert a == b and c == 2
        seen.add(a)
    assert len(seen) == 3

