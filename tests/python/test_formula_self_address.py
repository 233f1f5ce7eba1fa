"""A formula that reads its own address without reading its value (ROW, COLUMN, ROWS, COLUMNS, CELL
with address information, ADDRESS of ROW()) is no cycle: it keeps its value through recalculate(),
typed or loaded. CELL and ROW give the sheet's own coordinates on every recalculation path, the
workbook-wide one (a formula naming another sheet, an INDIRECT) included."""

import pytest

import vorpane
from xlsx_parts import package, write

# (cell, formula, Excel's value)
SELF_ADDRESS = [
    ("B3", "=ROW(B3)", 3),
    ("C4", "=COLUMN(C4)", 3),
    ("D5", "=COLUMN()", 4),
    ("B6", '=CELL("address",B6)', "$B$6"),
    ("B7", '=CELL("row",B7)', 7),
    ("E7", '=CELL("col",E7)', 5),
    ("B8", "=ADDRESS(ROW(),COLUMN())", "$B$8"),
    ("B9", "=ROWS(B9:B11)*10+COLUMNS(A9:C9)", 33),
    ("B10", "=ROW(B10)+A10", 12),  # reads A10's value, not its own
    ("F1", '=CELL("address",F1)&"|"&ROW(F1:G1)', "$F$1|1"),
]


def typed_workbook(with_other_sheet):
    vm = vorpane.Vm()
    if with_other_sheet:
        vm.set_sheet("Data")
        vm.set_cell(1, 1, 7)
    vm.set_sheet("Sheet1")
    vm.set_cell(10, 1, 2)
    if with_other_sheet:
        # A formula naming another sheet and an INDIRECT: the workbook-wide recalculation.
        vm.set_cell_formula(30, 1, "=Data!A1")
        vm.set_cell_formula(31, 1, '=INDIRECT("Data!A1")')
    for ref, formula, _ in SELF_ADDRESS:
        vm.set_cell_formula(int(ref[1:]), ord(ref[0]) - 64, formula)
    return vm


def value(vm, ref):
    return vm.get_range(ref)[0][0]


@pytest.mark.parametrize("with_other_sheet", [False, True], ids=["one sheet", "workbook-wide"])
def test_reading_the_own_address_is_no_cycle(with_other_sheet):
    vm = typed_workbook(with_other_sheet)
    vm.recalculate()
    assert {ref: value(vm, ref) for ref, _, _ in SELF_ADDRESS} == {ref: want for ref, _, want in SELF_ADDRESS}
    if with_other_sheet:
        assert value(vm, "A31") == 7


def test_reading_the_own_value_is_still_a_cycle():
    vm = vorpane.Vm()
    vm.set_sheet("Sheet1")
    vm.set_cell_formula(2, 2, '=CELL("contents",B2)+1')
    vm.set_cell_formula(3, 2, "=B3+ROW(B3)")
    vm.recalculate()
    assert [value(vm, "B2"), value(vm, "B3")] == [0, 0]  # each a cycle, held at 0


OTHER_SHEET_ADDRESS = [
    ('=CELL("row",Data!C5)', 5),
    ('=CELL("col",Data!C5)', 3),
    ('=CELL("address",Data!C5)', "$C$5"),
    ("=ROW(Data!C5:C6)", 5),
]


@pytest.mark.parametrize("formula, expected", OTHER_SHEET_ADDRESS)
def test_addresses_are_sheet_coordinates_on_the_workbook_path(formula, expected):
    vm = typed_workbook(True)
    vm.set_cell_formula(1, 8, formula)
    vm.recalculate()
    assert value(vm, "H1") == expected


def cell_xml(ref, formula, cached):
    text = formula.replace("&", "&amp;").replace('"', "&quot;")
    kind = ' t="str"' if isinstance(cached, str) else ""
    return f'<c r="{ref}"{kind}><f>{text}</f><v>{cached}</v></c>'


def test_loaded_formulas_keep_their_own_address(tmp_path):
    rows = {10: ['<c r="A10"><v>2</v></c>']}
    for ref, formula, want in SELF_ADDRESS:
        rows.setdefault(int(ref[1:]), []).append(cell_xml(ref, formula[1:], want))
    # A cross-sheet INDIRECT makes the recalculation workbook-wide.
    rows.setdefault(31, []).append(cell_xml("A31", 'INDIRECT("Data!A1")', 7))
    body = "".join(f'<row r="{r}">{"".join(sorted(cells, key=lambda c: (len(c.split(chr(34))[1]), c)))}</row>'
                   for r, cells in sorted(rows.items()))
    parts = package({"Sheet1": f"<sheetData>{body}</sheetData>",
                     "Data": '<sheetData><row r="1"><c r="A1"><v>7</v></c></row></sheetData>'})
    vm = vorpane.load_workbook(write(tmp_path / "self_address.xlsx", parts))
    vm.recalculate()
    assert {ref: value(vm, ref) for ref, _, _ in SELF_ADDRESS} == {ref: want for ref, _, want in SELF_ADDRESS}
    assert value(vm, "A31") == 7
