"""For loops over a procedure's own numbers that call small numeric Functions: what they
leave in their variables (values and types), where they stop on a failure and at the deadline, as
a user sees them from Python."""

import pytest

import vorpane


def row(body, procedures="", width=None):
    code = f"Sub Main()\n{body}\nEnd Sub\n{procedures}\n"
    result = vorpane.run_macro(code, "Main")
    return [result.get((1, k)) for k in range(1, (width or 1) + 1)]


ID = "Function Id(v)\nId = v\nEnd Function"
SQ = "Function Sq(n As Integer) As Integer\nSq = n * n\nEnd Function"
TRI = ("Function Tri(n) As Long\nDim k As Long\nFor k = n To 1 Step -1\nTri = Tri + Twice(k)\nNext\nEnd Function\n"
       "Function Twice(v)\nTwice = v * 2\nEnd Function")
SHOW = "Cells(1, 1) = s\nCells(1, 2) = TypeName(s)\nCells(1, 3) = i\nCells(1, 4) = TypeName(i)"

LOOPS = [
    # Steps down, past the end: the counter stops one step beyond it.
    ("Dim i As Long\ns = 0\nFor i = 10 To 1 Step -3\ns = s + Id(i)\nNext\n" + SHOW, ID, [22, "Long", -2, "Long"]),
    # No pass at all: the counter holds the start.
    ("Dim i As Long\ns = 0\nFor i = 5 To 1\ns = Id(99)\nNext\n" + SHOW, ID, [0, "Integer", 5, "Long"]),
    # The body moves the counter; the loop goes on from what it holds.
    ("Dim i As Long\ns = 0\nFor i = 1 To 10\ni = Id(i) + 2\ns = s + 1\nNext\n" + SHOW, ID, [4, "Integer", 13, "Long"]),
    # Bounds read once from variables the body changes.
    ("Dim i As Long\ns = 0\nn = 3\nFor i = 1 To n\nn = n + 1\ns = s + Id(i)\nNext\n" + SHOW, ID, [6, "Long", 4, "Long"]),
    # Nested loops, the inner one starting from the outer counter.
    ("s = 0\nFor i = 1 To 3\nFor j = i To 3\ns = s + i * Id(j)\nNext\nNext\nCells(1, 1) = s\nCells(1, 2) = j", ID,
     [25, 4]),
    # Typed variables keep their types; a Long sum of Integer results.
    ("Dim t As Long, k As Integer\nFor k = 1 To 5\nt = t + Sq(k)\nNext\n"
     "Cells(1, 1) = t\nCells(1, 2) = TypeName(t)\nCells(1, 3) = k\nCells(1, 4) = TypeName(k)", SQ,
     [55, "Long", 6, "Integer"]),
    # A Variant sum of Integers widens to a Long past 32767.
    ("Dim i As Integer\ns = 0\nFor i = 1 To 300\ns = s + Id(i)\nNext\n" + SHOW, ID, [45150, "Long", 301, "Integer"]),
    # A loop inside a Function, counting down.
    ("s = Tri(100)\nCells(1, 1) = s\nCells(1, 2) = TypeName(s)", TRI, [10100, "Long"]),
    # If inside the loop, and a Double accumulated.
    ("Dim i As Long\ns = 0\nFor i = 1 To 9\nIf i Mod 3 = 0 Then\ns = s + Id(i) / 2\nElseIf i > 7 Then\ns = s - 1\n"
     "Else\ns = s + 1\nEnd If\nNext\n" + SHOW, ID, [13, "Double", 10, "Long"]),
    # An Integer counter passing 32767 overflows where it is stepped: the handler sees the last pass.
    ("Dim k As Integer\ns = 0\nOn Error GoTo Fail\nFor k = 32760 To 32767\ns = s + Id(1)\nNext\nExit Sub\nFail:\n"
     "Cells(1, 1) = s\nCells(1, 2) = k\nCells(1, 3) = Err.Number", ID, [8, 32767, 6]),
    # A callee's overflow under Resume Next skips that pass's statement; the loop goes on.
    ("Dim t\nt = 0\nOn Error Resume Next\nFor i = 180 To 184\nt = t + Sq(i)\nNext\n"
     "Cells(1, 1) = t\nCells(1, 2) = TypeName(t)\nCells(1, 3) = Err.Number\nCells(1, 4) = i", SQ,
     [65161, "Long", 6, 185]),
    # A text bound is read as its number.
    ('s = 0\nn = "4"\nFor i = 1 To n\ns = s + Id(i)\nNext\nCells(1, 1) = s', ID, [10]),
]


@pytest.mark.parametrize("body, procedures, expected", LOOPS)
def test_loops_leave_what_vba_leaves(body, procedures, expected):
    assert row(body, procedures, len(expected)) == expected


def test_a_loop_over_module_variables_and_the_entry_macro_s_variables():
    vm = vorpane.Vm()
    vm.run("Dim m\nSub Main()\nm = 0\ns = 0\nFor i = 1 To 4\nm = m + i\ns = s + Id(m)\nNext\nCells(1, 1) = m\nEnd Sub\n"
           + ID, "Main")
    assert vm.get_cell(1, 1) == 10
    assert vm.variables() == {"s": 20, "i": 5}


def test_a_long_loop_stops_at_the_deadline():
    vm = vorpane.Vm()
    vm.set_budgets(max_instructions=None)
    with pytest.raises(TimeoutError, match="^TIMEOUT: loop execution exceeded the configured deadline$"):
        vm.run("Sub Main()\ns = 0\nFor i = 1 To 2000000000\ns = Id(s + i) Mod 7\nNext\nEnd Sub\n" + ID, "Main",
               timeout_ms=200)
    assert vm.last_termination_class == "timeout"
