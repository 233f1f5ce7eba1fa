"""Range values as VBA code sees them: a block reads as a 2-D array (1 To rows, 1 To columns), an
array written into a range spreads over its cells, a text written into a cell is entered as typed
(a formula, a number, a logical, a date), and Formula, Count and Text read as Excel shows them.
Each case runs as a macro through Vm.run."""

import datetime

import pytest

from vorpane import ExcelError, Vm

# A1:B3 holds 1..6 row by row; B2 is a formula reading A2.
BLOCK = {(1, 1): 1, (1, 2): 2, (2, 1): 3, (3, 1): 5, (3, 2): 6}


def block_vm():
    vm = Vm()
    for (row, col), value in BLOCK.items():
        vm.set_cell(row, col, value)
    vm.set_cell_formula(2, 2, "=A2+1")
    vm.recalculate()
    return vm


def main(body):
    return "Sub Main()\n" + body + "\nEnd Sub\n"


def run_on(vm, body):
    vm.run(main(body), "Main")
    return vm


def text_probe(vm, body, probe):
    """What the probe gives after the body, as text in a cell (a leading "|" stops a formula text
    from being entered as a formula)."""
    run_on(vm, f"{body}\nCells(10, 1).Value = \"|\" & {probe}")
    return vm.get_cell(10, 1)[1:]


def formula_of(vm, row, col):
    return vm.get_range_formulas("ABCDEFGH"[col - 1] + str(row))[0][0]


def sheet_after(body, cells=None):
    vm = Vm()
    for (row, col), value in (cells or {}).items():
        vm.set_cell(row, col, value)
    run_on(vm, body)
    return vm.get_sheet(vm.active_sheet())


# --- Reading a block ---------------------------------------------------------------------------

@pytest.mark.parametrize("read, probe, expected", [
    ('Range("A1:B3").Value', "x(2, 2)", "4"),
    ('Range("A1:B3").Value', "x(3, 1)", "5"),
    ('Range("A1:B3").Value2', "UBound(x, 1)", "3"),
    ('Range("A1:B3").Value', "UBound(x, 2)", "2"),
    ('Range("A1:B3").Value', "LBound(x, 1) & \"|\" & LBound(x, 2)", "1|1"),
    ('Range("B3:A1").Value', "x(1, 2)", "2"),
    ('Range("A1:C1").Value', "UBound(x, 1) & \"|\" & UBound(x, 2) & IsEmpty(x(1, 3))", "1|3True"),
    ('Worksheets(1).Range("A1:B3").Value', "x(3, 2)", "6"),
    ('Range("A1:B3").Formula', "x(2, 2)", "=A2+1"),
    ('Range("A1:B3").Formula', "x(3, 1)", "5"),
    ('Worksheets(1).Range("A2:B2").Formula', "x(1, 2)", "=A2+1"),
    ('Range("A1").Value', "IsArray(x) & x", "False1"),
    ('Range("B2").Formula', "x", "=A2+1"),
])
def test_a_block_reads_as_a_two_dimensional_array(read, probe, expected):
    assert text_probe(block_vm(), f"x = {read}", probe) == expected


@pytest.mark.parametrize("body", [
    'Set r = Range("A1:B3")\nx = r.Value',
    'Set r = Range("A1:D4")\nx = r.Range("A1:B3").Value',
    'With Range("A1:B3")\nx = .Value\nEnd With',
])
def test_a_block_read_through_an_object_is_the_same_array(body):
    assert text_probe(block_vm(), body, 'x(2, 2) & "|" & UBound(x, 1) & "|" & UBound(x, 2)') == "4|3|2"


def test_for_each_walks_the_block_down_each_column():
    # VBA walks an array with its first subscript varying fastest: down column A, then column B.
    body = 's = ""\nx = Range("A1:B3").Value\nFor Each v In x\ns = s & v & ","\nNext'
    assert text_probe(block_vm(), body, "s") == "1,3,5,2,4,6,"


# --- Writing an array --------------------------------------------------------------------------

