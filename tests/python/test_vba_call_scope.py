"""Every call of a procedure has variables of its own: the names its Dim and Static statements
declare and the names it assigns start unset in each call and go with its return, so the caller's
variables of the same names are untouched. Each macro leaves its results in cells."""

import pytest

import vorpane


def cells(code, macro="Main"):
    return vorpane.run_macro(code, macro)


def row(result, r, n):
    return [result.get((r, c)) for c in range(1, n + 1)]


def class_module(name, body):
    return f'VERSION 1.0 CLASS\nBEGIN\n  MultiUse = -1\nEND\nAttribute VB_Name = "{name}"\n{body}'


def vm_with_class(name, body):
    """A Vm whose project holds the class module: running it installs the module (and fails, for
    the macro it names is none)."""
    vm = vorpane.Vm()
    with pytest.raises(RuntimeError):
        vm.run(class_module(name, body), "Install")
    return vm


SUM_ROW = """Function SumRow(r)
Dim total
For c = 1 To 3: total = total + Cells(r, c).Value: Next
SumRow = total
End Function
"""

GROW = """Function Grow()
Static c As Collection
If c Is Nothing Then Set c = New Collection
c.Add 1
Grow = c.Count
End Function
"""

OWN_VARIABLES = [
    # A Function with a local accumulator gives each row its own sum.
    (SUM_ROW + "Sub Main()\nFor c = 1 To 3\nCells(1, c) = c\nCells(2, c) = c * 10\nNext\n"
     "Cells(3, 1) = SumRow(1)\nCells(3, 2) = SumRow(2)\nEnd Sub", 3, [6, 60]),
    # Dim k starts Empty in every call.
    ("Function Counter()\nDim k\nk = k + 1\nCounter = k\nEnd Function\n"
     "Sub Main()\nCells(1, 1) = Counter()\nCells(1, 2) = Counter()\nCells(1, 3) = Counter()\nEnd Sub", 1, [1, 1, 1]),
    # A callee's Dim result, or its plain assignment, leaves the caller's result alone.
    ("Sub Main()\nDim result\nresult = 5\nHelper\nOther\nCells(1, 1) = result\nEnd Sub\n"
     "Sub Helper()\nDim result\nresult = 99\nEnd Sub\nSub Other()\nresult = 7\nEnd Sub", 1, [5]),
    # The caller's loop counter survives a callee that counts with the same name.
    ("Sub Main()\nFor i = 1 To 3\nCells(1, i) = Twice(i)\nNext\nEnd Sub\n"
     "Function Twice(n)\nFor i = 1 To 10: Next\nTwice = n * 2\nEnd Function", 1, [2, 4, 6]),
    # Recursion: every level keeps its own local across the inner call.
    ("Function SumTo(n)\nDim here\nhere = n\nIf n > 0 Then here = here + SumTo(n - 1)\nSumTo = here\nEnd Function\n"
     "Sub Main()\nCells(1, 1) = SumTo(5)\nEnd Sub", 1, [15]),
    # A ByRef parameter reaches the caller's variable even where the callee has one of that name.
    ("Sub Main()\ntotal = 5\nAddTo total\nCells(1, 1) = total\nEnd Sub\n"
     "Sub AddTo(p)\nDim total\ntotal = 100\np = p + 1\nCells(1, 2) = total\nCells(1, 3) = p\nEnd Sub", 1, [6, 100, 6]),
    # ... and an element of the caller's array likewise.
    ("Sub Main()\nDim a(2)\na(1) = 1\nBump a(1)\nCells(1, 1) = a(1)\nEnd Sub\n"
     "Sub Bump(p)\nDim a(5)\na(1) = 50\np = p + 1\nCells(1, 2) = a(1)\nEnd Sub", 1, [2, 50]),
    # What stays shared: module-level variables, and Static variables across the calls.
    ("Dim hits\nSub Main()\nTick\nTick\nTick\nCells(1, 1) = hits\nCells(1, 2) = Counter()\nCells(1, 3) = Counter()\nEnd Sub\n"
     "Sub Tick()\nhits = hits + 1\nEnd Sub\nFunction Counter()\nStatic n\nn = n + 1\nCounter = n\nEnd Function", 1, [3, 1, 2]),
    # A Static object variable keeps its object, and what it holds, from one call to the next, even
    # across the sweeps that many objects made meanwhile bring.
    (GROW + "Sub Main()\nCells(1, 1) = Grow()\nFor i = 1 To 200\nSet t = New Collection\nNext\n"
     "Cells(1, 2) = Grow()\nCells(1, 3) = Grow()\nEnd Sub", 1, [1, 2, 3]),
    ("Function Grow()\nStatic c As New Collection\nc.Add 1\nGrow = c.Count\nEnd Function\n"
     "Sub Main()\nCells(1, 1) = Grow()\nCells(1, 2) = Grow()\nEnd Sub", 1, [1, 2]),
    ("Function NextCell()\nStatic r As Range\nIf r Is Nothing Then\nSet r = Range(\"A5\")\nElse\nSet r = r.Offset(1)\n"
     "End If\nNextCell = r.Address\nEnd Function\nSub Main()\nCells(1, 1) = NextCell()\nCells(1, 2) = NextCell()\n"
     "End Sub", 1, ["$A$5", "$A$6"]),
    ("Function Kind()\nStatic v\nKind = TypeName(v)\nSet v = New Collection\nEnd Function\n"
     "Sub Main()\nCells(1, 1) = Kind()\nCells(1, 2) = Kind()\nEnd Sub", 1, ["Empty", "Collection"]),
    # Within one call a Dim run again keeps the value.
    ("Sub Main()\nCells(1, 1) = Loops()\nEnd Sub\n"
     "Function Loops()\nFor i = 1 To 3\nDim t\nt = t + 1\nNext\nLoops = t\nEnd Function", 1, [3]),
]


