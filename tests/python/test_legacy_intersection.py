"""Formulas of an older file (no dynamic-array flag) compute as the program that wrote them did:
where one value is wanted, a range of one column meets the formula's row and a range of one row
its column; no common cell, or a block, is #VALUE!. Functions that take ranges keep them whole, a
computed array gives its first element, and formulas entered here lift and spill instead."""

import math

import pytest

import vorpane
from vorpane import ExcelError
from xlsx_parts import package, write

VALUE = ExcelError("#VALUE!")

# B1:B9 1,-2,3,-4,5,6,7,8,9; C1:C4 texts; B10:F10 -1..-5
DATA = {**{f"B{r}": v for r, v in enumerate([1, -2, 3, -4, 5, 6, 7, 8, 9], start=1)},
        **{f"C{r}": v for r, v in enumerate(["X", "HeLLo", "Y", "Z"], start=1)},
        **{f"{c}10": -(i + 1) for i, c in enumerate("BCDEF")}}

# cell -> (formula as the file holds it, the value the program that wrote it cached)
LEGACY = {
    "A3": ("TANH(B1:B5)", math.tanh(3)),
    "A4": ("ABS(B1:B9)", 4),
    "A2": ("LOWER(C1:C4)", "hello"),
    "A5": ("B1:B5+1", 6),
    "D2": ("ISNUMBER(B1:B3)", True),
    "E3": ('IF(B1:B5>2,"big","small")', "big"),
    "E4": ("B1:B9", -4),
    "D11": ("ABS(B10:F10)", 3),
    "A7": ("ABS(B1:B3)", VALUE),
    "A1": ("ABS(B1:C2)", VALUE),
    "E1": ("SUM(B1:B5)", 3),
    "E2": ("SUMPRODUCT((B1:B5>0)*B1:B5)", 9),
    "E5": ("MMULT(B1:B2,TRANSPOSE(B1:B2))", 1),
    "F3": ("VLOOKUP(B1:B9,B1:C4,2,FALSE)", "Y"),
    "E7": ('COUNTIF(B1:B9,">"&B1:B9)', 2),
}


def cached(value):
    if isinstance(value, bool):
        return ' t="b"', str(int(value))
    if isinstance(value, ExcelError):
        return ' t="e"', str(value)
    if isinstance(value, str):
        return ' t="str"', value
    return "", repr(value)


def legacy_book(tmp_path):
    rows = {}
    for ref, value in DATA.items():
        kind = ' t="inlineStr"><is><t>' + value + "</t></is></c>" if isinstance(value, str) else f"><v>{value}</v></c>"
        rows.setdefault(int(ref[1:]), []).append((ref, f'<c r="{ref}"{kind}'))
    for ref, (formula, value) in LEGACY.items():
        t, v = cached(value)
        text = formula.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")
        rows.setdefault(int(ref[1:]), []).append((ref, f'<c r="{ref}"{t}><f>{text}</f><v>{v}</v></c>'))

    def order(ref):
        return (len(ref.rstrip("0123456789")), ref.rstrip("0123456789"))

    body = "".join(f'<row r="{r}">{"".join(c for _, c in sorted(rows[r], key=lambda x: order(x[0])))}</row>'
                   for r in sorted(rows))
    return vorpane.load_workbook(write(tmp_path / "legacy.xlsx", package({"S": f"<sheetData>{body}</sheetData>"})))


def cell(vm, ref):
    return vm.get_range(ref)[0][0]


def want(value):
    return pytest.approx(value) if isinstance(value, float) else value


def test_legacy_formulas_recalculate_to_their_cached_values(tmp_path):
    vm = legacy_book(tmp_path)
    vm.recalculate()
    assert {ref: cell(vm, ref) for ref in LEGACY} == {ref: want(v) for ref, (_, v) in LEGACY.items()}
    # nothing spills out of a formula that shows one value
    assert [cell(vm, ref) for ref in ("A6", "E8", "F5", "F6")] == [None] * 4


def test_legacy_formulas_follow_their_row_when_inputs_change(tmp_path):
    vm = legacy_book(tmp_path)
    vm.set_cell(3, 2, 0.5)
    vm.set_cell(4, 2, 7)
    vm.recalculate()
    assert cell(vm, "A3") == pytest.approx(math.tanh(0.5))
    assert vm.get_range("A4:A5") == [[7], [6]]
    assert cell(vm, "E3") == "small"


def test_formulas_entered_here_lift_and_spill_instead(tmp_path):
    vm = legacy_book(tmp_path)
    vm.set_cell_formula(3, 8, "=ABS(B1:B3)")
    vm.recalculate()
    assert vm.get_range("H3:H6") == [[1], [2], [3], [None]]


# A macro's .Formula enters a formula the legacy way, .Formula2 as typed today: cell -> (property,
# formula, value). B1:B5 hold 1, -2, 3, -4, 5.
MACRO_ENTERED = [
    ("D3", "Formula", "=ABS(B1:B5)", 3),
    ("D9", "Formula", "=ABS(B1:B5)", VALUE),
    ("E2", "Formula", "=B1:B5*10", -20),
    ("E4", "Formula", '=IF(B1:B5>0,"pos","neg")', "neg"),
    ("F1", "Formula", "=SUM(B1:B5)", 3),
    ("F2", "Formula", "=SEQUENCE(3)", 1),
    ("G1", "Formula2", "=ABS(B1:B3)", [1, 2, 3]),
]


@pytest.mark.parametrize("ref, prop, formula, want", MACRO_ENTERED)
def test_a_macros_formula_computes_as_its_kind(ref, prop, formula, want):
    vm = vorpane.Vm()
    for r, v in enumerate([1, -2, 3, -4, 5], start=1):
        vm.set_cell(r, 2, v)
    quoted = formula.replace('"', '""')
    vm.run(f'Sub T()\n  Range("{ref}").{prop} = "{quoted}"\nEnd Sub', "T")
    for recalculated in (False, True):
        if recalculated:
            vm.recalculate()
        got = cell(vm, ref)
        if isinstance(want, list):
            col, row = ref[0], int(ref[1:])
            assert [v[0] for v in vm.get_range(f"{col}{row}:{col}{row + len(want)}")] == want + [None]
        else:
            assert got == want
            below = f"{ref[0]}{int(ref[1:]) + 1}"
            assert cell(vm, below) is None  # a legacy formula spills nothing
