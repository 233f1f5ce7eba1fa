import math

import pytest

from vorpane import Vm


def evaluate(expr, cells=None):
    vm = Vm()
    for (row, col), value in (cells or {}).items():
        vm.set_cell(row, col, value)
    vm.run(f"Sub Main()\nCells(20, 20) = {expr}\nEnd Sub\n", "Main")
    return vm.get_cell(20, 20)


RANGE = {(1, 1): 1, (2, 1): "2", (3, 1): "x", (4, 1): True}  # A5 absent


@pytest.mark.parametrize("expr, expected", [
    ('WorksheetFunction.Sum(1, 2, Array(3, "4", True, "x"))', 6),  # texts and logicals of an array are skipped
    ('WorksheetFunction.Sum(Range("A1:A5"))', 1),  # so are text, logical and blank cells
    ('WorksheetFunction.Average(Range("A1:A5"))', 1),
    ("WorksheetFunction.Max(3, Array(7, -1), 2)", 7),
    ("WorksheetFunction.Min(3, Array(7, -1), 2)", -1),
    ('WorksheetFunction.Count(1, 2.5, "3", True, Empty)', 4),  # a numeric text or a logical given directly counts
    ('WorksheetFunction.CountA(Range("A1:A5"))', 4),
    ('WorksheetFunction.CountBlank(Range("A1:A5"))', 1),
    ("WorksheetFunction.Abs(-2.5)", 2.5),
    ("WorksheetFunction.Sqrt(16)", 4.0),
    ("WorksheetFunction.Log(100, 10)", 2.0),
    ("WorksheetFunction.Power(2, 10)", 1024),
    ("WorksheetFunction.Round(2.5, 0)", 3),  # ties away from zero
    ("WorksheetFunction.Round(-2.45, 1)", -2.5),
    ("WorksheetFunction.Round(1234, -2)", 1200),
    # a power of ten out of range: the number itself, or 0, never NaN
    ("WorksheetFunction.Round(1.5, 400)", 1.5),
    ("WorksheetFunction.Round(1234, -400)", 0),
])
def test_aggregate_and_scalar_members(expr, expected):
    assert evaluate(expr, RANGE) == expected


def test_log_of_one_argument_is_base_10():
    assert math.isclose(evaluate("WorksheetFunction.Log(1000)"), 3)


@pytest.mark.parametrize("expr, message", [
    ('WorksheetFunction.Max("x")', "Unable to get the Max property of the WorksheetFunction class"),
    ("WorksheetFunction.Average()", "WorksheetFunction.Average requires at least 1 argument"),
    ("WorksheetFunction.Power(2)", "WorksheetFunction.Power requires 2 arguments"),
    ("WorksheetFunction.Round(2.5)", "WorksheetFunction.Round requires 2 arguments"),
    ("WorksheetFunction.Pi()", "WorksheetFunction.pi is not implemented"),
])
def test_member_failures(expr, message):
    with pytest.raises(RuntimeError) as info:
        evaluate(expr)
    assert info.value.args == (message,)


@pytest.mark.parametrize("expr, expected", [
    ('WorksheetFunction.CountIf(Array(5, 10, 12, "20", "x"), ">=10")', 2),  # a numeric text is no number
    ('WorksheetFunction.CountIf(Array(5, "5", "=5"), "=5")', 1),  # =5 matches the number only
    ('WorksheetFunction.CountIf(Array("Abc", "a*", "A*"), "a*")', 3),  # a wildcard, any letter case
    ('WorksheetFunction.CountIf(Array(1, "x", "X", "y"), "<>x")', 2),
    ('WorksheetFunction.CountIf(Array(1, 5, "x"), "<>5")', 2),  # a text differs from 5
    ('WorksheetFunction.CountIf(Array(1, 2, 1), 1)', 2),
    ('WorksheetFunction.SumIf(Array(1, 5, 10), ">2")', 15),
    ('WorksheetFunction.SumIf(Array("a", "b", "a"), "A", Array(1, 2))', 1),  # paired positions only
    ("WorksheetFunction.Match(3, Array(1, 3, 3), 0)", 2),
    ("WorksheetFunction.Index(Array(7, 8), 1, 2)", 8),
    ('WorksheetFunction.TextJoin("-", True, Array("a", "", "b"))', "a-b"),
    ('WorksheetFunction.TextJoin("-", False, Array("a", "", "b"), 1)', "a--b-1"),
])
def test_list_members(expr, expected):
    assert evaluate(expr) == expected


@pytest.mark.parametrize("expr, member", [
    ("WorksheetFunction.Match(4, Array(1, 3), 0)", "Match"),
    ("WorksheetFunction.Index(Array(1, 3), 1, 3)", "Index"),
])
def test_missing_elements_raise_instead_of_giving_error_values(expr, member):
    with pytest.raises(RuntimeError) as info:
        evaluate(expr)
    assert info.value.args == (f"Unable to get the {member} property of the WorksheetFunction class",)


def test_textjoin_is_bounded_by_the_string_budget():
    vm = Vm()
    vm.set_budgets(max_string_bytes=10)
    with pytest.raises(RuntimeError) as info:
        vm.run('Sub Main()\nx = WorksheetFunction.TextJoin(",", True, "abcdef", "ghijkl")\nEnd Sub\n', "Main")
    assert info.value.args == ("BUDGET: VBA string size limit exceeded (13 bytes; maximum is 10, raise it with set_budgets(max_string_bytes=...))",)


@pytest.mark.parametrize("expr, expected", [
    ("WorksheetFunction.XMatch(3, Array(1, 3, 3))", 2),
    ("WorksheetFunction.XMatch(3, Array(1, 3, 3), 0, -1)", 3),  # from the back, counted from the front
    ('WorksheetFunction.XMatch("b*", Array("abc", "bcd", "bxx"), 2)', 2),
    ("WorksheetFunction.XMatch(3, Array(1, 3), 1)", 2),  # exact or the next larger
    ("WorksheetFunction.XMatch(5, Array(1, 3, 5, 7), 0, 2)", 3),
    ("WorksheetFunction.XMatch(5, Array(7, 5, 3, 1), 0, -2)", 2),
    ('WorksheetFunction.XLookup(3, Array(1, 3), Array("a", "b"))', "b"),
    ('WorksheetFunction.XLookup(4, Array(1, 3), Array("a", "b"), "none")', "none"),
])
def test_xmatch_and_xlookup(expr, expected):
    assert evaluate(expr) == expected


@pytest.mark.parametrize("expr, message", [
    ("WorksheetFunction.XMatch(3, Array(1, 3), 2, 2)", "Unable to get the XMatch property of the WorksheetFunction class"),
    ("WorksheetFunction.XMatch(3)", "WorksheetFunction.XMatch requires 2 to 4 arguments"),
    ('WorksheetFunction.XLookup(3, Array(1, 2, 3), Array(1, 2))',
     "Unable to get the XLookup property of the WorksheetFunction class"),
    ("WorksheetFunction.XLookup(3, Array(1), Array(1), 1, 2, 3, 4)", "WorksheetFunction.XLookup requires 3 to 6 arguments"),
])
def test_xsearch_failures(expr, message):
    with pytest.raises(RuntimeError) as info:
        evaluate(expr)
    assert info.value.args == (message,)