NA = ExcelError("#N/A")
GRID_2X2 = "Dim a(1 To 2, 1 To 2)\na(1, 1) = 1: a(1, 2) = 2: a(2, 1) = 3: a(2, 2) = 4\n"


@pytest.mark.parametrize("body, expected", [
    ('Range("A1:C1").Value = Array(7, 8, 9)', {(1, 1): 7, (1, 2): 8, (1, 3): 9}),
    ('Range("A1:D1").Value = Array(7, 8, 9)', {(1, 1): 7, (1, 2): 8, (1, 3): 9, (1, 4): NA}),
    ('Range("A1:B1").Value = Array(7, 8, 9)', {(1, 1): 7, (1, 2): 8}),
    # A 1-D array is one row: it repeats down every row of the target.
    ('Range("A1:A2").Value = Array(7, 8, 9)', {(1, 1): 7, (2, 1): 7}),
    ('Range("A1:B2").Value = Array(7, 8)', {(1, 1): 7, (1, 2): 8, (2, 1): 7, (2, 2): 8}),
    (GRID_2X2 + 'Range("B2:C3").Value = a', {(2, 2): 1, (2, 3): 2, (3, 2): 3, (3, 3): 4}),
    (GRID_2X2 + 'Range("A1:C3").Value = a',
     {(1, 1): 1, (1, 2): 2, (1, 3): NA, (2, 1): 3, (2, 2): 4, (2, 3): NA, (3, 1): NA, (3, 2): NA, (3, 3): NA}),
    ("Dim b(0 To 2, 0 To 0)\nb(0, 0) = 1: b(1, 0) = 2: b(2, 0) = 3\nRange(\"A1:B3\").Value = b",
     {(1, 1): 1, (1, 2): 1, (2, 1): 2, (2, 2): 2, (3, 1): 3, (3, 2): 3}),
    ('Worksheets(1).Range("A1:C1").Value = Array(7, 8, 9)', {(1, 1): 7, (1, 2): 8, (1, 3): 9}),
    ('Set r = Range("A1:C1")\nr.Value = Array(7, 8, 9)', {(1, 1): 7, (1, 2): 8, (1, 3): 9}),
    ('With Range("A1:C1")\n.Value = Array(7, 8, 9)\nEnd With', {(1, 1): 7, (1, 2): 8, (1, 3): 9}),
])
def test_an_array_spreads_over_the_cells(body, expected):
    assert sheet_after(body) == expected


@pytest.mark.parametrize("body, expected", [
    ('Range("D1:D3").Value = Range("A1:A3").Value', {(1, 4): 1, (2, 4): 3, (3, 4): 5}),
    ('Range("C1:D3").Value = Range("A1:B3").Value', {(1, 3): 1, (1, 4): 2, (2, 3): 3, (2, 4): 4, (3, 3): 5, (3, 4): 6}),
    ('x = Range("A1:B3").Value\nx(1, 1) = "new"\nRange("C1:D3").Value = x',
     {(1, 3): "new", (1, 4): 2, (2, 3): 3, (2, 4): 4, (3, 3): 5, (3, 4): 6}),
])
def test_a_block_read_writes_back_cell_by_cell(body, expected):
    after = run_on(block_vm(), body).get_sheet("Sheet1")
    assert {at: after[at] for at in expected} == expected
    assert after[(2, 2)] == 4  # the source keeps its formula's value


def test_an_array_of_three_dimensions_is_refused_and_writes_nothing():
    vm = Vm()
    with pytest.raises(Exception, match="1-D or 2-D"):
        run_on(vm, 'Dim a(1, 1, 1)\nRange("A1:B2").Value = a')
    assert vm.get_sheet(vm.active_sheet()) == {}


# --- Texts entered as typed, Formula, Count and Text -----------------------------------------

