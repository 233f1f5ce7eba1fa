"""Calls of small numeric procedures (numbers and Variants; Dim, assignments, If, Exit, arithmetic,
comparisons, calls of such Functions): their results and types, recursion, ByRef and ByVal, failures
and where they happen, budgets, deadline and trace, as a user sees them from Python."""

import pytest

import vorpane


def outcomes(procedures, setup, expressions):
    """Runs Main, which stores each expression in turn in a Variant and writes its TypeName, VarType
    and value into row 1; later expressions see what earlier ones did to Main's variables."""
    lines = [f'v = {e}\nCells(1, {k}).Value = TypeName(v) & " " & VarType(v) & " " & v'
             for k, e in enumerate(expressions, 1)]
    code = f"Sub Main()\nDim v\n{setup}\n" + "\n".join(lines) + f"\nEnd Sub\n{procedures}\n"
    result = vorpane.run_macro(code, "Main")
    return [result.get((1, k)) for k in range(1, len(expressions) + 1)]


ID = "Function Id(a)\nId = a\nEnd Function\nFunction AddOne(a)\nAddOne = a + 1\nEnd Function"
TYPED = "".join(f"Function As{t}(n As {t})\nAs{t} = n\nEnd Function\n"
                for t in ("Integer", "Long", "Double", "Byte", "Boolean", "Currency", "Single"))
ARITHMETIC = ("Function Dbl(a)\nDbl = a * 2\nEnd Function\nFunction Divide(a, b)\nDivide = a / b\nEnd Function\n"
              "Function IntDiv(a, b)\nIntDiv = a \\ b\nEnd Function\nFunction Modulo(a, b)\nModulo = a Mod b\n"
              "End Function\nFunction Neg(a)\nNeg = -a\nEnd Function\nFunction Lt(a, b)\nLt = a < b\nEnd Function\n"
              "Function Cmp(a, b)\nCmp = (a = b) & (a <> b) & (a < b) & (a > b) & (a <= b) & (a >= b)\nEnd Function")
NAME = ("Function Blank(n)\nEnd Function\nFunction Zero(n) As Long\nEnd Function\n"
        "Function No(n) As Boolean\nEnd Function\nFunction Unset(n) As Double\nEnd Function\n"
        "Function Again(n)\nAgain = n\nAgain = Again + 1\nAgain = Again * 2\nEnd Function\n"
        "Function SumTo(n)\nDim i As Integer\nFor i = 1 To n\nSumTo = SumTo + i\nNext\nEnd Function\n"
        "Function Early(n)\nEarly = 1\nIf n > 0 Then Exit Function\nEarly = 2\nEnd Function\n"
        "Function Sign(n)\nIf n < 0 Then Sign = -1 Else Sign = 1\nEnd Function\n"
        "Function Grade(n)\nIf n >= 90 Then\nGrade = 4\nElseIf n >= 80 Then\nGrade = 3\nElseIf n >= 70 Then\n"
        "Grade = 2\nElse\nGrade = 0\nEnd If\nEnd Function\n"
        "Function L(a) As Long\nL = a\nEnd Function")
RECURSION = ("Function Fib(n)\nIf n < 2 Then\nFib = n\nElse\nFib = Fib(n - 1) + Fib(n - 2)\nEnd If\nEnd Function\n"
             "Function Fact(n)\nIf n <= 1 Then Fact = 1 Else Fact = n * Fact(n - 1)\nEnd Function\n"
             "Function IsEven(n)\nIf n = 0 Then\nIsEven = True\nElse\nIsEven = IsOdd(n - 1)\nEnd If\nEnd Function\n"
             "Function IsOdd(n)\nIf n = 0 Then\nIsOdd = False\nElse\nIsOdd = IsEven(n - 1)\nEnd If\nEnd Function")
BYREF = ("Function Bump(n)\nn = n + 1\nBump = n * 10\nEnd Function\n"
         "Function BumpVal(ByVal n)\nn = n + 1\nBumpVal = n * 10\nEnd Function\n"
         "Sub Down(n, acc)\nIf n = 0 Then Exit Sub\nacc = acc + n\nDown n - 1, acc\nEnd Sub\n"
         "Function Both(a, b)\na = 5\nb = a + 1\nBoth = a + b\nEnd Function\n"
         "Function Store(n)\nn = 2.75\nStore = TypeName(n)\nEnd Function")

