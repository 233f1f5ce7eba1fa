# The deadline and cancellation of a run reach code without loops: every statement ticks, and a
# statement that touches many cells (a block written, sorted, copied, pasted or cleared) polls as
# it works. A statement stopped halfway leaves its cells as they were. Each case below ran to its
# end before (a few statements, none of them a loop).
import threading
import time
import zipfile

import pytest

import vorpane
from xlsx_parts import CONTENT_TYPES

TIMEOUT = "^TIMEOUT: loop execution exceeded the configured deadline$"
CANCELED = "^CANCELED: VBA execution was canceled$"
ROWS = 200_000  # tens of milliseconds of work in one statement: many polls of the meter


def unbounded_vm():
    vm = vorpane.Vm()
    vm.set_budgets(max_instructions=None, max_cells=None)
    return vm


def with_column_a(vm):
    """Column A holds ROWS numbers in descending order (written without a deadline)."""
    vm.run(f'Sub Main()\nDim a(1 To {ROWS}, 1 To 1)\nFor i = 1 To {ROWS}: a(i, 1) = {ROWS} - i: Next\n'
           f'Range("A1:A{ROWS}").Value = a\nEnd Sub\n', "Main")
    return vm


# (statement, a cell the statement would change, its value before)
HEAVY_STATEMENTS = {
    "value_block": (f'Range("B1:C{ROWS}").Value = 7', (ROWS, 3), None),
    "array_block": (f'Range("B1:B{ROWS}").Value = Range("A1:A{ROWS}").Value', (ROWS, 2), None),
    "sort": (f'Range("A1:A{ROWS}").Sort Key1:=Range("A1")', (1, 1), ROWS - 1),
    "copy_destination": (f'Range("A1:A{ROWS}").Copy Destination:=Range("D1")', (1, 4), None),
    "clear_contents": (f'Range("A1:A{ROWS}").ClearContents', (ROWS, 1), 0),
    # An approximate search passes over every key of another kind than the lookup value's.
    "approximate_match": (f'Range("B1").Formula = "=MATCH(""x"",A1:A{ROWS},1)"', (1, 2), None),
}


@pytest.mark.parametrize("case", sorted(HEAVY_STATEMENTS))
@pytest.mark.parametrize("stop", ["deadline", "cancellation"])
def test_one_heavy_statement_stops_and_is_taken_back(case, stop):
    statement, (row, col), before = HEAVY_STATEMENTS[case]
    vm = with_column_a(unbounded_vm())
    source = f"Sub Main()\n{statement}\nEnd Sub\n"
    if stop == "deadline":
        with pytest.raises(TimeoutError, match=TIMEOUT):
            vm.run(source, "Main", timeout_ms=1)
    else:
        cancel = vorpane.ReadCancellation()
        cancel.cancel()
        vm.set_cancellation(cancel)
        with pytest.raises(RuntimeError, match=CANCELED):
            vm.run(source, "Main")
        vm.set_cancellation(None)
    assert vm.get_cell(row, col) == before
    assert vm.get_cell(1, 1) == ROWS - 1  # the data is whole
    vm.run(source, "Main")  # with room, the statement goes through
    assert vm.get_cell(row, col) != before


def test_paste_of_a_large_copy_stops():
    vm = with_column_a(unbounded_vm())
    vm.run(f'Sub Main()\nRange("A1:A{ROWS}").Copy\nEnd Sub\n', "Main")
    with pytest.raises(TimeoutError, match=TIMEOUT):
        vm.run('Sub Main()\nRange("E1").PasteSpecial\nEnd Sub\n', "Main", timeout_ms=1)
    assert vm.get_cell(1, 5) is None


def test_straight_line_code_stops_at_the_deadline():
    # Thousands of statements and no loop.
    body = "\n".join(f'Range("A{i % 50 + 1}:T{i % 50 + 100}").Value = {i}' for i in range(4000))
    vm = unbounded_vm()
    started = time.monotonic()
    with pytest.raises(TimeoutError, match=TIMEOUT):
        vm.run(f"Sub Main()\n{body}\nEnd Sub\n", "Main", timeout_ms=50)
    assert time.monotonic() - started < 2.0  # the aim is 0.15 s; room for a loaded machine


def run_canceled_after_50_ms(body):
    """Runs Main with `body` while another thread cancels it 50 ms in; the run must end CANCELED."""
    vm = unbounded_vm()
    cancel = vorpane.ReadCancellation()
    vm.set_cancellation(cancel)
    timer = threading.Timer(0.05, cancel.cancel)
    timer.start()
    try:
        with pytest.raises(RuntimeError, match=CANCELED):
            vm.run(f"Sub Main()\n{body}\nEnd Sub\n", "Main")
    finally:
        timer.cancel()


