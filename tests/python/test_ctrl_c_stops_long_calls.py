"""Ctrl-C stops long calls: a child process starts one, receives SIGINT a moment later and reports
what it saw. The call stops soon after the signal, as a cancellation stops it, with KeyboardInterrupt
in the calling thread, and the Vm is usable after."""
import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

import vorpane

# Each pass sums a large block, so the loop outlasts its deadline long before it meets the
# instruction budget.
LOOP = 'Sub Spin()\n  Dim s\n  Do\n    s = WorksheetFunction.Sum(Range("A1:A100000"))\n  Loop\nEnd Sub\n'

CHILD = textwrap.dedent("""
    import signal, sys, time, vorpane
    # Python's default handler, whatever disposition the child inherited.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    LOOP = %(loop)r
    vm = vorpane.Vm()
    call = sys.argv[1]
    vm.set_range("A1:A100000", [[i] for i in range(100000)])
    if call == "recalculate":
        # Many formulas, each over the whole block.
        vm.set_cell_formula_batch({(r, 2): "=SUMPRODUCT($A$1:$A$100000*(A" + str(r) + ">0))" for r in range(1, 20001)})
    if call == "diagnose":
        vm.save_workbook(sys.argv[2])
    if call == "save_workbook":
        vm.set_budgets(max_cells=None, max_instructions=None)
        vm.run('Sub Fill()\\nRange("A1:T150000").Value = 1.5\\nEnd Sub\\n', "Fill")
    if call == "stream":
        import zipfile
        sys.path.insert(0, sys.argv[3])
        from xlsx_parts import package, write
        sst = ('<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
               + ("<si><t>" + "text" * 25 + "</t></si>") * 400000 + "</sst>")
        write(sys.argv[2], package({"S": '<sheetData><row r="1"><c r="A1" t="s"><v>0</v></c></row></sheetData>'},
                                   extra_parts={"xl/sharedStrings.xml": sst},
                                   workbook_rels=[("rId9", "sharedStrings", "sharedStrings.xml")]))
        reader = vorpane.open_stream(sys.argv[2])
    print("ready", flush=True)
    start = time.monotonic()
    try:
        if call == "run":
            vm.run(LOOP, "Spin", timeout_ms=20000)
        elif call == "run_and_save":
            vm.run_and_save(LOOP, "Spin", sys.argv[2], timeout_ms=20000)
        elif call == "recalculate":
            vm.recalculate()
        elif call == "diagnose":
            vorpane.diagnose_macro(LOOP, "Spin", sys.argv[2], timeout_ms=20000)
        elif call == "save_workbook":
            vm.save_workbook(sys.argv[2])
        elif call == "set_cell_formula_batch":
            vm.set_cell_formula_batch({(1, 3): "=1", (2, 3): "=SUM(MMULT(SEQUENCE(1500,1500),SEQUENCE(1500,1500)))"})
        elif call == "stream":
            next(reader)
        print("returned", flush=True)
    except KeyboardInterrupt:
        print("stopped_at", time.monotonic(), flush=True)
        print("interrupted", flush=True)
    print("after", round(time.monotonic() - start, 3), flush=True)
    vm.set_cell(1, 5, 7)
    print("usable", vm.get_cell(1, 5), flush=True)
""") % {"loop": LOOP}


TARGETS = {"run_and_save": "out.xlsx", "save_workbook": "out.ods", "stream": "strings.xlsx"}


@pytest.mark.parametrize("call", ["run", "run_and_save", "recalculate", "diagnose", "save_workbook",
                                  "set_cell_formula_batch", "stream"])