RESULTS = {
    # A Variant parameter keeps what it is given; arithmetic on it follows the operands' types.
    "variant_parameters": (ID, "", [
        ("Id(CInt(3))", "Integer 2 3"), ("Id(CLng(3))", "Long 3 3"), ("Id(2.5)", "Double 5 2.5"),
        ("Id(True)", "Boolean 11 True"), ('Id("7")', "String 8 7"), ("Id(Empty)", "Empty 0 "),
        ("AddOne(CInt(3))", "Integer 2 4"), ("AddOne(CInt(32767))", "Long 3 32768"),
        ("AddOne(CLng(2147483647))", "Double 5 2147483648"), ("AddOne(2.5)", "Double 5 3.5"),
        ("AddOne(True)", "Integer 2 0"), ('AddOne("7")', "Double 5 8"), ("AddOne(Empty)", "Integer 2 1"),
        ("AddOne(CByte(255))", "Integer 2 256"), ("AddOne(CCur(1.5))", "Currency 6 2.5"),
        ("AddOne(CSng(1.5))", "Single 4 2.5"),
    ]),
    # A typed parameter converts what it receives; Integer and Long round half to even.
    "typed_parameters": (TYPED + "Function Twice(n As Long)\nTwice = n * 2\nEnd Function", "", [
        ('Twice("21")', "Long 3 42"), ('AsLong("21")', "Long 3 21"), ("AsLong(2.5)", "Long 3 2"),
        ("AsLong(3.5)", "Long 3 4"), ("AsLong(-2.5)", "Long 3 -2"), ("AsLong(Empty)", "Long 3 0"),
        ("AsInteger(1.5)", "Integer 2 2"), ("AsInteger(True)", "Integer 2 -1"),
        ("AsDouble(CInt(3))", "Double 5 3"), ('AsDouble("1.25")', "Double 5 1.25"),
        ("AsByte(254.5)", "Byte 17 254"), ("AsBoolean(5)", "Boolean 11 True"),
        ("AsBoolean(0)", "Boolean 11 False"), ("AsCurrency(1.23456)", "Currency 6 1.2346"),
        ("AsSingle(0.5)", "Single 4 0.5"),
    ]),
    # Variant Integer arithmetic widens past 32767; / gives a Double; \ and Mod round their operands
    # and keep the sign of the dividend; comparisons give Booleans.
    "arithmetic": (ARITHMETIC, "", [
        ("Dbl(CInt(100))", "Integer 2 200"), ("Dbl(CInt(20000))", "Long 3 40000"),
        ("Neg(5)", "Integer 2 -5"), ("Neg(CInt(-32768))", "Long 3 32768"),
        ("Divide(7, 2)", "Double 5 3.5"), ("Divide(6, 2)", "Double 5 3"),
        ("IntDiv(-7, 2)", "Integer 2 -3"), ("IntDiv(7, -2)", "Integer 2 -3"), ("IntDiv(7.5, 2)", "Long 3 4"),
        ("IntDiv(CLng(-9), 4)", "Long 3 -2"),
        ("Modulo(-7, 2)", "Integer 2 -1"), ("Modulo(7, -2)", "Integer 2 1"), ("Modulo(6.5, 4)", "Long 3 2"),
        ("Lt(1, 2)", "Boolean 11 True"), ("Lt(2.5, 2)", "Boolean 11 False"),
        ("Cmp(1, 2)", "String 8 FalseTrueTrueFalseTrueFalse"), ("Cmp(Empty, 0)", "String 8 TrueFalseFalseFalseTrueTrue"),
    ]),
    # A Function's own name: Empty or the typed default when never assigned, readable as a variable,
    # assigned several times and in a loop; Exit Function, one-line If ... Else, ElseIf chains.
    "function_name_and_flow": (NAME, "", [
        ("Blank(1)", "Empty 0 "), ("Zero(1)", "Long 3 0"), ("No(1)", "Boolean 11 False"),
        ("Unset(1)", "Double 5 0"), ("L(2.5)", "Long 3 2"), ("Again(3)", "Integer 2 8"),
        ("SumTo(4)", "Integer 2 10"), ("SumTo(300)", "Long 3 45150"), ("Early(1)", "Integer 2 1"),
        ("Early(0)", "Integer 2 2"), ("Sign(-3)", "Integer 2 -1"), ("Sign(3)", "Integer 2 1"),
        ("Grade(95)", "Integer 2 4"), ("Grade(85)", "Integer 2 3"), ("Grade(70)", "Integer 2 2"),
        ("Grade(10)", "Integer 2 0"),
    ]),
    "recursion": (RECURSION, "", [
        ("Fib(20)", "Integer 2 6765"), ("Fib(24)", "Long 3 46368"), ("Fact(10)", "Long 3 3628800"),
        ("Fact(13)", "Double 5 6227020800"), ("IsEven(10)", "Boolean 11 True"), ("IsOdd(10)", "Boolean 11 False"),
        ("IsOdd(7)", "Boolean 11 True"),
    ]),
    # ByRef reaches the caller's variable only when it is passed as a variable; an expression, a
    # parenthesised variable and ByVal hand a copy. Down hands acc on at every depth.
    # A typed variable bound to a Variant parameter stays of its type: the store converts.
    "byref_and_byval": (BYREF, "x = 1\nacc = 0\ns = 1\nDown 5, acc\nDim t As Long", [
        ("Bump(x)", "Integer 2 20"), ("x", "Integer 2 2"), ("Bump(x + 0)", "Integer 2 30"), ("x", "Integer 2 2"),
        ("Bump((x))", "Integer 2 30"), ("x", "Integer 2 2"), ("BumpVal(x)", "Integer 2 30"), ("x", "Integer 2 2"),
        ("acc", "Integer 2 15"), ("Both(s, s)", "Integer 2 12"), ("s", "Integer 2 6"),
        ("Store(t)", "String 8 Long"), ("t", "Long 3 3"),
    ]),
}


