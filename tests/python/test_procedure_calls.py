"""Procedure calls through run_macro: each macro reports its result by raising it as an error
description, so the call paths are checked end to end from Python."""

import pytest

import vorpane


def report(expr):
    return f'Err.Raise 1000, , "r=" & {expr}'


CALL_SHAPES = [
    # Positional, named, Optional with its default (IsMissing False), omitted slots, ParamArray.
    ("Call S(10, 2)\n" + report("r"), "Sub S(a, b)\nr = a - b\nEnd Sub", "r=8"),
    ("Call S(b:=2, a:=10)\n" + report("r"), "Sub S(a, b)\nr = a - b\nEnd Sub", "r=8"),
    ("Call S(1)\n" + report("r & m"), "Sub S(a, Optional b = 5)\nr = a + b\nm = IsMissing(b)\nEnd Sub", "r=6False"),
    ("Call S(1, c:=3)\n" + report("r"), "Sub S(a, Optional b = 5, Optional c = 0)\nr = a + b + c\nEnd Sub", "r=9"),
    ("Call S(1, 2, 3)\n" + report("r"), "Sub S(a, ParamArray p())\nr = p(0) + p(1)\nEnd Sub", "r=5"),
    # ByRef through a variable and an array element; ByVal copies.
    ("a = 1\nCall Inc(a)\n" + report("a"), "Sub Inc(n)\nn = n + 1\nEnd Sub", "r=2"),
    ("a = 1\nCall Inc(a)\n" + report("a"), "Sub Inc(ByVal n)\nn = n + 1\nEnd Sub", "r=1"),
    ("Dim a(3)\na(2) = 5\nCall Inc(a(2))\n" + report("a(2)"), "Sub Inc(n)\nn = n + 1\nEnd Sub", "r=6"),
    # Functions: recursion, the result into expressions, and as a statement.
    (report("Fact(6)"), "Function Fact(n)\nIf n <= 1 Then\nFact = 1\nElse\nFact = n * Fact(n - 1)\nEnd If\nEnd Function",
     "r=720"),
    (report("Fib(12)"), "Function Fib(n)\nIf n < 2 Then\nFib = n\nElse\nFib = Fib(n - 1) + Fib(n - 2)\nEnd If\nEnd Function",
     "r=144"),
    ("a = 1\nCall Bump(a)\n" + report("a"), "Function Bump(n)\nn = n * 10\nBump = 0\nEnd Function", "r=10"),
    (report("Total(4)"), "Function Total(n)\nFor i = 1 To n\nTotal = Total + i\nNext\nEnd Function", "r=10"),
    # ByRef: recursion handing the caller's variable on at every depth; one variable passed to two
    # parameters, which see each other's stores; a callee that only computes, into a typed
    # variable, storing several times; a store the caller's Integer refuses fails at its statement,
    # where the callee's On Error takes it.
    ("a = 0\nDown 5, a\n" + report("a"), "Sub Down(n, acc)\nIf n > 0 Then\nacc = acc + n\nDown n - 1, acc\nEnd If\nEnd Sub",
     "r=15"),
    ("s = 1\nx = Both(s, s)\n" + report('x & "," & s'), "Function Both(a, b)\na = 5\nb = a + 1\nBoth = a + b\nEnd Function",
     "r=12,6"),
    ("Dim s As Long\ns = 5\nx = Twice(s)\n" + report('x & "," & s'),
     "Function Twice(v As Long)\nv = v * 2\nv = v + 1\nTwice = v * 10\nEnd Function", "r=110,11"),
    ("Dim s As Integer\ns = 1\nCall Big(s)\n" + report('s & "," & m'),
     "Sub Big(x)\nOn Error Resume Next\nx = 40000\nm = Err.Number\nx = 2\nEnd Sub", "r=2,6"),
    # A parameter bound by reference handed on again by each recursive call, while the Function
    # adds to its own name inside a loop.
    ("a = 0\nx = Acc(3, a)\n" + report('x & "," & a'),
     "Function Acc(n, total)\nFor i = 1 To n\nAcc = Acc + i\ntotal = total + i\nNext\n"
     "If n > 1 Then Acc = Acc + Acc(n - 1, total)\nEnd Function", "r=10,10"),
    # Declared parameter types convert what they receive: an array parameter takes the array as
    # it is, a Long parameter a text that reads as a number.
    ("Dim v(1 To 3) As Long\nv(1) = 1: v(2) = 2: v(3) = 4\n" + report("Total(v)"),
     "Function Total(a() As Long)\nFor i = LBound(a) To UBound(a)\nTotal = Total + a(i)\nNext\nEnd Function", "r=7"),
    (report('Twice("21")'), "Function Twice(n As Long)\nTwice = n * 2\nEnd Function", "r=42"),
    # The callee's variables under the caller's names (a typed local, an object, a record, an array
    # of objects) go at its end and the caller's come back as they were, declarations included.
    ('Dim n As Integer\nn = 7\nDim c As New Collection\nc.Add 1\nDim p As Pt\np.x = 4\nFoo\nn = "12"\n'
     + report('n & "," & c.Count & "," & p.x & "," & TypeName(n)'),
     'Sub Foo()\nDim n As String\nn = "abc"\nDim c As New Collection\nc.Add 1: c.Add 2\nDim p As Pt\np.x = 9\n'
     "End Sub\nType Pt\nx As Long\nEnd Type", "r=12,1,4,Integer"),
    ("Dim a(1) As Collection\nSet a(0) = New Collection\na(0).Add 1\nFoo\n" + report("a(0).Count"),
     "Sub Foo()\nDim a(2) As Collection\nSet a(0) = New Collection\nEnd Sub", "r=1"),
    # By reference to a caller's variable that the callee's own local of that name hides: stores
    # reach the caller's variable, converted to its declared type.
    ("Dim s As Integer\ns = 1\nCall Big(s)\n" + report('s & "," & m'),
     "Sub Big(x)\nDim s\ns = 9\nOn Error Resume Next\nx = 40000\nm = Err.Number\nx = 2 + s\nEnd Sub", "r=11,6"),
    ("Dim c As Collection\nMk c\n" + report("c.Count"),
     "Sub Mk(o)\nDim c\nc = 3\nSet o = New Collection\no.Add c\nEnd Sub", "r=1"),
    # Each depth of a recursion has its own locals.
    (report("Depth(4)"),
     "Function Depth(n)\nDim here\nhere = n\nIf n > 0 Then Depth = Depth(n - 1)\nDepth = Depth & here\nEnd Function",
     "r=01234"),
    # A Function's result slot at every depth of a recursion: a typed one starts at its default, an
    # untyped one never assigned gives Empty while its caller's result stands, and the Function's
    # own name handed by reference to another procedure is its result.
    (report("Sq(3)"), "Function Sq(n) As Long\nIf n > 0 Then Sq = n + Sq(n - 1)\nEnd Function", "r=6"),
    (report('Outer(2) & "," & TypeName(Blank(2))'),
     "Function Outer(n)\nOuter = n\nIf n > 0 Then x = Blank(n)\nOuter = Outer & TypeName(x)\nEnd Function\n"
     "Function Blank(n)\nIf n > 0 Then y = Blank(n - 1)\nEnd Function", "r=2Empty,Empty"),
    (report("G(4)"), "Function G(n)\nG = n\nInc G\nIf n > 1 Then G = G + G(n - 1)\nEnd Function\n"
     "Sub Inc(x)\nx = x + 1\nEnd Sub", "r=14"),
    # A caller's variable with a long name, bound by reference at every depth.
    ("runningtotalofthecalls = 0\nAddUp 3, runningtotalofthecalls\n" + report("runningtotalofthecalls"),
     "Sub AddUp(n, acc)\nacc = acc + n\nIf n > 1 Then AddUp n - 1, acc\nEnd Sub", "r=6"),
    # A call whose later argument fails after an earlier one was bound by reference binds nothing,
    # and the calls after it bind by reference as before, one variable or two.
    ("a = 1: b = 2\nOn Error Resume Next\nCall Two(a, 1 / 0)\nOn Error GoTo 0\nCall Two(a, b)\nCall One(b)\n"
     + report('a & "," & b'),
     "Sub Two(x, y)\nx = x + 1\ny = y + 1\nEnd Sub\nSub One(z)\nz = z * 10\nEnd Sub", "r=2,30"),
]


