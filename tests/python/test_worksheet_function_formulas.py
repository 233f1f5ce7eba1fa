import pytest

from vorpane import Vm

# A1:A4 hold a number, a number, a blank and a text; B1:B3 a column beside them; C1:C4 a number,
# a numeric text and two words.
CELLS = {
    (1, 1): 5, (2, 1): 3, (4, 1): "x",
    (1, 2): 10, (2, 2): 20, (3, 2): "b3",
    (1, 3): 5, (2, 3): "'5", (3, 3): "apple", (4, 3): "Avocado",
}


def run(body):
    vm = Vm()
    for (row, col), value in CELLS.items():
        vm.set_cell(row, col, value)
    vm.run(f"Sub Main()\n{body}\nEnd Sub\n", "Main")
    return vm


def evaluate(expr):
    return run(f"Cells(20, 20) = {expr}").get_cell(20, 20)


@pytest.mark.parametrize("expr, expected", [
    ("WorksheetFunction.Log(100)", 2),  # base 10, as LOG
    ("WorksheetFunction.Log(8, 2)", 3),
    ('WorksheetFunction.Index(Range("A1:B3"), 3, 2)', "b3"),
    ('WorksheetFunction.Index(Range("A1:B3"), 2, 1)', 3),
    # blank and text cells of a range are skipped
    ('WorksheetFunction.Average(Range("A1:A4"))', 4),
    ('WorksheetFunction.Sum(Range("A1:A4"))', 8),
    ('WorksheetFunction.Min(Range("A1:A4"))', 3),
    ('WorksheetFunction.Max(Range("A1:A4"))', 5),
    ('WorksheetFunction.Min(5, 3, Range("A3"))', 3),
    ('WorksheetFunction.Count(Range("A1:A4"))', 2),
    ('WorksheetFunction.CountA(Range("A1:A4"))', 3),
    ('WorksheetFunction.CountBlank(Range("A1:A4"))', 1),
    # a text given directly is read as its number, as in a formula
    ('WorksheetFunction.Sum("4", 1, True)', 6),
    ("WorksheetFunction.Match(5, Array(1, 3, 7), 1)", 2),
    ('WorksheetFunction.Match("B", Array("a", "b", "c"), 0)', 2),
    ('WorksheetFunction.Match(20, Range("B1:B3"), 0)', 2),
    ('WorksheetFunction.CountIf(Range("C1:C4"), "=5")', 1),  # the number, not the numeric text
    ('WorksheetFunction.CountIf(Range("C1:C4"), "a*")', 2),  # wildcards, any letter case
    ('WorksheetFunction.CountIf(Range("A1:A4"), ">=3")', 2),
    ('WorksheetFunction.SumIf(Range("A1:A2"), ">4", Range("B1:B2"))', 10),
    ("WorksheetFunction.Round(1.005, 2)", 1.01),
    ("WorksheetFunction.Round(-2.5, 0)", -3),
    ("WorksheetFunction.Round(1234, -2)", 1200),
    ("WorksheetFunction.Sqrt(16)", 4),
    ("WorksheetFunction.Abs(-2.5)", 2.5),
    ("WorksheetFunction.Power(2, 10)", 1024),
    ('WorksheetFunction.TextJoin("-", True, Array("a", "", "b"))', "a-b"),
    ('WorksheetFunction.TextJoin("-", False, Range("A1:A4"))', "5-3--x"),
    ("WorksheetFunction.XMatch(3, Array(1, 3, 3), 0, -1)", 3),
    ('WorksheetFunction.XLookup(3, Array(1, 3), Array("a", "b"))', "b"),
    ('WorksheetFunction.XLookup(4, Array(1, 3), Array("a", "b"), "none")', "none"),
    # the sheet-qualified, variable and Cells forms of a range
    ('WorksheetFunction.Sum(ActiveSheet.Range("A1:B2"))', 38),
    ('WorksheetFunction.Sum(Cells(1, 2).Value, Range("B2").Value)', 30),
    ("Application.WorksheetFunction.Max(Array(1, 9), 4)", 9),
])
def test_members_compute_as_the_worksheet_functions(expr, expected):
    assert evaluate(expr) == (pytest.approx(expected) if isinstance(expected, float) else expected)


def test_range_variable_and_two_dimensional_array_arguments():
    vm = run('Set r = Range("A1:B3")\nCells(20, 1) = WorksheetFunction.Sum(r)\n'
             'Dim a(1 To 2, 1 To 2)\na(1, 1) = 1: a(1, 2) = 2: a(2, 1) = 3: a(2, 2) = 4\n'
             'Cells(20, 2) = WorksheetFunction.Index(a, 2, 1)\nCells(20, 3) = WorksheetFunction.CountIf(r, ">4")')
    assert [vm.get_cell(20, c) for c in (1, 2, 3)] == [38, 3, 3]


@pytest.mark.parametrize("expr, member", [
    ("WorksheetFunction.Match(9, Array(1, 3, 7), 0)", "Match"),
    ("WorksheetFunction.XLookup(9, Array(1, 3), Array(1, 3))", "XLookup"),
    ("WorksheetFunction.Sqrt(-1)", "Sqrt"),
    ("WorksheetFunction.Log(0)", "Log"),
    ('WorksheetFunction.Average(Range("A3:A4"))', "Average"),  # nothing to average
    ("WorksheetFunction.Index(Array(1, 3), 1, 3)", "Index"),
    ("WorksheetFunction.Power(10, 400)", "Power"),  # past the doubles, never an infinity
])
def test_an_error_result_raises_1004_that_on_error_traps(expr, member):
    vm = run(f"x = 7\nOn Error Resume Next\nx = {expr}\nCells(1, 9) = Err.Number\nCells(2, 9) = \"'\" & Err.Description\n"
             "Cells(3, 9) = x")
    # the variable keeps what it held: no error value reaches it
    assert [vm.get_cell(r, 9) for r in (1, 2, 3)] == [
        1004, f"Unable to get the {member} property of the WorksheetFunction class", 7]


def test_an_untrapped_error_result_stops_the_macro():
    with pytest.raises(RuntimeError) as info:
        run("x = WorksheetFunction.Match(9, Array(1, 3, 7), 0)\nCells(1, 9) = 1")
    assert info.value.args[0].startswith("Unable to get the Match property of the WorksheetFunction class")


@pytest.mark.parametrize("expr, message", [
    ("WorksheetFunction.Power(2)", "WorksheetFunction.Power requires 2 arguments"),
    ("WorksheetFunction.Sum()", "WorksheetFunction.Sum requires at least 1 argument"),
    ("WorksheetFunction.Pi()", "WorksheetFunction.pi is not implemented"),
    ("WorksheetFunction.VLookup(1, 2, 3)", "WorksheetFunction.vlookup is not implemented"),
])
def test_argument_counts_and_members_outside_the_set(expr, message):
    with pytest.raises(RuntimeError) as info:
        evaluate(expr)
    assert info.value.args == (message,)
