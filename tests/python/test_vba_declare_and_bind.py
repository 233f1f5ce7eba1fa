"""Declarations and argument passing as VBA has them: a parenthesised argument passes a copy, a Dim
declares once per call however often a loop meets it, As New holds an object at module level and in
a class's fields, and Err's properties take assignments. Each macro runs through Vm.run; the expected
values are what VBA 7 in Excel 365 gives."""

import pytest

from vorpane import Vm

BAG_CLASS = ('VERSION 1.0 CLASS\nBEGIN\n  MultiUse = -1\nEND\nAttribute VB_Name = "Bag"\n'
             "Private items As New Collection\n"
             "Public Sub Put(x)\nitems.Add x\nEnd Sub\n"
             "Public Function Size()\nSize = items.Count\nEnd Function\n"
             "Public Sub Reset()\nSet items = Nothing\nEnd Sub\n")

PROCEDURES = ("Sub Inc(x)\nx = x + 1\nEnd Sub\n"
              "Sub IncRef(ByRef x)\nx = x + 1\nEnd Sub\n"
              "Function Twice(x)\nx = x * 2\nTwice = x\nEnd Function\n")


def cells_after(source, count=2, classes=()):
    vm = Vm()
    for cls in classes:
        with pytest.raises(RuntimeError):  # a class module has no Sub to run: it is installed
            vm.run(cls, "Install")
    vm.run(source, "Main")
    return tuple(vm.get_cell(1, c) for c in range(1, count + 1))


def main(body, procedures=PROCEDURES, module=""):
    return f"{module}Sub Main()\n{body}\nEnd Sub\n{procedures}"


# --- A parenthesised argument passes a copy ----------------------------------------------------

@pytest.mark.parametrize("body, expected", [
    ("a = 1\nCall Inc((a))\nCells(1, 1).Value = a", 1),
    ("a = 1\nCall Inc(a)\nCells(1, 1).Value = a", 2),
    ("a = 1\nInc (a)\nCells(1, 1).Value = a", 1),
    ("a = 1\nInc a\nCells(1, 1).Value = a", 2),
    ("a = 1\nCall IncRef((a))\nCells(1, 1).Value = a", 1),
    ("a = 1\nCells(1, 2).Value = Twice((a))\nCells(1, 1).Value = a", 1),
    ("a = 1\nCells(1, 2).Value = Twice(a)\nCells(1, 1).Value = a", 2),
    ("Dim arr(2)\narr(1) = 5\nCall Inc((arr(1)))\nCells(1, 1).Value = arr(1)", 5),
    ("Dim arr(2)\narr(1) = 5\nCall Inc(arr(1))\nCells(1, 1).Value = arr(1)", 6),
    ("a = 1\nb = 1\nCall Inc((a) + b)\nCells(1, 1).Value = a", 1),
])
def test_a_parenthesised_argument_passes_its_value(body, expected):
    assert cells_after(main(body), 1) == (expected,)


COUNTER_CLASS = ('VERSION 1.0 CLASS\nBEGIN\n  MultiUse = -1\nEND\nAttribute VB_Name = "Counter"\n'
                 "Public Sub Inc(x)\nx = x + 1\nEnd Sub\n"
                 "Public Function Twice(x)\nx = x * 2\nTwice = x\nEnd Function\n")


# A class's method takes the same copy for a parenthesised argument.
@pytest.mark.parametrize("call, expected", [
    ("k.Inc (a)", 1),
    ("Call k.Inc((a))", 1),
    ("x = k.Twice((a))", 1),
    ("k.Inc a", 2),
    ("Call k.Inc(a)", 2),
])
def test_a_method_takes_a_parenthesised_argument_by_value(call, expected):
    source = main(f"Set k = New Counter\na = 1\n{call}\nCells(1, 1).Value = a")
    assert cells_after(source, 1, classes=[COUNTER_CLASS]) == (expected,)


# --- Dim declares once per call ------------------------------------------------------------------

