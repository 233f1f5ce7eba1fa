"""VBA nesting as a hostile macro can write it: source nested 100,000 deep (parentheses, unary and
binary operator chains, blocks, calls, indexes), recursion with the call-depth budget raised far past
what the stack holds, and run-time structures 300,000 deep whose release or walk could recurse
(Collections holding the previous one, class instances linked by a field, with and without
Class_Terminate, Variant arrays each holding the previous one). Each ends with a result or a clear
error; the shapes run in child processes under a wall-clock limit and an address-space limit, so a
crash fails the test instead of ending the run."""
import json
import subprocess
import sys
import textwrap

import pytest

resource = pytest.importorskip("resource")

DEEP = 100_000
LONG = 300_000

# The child limits its address space, then runs each (classes, source, call depth) of the JSON on
# its standard input as macro A in a Vm of its own and prints one line per shape: A1 and B1 after
# the run, or the error's kind and message.
CHILD = textwrap.dedent("""
    import json, resource, sys
    import vorpane

    def address_space():
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith("VmSize:"):
                    return int(line.split()[1]) * 1024

    shapes = json.loads(sys.stdin.read())
    resource.setrlimit(resource.RLIMIT_AS, (address_space() + (2048 << 20), resource.RLIM_INFINITY))
    for classes, source, depth in shapes:
        vm = vorpane.Vm()
        vm.set_budgets(max_instructions=10**9, max_call_depth=depth)
        for cls in classes:
            try:
                vm.run(cls, "Install")
            except RuntimeError:
                pass
        try:
            vm.run(source, "A", timeout_ms=60_000)
            outcome = repr((vm.get_cell(1, 1), vm.get_cell(1, 2)))
        except Exception as e:
            outcome = type(e).__name__ + ": " + str(e)
        print(outcome, flush=True)
""")


def run_shapes(shapes, timeout=600):
    inputs = [[classes, source, depth] for classes, source, depth in shapes]
    out = subprocess.run([sys.executable, "-W", "ignore", "-c", CHILD], input=json.dumps(inputs), capture_output=True,
                         text=True, timeout=timeout)
    lines = out.stdout.splitlines()
    assert out.returncode == 0, (out.returncode, len(lines), out.stderr[-2000:])
    return lines


def sub(body, *procedures):
    return "Sub A()\n" + body + "\nEnd Sub\n" + "".join(procedures)


def class_module(name, body):
    return f'VERSION 1.0 CLASS\nBEGIN\n  MultiUse = -1\nEND\nAttribute VB_Name = "{name}"\n{body}'


def to_a1(expression):
    return sub('Range("A1").Value = ' + expression)


NESTED = "VBA expression is nested too deeply (maximum depth is 1000)"
BLOCKS = "VBA source is nested too deeply (maximum depth is 200)"
F = "Function F(x)\nF = x + 1\nEnd Function\n"