@pytest.mark.parametrize("case", sorted(RESULTS))
def test_results_and_their_types(case):
    procedures, setup, table = RESULTS[case]
    assert outcomes(procedures, setup, [e for e, _ in table]) == [want for _, want in table]


RATIO = "Function Ratio(a, b)\nRatio = a / b\nreached = True\nEnd Function"

# A failure inside a callee: its message and number, and the callee's statement as its place (the
# line is that of the statement quoted).
FAILURES = [
    ("Function Dbl(a As Integer) As Integer\nDbl = a * 2\nEnd Function", "x = Dbl(20000)",
     "Overflow", 6, "Dbl = a * 2", "Dbl"),
    ("Function Grow(a)\nDim b As Integer\nb = a * 2\nGrow = b\nEnd Function", "x = Grow(20000)",
     "Overflow", 6, "b = a * 2", "Grow"),
    (RATIO, "x = Ratio(1, 0)", "Division by zero", 11, "Ratio = a / b", "Ratio"),
    ("Function Q(a, b)\nQ = a \\ b\nEnd Function", "x = Q(1, 0)", "Division by zero", 11, "Q = a \\ b", "Q"),
    ("Function M(a, b)\nM = a Mod b\nEnd Function", "x = M(1, 0)", "Division by zero", 11, "M = a Mod b", "M"),
    # A Variant parameter bound to the caller's Integer: the store the Integer cannot hold fails.
    ("Function Grow2(v)\nv = v * 20000\nGrow2 = v\nEnd Function", "Dim s As Integer\ns = 2\nx = Grow2(s)",
     "Overflow", 6, "v = v * 20000", "Grow2"),
    ("Function AddOne(a)\nAddOne = a + 1\nEnd Function", 'x = AddOne("abc")',
     "Type mismatch", 13, "AddOne = a + 1", "AddOne"),
    # Twenty calls deep, reached through a caller that is itself a Function.
    ("Function Outer(n)\nOuter = Down(n) + 1\nEnd Function\n"
     "Function Down(n)\nIf n = 0 Then\nDown = 1 / n\nElse\nDown = Down(n - 1)\nEnd If\nEnd Function",
     "x = Outer(20)", "Division by zero", 11, "Down = 1 / n", "Down"),
]


