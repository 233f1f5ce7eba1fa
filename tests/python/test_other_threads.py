"""Long calls let other Python threads run: a load cancelled from another thread, a ticker that keeps
ticking during a long macro, a recalculation and a save, while the Vm itself stays closed to them."""
import threading
import time
import zipfile

import pytest

import vorpane
from vorpane import ReadCancellation
from xlsx_parts import CONTENT_TYPES

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


@pytest.fixture(scope="module")
def big_workbook(tmp_path_factory):
    """One sheet of 40,000 rows by 10 columns: 400,000 numbers."""
    path = tmp_path_factory.mktemp("threads") / "big.xlsx"
    rows = "".join(f'<row r="{r}">' + "".join(f'<c r="{c}{r}"><v>{r}.5</v></c>' for c in "ABCDEFGHIJ") + "</row>"
                   for r in range(1, 40_001))
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("xl/workbook.xml", f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>'
                                      f'<sheet name="Big" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels",
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   f'<Relationship Id="rId1" Type="{REL}/worksheet" Target="worksheets/sheet1.xml"/>'
                   '</Relationships>')
        z.writestr("xl/worksheets/sheet1.xml", f'<worksheet xmlns="{MAIN}"><sheetData>{rows}</sheetData></worksheet>')
    return str(path)


class Ticker:
    """Counts its ticks (one per millisecond of sleep) while the body of a `with` runs."""

    def __init__(self, each=None):
        self.ticks = 0
        # Called in the ticker's thread on every tick until it answers something other than
        # "entered" (the body may not have started its call yet on the first ticks).
        self.each = each
        self.seen = []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run)

    def _run(self):
        while not self._stop.is_set():
            time.sleep(0.001)
            self.ticks += 1
            if self.each is not None and (not self.seen or self.seen[-1] == "entered"):
                self.seen.append(self.each())

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()


def test_load_cancelled_from_another_thread(big_workbook):
    handle = ReadCancellation()
    started = threading.Event()

    def cancel_soon():
        started.wait()
        time.sleep(0.010)
        handle.cancel()

    canceller = threading.Thread(target=cancel_soon)
    canceller.start()
    started.set()
    try:
        with pytest.raises(OSError, match="^READER_CANCELED: workbook read was canceled$"):
            vorpane.load_workbook(big_workbook, cancellation=handle)
    finally:
        canceller.join()
    # The same file loads whole with a fresh handle.
    assert vorpane.load_workbook(big_workbook, cancellation=ReadCancellation()).get_cell(40_000, 10) == 40_000.5


def vm_in_use(vm):
    """What another thread meets when it calls into a Vm that is busy."""
    try:
        vm.get_cell(1, 1)
    except RuntimeError as e:
        return str(e)
    return "entered"


def test_ticker_keeps_ticking_during_a_long_macro():
    vm = vorpane.Vm()
    vm.set_budgets(max_instructions=None)  # only the deadline ends the loop
    with Ticker(lambda: vm_in_use(vm)) as ticker:
        start = time.monotonic()
        with pytest.raises(TimeoutError):
            vm.run("Sub Spin()\n Dim i As Long\n Do\n  i = i + 1\n Loop\nEnd Sub", "Spin", timeout_ms=500)
        elapsed = time.monotonic() - start
    # Holding the lock for the whole run allowed at most a tick or two; released, the ticker gets
    # a good share of the half second even on a loaded machine.
    assert elapsed >= 0.5
    assert ticker.ticks >= 5
    # The run kept its Vm to itself, and the Vm works after it.
    assert ticker.seen[-1] == "Already mutably borrowed"
    assert set(ticker.seen) <= {"entered", "Already mutably borrowed"}
    assert vm.last_termination_class == "timeout"
    vm.set_cell(1, 1, 3)
    assert vm.get_cell(1, 1) == 3


def refusals_during(vm, call):
    """Runs `call` while another thread keeps knocking at the Vm with a call that needs it alone; the
    refusals it met. The knocks can only meet a busy Vm while `call` runs without the lock."""
    seen = set()
    running = threading.Event()
    done = threading.Event()

    def knock():
        running.set()
        while not done.is_set():
            try:
                vm.set_enable_events(True)
            except RuntimeError as e:
                seen.add(str(e))
            time.sleep(0)

    knocker = threading.Thread(target=knock)
    knocker.start()
    running.wait()
    try:
        call()
    finally:
        done.set()
        knocker.join()
    return seen


def test_recalculation_and_save_let_other_threads_run(tmp_path):
    vm = vorpane.Vm()
    vm.set_range("A1:J40000", [[r + 0.5] * 10 for r in range(1, 40_001)])
    for r in range(1, 101):
        vm.set_cell_formula(r, 12, f"=SUM(A1:J40000)+{r}")
    assert refusals_during(vm, vm.recalculate) == {"Already borrowed"}
    out = str(tmp_path / "copy.xlsx")
    assert refusals_during(vm, lambda: vm.save_workbook_fast(out)) == {"Already borrowed"}
    copy = vorpane.load_workbook(out)
    assert copy.get_cell(40_000, 10) == 40_000.5
    assert copy.get_cell(100, 12) == vm.get_cell(100, 12) == sum(r + 0.5 for r in range(1, 40_001)) * 10 + 100