@pytest.mark.parametrize("body, procedures, message", CALL_SHAPES)
def test_call_shapes(body, procedures, message):
    # The callees leave r and m in module-level variables: their own variables go with the call.
    code = f"Dim r\nDim m\nSub Main()\n{body}\nEnd Sub\n{procedures}\n"
    with pytest.raises(RuntimeError) as info:
        vorpane.run_macro(code, "Main")
    assert info.value.args == (message,)


FAILURES = [
    # Binding at run time.
    ("Call Inc(5)", "Sub Inc(ByRef n)\nEnd Sub",
     "ByRef argument 1 of 'inc' must be a scalar variable, record field, or array element"),
    ("Call S(x:=1)", "Sub S(a)\nEnd Sub", "unknown named argument 'x'"),
    ("Dim s As Integer\nx = Grow(s)", "Function Grow(v)\nv = 40000\nv = 3\nGrow = v\nEnd Function", "Overflow"),
    ("x = Total(5)", "Function Total(a() As Long)\nTotal = 1\nEnd Function", "argument 1 of 'total': Type mismatch"),
    ('x = Twice("x")', "Function Twice(n As Long)\nTwice = n * 2\nEnd Function", "argument 1 of 'twice': Type mismatch"),
    ("x = F()", "Function F()\nF = F()\nEnd Function", "BUDGET: VBA call depth limit exceeded (257; maximum is 256, raise it with set_budgets(max_call_depth=...))"),
    # Refused before the first statement.
    ("Call Foo(1, 2)", "Sub Foo(a)\nEnd Sub", "'foo' expects 1 argument(s), got 2"),
    ("Call Foo", "Sub Foo(a, Optional b)\nEnd Sub", "'foo' expects 1..2 argument(s), got 0"),
    ("Call Foo", "Sub Foo(a, ParamArray p())\nEnd Sub", "'foo' expects 1 or more argument(s), got 0"),
    ("Call Nowhere", "", "'nowhere': Sub or Function not defined"),
    ("x = Nosuch(1)", "", "'nosuch': Sub or Function not defined"),
    ("x = Hex(255)", "", "Unknown VBA function: 'hex'"),
    ("GoTo Nowhere", "", "GoTo: label 'nowhere' not found"),
    ("On Error GoTo Handler", "", "On Error GoTo: label 'handler' not found"),
]


