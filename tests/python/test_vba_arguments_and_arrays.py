"""Arguments and arrays as VBA treats them: ByRef arguments bound by position whatever the names
on either side, Optional parameters without a default, fractional subscripts, and arrays of
user-defined types with their bounds and dimensions. Each macro runs through Vm.run and leaves
its result in module-level r, which Main writes to A1 (or the Err number when it fails)."""

import pytest

from vorpane import Vm


def run_r(main, procedures="", declarations=""):
    source = (f"Dim r\n{declarations}\nSub Main()\nOn Error GoTo Failed\n{main}\n"
              # A text result is written as text (a numeric text would be stored as a number).
              "If TypeName(r) = \"String\" Then r = \"'\" & r\nCells(1, 1).Value = r\n"
              "Exit Sub\nFailed:\nCells(1, 1).Value = \"Err \" & Err.Number\nEnd Sub\n" + procedures)
    vm = Vm()
    vm.run(source, "Main")
    return vm.get_cell(1, 1)


def check(cases, **kwargs):
    wrong = []
    for case in cases:
        *args, expected = case
        got = run_r(*args, **kwargs)
        if got != expected:
            wrong.append((args, got, expected))
    assert not wrong


# --- ByRef by position --------------------------------------------------------------------------

SWAP = "Sub Swap(a, b)\nDim t\nt = a\na = b\nb = t\nEnd Sub\n"

BYREF_CASES = [
    # The callee's parameters share the caller's names, crossed.
    ("Dim a, b\na = 1: b = 2\nSwap b, a\nr = a & \",\" & b", SWAP, "2,1"),
    ("Dim a, b\na = 1: b = 2\nSwap a, b\nr = a & \",\" & b", SWAP, "2,1"),
    ("Dim x, y\nx = 1: y = 2\nSwap x, y\nr = x & \",\" & y", SWAP, "2,1"),
    ("Dim a, b\na = 1: b = 2\nSwap b:=a, a:=b\nr = a & \",\" & b", SWAP, "2,1"),
    # A typed caller variable under a parameter's name keeps its type.
    ("Dim n As Long\nn = 1\nAddHalf n\nr = n & TypeName(n)", "Sub AddHalf(n)\nn = n + 1.5\nEnd Sub\n", "2Long"),
    # The same variable passed twice: both parameters are that variable.
    ("Dim x\nx = 1\nBoth x, x\nr = x & \",\" & r", "Sub Both(a, b)\na = 5\nr = b\nEnd Sub\n", "5,5"),
    # Recursion passing a parameter on by reference, under the same name at every depth.
    ("Dim total\ntotal = 0\nSumTo 4, total\nr = total",
     "Sub SumTo(n, total)\ntotal = total + n\nIf n > 1 Then SumTo n - 1, total\nEnd Sub\n", 10),
    ("Dim s\ns = \"\"\nDigits 3, s\nr = s",
     "Sub Digits(n, s)\nIf n = 0 Then Exit Sub\nDigits n - 1, s\ns = s & n\nEnd Sub\n", "123"),
    # A Function with parameters named like the caller's variables.
    ("Dim a, b\na = 3: b = 4\nr = Twice(b, a) & \",\" & a & \",\" & b",
     "Function Twice(a, b)\na = a * 2\nb = b * 2\nTwice = a + b\nEnd Function\n", "14,6,8"),
]


def test_byref_binds_the_argument_at_its_position():
    check(BYREF_CASES)


def test_byref_module_variable_passed_to_callee_with_a_local_of_its_name():
    # g is module-level; the callee has its own g, which must not take the argument's writes.
    procedures = ("Sub Inc(n)\nDim g\ng = 100\nn = n + 1\nEnd Sub\n"
                  "Function ReadG()\nReadG = g\nEnd Function\n")
    assert run_r("g = 1\nInc g\nr = ReadG() & \",\" & g", procedures, declarations="Dim g") == "2,2"
    # Module-level variables under the parameters' names, crossed.
    assert run_r("g = 1: h = 2\nSwapG g, h\nr = g & \",\" & h",
                 "Sub SwapG(h, g)\nDim t\nt = h\nh = g\ng = t\nEnd Sub\n",
                 declarations="Dim g\nDim h") == "2,1"


# --- Optional without a default -----------------------------------------------------------------

OPTIONAL_PROCS = """
Function V(Optional x)
  V = IsMissing(x) & "|" & TypeName(x)
End Function
Function L(Optional n As Long)
  L = n & "|" & IsMissing(n) & "|" & TypeName(n)
End Function
Function Txt(Optional s As String, Optional b As Boolean, Optional d As Double)
  Txt = "[" & s & "]" & b & d
End Function
Function D(Optional v = 5)
  D = v & "|" & IsMissing(v)
End Function
Function C(Optional items As Collection)
  C = items Is Nothing
End Function
Sub Sb(a, Optional b)
  r = a & IsMissing(b)
End Sub
"""

