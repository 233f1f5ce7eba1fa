"""Row and column edits over many formulas and names kept as text, the save's replay of those edits
on the names, and saves of large parts: each stops on a deadline or a cancellation, and an edit so
stopped leaves the workbook as it was. The heavy shapes run in a child process under a wall-clock
limit, so a runaway fails the test instead of the run."""
import json
import subprocess
import sys
import textwrap
import time
import zipfile

import pytest

import vorpane
from xlsx_parts import package, write

FORMULAS = 200_000


def text_formulas_book(path):
    """A1:A200000 hold B{r}^2+C{r} (the ^ operator keeps them as text); one name the model holds and
    one it keeps as text, both naming B5."""
    rows = "".join(f'<row r="{r}"><c r="A{r}"><f>B{r}^2+C{r}</f><v>1</v></c></row>' for r in range(1, FORMULAS + 1))
    names = ('<definedNames><definedName name="Held">Sheet1!$B$5</definedName>'
             '<definedName name="Kept">Sheet1!$B$5^2</definedName></definedNames>')
    return write(path, package({"Sheet1": f"<sheetData>{rows}</sheetData>"}, workbook_tail=names))


# Each edit is stopped 50 ms in (the whole edit takes about a second): what the child prints is the
# exception, the time it took, and whether the formulas and names are as they were.
EDIT_CHILD = textwrap.dedent("""
    import json, sys, threading, time, warnings
    import vorpane
    warnings.simplefilter("ignore")
    path, road, edit = sys.argv[1:4]
    vm = vorpane.load_workbook(path)
    def state():
        return [vm.get_cell_formula(r, 1) for r in (1, 5, 200000)], vm.defined_names()
    before = state()
    start = time.perf_counter()
    try:
        if road == "vba":
            vm.run(f"Sub M()\\n{edit}\\nEnd Sub\\n", "M", timeout_ms=50)
        else:
            handle = vorpane.ReadCancellation()
            vm.set_cancellation(handle)
            threading.Timer(0.05, handle.cancel).start()
            getattr(vm, edit)(1, 1)
        outcome = "finished"
    except Exception as e:
        outcome = type(e).__name__ + ": " + str(e)
    elapsed = time.perf_counter() - start
    print(json.dumps([outcome, elapsed, state() == before]))
""")


@pytest.fixture(scope="module")
def formulas_book(tmp_path_factory):
    return text_formulas_book(tmp_path_factory.mktemp("edits") / "text_formulas.xlsx")


@pytest.mark.parametrize("road, edit, outcome", [
    ("vba", "Rows(2).Insert", "TimeoutError: TIMEOUT:"),
    ("vba", "Columns(1).Delete", "TimeoutError: TIMEOUT:"),
    ("vba", "Range(\"A3:A4\").Delete Shift:=xlUp", "TimeoutError: TIMEOUT:"),
    ("python", "insert_rows", "RuntimeError: CANCELED:"),
    ("python", "delete_cols", "RuntimeError: CANCELED:"),
])
def test_an_edit_stopped_over_formulas_kept_as_text_leaves_the_workbook_as_it_was(formulas_book, road, edit,
                                                                                  outcome):
    out = subprocess.run([sys.executable, "-c", EDIT_CHILD, str(formulas_book), road, edit], capture_output=True,
                         text=True, timeout=120)
    assert out.returncode == 0, out.stderr[-2000:]
    said, elapsed, unchanged = json.loads(out.stdout)
    assert said.startswith(outcome)
    assert elapsed < 0.05 + 3.0
    assert unchanged


def test_an_edit_that_goes_through_moves_formulas_and_names_kept_as_text(formulas_book):
    vm = vorpane.load_workbook(str(formulas_book))
    vm.insert_rows(2, 1)
    assert [vm.get_cell_formula(r, 1) for r in (1, 6, 200001)] == ["=B1^2+C1", "=B6^2+C6", "=B200001^2+C200001"]
    assert vm.defined_names() == {"Held": "Sheet1!$B$6", "Kept": "Sheet1!$B$6^2"}


