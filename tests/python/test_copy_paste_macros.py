import pytest

from vorpane import ExcelError, Vm


def main(body):
    return "Sub Main()\n" + body + "\nEnd Sub\n"


BLOCK = {(1, 1): 1, (1, 2): 2, (2, 1): 3, (2, 2): 4}


def run(body, cells=BLOCK, merges=()):
    vm = Vm()
    for (row, col), value in cells.items():
        vm.set_cell(row, col, value)
    for m in merges:
        vm.merge_cells(m)
    vm.run(main(body), "Main")
    return vm.get_sheet(vm.active_sheet())


@pytest.mark.parametrize("body, added", [
    ('Range("A1:B2").Copy\nRange("D1").Paste', {(1, 4): 1, (1, 5): 2, (2, 4): 3, (2, 5): 4}),
    ('Range("A1:B2").Copy Destination:=Range("D1:E2")', {(1, 4): 1, (1, 5): 2, (2, 4): 3, (2, 5): 4}),
    ('Range("A1").Copy Destination:=Range("D1:E3")', {(r, c): 1 for r in (1, 2, 3) for c in (4, 5)}),
    ('Range("A1:B1").Copy\nRange("E1").PasteSpecial Transpose:=True', {(1, 5): 1, (2, 5): 2}),
    ('Range("A1:B2").Copy\nRange("D1:E2").PasteSpecial Transpose:=True', {(1, 4): 1, (1, 5): 3, (2, 4): 2, (2, 5): 4}),
    # a snapshot: later edits of the source do not travel, and the copy pastes any number of times
    ('Range("A1:B2").Copy\nCells(1, 1) = 99\nRange("D1").Paste\nRange("G1").Paste',
     {(1, 1): 99, (1, 4): 1, (1, 5): 2, (2, 4): 3, (2, 5): 4, (1, 7): 1, (1, 8): 2, (2, 7): 3, (2, 8): 4}),
    ('Range("A1:A2,B1:B2").Copy\nRange("E1:E2,G1:G2").Paste', {(1, 5): 1, (2, 5): 3, (1, 7): 2, (2, 7): 4}),
    ('Dim r As Range\nSet r = Range("A1:B1")\nr.Copy Destination:=Range("A5")', {(5, 1): 1, (5, 2): 2}),
    # an absent source cell empties the destination cell
    ('Range("A1:C1").Copy\nRange("A2").Paste', {(1, 1): 1, (1, 2): 2, (2, 1): 1, (2, 2): 2}),
    # PasteSpecial xlPasteValues, by name or position, on a range or the selection: values alone.
    ('Range("D1").Formula = "=A1*10"\nRange("D1").Copy\nRange("E1").PasteSpecial Paste:=xlPasteValues, '
     'Operation:=xlNone, SkipBlanks:=False, Transpose:=False\nRange("E2").Value = "\'" & Range("E1").Formula',
     {(1, 4): 10, (1, 5): 10, (2, 5): "10"}),
    ('Range("D1").Formula = "=A1*10"\nRange("D1").Copy\nRange("E1").Select\nSelection.PasteSpecial xlPasteValues\n'
     'Range("E2").Value = "\'" & Range("E1").Formula', {(1, 4): 10, (1, 5): 10, (2, 5): "10"}),
    ('Range("D1").Formula = "=A1*10"\nRange("D1").Copy\nRange("E1").PasteSpecial xlPasteAll\n'
     'Range("E2").Value = "\'" & Range("E1").Formula', {(1, 4): 10, (1, 5): 10, (2, 5): "=B1*10"}),
    # As the macro recorder writes it: the sheet pastes onto the selection.
    ('Range("A1:B1").Select\nSelection.Copy\nRange("D1").Select\nActiveSheet.Paste', {(1, 4): 1, (1, 5): 2}),
    ('Range("A2").Copy\nRange("D3:E3").Select\nActiveSheet.Paste\nApplication.CutCopyMode = False',
     {(3, 4): 3, (3, 5): 3}),
    ('Application.ScreenUpdating = False\nApplication.CutCopyMode = True\nRange("A1").Copy\n'
     'Application.CutCopyMode = True\nRange("C1").Paste', {(1, 3): 1}),
])
def test_pastes_write_the_copied_values(body, added):
    assert run(body) == {**BLOCK, **added}


