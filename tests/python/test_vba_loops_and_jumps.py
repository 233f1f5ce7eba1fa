"""For loop counters as VBA leaves them, jumps out of loops and With blocks, and single-line If
statements with an Else If or colon-separated Else parts. Each macro runs through Vm.run and writes
the variables it computed to the first row of the sheet, which the test reads back."""

import pytest

from vorpane import Vm


def run_vars(body, names, prelude="", procedures=""):
    """Runs `prelude` and `body` in Sub Main, then writes each of `names` to row 1, with the Err.Number
    of a failure in the body last, and reads them back."""
    writes = "\n".join(f"Cells(1, {i + 1}).Value = {name}" for i, name in enumerate(names))
    source = (f"Sub Main()\n{prelude}\nOn Error GoTo Failed\n{body}\nFailed:\n{writes}\n"
              f"Cells(1, {len(names) + 1}).Value = Err.Number\nEnd Sub\n{procedures}")
    vm = Vm()
    vm.run(source, "Main")
    return tuple(vm.get_cell(1, c) for c in range(1, len(names) + 2))


def check(cases, names, prelude=""):
    wrong = []
    for body, expected in cases:
        got = run_vars(body, names, prelude)
        if got != expected or any(type(g) is not type(e) for g, e in zip(got, expected)):
            wrong.append((body, got, expected))
    assert not wrong


# --- For loop counters -------------------------------------------------------------------------

# body -> (i, n, Err.Number)
COUNTER_CASES = [
    # Run to the end: one step past it.
    ("For i = 1 To 3\nn = n + 1\nNext", (4, 3, 0)),
    ("For i = 1 To 10 Step 3\nn = n + 1\nNext", (13, 4, 0)),
    ("For i = 5 To 1 Step -2\nn = n + 1\nNext", (-1, 3, 0)),
    ("For i = 1 To 3.5\nn = n + 1\nNext", (4, 3, 0)),
    ("For i = 0 To 1 Step 0.25\nn = n + 1\nNext", (1.25, 5, 0)),
    ("Dim i As Long\nFor i = 1 To 3\nn = n + 1\nNext", (4, 3, 0)),
    ("Dim i As Double\nFor i = 1 To 3\nn = n + 1\nNext", (4.0, 3, 0)),
    # No pass at all: the start is still assigned.
    ("i = 7\nFor i = 3 To 1\nn = n + 1\nNext", (3, 0, 0)),
    ("i = 7\nFor i = 0.5 To 0.25\nn = n + 1\nNext", (0.5, 0, 0)),
    # The body steers the loop through the counter.
    ("For i = 1 To 5\nn = n + 1\nIf i = 2 Then i = 10\nNext", (11, 2, 0)),
    ("For i = 1 To 3\nn = n + 1\nIf n = 2 Then i = 0\nNext", (4, 5, 0)),
    ("For i = 1 To 3\nn = n + 1\nIf i = 1 Then i = 1.5\nNext", (3.5, 2, 0)),
    ("For i = 0 To 1 Step 0.5\nn = n + 1\nIf n = 1 Then i = 0.75\nNext", (1.25, 1, 0)),
    ("Dim i As Long\nFor i = 1 To 5\nn = n + 1\nIf i = 2 Then i = 10\nNext", (11, 2, 0)),
    # Exit For leaves the counter where it was.
    ("For i = 1 To 10\nIf i = 3 Then Exit For\nn = n + 1\nNext", (3, 2, 0)),
    ("For i = 1 To 2\nFor j = 1 To 5\nIf j = 2 Then Exit For\nn = n + 1\nNext\nNext", (3, 2, 0)),
    # Stepping past the top of the declared range overflows after the last pass (never wraps).
    ("Dim i As Long\nFor i = 2147483646 To 2147483647\nn = n + 1\nNext", (2147483647, 2, 6)),
    ("Dim i As Integer\nFor i = 32766 To 32767\nn = n + 1\nNext", (32767, 2, 6)),
    ("Dim i As Long\nFor i = -2147483647 To -2147483648 Step -1\nn = n + 1\nNext", (-2147483648, 2, 6)),
    ("Dim i As Long\nFor i = 2147483647 To 2147483647\nExit For\nNext", (2147483647, 0, 0)),
]


def test_for_counter_after_the_loop():
    check(COUNTER_CASES, ("i", "n"), "n = 0")


