"""How far past its limit each kind of long call runs: a deadline or a cancellation must end every
call within 10% + 100 ms of its limit.

  replace x30       Replace over an 8 MB text 30 times, timeout_ms 1000
  replace cancel    the same, cancelled at 500 ms
  ucase+split       UCase, Split and Join over an 8 MB text in a loop, timeout_ms 500
  diagnose replace  the Replace loop under diagnose_macro, timeout_ms 1000
  handler replace   the Replace loop in a Worksheet_Change handler, timeout_ms 1000
  150k Dims         a procedure declaring 150,000 variables then looping, timeout_ms 1000
  1 MB source       a module of 1 MB (many small Subs) whose Main loops, timeout_ms 300
  ods save cancel   a save of 2M cells to .ods, cancelled at 100 ms
  200k entries      a package of 200,000 ZIP entries read with timeout_ms 100

Each line gives the limit, the time the call took and whether it ended within the allowance.
Run with the module's directory on sys.path (scripts/py).
"""
import os
import tempfile
import threading
import time
import zipfile

import vorpane

# An 8 MB text made by doubling.
TEXT = 'Dim s As String\ns = "a"\nFor j = 1 To 23\ns = s & s\nNext\n'
LOOP = TEXT + 'For i = 1 To 30\ns = Replace(s, "a", "a")\nNext\n'
SPIN = "Dim k As Long\nDo\nk = k + 1\nLoop\n"


def unbounded_vm():
    vm = vorpane.Vm()
    vm.set_budgets(max_instructions=None)  # only the deadline ends the probe
    return vm


def timed(call):
    start = time.perf_counter()
    outcome = "returned"
    try:
        call()
    except Exception as e:  # noqa: BLE001 - the probe reports whatever ended the call
        outcome = type(e).__name__
    return (time.perf_counter() - start) * 1000, outcome


def cancelled_after(ms, call, handle):
    timer = threading.Timer(ms / 1000, handle.cancel)
    timer.start()
    try:
        return timed(call)
    finally:
        timer.cancel()


def probe_replace():
    return timed(lambda: vorpane.Vm().run(f"Sub Main()\n{LOOP}End Sub\n", "Main", timeout_ms=1000))


def probe_replace_cancel():
    vm = vorpane.Vm()
    handle = vorpane.ReadCancellation()
    vm.set_cancellation(handle)
    return cancelled_after(500, lambda: vm.run(f"Sub Main()\n{LOOP}End Sub\n", "Main"), handle)


def probe_text_lists():
    body = TEXT + 'Dim p\nDo\np = Split(UCase(s), "B")\ns = LCase(Join(p, ""))\nLoop\n'
    return timed(lambda: vorpane.Vm().run(f"Sub Main()\n{body}End Sub\n", "Main", timeout_ms=500))


def probe_diagnose(folder):
    book = os.path.join(folder, "d.xlsx")
    vm = vorpane.Vm()
    vm.save_workbook(book)
    return timed(lambda: vorpane.diagnose_macro(f"Sub Main()\n{LOOP}End Sub\n", "Main", book, timeout_ms=1000))


def probe_handler():
    source = f"Private Sub Worksheet_Change(ByVal Target As Range)\n{LOOP}End Sub\n"
    return timed(lambda: vorpane.Vm().run_worksheet_change(source, "A1", timeout_ms=1000))


def probe_dims():
    dims = "\n".join(f"Dim v{i} As Long" for i in range(150_000))
    return timed(lambda: unbounded_vm().run(f"Sub Main()\n{dims}\n{SPIN}End Sub\n", "Main", timeout_ms=1000))


def probe_big_source():
    subs = "".join(f"Sub S{i}()\nDim a As Long\na = {i}\nEnd Sub\n" for i in range(24_000))
    return timed(lambda: unbounded_vm().run(f"{subs}Sub Main()\n{SPIN}End Sub\n", "Main", timeout_ms=300))


def probe_ods_save(folder):
    vm = vorpane.Vm()
    vm.set_budgets(max_cells=None, max_instructions=None)
    vm.run('Sub Main()\nRange("A1:T100000").Value = 1.5\nEnd Sub\n', "Main")
    handle = vorpane.ReadCancellation()
    vm.set_cancellation(handle)
    return cancelled_after(100, lambda: vm.save_workbook(os.path.join(folder, "big.ods")), handle)


def probe_entries(folder):
    path = os.path.join(folder, "entries.xlsx")
    with zipfile.ZipFile(path, "w") as z:
        for i in range(200_000):
            z.writestr(f"x/{i}", b"")
    return timed(lambda: vorpane.load_workbook(path, timeout_ms=100))


def main():
    with tempfile.TemporaryDirectory() as folder:
        probes = [
            ("replace x30", 1000, probe_replace),
            ("replace cancel", 500, probe_replace_cancel),
            ("ucase+split", 500, probe_text_lists),
            ("diagnose replace", 1000, lambda: probe_diagnose(folder)),
            ("handler replace", 1000, probe_handler),
            ("150k Dims", 1000, probe_dims),
            ("1 MB source", 300, probe_big_source),
            ("ods save cancel", 100, lambda: probe_ods_save(folder)),
            ("200k entries", 100, lambda: probe_entries(folder)),
        ]
        for name, limit, probe in probes:
            elapsed, outcome = probe()
            within = elapsed <= limit * 1.1 + 100
            print(f"{name:17}: limit {limit:5} ms, took {elapsed:7.0f} ms ({outcome}), "
                  f"{'within' if within else 'PAST'} the allowance")


if __name__ == "__main__":
    main()