# PasteSpecial's Operation does the arithmetic with what the destination holds: C1:C4 hold 10, "t",
# (blank) and 6, then A1:A4 (given per case) are copied onto them.
@pytest.mark.parametrize("source, operation, expected", [
    ((2, 3, 4, 5), "xlPasteSpecialOperationAdd", [12, "t", 4, 11]),
    ((2, 3, 4, 5), "xlAdd", [12, "t", 4, 11]),
    ((2, 3, 4, 5), "xlSubtract", [8, "t", -4, 1]),
    ((2, 3, 4, 5), "xlMultiply", [20, "t", 0, 30]),
    ((2, 3, 4, 3), "xlDivide", [5, "t", 0, 2]),
    ((0, 1, 1, 1), "xlDivide", [ExcelError("#DIV/0!"), "t", 0, 6]),
    # a copied text arrives as it is; a blank copied adds or takes away nothing
    (("x", None, None, None), "xlAdd", ["x", "t", None, 6]),
    ((None, None, None, None), "xlSubtract", [10, "t", None, 6]),
    ((2, 3, 4, 5), "xlPasteSpecialOperationNone", [2, 3, 4, 5]),
])
def test_paste_special_operations_combine_numbers(source, operation, expected):
    vm = Vm()
    for row, (value, target) in enumerate(zip(source, (10, "t", None, 6)), start=1):
        if value is not None:
            vm.set_cell(row, 1, value)
        if target is not None:
            vm.set_cell(row, 3, target)
    vm.run(main(f'Range("A1:A4").Copy\nRange("C1").PasteSpecial Paste:=xlPasteValues, Operation:={operation}'), "Main")
    assert [vm.get_cell(row, 3) for row in range(1, 5)] == expected


def test_paste_special_operations_refuse_formulas_and_change_nothing():
    vm = Vm()
    vm.set_cell(1, 1, 2)
    vm.set_cell(1, 3, 10)
    vm.run(main('Range("B1").Formula = "=A1*2"\nRange("D1").Formula = "=C1"'), "Main")
    for body in ('Range("B1").Copy\nRange("C1").PasteSpecial Operation:=xlAdd',
                 'Range("A1").Copy\nRange("D1").PasteSpecial Paste:=xlPasteValues, Operation:=xlAdd'):
        with pytest.raises(RuntimeError, match="an Operation with formulas"):
            vm.run(main(body), "Main")
    assert [vm.get_cell(1, 3), vm.get_range_formulas("D1")] == [10, [["=C1"]]]
    # Paste:=xlPasteValues takes a copied formula as its value.
    vm.run(main('Range("B1").Copy\nRange("C1").PasteSpecial Paste:=xlPasteValues, Operation:=xlAdd'), "Main")
    assert vm.get_cell(1, 3) == 14


def test_a_formula_arrives_with_its_references_moved_and_another_sheet_paste_keeps_the_active_sheet():
    vm = Vm()
    vm.set_sheet("Other")
    vm.set_sheet("sheet1")
    vm.set_cell(1, 1, 3)
    vm.set_sheet("Other")
    vm.set_sheet("Sheet1")
    vm.run(main('Range("B1").Formula = "=A1*2"\nRange("B1").Copy\n'
                'Worksheets("Other").Paste Destination:=Range("C3")'), "Main")
    assert vm.get_range_formulas("C3", sheet="Other") == [["=B3*2"]]
    assert vm.active_sheet() != "Other"


@pytest.mark.parametrize("body, merges, message", [
    ('Range("C1").Paste', (), "Paste error: Clipboard is empty"),
    ('Range("A1").Copy\nRange("C1").PasteSpecial Paste:=xlPasteComments', (),
     "Range.PasteSpecial: Paste:=-4144 (comments, validation, or all but the borders) is not supported"),
    ('Range("A1").Copy\nRange("C1").Select\nSelection.PasteSpecial Operation:=7', (),
     "Invalid procedure call or argument"),
    ('Range("A1").Copy\nApplication.CutCopyMode = False\nRange("C1").PasteSpecial', (),
     "Paste error: Clipboard is empty"),
    ('Range("A1:B2").Copy Destination:=Range("D1:E3")', (), "Paste error: shape mismatch (source 2x2, destination 3x2)"),
    ('Range("A1:B2").Copy\nRange("D1:E2,G1:H2").Paste', (),
     "Paste error: multi-area paste is not yet supported by vorpane (diagnosed, not executed)"),
    ('Range("A1:A2,C1:C2").Copy\nRange("E1:E3,G1:G2").Paste', (),
     "Paste error: area 1 shape mismatch (source 2x1, destination 3x1)"),
    ('Range("A1:A2,C1:C2").Copy\nRange("E1").Paste', (),
     "Paste error: source has 2 disjoint areas but the destination is a single area"),
    ('Range("A1:A2,C1:C2").Copy\nRange("E1,F1,G1").Paste', (), "Paste error: source has 2 areas but destination has 3 areas"),
    ('Range("A1:B2").Copy\nRange("Nope").Paste', (), "Paste error: invalid destination address 'Nope'"),
    ('Range("A1:B2").Copy\nRange("A1:Q").Paste', (), "Paste error: invalid destination range 'A1:Q'"),
    ('Range("A1:B2").Copy\nRange("E1").Paste', ("D1:E1",),
     "Paste error: destination cell is inside a merged range but isn't its top-left cell"),
    ('Range("A1:B2").Copy\nRange("C1:D2").Paste', ("D1:E1",), "Paste error: destination partially overlaps a merged range"),
    ('Range("A1:B2").Copy\nRange("D1").Paste', ("A1:B1",), "Paste error: source and destination merge layouts differ"),
    ('Range("Q").Copy', (), "RangeCopy: invalid source range 'Q'"),
    ("Dim r As Range\nr.Copy", (), "Object variable or With block variable not set"),
    ("rr.Copy", (), "Object required"),
])
def test_refused_pastes_change_nothing(body, merges, message):
    vm = Vm()
    for (row, col), value in BLOCK.items():
        vm.set_cell(row, col, value)
    for m in merges:
        vm.merge_cells(m)
    with pytest.raises(RuntimeError) as info:
        vm.run(main(body), "Main")
    assert info.value.args == (message,)
    assert vm.get_sheet(vm.active_sheet()) == BLOCK


