# A macro's deadline and cancellation reach inside single statements that do much work: a fold
# over a large range, a long concatenation, a log append, a recalculation. Each case would run for
# many seconds past its deadline if only the loop tick (every 256th iteration) polled.
import time

import pytest

import vorpane

TIMEOUT_MESSAGE = "^TIMEOUT: loop execution exceeded the configured deadline$"

PIECES = " & ".join(["s"] * 200)

CASES = {
    # Every assignment evaluates a fold over two columns of a million cells (tens of ms each).
    "formula_fold": (
        "Sub Main()\nDim i As Long\n"
        'For i = 1 To 1000: Range("C1").Formula = "=SUMPRODUCT(A1:A999999,B1:B999999)": Next\n'
        "End Sub\n"
    ),
    "debug_print_long_text": (
        'Sub Main()\nDim s As String\ns = "x": For k = 1 To 24: s = s & s: Next\nDo: Debug.Print s: Loop\nEnd Sub\n'
    ),
    "msgbox_long_text": (
        'Sub Main()\nDim s As String\ns = "x": For k = 1 To 24: s = s & s: Next\nDo: MsgBox s: Loop\nEnd Sub\n'
    ),
    # One statement joining 200 texts, again and again: the statement itself must stop.
    "concatenation": (
        f'Sub Main()\nDim s As String, t As String\ns = "x": For k = 1 To 19: s = s & s: Next\nDo: t = {PIECES}: Loop\nEnd Sub\n'
    ),
    "text_append": (
        'Sub Main()\nDim s As String, t As String\ns = "x": For k = 1 To 22: s = s & s: Next\n'
        "Do: t = s: t = t & s & s & s & s & s & s & s & s: Loop\nEnd Sub\n"
    ),
}


def unbounded_vm():
    vm = vorpane.Vm(on_msgbox="ignore")
    vm.set_budgets(max_instructions=None, max_string_bytes=None)
    return vm


@pytest.mark.parametrize("case", sorted(CASES))
def test_long_statements_stop_at_the_deadline(case):
    vm = unbounded_vm()
    started = time.monotonic()
    with pytest.raises(TimeoutError, match=TIMEOUT_MESSAGE):
        vm.run(CASES[case], "Main", timeout_ms=1000)
    assert time.monotonic() - started < 3.0  # the aim is 1.5 s; room for a loaded machine
    vm.run("Sub Main()\nDebug.Print 1 & 2\nEnd Sub\n", "Main", timeout_ms=1000)  # the next run works

