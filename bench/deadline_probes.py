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
  r&s recalc        run_and_save of a cheap macro whose recalculation is a 1500x1500 MMULT, timeout_ms 1000
  r&s 5M cells      run_and_save of a macro writing 5M cells, then the save, timeout_ms 1000
  open mmult        Workbook_Open entering the MMULT formula, timeout_ms 1000
  macro formula     Range("A1").Formula = the MMULT formula in a macro, timeout_ms 1000
  entry mmult       set_cell_formula of the MMULT formula on Vm(timeout_ms=1000)
  batch mmult       set_cell_formula_batch of it on Vm(timeout_ms=1000)
  entry cancel      set_cell_formula of it, cancelled at 300 ms
  recalc cancel     recalculate() whose MMULT is cancelled at 300 ms
  change handler    set_cell(trigger_events=True) whose handler loops Replace, Vm(timeout_ms=1000)
  instr             InStr, InStrRev and Replace of a 2,001-character needle over a 2M text, timeout_ms 1000
  long needle       InStr, InStrRev (binary and text compare), Replace, Split and Filter of a 100,001-character
                    needle over an 8M text, in a loop, timeout_ms 1000
  wsf match cancel  WorksheetFunction.Match over a million cells in a loop, cancelled at 300 ms
  wsf countif       WorksheetFunction.CountIf over a million cells in a loop, timeout_ms 1000
  find wildcard     Range.Find of a wildcard over 200,000 texts of 2,000 characters in a loop, timeout_ms 1000
  textjoin          TEXTJOIN over 1M x 200 characters on Vm(timeout_ms=1000)
  makearray 10M     SUM(MAKEARRAY(10000000,1,LAMBDA(r,c,r*2+c))) entered on Vm(timeout_ms=1000)
  map 1M            MAP over two 1M sequences whose LAMBDA sums a SEQUENCE(20), timeout_ms 1000
  reduce 1M         REDUCE over 1M values, the same LAMBDA body, timeout_ms 1000
  scan 1M           SCAN over 1M values, the same LAMBDA body, timeout_ms 1000
  byrow 1M          BYROW over SEQUENCE(1000000,5), timeout_ms 1000
  lambda fan        a LAMBDA calling itself twice per level, 60 levels, timeout_ms 1000
  lambda cancel     the MAKEARRAY probe cancelled at 300 ms
  unique 9M         UNIQUE over 9M distinct numbers, timeout_ms 1000
  sort 9M           SORT over 9M numbers, timeout_ms 1000
  sortby 9M         SORTBY of 9M numbers by 9M keys, timeout_ms 1000
  match 9M          MATCH of a missing value in 9M computed numbers, timeout_ms 1000
  xlookup 9M        XLOOKUP of a missing value in 9M computed numbers, timeout_ms 1000
  lifted rank       RANK.EQ of each of 30,000 computed numbers in that list (a call per number, each
                    walking the list: 900M reads), timeout_ms 1000
  lifted averageif  AVERAGEIF of the same list by each of its numbers, timeout_ms 1000
  collection 2M     a Collection grown to 2M items, timeout_ms 1000
  keyed 9M          a Collection grown toward 9M keyed texts (no memory budget), timeout_ms 1000
  redim preserve    ReDim Preserve of 9M elements in a loop, timeout_ms 1000
  stream cancel     the stream reader cancelled at 300 ms while its worker reads shared strings
  stream timeout    the same with timeout_ms 500
  stream close      the worker's CPU time in the 500 ms after close() (limit: 100 ms of it)
  text formulas     Rows(1).Insert over 200,000 formulas the parser does not read (x^2), timeout_ms 100
  edit cancel       insert_rows over them from Python, cancelled at 100 ms
  names replay      defined_names() of 10 names of 0.9 MB kept as text after 100 row inserts, cancelled at 1000 ms
  names save cancel save_workbook of that workbook, cancelled at 300 ms
  snapshot deps     snapshot(include_dependencies=True) of 40,000 formulas each reading the range of those
                    above it (800M reads walked for cycles) on Vm(timeout_ms=1000)
  unique 1M cells   ROWS(UNIQUE(A1:A1000000)) of a million distinct cells on Vm(timeout_ms=1000)
  sort cells        SUM of 20 INDEX(SORT(A1:A1000000+k,,-1),1) over those cells on Vm(timeout_ms=1000)
  sort cancel       the sort 9M probe cancelled at 300 ms
  sort 1M cells     Range("A1:A1000000").Sort of a million cells, timeout_ms 1000
  load 5M           load_workbook of 5M cells, timeout_ms 1000 (the save stores its 173 MB sheet part)
  load 5M deflated  the same package with the sheet part deflated, as other programs write it
  load formulas     load_workbook of 24,000 distinct formulas of 9 KB each (216 MB of formula text,
                    parsed on helper threads after the cells are stored), timeout_ms 1000
  xlsx save cancel  save_workbook of 3M cells to .xlsx (one 96 MB part), cancelled at 1000 ms
  sigint save       Ctrl-C 300 ms into save_workbook of 3M cells to .ods (child process; time from the signal)
  sigint xlsx       the same to .xlsx, Ctrl-C 800 ms in (while its one large part is written)
  sigint batch      Ctrl-C 300 ms into set_cell_formula_batch of the MMULT formula
  sigint stream     Ctrl-C 300 ms into the first next() of a stream reading shared strings
  sigint writer     Ctrl-C 300 ms into a stream writer's append of a row of 64 MB of texts

