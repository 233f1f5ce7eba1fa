"""Range.End from occupied and empty starts, Range.Delete that shifts the neighbouring cells in, and
Copy/PasteSpecial of formulas, whose relative references follow the paste and whose readers are
computed again afterwards."""
import pytest

import vorpane
from vorpane import Vm


def main(body):
    return "Sub Main()\n" + body + "\nEnd Sub\n"


def formula_at(vm, row, col):
    address = "ABCDEFGH"[col - 1] + str(row)
    return vm.get_range_formulas(address)[0][0]


def vm_with(cells, formulas=()):
    vm = Vm()
    for (row, col), value in cells.items():
        vm.set_cell(row, col, value)
    for (row, col), text in formulas:
        vm.set_cell_formula(row, col, text)
    return vm


# Column A holds 1-5 and 9 (rows 1-5 and 9); column C holds data from row 3 only.
END_CELLS = {**{(r, 1): r for r in (1, 2, 3, 4, 5, 9)}, (3, 3): "x", (4, 3): "y"}


@pytest.mark.parametrize("expr, expected", [
    ("Cells(5, 1).End(xlUp).Row", 1),        # inside a block: to its first cell
    ("Cells(9, 1).End(xlUp).Row", 5),        # beside a gap: the next occupied cell
    ("Cells(5, 1).End(xlDown).Row", 9),
    ("Cells(3, 1).End(xlDown).Row", 5),      # inside a block: to its last cell
    ("Cells(10, 1).End(xlDown).Row", 1048576),  # nothing below: the sheet's edge, never row 0
    ("Cells(1, 3).End(xlDown).Row", 3),      # an empty start: the first occupied cell
    ("Cells(2, 3).End(xlUp).Row", 1),
    ("Cells(1, 1).End(xlUp).Row", 1),        # already at the edge
    ("Cells(Rows.Count, 1).End(xlUp).Row + 1", 10),
    ("Cells(3, 1).End(xlToRight).Column", 3),
    ("Cells(3, 3).End(xlToRight).Column", 16384),
    ("Cells(3, 3).End(xlToLeft).Column", 1),
    ("Cells(3, 2).End(xlToLeft).Column", 1),
])
def test_end_lands_where_excel_lands(expr, expected):
    vm = vm_with(END_CELLS)
    vm.run(main(f"Cells(20, 20) = {expr}"), "Main")
    assert vm.get_cell(20, 20) == expected


# Sheet "Data", not the active one, holds column A rows 1-5 and 9 and C1; the active sheet is empty.
OTHER_SHEET = ('Set ws = Worksheets.Add\nws.Name = "Data"\nws.Range("A1:A5").Value = 1\nws.Range("A9").Value = 9\n'
               'ws.Range("C1").Value = "c"\nWorksheets("Sheet1").Activate\n')


@pytest.mark.parametrize("statements, expected", [
    ('x = Worksheets("Data").Cells(Rows.Count, 1).End(xlUp).Row', 9),
    ("x = ws.Range(\"A1\").End(xlDown).Row", 5),
    ("x = ws.Range(\"A5\").End(xlDown).Row", 9),
    ("x = ws.Range(\"A1\").End(xlToRight).Column", 3),
    ("x = ws.Range(\"C1\").End(xlToLeft).Address", "$A$1"),
    ("x = ws.Range(\"A9\").End(xlUp).Value", 1),
    ("x = ws.Cells(ws.Rows.Count, 1).End(xlUp).Offset(1, 0).Row", 10),
    ("Set r = ws.Cells(1, 1).End(xlToRight)\nx = r.Address", "$C$1"),
    # Searches on both sheets in turn, each over its own cells.
    ('x = ws.Cells(Rows.Count, 1).End(xlUp).Row & "," & Cells(Rows.Count, 1).End(xlUp).Row & "," & '
     'ws.Cells(1, 1).End(xlDown).Row', "9,1,5"),
    # Cells written on each sheet while the other one was searched are seen when it is searched again.
    ("y = ws.Cells(Rows.Count, 1).End(xlUp).Row & \",\" & Cells(Rows.Count, 1).End(xlUp).Row\n"
     "ws.Cells(12, 1).Value = 1\nCells(3, 1).Value = 1\n"
     "x = y & \",\" & ws.Cells(Rows.Count, 1).End(xlUp).Row & \",\" & Cells(Rows.Count, 1).End(xlUp).Row",
     "9,1,12,3"),
    # A cell written on the other sheet between two searches is seen by the second.
    ("y = ws.Cells(Rows.Count, 1).End(xlUp).Row\nws.Cells(12, 1).Value = 1\n"
     "x = y & \",\" & ws.Cells(Rows.Count, 1).End(xlUp).Row", "9,12"),
])
def test_end_searches_the_sheet_of_its_range(statements, expected):
    vm = Vm()
    vm.run(main(OTHER_SHEET + statements + "\nCells(20, 20).Value = x"), "Main")
    assert vm.get_cell(20, 20) == expected