# Ten names of 0.9 MB the model keeps as text (they grow to a megabyte, the most a name may hold), and
# 100 rows inserted: the replay of the edits on them, for defined_names() and for a save, is one pass
# over each name.
NAMES_CHILD = textwrap.dedent("""
    import sys, threading, time, warnings, zipfile
    import vorpane
    warnings.simplefilter("ignore")
    path, out = sys.argv[1:3]
    vm = vorpane.load_workbook(path)
    for _ in range(100):
        vm.insert_rows(1, 1)
    start = time.perf_counter()
    names = vm.defined_names()
    listed = time.perf_counter() - start
    handle = vorpane.ReadCancellation()
    vm.set_cancellation(handle)
    threading.Timer(0.3, handle.cancel).start()
    start = time.perf_counter()
    try:
        vm.save_workbook(out)
        cancelled = "finished"
    except OSError as e:
        cancelled = str(e)
    stopped = time.perf_counter() - start
    vm.set_cancellation(None)
    vm.save_workbook(out)
    saved = zipfile.ZipFile(out).read("xl/workbook.xml").decode()
    print(names["Small"], names["Big0"][:20], f"{listed:.3f}", f"{stopped:.3f}", "Sheet1!$B$105^2" in saved)
    print(cancelled)
""")


def test_names_kept_as_text_replay_many_edits_once_and_stop_on_cancellation(tmp_path):
    big = "Sheet1!$A$1^2+" * 64_000 + "1"
    names = ('<definedNames><definedName name="Small">Sheet1!$B$5^2</definedName>'
             + "".join(f'<definedName name="Big{i}">{big}</definedName>' for i in range(10)) + "</definedNames>")
    path = write(tmp_path / "names.xlsx", package(
        {"Sheet1": '<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>'}, workbook_tail=names))
    out = subprocess.run([sys.executable, "-c", NAMES_CHILD, str(path), str(tmp_path / "out.xlsx")],
                         capture_output=True, text=True, timeout=300)
    assert out.returncode == 0, out.stderr[-2000:]
    first, cancelled = out.stdout.splitlines()
    small, big0, listed, stopped, saved = first.split()
    assert (small, big0, saved) == ("Sheet1!$B$105^2", "Sheet1!$A$101^2+Shee", "True")
    # Replayed edit by edit, the names took a minute.
    assert float(listed) < 30
    assert cancelled == "CANCELED: workbook save was canceled"
    assert float(stopped) < 0.3 + 3.0


def test_a_name_kept_as_text_grown_past_what_a_file_holds_is_named_not_lost(tmp_path):
    # 74,898 references of $A$9, each a character longer once a row is inserted above it.
    big = "Sheet1!$A$9^2+" * 74_898 + "1"
    names = f'<definedNames><definedName name="Small">Sheet1!$B$5^2</definedName><definedName name="Big">{big}' \
            "</definedName></definedNames>"
    path = write(tmp_path / "grown.xlsx", package(
        {"Sheet1": '<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>'}, workbook_tail=names))
    vm = vorpane.load_workbook(str(path))
    assert vm.defined_names()["Small"] == "Sheet1!$B$5^2"
    vm.insert_rows(1, 1)
    said = "defined name 'Big' would not read back from a saved file: defined-name formula is too large"
    with pytest.raises(RuntimeError, match=said):
        vm.defined_names()
    with pytest.raises(RuntimeError, match=said):
        vm.snapshot()
    # Every format refuses to write it, and writes nothing.
    for name in ("out.xlsx", "out.ods"):
        with pytest.raises(OSError, match=said):
            vm.save_workbook(str(tmp_path / name))
        assert not (tmp_path / name).exists()


