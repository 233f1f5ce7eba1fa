"""String, Space and WorksheetFunction.Rept: texts made of one text repeated, through Vm.run; the
expected values and errors are what VBA 7 in Excel 365 gives."""

import pytest

from vorpane import Vm


def result_of(expression):
    vm = Vm()
    vm.run(f"Sub Main()\nCells(1, 1).Value = {expression}\nCells(1, 2).Value = Len({expression})\nEnd Sub\n", "Main")
    return vm.get_cell(1, 1), vm.get_cell(1, 2)


def trapped(body):
    vm = Vm()
    vm.run(f"Sub Main()\nOn Error Resume Next\n{body}\nCells(2, 1).Value = Err.Number\n"
           "Cells(2, 2).Value = Err.Description\nEnd Sub\n", "Main")
    return vm.get_cell(2, 1), vm.get_cell(2, 2)


@pytest.mark.parametrize("expression, expected", [
    ('String(3, "x")', ("xxx", 3)),
    ('String(3, "abc")', ("aaa", 3)),       # a text gives its first character
    ('String(2, "éa")', ("éé", 2)),
    ("String(4, 65)", ("AAAA", 4)),          # a number is a character code
    ("String(2, 321)", ("AA", 2)),           # taken Mod 256
    ('String(3, 48) & "x"', ("000x", 4)),
    ('String(0, "x")', (None, 0)),          # the empty text
    ('String(2.5, "x")', ("xx", 2)),        # the count rounds half to even
    ('String(3.5, "x")', ("xxxx", 4)),
    ('String("2", "z")', ("zz", 2)),
    ("Space(3)", ("   ", 3)),
    ("Space(0)", (None, 0)),
    ('"[" & Space(2) & "]"', ("[  ]", 4)),
    ('WorksheetFunction.Rept("ab", 3)', ("ababab", 6)),
    ('WorksheetFunction.Rept("ab", 2.9)', ("abab", 4)),
    ('WorksheetFunction.Rept("ab", 0)', (None, 0)),
    ('WorksheetFunction.Rept(5, 2) & "x"', ("55x", 3)),
])
def test_repeated_texts(expression, expected):
    assert result_of(expression) == expected


@pytest.mark.parametrize("body, expected", [
    ('x = String(-1, "x")', (5, "Invalid procedure call or argument")),
    ('x = String(2, "")', (5, "Invalid procedure call or argument")),
    ("x = Space(-1)", (5, "Invalid procedure call or argument")),
    ('x = String(Null, "x")', (94, "Invalid use of Null")),
    ("x = Space(Null)", (94, "Invalid use of Null")),
    ('x = String(3000000000, "x")', (6, "Overflow")),
    ('x = String("a", "x")', (13, "Type mismatch")),
    # Excel's REPT gives #VALUE! for a negative count and for a text past 32,767 characters.
    ('x = WorksheetFunction.Rept("ab", -1)', (1004, "Unable to get the Rept property of the WorksheetFunction class")),
    ('x = WorksheetFunction.Rept("ab", 20000)',
     (1004, "Unable to get the Rept property of the WorksheetFunction class")),
])
def test_repeat_errors_are_vba_errors(body, expected):
    assert trapped(body) == expected


def test_string_of_null_is_null():
    vm = Vm()
    vm.run("Sub Main()\nCells(1, 1).Value = IsNull(String(3, Null))\nEnd Sub\n", "Main")
    assert vm.get_cell(1, 1) is True


def test_a_repeat_past_the_text_budget_is_refused():
    vm = Vm()
    vm.set_budgets(max_string_bytes=1000)
    for expression in ('String(1001, "x")', "Space(1001)"):
        with pytest.raises(RuntimeError) as info:
            vm.run(f"Sub Main()\nx = {expression}\nEnd Sub\n", "Main")
        assert "1001" in info.value.args[0]
    vm.run('Sub Main()\nCells(1, 1).Value = Len(String(1000, "x") & "")\nEnd Sub\n', "Main")
    assert vm.get_cell(1, 1) == 1000