@pytest.mark.parametrize("body, procedures, message", FAILURES)
def test_failures(body, procedures, message):
    code = f"Sub Main()\n{body}\nEnd Sub\n{procedures}\n"
    with pytest.raises(RuntimeError) as info:
        vorpane.run_macro(code, "Main")
    assert info.value.args == (message,)


def test_checks_refuse_before_any_statement_runs():
    vm = vorpane.Vm()
    with pytest.raises(RuntimeError, match="^'nosuch': Sub or Function not defined$"):
        vm.run("Sub Main()\nEnd Sub\nSub Other()\nx = Nosuch()\nEnd Sub\n", "Main")


def test_a_procedure_taking_a_class_runs_once_the_class_is_installed():
    vm = vorpane.Vm()
    use = "Sub Use(c As Box)\nc.n = c.n + 1\nEnd Sub\nSub Main()\nDim b As New Box\nb.n = 1\nUse b\nCells(1, 1).Value = b.n\nEnd Sub\n"
    with pytest.raises(RuntimeError, match="^Class 'box' is not registered$"):
        vm.run(use, "Main")
    box = 'VERSION 1.0 CLASS\nBEGIN\n  MultiUse = -1\nEND\nAttribute VB_Name = "Box"\nPublic n As Long\n'
    with pytest.raises(RuntimeError):
        vm.run(box, "Install")  # installs the class; the module has no Sub of that name
    vm.run(use, "Main")
    assert vm.get_cell(1, 1) == 2


# A procedure's variables are its own: a name it reads but never declares or assigns is its own
# (unbound) variable, never the caller's variable of that name; module-level variables, constants
# and Static locals are still found. Each case: (procedures, what row 1 holds, or the run's failure).
SCOPING = [
    ("Sub Main()\nx = 5\nFoo\nEnd Sub\nSub Foo()\nCells(1, 1).Value = x\nEnd Sub", "Undefined variable: 'x'"),
    ("Sub Main()\nx = 5\nCells(1, 1).Value = F()\nEnd Sub\nFunction F()\nF = x\nEnd Function",
     "Undefined variable: 'x'"),
    # Handed on by reference: the callee's own unbound name, not the caller's value.
    ("Sub Main()\nx = 5\nFoo\nEnd Sub\nSub Foo()\nBar x\nEnd Sub\nSub Bar(n)\nCells(1, 1).Value = n\nEnd Sub",
     "Undefined variable: 'x'"),
    # A member and a For Each of the caller's Collection: no object under the callee's name.
    ("Sub Main()\nDim c As New Collection\nc.Add 3\nFoo\nEnd Sub\nSub Foo()\nOn Error Resume Next\n"
     "Cells(1, 1).Value = c.Count\nCells(1, 2).Value = Err.Number\nEnd Sub", [None, 424]),
    ("Sub Main()\nDim c As New Collection\nc.Add 3\nFoo\nEnd Sub\nSub Foo()\nOn Error Resume Next\nk = 0\n"
     "For Each v In c\nk = k + 1\nNext\nCells(1, 1).Value = k\nCells(1, 2).Value = Err.Number\nEnd Sub", [0, 424]),
    # An element of the caller's array: the callee has no array of that name.
    ("Sub Main()\nDim a(2)\na(1) = 7\nFoo\nEnd Sub\nSub Foo()\nCells(1, 1).Value = a(1)\nEnd Sub",
     "'a': Sub or Function not defined"),
    # The callee's assignment makes its own variable; the caller's keeps its value.
    ("Sub Main()\nx = 5\nFoo\nCells(1, 2).Value = x\nEnd Sub\nSub Foo()\nx = 1\nCells(1, 1).Value = x\nEnd Sub",
     [1, 5]),
    # Module-level variables and constants, and a Static local beside a caller's variable of its name.
    ("Dim x\nConst K = 3\nSub Main()\nx = 5\nFoo\nEnd Sub\nSub Foo()\nCells(1, 1).Value = x\nCells(1, 2).Value = K\n"
     "End Sub", [5, 3]),
    ("Sub Main()\nn = 100\nFoo\nFoo\nEnd Sub\nSub Foo()\nStatic n\nn = n + 1\nCells(1, n).Value = n\nEnd Sub", [1, 2]),
]