@pytest.mark.parametrize("procedures, body, message, number, statement, procedure", FAILURES)
def test_a_failure_in_a_callee_names_the_callee_s_statement(procedures, body, message, number, statement,
                                                             procedure):
    code = f"Dim reached\nSub Main()\n{body}\nEnd Sub\n{procedures}\n"
    line = code.split("\n").index(statement) + 1
    with pytest.raises(RuntimeError) as info:
        vorpane.Vm().run(code, "Main")
    e = info.value
    assert (e.args, e.vba_number, e.vba_line, e.vba_procedure) == ((message,), number, line, procedure)


# The caller's handler takes the callee's failure: the callee stops at its failing statement, the
# assignment of the call's result never happens, and the caller goes on.
TRAPPED = [
    ("On Error Resume Next\nx = 5\nx = Ratio(1, 0)\nCells(1, 1) = Err.Number\nCells(1, 2) = x\n"
     "Cells(1, 3) = reached\nCells(1, 4) = Err.Description", [11, 5, None, "Division by zero"]),
    ("On Error GoTo Fail\nx = Ratio(1, 0)\nCells(1, 1) = 1\nExit Sub\nFail:\nCells(1, 2) = Err.Number\n"
     "Cells(1, 3) = reached\nCells(1, 4) = Err.Description", [None, 11, None, "Division by zero"]),
    # The callee's own Resume Next keeps the failure inside it: the callee goes on, its result is
    # what it last stored.
    ("x = Safe(1, 0)\nCells(1, 2) = x\nCells(1, 3) = reached\nCells(1, 4) = TypeName(x)",
     [None, 7, True, "Integer"]),
]


@pytest.mark.parametrize("body, row", TRAPPED)
def test_the_caller_s_handler_takes_the_callee_s_failure(body, row):
    procedures = RATIO + "\nFunction Safe(a, b)\nOn Error Resume Next\nSafe = 7\nSafe = a / b\nreached = True\nEnd Function"
    result = vorpane.run_macro(f"Dim reached\nSub Main()\n{body}\nEnd Sub\n{procedures}\n", "Main")
    assert [result.get((1, k)) for k in range(1, 5)] == row


DEEP = "Function Deep(n)\nDeep = Deep(n + 1) + 1\nEnd Function"
ADD_ONE = "Function AddOne(a)\nAddOne = a + 1\nEnd Function"
SPIN = ADD_ONE + "\nFunction Spin(n)\nFor i = 1 To n\nSpin = AddOne(Spin)\nNext\nEnd Function"
FIB = "Function Fib(n)\nIf n < 2 Then\nFib = n\nElse\nFib = Fib(n - 1) + Fib(n - 2)\nEnd If\nEnd Function"


def depth_message(depth, limit):
    return (f"BUDGET: VBA call depth limit exceeded ({depth}; maximum is {limit}, "
            "raise it with set_budgets(max_call_depth=...))")


def instruction_message(count, limit):
    return (f"BUDGET: VBA instruction limit exceeded ({count}; maximum is {limit}, "
            "raise it with set_budgets(max_instructions=...))")


# Budgets stop calls that go on too long or too deep, even under the caller's On Error; the place is
# the statement (quoted) whose call or count passed the limit.
BUDGETS = [
    ({"max_call_depth": 40}, "x = Deep(1)", DEEP, depth_message(41, 40), "Deep = Deep(n + 1) + 1", "Deep"),
    ({"max_call_depth": 40}, "On Error Resume Next\nx = Deep(1)", DEEP, depth_message(41, 40),
     "Deep = Deep(n + 1) + 1", "Deep"),
    ({"max_instructions": 5000}, "x = 0\nFor k = 1 To 100000\nx = AddOne(x)\nNext", ADD_ONE,
     instruction_message(5001, 5000), "AddOne = a + 1", "AddOne"),
    ({"max_instructions": 5000}, "x = Spin(100000)", SPIN, instruction_message(5001, 5000), "AddOne = a + 1",
     "AddOne"),
    ({"max_instructions": 5000}, "x = Fib(30)", FIB, instruction_message(5001, 5000), "If n < 2 Then", "Fib"),
]