def test_for_counter_past_the_end_reports_not_found():
    body = """
Dim names(1 To 3) As String
names(1) = "ann": names(2) = "bob": names(3) = "cy"
For w = 1 To 2
  If w = 1 Then wanted = "bob" Else wanted = "zed"
  For i = 1 To 3
    If names(i) = wanted Then Exit For
  Next
  If i > 3 Then found = found & "-" Else found = found & i
Next
"""
    assert run_vars(body, ("found",), 'found = ""') == ("2-", 0)


def test_for_counter_at_the_64_bit_top_overflows():
    body = "For i = 9223372036854775806 To 9223372036854775807\nn = n + 1\nNext"
    assert run_vars(body, ("n",), "n = 0") == (2, 6)


# --- Jumps out of loops and With blocks --------------------------------------------------------

# Each loop runs n up and leaves by the jump when n reaches 2; after the label, `after` is set. The
# statements after the jump inside the loop never run once it is taken.
JUMP_LOOPS = [
    "For i = 1 To 5\nn = n + 1\nIf n = 2 Then GoTo Out\nm = m + 1\nNext",
    "For Each v In Range(\"C1:C4\")\nn = n + 1\nIf n = 2 Then GoTo Out\nm = m + 1\nNext",
    "Set c = New Collection\nc.Add 1: c.Add 2: c.Add 3\nFor Each v In c\nn = n + 1\n"
    "If n = 2 Then GoTo Out\nm = m + 1\nNext",
    "Do\nn = n + 1\nIf n = 2 Then GoTo Out\nm = m + 1\nLoop",
    "Do While n < 9\nn = n + 1\nIf n = 2 Then GoTo Out\nm = m + 1\nLoop",
    "While n < 9\nn = n + 1\nIf n = 2 Then GoTo Out\nm = m + 1\nWend",
    "For i = 1 To 3\nFor j = 1 To 3\nn = n + 1\nIf n = 2 Then GoTo Out\nm = m + 1\nNext\nNext",
    "With Range(\"A5\")\nFor i = 1 To 5\nn = n + 1\nIf n = 2 Then GoTo Out\nm = m + 1\n.Value = n\nNext\nEnd With",
    "m = 1\nWith Range(\"A5\")\nn = 2\nGoTo Out\nm = m + 1\nEnd With",
    "For i = 1 To 5\nn = n + 1\nSelect Case n\nCase 2: GoTo Out\nEnd Select\nm = m + 1\nNext",
]


@pytest.mark.parametrize("loop", JUMP_LOOPS)
def test_goto_leaves_the_loop_at_once(loop):
    body = f"{loop}\nm = 100\nOut:\nafter = \"yes\""
    assert run_vars(body, ("n", "m", "after"), "n = 0: m = 0") == (2, 1, "yes", 0)


# Exit For / Exit Do inside an If (block or single-line) leaves the loop at once as well.
EXIT_CASES = [
    ("For Each v In Range(\"C1:C4\")\nn = n + 1\nIf n = 2 Then\nExit For\nEnd If\nm = m + 1\nNext", (2, 1, 0)),
    ("Do While True\nn = n + 1\nIf n = 2 Then Exit Do\nm = m + 1\nLoop", (2, 1, 0)),
    ("Do\nn = n + 1\nFor i = 1 To 3\nIf n = 2 Then Exit Do\nNext\nm = m + 1\nLoop Until n = 5", (2, 1, 0)),
]


def test_exit_inside_if_leaves_the_loop_at_once():
    check(EXIT_CASES, ("n", "m"), "n = 0: m = 0")


def test_goto_back_out_of_a_loop_retries():
    body = """
Again:
tries = tries + 1
For i = 1 To 3
  If tries < 3 And i = 2 Then GoTo Again
  total = total + 1
Next
"""
    assert run_vars(body, ("tries", "total", "i"), "tries = 0: total = 0") == (3, 5, 4, 0)


def test_goto_in_a_called_loop_stays_in_its_procedure():
    procedures = """
Function FirstOver(limit)
  For k = 1 To 100
    If k * k > limit Then GoTo Found
  Next
Found:
  FirstOver = k
End Function
"""
    body = "For i = 1 To 3\nr = r & FirstOver(i * 10) & \",\"\nNext"
    assert run_vars(body, ("r", "i"), 'r = ""', procedures) == ("4,5,6,", 4, 0)


# --- Labels inside blocks and line numbers -----------------------------------------------------

