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


# --- As New makes its object at the first use --------------------------------------------------
# Class A logs its Class_Initialize and Class_Terminate; Q is a class with a field; P and R hold each
# other As New.
AS_NEW_CLASSES = [
    class_module("A", 'Public tag\nPrivate Sub Class_Initialize()\nLog "init"\nEnd Sub\n'
                      'Private Sub Class_Terminate()\nLog "term"\nEnd Sub\nPublic Sub Touch()\nEnd Sub\n'),
    class_module("Q", "Public n As Long\n"),
    class_module("Holder", "Public q As New Q\n"),
    class_module("P", "Public r As New R\nPublic n As Long\n"),
    class_module("R", "Public p As New P\nPublic n As Long\n"),
]


def as_new_log(body, module=""):
    vm = vorpane.Vm()
    for cls in AS_NEW_CLASSES:
        with pytest.raises(RuntimeError):  # a class module has no Sub to run: it is installed
            vm.run(cls, "Install")
    # The body runs in a Sub of its own, whose locals go (and are terminated) before "end".
    vm.run(f"{module}{LOG}Sub Main()\nWork\nLog \"end\"\nEnd Sub\nSub Work()\n{body}\nEnd Sub\n"
           "Sub Take(o)\nEnd Sub\n", "Main")
    return [vm.get_cell(r, 1) for r in range(2, int(vm.get_cell(1, 1) or 0) + 2)]


AS_NEW_USES = [
    # (case, the body, module declarations, the log)
    ("nothing made until used", 'Dim x As New A\nLog "declared"\nx.Touch\nLog "used"', "",
     ["declared", "init", "used", "term", "end"]),
    ("a property read makes it", 'Dim x As New A\nLog "declared"\nLog "tag=" & x.tag', "",
     ["declared", "init", "tag=", "term", "end"]),
    ("passing it makes it", 'Dim x As New A\nLog "declared"\nTake x\nLog "passed"', "",
     ["declared", "init", "passed", "term", "end"]),
    ("Is Nothing makes it and is False", 'Dim x As New A\nLog "declared"\nLog x Is Nothing', "",
     ["declared", "init", False, "term", "end"]),
    ("never used, never made", 'Dim x As New A\nLog "declared"', "", ["declared", "end"]),
    ("Set Nothing, then a use makes another",
     'Dim x As New A\nx.tag = 1\nSet x = Nothing\nLog "cleared"\nLog x Is Nothing\nLog "tag=" & x.tag', "",
     ["init", "term", "cleared", "init", False, "tag=", "term", "end"]),
    ("a module-level variable", 'Log "start"\nm.Touch\nLog "used"', "Private m As New A\n",
     ["start", "init", "used", "end"]),
    ("a field As New", 'Dim h As New Holder\nLog TypeName(h.q)\nSet z = h.q\nz.n = 4\nSet y = h.q\nLog (y.n)', "",
     ["Q", 4, "end"]),
    ("fields As New each other", "Dim p As New P\nSet r = p.r\nSet p2 = r.p\nLog TypeName(r) & TypeName(p2)", "",
     ["RP", "end"]),
    ("a Collection", "Dim c As New Collection\nc.Add 1\nSet c = Nothing\nLog c.Count", "", [0, "end"]),
]


@pytest.mark.parametrize("case, body, module, log", AS_NEW_USES, ids=[c[0] for c in AS_NEW_USES])
def test_as_new_makes_its_object_at_the_first_use(case, body, module, log):
    assert as_new_log(body, module) == log


def test_a_failing_class_initialize_fails_the_statement_that_used_the_variable():
    bad = class_module("Bad", "Private Sub Class_Initialize()\nErr.Raise 1234, , \"no\"\nEnd Sub\n"
                              "Public Sub Touch()\nEnd Sub\n")
    vm = vorpane.Vm()
    with pytest.raises(RuntimeError):
        vm.run(bad, "Install")
    vm.run('Sub Main()\nDim x As New Bad\nCells(1, 1).Value = "declared"\nOn Error Resume Next\nx.Touch\n'
           "Cells(1, 2).Value = Err.Number\nEnd Sub\n", "Main")
    assert [vm.get_cell(1, 1), vm.get_cell(1, 2)] == ["declared", 1234]
