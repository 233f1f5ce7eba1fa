"""Names written with '_' (defined names, LET parameters), formulas typed over several lines, and
names that name nothing (a function without its parentheses, a reference to row 0)."""

import datetime
import re

import pytest

from vorpane import ExcelError, Vm


@pytest.fixture(scope="module")
def vm():
    vm = Vm()
    vm.set_range("A1:C1", [[10, 0.25, 3]])
    for name, address in (("DATE_CELL", "A1"), ("Tax_Rate", "B1"), ("_Total", "C1"), ("Q1_Sales", "A1"),
                          ("Rate_2024", "B1"), ("Data.Set_2", "A1:C1")):
        vm.set_sheet_named_range("Sheet1", name, address)
    return vm


@pytest.mark.parametrize("formula, expected", [
    ("=DATE_CELL*2", 20),
    ("=date_cell+1", 11),
    ("=Tax_Rate", 0.25),
    ("=100*Tax_Rate", 25),
    ("=_Total+1", 4),
    ("=-_total", -3),
    ("=Q1_Sales+Rate_2024", 10.25),
    ("=SUM(Data.Set_2)", 13.25),
    # The function DATE beside the name DATE_CELL; its cell takes DATE's date format, as in Excel.
    ("=DATE(2024,1,DATE_CELL)-DATE(2024,1,1)", datetime.date(1900, 1, 9)),
    ("=1*(DATE(2024,1,DATE_CELL)-DATE(2024,1,1))", 9),
    ("=LET(unit_price, 4, _qty, 3, unit_price*_qty)", 12),
    ("=LAMBDA(first_value, first_value*2)(5)", 10),
    # Line breaks (LF, CR LF) count as white space between the parts of a formula.
    ("=1+\n2", 3),
    ("=SUM(A1,\r\n  B1)", 10.25),
    ("=IF(A1>5,\n  \"big\",\n  \"small\")", "big"),
    ("=A1\n*\nTax_Rate", 2.5),
    ("=\"a\nb\"", "a\nb"),  # inside a text it stays a character of the text
])
def test_names_with_underscores_and_formulas_over_several_lines(vm, formula, expected):
    vm.set_number_format("A5", "General")  # no date format left by an earlier case
    vm.set_cell_formula(5, 1, formula)
    assert vm.get_cell(5, 1) == expected
    vm.recalculate()
    assert vm.get_cell(5, 1) == expected


@pytest.mark.parametrize("formula, message", [
    ("=1 2", "Unexpected input at position 2: '2'"),
    ("=A1 B1", "the intersection operator (a space between references, as in A1:B2 B1:C3) is not supported"),
    ("=1+\n", "Unexpected end of formula"),
])
def test_what_still_does_not_read(vm, formula, message):
    with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
        vm.set_cell_formula(6, 1, formula)


NAME = ExcelError("#NAME?")


@pytest.mark.parametrize("formula, expected", [
    # A function's name without its parentheses names nothing.
    ("=PI", NAME), ("=ROW", NAME), ("=SUM", NAME), ("=NOW", NAME), ("=RAND", NAME), ("=pi*2", NAME),
    ("=ISERROR(TODAY)", True), ("=IFERROR(PI, 1)", 1),
    ("=ROUND(PI(), 4)", 3.1416), ("=ROW()", 7), ("=LET(x, 2, x*3)", 6),
    # Row 0 is no row: B0 and A0:B3 are names that nothing defines.
    ("=A0", NAME), ("=B0+1", NAME), ("=ROWS(B0:B3)", NAME), ("=SUM(A0:B3)", NAME), ("=Sheet1!B0", NAME),
    ("=COLUMNS(A1:B0)", NAME), ("=ISERROR($B$0)", True), ("=ROWS(B1:B3)", 3),
])
def test_names_that_name_nothing(vm, formula, expected):
    vm.set_number_format("A7", "General")  # no date format left by an earlier case
    vm.set_cell_formula(7, 1, formula)
    assert vm.get_cell(7, 1) == expected
    vm.recalculate()
    got = vm.get_cell(7, 1)
    assert type(got) is type(expected) and got == expected