@pytest.mark.parametrize("body, cell, value, formula", [
    ('Range("B1").Value = "=A1+1"', (1, 2), 5, "=A1+1"),
    ('Cells(1, 2).Value = "=A1*2"', (1, 2), 8, "=A1*2"),
    ('Range("B1").Offset(1, 0).Value = "=A1*3"', (2, 2), 12, "=A1*3"),
    ('Worksheets(1).Cells(1, 2).Value = "=A1-1"', (1, 2), 3, "=A1-1"),
    ('Set r = Range("B1:B2")\nr.Value = "=A1*10"', (1, 2), 40, "=A1*10"),
    ('Range("B1").Formula = "=A1+2"', (1, 2), 6, "=A1+2"),
    ('Cells(1, 2).Formula = "=A1+3"', (1, 2), 7, "=A1+3"),
    ('Worksheets(1).Cells(2, 2).Formula = "=A1*5"', (2, 2), 20, "=A1*5"),
    ('Cells(1, 2).Formula = 9', (1, 2), 9, None),
    ('Range("B1").Value = "123"', (1, 2), 123, None),
    ('Cells(1, 2).Value = "-1.5E2"', (1, 2), -150, None),
    ('Cells(1, 2).Value = " 2.5 "', (1, 2), 2.5, None),
    ('Range("B1").Value = "true"', (1, 2), True, None),
    ('Range("B1").Value = "1/15/2024"', (1, 2), datetime.date(2024, 1, 15), None),
    ('Range("B1").Value = "15-Jan-2024"', (1, 2), datetime.date(2024, 1, 15), None),
    ('Range("B1").Value = "5/Mar/24"', (1, 2), datetime.date(2024, 3, 5), None),
    ('Range("B1").Value = "\'123"', (1, 2), "123", None),
    ('Range("B1:C1").Value = Array("5", "x")', (1, 2), 5, None),
    ('Range("B1").Value = "12 apples"', (1, 2), "12 apples", None),
    ('Range("B1").Value = "="', (1, 2), "=", None),
    ('Range("B1").Value = "(5)"', (1, 2), -5, None),
    ('Range("B1").Value = "#N/A"', (1, 2), ExcelError("#N/A"), None),
    ('Range("B1").Value = "#DIV/0!"', (1, 2), ExcelError("#DIV/0!"), None),
    # A text that is no formula given as .Formula is entered as typed too.
    ('Range("B1").Formula = "25%"', (1, 2), 0.25, None),
    ('Range("B1").Formula = "abc"', (1, 2), "abc", None),
    ('Cells(1, 2).Formula = "1,234"', (1, 2), 1234, None),
    # A cell formatted as Text keeps the text as written, formula texts included; a number stays one.
    ('Range("B1").NumberFormat = "@"\nRange("B1").Value = "007"', (1, 2), "007", None),
    ('Range("B1:B2").NumberFormat = "@"\nRange("B1:B2").Value = "12%"', (1, 2), "12%", None),
    ('Range("B1").NumberFormat = "@"\nCells(1, 2).Value = "=A1+1"', (1, 2), "=A1+1", None),
    ('Range("B1").NumberFormat = "@"\nWorksheets(1).Cells(1, 2).Value = "1,234"', (1, 2), "1,234", None),
    ('Range("B1").NumberFormat = "@"\nRange("B1").Value = 7', (1, 2), 7, None),
])
def test_a_text_is_entered_as_typed(body, cell, value, formula):
    vm = Vm()
    vm.set_cell(1, 1, 4)
    run_on(vm, body)
    got = vm.get_cell(*cell)
    assert got == value and type(got) is type(value)
    assert formula_of(vm, *cell) == formula


@pytest.mark.parametrize("text, value, number_format", [
    ("25.6%", 0.256, "0.00%"),
    ("50%", 0.5, "0%"),
    ("1,234.5", 1234.5, "#,##0.00"),
    ("1,234", 1234, "#,##0"),
    ("-12,345,678", -12345678, "#,##0"),
    ("$12.50", 12.5, "$#,##0.00"),
    (" $1,200 ", 1200, "$#,##0"),
    ("-$5", -5, "$#,##0"),
    ("($7.25)", -7.25, "$#,##0.00"),
    # Texts Excel's entry keeps as texts.
    ("1,23", "1,23", None),
    ("12,3456", "12,3456", None),
    ("%5", "%5", None),
    ("5 %x", "5 %x", None),
    ("$", "$", None),
    ("(5)%", "(5)%", None),
])
def test_a_text_with_percent_separators_or_dollars_is_entered_with_its_format(text, value, number_format):
    for write in (f'Range("B1").Value = "{text}"', f'Cells(1, 2).Value = "{text}"',
                  f'Worksheets(1).Range("B1").Value = "{text}"'):
        vm = run_on(Vm(), write)
        got = vm.get_cell(1, 2)
        assert got == pytest.approx(value) if isinstance(value, float) else got == value, (write, got)
        assert type(got) is type(value), (write, got)
        assert vm.get_cell_number_format(1, 2) == number_format or (
            number_format is None and vm.get_cell_number_format(1, 2) in (None, "General")), write


