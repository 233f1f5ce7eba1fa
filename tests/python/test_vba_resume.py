"""Resume in an On Error GoTo handler goes back where VBA goes back: Resume Next to the statement
after the one whose failure the handler took, Resume to that statement again, Resume label to the
label, also when the failing statement sits inside a loop or an If; the handler is armed
again after each Resume, and Err is cleared. Each macro leaves its results in cells."""

import pytest

import vorpane


def run(body, procedures=""):
    return vorpane.run_macro(f"Sub Main()\n{body}\nEnd Sub\n{procedures}\n", "Main")


def failure(body, procedures=""):
    with pytest.raises(RuntimeError) as info:
        run(body, procedures)
    return info.value.args[0]


HANDLER = "Exit Sub\nH:\n"

RESUMES = [
    # Resume Next at the top level: the statement after the failing one runs, Err is cleared.
    ('On Error GoTo H\nx = 1 / 0\nCells(1, 1) = "after"\nCells(1, 2) = Err.Number\n' + HANDLER +
     "Cells(1, 3) = Err.Number\nResume Next",
     {(1, 1): "after", (1, 2): 0, (1, 3): 11}),
    # Resume after fixing the cause runs the failing statement again.
    ("d = 0\nOn Error GoTo H\nCells(1, 1) = 10 / d\n" + HANDLER + "d = 2\nResume", {(1, 1): 5}),
    # Resume label continues at the label; the statements between are skipped.
    ('On Error GoTo H\nx = 1 / 0\nCells(1, 1) = "skipped"\nDone:\nCells(1, 2) = "done"\n' + HANDLER + "Resume Done",
     {(1, 1): None, (1, 2): "done"}),
    # Inside a For loop: the loop goes on with its next statement and its counter; the handler,
    # armed again by Resume Next, takes the second failure too.
    ('On Error GoTo H\nFor i = 1 To 4\nCells(i, 1) = 12 / ((i - 2) * (i - 3))\nCells(i, 2) = "row"\nNext\n' + HANDLER +
     "Cells(i, 3) = Err.Number\nResume Next",
     {(1, 1): 6, (2, 1): None, (3, 1): None, (4, 1): 6, (1, 2): "row", (2, 2): "row", (3, 2): "row",
      (4, 2): "row", (2, 3): 11, (3, 3): 11, (1, 3): None}),
    # Inside a Do loop: Resume retries the statement after the handler fixed its cause.
    ("d = 5\nk = 0\nOn Error GoTo H\nDo While k < 3\nk = k + 1\nCells(k, 1) = 10 / d\nd = 0\nLoop\n" + HANDLER +
     "d = 5\nResume",
     {(1, 1): 2, (2, 1): 2, (3, 1): 2}),
    # Resume label out of a loop leaves the loop.
    ('On Error GoTo H\nFor i = 1 To 5\nCells(i, 1) = 1 / (i - 3)\nNext\nOut:\nCells(9, 1) = i\n' + HANDLER + "Resume Out",
     {(1, 1): -0.5, (2, 1): -1, (3, 1): None, (4, 1): None, (9, 1): 3}),
    # Inside an If.
    ('On Error GoTo H\nIf True Then\nx = 1 / 0\nCells(1, 1) = "in if"\nEnd If\nCells(1, 2) = "after if"\n' + HANDLER +
     "Resume Next",
     {(1, 1): "in if", (1, 2): "after if"}),
    # A handler that runs to End Sub, or to Exit Sub, ends the procedure, loop or not.
    ('On Error GoTo H\nFor i = 1 To 3\nIf i = 2 Then x = 1 / 0\nCells(i, 1) = i\nNext\n' + HANDLER + 'Cells(9, 9) = "h"',
     {(1, 1): 1, (2, 1): None, (3, 1): None, (9, 9): "h"}),
    ("On Error GoTo H\nx = 1 / 0\nCells(1, 1) = 1\n" + HANDLER + "Cells(1, 2) = 2\nExit Sub\nCells(1, 3) = 3",
     {(1, 1): None, (1, 2): 2, (1, 3): None}),
    # A callee's handler resumes inside the callee; the caller's handler is untouched.
    ('On Error GoTo H\nInner\nCells(1, 3) = "after call"\n' + HANDLER + 'Cells(1, 4) = "caller handler"\nResume Next',
     {(1, 1): "inner after", (1, 2): 11, (1, 3): "after call", (1, 4): None}),
    # A callee without a handler fails; the caller's handler resumes after the call statement.
    ('On Error GoTo H\nBad\nCells(1, 3) = "after call"\n' + HANDLER + "Cells(1, 4) = Err.Number\nResume Next",
     {(1, 1): None, (1, 3): "after call", (1, 4): 11}),
]