def test_paste_is_bounded_by_the_cell_budget():
    vm = Vm()
    vm.set_cell(1, 1, 1)
    vm.set_budgets(max_cells=1000)
    with pytest.raises(RuntimeError, match=r"^BUDGET: VBA cell count limit exceeded"):
        vm.run(main('Range("A1").Copy Destination:=Range("A1:XFD1048576")'), "Main")
    assert vm.get_sheet(vm.active_sheet()) == {(1, 1): 1}


def test_copying_the_whole_grid_costs_only_its_stored_cells():
    vm = Vm()
    vm.set_cell(2, 2, 5)
    vm.set_budgets(max_cells=2)
    vm.run(main('Range("A1:XFD1048576").Copy\nRange("A1").Copy Destination:=Range("C3")'), "Main")
    assert vm.get_sheet(vm.active_sheet()) == {(2, 2): 5}
    # a paste of copied cells counts the cells it makes, not the destination's area
    vm.run(main('Range("A1:XFD1048576").Copy\nRange("A1").Paste\nColumns("B").Copy Columns("C")'), "Main")
    assert vm.get_sheet(vm.active_sheet()) == {(2, 2): 5, (2, 3): 5}
    with pytest.raises(RuntimeError, match=r"^BUDGET: VBA cell count limit exceeded \(4; maximum is 2"):
        vm.run(main('Rows(2).Copy Rows(4)'), "Main")
    assert vm.get_sheet(vm.active_sheet()) == {(2, 2): 5, (2, 3): 5}


# A filtered list: the header, then 8, 12, 16, 20 beside formulas ten times as large; the filter
# keeps 16 and 20.
FILTERED = 'Range("A1:B5").AutoFilter 1, ">=16"\n'


def filtered_list(hide=FILTERED):
    vm = Vm()
    vm.set_sheet("Other")
    vm.set_sheet("Sheet1")
    vm.set_cell(1, 1, "N")
    vm.set_cell(1, 2, "T")
    for row, n in enumerate((8, 12, 16, 20), start=2):
        vm.set_cell(row, 1, n)
        vm.set_cell_formula(row, 2, f"=A{row}*10")
    vm.recalculate()
    vm.run(main(hide), "Main")
    return vm


@pytest.mark.parametrize("body, sheet", [
    ('Range("A1:B5").Copy Range("H1")', "Sheet1"),
    ('Range("A1:B5").Copy Destination:=Range("H1")', "Sheet1"),
    ('Range("A1:B5").Copy\nRange("H1").PasteSpecial xlPasteValues', "Sheet1"),
    ('Range("A1:B5").Copy\nWorksheets("Other").Range("H1").PasteSpecial Paste:=xlPasteValues', "Other"),
    ('Range("A1:B5").SpecialCells(xlCellTypeVisible).Copy Range("H1")', "Sheet1"),
    ('Dim r As Range\nSet r = Range("A1:B5")\nr.Copy Range("H1")', "Sheet1"),
])
def test_a_copy_of_a_filtered_range_takes_its_visible_rows_only(body, sheet):
    vm = filtered_list()
    vm.run(main(body), "Main")
    vm.recalculate()
    assert vm.get_range("H1:I6", sheet=sheet) == [
        ["N", "T"], [16, 160], [20, 200], [None, None], [None, None], [None, None]]


def test_pasted_formulas_of_a_filtered_copy_follow_their_own_rows():
    vm = filtered_list()
    vm.run(main('Range("A1:B5").Copy Range("H1")'), "Main")
    assert vm.get_range_formulas("I2:I3") == [["=H2*10"], ["=H3*10"]]


def test_rows_hidden_by_hand_are_copied():
    vm = filtered_list('Rows(3).Hidden = True')
    vm.run(main('Range("A1:A5").Copy Range("H1")'), "Main")
    assert vm.get_range("H1:H5") == [["N"], [8], [12], [16], [20]]
