"""Vm.recalculate through the public module: cross-sheet chains, defined names, incremental
updates and cancellation."""

import pytest

import vorpane



def test_chain_across_sheets_and_incremental_update():
    vm = vorpane.Vm()
    vm.set_sheet("Данные")
    vm.set_cell(1, 1, 5)
    vm.set_sheet("Sheet1")
    vm.set_cell_formula(1, 1, "='ДАННЫЕ'!A1*2")
    vm.set_cell_formula(1, 2, "=A1+1")
    assert vm.recalculate() is None
    assert (vm.get_cell(1, 1), vm.get_cell(1, 2)) == (10, 11)
    vm.set_sheet("Данные")
    vm.set_cell(1, 1, 7)
    vm.set_sheet("Sheet1")
    vm.recalculate()
    assert (vm.get_cell(1, 1), vm.get_cell(1, 2)) == (14, 15)


def test_defined_names_at_entry_and_on_recalculation():
    vm = vorpane.Vm()
    vm.set_sheet("Sheet1")
    for row, qty in enumerate((1, 2, 3), start=1):
        vm.set_cell(row, 2, qty)
    vm.set_sheet_named_range("Sheet1", "Qty", "B1:B3")
    vm.set_sheet_named_range("Sheet1", "Rate", "B1")
    vm.set_cell_formula(1, 1, "=SUM(Qty)")
    vm.set_cell_formula(2, 1, "=Rate*2")
    assert (vm.get_cell(1, 1), vm.get_cell(2, 1)) == (6, 2)
    vm.set_cell(1, 2, 10)
    vm.recalculate()
    assert (vm.get_cell(1, 1), vm.get_cell(2, 1)) == (15, 20)


def test_a_sheet_that_does_not_exist_is_a_ref_error():
    vm = vorpane.Vm()
    vm.set_sheet("Sheet1")
    vm.set_cell_formula(1, 1, "=Nowhere!A1")
    vm.set_cell_formula(1, 2, "=2*3")
    assert vm.recalculate() is None
    assert vm.get_range("A1:B1") == [[vorpane.ExcelError("#REF!"), 6]]


@pytest.mark.parametrize("cross_sheet", [False, True])
def test_recalculate_spills_array_results(cross_sheet):
    vm = vorpane.Vm()
    vm.set_sheet("Data")
    vm.set_cell(1, 1, 3)
    vm.set_sheet("Sheet1")
    rows = "Data!A1" if cross_sheet else "3"
    vm.set_cell_formula(1, 1, f"=MAKEARRAY({rows},1,LAMBDA(r,c,r))")
    vm.recalculate()
    assert vm.get_range("A1:A4") == [[1], [2], [3], [None]]