Each line gives the limit, the time the call took and whether it ended within the allowance.
Run with the module's directory on sys.path (scripts/py); --only=WORD runs the probes whose name
holds WORD (the option may be given more than once).
"""
import os
import signal
import subprocess
import sys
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


MMULT = "=SUM(MMULT(SEQUENCE(1500,1500),SEQUENCE(1500,1500)))"


def probe_ras_recalc(folder):
    vm = vorpane.Vm()
    vm.set_cell(1, 2, 1)
    vm.set_cell_formula(1, 1, "=SUM(MMULT(SEQUENCE(B1,B1),SEQUENCE(B1,B1)))")
    macro = 'Sub M()\nRange("B1").Value = 1500\nEnd Sub\n'
    return timed(lambda: vm.run_and_save(macro, "M", os.path.join(folder, "r.xlsx"), timeout_ms=1000))


def probe_ras_cells(folder):
    vm = vorpane.Vm()
    vm.set_budgets(max_cells=None, max_instructions=None)
    macro = 'Sub M()\nRange("A1:E1000000").Value = 1.5\nEnd Sub\n'
    return timed(lambda: vm.run_and_save(macro, "M", os.path.join(folder, "r5.xlsx"), timeout_ms=1000))


def probe_open_mmult():
    source = f'Private Sub Workbook_Open()\nRange("A1").Formula = "{MMULT}"\nEnd Sub\n'
    return timed(lambda: vorpane.Vm().run_event(source, "Workbook_Open", timeout_ms=1000))


def probe_macro_formula():
    return timed(lambda: vorpane.Vm().run(f'Sub M()\nRange("A1").Formula = "{MMULT}"\nEnd Sub\n', "M",
                                          timeout_ms=1000))


def probe_entry():
    return timed(lambda: vorpane.Vm(timeout_ms=1000).set_cell_formula(1, 1, MMULT))


def probe_batch():
    return timed(lambda: vorpane.Vm(timeout_ms=1000).set_cell_formula_batch({(1, 1): "=1", (2, 1): MMULT}))


def probe_entry_cancel():
    vm = vorpane.Vm()
    handle = vorpane.ReadCancellation()
    vm.set_cancellation(handle)
    return cancelled_after(300, lambda: vm.set_cell_formula(1, 1, MMULT), handle)


def probe_recalc_cancel():
    vm = vorpane.Vm()
    vm.set_cell(1, 2, 1)
    vm.set_cell_formula(1, 1, "=SUM(MMULT(SEQUENCE(B1,B1),SEQUENCE(B1,B1)))")
    vm.set_cell(1, 2, 1500)
    handle = vorpane.ReadCancellation()
    vm.set_cancellation(handle)
    return cancelled_after(300, vm.recalculate, handle)


def probe_change_handler():
    vm = vorpane.Vm(timeout_ms=1000)
    vm.run(f"Private Sub Worksheet_Change(ByVal Target As Range)\n{LOOP}End Sub\nSub M()\nEnd Sub\n", "M")
    return timed(lambda: vm.set_cell(1, 1, 5, trigger_events=True))


def probe_instr():
    body = ('Dim s As String, t As String, i As Long, k As Long\ns = "a"\nFor i = 1 To 21\ns = s & s\nNext\n'
            't = Left(s, 2000) & "b"\nFor i = 1 To 100\nk = InStr(s, t)\nk = InStrRev(s, t)\n'
            's = Replace(s, t, "x")\nNext\n')
    return timed(lambda: vorpane.Vm().run(f"Sub Main()\n{body}End Sub\n", "Main", timeout_ms=1000))


def probe_long_needle():
    body = (TEXT + 'Dim t As String, k As Variant, a(1 To 2)\nt = Left(s, 100000) & "b"\na(1) = s: a(2) = s\nDo\n'
            'k = InStr(s, t): k = InStrRev(s, t): k = InStr(1, s, t, vbTextCompare)\n'
            'k = InStrRev(s, t, -1, vbTextCompare): k = Replace(s, t, "x"): k = Split(s, t): k = Filter(a, t)\nLoop\n')
    return timed(lambda: unbounded_vm().run(f"Sub Main()\n{body}End Sub\n", "Main", timeout_ms=1000))


def big_range_vm():
    vm = vorpane.Vm()
    vm.set_budgets(max_cells=None, max_instructions=None)
    vm.run('Sub F()\nRange("A1:A1000000").Value = 5\nRange("B1:B200000").Value = String(2000, "a")\nEnd Sub\n', "F")
    return vm


def loop_of(statement):
    return f"Sub M()\nOn Error Resume Next\nDo\n{statement}\nLoop\nEnd Sub\n"


def probe_wsf_cancel(vm):
    handle = vorpane.ReadCancellation()
    vm.set_cancellation(handle)
    try:
        return cancelled_after(300, lambda: vm.run(loop_of('x = WorksheetFunction.Match(7, Range("A1:A1000000"), 0)'),
                                                   "M"), handle)
    finally:
        vm.set_cancellation(None)


def probe_wsf_countif(vm):
    return timed(lambda: vm.run(loop_of('x = WorksheetFunction.CountIf(Range("A1:A1000000"), 7)'), "M",
                                timeout_ms=1000))


def probe_find(vm):
    return timed(lambda: vm.run(loop_of('Set r = Range("B1:B200000").Find("*a?b*")'), "M", timeout_ms=1000))


def probe_textjoin():
    vm = vorpane.Vm(timeout_ms=1000)
    vm.set_cell(1, 1, "x" * 200)
    return timed(lambda: vm.set_cell_formula(1, 2, '=LEN(TEXTJOIN(",",,IF(SEQUENCE(1000000),A1)))'))


FORMULA_LOOPS = {
    "makearray 10M": "=SUM(MAKEARRAY(10000000,1,LAMBDA(r,c,r*2+c)))",
    "map 1M": "=SUM(MAP(SEQUENCE(1000000),SEQUENCE(1000000),LAMBDA(x,y,SUM(SEQUENCE(20))+x+y)))",
    "reduce 1M": "=REDUCE(0,SEQUENCE(1000000),LAMBDA(a,x,a+SUM(SEQUENCE(20))))",
    "scan 1M": "=SUM(SCAN(0,SEQUENCE(1000000),LAMBDA(a,x,a+SUM(SEQUENCE(20)))))",
    "byrow 1M": "=SUM(BYROW(SEQUENCE(1000000,5),LAMBDA(r,SUM(r))))",
    "lambda fan": "=LET(f,LAMBDA(g,n,IF(n=0,1,g(g,n-1)+g(g,n-1))),f(f,60))",
    "unique 9M": "=ROWS(UNIQUE(MOD(SEQUENCE(9000000)*7919,9000001)))",
    "sort 9M": "=INDEX(SORT(MOD(SEQUENCE(9000000)*7919,9000001)),1)",
    "sortby 9M": "=INDEX(SORTBY(SEQUENCE(9000000),MOD(SEQUENCE(9000000)*7919,9000001)),1)",
    "match 9M": "=MATCH(-1,SEQUENCE(9000000)+0,0)",
    "xlookup 9M": "=XLOOKUP(-1,SEQUENCE(9000000)+0,SEQUENCE(9000000))",
    "lifted rank": "=SUM(RANK.EQ(SEQUENCE(30000),SEQUENCE(30000)))",
    "lifted averageif": "=SUM(AVERAGEIF(SEQUENCE(30000),SEQUENCE(30000)))",
}


def probe_formula_loop(name):
    return timed(lambda: vorpane.Vm(timeout_ms=1000).set_cell_formula(1, 1, FORMULA_LOOPS[name]))


def probe_indirect_reads():
    # 5,000 INDIRECT cells read one by one by a REDUCE through 3,000,000 INDIRECT calls: past the
    # bound of read notes, so the recalculation runs its passes again until no value changes.
    vm = vorpane.Vm()
    vm.set_range("B1:B5000", [[i] for i in range(5000)])
    vm.set_cell_formula_batch({(r, 1): f'=INDIRECT("B{r}")' for r in range(1, 5001)})
    vm.set_cell(1, 4, 10)
    vm.set_cell_formula(1, 3, '=REDUCE(0,SEQUENCE(D1),LAMBDA(a,i,a+INDIRECT("A"&(MOD(i,5000)+1))))')
    vm.set_cell(1, 4, 3_000_000)
    handle = vorpane.ReadCancellation()
    vm.set_cancellation(handle)
    return cancelled_after(300, vm.recalculate, handle)


def probe_lambda_cancel():
    vm = vorpane.Vm()
    handle = vorpane.ReadCancellation()
    vm.set_cancellation(handle)
    return cancelled_after(300, lambda: vm.set_cell_formula(1, 1, FORMULA_LOOPS["makearray 10M"]), handle)


def probe_collection():
    body = "Dim c As New Collection, i As Long\nFor i = 1 To 2000000\nc.Add i\nNext\n"
    return timed(lambda: unbounded_vm().run(f"Sub Main()\n{body}End Sub\n", "Main", timeout_ms=1000))


def probe_collection_keyed():
    vm = vorpane.Vm()
    vm.set_budgets(max_instructions=None, max_array_elements=None)  # only the deadline ends the probe
    body = 'Dim c As New Collection, i As Long\nFor i = 1 To 9000000\nc.Add "item " & i, "key " & i\nNext\n'
    return timed(lambda: vm.run(f"Sub Main()\n{body}End Sub\n", "Main", timeout_ms=1000))


def probe_redim():
    body = "Dim a() As Long, i As Long\nReDim a(9000000)\nFor i = 1 To 1000\nReDim Preserve a(9000000 + i)\nNext\n"
    return timed(lambda: unbounded_vm().run(f"Sub Main()\n{body}End Sub\n", "Main", timeout_ms=1000))


def shared_strings_book(folder):
    path = os.path.join(folder, "strings.xlsx")
    if os.path.exists(path):
        return path
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))
    from xlsx_parts import package, write
    sst = ('<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
           + ("<si><t>" + "text" * 25 + "</t></si>") * 400000 + "</sst>")
    return write(path, package({"S": '<sheetData><row r="1"><c r="A1" t="s"><v>0</v></c></row></sheetData>'},
                               extra_parts={"xl/sharedStrings.xml": sst},
                               workbook_rels=[("rId9", "sharedStrings", "sharedStrings.xml")]))


def probe_stream_cancel(folder):
    handle = vorpane.ReadCancellation()
    reader = vorpane.open_stream(shared_strings_book(folder), cancellation=handle)
    return cancelled_after(300, lambda: next(reader), handle)


def probe_stream_timeout(folder):
    reader = vorpane.open_stream(shared_strings_book(folder), timeout_ms=500)
    return timed(lambda: next(reader))


def probe_stream_close(folder):
    reader = vorpane.open_stream(shared_strings_book(folder))
    time.sleep(0.1)
    reader.close()
    before = time.process_time()
    time.sleep(0.5)
    return (time.process_time() - before) * 1000, "closed"


SIGINT_CHILD = """
import sys, time, vorpane
call, target, folder = sys.argv[1:4]
vm = vorpane.Vm()
vm.set_budgets(max_cells=None, max_instructions=None)
if call in ("save", "xlsx"):
    vm.run('Sub F()\\nRange("A1:T150000").Value = 1.5\\nEnd Sub\\n', "F")