PROCEDURES = """Sub Inner()
On Error GoTo IH
x = 1 / 0
Cells(1, 1) = "inner after"
Exit Sub
IH:
Cells(1, 2) = Err.Number
Resume Next
End Sub
Sub Bad()
x = 1 / 0
Cells(1, 1) = "bad after"
End Sub"""


@pytest.mark.parametrize("body, expected", RESUMES)
def test_resume_goes_back_where_vba_goes_back(body, expected):
    result = run(body, PROCEDURES)
    assert {at: result.get(at) for at in expected} == expected


def test_resume_without_an_active_handler():
    assert failure("Resume Next") == "Resume without error"
    # The failure is taken like any other: Err.Number 20.
    result = run('On Error GoTo H\nResume\nCells(1, 1) = "after"\n' + HANDLER + "Cells(1, 2) = Err.Number\nResume Next")
    assert (result.get((1, 1)), result.get((1, 2))) == ("after", 20)
    # Under On Error Resume Next it is an ordinary failure with its Err number.
    assert run("On Error Resume Next\nResume\nCells(1, 1) = Err.Number").get((1, 1)) == 20
    # A handler's failure is not taken by that handler: it ends the procedure.
    assert failure("On Error GoTo H\nx = 1 / 0\n" + HANDLER + "y = 1 / 0\nResume Next") == "Division by zero"


@pytest.mark.parametrize("limit", ["budget", "timeout"])
def test_a_resume_loop_on_a_statement_that_keeps_failing_ends(limit):
    vm = vorpane.Vm()
    source = "Sub Main()\nOn Error GoTo H\nx = 1 / 0\nExit Sub\nH:\nResume\nEnd Sub\n"
    if limit == "budget":
        vm.set_budgets(max_instructions=10_000)
        with pytest.raises(RuntimeError, match="^BUDGET: VBA instruction limit exceeded"):
            vm.run(source, "Main")
    else:
        vm.set_budgets(max_instructions=None)
        with pytest.raises(TimeoutError):
            vm.run(source, "Main", timeout_ms=200)


@pytest.mark.parametrize("body, expected", [
    # Every On Error statement clears Err.
    ("On Error Resume Next\nx = 1 / 0\nCells(1, 1) = Err.Number\nOn Error GoTo 0\nCells(1, 2) = Err.Number",
     {(1, 1): 11, (1, 2): 0}),
    ("On Error Resume Next\nx = 1 / 0\nOn Error Resume Next\nCells(1, 1) = Err.Number", {(1, 1): 0}),
    ("On Error Resume Next\nx = 1 / 0\nOn Error GoTo H\nCells(1, 1) = Err.Number\n" + HANDLER, {(1, 1): 0}),
    # Err alone is Err.Number.
    ('On Error Resume Next\nx = CInt("x")\nIf Err Then Cells(1, 1) = "failed " & Err', {(1, 1): "failed 13"}),
    ("On Error Resume Next\nx = 1\nIf Err Then Cells(1, 1) = 1 Else Cells(1, 1) = 2\nCells(1, 2) = Err",
     {(1, 1): 2, (1, 2): 0}),
    # Descriptions are VBA's own texts.
    ("On Error Resume Next\nx = AsByte(256)\nCells(1, 1) = Err.Number & \"|\" & Err.Description",
     {(1, 1): "6|Overflow"}),
    ("On Error Resume Next\nx = Sqr(-4)\nCells(1, 1) = Err.Number & \"|\" & Err.Description",
     {(1, 1): "5|Invalid procedure call or argument"}),
    ("On Error Resume Next\nx = 0 / 0\nCells(1, 1) = Err.Number & \"|\" & Err.Description",
     {(1, 1): "6|Overflow"}),
])
def test_on_error_clears_err_and_err_alone_is_its_number(body, expected):
    cells = run(body, "Function AsByte(v) As Byte\nAsByte = v\nEnd Function\n")
    assert {at: cells.get(at) for at in expected} == expected