# Source nested DEEP levels: the parser refuses each before anything recurses that deep.
SOURCE_SHAPES = {
    "parentheses": (to_a1("(" * DEEP + "1" + ")" * DEEP), BLOCKS),
    "unary minus": (to_a1("-" * DEEP + "1"), NESTED),
    "Not": (to_a1("Not " * DEEP + "True"), NESTED),
    "plus": (to_a1("+".join(["1"] * DEEP)), NESTED),
    "mixed operators": (to_a1("1" + "".join(("+1", "*1", "-1", "/1")[i % 4] for i in range(DEEP))), NESTED),
    "concatenation": (to_a1("&".join(['"a"'] * DEEP)), NESTED),
    "And": (to_a1(" And ".join(["True"] * DEEP)), NESTED),
    "comparison": (to_a1("=".join(["1"] * DEEP)), NESTED),
    "If": (sub("If True Then\n" * DEEP + "x = 1\n" + "End If\n" * DEEP), BLOCKS),
    "single-line If": (sub("If True Then " * DEEP + "x = 1"), BLOCKS),
    "For": (sub("".join(f"For i{k} = 1 To 1\n" for k in range(DEEP)) + "Next\n" * DEEP), BLOCKS),
    "Do": (sub("Do\n" * DEEP + "Exit Do\n" + "Loop\n" * DEEP), BLOCKS),
    "With": (sub("With Application\n" * DEEP + "End With\n" * DEEP), BLOCKS),
    "Select": (sub("Select Case 1\nCase 1\n" * (DEEP // 2) + "End Select\n" * (DEEP // 2)), BLOCKS),
    "calls": (sub('Range("A1").Value = ' + "F(" * DEEP + "1" + ")" * DEEP, F), BLOCKS),
    "builtin calls": (to_a1("Abs(" * DEEP + "1" + ")" * DEEP), BLOCKS),
    "indexes": (sub('Dim a(5)\nRange("A1").Value = ' + "a(" * DEEP + "0" + ")" * DEEP), BLOCKS),
    "member chain": (to_a1('Range("B1")' + ".Offset(0, 0)" * DEEP + ".Row"), NESTED),
    "index chain": (to_a1("h" + "(0)" * DEEP), NESTED),
}


def test_source_nested_100000_deep_is_a_syntax_error():
    lines = run_shapes([([], source, 256) for source, _ in SOURCE_SHAPES.values()])
    for (name, (_, message)), line in zip(SOURCE_SHAPES.items(), lines, strict=True):
        assert line.startswith("SyntaxError: " + message), (name, line)


# Recursion asking for a million levels: the depth is clamped to what the stack holds.
RECURSION = {
    "Function": sub('Range("A1").Value = R(1000000)', "Function R(n)\nIf n = 0 Then R = 0 Else R = R(n - 1) + 1\n"
                    "End Function\n"),
    "Sub": sub("S 1000000", "Sub S(n)\nIf n > 0 Then S n - 1\nEnd Sub\n"),
    "through a class": sub('Dim o As New Node\nRange("A1").Value = o.Down(1000000)'),
}
NODE = class_module("Node", "Public Nxt As Object\nPublic Function Down(n)\nIf n = 0 Then Down = 0 Else Down = Down(n - 1)\n"
                    "End Function\n")


def test_recursion_past_the_stack_is_the_call_depth_error():
    lines = run_shapes([([NODE], source, 10**6) for source in RECURSION.values()])
    for name, line in zip(RECURSION, lines, strict=True):
        assert line.startswith("RuntimeError: BUDGET: VBA call depth limit exceeded ("), (name, line)


CHAIN = f"Dim h\nh = 1\nFor i = 1 To {LONG}\nh = Array(h)\nNext\n"
COLLECTIONS = (f"Dim p As Collection, c As Collection\nFor i = 1 To {LONG}\nSet c = New Collection\n"
               "If i > 1 Then c.Add p\nSet p = c\nNext\n")
DICTIONARIES = (f"Dim p, d\nFor i = 1 To {LONG}\nSet d = New Scripting.Dictionary\nIf i > 1 Then d.Add 1, p\n"
                "Set p = d\nNext\n")
TERMINATING = class_module("TNode", 'Public Nxt As Object\nPrivate Sub Class_Terminate()\n'
                           'Range("B1").Value = Range("B1").Value + 1\nEnd Sub\n')


def instances(kind, drop):
    return (f"Dim p As {kind}, n As {kind}\nFor i = 1 To {LONG}\nSet n = New {kind}\nSet n.Nxt = p\nSet p = n\nNext\n"
            + ("Set n = Nothing\nSet p = Nothing\n" if drop else ""))


DONE = 'Range("A1").Value = "done"'
# Structures LONG deep, dropped, walked or handed on: each ends with a result or VBA's error.
RUN_TIME_SHAPES = {
    "Collections dropped": (COLLECTIONS + "Set c = Nothing\nSet p = Nothing\n" + DONE, "('done', None)"),
    "Collections left at the end": (COLLECTIONS + DONE, "('done', None)"),
    "Dictionaries dropped": (DICTIONARIES + "Set d = Nothing\nSet p = Nothing\n" + DONE, "('done', None)"),
    "instances dropped": (instances("Node", True) + DONE, "('done', None)"),
    "instances left at the end": (instances("Node", False) + DONE, "('done', None)"),
    # Every handler runs, once.
    "instances with Class_Terminate dropped": (instances("TNode", True) + DONE, f"('done', {LONG})"),
    "arrays dropped": (CHAIN + "h = 0\n" + DONE, "('done', None)"),
    "arrays left at the end": (CHAIN + DONE, "('done', None)"),
    "arrays tested": (CHAIN + 'Range("A1").Value = IsArray(h) & IsArray(h(0)) & TypeName(h)', "('TrueTrueVariant()', None)"),
    "arrays copied and changed": (CHAIN + "g = h\ng(0) = 5\nh = 0\n" + 'Range("A1").Value = g(0)', "(5, None)"),
    "arrays walked": (CHAIN + "n = 0\nFor Each v In h\nn = n + 1\nNext\n" + 'Range("A1").Value = n', "(1, None)"),
    "arrays in a Collection": (CHAIN + "Dim c As New Collection\nc.Add h\nh = 0\nSet c = Nothing\n" + DONE,
                               "('done', None)"),
    "arrays to a worksheet function": (CHAIN + 'Range("A1").Value = WorksheetFunction.Sum(h)',
                                       "RuntimeError: Unable to get the Sum property of the WorksheetFunction class"),
    "arrays to a cell": (CHAIN + 'Range("A1").Value = h', "RuntimeError: Type mismatch"),
    "arrays to a range": (CHAIN + 'Range("A1:B2").Value = h', "RuntimeError: Type mismatch"),
}


def test_structures_300000_deep_are_dropped_walked_and_refused_without_a_crash():
    lines = run_shapes([([NODE, TERMINATING], sub(body), 256) for body, _ in RUN_TIME_SHAPES.values()])
    for (name, (_, expected)), line in zip(RUN_TIME_SHAPES.items(), lines, strict=True):
        assert line == expected, (name, line)


@pytest.mark.parametrize("statement", ["Debug.Print h", 'Range("A1").Value = CStr(h)', 'Range("A1").Value = Join(h)',
                                       "MsgBox h", "Dim d\nSet d = New Scripting.Dictionary\nd.Add h, 1"])
def test_arrays_300000_deep_printed_or_joined_end_cleanly(statement):
    [line] = run_shapes([([], sub(CHAIN + statement), 256)])
    assert line.startswith(("(", "RuntimeError: ")), line