def test_sigint_stops_the_call_with_keyboard_interrupt(tmp_path, call):
    target = str(tmp_path / TARGETS.get(call, "book.xlsx"))
    env = dict(os.environ)
    child = subprocess.Popen([sys.executable, "-c", CHILD, call, target, os.path.dirname(__file__)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    assert child.stdout.readline().strip() == "ready", child.communicate()
    # The stream's first row waits for its 400,000 shared texts, read in about 0.3 s on an idle
    # machine: the signal goes well before that.
    time.sleep(0.1 if call == "stream" else 0.3 if call == "save_workbook" else 1.0)
    sent = time.monotonic()
    child.send_signal(signal.SIGINT)
    out, err = child.communicate(timeout=30)
    stopped = time.monotonic() - sent
    lines = out.split()
    assert "interrupted" in lines, (out, err)
    assert "usable" in out and out.strip().endswith("7"), (out, err)
    # Well under the run's own 20 s deadline: the signal stopped it (the bound is loose for slow machines;
    # the call itself polls as often as a cancellation does).
    assert stopped < 5, stopped
    # CLOCK_MONOTONIC is the machine's: the child's stop is measured from the parent's signal.
    latency = float(lines[lines.index("stopped_at") + 1]) - sent
    assert latency < 5, latency
    if call in ("run_and_save", "save_workbook"):
        assert not os.path.exists(target)  # nothing half-written


def test_a_vm_without_signal_keeps_running_normally():
    vm = vorpane.Vm()
    vm.run("Sub A()\nx = 1\nEnd Sub\n", "A")
    assert vm.last_termination_class == "success"


# The stream writer: a long row is deflated for seconds, so the signal lands while it is written;
# a generator's row is still being taken when it lands. Every distinct text keeps the row from
# compressing fast.
WRITER_CHILD = textwrap.dedent("""
    import os, random, signal, string, sys, time, vorpane
    signal.signal(signal.SIGINT, signal.default_int_handler)
    call, target = sys.argv[1], sys.argv[2]
    random.seed(1)
    text = "".join(random.choice(string.ascii_letters) for _ in range(32767))
    row = [text[i:] + text[:i] for i in range(2000)]
    def slow_row():
        for i in range(1000):
            time.sleep(0.01)
            yield i
    w = vorpane.create_stream(target, max_pending_bytes=2**40)
    w.append([1, 2])
    print("ready", flush=True)
    try:
        if call == "append":
            w.append(row)
        elif call == "with":
            with w:
                w.append(row)
        elif call == "generator":
            w.append(slow_row())
        print("returned", flush=True)
    except KeyboardInterrupt:
        print("stopped_at", time.monotonic(), flush=True)
        print("interrupted", flush=True)
    print("closed", w.closed, "rows", w.row_count, flush=True)
    if not w.closed:
        w.append(["after"])
        w.close()
    print("files", ",".join(sorted(os.listdir(os.path.dirname(target)))) or "-", flush=True)
""")


@pytest.mark.parametrize("call, kept", [
    # Stopped while the row was written: the writer closes with its file deleted, as after a failed write.
    ("append", False),
    ("with", False),
    # Stopped while the row's values were taken: the row is refused and the writer goes on.
    ("generator", True),
])
def test_sigint_stops_the_stream_writer_with_nothing_half_written(tmp_path, call, kept):
    target = str(tmp_path / "out.xlsx")
    child = subprocess.Popen([sys.executable, "-c", WRITER_CHILD, call, target],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert child.stdout.readline().strip() == "ready", child.communicate()
    # Taking the long row's values lasts a fraction of a second, writing it seconds: the signal lands
    # in the write.
    time.sleep(0.5 if kept else 1.5)
    sent = time.monotonic()
    child.send_signal(signal.SIGINT)
    out, err = child.communicate(timeout=60)
    lines = out.split()
    assert "interrupted" in lines, (out, err)
    # The row takes seconds to write; a loose bound for slow machines.
    latency = float(lines[lines.index("stopped_at") + 1]) - sent
    assert latency < 2, latency
    assert lines[lines.index("closed") + 1] == str(not kept) and lines[lines.index("rows") + 1] == "1", out
    if kept:
        assert lines[lines.index("files") + 1] == "out.xlsx"
        assert list(vorpane.open_stream(target)) == [[1, 2], ["after"]]
    else:
        assert lines[lines.index("files") + 1] == "-"  # no target, no temporary file


def test_a_stream_writer_row_longer_than_its_write_pieces_reads_back_whole(tmp_path):
    # About 5 MiB of row XML, written to the file in pieces.
    row = [f"{i:05d}" + "x" * 32000 for i in range(160)] + [7, None, 2.5]
    with vorpane.create_stream(tmp_path / "big.xlsx", max_pending_bytes=2**30) as w:
        w.append(row)
        w.append([1])
    assert list(vorpane.open_stream(tmp_path / "big.xlsx")) == [row, [1]]


def test_ctrl_c_while_the_module_looks_up_what_it_routes_is_not_lost():
    # What the routing of Ctrl-C needs from Python is looked up by running Python code, where a
    # signal's handler runs too: made to send SIGINT there, the child must see KeyboardInterrupt
    # (once dropped, and the routing left off, so that no later Ctrl-C stopped a call).
    child = textwrap.dedent("""
        import os, signal, threading
        signal.signal(signal.SIGINT, signal.default_int_handler)
        real = threading.main_thread
        def main_thread():
            os.kill(os.getpid(), signal.SIGINT)
            return real()
        threading.main_thread = main_thread
        try:
            import vorpane
            vorpane.Vm().set_cell_formula(1, 1, "=1")
            print("returned")
        except KeyboardInterrupt:
            print("interrupted")
    """)
    out = subprocess.run([sys.executable, "-c", child], capture_output=True, text=True, timeout=60,
                         env=dict(os.environ))
    assert out.stdout.split() == ["interrupted"], out.stderr

