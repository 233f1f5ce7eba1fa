"""Deadlines and cancellation hold on every road inside a call: the recalculation and save after a
run_and_save macro, event handlers and the recalculations they start, formula entry, recalculate's
long evaluations, ReDim Preserve, Collection growth, and the stream reader's worker. Each probe's
work would take many seconds (the products below are billions of steps); the call must end near
its limit. The exact allowance (10% + 100 ms) is measured by bench/deadline_probes.py; here the
bound is loose enough for a loaded machine and still far below what the work would take."""
import os
import threading
import time

import pytest

import vorpane
from xlsx_parts import package, write

# About 3.4 billion multiply-adds: tens of seconds when nothing stops it.
HEAVY = "SUM(MMULT(SEQUENCE(1500,1500),SEQUENCE(1500,1500)))"
SLACK_S = 3.0


def timed(call):
    start = time.perf_counter()
    try:
        call()
        outcome = None
    except Exception as e:  # noqa: BLE001 - the probe reports what ended the call
        outcome = e
    return time.perf_counter() - start, outcome


def run_and_save_recalculation(tmp_path):
    vm = vorpane.Vm()
    vm.set_cell(1, 2, 1)
    vm.set_cell_formula(1, 1, "=SUM(MMULT(SEQUENCE(B1,B1),SEQUENCE(B1,B1)))")
    out = tmp_path / "out.xlsx"
    macro = 'Sub M()\nRange("B1").Value = 1500\nEnd Sub\n'
    elapsed, error = timed(lambda: vm.run_and_save(macro, "M", str(out), timeout_ms=500))
    assert not out.exists()
    assert vm.get_cell(1, 2) == 1  # the Vm keeps what it held
    return elapsed, error


def workbook_open_recalculation(tmp_path):
    source = f'Private Sub Workbook_Open()\nRange("A1").Formula = "={HEAVY}"\nEnd Sub\n'
    return timed(lambda: vorpane.Vm().run_event(source, "Workbook_Open", timeout_ms=500))


def macro_formula(tmp_path):
    return timed(lambda: vorpane.Vm().run(f'Sub M()\nRange("A1").Formula = "={HEAVY}"\nEnd Sub\n', "M",
                                          timeout_ms=500))


def formula_entry(tmp_path):
    vm = vorpane.Vm(timeout_ms=500)
    elapsed, error = timed(lambda: vm.set_cell_formula(1, 1, f"={HEAVY}"))
    assert vm.get_cell(1, 1) is None  # nothing stored
    return elapsed, error


def batch_entry(tmp_path):
    vm = vorpane.Vm(timeout_ms=500)
    elapsed, error = timed(lambda: vm.set_cell_formula_batch({(1, 1): "=1", (2, 1): f"={HEAVY}"}))
    assert vm.get_range("A1:A2") == [[None], [None]]
    return elapsed, error


def redim_preserve(tmp_path):
    vm = vorpane.Vm()
    vm.set_budgets(max_instructions=None)
    source = ("Sub M()\nDim a() As Long, i As Long\nReDim a(9000000)\n"
              "For i = 1 To 1000\nReDim Preserve a(9000000 + i)\nNext\nEnd Sub\n")
    return timed(lambda: vm.run(source, "M", timeout_ms=500))


def collection_growth(tmp_path):
    # Millions of keyed elements: their storage and key index grow all the while (no budget but the
    # deadline ends it).
    vm = vorpane.Vm()
    vm.set_budgets(max_instructions=None, max_array_elements=None)
    source = 'Sub M()\nDim c As New Collection, i As Long\nFor i = 1 To 9000000\nc.Add i, "k" & i\nNext\nEnd Sub\n'
    return timed(lambda: vm.run(source, "M", timeout_ms=500))


def worksheet_change_handler(tmp_path):
    vm = vorpane.Vm(timeout_ms=500)
    vm.run(f'Private Sub Worksheet_Change(ByVal Target As Range)\nRange("B1").Formula = "={HEAVY}"\nEnd Sub\n'
           "Sub M()\nEnd Sub\n", "M")
    return timed(lambda: vm.set_cell(1, 1, 5, trigger_events=True))


# probe -> the exception that ends it
DEADLINES = [
    (run_and_save_recalculation, TimeoutError),
    (workbook_open_recalculation, RuntimeError),
    (macro_formula, TimeoutError),
    (formula_entry, TimeoutError),
    (batch_entry, TimeoutError),
    (redim_preserve, TimeoutError),
    (collection_growth, TimeoutError),
    (worksheet_change_handler, RuntimeError),
]