@pytest.mark.parametrize("procedures, outcome", SCOPING)
def test_a_callee_never_sees_its_callers_variables(procedures, outcome):
    vm = vorpane.Vm()
    if isinstance(outcome, str):
        with pytest.raises(RuntimeError) as info:
            vm.run(procedures + "\n", "Main")
        assert info.value.args == (outcome,)
    else:
        vm.run(procedures + "\n", "Main")
        assert [vm.get_cell(1, 1), vm.get_cell(1, 2)] == outcome


def test_a_class_method_never_sees_its_callers_variables():
    vm = vorpane.Vm()
    peek = 'VERSION 1.0 CLASS\nBEGIN\n  MultiUse = -1\nEND\nAttribute VB_Name = "Peek"\nPublic Function Read()\nRead = x\nEnd Function\n'
    with pytest.raises(RuntimeError):
        vm.run(peek, "Install")  # installs the class; the module has no Sub of that name
    with pytest.raises(RuntimeError) as info:
        vm.run("Sub Main()\nx = 5\nDim o As New Peek\nCells(1, 1).Value = o.Read()\nEnd Sub\n", "Main")
    assert info.value.args == ("Undefined variable: 'x'",)


# One Vm, the same call sites in every run, the Function they call redefined between runs: each
# run passes the arguments as its own Function declares (a variable, a parenthesised variable and
# an expression). Each case: (the Function, x and the three results).
REDEFINED = [
    ("Function F(n)\nn = n + 1\nF = n\nEnd Function", [2, 2, 3, 3]),
    ("Function F(ByVal n)\nn = n + 1\nF = n\nEnd Function", [1, 2, 2, 2]),
    ("Function F(Optional n, Optional m)\nF = IsMissing(m) & n\nn = 7\nEnd Function", [7, "True1", "True7", "True7"]),
    ("Function F(ByVal n As Long)\nn = n * 10\nF = TypeName(n) & n\nEnd Function", [1, "Long10", "Long10", "Long10"]),
]


def test_a_call_site_passes_as_the_function_of_each_run_declares():
    vm = vorpane.Vm()
    main = ("Sub Main()\nx = 1\na = F(x)\nb = F((x))\nc = F(x + 0)\n"
            "Cells(1, 1).Value = x\nCells(1, 2).Value = a\nCells(1, 3).Value = b\nCells(1, 4).Value = c\nEnd Sub\n")
    for function, outcome in REDEFINED:
        vm.run(main + function + "\n", "Main")
        assert [vm.get_cell(1, col) for col in range(1, 5)] == outcome, function


def test_call_sites_past_the_plan_table_s_room_each_call_their_own_procedure():
    # More call sites than the table of call-site plans has entries, each met twice: a site whose
    # entry another site took makes its plan again, and never runs along another site's plan.
    sites = 3000
    lines = []
    for k in range(sites):
        if k % 3 == 0:
            lines.append(f"s = AddTo(s, {k})")
        elif k % 3 == 1:
            lines.append(f"Bump s, {k}")
        else:
            lines.append(f"t = Twice(t + {k})")
    source = (
        "Function AddTo(ByVal a, ByVal b)\nAddTo = a + b\nEnd Function\n"
        "Sub Bump(n, ByVal by)\nn = n + by * 2\nEnd Sub\n"
        "Function Twice(v)\nTwice = v Mod 1000003\nv = 0\nEnd Function\n"
        "Sub Main()\ns = 0\nt = 0\nFor r = 1 To 2\n" + "\n".join(lines) + "\nNext\n"
        "Cells(1, 1).Value = s\nCells(1, 2).Value = t\nEnd Sub\n")
    s = t = 0
    for _ in range(2):
        for k in range(sites):
            if k % 3 == 0:
                s += k
            elif k % 3 == 1:
                s += k * 2
            else:
                t = (t + k) % 1000003
    vm = vorpane.Vm()
    vm.run(source, "Main")
    assert [vm.get_cell(1, 1), vm.get_cell(1, 2)] == [s, t]