@pytest.mark.parametrize("budgets, body, procedures, message, statement, procedure", BUDGETS)
def test_budgets_stop_calls(budgets, body, procedures, message, statement, procedure):
    vm = vorpane.Vm()
    vm.set_budgets(**budgets)
    code = f"Sub Main()\n{body}\nEnd Sub\n{procedures}\n"
    with pytest.raises(RuntimeError) as info:
        vm.run(code, "Main")
    e = info.value
    line = code.split("\n").index(statement) + 1
    assert (e.args, e.vba_number, e.vba_line, e.vba_procedure) == ((message,), 1004, line, procedure)
    assert vm.last_termination_class == "runtime_error"
    vm.run(f"Sub Main()\nCells(1, 1) = Fib(10)\nEnd Sub\n{FIB}\n", "Main")  # the next run works
    assert vm.get_cell(1, 1) == 55


# Endless work made of calls stops at the deadline: a loop calling a Function, and a recursion
# (each call makes two more, 60 deep) that would outlast any test.
ENDLESS = {
    "loop": ("x = 0\nDo\nx = AddOne(x) Mod 1000\nLoop", ADD_ONE),
    "recursion": ("x = Tree(60)",
                  "Function Tree(n)\nIf n = 0 Then\nTree = 1\nElse\nTree = Tree(n - 1) + Tree(n - 1) - 1\nEnd If\n"
                  "End Function"),
}


@pytest.mark.parametrize("case", sorted(ENDLESS))
def test_endless_calls_stop_at_the_deadline(case):
    body, procedures = ENDLESS[case]
    vm = vorpane.Vm()
    vm.set_budgets(max_instructions=None)
    with pytest.raises(TimeoutError, match="^TIMEOUT: loop execution exceeded the configured deadline$"):
        vm.run(f"Sub Main()\n{body}\nEnd Sub\n{procedures}\n", "Main", timeout_ms=200)
    assert vm.last_termination_class == "timeout"


def test_parameters_and_locals_hide_module_variables_of_their_names():
    code = ("Dim n\nDim total\nFunction F(n)\nDim total\ntotal = n * 2\nn = n + 1\nF = total\nEnd Function\n"
            "Function G(k)\ntotal = k\nG = total + n\nEnd Function\n"
            "Sub Main()\nn = 10\ntotal = 7\nCells(1, 1) = F(3)\nCells(1, 2) = n\nCells(1, 3) = total\n"
            # Passed by reference, the module variable itself is the parameter; a Function without
            # a local of the name reaches the module variable.
            "Cells(2, 1) = F(n)\nCells(2, 2) = n\nCells(2, 3) = G(1)\nCells(2, 4) = total\nEnd Sub\n")
    result = vorpane.run_macro(code, "Main")
    assert [result.get((1, c)) for c in (1, 2, 3)] == [6, 10, 7]
    assert [result.get((2, c)) for c in (1, 2, 3, 4)] == [20, 11, 12, 1]


CHAIN = ("Sub Main()\nx = Foo(1)\nEnd Sub\nFunction Foo(n)\nFoo = Bar(n) + 1\nEnd Function\n"
         "Function Bar(n)\nBar = n {op}\nEnd Function\n")


@pytest.mark.parametrize("op, records", [
    ("* 2", [("entry", "main", "Sub main"), ("statement", "main", "started"), ("entry", "foo", "Function foo"),
             ("statement", "foo", "started"), ("entry", "bar", "Function bar"), ("statement", "bar", "started"),
             ("exit", "bar", "Function bar"), ("exit", "foo", "Function foo"), ("exit", "main", "Sub main")]),
    # A failure is recorded by every procedure it leaves: its message, then the procedure.
    ("/ 0", [("entry", "main", "Sub main"), ("statement", "main", "started"), ("entry", "foo", "Function foo"),
             ("statement", "foo", "started"), ("entry", "bar", "Function bar"), ("statement", "bar", "started"),
             ("failure", "bar", "Division by zero"), ("failure", "bar", "Function bar"),
             ("failure", "foo", "Division by zero"), ("failure", "foo", "Function foo"),
             ("failure", "main", "Division by zero"), ("failure", "main", "Sub main")]),
])
def test_the_trace_of_a_call_chain(op, records):
    code = CHAIN.format(op=op)
    vm = vorpane.Vm()
    vm.enable_trace("run", "hash")
    try:
        vm.run(code, "Main")
    except RuntimeError as e:
        assert e.args == ("Division by zero",)
    events = vm.take_trace()
    assert [(e["kind"], e["procedure"], e["detail"]) for e in events] == records
    assert [e["sequence"] for e in events] == list(range(len(records)))
    statements = [code[e["span"]["start"]:e["span"]["end"]].strip() for e in events if e["kind"] == "statement"]
    assert statements == ["x = Foo(1)", "Foo = Bar(n) + 1", f"Bar = n {op}"]


