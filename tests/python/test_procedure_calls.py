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
