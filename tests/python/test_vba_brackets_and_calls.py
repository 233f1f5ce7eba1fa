"""Three expression forms of everyday macros, through the public module: the bracketed address
([A1], [A1:B2]) as the range it names, indexing what a call gives (Split(s, ",")(1)), and TypeName of
objects. Failures are read back through On Error as (Err.Number, Err.Description)."""

import pytest

import vorpane


def run(body, procedures=""):
    return vorpane.run_macro(f"Sub Main()\n{body}\nEnd Sub\n{procedures}\n", "Main")


def value_of(expr, prelude="", procedures=""):
    cells = run(f"{prelude}\nx = {expr}\nIf TypeName(x) = \"String\" Then Cells(9, 1).Value = \"'\" & x Else Cells(9, 1).Value = x\nCells(9, 2).Value = TypeName(x)", procedures)
    return cells.get((9, 1)), cells[(9, 2)]


def failure_of(body, procedures=""):
    cells = run(f"On Error Resume Next\n{body}\nCells(9, 1).Value = Err.Number\nCells(9, 2).Value = Err.Description",
                procedures)
    return cells.get((9, 1)), cells.get((9, 2))


# --- [A1]: the range of the address in brackets --------------------------------------------------

@pytest.mark.parametrize("body, expected", [
    ("[A1] = 5", {(1, 1): 5}),
    ("[b2] = \"x\"", {(2, 2): "x"}),
    ("[A1:B2].Value = 1", {(1, 1): 1, (1, 2): 1, (2, 1): 1, (2, 2): 1}),
    ("[A1] = 7\nCells(1, 2).Value = [A1] + 1", {(1, 1): 7, (1, 2): 8}),
    ("[C3].Value = 4\nCells(1, 1).Value = [C3].Value * 2", {(3, 3): 4, (1, 1): 8}),
    ("Set r = [A1:B2]\nr.Cells(2, 2).Value = 9", {(2, 2): 9}),
    ("With [D1]\n.Value = 3\nEnd With", {(1, 4): 3}),
    ("[A1] = 2: [A2] = [A1] * [A1]", {(1, 1): 2, (2, 1): 4}),
])
def test_bracketed_address_reads_and_writes_its_cells(body, expected):
    assert run(body) == expected


def test_text_in_brackets_that_names_no_range_fails():
    # The bracket is the range of its text: anything but an address (or a defined name) fails at the
    # statement, never silently.
    for body, address in [("[foo bar] = 1", "foo bar"), ("x = [1+]", "1+"), ("x = [Sheet2!A1]", "Sheet2!A1")]:
        number, message = failure_of(body)
        assert number == 1004 and address.upper() in message.upper(), (body, number, message)
    with pytest.raises(SyntaxError, match="^expected '\\]', found end of line \\("):
        run("x = [A1\nCells(1, 1).Value = x")


# --- F(args)(i): indexing a call's result --------------------------------------------------------

ARRAY_FUNCTIONS = """
Function Pair()
Pair = Array("a", "b")
End Function
Function OneBased()
Dim a(1 To 3)
a(1) = 10: a(2) = 20: a(3) = 30
OneBased = a
End Function
Function Counted()
calls = calls + 1
Counted = Array(calls)
End Function
Dim calls
"""


def test_indexing_a_call_result():
    cases = [
        ('Split("1, 2", ",")(1)', " 2", "String"),
        ('CLng(Split("1,2", ",")(1))', 2, "Long"),
        ("Array(1, 2, 3)(2)", 3, "Integer"),
        ("Array(Array(1, 2), Array(3, 4))(1)(0)", 3, "Integer"),
        ("Pair()(0) & Pair()(1)", "ab", "String"),
        ("OneBased()(3)", 30, "Integer"),
        ('UCase(Split("a b", " ")(1))', "B", "String"),
        ("Counted()(0) + Counted()(0)", 3, "Integer"),  # each call made once: 1 + 2
    ]
    for expr, expected, type_name in cases:
        assert value_of(expr, procedures=ARRAY_FUNCTIONS) == (expected, type_name), expr


def test_indexing_a_call_result_outside_its_bounds_or_not_an_array_fails():
    for expr, number, message in [
        ("Array(1, 2)(2)", 9, "Subscript out of range"),
        ('Split("a,b", ",")(-1)', 9, "Subscript out of range"),
        ("OneBased()(0)", 9, "Subscript out of range"),
        ("Array(1, 2)(0, 0)", 9, "Subscript out of range"),
        ('Len("ab")(0)', 13, "Type mismatch"),
    ]:
        assert failure_of(f"x = {expr}", ARRAY_FUNCTIONS) == (number, message), expr


# --- TypeName of objects -------------------------------------------------------------------------

OBJECT_FUNCTIONS = """
Function MakeColl() As Collection
Set MakeColl = New Collection
End Function
"""


def test_type_name_of_objects():
    cases = [
        ("", 'Range("A1")', "Range"),
        ("", 'Range("A1:B2,D4")', "Range"),
        ('Set r = Range("A1:B2")', "r", "Range"),
        ("", "[A1:B2]", "Range"),
        ('Set r = Range("A1:B2")', "r(2)", "Range"),
        ("", "ActiveSheet", "Worksheet"),
        ("", "Worksheets(1)", "Worksheet"),
        ("", 'Sheets("Sheet1")', "Worksheet"),
        ("Set ws = Worksheets(1)", "ws", "Worksheet"),
        ("Set ws = ActiveSheet", "ws", "Worksheet"),
        ("", "ThisWorkbook", "Workbook"),
        ("Set c = New Collection", "c", "Collection"),
        ("Dim d As New Scripting.Dictionary", "d", "Dictionary"),
        ("Set o = Nothing", "o", "Nothing"),
        ("", "Nothing", "Nothing"),
        ("", "MakeColl()", "Collection"),
        ("Dim cs(1 To 2) As Collection\nSet cs(1) = New Collection", "cs(1)", "Collection"),
        # The value of a cell, of an item, of an expression: the value's type.
        ('Range("A1").Value = "t"', 'Range("A1").Value', "String"),
        ("", 'Range("A1").Value', "Empty"),
        ('Set c = New Collection\nc.Add "s"', "c(1)", "String"),
        ("", "1 + 1", "Integer"),
        ("", "1 + 40000", "Long"),
    ]
    for prelude, expr, expected in cases:
        cells = run(f"{prelude}\nCells(9, 1).Value = TypeName({expr})", OBJECT_FUNCTIONS)
        assert cells[(9, 1)] == expected, (prelude, expr)


def test_type_name_of_a_class_instance_is_its_class_name():
    vm = vorpane.Vm()
    with pytest.raises(RuntimeError):  # installs the class; the module has no Sub to run
        vm.run('VERSION 1.0 CLASS\nBEGIN\n  MultiUse = -1\nEND\nAttribute VB_Name = "Person"\n'
               "Public Name As String\n", "Install")
    vm.run("Sub Main()\nDim p As Person\nCells(1, 1).Value = TypeName(p)\nSet p = New Person\n"
           "Cells(1, 2).Value = TypeName(p)\nEnd Sub\n", "Main")
    assert (vm.get_cell(1, 1), vm.get_cell(1, 2)) == ("Nothing", "Person")


def test_objects_in_type_name_fail_as_their_forms_do():
    assert failure_of('x = TypeName(Worksheets("Nope"))')[0] != 0
    assert failure_of("x = TypeName(Worksheets(1))\ny = Worksheets(1)") == (
        1004, "A Worksheet object has no value of its own: use one of its properties")
    assert failure_of("x = TypeName(1, 2)") == (1004, "TypeName requires 1 argument")