OPTIONAL_CASES = [
    ("r = V()", "True|Empty"),
    ("r = V(7)", "False|Integer"),
    ("r = V(x:=Empty)", "False|Empty"),
    ("r = L()", "0|False|Long"),
    ("r = L(3)", "3|False|Long"),
    ("r = Txt()", "[]False0"),
    ("r = Txt(b:=True)", "[]True0"),
    ("r = D()", "5|False"),
    ("r = C()", True),
    ("Sb 1", "1True"),
    ("Call Sb(1, 2)", "1False"),
]


def test_optional_without_default():
    check([(main, OPTIONAL_PROCS, expected) for main, expected in OPTIONAL_CASES])


def test_required_parameter_still_required():
    with pytest.raises(RuntimeError, match="argument"):
        run_r("r = F()", "Function F(a, Optional b)\nF = 1\nEnd Function\n")


# --- Fractional subscripts ----------------------------------------------------------------------

FILL = "Dim a(0 To 5)\nFor i = 0 To 5: a(i) = i * 10: Next\n"

SUBSCRIPT_CASES = [
    (FILL + "r = a(1.6) & \",\" & a(2.5) & \",\" & a(3.5) & \",\" & a(0.5) & \",\" & a(1.4)", "20,20,40,0,10"),
    (FILL + "a(2.5) = 99: a(4.5) = 77\nr = a(2) & \",\" & a(4)", "99,77"),
    (FILL + "r = a(\"2.5\") & \",\" & a(-0.4)", "20,0"),
    ("Dim m(2, 2)\nm(1.5, 0.5) = 7\nr = m(2, 0)", 7),
    ("v = Array(10, 20, 30)\nr = v(1.5) & \",\" & v(0.5)", "30,10"),
    ("ReDim b(2.5)\nr = UBound(b)", 2),
    ("ReDim b(3.5)\nr = UBound(b)", 4),
    # Rounded past the upper bound: out of range.
    (FILL + "r = a(5.5)", "Err 9"),
    ("Dim c(1 To 2)\nc(0.4) = 1", "Err 9"),
]


def test_fractional_subscripts_round_half_to_even():
    check(SUBSCRIPT_CASES)


# --- Arrays of user-defined types ---------------------------------------------------------------

POINT = "Type Pt\n  x As Long\n  y As Long\nEnd Type\n"

RECORD_ARRAY_CASES = [
    ("Dim pts(1 To 2) As Pt\npts(1).x = 10: pts(2).x = 20\n"
     "r = LBound(pts) & UBound(pts) & \",\" & pts(1).x & \",\" & pts(2).x & \",\" & pts(2).y", "12,10,20,0"),
    ("Dim m(1 To 2, 1 To 3) As Pt\nm(2, 1).x = 1: m(2, 3).x = 3: m(1, 3).x = 5\n"
     "r = m(2, 1).x & m(2, 3).x & m(1, 3).x & m(1, 1).x & UBound(m, 2)", "13503"),
    ("Dim pts(-1 To 1) As Pt\npts(-1).y = 4\nr = pts(-1).y & pts(0).y", "40"),
    ("Dim pts(1 To 2) As Pt\npts(1.5).x = 8\nr = pts(2).x", 8),
    # Outside the bounds, reading or writing: Subscript out of range.
    ("Dim pts(1 To 2) As Pt\npts(3).x = 1", "Err 9"),
    ("Dim pts(1 To 2) As Pt\nr = pts(0).x", "Err 9"),
    ("Dim m(1 To 2, 1 To 3) As Pt\nr = m(3, 1).x", "Err 9"),
    ("Dim m(1 To 2, 1 To 3) As Pt\nm(1, 4).x = 1", "Err 9"),
    ("Dim m(1 To 2, 1 To 3) As Pt\nr = m(1).x", "Err 9"),
    # ReDim keeps the element type; a ByRef field of an element is written back.
    ("Dim pts() As Pt\nReDim pts(1 To 3)\npts(3).x = 6\nr = pts(3).x & pts(3).y & UBound(pts)", "603"),
    ("Dim pts(1 To 2) As Pt\nSetTo pts(2).y, 9\nr = pts(2).y & pts(1).y", "90"),
]


def test_arrays_of_user_types_keep_bounds_and_dimensions():
    procedures = "Sub SetTo(v, n)\nv = n\nEnd Sub\n"
    wrong = []
    for main, expected in RECORD_ARRAY_CASES:
        got = run_r(main, procedures, declarations=POINT)
        if got != expected:
            wrong.append((main, got, expected))
    assert not wrong


def test_module_level_array_of_user_types_has_two_dimensions():
    declarations = POINT + "Dim grid(1 To 2, 1 To 3) As Pt"
    assert run_r("grid(2, 1).x = 1: grid(2, 3).x = 3\nr = grid(2, 1).x & grid(2, 3).x & grid(1, 1).x",
                 declarations=declarations) == "130"
    assert run_r("r = grid(3, 1).x", declarations=declarations) == "Err 9"