# A text read as a time of day, or as a date with one, takes the format Excel gives such an entry:
# the time as written (with its seconds, with AM/PM), after the date when there is one.
@pytest.mark.parametrize("text, value, number_format", [
    ("3:30", datetime.time(3, 30), "h:mm"),
    ("15:45:30", datetime.time(15, 45, 30), "h:mm:ss"),
    ("3:30 PM", datetime.time(15, 30), "h:mm AM/PM"),
    ("3:30:15 pm", datetime.time(15, 30, 15), "h:mm:ss AM/PM"),
    ("0:00", datetime.time(0, 0), "h:mm"),
    ("1/5/2024 3:30", datetime.datetime(2024, 1, 5, 3, 30), "m/d/yyyy h:mm"),
    ("'3:30", "3:30", None),
])
def test_a_text_read_as_a_time_is_entered_with_a_time_format(text, value, number_format):
    for write in (f'Range("B1").Value = "{text}"', f'Cells(1, 2).Value = "{text}"', f'ActiveSheet.Cells(1, 2) = "{text}"'):
        vm = run_on(Vm(), write)
        assert (vm.get_cell(1, 2), vm.get_cell_number_format(1, 2)) == (value, number_format), write


@pytest.mark.parametrize("write", ['Range("B1").Value = ""', 'Cells(1, 2).Value = ""', 'Range("B1") = ""',
                                   's = ""\nRange("B1").Value = s', 'Range("B1:C1").Value = Array("", "")'])
def test_an_empty_text_leaves_the_cell_empty(write):
    vm = Vm()
    vm.set_cell(1, 2, 5)
    run_on(vm, f'{write}\nRange("A1").Value = IsEmpty(Range("B1").Value)\nRange("A2").Value = Len(Range("B1").Value)')
    assert vm.get_cell(1, 2) is None
    assert (vm.get_cell(1, 1), vm.get_cell(2, 1)) == (True, 0)


def test_an_entry_keeps_a_format_the_cell_already_has():
    vm = run_on(Vm(), 'Range("B1").NumberFormat = "0.000"\nRange("B1").Value = "12%"\nRange("B2").Value = "7%"')
    assert vm.get_cell(1, 2) == pytest.approx(0.12) and vm.get_cell_number_format(1, 2) == "0.000"
    assert vm.get_cell_number_format(2, 2) == "0%"


@pytest.mark.parametrize("body, expected", [
    ('Set r = Range("B2")\nx = r.Formula', "=A2+1"),
    ('Set r = Range("A1")\nx = r.Formula', "1"),
    ('Set r = Range("A1:B3")\nx = r.Count', "6"),
    ('x = Range("A1:C2").Count', "6"),
    ('Set r = Range("B2")\nx = r.Text', "4"),
    ('Range("C1").Value = 0.1 + 0.2\nx = Range("C1").Text', "0.3"),
    ('Range("C1").Value = True\nSet r = Range("C1")\nx = r.Text', "TRUE"),
    ('x = Range("D1").Text', ""),
    ('Range("C1:C2").Value = 7\nx = Range("C1:C2").Text', "7"),
    ('x = IsNull(Range("A1:B1").Text)', "True"),
    ('x = IsNull(Range("A4:B4").Text)', "False"),
])
def test_formula_count_and_text_read_as_excel_shows_them(body, expected):
    assert text_probe(block_vm(), body, "x") == expected