# Calls mixing forms: a Function that computes many times before one of its calls fails, one that
# calls a VBA function or hands its ByRef parameter to a Function that stores into it, one whose
# argument turns to a text; every effect before the failure stays and every result is VBA's.
MIXED = [
    # The 182nd square overflows the Integer result: the caller's handler sees the sum so far.
    ("Function Sq(n As Integer) As Integer\nSq = n * n\nEnd Function",
     "t = 0\nOn Error GoTo Fail\nFor i = 1 To 300\nt = t + Sq(i)\nNext\nExit Sub\nFail:\n"
     "Cells(1, 1) = i\nCells(1, 2) = t\nCells(1, 3) = Err.Number\nCells(1, 4) = TypeName(t)",
     [182, 1992991, 6, "Long"]),
    ("Function Half(n)\nHalf = Helper(n) / 2\nEnd Function\nFunction Helper(n)\nHelper = Abs(n)\nEnd Function",
     "t = 0\nFor i = 1 To 3\nt = t + Half(-8 * i)\nNext\nCells(1, 1) = t\nCells(1, 2) = TypeName(t)", [24, "Double"]),
    ("Function Outer(n)\nOuter = Bump(n) + n\nEnd Function\nFunction Bump(x)\nx = x + 1\nBump = 0\nEnd Function",
     "a = 5\nr = Outer(a)\nb = 1\nr2 = Outer(b)\nCells(1, 1) = r\nCells(1, 2) = a\nCells(1, 3) = r2\nCells(1, 4) = b",
     [6, 6, 2, 2]),
    # Typed variables handed by reference to Variant parameters: one only read, one stored into (the
    # Integer variable refuses 40000 where the store is made, inside the callee).
    ("Function Band(total)\nIf total >= 40 Then\nBand = 3\nElse\nBand = 1\nEnd If\nEnd Function\n"
     "Function Grow(v)\nv = v * 8\nGrow = v\nEnd Function",
     "Dim t As Double, k As Integer\nt = 42.5\nk = 5000\nr = Band(t) + Band(t - 40)\nOn Error Resume Next\n"
     "g = Grow(k)\nCells(1, 1) = r\nCells(1, 2) = TypeName(t) & t\nCells(1, 3) = Err.Number\n"
     "Cells(1, 4) = k\nCells(1, 5) = Grow(t)\nCells(1, 6) = t",
     [4, "Double42.5", 6, 5000, 340, 340]),
    ("Function Twice(n)\nTwice = n * 2\nEnd Function",
     't = 0\nFor i = 1 To 3\nt = t + Twice(i)\nNext\nu = Twice("4")\nv = Twice(2.5)\n'
     "Cells(1, 1) = t\nCells(1, 2) = u\nCells(1, 3) = TypeName(u)\nCells(1, 4) = v", [12, 8, "Double", 5]),
]


@pytest.mark.parametrize("procedures, body, row", MIXED)
def test_mixed_calls_keep_every_effect(procedures, body, row):
    result = vorpane.run_macro(f"Sub Main()\n{body}\nEnd Sub\n{procedures}\n", "Main")
    assert [result.get((1, k)) for k in range(1, len(row) + 1)] == row


