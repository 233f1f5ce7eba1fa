# How long VBA keeps what a macro makes: the locals of a Static procedure from call to call, and a
# class instance until its last reference goes, when its Class_Terminate runs at that statement.
import pytest

import vorpane


def class_module(name, body):
    return f'VERSION 1.0 CLASS\nBEGIN\n  MultiUse = -1\nEND\nAttribute VB_Name = "{name}"\n{body}'


def cells_of_row(vm, row, count):
    return [vm.get_cell(row, c) for c in range(1, count + 1)]


STATIC = [
    # (procedures, Main's body, what row 1 holds)
    ("Static Function Counter()\nDim n As Long\nn = n + 1\nCounter = n\nEnd Function",
     "Cells(1, 1).Value = Counter()\nCells(1, 2).Value = Counter()\nCells(1, 3).Value = Counter()", [1, 2, 3]),
    ("Public Static Sub Bump()\nDim n As Long, s\nn = n + 1\ns = s & \"x\"\nCells(1, n).Value = s\nEnd Sub",
     "Bump\nBump\nBump", ["x", "xx", "xxx"]),
    ("Private Static Sub Bump()\nDim k\nk = k + 1\nCells(1, k).Value = k\nEnd Sub", "Bump\nBump", [1, 2, None]),
    ("Sub Bump()\nStatic n As Long\nDim t As Long\nn = n + 1\nt = t + 1\nCells(1, n).Value = n * 10 + t\nEnd Sub",
     "Bump\nBump", [11, 21, None]),
    ("Static Sub Keep()\nDim c As Collection\nIf c Is Nothing Then Set c = New Collection\nc.Add 1\n"
     "Cells(1, c.Count).Value = c.Count\nEnd Sub", "Keep\nKeep\nKeep", [1, 2, 3]),
    # A Static declaration at module level is a variable; the procedure after it is not Static.
    ("Static shared As Long\nSub Bump()\nDim n As Long\nn = n + 1\nshared = shared + 1\n"
     "Cells(1, shared).Value = n\nEnd Sub", "Bump\nBump", [1, 1, None]),
]


@pytest.mark.parametrize("procedures, body, row", STATIC)
def test_static_locals_keep_their_values_between_calls(procedures, body, row):
    vm = vorpane.Vm()
    vm.run(f"Sub Main()\n{body}\nEnd Sub\n{procedures}\n", "Main")
    assert cells_of_row(vm, 1, len(row)) == row


def test_a_static_procedure_continues_in_the_next_run():
    vm = vorpane.Vm()
    source = "Sub Main()\nCells(1, 1).Value = Counter()\nEnd Sub\nStatic Function Counter()\nDim n As Long\nn = n + 1\nCounter = n\nEnd Function\n"
    vm.run(source, "Main")
    vm.run(source, "Main")
    assert vm.get_cell(1, 1) == 2


# A class whose Initialize and Terminate write to a log in column A (A1 counts the lines).
LOGGED = class_module("T", """Public tag
Private Sub Class_Initialize()
Log "init"
End Sub
Private Sub Class_Terminate()
Log "term " & tag
End Sub
Private Sub Log(s)
Dim r As Long
r = Sheet1.Cells(1, 1).Value + 1
Sheet1.Cells(1, 1).Value = r
Sheet1.Cells(r + 1, 1).Value = s
End Sub
""")

LOG = "Sub Log(s)\nDim r As Long\nr = Cells(1, 1).Value + 1\nCells(1, 1).Value = r\nCells(r + 1, 1).Value = s\nEnd Sub\n"


def terminate_log(body, procedures=""):
    vm = vorpane.Vm()
    with pytest.raises(RuntimeError, match="Sub 'Install' not found"):
        vm.run(LOGGED, "Install")
    vm.run(f"{LOG}Sub Main()\n{body}\nEnd Sub\n{procedures}", "Main")
    return [vm.get_cell(r, 1) for r in range(2, int(vm.get_cell(1, 1) or 0) + 2)]


TERMINATE_ORDER = [
    ("set Nothing",
     'Dim a As T\nSet a = New T\na.tag = "a"\nLog "before"\nSet a = Nothing\nLog "after"', "",
     ["init", "before", "term a", "after"]),
    ("re-Set",
     'Dim a As T\nSet a = New T\na.tag = "a"\nSet a = New T\na.tag = "b"\nLog "after"\nSet a = Nothing', "",
     ["init", "init", "term a", "after", "term b"]),
    ("a second reference keeps it",
     'Dim a As T, b As T\nSet a = New T\na.tag = "a"\nSet b = a\nSet a = Nothing\nLog "held"\nSet b = Nothing\n'
     'Log "after"', "",
     ["init", "held", "term a", "after"]),
    ("locals at the end of a Sub",
     'Sub1\nLog "after"',
     'Sub Sub1()\nDim a As T, b As T\nSet a = New T\na.tag = "a"\nSet b = New T\nb.tag = "b"\nLog "end"\nEnd Sub\n',
     ["init", "init", "end", "term a", "term b", "after"]),
    ("a Function's local handed back lives on",
     'Dim a As T\nSet a = Make()\nLog "got " & a.tag\nSet a = Nothing\nLog "after"',
     'Function Make() As T\nDim t0 As T\nSet t0 = New T\nt0.tag = "m"\nSet Make = t0\nEnd Function\n',
     ["init", "got m", "term m", "after"]),
    ("Collection.Remove of the last reference",
     'Dim c As New Collection\nDim a As T\nSet a = New T\na.tag = "a"\nc.Add a\nSet a = Nothing\nLog "in"\n'
     'c.Remove 1\nLog "after"', "",
     ["init", "in", "term a", "after"]),
    ("Erase of an array holding the last reference",
     'Dim arr(1) As T\nSet arr(0) = New T\narr(0).tag = "a"\nLog "in"\nErase arr\nLog "after"', "",
     ["init", "in", "term a", "after"]),
]


@pytest.mark.parametrize("case, body, procedures, log", TERMINATE_ORDER, ids=[c[0] for c in TERMINATE_ORDER])
def test_class_terminate_runs_when_the_last_reference_goes(case, body, procedures, log):
    assert terminate_log(body, procedures) == log


def test_a_cycle_is_collected_by_the_sweep_at_the_end():
    node = class_module("Node", "Public other As Node\nPublic tag\nPrivate Sub Class_Terminate()\n"
                                "Sheet1.Cells(1, Sheet1.Cells(1, 5).Value + 1).Value = tag\n"
                                "Sheet1.Cells(1, 5).Value = Sheet1.Cells(1, 5).Value + 1\nEnd Sub\n")
    vm = vorpane.Vm()
    with pytest.raises(RuntimeError):
        vm.run(node, "Install")
    vm.run('Sub Main()\nCells(1, 5).Value = 0\nDim a As Node, b As Node\nSet a = New Node\nSet b = New Node\n'
           'a.tag = "a"\nb.tag = "b"\nSet a.other = b\nSet b.other = a\nSet a = Nothing\nSet b = Nothing\n'
           'End Sub\n', "Main")
    # Each instance still holds the other: only the sweep frees them, and each ends once.
    assert vm.get_cell(1, 5) == 2
    assert sorted([vm.get_cell(1, 1), vm.get_cell(1, 2)]) == ["a", "b"]
