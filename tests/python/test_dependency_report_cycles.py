"""The dependency report's cycle list: which formulas lie on a cycle, through single cells and through
ranges of any size, found from the formulas alone (entered under manual calculation, so that no
recalculation has marked a cycle first)."""

import pytest

from vorpane import Vm

RUNNING = {f"A{r}": f"=SUM(A$1:A{r - 1})" for r in range(2, 401)}

CASES = [
    # (formulas by sheet, the cells expected on a cycle)
    # Each formula reads the range of all those above it: no cycle, though the ranges cover 80,000
    # formula cells between them.
    ({"Sheet1": RUNNING}, set()),
    # The first reads the last: every one of them is on the cycle.
    ({"Sheet1": {"A1": "=A400", **RUNNING}}, {("Sheet1", f"A{r}") for r in range(1, 401)}),
    # A formula inside the range it reads reads itself; the one beside it does not.
    ({"Sheet1": {"A5": "=SUM(A1:A10)", "B5": "=SUM(A1:A10)"}}, {("Sheet1", "A5")}),
    ({"Sheet1": {"B2": "=SUM(A1:C3)", "C3": "=1+1"}}, {("Sheet1", "B2")}),
    ({"Sheet1": {"A1": "=A1+1"}}, {("Sheet1", "A1")}),
    # A formula reading a cycle through a range is behind it, not on it.
    ({"Sheet1": {"A1": "=B1", "B1": "=A1", "C1": "=SUM(A1:B1)"}}, {("Sheet1", "A1"), ("Sheet1", "B1")}),
    # Across sheets, through a range on the other sheet.
    ({"Sheet1": {"A1": "=SUM(Other!A1:A5)"}, "Other": {"A3": "=Sheet1!A1", "B3": "=Sheet1!A1"}},
     {("Sheet1", "A1"), ("Other", "A3")}),
    # A range that holds no formula, and one on a sheet without formulas.
    ({"Sheet1": {"A1": "=SUM(B1:B9)+SUM(Empty!A1:Z99)"}, "Empty": {}}, set()),
]


@pytest.mark.parametrize("sheets, expected", CASES)
def test_formulas_on_a_cycle(sheets, expected):
    vm = Vm()
    lines = ["Sub Enter()", "Application.Calculation = xlCalculationManual"]
    for sheet in sheets:
        if sheet != "Sheet1":
            vm.set_sheet(sheet)
    vm.set_sheet("Sheet1")
    for sheet, formulas in sheets.items():
        for address, text in formulas.items():
            lines.append(f'Worksheets("{sheet}").Range("{address}").Formula = "{text}"')
    lines.append("End Sub")
    vm.run("\n".join(lines) + "\n", "Enter")
    report = vm.snapshot(include_dependencies=True)
    # The report names sheets by their keys (lower case).
    found = {(d["sheet"], d["address"]) for d in report["dependency_diagnostics"] if d["kind"] == "cycle"}
    assert found == {(sheet.lower(), address) for sheet, address in expected}
    assert report["has_formula_cycle"] is bool(expected)
