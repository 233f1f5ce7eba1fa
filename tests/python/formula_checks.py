"""Checking formula results by their value and kind, shared by the worksheet-function tests.

An expected value is compared with its type (Integer 1024 is not Float 1024.0); `Near` and
`IntNear` compare within 1e-9 relative, `Approx` (a Float) within its own absolute tolerance;
`Msg` expects the formula to fail with exactly that text.
"""
import math

import pytest

from vorpane import ExcelError, Vm


class Msg(str):
    """A failure message: the formula raises ValueError with exactly this text."""


class Near(float):
    """A Float within 1e-9 relative of this value."""


class IntNear(float):
    """An Integer within 1e-9 relative of this value."""


class Approx(float):
    """A Float within `tol` absolute of this value."""

    def __new__(cls, value, tol=1e-8):
        obj = float.__new__(cls, value)
        obj.tol = tol
        return obj


def vm_with(values, formulas):
    """A new Vm whose active sheet holds the values, then the formulas, keyed by (row, col)."""
    vm = Vm()
    for (row, col), value in values.items():
        vm.set_cell(row, col, value)
    for (row, col), text in formulas.items():
        vm.set_cell_formula(row, col, text)
    return vm


def evaluate(vm, formula):
    """The formula's value, entered in a cell well away from the test data; an array result as the
    row-major list of the block it spills over. The cell is made General first: a date formula before
    it formats the cell as a date, as Excel's entry does, and the format would outlive its formula."""
    vm.set_number_format("AD100", "General")
    vm.set_cell_formula(100, 30, formula)
    return spilled(vm, 100, 30)


def spilled(vm, row, col):
    """The value of the formula at (row, col): one value, or the row-major list of the block its array
    result spilled over (the cells right of and below it that hold a value and no formula; a spill
    shows an empty element as 0, so the block has no gaps)."""
    def spill_cell(r, c):
        return vm.get_cell(r, c) is not None and vm.get_cell_formula(r, c) is None

    width = 1
    while spill_cell(row, col + width):
        width += 1
    height = 1
    while spill_cell(row + height, col):
        height += 1
    if width == height == 1:
        return vm.get_cell(row, col)
    return [vm.get_cell(row + r, col + c) for r in range(height) for c in range(width)]


def same(got, expected):
    if isinstance(expected, list):
        return isinstance(got, list) and len(got) == len(expected) and all(map(same, got, expected))
    if isinstance(expected, ExcelError):
        return isinstance(got, ExcelError) and got.code == expected.code
    if isinstance(expected, Approx):
        return type(got) is float and abs(got - expected) <= expected.tol
    if isinstance(expected, (Near, IntNear)):
        kind = float if isinstance(expected, Near) else int
        return type(got) is kind and math.isclose(got, expected, rel_tol=1e-9)
    if isinstance(expected, float) and math.isnan(expected):
        return type(got) is float and math.isnan(got)
    return type(got) is type(expected) and got == expected


def check(vm, formula, expected):
    if isinstance(expected, Msg):
        with pytest.raises(ValueError) as failure:
            evaluate(vm, formula)
        assert str(failure.value) == expected, formula
    else:
        got = evaluate(vm, formula)
        assert same(got, expected), f"{formula}: {got!r}"


def check_all(vm, cases):
    for formula, expected in cases:
        check(vm, formula, expected)