@pytest.mark.parametrize("code, r, expected", OWN_VARIABLES)
def test_each_call_has_its_own_variables(code, r, expected):
    assert row(cells(code), r, len(expected)) == expected


def test_a_run_starts_without_the_variables_of_earlier_runs():
    vm = vorpane.Vm()
    source = 'Sub Main()\nDim x\nx = x & "ab"\nCells(1, 1) = x\nEnd Sub\n'
    for _ in range(3):
        vm.run(source, "Main")
    assert vm.get_cell(1, 1) == "ab"
    # What the entry Sub's variables held at its end stays readable; a callee's went with it.
    vm.run("Sub Main()\nx = 2\nHelper\nEnd Sub\nSub Helper()\ny = 3\nEnd Sub\n", "Main")
    assert vm.variables() == {"x": 2}


def test_class_methods_have_their_own_variables():
    vm = vm_with_class("Acc", "Public Function Sum(a, b)\nDim total\ntotal = total + a + b\nSum = total\n"
                              "End Function\nPublic Sub Note()\ntotal = -1\nEnd Sub\n")
    # A callee's object variable of the same name does not replace the caller's, and the sweeps its
    # Set statements bring about (every 32nd) do not end the caller's instance set aside meanwhile.
    vm.run("Sub Main()\nDim o As New Acc\ntotal = 10\nCells(1, 1) = o.Sum(1, 2)\nFresh\nCells(1, 2) = o.Sum(3, 4)\n"
           "o.Note\nCells(1, 3) = total\nEnd Sub\nSub Fresh()\nDim o As Acc\nFor i = 1 To 40\nSet o = Nothing\nNext\nEnd Sub\n", "Main")
    assert [vm.get_cell(1, c) for c in (1, 2, 3)] == [3, 7, 10]