def test_a_stopped_sort_or_snapshot_raises_the_stop_and_changes_nothing(tmp_path):
    n = 100_000
    vm = vorpane.Vm()
    vm.set_budgets(max_cells=None, max_instructions=None)
    vm.set_range(f"A1:B{n}", [[(i * 7919) % n, i] for i in range(n)])
    vm.set_cell_formula(n, 3, f"=A{n}*2")
    before = vm.get_range(f"A1:C{n}")
    handle = vorpane.ReadCancellation()
    vm.set_cancellation(handle)
    handle.cancel()
    with pytest.raises(RuntimeError, match="^CANCELED:"):
        vm.sort_range(f"A1:C{n}", 1)
    assert vm.get_range(f"A1:C{n}") == before and vm.get_cell_formula(n, 3) == f"=A{n}*2"

    # The names a snapshot lists replay the row edits under the same bounds as defined_names().
    names = "<definedNames>" + "".join(
        f'<definedName name="N{i}">{"Sheet1!$A$2^2+" * 20_000}1</definedName>' for i in range(10)) + "</definedNames>"
    path = write(tmp_path / "names.xlsx", package(
        {"Sheet1": '<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>'}, workbook_tail=names))
    vm = vorpane.load_workbook(str(path))
    vm.insert_rows(1, 1)
    handle = vorpane.ReadCancellation()
    vm.set_cancellation(handle)
    handle.cancel()
    for call in (vm.snapshot, vm.defined_names):
        with pytest.raises(RuntimeError, match="^CANCELED:"):
            call()
    vm.set_cancellation(None)
    assert vm.snapshot()["defined_names"]["N0"].startswith("Sheet1!$A$3^2+")


def test_a_snapshot_s_dependency_report_stops_on_the_deadline_and_on_cancellation():
    # 40,000 formulas, each reading the range of the formulas above it (not evaluated: IF passes it
    # by): the report parses every formula and walks 800 million reads for its cycles, seconds of
    # work, bounded by the Vm's timeout and its cancellation as the names a snapshot lists are.
    vm = vorpane.Vm(timeout_ms=1000)
    vm.set_cell_formula_batch({(r, 1): f"=IF(FALSE,SUM(A$1:A{r - 1}),1)" for r in range(2, 40_001)})
    start = time.perf_counter()
    with pytest.raises(TimeoutError, match="^TIMEOUT:"):
        vm.snapshot(include_dependencies=True)
    assert time.perf_counter() - start < 1.5
    handle = vorpane.ReadCancellation()
    vm.set_cancellation(handle)
    handle.cancel()
    assert vm.snapshot()["sheets"]  # the parts of a snapshot that parse nothing are read as before
    with pytest.raises(RuntimeError, match="^CANCELED:"):
        vm.snapshot(include_dependencies=True)


def test_a_part_deflated_in_pieces_loads_back(tmp_path):
    # 750,000 numbers and one text: a worksheet part of some 24 MB, deflated a megabyte at a time.
    vm = vorpane.Vm()
    vm.set_budgets(max_cells=None, max_instructions=None)
    vm.run('Sub F()\nRange("A1:E150000").Value = 2.5\nRange("F1").Value = "text"\nEnd Sub\n', "F")
    vm.set_cell(150000, 5, 7)
    path = tmp_path / "big.xlsx"
    vm.save_workbook(str(path))
    with zipfile.ZipFile(path) as z:
        assert z.testzip() is None
        part = z.getinfo("xl/worksheets/sheet1.xml")
        assert part.compress_type == zipfile.ZIP_DEFLATED and part.file_size > 16 << 20
    back = vorpane.load_workbook(str(path))
    assert [back.get_cell(1, 1), back.get_cell(1, 6), back.get_cell(150000, 5), back.get_cell(150000, 4)] == [
        2.5, "text", 7, 2.5]


def test_a_sort_of_many_rows_read_in_bands_keeps_rows_together():
    vm = vorpane.Vm()
    vm.set_budgets(max_cells=None, max_instructions=None)
    n = 70_000  # past two bands of rows
    vm.set_range(f"A1:B{n}", [[(i * 7919) % 70001, f"r{(i * 7919) % 70001}"] for i in range(1, n + 1)])
    vm.run(f'Sub S()\nRange("A1:B{n}").Sort Key1:=Range("A1"), Order1:=xlDescending\nEnd Sub\n', "S")
    column = vm.get_range(f"A1:B{n}")
    assert [row[0] for row in column] == sorted((row[0] for row in column), reverse=True)
    assert all(row[1] == f"r{row[0]}" for row in column)
