"""Vm.recalculate covers every sheet whichever one is active, and a circular reference settles on 0
instead of drifting from one recalculation to the next."""

import pytest

from vorpane import Vm


def test_every_sheet_is_recalculated_whichever_is_active():
    # No formula names another sheet or a defined name: each sheet is recalculated on its own.
    vm = Vm()
    for sheet, factor in (("Left", 2), ("Right", 3)):
        vm.set_sheet(sheet)
        vm.set_cell(1, 1, 1)
        vm.set_cell_formula(1, 2, f"=A1*{factor}")
        vm.set_cell_formula(1, 3, "=B1+1")
    vm.set_sheet("Sheet1")
    vm.set_cell_formula(1, 1, "=2+2")
    vm.recalculate()

    vm.set_range("A1", [[10]], sheet="Left")
    vm.set_range("A1", [[100]], sheet="Right")
    vm.set_sheet("Right")
    vm.set_cell_formula(2, 1, "=A1/4")  # a formula edit on one sheet, a value edit on the other
    vm.set_sheet("Sheet1")
    assert vm.recalculate() is None
    assert vm.get_range("B1:C1", sheet="Left") == [[20, 21]]
    assert vm.get_range("B1:C2", sheet="Right") == [[300, 301], [None, None]]
    assert vm.get_range("A2", sheet="Right") == [[25]]
    # And again after a second write, now incrementally.
    vm.set_range("A1", [[5]], sheet="Left")
    vm.recalculate()
    assert vm.get_range("B1:C1", sheet="Left") == [[10, 11]]
    assert vm.get_cell(1, 1) == 4


CYCLES = [
    # (formulas of Sheet1, values, expected values after every recalculation)
    ({"A1": "=B1+1", "B1": "=A1+1"}, {}, {"A1": 0, "B1": 0}),
    ({"A1": "=A1+1"}, {}, {"A1": 0}),
    ({"A1": "=SUM(A1:A3)"}, {"A2": 5}, {"A1": 0}),                      # itself through a range
    ({"A1": "=B1*2", "B1": "=C1+A1", "C1": "=B1-1"}, {}, {"A1": 0, "B1": 0, "C1": 0}),
    # Formulas that read a cycle take its 0; formulas beside it are untouched.
    ({"A1": "=B1+1", "B1": "=A1+1", "C1": "=A1+10", "D1": "=C1*2", "E1": "=F1*3"}, {"F1": 7},
     {"A1": 0, "B1": 0, "C1": 10, "D1": 20, "E1": 21}),
    # A formula that feeds a cycle is evaluated normally.
    ({"A1": "=B1+C1", "B1": "=A1", "C1": "=F1*2"}, {"F1": 4}, {"A1": 0, "B1": 0, "C1": 8}),
]


@pytest.mark.parametrize("formulas, values, expected", CYCLES)
@pytest.mark.parametrize("through_name", [False, True])
def test_a_circular_reference_holds_zero_on_every_recalculation(formulas, values, expected, through_name):
    vm = Vm()
    for addr, value in values.items():
        vm.set_range(addr, [[value]])
    if through_name:
        # A defined name in use sends the workbook down the workbook-wide path.
        vm.set_sheet_named_range("Sheet1", "Unused_Here", "Z99")
        vm.set_cell_formula(99, 1, "=Unused_Here")
    for addr, text in formulas.items():
        vm.set_cell_formula(*cell(addr), text)
    for _ in range(3):
        assert vm.recalculate() is None
        assert {addr: vm.get_range(addr)[0][0] for addr in expected} == expected
    report = vm.snapshot(include_dependencies=True)
    assert report["has_formula_cycle"] is True
    assert "cycle" in [d["kind"] for d in report["dependency_diagnostics"]]


def test_a_cycle_across_sheets_and_edits_of_what_feeds_it():
    vm = Vm()
    vm.set_sheet("Other")
    vm.set_cell_formula(1, 1, "=Sheet1!A1*2")
    vm.set_sheet("Sheet1")
    vm.set_cell(1, 3, 5)
    vm.set_cell_formula(1, 1, "=Other!A1+C1")
    vm.set_cell_formula(1, 2, "=C1*2")
    for c1 in (5, 6):
        vm.set_cell(1, 3, c1)
        assert vm.recalculate() is None
        assert (vm.get_cell(1, 1), vm.get_cell(1, 2), vm.get_range("A1", sheet="Other")[0][0]) == (0, c1 * 2, 0)

    # Breaking the cycle lets both cells compute again.
    vm.set_cell_formula(1, 1, "=C1+1")
    vm.recalculate()
    assert (vm.get_cell(1, 1), vm.get_range("A1", sheet="Other")[0][0]) == (7, 14)


def cell(addr):
    col = ord(addr[0]) - ord("A") + 1
    return int(addr[1:]), col
