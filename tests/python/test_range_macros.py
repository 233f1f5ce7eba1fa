import pytest

import vorpane
from vorpane import Vm


def main(body):
    return "Sub Main()\n" + body + "\nEnd Sub\n"


COLUMN_A = {(r, 1): r * 10 for r in range(1, 5)}


@pytest.mark.parametrize("cells, body, expected", [
    ({}, "Cells(2, 3) = 5", {(2, 3): 5}),
    ({(1, 1): 21}, "Cells(1, 2).Value = Cells(1, 1).Value * 2", {(1, 1): 21, (1, 2): 42}),
    ({(3, 3): "c"}, 'Cells(1, 1) = Range("B2").Offset(1, 1).Value', {(1, 1): "c", (3, 3): "c"}),
    ({(3, 3): "c"}, 'Range("B2").Offset(1, -1).Value = Range("C3").Value', {(3, 1): "c", (3, 3): "c"}),
    (COLUMN_A, "Cells(1, 2) = Cells(Rows.Count, 1).End(xlUp).Row + 1", {**COLUMN_A, (1, 2): 5}),
    (COLUMN_A, "Cells(1, 2) = Cells(1, 1).End(xlDown).Row", {**COLUMN_A, (1, 2): 4}),
    (COLUMN_A, "Cells(1, 2) = Cells(1, 1).End(xlToRight).Column", {**COLUMN_A, (1, 2): 16384}),
    ({(4, 2): "Key", (2, 5): "key"}, 'Cells(1, 1) = Cells.Find(What:="KEY").Row',
     {(1, 1): 2, (4, 2): "Key", (2, 5): "key"}),
    ({(4, 2): "Key", (2, 5): "key"}, 'Cells(1, 1) = Cells.Find(What:="Key", MatchCase:=True).Column',
     {(1, 1): 2, (4, 2): "Key", (2, 5): "key"}),
    ({}, "Cells(1, 1) = Columns.Count", {(1, 1): 16384}),
    ({(2, 2): 5}, 'Range("B2").Name = "Total"\nCells(1, 1) = Range("total").Value', {(1, 1): 5, (2, 2): 5}),
])
def test_reads_and_writes_of_the_active_sheet(cells, body, expected):
    vm = Vm()
    for (row, col), value in cells.items():
        vm.set_cell(row, col, value)
    vm.run(main(body), "Main")
    assert vm.get_sheet(vm.active_sheet()) == expected


def test_a_formula_over_a_range_lands_in_every_cell():
    vm = Vm()
    vm.set_cell(1, 1, 4)
    vm.run(main('Range("B1:C2").Formula = "=A1*2"'), "Main")
    assert vm.get_range_formulas("B1:C2") == [["=A1*2", "=A1*2"], ["=A1*2", "=A1*2"]]
    assert vm.get_range("B1:C1") == [[8, 8]]


def test_run_macro_returns_the_cells_written():
    assert vorpane.run_macro(main("Cells(1, 1) = 1\nRange(\"A1\").Offset(0, 1).Value = \"b\""), "Main") == {
        (1, 1): 1, (1, 2): "b"}


@pytest.mark.parametrize("body, message", [
    ("Cells(0, 1) = 1", "Cell row must be a positive integer, got 0"),
    ("Cells(1, 1.5) = 1", "Cell col must be a positive integer, got 1.5"),
    ("x = Cells(-1, 1).Value", "Cell row must be a positive integer, got -1"),
    ('x = Range("Nope").Value', "RangeRead: invalid address 'NOPE'"),
    ('x = Range("A1:B2").Offset(1, 1).Value', "RangeOffsetRead: invalid address 'A1:B2'"),
    ('Range("A1").Offset(-1, 0).Value = 1', "RangeOffsetWrite: offset resolves outside worksheet coordinates"),
    ('Range("A1:B2").Offset(1, 1).Value = 1', "RangeOffsetWrite: invalid address 'A1:B2'"),
    ('Range("Nope").Value = 1', "RangeWrite: invalid address 'Nope'"),
    ('Range("Nope").Value = 1 / 0', "Division by zero"),  # the value comes before the address
    ('Range("Nope").ClearContents', "RangeClear: invalid address 'Nope'"),
    ('Range("Nope").EntireRow.Delete', "RangeDelete: invalid address 'Nope'"),
    ('Range("Nope").Insert', "RangeInsert: invalid address 'Nope'"),
    ('Range("Nope").Sort Key1:=Range("A1"), Order1:=xlAscending', "RangeSort: invalid address 'Nope'"),
    ('Range("Nope").AutoFilter Field:=1, Criteria1:="x"', "RangeAutoFilter: invalid address 'Nope'"),
    ('Range("$$").Name = "Bad"\nx = Range("bad").Value', "RangeRead: invalid address 'BAD'"),
    ('Columns("B").Delete', "Type mismatch"),
])
def test_failures_carry_their_messages(body, message):
    vm = Vm()
    with pytest.raises(RuntimeError) as info:
        vm.run(main(body), "Main")
    assert info.value.args == (message,)


GRID = {(r, c): r * 10 + c for r in range(1, 5) for c in range(1, 4)}


def shifted(rows=None, cols=None):
    """GRID after moving its rows by rows(r) and its columns by cols(c) (None drops the cell)."""
    out = {}
    for (r, c), v in GRID.items():
        nr = rows(r) if rows else r
        nc = cols(c) if cols else c
        if nr is not None and nc is not None:
            out[(nr, nc)] = v
    return out


def below(first, count):
    return lambda r: None if first <= r < first + count else (r - count if r >= first + count else r)


def from_(first, count):
    return lambda r: r + count if r >= first else r