# One call site run again and again (a loop in the caller): its later calls go from the site to the
# callee at once, and must bind, copy, fail and write back as its first one did.
REPEATED = [
    # The callee hands its parameter to one that stores into it: the caller's variable grows.
    ("Function Outer(n)\nOuter = Bump(n) + n\nEnd Function\nFunction Bump(x)\nx = x + 1\nBump = 0\nEnd Function",
     "a = 5\nFor i = 1 To 3\nr = Outer(a)\nNext\nCells(1, 1) = r\nCells(1, 2) = a", [8, 8]),
    # ... to one that stores into it in a loop.
    ("Function Outer(n)\nOuter = Twice(n)\nEnd Function\n"
     "Function Twice(x)\nFor j = 1 To 2\nx = x + 1\nNext\nTwice = x * 2\nEnd Function",
     "a = 5\nFor i = 1 To 3\nr = Outer(a)\nNext\nCells(1, 1) = r\nCells(1, 2) = a", [22, 11]),
    # The callee stores into its own parameter, bound to a Variant and to a typed variable.
    ("Function Bump(x)\nx = x + 1\nBump = x * 10\nEnd Function",
     "Dim k As Long\na = 1\nk = 1\nFor i = 1 To 3\nr = Bump(a) + Bump(k)\nNext\n"
     "Cells(1, 1) = r\nCells(1, 2) = a\nCells(1, 3) = k & TypeName(k)", [80, 4, "4Long"]),
    # A constant named as the argument passes a copy, whatever the callee stores.
    ("Const K = 3\nFunction Bump(x)\nx = x + 1\nBump = x * 10\nEnd Function",
     "t = 0\nFor i = 1 To 3\nt = t + Bump(K)\nNext\nCells(1, 1) = t\nCells(1, 2) = K", [120, 3]),
    # A later call's argument is a text, then numbers again.
    ("Function Twice(n)\nTwice = n * 2\nEnd Function",
     't = 0\nFor i = 1 To 3\nIf i = 2 Then x = "7" Else x = i\nt = t + Twice(x)\nNext\n'
     "Cells(1, 1) = t\nCells(1, 2) = TypeName(t)", [22, "Double"]),
    # One variable given to both parameters, and expressions and parenthesised names.
    ("Function Both(a, b)\nBoth = a * 10 + b\nEnd Function",
     "t = 0\nx = 1\nFor i = 1 To 3\nt = t + Both(x, x) + Both((x), x + 1)\nx = x + 1\nNext\nCells(1, 1) = t", [135]),
    # An object given to a Variant parameter binds as the object, on every call.
    ("Function Cnt(x)\nCnt = 1\nEnd Function",
     "Set c = New Collection\nc.Add 5\nt = 0\nFor i = 1 To 3\nt = t + Cnt(c)\nNext\nCells(1, 1) = t", [3]),
    # A typed parameter converts each call's argument (the third does not fit an Integer); the
    # Variant sum of two Integer results widens to a Long.
    ("Function Small(ByVal n As Integer) As Integer\nSmall = n + 1\nEnd Function",
     "t = 0\nOn Error Resume Next\nFor i = 1 To 3\nt = t + Small(i * 15000)\nNext\n"
     "Cells(1, 1) = t\nCells(1, 2) = Err.Number\nCells(1, 3) = TypeName(t)", [45002, 6, "Long"]),
]


@pytest.mark.parametrize("procedures, body, row", REPEATED)
def test_a_call_site_run_again_binds_as_its_first_call(procedures, body, row):
    result = vorpane.run_macro(f"Sub Main()\n{body}\nEnd Sub\n{procedures}\n", "Main")
    assert [result.get((1, k)) for k in range(1, len(row) + 1)] == row


def test_a_procedure_defined_again_is_the_one_called():
    vm = vorpane.Vm()
    for value in (1, 2):
        vm.run(f"Sub Main()\nCells(1, 1) = Fib(10) + Base(0)\nEnd Sub\n{FIB}\n"
               f"Function Base(n)\nBase = n + {value}\nEnd Function\n", "Main")
        assert vm.get_cell(1, 1) == 55 + value


def test_many_call_sites_with_calls_in_their_arguments():
    # 300 sites in Functions whose arguments call other Functions, so that sites share the entries
    # their plans are kept in while an argument's call makes its own.
    helpers = "Function Two(a, b)\nTwo = a * 2 + b\nEnd Function\nFunction Inc(a)\nInc = a + 1\nEnd Function\n"
    outers = []
    for k in range(30):
        terms = " + ".join(f"Two(Inc(n + {j}), {k})" for j in range(10))
        outers.append(f"Function Outer{k}(n)\nOuter{k} = {terms}\nEnd Function")
    calls = "\n".join(f"t = t + Outer{k}(i)" for k in range(30))
    code = (f"Sub Main()\nt = 0\nFor i = 1 To 20\n{calls}\nNext\nCells(1, 1) = t\nEnd Sub\n{helpers}"
            + "\n".join(outers) + "\n")
    expected = sum(sum((i + j + 1) * 2 + k for j in range(10)) for k in range(30) for i in range(1, 21))
    assert vorpane.run_macro(code, "Main").get((1, 1)) == expected
