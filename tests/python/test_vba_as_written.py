"""Macros written the way VBA code is usually written: Subs called without Call, Let, Optional
before ByVal, an argument in parentheses, + on two texts, variables declared with a type. Each
macro leaves its result in A1 (with its Python type, so 3 and 3.0 differ), or its failure message
is checked."""

import pytest

import vorpane


def run(body, procedures="", header=""):
    code = f"{header}\nSub Main()\n{body}\nEnd Sub\n{procedures}\n"
    return vorpane.run_macro(code, "Main")


def a1(body, procedures="", header=""):
    value = run(body, procedures, header).get((1, 1))
    return type(value), value


def failure(body, procedures="", header=""):
    with pytest.raises(RuntimeError) as info:
        run(body, procedures, header)
    return info.value.args[0]


SHOW = 'Range("A1").Value = '
HELPER = f"Sub Helper(a, b)\n{SHOW}a & b\nEnd Sub"
BUMP = "Sub Bump(x)\nx = x + 1\nEnd Sub"
POINT = "Type Point\nx As Long\nlabel As String\nEnd Type\nType Segment\nfrom As Point\nEnd Type"

CALLS_WITHOUT_CALL = [
    # The usual call of a Sub: arguments, none, named, and ByRef write-back as with Call.
    ('Helper 1, "x"', HELPER, (str, "1x")),
    ('Helper b:="y", a:=2', HELPER, (str, "2y")),
    ("Ping", f'Sub Ping()\n{SHOW}"ran"\nEnd Sub', (str, "ran")),
    (f"n = 1\nBump n\n{SHOW}n", BUMP, (int, 2)),
    (f"n = 1\nCall Bump(n)\n{SHOW}n", BUMP, (int, 2)),
    # A Function whose result is dropped.
    ("Twice 5", f"Function Twice(n)\n{SHOW}n * 2\nTwice = 0\nEnd Function", (int, 10)),
    # The user's own Sub runs even when its name holds a word of the blocked-effect check.
    ("SaveReport", f'Sub SaveReport()\n{SHOW}"saved"\nEnd Sub', (str, "saved")),
    # Words that name no procedure stay skipped, arguments or not, whatever their arguments call.
    (f'DoEvents\nBeep\nFrobnicate 1, Nosuch(2)\nStop\n{SHOW}"after"', "", (str, "after")),
    # One argument in parentheses is a value: the callee's change does not come back, even ByRef.
    (f"n = 1\nBump (n)\n{SHOW}n", BUMP, (int, 1)),
    (f"n = 1\nBump(n)\n{SHOW}n", BUMP, (int, 1)),
    (f"n = 1\nBump (n)\n{SHOW}n", "Sub Bump(ByRef x)\nx = x + 1\nEnd Sub", (int, 1)),
    (f"n = 1\nTouch(n)\n{SHOW}n", "Function Touch(x)\nx = 9\nEnd Function", (int, 1)),
    # Let is the optional keyword of an assignment.
    (f"Let x = 5\n{SHOW}x", "", (int, 5)),
    (f"Dim a(2)\nLet a(1) = 7\n{SHOW}a(1)", "", (int, 7)),
    ('Let Range("A1").Value = 3', "", (int, 3)),
    # Optional and ByVal in either order.
    ("Call F(5)", f"Sub F(Optional ByVal n As Long = 1)\n{SHOW}n\nEnd Sub", (int, 5)),
    ("F", f"Sub F(Optional ByVal n As Long = 1)\n{SHOW}n\nEnd Sub", (int, 1)),
    (f"a = 1\nF a\n{SHOW}a", "Sub F(Optional ByVal n = 0)\nn = 9\nEnd Sub", (int, 1)),
    (f"a = 1\nF a\n{SHOW}a", "Sub F(Optional ByRef n = 0)\nn = 9\nEnd Sub", (int, 9)),
    (f"a = 1\nF a\n{SHOW}a", "Sub F(ByVal Optional n = 0)\nn = 9\nEnd Sub", (int, 1)),
]


@pytest.mark.parametrize("body, procedures, expected", CALLS_WITHOUT_CALL)
def test_calls_let_and_parameters(body, procedures, expected):
    assert a1(body, procedures) == expected


OPERATORS = [
    ('"a" + "b"', (str, "ab")),
    ('"1" + "2"', (int, 12)),  # the joined text "12" is entered into the cell as a number
    ('"1" + 2', (int, 3)),
    ('1 + "2"', (int, 3)),
    ('"1.5" + True', (float, 0.5)),
    ('"a" & "b"', (str, "ab")),
    ('1 & 2', (int, 12)),
]


@pytest.mark.parametrize("expression, expected", OPERATORS)
def test_plus_joins_two_texts_only(expression, expected):
    assert a1(f"{SHOW}{expression}") == expected


def test_plus_of_a_text_that_is_no_number_and_a_number_still_fails():
    assert failure(f'{SHOW}"a" + 1') == "Type mismatch"