@pytest.mark.parametrize("body, expected", [
    ("Rows(2).Delete", shifted(rows=below(2, 1))),
    ("Rows(2.9).Delete", shifted(rows=below(2, 1))),
    ("Rows(-3).Delete", GRID),
    ("Rows(0).Insert", GRID),
    ("Rows(2).Insert", shifted(rows=from_(2, 1))),
    ("Columns(1).Delete", shifted(cols=below(1, 1))),
    ("Columns(3).Insert", shifted(cols=from_(3, 1))),
    # The range's cells alone: column A keeps its rows, row 4 of B:C moves up into row 2.
    ('Range("B2:C3").Delete', {**{(r, 1): r * 10 + 1 for r in range(1, 5)},
                               (1, 2): 12, (2, 2): 42, (1, 3): 13, (2, 3): 43}),
    ('Range("C3:B2").EntireRow.Delete', shifted(rows=below(2, 2))),
    ('Range("B2:C3").EntireColumn.Insert', shifted(cols=from_(2, 2))),
    ('Range("A2").EntireColumn.Delete', shifted(cols=below(1, 1))),
    ('Range("B1").Name = "Mid"\nRange("mid").EntireRow.Insert', shifted(rows=from_(1, 1))),
])
def test_row_and_column_edits(body, expected):
    vm = Vm()
    for (r, c), v in GRID.items():
        vm.set_cell(r, c, v)
    vm.run(main(body), "Main")
    assert vm.get_sheet("sheet1") == expected


SORTABLE = {(1, 1): "name", (1, 2): "n", (2, 1): "b", (2, 2): 2, (3, 1): "c", (3, 2): 3, (4, 1): "a", (4, 2): 1}


@pytest.mark.parametrize("body, column_a", [
    ('Range("A1:B4").Sort Key1:=Range("B1"), Order1:=xlAscending, Header:=xlYes', ["name", "a", "b", "c"]),
    ('Range("A1:B4").Sort Key1:=Range("B1"), Order1:=xlDescending, Header:=xlYes', ["name", "c", "b", "a"]),
    ('Range("A2:B4").Sort Key1:=Range("A2")', ["name", "a", "b", "c"]),
    ('Range("A2:B4").Sort Key1:=Range("D2")', ["name", "b", "c", "a"]),  # a key beyond the range: no change
])
def test_sort(body, column_a):
    vm = Vm()
    for (r, c), v in SORTABLE.items():
        vm.set_cell(r, c, v)
    vm.run(main(body), "Main")
    assert [vm.get_cell(r, 1) for r in range(1, 5)] == column_a
    # Rows move whole.
    assert {vm.get_cell(r, 1): vm.get_cell(r, 2) for r in range(2, 5)} == {"a": 1, "b": 2, "c": 3}


@pytest.mark.parametrize("cells, body, expected", [
    ({}, 'Range("A1:B2").Value = 3', {(1, 1): 3, (1, 2): 3, (2, 1): 3, (2, 2): 3}),
    ({(1, 3): 1, (1, 4): 2}, 'Range("A2:B2").Value = Range("C1:D1").Value',
     {(1, 3): 1, (1, 4): 2, (2, 1): 1, (2, 2): 2}),
    ({}, 'Range("B2").Name = "Total"\nRange("TOTAL") = 1', {(2, 2): 1}),
    ({(1, 1): 1, (2, 2): 2, (3, 3): 3}, 'Range("A1:B2").ClearContents', {(3, 3): 3}),
    ({(1, 1): 1, (2, 2): 2, (3, 3): 3}, 'Range("B2:C3").Clear', {(1, 1): 1}),
])
def test_range_value_writes_and_clears(cells, body, expected):
    vm = Vm()
    for (row, col), value in cells.items():
        vm.set_cell(row, col, value)
    vm.run(main(body), "Main")
    assert vm.get_sheet("sheet1") == expected


def test_a_row_written_into_a_block_repeats_down_it():
    vm = Vm()
    for c in range(1, 4):
        vm.set_cell(5, c, c)
    vm.run(main('Range("A1:B2").Value = Range("A5:C5").Value'), "Main")
    assert vm.get_range("A1:B2") == [[1, 2], [1, 2]]


# Column A holds rows 1 to 5 and 9; row 4 holds columns 1 to 3.
END_CELLS = {**{(r, 1): r for r in (1, 2, 3, 4, 5, 9)}, (4, 2): "b", (4, 3): ""}


@pytest.mark.parametrize("expr, expected", [
    ("Cells(Rows.Count, 1).End(xlUp).Row", 9),
    ("Cells(8, 1).End(xlUp).Row", 5),
    ("Cells(5, 1).End(xlUp).Row", 1),  # inside a block: its first cell
    ("Cells(10, 1).End(xlUp).Row", 9),
    ("Cells(10, 6).End(xlUp).Row", 1),
    ("Cells(1, 1).End(xlDown).Row", 5),
    ("Cells(6, 1).End(xlDown).Row", 9),  # an empty start: the next occupied cell
    ("Cells(10, 1).End(xlDown).Row", 1048576),  # none: the sheet's edge
    ("Cells(4, 9).End(xlToLeft).Column", 3),  # an empty text is occupied
    ("Cells(4, 2).End(xlToLeft).Column", 1),
    ("Cells(4, 1).End(xlToRight).Column", 3),
    ("Cells(4, 5).End(xlToRight).Column", 16384),
])
def test_end_from_occupied_and_empty_starts(expr, expected):
    vm = Vm()
    for (row, col), value in END_CELLS.items():
        vm.set_cell(row, col, value)
    vm.run(main(f"Cells(20, 20) = {expr}"), "Main")
    assert vm.get_cell(20, 20) == expected