def test_cancel_from_another_thread_stops_straight_line_code():
    run_canceled_after_50_ms("\n".join(f'Range("A1:T100").Value = {i}' for i in range(4000)))


def test_a_heavy_event_handler_stops_inside_the_chain():
    vm = unbounded_vm()
    handler = f'Sub Worksheet_Change(ByVal Target As Range)\nRange("B1:C{ROWS}").Value = 1\nEnd Sub\n'
    with pytest.raises(TimeoutError, match=TIMEOUT):
        vm.run_with_events(handler + 'Sub Main()\nRange("A1") = 1\nEnd Sub\n', "Main", timeout_ms=1)
    assert vm.get_cell(1, 1) == 1 and vm.get_cell(ROWS, 3) is None


MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


@pytest.fixture
def book(tmp_path):
    path = tmp_path / "book.xlsx"
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("xl/workbook.xml", f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>'
                                      '<sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels",
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   f'<Relationship Id="rId1" Type="{REL}/worksheet" Target="worksheets/sheet1.xml"/></Relationships>')
        z.writestr("xl/worksheets/sheet1.xml", f'<worksheet xmlns="{MAIN}"><sheetData/></worksheet>')
    return str(path)


def test_diagnose_macro_takes_a_deadline_and_a_cancellation(book):
    heavy = "Sub Main()\n" + "\n".join(f'Range("A1:E{ROWS}").Value = {i}' for i in range(20)) + "\nEnd Sub\n"
    report = vorpane.diagnose_macro(heavy, "Main", book, timeout_ms=100)
    assert '"ok":false,"message":"TIMEOUT: loop execution exceeded the configured deadline"' in report

    cancel = vorpane.ReadCancellation()
    cancel.cancel()  # the workbook's read is the first to poll
    with pytest.raises(OSError, match="READER_CANCELED: workbook read was canceled$"):
        vorpane.diagnose_macro(heavy, "Main", book, cancellation=cancel)

    assert '"ok":true' in vorpane.diagnose_macro("Sub Main()\nRange(\"A1\") = 1\nEnd Sub\n", "Main", book,
                                                 timeout_ms=60_000, cancellation=vorpane.ReadCancellation())
    with pytest.raises(ValueError, match="^timeout_ms must be greater than zero$"):
        vorpane.diagnose_macro(heavy, "Main", book, timeout_ms=0)
    with pytest.raises(TypeError, match="cancellation"):
        vorpane.diagnose_macro(heavy, "Main", book, cancellation=object())


# Texts of 8 MB made by doubling; each statement below reads and writes all of it in one builtin
# call, a few statements in all, so only the work the builtins charge can stop the run.
BIG_TEXT = 'Dim s As String\ns = "a"\nFor j = 1 To 23\ns = s & s\nNext\n'
TEXT_WORK = {
    "replace": 'For i = 1 To 60\ns = Replace(s, "a", "a")\nNext',
    "case": "For i = 1 To 60\ns = LCase(UCase(s))\nNext",
    "split_join": 'For i = 1 To 2000\ns = Join(Split(s, "b"), "")\nNext',
    "instr": 'For i = 1 To 4000\nn = InStr(s, "b")\nNext',
}


@pytest.mark.parametrize("case", sorted(TEXT_WORK))
@pytest.mark.parametrize("where", ["run", "handler", "diagnose"])
def test_string_builtins_on_large_texts_stop_at_the_deadline(tmp_path, case, where):
    body = BIG_TEXT + TEXT_WORK[case] + "\n"
    if where == "run":
        with pytest.raises(TimeoutError, match=TIMEOUT):
            unbounded_vm().run(f"Sub Main()\n{body}End Sub\n", "Main", timeout_ms=100)
    elif where == "handler":
        source = f"Private Sub Worksheet_Change(ByVal Target As Range)\n{body}End Sub\n"
        with pytest.raises(RuntimeError, match=TIMEOUT):
            unbounded_vm().run_worksheet_change(source, "A1", timeout_ms=100)
    else:
        book = str(tmp_path / "d.xlsx")
        vorpane.Vm().save_workbook(book)
        report = vorpane.diagnose_macro(f"Sub Main()\n{body}End Sub\n", "Main", book, timeout_ms=100)
        assert "TIMEOUT: loop execution exceeded the configured deadline" in report


def test_string_builtins_on_large_texts_stop_on_cancellation():
    run_canceled_after_50_ms(BIG_TEXT + TEXT_WORK["replace"])


HANDLER = "Private Sub Worksheet_Change(ByVal Target As Range)"