# The module's variables, where a caller has a variable of the same name: each procedure reads and
# writes its own variable where it declares one, and the module's where it does not, whatever its
# caller holds under the name. The helpers run as written and kept off the fast road small helpers
# take (a Debug.Print in them).
MODULE_NAMES = [
    # A helper reads the module's variable, not its caller's local of the name ...
    ("Dim m\nSub Main()\nDim m\nm = 5\nCells(1, 1) = Peek()\nCells(1, 2) = m\nEnd Sub\n"
     "Function Peek()\nPeek = TypeName(m)\nEnd Function", ["Empty", 5]),
    # ... and writes the module's: the caller's local keeps its value.
    ("Dim m\nSub Main()\nDim m\nm = 5\nPoke\nCells(1, 1) = m\nCells(1, 2) = Peek()\nEnd Sub\n"
     "Sub Poke()\nm = 7\nEnd Sub\nFunction Peek()\nPeek = m\nEnd Function", [5, 7]),
    # A local array hides the module's array of the name: its elements are stored there.
    ("Dim a(3)\nSub Main()\nDim a(5)\na(1) = 5\nCells(1, 1) = a(1)\nCells(1, 2) = UBound(a)\n"
     "Cells(1, 3) = Peek()\nEnd Sub\nFunction Peek()\nPeek = TypeName(a(1)) & UBound(a)\nEnd Function",
     [5, 5, "Empty3"]),
    # A helper resizing and filling the module's array, called where the caller has a local of
    # the name.
    ("Dim a()\nSub Main()\nDim a\nFill\nCells(1, 1) = TypeName(a)\nCells(1, 2) = Peek()\nEnd Sub\n"
     "Sub Fill()\nReDim a(1 To 2)\na(2) = \"x\"\nEnd Sub\nFunction Peek()\nPeek = a(2) & UBound(a)\nEnd Function",
     ["Empty", "x2"]),
    # A loop counting in the module's variable: the helpers it calls read it as it counts, and
    # after the loop (one past the end; where Exit For left it).
    ("Dim i\nSub Main()\nFor i = 1 To 3\nCells(1, i) = Peek()\nNext\nCells(1, 4) = Peek()\nEnd Sub\n"
     "Function Peek()\nPeek = i * 10\nEnd Function", [10, 20, 30, 40]),
    ("Dim i As Integer\nSub Main()\nCount\nCells(1, 1) = Peek()\nEnd Sub\n"
     "Sub Count()\nFor i = 1 To 3\nIf i = 2 Then Exit For\nNext\nEnd Sub\nFunction Peek()\nPeek = i & TypeName(i)\n"
     "End Function", ["2Integer"]),
    # For Each over an array, its variable the module's.
    ("Dim w\nSub Main()\nFor Each w In Split(\"a b\", \" \")\nCells(1, 1) = Cells(1, 1) & Peek()\nNext\n"
     "Cells(1, 2) = Peek()\nEnd Sub\nFunction Peek()\nPeek = w & \"!\"\nEnd Function", ["a!b!", "b!"]),
]


@pytest.mark.parametrize("code, expected", MODULE_NAMES)
@pytest.mark.parametrize("off_fast_road", [False, True])
def test_a_procedure_reaches_the_module_s_variable_it_names_whatever_its_caller_holds(code, expected, off_fast_road):
    if off_fast_road:
        code = code.replace("Function Peek()\n", "Function Peek()\nDebug.Print\n")
    assert row(cells(code), 1, len(expected)) == expected


def test_class_methods_reach_their_fields_whatever_their_caller_holds_under_the_name():
    vm = vm_with_class("Tally", "Private total\nPublic Sub Add(n)\ntotal = total + n\nEnd Sub\n"
                                "Public Function Value()\nValue = total\nEnd Function\n")
    vm.run("Sub Main()\nDim c As New Tally\nDim total\ntotal = 100\nc.Add 5\nc.Add 2\nCells(1, 1) = c.Value()\n"
           "Cells(1, 2) = total\nEnd Sub\n", "Main")
    assert [vm.get_cell(1, 1), vm.get_cell(1, 2)] == [7, 100]
