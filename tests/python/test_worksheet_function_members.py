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
    ("WorksheetFunction.Sum()", 0),
    ('WorksheetFunction.Sum(1, 2, Array(3, "4", True, "x"))', 11),
    ('WorksheetFunction.Sum(Range("A1:A5"))', 4),  # the numeric text and True count, "x" does not
    ('WorksheetFunction.Average(Range("A1:A5"))', 1),  # the absent cell is an Empty that counts as 0
    ("WorksheetFunction.Max(3, Array(7, -1), 2)", 7),
    ("WorksheetFunction.Min(3, Array(7, -1), 2)", -1),
    ('WorksheetFunction.Count(1, 2.5, "3", True, Empty)', 2),
    ('WorksheetFunction.CountA(Range("A1:A5"))', 4),
    ('WorksheetFunction.CountBlank(Range("A1:A5"), "")', 1),  # an empty text is not blank
    ("WorksheetFunction.Abs(-2.5)", 2.5),
    ("WorksheetFunction.Sqrt(16)", 4.0),
    ("WorksheetFunction.Log(100, 10)", 2.0),
    ("WorksheetFunction.Power(2, 10)", 1024),
    ("WorksheetFunction.Round(2.5)", 3),  # ties away from zero
    ("WorksheetFunction.Round(-2.45, 1)", -2.5),
    ("WorksheetFunction.Round(1234, -2)", 1200),
    # a power of ten out of range: the number itself, or 0, never NaN
    ("WorksheetFunction.Round(1.5, 400)", 1.5),
    ("WorksheetFunction.Round(1234, -400)", 0),
])
def test_aggregate_and_scalar_members(expr, expected):
    assert evaluate(expr, RANGE) == expected


def test_log_of_one_argument_is_natural():
    assert math.isclose(evaluate("WorksheetFunction.Log(10)"), math.log(10))


@pytest.mark.parametrize("expr, message", [
    ('WorksheetFunction.Max("x")', "WorksheetFunction.Max: no values"),
    ("WorksheetFunction.Average()", "WorksheetFunction.Average: no values"),
    ("WorksheetFunction.Power(2)", "Power requires 2 arguments"),
    ("WorksheetFunction.Round()", "WorksheetFunction.Round requires arguments"),
    ("WorksheetFunction.Pi()", "WorksheetFunction.pi is not implemented"),
])
def test_member_failures(expr, message):
    with pytest.raises(RuntimeError) as info:
        evaluate(expr)
    assert info.value.args == (message,)


@pytest.mark.parametrize("expr, expected", [
    ('WorksheetFunction.CountIf(Array(5, 10, 12, "20", "x"), ">=10")', 3),
    ('WorksheetFunction.CountIf(Array(5, "5", "=5"), "=5")', 1),  # a leading = is text, not an operator
    ('WorksheetFunction.CountIf(Array("Abc", "a*", "A*"), "a*")', 2),  # no wildcards
    ('WorksheetFunction.CountIf(Array(1, "x", "X", "y"), "<>x")', 2),
    ('WorksheetFunction.CountIf(Array(1, 5, "x"), "<>5")', 1),  # a text never matches a number test
    ('WorksheetFunction.CountIf(Array(1, 2, 1), 1)', 2),
    ('WorksheetFunction.SumIf(Array(1, 5, 10), ">2")', 15),
    ('WorksheetFunction.SumIf(Array("a", "b", "a"), "A", Array(1, 2))', 1),  # paired positions only
    ("WorksheetFunction.Match(3, Array(1, 3, 3))", 2),
    ("WorksheetFunction.Index(Array(7, 8), 0)", 7),
    ("WorksheetFunction.Index(Array(7, 8), 2)", 8),
    ('WorksheetFunction.TextJoin("-", True, Array("a", "", "b"))', "a-b"),
    ('WorksheetFunction.TextJoin("-", False, Array("a", "", "b"), 1)', "a--b-1"),
])
def test_list_members(expr, expected):
    assert evaluate(expr) == expected


@pytest.mark.parametrize("expr, text", [
    ("WorksheetFunction.Match(4, Array(1, 3))", "#N/A"),
    ("WorksheetFunction.Index(Array(1, 3), 3)", "#REF!"),
])
def test_missing_elements_are_error_values_not_failures(expr, text):
    assert repr(evaluate(expr)) == f"ExcelError('{text}')"


def test_textjoin_is_bounded_by_the_string_budget():
    vm = Vm()
    vm.set_budgets(max_string_bytes=10)
    with pytest.raises(RuntimeError) as info:
        vm.run('Sub Main()\nx = WorksheetFunction.TextJoin(",", True, "abcdef", "ghijkl")\nEnd Sub\n', "Main")
    assert info.value.args == ("BUDGET: VBA string size limit exceeded (13 bytes; maximum is 10)",)


@pytest.mark.parametrize("expr, expected", [
    ("WorksheetFunction.XMatch(3, Array(1, 3, 3))", 2),
    ("WorksheetFunction.XMatch(3, Array(1, 3, 3), 0, -1)", 3),  # from the back, counted from the front
    ('WorksheetFunction.XMatch("b*", Array("abc", "Bcd", "bcd"), 2)', 3),
    ("WorksheetFunction.XMatch(5, Array(1, 3, 5, 7), 0, 2)", 3),
    ("WorksheetFunction.XMatch(5, Array(7, 5, 3, 1), 0, -2)", 2),
    ('WorksheetFunction.XLookup(3, Array(1, 3), Array("a", "b"))', "b"),
    ('WorksheetFunction.XLookup(4, Array(1, 3), Array("a", "b"), "none")', "none"),
])
def test_xmatch_and_xlookup(expr, expected):
    assert evaluate(expr) == expected


@pytest.mark.parametrize("expr, message", [
    ("WorksheetFunction.XMatch(3, Array(1, 3), 1)",
     "WorksheetFunction.XMatch supports exact/wildcard match and search_mode 1/-1/2/-2"),
    ("WorksheetFunction.XMatch(3, Array(1, 3), 2, 2)",
     "WorksheetFunction.XMatch wildcard match is incompatible with binary search"),
    ("WorksheetFunction.XMatch(3)", "WorksheetFunction.XMatch requires 2 to 4 arguments"),
    # the sizes are compared before the modes are read
    ('WorksheetFunction.XLookup(3, Array(1, 2, 3), Array(1, 2), Empty, "x")',
     "WorksheetFunction.XLookup lookup and return arrays differ in size"),
    ("WorksheetFunction.XLookup(3, Array(1), Array(1), 1, 2, 3, 4)", "WorksheetFunction.XLookup requires 3 to 6 arguments"),
])
def test_xsearch_failures(expr, message):
    with pytest.raises(RuntimeError) as info:
        evaluate(expr)
    assert info.value.args == (message,)