# The handler's label inside the block that holds the failing statement: the failure jumps there,
# as a GoTo within the block would; the handler stays active until On Error GoTo -1 or the end.
@pytest.mark.parametrize("body, expected", [
    ("With Cells(1, 1)\nOn Error GoTo H\nx = 1 / 0\nExit Sub\nH:\n.Value = Err.Number\nEnd With", {(1, 1): 11}),
    ("For i = 1 To 4\nOn Error GoTo Skip\nCells(1, i) = 12 / ((i - 2) * (i - 3))\nSkip:\nOn Error GoTo -1\nNext",
     {(1, 1): 6, (1, 2): None, (1, 3): None, (1, 4): 6}),
    ("On Error GoTo H\nFor i = 1 To 3\nCells(1, i) = 1 / (i - 2)\nGoTo After\nH:\nCells(2, 1) = Err.Number\n"
     "Resume After\nAfter:\nNext",
     {(1, 1): -1, (1, 2): None, (1, 3): 1, (2, 1): 11}),
])
def test_on_error_goto_a_label_inside_a_block(body, expected):
    result = run(body)
    assert {at: result.get(at) for at in expected} == expected


@pytest.mark.parametrize("body, message", [
    # Without On Error GoTo -1 the second failure comes while the handler is still active.
    ("For i = 1 To 4\nOn Error GoTo Skip\nCells(1, i) = 12 / ((i - 2) * (i - 3))\nSkip:\nNext", "Division by zero"),
    # A label in a block the failing statement is not in is not reached.
    ("On Error GoTo H\nx = 1 / 0\nIf True Then\nH:\nCells(1, 1) = 1\nEnd If",
     "GoTo: a jump to label 'h' from outside its block is not supported"),
])
def test_on_error_goto_a_label_inside_a_block_refused(body, message):
    assert failure(f"On Error GoTo Outer\n{body}\nExit Sub\nOuter:\nCells(9, 9) = 1") == message


# A failure while a handler is active (after the jump to it, before a Resume, an On Error GoTo -1 or
# the end of the procedure) is not taken by a handler of the same procedure, whatever the handler
# code armed: it goes to the caller's handler, or stops the run.
ACTIVE = 'On Error GoTo H1\nx = 1 / 0\nExit Sub\nH1:\nCells(1, 1) = Err.Number\n'


@pytest.mark.parametrize("handler_code", [
    'On Error GoTo H2\ny = CInt("abc")\nExit Sub\nH2:\nCells(1, 2) = Err.Number',
    'On Error Resume Next\ny = CInt("abc")\nCells(1, 2) = Err.Number',
])
def test_a_failure_in_an_active_handler_leaves_the_procedure(handler_code):
    assert failure(ACTIVE + handler_code) == "Type mismatch"
    result = run('On Error GoTo H\nInner\nExit Sub\nH:\nCells(2, 1) = Err.Number',
                 f"Sub Inner()\n{ACTIVE}{handler_code}\nEnd Sub")
    assert (result.get((1, 1)), result.get((1, 2)), result.get((2, 1))) == (11, None, 13)


@pytest.mark.parametrize("handler_code, expected", [
    # On Error GoTo -1 ends the active handler and clears Err: the next handler takes the next failure.
    ('On Error GoTo -1\nCells(1, 2) = Err.Number\nOn Error GoTo H2\ny = CInt("abc")\nExit Sub\nH2:\n'
     "Cells(1, 3) = Err.Number", {(1, 1): 11, (1, 2): 0, (1, 3): 13}),
    ('On Error GoTo -1\nOn Error Resume Next\ny = CInt("abc")\nCells(1, 3) = Err.Number',
     {(1, 1): 11, (1, 3): 13}),
])
def test_on_error_goto_minus_one_ends_the_active_handler(handler_code, expected):
    result = run(ACTIVE + handler_code)
    assert {at: result.get(at) for at in expected} == expected


# Leaving a procedure from its handler (Exit Sub, End Sub) clears Err for the caller.
@pytest.mark.parametrize("ending", ["Exit Sub", ""])
def test_leaving_from_a_handler_clears_err(ending):
    result = run("Inner\nCells(1, 2) = Err.Number", f"Sub Inner()\n{ACTIVE}{ending}\nEnd Sub")
    assert (result.get((1, 1)), result.get((1, 2))) == (11, 0)