@pytest.mark.parametrize("probe,raised", DEADLINES, ids=lambda p: getattr(p, "__name__", ""))
def test_a_deadline_of_500_ms_ends_the_call_near_it(tmp_path, probe, raised):
    elapsed, error = probe(tmp_path)
    assert isinstance(error, raised), error
    assert "TIMEOUT" in str(error)
    assert elapsed < 0.5 + SLACK_S, elapsed


# A function lifted over a long range makes one cheap call per position (most of a second for a
# million of them here): each call counts as work, so a short deadline ends the entry with an error
# instead of a value long after it.
@pytest.mark.parametrize("formula", ["=SUM(DATE(2000,1,A1:A999999))", "=SUM(LEN(A1:A999999))"])
def test_a_function_lifted_over_a_million_positions_keeps_the_deadline(formula):
    vm = vorpane.Vm(timeout_ms=50)
    vm.set_cell(1, 1, 1)
    with pytest.raises(TimeoutError, match="TIMEOUT"):
        vm.set_cell_formula(1, 2, formula)
    assert vm.get_cell(1, 2) is None


def cancelled_after(seconds, handle, call):
    timer = threading.Timer(seconds, handle.cancel)
    timer.start()
    try:
        return timed(call)
    finally:
        timer.cancel()


def test_cancel_stops_a_long_evaluation_inside_recalculate():
    vm = vorpane.Vm()
    vm.set_cell(1, 2, 1)
    vm.set_cell_formula(1, 1, "=SUM(MMULT(SEQUENCE(B1,B1),SEQUENCE(B1,B1)))")
    vm.set_cell(1, 2, 1500)
    handle = vorpane.ReadCancellation()
    vm.set_cancellation(handle)
    elapsed, error = cancelled_after(0.2, handle, vm.recalculate)
    assert isinstance(error, RuntimeError) and "canceled" in str(error)
    assert elapsed < 0.2 + SLACK_S, elapsed


def test_cancel_stops_formula_entry_and_stores_nothing():
    vm = vorpane.Vm()
    handle = vorpane.ReadCancellation()
    vm.set_cancellation(handle)
    elapsed, error = cancelled_after(0.2, handle, lambda: vm.set_cell_formula(1, 1, f"={HEAVY}"))
    assert isinstance(error, RuntimeError) and str(error).startswith("CANCELED:")
    assert elapsed < 0.2 + SLACK_S, elapsed
    assert vm.get_cell(1, 1) is None


def test_formula_entry_lets_other_threads_run():
    vm = vorpane.Vm(timeout_ms=1500)
    ticks = []
    done = threading.Event()

    def count():
        while not done.is_set():
            ticks.append(1)
            time.sleep(0.01)

    ticker = threading.Thread(target=count)
    ticker.start()
    try:
        with pytest.raises(TimeoutError):
            vm.set_cell_formula(1, 1, f"={HEAVY}")
    finally:
        done.set()
        ticker.join()
    assert len(ticks) > 20  # the other thread ran while the formula was evaluated


def big_shared_strings(tmp_path):
    """A package whose shared strings take the stream worker a long time to read."""
    strings = ("<si><t>" + "text" * 25 + "</t></si>") * 400_000
    sst = (f'<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="400000" '
           f'uniqueCount="400000">{strings}</sst>')
    parts = package({"S": '<sheetData><row r="1"><c r="A1" t="s"><v>0</v></c></row></sheetData>'},
                    extra_parts={"xl/sharedStrings.xml": sst},
                    workbook_rels=[("rId9", "sharedStrings", "sharedStrings.xml")],
                    overrides={"/xl/sharedStrings.xml":
                               "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"})
    return write(tmp_path / "strings.xlsx", parts)


def test_stream_cancelled_while_the_worker_reads_shared_strings(tmp_path):
    path = big_shared_strings(tmp_path)
    handle = vorpane.ReadCancellation()
    reader = vorpane.open_stream(path, cancellation=handle)
    elapsed, error = cancelled_after(0.05, handle, lambda: next(reader))
    assert isinstance(error, InterruptedError), error
    assert reader.termination_reason == "canceled"
    assert elapsed < 0.05 + SLACK_S, elapsed


def test_stream_timeout_while_the_worker_reads_shared_strings(tmp_path):
    path = big_shared_strings(tmp_path)
    reader = vorpane.open_stream(path, timeout_ms=50)
    elapsed, error = timed(lambda: next(reader))
    assert isinstance(error, TimeoutError), error
    assert reader.termination_reason == "timeout"
    # The stream reads whole once it is given the time.
    assert list(vorpane.open_stream(path)) == [["text" * 25]]