DECLARED = [
    (f"Dim n As Long\nn = 7 / 2\n{SHOW}n", (int, 4)),
    (f"Dim n As Integer\nLet n = 2.5\n{SHOW}n", (int, 2)),
    (f"Dim s As String\ns = 5\n{SHOW}TypeName(s) & s", (str, "String5")),
    (f"Dim d As Double\nd = 3\n{SHOW}d", (float, 3.0)),
    (f"Dim c As Currency\nc = 1.23456\n{SHOW}c", (float, 1.2346)),
    (f"Dim t As Boolean\nt = 5\n{SHOW}t", (bool, True)),
    # Undeclared, Variant and Variant arrays keep what they are given.
    (f"Dim v As Variant\nv = 2.5\n{SHOW}v", (float, 2.5)),
    (f"Dim w\nw = 2.5\n{SHOW}w", (float, 2.5)),
    (f"Dim a(2)\na(1) = 2.5\n{SHOW}a(1)", (float, 2.5)),
    # Elements of typed arrays, fixed and dynamic.
    (f"Dim a(3) As Long\na(1) = 2.6\n{SHOW}a(1)", (int, 3)),
    (f"Dim b() As String\nReDim b(2)\nb(0) = 1.5\n{SHOW}TypeName(b(0)) & b(0)", (str, "String1.5")),
    # Fields of a record, and of the records of an array, by their declared types.
    (f"Dim g As Segment\ng.from.x = 2.5\ng.from.label = 7\n{SHOW}g", (dict, {"from": {"x": 2, "label": "7"}})),
    (f"Dim r(2) As Point\nr(1).x = 3.7\n{SHOW}r(1)", (dict, {"x": 4, "label": ""})),
    # Module-level variables.
    (f"m = 9.6\n{SHOW}m", (int, 10)),
    # The For counter is stored as the declared type, and each step goes on from what it holds.
    (f"Dim d As Double\nFor d = 1 To 2\n{SHOW}d\nNext", (float, 2.0)),
    (f"Dim i As Long\ns = \"\"\nFor i = 1 To 3 Step 0.6\ns = s & i\nNext\n{SHOW}\"'\" & s", (str, "123")),
    (f"Dim t As String\nFor t = 1 To 2\n{SHOW}TypeName(t) & t\nNext", (str, "String2")),
    # Integer arithmetic kept as it is up to the edges of the declared range.
    (f"Dim n As Long\nn = -2147483647 - 1\n{SHOW}n", (int, -2147483648)),
    (f"Dim k As LongLong\nk = 2147483647\nk = k * 4\n{SHOW}k", (int, 8589934588)),
    # A Static variable keeps its type when its value is brought back (1.5 -> 2, 3.5 -> 4).
    ("Tick\nTick", (int, 4)),
    # A parameter is undeclared even when the caller declared its name.
    ('Dim n As Long\nn = 1\nCall Shout("hey")', (str, "hey!")),
]

DECLARED_PROCEDURES = (
    f"Sub Tick()\nStatic k As Long\nk = k + 1.5\n{SHOW}k\nEnd Sub\n"
    f'Sub Shout(n)\nn = n & "!"\n{SHOW}n\nEnd Sub'
)


@pytest.mark.parametrize("body, expected", DECLARED)
def test_declared_variables_convert_what_is_stored(body, expected):
    assert a1(body, DECLARED_PROCEDURES, header=f"{POINT}\nDim m As Long") == expected


DECLARED_FAILURES = [
    ('Dim a As Long\na = "abc"', "Type mismatch"),
    ("Dim b As Byte\nb = 300", "Overflow"),
    ("Dim a(2) As Byte\na(0) = -1", "Overflow"),
    ('Dim g As Segment\ng.from.x = "n"', "Type mismatch"),
    ('Dim r(2) As Point\nr(0).x = "n"', "Type mismatch"),
    ('m = "x"', "Type mismatch"),
    ("Dim i As Integer\nFor i = 32766 To 32768\nNext", "Overflow"),
    ("Dim b As Byte\nFor b = 254 To 256\nNext", "Overflow"),
    ("Dim n As Long\nn = 2147483647 + 1", "Overflow"),
    ('Dim d As Date\nd = "1.5.x"', "Type mismatch"),
]


@pytest.mark.parametrize("body, message", DECLARED_FAILURES)
def test_declared_variables_refuse_what_does_not_convert(body, message):
    assert failure(body, header=f"{POINT}\nDim m As Long") == message


def test_bare_calls_of_procedures_are_checked_before_the_run():
    assert failure("Helper 1", HELPER) == "'helper' expects 2 argument(s), got 1"
    assert failure("Helper 1, Nosuch(2)", HELPER) == "Unknown VBA function: 'nosuch'"


def test_bare_statements_that_name_no_procedure_stay_blocked_effects():
    message = failure('Shell "calc"')
    assert message.startswith("SECURITY: blocked external VBA effect: 'shell' as a bare statement")
    assert failure('Kill "f"').startswith("SECURITY: blocked external VBA effect: 'kill'")


def test_a_class_procedure_calls_its_own_sub_without_call():
    vm = vorpane.Vm()
    counter = (
        'VERSION 1.0 CLASS\nBEGIN\n  MultiUse = -1\nEND\nAttribute VB_Name = "Counter"\n'
        "Private n\nPublic Sub Add(k)\nStep1 k\nEnd Sub\n"
        "Private Sub Step1(k)\nn = n + k\nEnd Sub\n"
        "Public Function Total()\nTotal = n\nEnd Function\n"
    )
    with pytest.raises(RuntimeError):
        vm.run(counter, "Install")  # installs the class; the module has no Sub of that name
    vm.run(f"Sub Main()\nDim c As New Counter\nc.Add 2\nc.Add 3\n{SHOW}c.Total()\nEnd Sub\n", "Main")
    assert vm.get_cell(1, 1) == 5


def test_declarations_do_not_outlive_their_program():
    vm = vorpane.Vm()
    vm.run("Sub First()\nDim q As Long\nq = 1\nEnd Sub\n", "First")
    vm.run(f'Sub Second()\nq = "text"\n{SHOW}q\nEnd Sub\n', "Second")
    assert vm.get_cell(1, 1) == "text"