@pytest.mark.parametrize("body, expected", [
    ("For i = 1 To 3\nDim s As String\ns = s & i & \",\"\nNext\nCells(1, 1).Value = s", "1,2,3,"),
    ("For i = 1 To 3\nDim c As New Collection\nc.Add i\nNext\nCells(1, 1).Value = c.Count", 3),
    ("For i = 1 To 3\nDim d As New Scripting.Dictionary\nd(i) = i\nNext\nCells(1, 1).Value = d.Count", 3),
    ("For i = 1 To 3\nDim a(3) As Long\na(i) = i\nNext\nCells(1, 1).Value = a(1) + a(2) + a(3)", 6),
    ("For i = 1 To 3\nDim b() As Long\nReDim Preserve b(i)\nb(i) = i\nNext\nCells(1, 1).Value = b(1) + b(2) + b(3)", 6),
    ("For i = 1 To 2\nDim p As Pair\np.n = p.n + 5\nNext\nCells(1, 1).Value = p.n", 10),
    ("For i = 1 To 2\nDim c As New Collection\nc.Add i\nSet c = Nothing\nNext\nc.Add 9\nCells(1, 1).Value = c.Count", 1),
])
def test_a_dim_met_again_keeps_what_the_variable_holds(body, expected):
    source = main(body, module="Type Pair\nn As Long\nEnd Type\n")
    assert cells_after(source, 1) == (expected,)


def test_each_call_and_each_run_declares_afresh():
    source = main("Cells(1, 1).Value = Count()\nCells(1, 2).Value = Count()",
                  procedures="Function Count()\nDim c As New Collection\nDim a(2)\nc.Add 1\na(1) = a(1) + 1\n"
                             "Count = c.Count * 10 + a(1)\nEnd Function\n")
    vm = Vm()
    for _ in range(2):
        vm.run(source, "Main")
        assert (vm.get_cell(1, 1), vm.get_cell(1, 2)) == (11, 11)


# --- As New at module level and in a class's fields -----------------------------------------------

@pytest.mark.parametrize("module, body, expected", [
    ("Private c As New Collection\n", "c.Add 1\nc.Add 2\nCells(1, 1).Value = c.Count", 2),
    ("Dim d As New Scripting.Dictionary\n", 'd("a") = 1\nCells(1, 1).Value = d.Count', 1),
    ("Public c As New Collection\n", "c.Add 1\nSet c = Nothing\nc.Add 2\nc.Add 3\nCells(1, 1).Value = c.Count", 2),
    ("Private b As New Bag\n", "b.Put 1\nb.Put 2\nCells(1, 1).Value = b.Size", 2),
    ("", "Dim b As New Bag, b2 As New Bag\nb.Put 1\nb2.Put 1\nb2.Put 2\nCells(1, 1).Value = b.Size * 10 + b2.Size", 12),
    ("", "Dim b As New Bag\nb.Put 1\nb.Reset\nb.Put 2\nb.Put 3\nCells(1, 1).Value = b.Size", 2),
])
def test_as_new_holds_an_object_from_the_start(module, body, expected):
    assert cells_after(main(body, module=module), 1, classes=[BAG_CLASS]) == (expected,)


def test_a_class_whose_as_new_field_is_itself_makes_one_object_per_use():
    node = ('VERSION 1.0 CLASS\nBEGIN\n  MultiUse = -1\nEND\nAttribute VB_Name = "Node"\n'
            "Public child As New Node\nPublic tag\n")
    body = ('Dim n As New Node\nn.tag = "root"\nSet c = n.child\nc.tag = "child"\nSet cc = c.child\n'
            "Cells(1, 1).Value = TypeName(cc)\nSet again = n.child\nCells(1, 2).Value = again.tag")
    assert cells_after(main(body), 2, classes=[node]) == ("Node", "child")


# --- Err's properties take assignments -----------------------------------------------------------

@pytest.mark.parametrize("body, expected", [
    ("Err.Number = 5", (5, "Invalid procedure call or argument")),
    ("Err.Number = 11", (11, "Division by zero")),
    ('Err.Description = "mine"\nErr.Number = 1000', (1000, "mine")),
    ("Err.Number = 9\nErr.Clear", (0, "")),
    ('Err.Number = 513\nErr.Description = "Bad row"', (513, "Bad row")),
    ("On Error Resume Next\nErr.Number = 13", (13, "Type mismatch")),
])
def test_err_properties_are_set_by_assignment(body, expected):
    source = main(f"{body}\nCells(1, 1).Value = Err.Number\nCells(1, 2).Value = Err.Description")
    number, description = cells_after(source)
    assert (number, description or "") == expected


def test_err_source_and_help_are_set_by_assignment():
    source = main('Err.Source = "Loader"\nErr.HelpContext = 7\nErr.HelpFile = "h.chm"\n'
                  'Cells(1, 1).Value = Err.Source & "|" & Err.HelpContext & "|" & Err.HelpFile')
    assert cells_after(source, 1) == ("Loader|7|h.chm",)


def test_an_err_number_that_is_no_number_is_a_type_mismatch():
    source = main('On Error GoTo H\nErr.Number = "x"\nExit Sub\nH:\nCells(1, 1).Value = Err.Number')
    assert cells_after(source, 1) == (13,)