@pytest.mark.parametrize("run", [
    lambda vm, source: vm.run(source, "Main"),
    lambda vm, source: vm.run_worksheet_change(source.replace("Sub Main()", HANDLER), "A1"),
], ids=["run", "handler"])
def test_the_parse_of_a_large_source_sees_the_cancellation(run):
    # The source's last line is wrong: a parse that ran to its end would fail as a SyntaxError,
    # one that polls stops first with the run's own cancellation, and the Vm runs on afterwards.
    vm = vorpane.Vm()
    handle = vorpane.ReadCancellation()
    vm.set_cancellation(handle)
    handle.cancel()
    subs = "".join(f"Sub S{i}()\nDim a As Long\na = {i}\nEnd Sub\n" for i in range(20_000))
    with pytest.raises(RuntimeError, match=CANCELED):
        run(vm, subs + "Sub Main()\nx = (\nEnd Sub\n")
    vm.set_cancellation(None)
    vm.run("Sub Main()\nCells(1, 1) = 5\nEnd Sub\n", "Main")
    assert vm.get_cell(1, 1) == 5


# A sought text of 100,001 characters that matches everywhere but at its last one: a search that
# backs up at each place is quadratic here (hours over 8 MB), a linear one takes milliseconds. Each
# statement runs once, then in a loop that only the deadline ends.
LONG_NEEDLE = BIG_TEXT + 'Dim t As String, k As Variant, a(1 To 3)\nt = Left(s, 100000) & "b"\na(1) = s: a(2) = s: a(3) = s\n'
LONG_SEARCHES = {
    "instr": ("k = InStr(s, t)", 0),
    "instr_text": ("k = InStr(1, s, UCase(t), vbTextCompare)", 0),
    "instrrev": ("k = InStrRev(s, t)", 0),
    "instrrev_text": ("k = InStrRev(s, UCase(t), -1, vbTextCompare)", 0),
    "replace": ('k = Len(Replace(s, t, "x"))', 2 ** 23),
    "split": ("k = UBound(Split(s, t))", 0),
    "filter": ("k = UBound(Filter(a, t))", -1),
    "found_at_end": ('k = InStr(s & t, t) + InStrRev(s & t, t)', 2 * (2 ** 23 + 1)),
}


@pytest.mark.parametrize("case", sorted(LONG_SEARCHES))
def test_searches_for_long_texts_are_linear_and_stop_at_the_deadline(case):
    statement, expected = LONG_SEARCHES[case]
    vm = unbounded_vm()
    started = time.monotonic()
    vm.run(f"Sub Main()\n{LONG_NEEDLE}{statement}\nEnd Sub\n", "Main", timeout_ms=20_000)
    assert vm.variables()["k"] == expected
    assert time.monotonic() - started < 5  # about 0.1 s; quadratic, it ran for minutes
    started = time.monotonic()
    with pytest.raises(TimeoutError, match=TIMEOUT):
        vm.run(f"Sub Main()\n{LONG_NEEDLE}Do\n{statement}\nLoop\nEnd Sub\n", "Main", timeout_ms=300)
    assert time.monotonic() - started < 2.0  # the aim is 0.4 s; room for a loaded machine


# Calls over a large range in a loop: each call is tens of milliseconds of cells copied or looked
# at, so a run that polled only at its loop's tick ran seconds past its cancellation.
RANGE_CALLS = [
    "x = WorksheetFunction.Match(7, Range(\"A1:A1000000\"), 0)",
    "x = WorksheetFunction.CountIf(Range(\"A1:A1000000\"), 7)",
    "x = WorksheetFunction.SumIf(Range(\"A1:A1000000\"), 7)",
    "Set r = Range(\"B1:B100000\").Find(\"*a?b*\")",
    "Set r = Range(\"B1:B100000\").Find(\"zz\"): Set r = Range(\"B1:B100000\").FindNext(Range(\"B1\"))",
]


@pytest.fixture(scope="module")
def big_range_vm():
    vm = unbounded_vm()
    vm.run('Sub F()\nRange("A1:A1000000").Value = 5\nRange("B1:B100000").Value = String(2000, "a")\nEnd Sub\n', "F")
    return vm


@pytest.mark.parametrize("call", RANGE_CALLS)
def test_calls_over_large_ranges_see_the_cancellation(big_range_vm, call):
    cancel = vorpane.ReadCancellation()
    big_range_vm.set_cancellation(cancel)
    timer = threading.Timer(0.1, cancel.cancel)
    timer.start()
    started = time.monotonic()
    try:
        with pytest.raises(RuntimeError, match=CANCELED):
            big_range_vm.run(f"Sub M()\nOn Error Resume Next\nDo\n{call}\nLoop\nEnd Sub\n", "M")
    finally:
        timer.cancel()
        big_range_vm.set_cancellation(None)
    assert time.monotonic() - started < 1.5  # the aim is 0.2 s; room for a loaded machine