# Any member after End reads the landing cell as a Range, as in a statement that writes through it.
@pytest.mark.parametrize("expr, expected", [
    ("Cells(Rows.Count, 1).End(xlUp).Offset(1, 0).Row", 10),
    ("Cells(Rows.Count, 1).End(xlUp).Offset(1).Row", 10),
    ("Cells(Rows.Count, 1).End(xlUp).Resize(1, 2).Address", "$A$9:$B$9"),
    ("Cells(1, 1).End(xlDown).Address", "$A$5"),
    ("Cells(1, 1).End(xlDown).Value", 5),
    ("Cells(3, 3).End(xlDown).Offset(0, -1).Column", 2),
    ("Cells(1, 1).End(xlDown).Row", 5),
])
def test_members_after_end(expr, expected):
    vm = vm_with(END_CELLS)
    vm.run(main(f"Cells(20, 20) = {expr}"), "Main")
    assert vm.get_cell(20, 20) == expected


# A 3 x 3 block of labels: row r, column c holds e.g. "b2".
GRID = {(r, c): f"{'abc'[c - 1]}{r}" for r in range(1, 4) for c in range(1, 4)}


@pytest.mark.parametrize("statement, changes", [
    # One row: the cells below move up within the range's columns, the rest stays.
    ('Range("B2").Delete', {(2, 2): "b3", (3, 2): None}),
    ('Range("A2:B2").Delete', {(2, 1): "a3", (2, 2): "b3", (3, 1): None, (3, 2): None}),
    # Taller than wide: the cells to the right move left within the range's rows.
    ('Range("B1:B2").Delete', {(1, 2): "c1", (2, 2): "c2", (1, 3): None, (2, 3): None}),
    ('Range("B2").Delete Shift:=xlToLeft', {(2, 2): "c2", (2, 3): None}),
    ('Range("B1:B2").Delete Shift:=xlUp', {(1, 2): "b3", (2, 2): None, (3, 2): None}),
    ('Range("B2").Delete xlShiftUp', {(2, 2): "b3", (3, 2): None}),
    # Whole lines.
    ('Range("B2").EntireRow.Delete', {(2, 1): "a3", (2, 2): "b3", (2, 3): "c3", (3, 1): None, (3, 2): None,
                                      (3, 3): None}),
    ('Range("B2").EntireColumn.Delete', {(1, 2): "c1", (2, 2): "c2", (3, 2): "c3", (1, 3): None, (2, 3): None,
                                         (3, 3): None}),
])
def test_delete_moves_only_the_cells_beside_the_range(statement, changes):
    vm = vm_with(GRID)
    vm.run(main(statement), "Main")
    assert vm.get_sheet("sheet1") == {k: v for k, v in {**GRID, **changes}.items() if v is not None}


def test_delete_moves_the_references_to_the_shifted_cells():
    vm = vm_with({(1, 2): 1, (2, 2): 2, (3, 2): 3, (4, 2): 4, (3, 1): 100},
                 formulas=[((1, 5), "=B3*10"), ((2, 5), "=SUM(B1:B4)"), ((3, 5), "=B2"), ((4, 5), "=A3"),
                           ((5, 5), "=SUM(A1:B4)")])
    vm.run(main('Range("B2").Delete Shift:=xlUp'), "Main")
    assert [formula_at(vm, r, 5) for r in range(1, 6)] == [
        "=B2*10",      # followed its cell up
        "=SUM(B1:B3)",  # lost the deleted cell
        "=#REF!",       # named the deleted cell
        "=A3",          # another column: not moved
        "=SUM(A1:B4)",  # spans moved and unmoved columns: stays
    ]
    vm.recalculate()
    assert [vm.get_cell(r, 5) for r in (1, 2, 4)] == [30, 8, 100]