# body -> (n, Err.Number): a GoTo finds its label in the block it runs in or in any enclosing one.
LABEL_CASES = [
    # The "continue" idiom: a label just before the loop's closing line.
    ("For i = 1 To 5\nIf i Mod 2 = 0 Then GoTo NextI\nn = n + i\nNextI:\nNext i", (9, 0)),
    ("For Each v In Array(1, 2, 3, 4)\nIf v = 3 Then GoTo Skip\nn = n + v\nSkip:\nNext", (7, 0)),
    ("i = 0\nDo While i < 4\ni = i + 1\nIf i = 2 Then GoTo Cont\nn = n + i\nCont:\nLoop", (8, 0)),
    ("i = 0\nWhile i < 4\ni = i + 1\nIf i = 2 Then\nGoTo Cont\nEnd If\nn = n + i\nCont:\nWend", (8, 0)),
    # From an inner loop to a label of the outer loop's body: the inner loop is left.
    ("For i = 1 To 3\nFor j = 1 To 3\nIf j = 2 Then GoTo NextI\nn = n + 1\nNext j\nNextI:\nNext i", (3, 0)),
    # Backwards within a loop body.
    ("For i = 1 To 2\nk = 0\nRetry:\nk = k + 1\nIf k < 3 Then GoTo Retry\nn = n + k\nNext", (6, 0)),
    # Labels inside If, With and Select bodies.
    ("If True Then\nGoTo Inner\nn = 100\nInner:\nn = n + 1\nEnd If", (1, 0)),
    ("With Range(\"A5\")\nGoTo W\nn = 100\nW:\nn = n + .Row\nEnd With", (5, 0)),
    ("Select Case 2\nCase 2\nGoTo S\nn = 100\nS:\nn = n + 2\nEnd Select", (2, 0)),
    # Line numbers, on any line, and as the targets of GoTo, On Error GoTo and Resume.
    ("10 n = 1\n20 GoTo 40\n30 n = 100\n40 n = n + 1", (2, 0)),
    ("For i = 1 To 3\n10 n = n + i\n20 Next i", (6, 0)),
    ("If n = 0 Then\n10 n = 4\n20 End If", (4, 0)),
    ("On Error GoTo 90\nn = 1 / 0\n90 n = Err.Number", (11, 11)),
    ("On Error GoTo 90\nn = 1 / 0\nGoTo 95\n90 Resume 95\n95 n = 7", (7, 0)),
]


@pytest.mark.parametrize("body, expected", LABEL_CASES)
def test_labels_inside_blocks_and_line_numbers(body, expected):
    assert run_vars(body, ("n",), "n = 0") == expected


# --- Single-line If ----------------------------------------------------------------------------

# statement with c and d set first -> (a, b) for (c, d) = (True, False), (False, True), (False, False)
SINGLE_LINE_CASES = [
    ("If c Then a = 1 Else If d Then a = 2",
     [(1, None), (2, None), (None, None)]),
    ("If c Then a = 1 Else If d Then a = 2 Else a = 3",
     [(1, None), (2, None), (3, None)]),
    ("If c Then a = 1 Else If d Then a = 2: b = 5 Else a = 3: b = 6",
     [(1, None), (2, 5), (3, 6)]),
    ("If c Then a = 1 Else a = 2: b = 5",
     [(1, None), (2, 5), (2, 5)]),
    ("If c Then a = 1: b = 2 Else a = 3",
     [(1, 2), (3, None), (3, None)]),
    # An Else belongs to the nearest If.
    ("If c Or d Then If c Then a = 1 Else a = 2",
     [(1, None), (2, None), (None, None)]),
]


@pytest.mark.parametrize("statement,expected", SINGLE_LINE_CASES)
def test_single_line_if_else_parts(statement, expected):
    got = [run_vars(f"c = {c}\nd = {d}\n{statement}", ("a", "b"), "Dim a, b")[:2]
           for c, d in (("True", "False"), ("False", "True"), ("False", "False"))]
    assert got == expected


def test_single_line_if_inside_a_loop_with_else_jump():
    body = "For i = 1 To 6\nIf i Mod 2 = 0 Then e = e + 1 Else If i = 5 Then Exit For Else o = o + 1\nNext"
    assert run_vars(body, ("i", "e", "o"), "e = 0: o = 0") == (5, 2, 2, 0)


def test_block_if_inside_a_single_line_if_is_rejected():
    vm = Vm()
    with pytest.raises(SyntaxError, match="single-line"):
        vm.run("Sub Main()\nIf True Then If False Then\nx = 1\nEnd If\nEnd Sub\n", "Main")