if call == "stream":
    sys.path.insert(0, folder)
    from deadline_probes import shared_strings_book
    reader = vorpane.open_stream(shared_strings_book(target))
if call == "writer":
    import random, string
    random.seed(1)
    text = "".join(random.choice(string.ascii_letters) for _ in range(32767))
    row = [text[i:] + text[:i] for i in range(2000)]
    writer = vorpane.create_stream(target + "/w.xlsx", max_pending_bytes=2**40)
print("ready", flush=True)
try:
    if call == "save":
        vm.save_workbook(target + "/big.ods")
    elif call == "xlsx":
        vm.save_workbook(target + "/big.xlsx")
    elif call == "batch":
        vm.set_cell_formula_batch({(1, 1): "=1", (2, 1): "=SUM(MMULT(SEQUENCE(1500,1500),SEQUENCE(1500,1500)))"})
    elif call == "writer":
        writer.append(row)
    else:
        next(reader)
    print("returned", time.monotonic(), flush=True)
except KeyboardInterrupt:
    print("interrupted", time.monotonic(), flush=True)
except Exception as e:  # noqa: BLE001 - reported as the probe's outcome (Ctrl-C should raise KeyboardInterrupt)
    print(type(e).__name__, time.monotonic(), flush=True)
"""


def text_formulas_book(folder):
    """200,000 formulas the parser does not read, each naming its own row."""
    path = os.path.join(folder, "text_formulas.xlsx")
    rows = "".join(f'<row r="{r}"><c r="A{r}"><f>B{r}^2+C{r}</f><v>1</v></c></row>' for r in range(1, 200_001))
    write_package(path, {"Sheet1": f"<sheetData>{rows}</sheetData>"}, "")
    return path


def write_package(path, sheets, workbook_tail):
    ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" ' \
         'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml",
                   '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                   '<Default Extension="xml" ContentType="application/xml"/>'
                   '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-'
                   'officedocument.spreadsheetml.sheet.main+xml"/>'
                   + "".join(f'<Override PartName="/xl/worksheets/sheet{i}.xml" ContentType="application/'
                             f'vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
                             for i in range(1, len(sheets) + 1)) + "</Types>")
        z.writestr("_rels/.rels", '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/'
                   f'relationships"><Relationship Id="rId1" Type="{rel}/officeDocument" Target="xl/workbook.xml"/>'
                   "</Relationships>")
        z.writestr("xl/workbook.xml", f"<workbook {ns}><sheets>" + "".join(
            f'<sheet name="{n}" sheetId="{i}" r:id="rId{i}"/>' for i, n in enumerate(sheets, 1))
            + f"</sheets>{workbook_tail}</workbook>")
        z.writestr("xl/_rels/workbook.xml.rels", '<Relationships xmlns="http://schemas.openxmlformats.org/'
                   "package/2006/relationships\">" + "".join(
                       f'<Relationship Id="rId{i}" Type="{rel}/worksheet" Target="worksheets/sheet{i}.xml"/>'
                       for i in range(1, len(sheets) + 1)) + "</Relationships>")
        for i, body in enumerate(sheets.values(), 1):
            z.writestr(f"xl/worksheets/sheet{i}.xml", f"<worksheet {ns}>{body}</worksheet>")


def probe_text_formulas(folder):
    vm = vorpane.load_workbook(text_formulas_book(folder))
    return timed(lambda: vm.run("Sub M()\nRows(1).Insert\nEnd Sub\n", "M", timeout_ms=100))


def probe_edit_cancel(folder):
    vm = vorpane.load_workbook(os.path.join(folder, "text_formulas.xlsx"))
    handle = vorpane.ReadCancellation()
    vm.set_cancellation(handle)
    return cancelled_after(100, lambda: vm.insert_rows(1, 1), handle)


def names_book(folder):
    """Ten names of 0.9 MB the model keeps as text, after 100 row inserts."""
    path = os.path.join(folder, "names.xlsx")
    body = "Sheet1!$A$1^2+" * 64_000 + "1"
    tail = "<definedNames>" + "".join(f'<definedName name="Big{i}">{body}</definedName>' for i in range(10))
    write_package(path, {"Sheet1": '<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>'},
                  tail + "</definedNames>")
    vm = vorpane.load_workbook(path)
    for _ in range(100):
        vm.insert_rows(1, 1)
    return vm


def probe_names_replay(folder):
    vm = names_book(folder)
    # defined_names() runs under the Vm's default timeout, which a loaded workbook has not: a
    # cancellation at the limit stands in for it.
    handle = vorpane.ReadCancellation()
    vm.set_cancellation(handle)
    return cancelled_after(1000, vm.defined_names, handle)


def probe_names_save_cancel(folder):
    vm = names_book(folder)
    handle = vorpane.ReadCancellation()
    vm.set_cancellation(handle)
    return cancelled_after(300, lambda: vm.save_workbook(os.path.join(folder, "names_out.xlsx")), handle)


def distinct_cells_vm(**kwargs):
    vm = vorpane.Vm(**kwargs)
    vm.set_budgets(max_cells=None, max_instructions=None)
    vm.set_range("A1:A1000000", [[(i * 7919) % 1000003] for i in range(1, 1_000_001)])
    return vm


def probe_unique_cells():
    vm = distinct_cells_vm(timeout_ms=1000)
    return timed(lambda: vm.set_cell_formula(1, 3, "=ROWS(UNIQUE(A1:A1000000))"))


def probe_sort_formula_cells():
    vm = distinct_cells_vm(timeout_ms=1000)
    sorts = ",".join(f"INDEX(SORT(A1:A1000000+{k},,-1),1)" for k in range(20))
    return timed(lambda: vm.set_cell_formula(1, 3, f"=SUM({sorts})"))


def probe_sort_cancel():
    vm = vorpane.Vm()
    handle = vorpane.ReadCancellation()
    vm.set_cancellation(handle)
    return cancelled_after(300, lambda: vm.set_cell_formula(1, 1, FORMULA_LOOPS["sort 9M"]), handle)


def probe_sort_cells():
    vm = distinct_cells_vm()
    sort = 'Sub S()\nRange("A1:A1000000").Sort Key1:=Range("A1")\nEnd Sub\n'
    return timed(lambda: vm.run(sort, "S", timeout_ms=1000))


def probe_load_5m(folder):
    path = os.path.join(folder, "load5m.xlsx")
    vm = vorpane.Vm()
    vm.set_budgets(max_cells=None, max_instructions=None)
    vm.run('Sub F()\nRange("A1:E1000000").Value = 1.5\nEnd Sub\n', "F")
    vm.save_workbook(path)
    return timed(lambda: vorpane.load_workbook(path, timeout_ms=1000))


def probe_load_5m_deflated(folder):
    stored = os.path.join(folder, "load5m.xlsx")
    path = os.path.join(folder, "load5m_deflated.xlsx")
    with zipfile.ZipFile(stored) as source, zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as out:
        for name in source.namelist():
            out.writestr(name, source.read(name))
    return timed(lambda: vorpane.load_workbook(path, timeout_ms=1000))


def probe_load_formulas(folder):
    path = os.path.join(folder, "long_formulas.xlsx")
    rows = "".join(f'<row r="{r}"><c r="A{r}"><f>{"+".join(f"B{r + k}" for k in range(1500))}</f></c></row>'
                   for r in range(1, 24_001))
    write_package(path, {"Sheet1": f"<sheetData>{rows}</sheetData>"}, "")
    return timed(lambda: vorpane.load_workbook(path, timeout_ms=1000))


def probe_snapshot_deps():
    vm = vorpane.Vm(timeout_ms=1000)
    vm.set_cell_formula_batch({(r, 1): f"=IF(FALSE,SUM(A$1:A{r - 1}),1)" for r in range(2, 40_001)})
    return timed(lambda: vm.snapshot(include_dependencies=True))


def probe_xlsx_save_cancel(folder):
    vm = vorpane.Vm()
    vm.set_budgets(max_cells=None, max_instructions=None)
    vm.run('Sub F()\nRange("A1:T150000").Value = 1.5\nEnd Sub\n', "F")
    handle = vorpane.ReadCancellation()
    vm.set_cancellation(handle)
    return cancelled_after(1000, lambda: vm.save_workbook(os.path.join(folder, "big.xlsx")), handle)


def probe_sigint(folder, call, after=0.3):
    child = subprocess.Popen([sys.executable, "-c", SIGINT_CHILD, call, folder,
                              os.path.dirname(os.path.abspath(__file__))], stdout=subprocess.PIPE, text=True)
    child.stdout.readline()
    time.sleep(after)
    sent = time.monotonic()
    child.send_signal(signal.SIGINT)
    out, _ = child.communicate(timeout=120)
    word, at = out.split()[:2]
    return (float(at) - sent) * 1000, word


def main():
    ranges = big_range_vm()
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
            ("r&s recalc", 1000, lambda: probe_ras_recalc(folder)),
            ("r&s 5M cells", 1000, lambda: probe_ras_cells(folder)),
            ("open mmult", 1000, probe_open_mmult),
            ("macro formula", 1000, probe_macro_formula),
            ("entry mmult", 1000, probe_entry),
            ("batch mmult", 1000, probe_batch),
            ("entry cancel", 300, probe_entry_cancel),
            ("recalc cancel", 300, probe_recalc_cancel),
            ("change handler", 1000, probe_change_handler),
            ("instr", 1000, probe_instr),
            ("long needle", 1000, probe_long_needle),
            ("wsf match cancel", 300, lambda: probe_wsf_cancel(ranges)),
            ("wsf countif", 1000, lambda: probe_wsf_countif(ranges)),
            ("find wildcard", 1000, lambda: probe_find(ranges)),
            ("textjoin", 1000, probe_textjoin),
            *[(name, 1000, lambda name=name: probe_formula_loop(name)) for name in FORMULA_LOOPS],
            ("lambda cancel", 300, probe_lambda_cancel),
            ("indirect reads cancel", 300, probe_indirect_reads),
            ("collection 2M", 1000, probe_collection),
            ("keyed 9M", 1000, probe_collection_keyed),
            ("redim preserve", 1000, probe_redim),
            ("stream cancel", 300, lambda: probe_stream_cancel(folder)),
            ("stream timeout", 500, lambda: probe_stream_timeout(folder)),
            ("stream close", 0, lambda: probe_stream_close(folder)),
            ("text formulas", 100, lambda: probe_text_formulas(folder)),
            ("edit cancel", 100, lambda: probe_edit_cancel(folder)),
            ("names replay", 1000, lambda: probe_names_replay(folder)),
            ("names save cancel", 300, lambda: probe_names_save_cancel(folder)),
            ("snapshot deps", 1000, probe_snapshot_deps),
            ("unique 1M cells", 1000, probe_unique_cells),
            ("sort cells", 1000, probe_sort_formula_cells),
            ("sort cancel", 300, probe_sort_cancel),
            ("sort 1M cells", 1000, probe_sort_cells),
            ("load 5M", 1000, lambda: probe_load_5m(folder)),
            ("load 5M deflated", 1000, lambda: probe_load_5m_deflated(folder)),
            ("load formulas", 1000, lambda: probe_load_formulas(folder)),
            ("xlsx save cancel", 1000, lambda: probe_xlsx_save_cancel(folder)),
            ("sigint save", 0, lambda: probe_sigint(folder, "save")),
            ("sigint xlsx", 0, lambda: probe_sigint(folder, "xlsx", 0.8)),
            ("sigint batch", 0, lambda: probe_sigint(folder, "batch")),
            ("sigint stream", 0, lambda: probe_sigint(folder, "stream")),
            ("sigint writer", 0, lambda: probe_sigint(folder, "writer")),
        ]
        only = [a[len("--only="):] for a in sys.argv[1:] if a.startswith("--only=")]
        for name, limit, probe in probes:
            if only and not any(word in name for word in only):
                continue
            elapsed, outcome = probe()
            within = elapsed <= limit * 1.1 + 100
            print(f"{name:17}: limit {limit:5} ms, took {elapsed:7.0f} ms ({outcome}), "
                  f"{'within' if within else 'PAST'} the allowance")


if __name__ == "__main__":
    main()