@pytest.mark.parametrize("statement, merge, message", [
    ('Range("B2").Delete Shift:=xlDown', None, "Range.Delete: Shift must be xlShiftUp or xlShiftToLeft, got -4121"),
    ('Range("B1").Delete', "A3:C3", "cannot delete B1 shifting cells up: the merged range A3:C3 lies in the cells"),
    ('Range("A2").Delete Shift:=xlToLeft', "B2:C3", "the merged range B2:C3 lies in the cells that would move"),
])
def test_delete_refusals_change_nothing(statement, merge, message):
    vm = vm_with(GRID)
    if merge:
        vm.merge_cells(merge)
    with pytest.raises(RuntimeError, match=message.replace("(", r"\(").replace(")", r"\)")):
        vm.run(main(statement), "Main")
    assert vm.get_sheet("sheet1") == GRID


@pytest.mark.parametrize("body, cell, formula, value", [
    ('Range("B1").Copy\nRange("B2").PasteSpecial', (2, 2), "=A2*10", 20),
    ('Range("B1").Copy Destination:=Range("D3")', (3, 4), "=C3*10", 0),
    ('Range("B1").Copy\nRange("B2:B3").PasteSpecial', (3, 2), "=A3*10", 30),
    ('Range("B1").Copy Destination:=Range("C5")', (5, 3), "=B5*10", 0),
    ('Range("C1").Copy Destination:=Range("D4")', (4, 4), "=$A$1+B4", 1),   # absolute parts stay
    ('Range("B1").Copy Destination:=Range("A1")', (1, 1), "=#REF!*10", None),  # left the sheet
])
def test_pasted_formulas_move_their_relative_references(body, cell, formula, value):
    vm = vm_with({(1, 1): 1, (2, 1): 2, (3, 1): 3}, formulas=[((1, 2), "=A1*10"), ((1, 3), "=$A$1+A1")])
    vm.run(main(body), "Main")
    assert formula_at(vm, *cell) == formula
    vm.recalculate()
    if value is None:
        assert str(vm.get_cell(*cell)).startswith("#REF!")
    else:
        assert vm.get_cell(*cell) == value


def test_readers_of_pasted_cells_are_recalculated_and_saved(tmp_path):
    source = main('Range("A1").Copy Destination:=Range("A2")')
    vm = vm_with({(1, 1): 7, (2, 1): 1}, formulas=[((1, 3), "=A2*2")])
    vm.recalculate()
    assert vm.get_cell(1, 3) == 2
    vm.run(source, "Main")
    vm.recalculate()
    assert vm.get_cell(1, 3) == 14

    vm = vm_with({(1, 1): 7, (2, 1): 1}, formulas=[((1, 3), "=A2*2")])
    vm.recalculate()
    target = tmp_path / "out.xlsx"
    vm.run_and_save(source, "Main", str(target))
    assert vorpane.load_workbook(str(target)).get_cell(1, 3) == 14


@pytest.mark.parametrize("statement, changes", [
    # Below: the range's cells and those under them in its columns move down, the rest stays.
    ('Range("A1:B1").Insert Shift:=xlDown', {(1, 1): None, (1, 2): None, (2, 1): "a1", (2, 2): "b1",
                                             (3, 1): "a2", (3, 2): "b2", (4, 1): "a3", (4, 2): "b3"}),
    ('Range("B2").Insert xlShiftDown', {(2, 2): None, (3, 2): "b2", (4, 2): "b3"}),
    ('Range("B2").Insert', {(2, 2): None, (3, 2): "b2", (4, 2): "b3"}),         # one cell: down
    ('Range("A2:B2").Insert', {(2, 1): None, (2, 2): None, (3, 1): "a2", (3, 2): "b2", (4, 1): "a3", (4, 2): "b3"}),
    # Right: the cells of the range's rows move on.
    ('Range("A1").Insert Shift:=xlToRight', {(1, 1): None, (1, 2): "a1", (1, 3): "b1", (1, 4): "c1"}),
    ('Range("B1:B2").Insert', {(1, 2): None, (2, 2): None, (1, 3): "b1", (2, 3): "b2", (1, 4): "c1", (2, 4): "c2"}),
    ('Range("B2").Insert Shift:=xlShiftToRight, CopyOrigin:=xlFormatFromLeftOrAbove',
     {(2, 2): None, (2, 3): "b2", (2, 4): "c2"}),
    # Whole lines.
    ('Range("B2").EntireRow.Insert', {(2, 1): None, (2, 2): None, (2, 3): None, (3, 1): "a2", (3, 2): "b2",
                                      (3, 3): "c2", (4, 1): "a3", (4, 2): "b3", (4, 3): "c3"}),
    ('Rows(3).Insert', {(3, 1): None, (3, 2): None, (3, 3): None, (4, 1): "a3", (4, 2): "b3", (4, 3): "c3"}),
])
def test_insert_moves_only_the_cells_beside_the_range(statement, changes):
    vm = vm_with(GRID)
    vm.run(main(statement), "Main")
    assert vm.get_sheet("sheet1") == {k: v for k, v in {**GRID, **changes}.items() if v is not None}


def test_insert_moves_the_references_to_the_shifted_cells():
    vm = vm_with({(1, 2): 1, (2, 2): 2, (3, 2): 3, (4, 2): 4, (3, 1): 100},
                 formulas=[((1, 5), "=B3*10"), ((2, 5), "=SUM(B1:B4)"), ((3, 5), "=B1"), ((4, 5), "=A3"),
                           ((5, 5), "=SUM(A1:B4)")])
    vm.run(main('Range("B2").Insert Shift:=xlDown'), "Main")
    assert [formula_at(vm, r, 5) for r in range(1, 6)] == [
        "=B4*10",       # followed its cell down
        "=SUM(B1:B5)",  # grew around the new cell
        "=B1",          # above the new cell: not moved
        "=A3",          # another column: not moved
        "=SUM(A1:B4)",  # spans moved and unmoved columns: stays
    ]
    vm.recalculate()
    assert [vm.get_cell(r, 5) for r in (1, 2, 4)] == [30, 10, 100]


@pytest.mark.parametrize("statement, merge, message", [
    ('Range("B2").Insert Shift:=xlUp', None, "Range.Insert: Shift must be xlShiftDown or xlShiftToRight, got -4162"),
    ('Range("B1").Insert', "A3:C3", "cannot insert B1 shifting cells down: the merged range A3:C3 lies in the cells"),
    ('Range("A2").Insert Shift:=xlToRight', "B2:C3", "the merged range B2:C3 lies in the cells that would move"),
    ('Range("C1048576").Value = 1\nRange("C5").Insert', None,
     "cannot insert C5 shifting cells down: cells would move past row 1048576"),
])
def test_insert_refusals_change_nothing(statement, merge, message):
    vm = vm_with(GRID)
    if merge:
        vm.merge_cells(merge)
    with pytest.raises(RuntimeError, match=message.replace("(", r"\(").replace(")", r"\)")):
        vm.run(main(statement), "Main")
    assert {k: v for k, v in vm.get_sheet("sheet1").items() if k[0] < 1000} == GRID


@pytest.mark.parametrize("statement, changes", [
    ('Range("A2:XFD2").Insert', {(2, 1): None, (2, 2): None, (2, 3): None, (3, 1): "a2", (3, 2): "b2",
                                 (3, 3): "c2", (4, 1): "a3", (4, 2): "b3", (4, 3): "c3"}),
    ('Range("A2:XFD2").Delete', {(2, 1): "a3", (2, 2): "b3", (2, 3): "c3", (3, 1): None, (3, 2): None,
                                 (3, 3): None}),
])
def test_a_range_as_wide_as_the_sheet_edits_whole_rows(statement, changes):
    # The merge below moves with its row rather than blocking the edit.
    vm = vm_with(GRID)
    vm.merge_cells("A3:B3")
    vm.run(main(statement), "Main")
    assert vm.get_sheet("sheet1") == {k: v for k, v in {**GRID, **changes}.items() if v is not None}
