"""Memory a run, load or recalculation can reach, each scenario in a fresh child process.

Repeated writes of a million cells (the undo history):
  floor          one write of the million cells: the sheet itself, the least any scenario holds;
  overwrite x64  one Vm.run overwriting the same million cells 64 times (64 undo points);
  run_macro x64  the same macro through run_macro (a fresh VM that nobody can undo in);
  20 runs        20 Vm.run calls each writing the million cells afresh (20 undo points).
The undo history is bounded at 256 MiB, so every scenario should stay within the floor plus
256 MiB and a little, however many times the cells are written.

The stream writer (stream 1Mx5): 1,000,000 rows of five numbers appended through create_stream
under its defaults; it holds the row being appended and its unwritten output, so its peak stays
at a few MiB whatever the number of rows.

Hostile inputs under the default budgets (no argument given to load_workbook, Vm or set_budgets),
each a file of about a kilobyte or a macro of one line; every one must stop with an error naming
the budget it met, holding no more memory than that budget allows:
  load    .ods files whose repeats and space runs stand for far more than they hold: an 8 KB
          formula on a row repeated 1,000,000 times; the formula over 16,384 repeated columns of
          100 repeated rows; one cell of 100,000 runs of 32,767 spaces; nine cells of 1,000 runs;
          a number cell repeated over 1,048,576 rows of 16,384 columns;
  recalc  .xlsx files loaded then recalculated: four and eight dynamic arrays
          =SEQUENCE(1048576,16), past the array budget each; eight =SEQUENCE(1048576,9), each
          within it but past the run memory bound together; TEXTJOIN and CONCAT over 100,000 copies of a 32 KB text; & of
          that text with a 1,000,000-element array (summed, and spilled); SUBSTITUTE over 100,000
          copies; REPT over a 1,000,000-element array; LET holding twenty 9.4M-value arrays, and
          LAMBDA parameters holding them twenty applications deep; MAP, MAKEARRAY and SCAN making
          a million 30 KB texts; MAKEARRAY whose LAMBDA gives a 100,000-element array per element;
          5,000 INDIRECT cells and a MAP reading them all 20,000 times (100M reads to note), and
          a REDUCE reading them one by one through 1,000,000 INDIRECT calls (past the bound of
          notes: the order degrades to passes run again until no value changes);
  run     macros: a Collection and a Dictionary of 4,500,000 texts; ReDim of 2^63-1 elements; a
          text doubled past its budget; an array of 100 texts of 16 MB each; 5,000,000 cells
          written with one 32 KB text and with distinct 1 KB texts; Split into 16,000,001 texts;
          an array of 9,000,000 texts; Formula2 of =SEQUENCE(1048576,16); with no instruction
          limit, an array of 9,000,000 short texts and a million Collections and Dictionaries
          each nested in the next; four arrays of 9,000,000 references As Collection; a class
          whose two As New fields each make another instance when used, walked without end.
Each hostile line gives the file's size, the peak resident memory above the process before the
call (MiB), what it still holds once the call has returned and the allocator has handed its free
blocks back (MiB: the memory a stopped run gives back), the time taken and the error. Children run under a 4 GiB address-space cap, so a
probe that escapes its budgets ends with MemoryError at the cap instead of filling the machine.
Run with the module's directory on sys.path (scripts/py), or give it as the first argument;
--hostile runs the hostile inputs only, --only=WORD those whose name holds WORD.
"""
import os
import subprocess
import sys
import tempfile
import zipfile

ROWS = 50_000
COLUMNS = 20  # ROWS x COLUMNS = one million cells
RECT = f"A1:T{ROWS}"

SCENARIOS = {
    "floor": f"vm = vorpane.Vm()\nvm.run('Sub Main()\\nRange(\"{RECT}\").Value = 1\\nEnd Sub\\n', 'Main')",
    "overwrite x64": (f"vm = vorpane.Vm()\nvm.run('Sub Main()\\nFor i = 1 To 64\\nRange(\"{RECT}\").Value = i\\n"
                      "Next\\nEnd Sub\\n', 'Main')"),
    "run_macro x64": (f"vorpane.run_macro('Sub Main()\\nFor i = 1 To 64\\nRange(\"{RECT}\").Value = i\\n"
                      "Next\\nEnd Sub\\n', 'Main')"),
    "20 runs": (f"vm = vorpane.Vm()\nfor k in range(20):\n"
                f"    vm.run('Sub Main()\\nRange(\"{RECT}\").Value = ' + str(k) + '\\nEnd Sub\\n', 'Main')"),
    # A macro adding 4.5M keyed texts to a Collection under the default budgets: it stops with the
    # run memory error at the run's bound (640 MB: 4 x max_array_elements values of 16 bytes), so
    # its peak stays near 640 MiB, however many items it asks for (it once reached 1.3 GB and ran on).
    "collection bomb": ("vm = vorpane.Vm()\ntry:\n    vm.run('Sub Main()\\nDim c As New Collection, i As Long\\n"
                        "For i = 1 To 4500000\\nc.Add \"abcdefghijklmno\" & i, \"k\" & i\\nNext\\nEnd Sub\\n', 'Main')\n"
                        "except RuntimeError as e:\n    assert str(e).startswith('BUDGET: VBA run memory limit'), e"),
    "stream 1Mx5": ("import os, tempfile\nfolder = tempfile.mkdtemp()\n"
                    "with vorpane.create_stream(os.path.join(folder, 's.xlsx')) as w:\n"
                    "    for _ in range(1_000_000):\n        w.append([1, 2.5, 3, 4, 5])\n"
                    "os.remove(os.path.join(folder, 's.xlsx'))\nos.rmdir(folder)"),
}

CHILD = """
import sys
{path}
def status(field):
    with open('/proc/self/status') as f:
        for line in f:
            if line.startswith(field + ':'):
                return int(line.split()[1]) // 1024
import vorpane
before = status('VmRSS')
{body}
print(status('VmRSS') - before, status('VmHWM') - before)
"""

# --- hostile inputs -------------------------------------------------------------------------------

CAP_BYTES = 4 << 30

OFFICE = "urn:oasis:names:tc:opendocument:xmlns:office:1.0"
TABLE = "urn:oasis:names:tc:opendocument:xmlns:table:1.0"
TEXT = "urn:oasis:names:tc:opendocument:xmlns:text:1.0"
LONG_FORMULA = "of:=" + "+".join(["[.A1]"] * 1300)  # 8 KB


def ods(rows):
    return {"mimetype": "application/vnd.oasis.opendocument.spreadsheet",
            "content.xml": f'<office:document-content xmlns:office="{OFFICE}" xmlns:table="{TABLE}" '
                           f'xmlns:text="{TEXT}"><office:body><office:spreadsheet><table:table table:name="S">'
                           f"{rows}</table:table></office:spreadsheet></office:body></office:document-content>"}


def spaces(runs):
    return ('<table:table-cell office:value-type="string"><text:p>x' + '<text:s text:c="32767"/>' * runs
            + "</text:p></table:table-cell>")


MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"
# A cell naming record 1 (cm="1") is a dynamic array: it spills when recalculated.
METADATA = (f'<metadata xmlns="{MAIN}" xmlns:xda="http://schemas.microsoft.com/office/spreadsheetml/2017/dynamicarray">'
            '<metadataTypes count="1"><metadataType name="XLDAPR"/></metadataTypes>'
            '<futureMetadata name="XLDAPR" count="1"><bk><extLst><ext uri="{bdbb8cdc-fa1e-496e-a857-3c3f30c029c3}">'
            '<xda:dynamicArrayProperties fDynamic="1" fCollapsed="0"/></ext></extLst></bk></futureMetadata>'
            '<cellMetadata count="1"><bk><rc t="1" v="0"/></bk></cellMetadata></metadata>')


def xlsx(cells):
    """One sheet of {"A1": formula text}; every formula a dynamic array."""
    row_cells = {}
    for ref, formula in cells.items():
        row = int(ref.lstrip("ABCDEFGHIJKLMNOPQRSTUVWXYZ"))
        f = formula.replace("&", "&amp;").replace("<", "&lt;").replace('"', "&quot;")
        row_cells.setdefault(row, []).append(f'<c r="{ref}" cm="1"><f t="array" ref="{ref}">{f}</f><v>0</v></c>')
    sheet = "".join(f'<row r="{r}">{"".join(c)}</row>' for r, c in sorted(row_cells.items()))
    rel = f"{REL}/"
    return {
        "[Content_Types].xml": '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/xl/workbook.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
        '<Override PartName="/xl/worksheets/sheet1.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
        '<Override PartName="/xl/metadata.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheetMetadata+xml"/></Types>',
        "_rels/.rels": f'<Relationships xmlns="{PKG}"><Relationship Id="rId1" Type="{rel}officeDocument" '
                       'Target="xl/workbook.xml"/></Relationships>',
        "xl/workbook.xml": f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>'
                           '<sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>',
        "xl/_rels/workbook.xml.rels": f'<Relationships xmlns="{PKG}">'
                                      f'<Relationship Id="rId1" Type="{rel}worksheet" Target="worksheets/sheet1.xml"/>'
                                      f'<Relationship Id="rId2" Type="{rel}sheetMetadata" Target="metadata.xml"/>'
                                      "</Relationships>",
        "xl/worksheets/sheet1.xml": f'<worksheet xmlns="{MAIN}"><sheetData>{sheet}</sheetData></worksheet>',
        "xl/metadata.xml": METADATA,
    }


BIG_TEXT = 'REPT("x",32000)'  # A1 of the text probes: near the longest text a cell holds
HALF_TEXT = 'REPT("x",16000)'

LOAD = "vorpane.load_workbook(path)"
RECALC = "vm = vorpane.load_workbook(path)\nvm.recalculate()"


def macro(body):
    return f"vorpane.Vm().run({('Sub Main()' + chr(10) + body + chr(10) + 'End Sub' + chr(10))!r}, 'Main')"


def unlimited_macro(body):
    # Only the memory bounds stop these: the instruction limit is lifted.
    return ("vm = vorpane.Vm()\nvm.set_budgets(max_instructions=None)\n"
            f"vm.run({('Sub Main()' + chr(10) + body + chr(10) + 'End Sub' + chr(10))!r}, 'Main')")


# A class whose two fields are As New: each use of one makes another instance.
NODE_CLASS = ('VERSION 1.0 CLASS\nBEGIN\n  MultiUse = -1\nEND\nAttribute VB_Name = "Node"\n'
              "Public a As New Node\nPublic b As New Node\n")

# name -> (file parts and extension, or None; the call)
HOSTILE = {
    "ods row x1M": ((ods('<table:table-row table:number-rows-repeated="1000000">'
                         f'<table:table-cell table:formula="{LONG_FORMULA}"/></table:table-row>'), "ods"), LOAD),
    "ods cols x16384": ((ods('<table:table-row table:number-rows-repeated="100"><table:table-cell '
                             f'table:number-columns-repeated="16384" table:formula="{LONG_FORMULA}"/>'
                             "</table:table-row>"), "ods"), LOAD),
    "ods 100k runs": ((ods(f"<table:table-row>{spaces(100_000)}</table:table-row>"), "ods"), LOAD),
    "ods 9x1000 runs": ((ods(f"<table:table-row>{spaces(1000) * 9}</table:table-row>"), "ods"), LOAD),
    "ods 1M x 16384": ((ods('<table:table-row table:number-rows-repeated="1048576"><table:table-cell '
                            'table:number-columns-repeated="16384" office:value-type="float" office:value="1"/>'
                            "</table:table-row>"), "ods"), LOAD),
    "spill 4 x 16M": ((xlsx({f"{c}1": "SEQUENCE(1048576,16)" for c in ("A", "Q", "AG", "AW")}), "xlsx"), RECALC),
    "spill 8 x 16M": ((xlsx({f"{c}1": "SEQUENCE(1048576,16)" for c in ("A", "Q", "AG", "AW", "BM", "CC", "CS", "DI")}),
                       "xlsx"), RECALC),
    "spill 8 x 9.4M": ((xlsx({f"{c}1": "SEQUENCE(1048576,9)" for c in ("A", "J", "S", "AB", "AK", "AT", "BC", "BL")}),
                        "xlsx"), RECALC),
    "textjoin 100k": ((xlsx({"A1": BIG_TEXT, "B1": 'LEN(TEXTJOIN(",",,IF(SEQUENCE(100000),A1)))'}), "xlsx"), RECALC),
    "concat 100k": ((xlsx({"A1": BIG_TEXT, "B1": "LEN(CONCAT(IF(SEQUENCE(100000),A1)))"}), "xlsx"), RECALC),
    "& 1M": ((xlsx({"A1": BIG_TEXT, "B1": "SUM(LEN(A1&SEQUENCE(1000000)))"}), "xlsx"), RECALC),
    "substitute 100k": ((xlsx({"A1": HALF_TEXT, "B1": 'SUM(LEN(SUBSTITUTE(A1&SEQUENCE(100000),"x","yy")))'}),
                         "xlsx"), RECALC),
    "rept 1M": ((xlsx({"B1": 'SUM(LEN(REPT("x",SEQUENCE(1000000)*0+32000)))'}), "xlsx"), RECALC),
    "& 1M spilled": ((xlsx({"A1": BIG_TEXT, "B1": "A1&SEQUENCE(1000000)"}), "xlsx"), RECALC),
    "let 20 x 9.4M": ((xlsx({"A1": "LET(" + ",".join(f"v_{i},SEQUENCE(9400000)" for i in range(20)) + ",ROWS(v_0))"}),
                       "xlsx"), RECALC),
    "lambda params": ((xlsx({"A1": "LET(f,LAMBDA(g,a,n,IF(n=0,ROWS(a),g(g,SEQUENCE(9400000),n-1))),f(f,1,20))"}),
                       "xlsx"), RECALC),
    "map 30 KB texts": ((xlsx({"A1": 'SUM(LEN(MAP(SEQUENCE(1000000),LAMBDA(x,REPT("x",30000)&x))))'}), "xlsx"), RECALC),
    "makearray texts": ((xlsx({"A1": 'SUM(LEN(MAKEARRAY(1000000,1,LAMBDA(r,c,REPT("x",30000)&r))))'}), "xlsx"),
                        RECALC),
    "scan texts": ((xlsx({"A1": 'SUM(LEN(SCAN("",SEQUENCE(1000000),LAMBDA(a,x,REPT("x",30000)&x))))'}), "xlsx"),
                   RECALC),
    "nested arrays": ((xlsx({"A1": "SUM(IFERROR(MAKEARRAY(1000,1,LAMBDA(r,c,SEQUENCE(100000))),0))"}), "xlsx"),
                      RECALC),
    "indirect reads": ((xlsx({**{f"A{r}": f'INDIRECT("B{r}")' for r in range(1, 5001)},
                              "C1": 'SUM(MAP(SEQUENCE(20000),LAMBDA(i,SUM(INDIRECT("A1:A5000")))))'}), "xlsx"), RECALC),
    "indirect distinct reads": ((xlsx({**{f"A{r}": f'INDIRECT("B{r}")' for r in range(1, 5001)},
                                       "C1": 'REDUCE(0,SEQUENCE(1000000),LAMBDA(a,i,a+INDIRECT("A"&(MOD(i,5000)+1))))'}),
                                 "xlsx"), RECALC),
    "collection 4.5M": (None, macro('Dim c As New Collection\nFor i = 1 To 4500000\nc.Add "abcdefghijklmno" & i\n'
                                    "Next")),
    "dictionary 4.5M": (None, macro('Set d = CreateObject("Scripting.Dictionary")\nFor i = 1 To 4500000\n'
                                    'd.Add i, "abcdefghijklmno" & i\nNext')),
    "redim 2^63-1": (None, macro("Dim a()\nReDim a(9223372036854775807)")),
    "text doubling": (None, macro('s = "x"\nDo\ns = s & s\nLoop')),
    "100 x 16 MB": (None, macro('Dim a(1 To 100)\ns = String(16000000, "x")\nFor i = 1 To 100\na(i) = s & i\nNext')),
    "5M cells 32 KB": (None, macro('Range("A1:E1000000").Value = String(32767, "x")')),
    "5M cells distinct": (None, macro('For i = 1 To 5000000\nCells(i, 1).Value = String(1000, "x") & i\nNext')),
    "split 16M": (None, macro('a = Split(String(16000000, ","), ",")')),
    "array 9M texts": (None, macro('ReDim a(1 To 9000000)\nFor i = 1 To 9000000\na(i) = "abcdefghijklmno" & i\nNext')),
    "formula2 spill": (None, macro('Range("A1").Formula2 = "=SEQUENCE(1048576,16)"')),
    "short texts 9M": (None, unlimited_macro('ReDim a(1 To 9000000)\nFor i = 1 To 9000000\n'
                                              'a(i) = "abcdefghijklmno" & i\nNext')),
    "nested coll 1M": (None, unlimited_macro("Set p = New Collection\nFor i = 1 To 1000000\nSet c = New Collection\n"
                                             "c.Add p\nSet p = c\nNext")),
    "nested dict 1M": (None, unlimited_macro('Set p = CreateObject("Scripting.Dictionary")\nFor i = 1 To 1000000\n'
                                             'Set c = CreateObject("Scripting.Dictionary")\nc.Add i, p\nSet p = c\nNext')),
    "object arrays": (None, macro("\n".join(f"Dim {v}(1 To 9000000) As Collection" for v in "abcd"))),
    "as new fan-out": (None, "vm = vorpane.Vm()\ntry:\n    vm.run(" + repr(NODE_CLASS) + ", 'Install')\n"
                             "except RuntimeError:\n    pass\n"
                             "vm.run('Sub Main()\\nDim root As New Node\\nSet p = root\\nDo\\nSet q = p.b\\n"
                             "Set p = p.a\\nLoop\\nEnd Sub\\n', 'Main')"),
}

HOSTILE_CHILD = """
import ctypes, resource, sys, time
{path}
resource.setrlimit(resource.RLIMIT_AS, ({cap}, {cap}))
def status(field):
    with open('/proc/self/status') as f:
        for line in f:
            if line.startswith(field + ':'):
                return int(line.split()[1]) // 1024
import vorpane
path = {file!r}
before = status('VmRSS')
start = time.monotonic()
try:
{body}
    outcome = 'no error'
except BaseException as e:
    outcome = type(e).__name__ + ': ' + str(e)[:150]
seconds = round(time.monotonic() - start, 2)
# Freed blocks the allocator keeps for reuse are handed back first, so what stays is what is held.
ctypes.CDLL(None).malloc_trim(0)
print(status('VmHWM') - before, status('VmRSS') - before, seconds, outcome)
"""


def run_hostile(path_line, folder, only):
    worst = ("", 0)
    for name, (package, body) in HOSTILE.items():
        if only and not any(word in name for word in only):
            continue
        target, size = "", 0
        if package is not None:
            parts, extension = package
            target = os.path.join(folder, f"probe.{extension}")
            with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
                for part, data in parts.items():
                    z.writestr(part, data)
            size = os.path.getsize(target)
        code = HOSTILE_CHILD.format(path=path_line, cap=CAP_BYTES, file=target,
                                    body="\n".join("    " + line for line in body.splitlines()))
        try:
            done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=600)
        except subprocess.TimeoutExpired:
            print(f"{name:16}: child ran past 600 s")
            continue
        if done.returncode != 0:
            print(f"{name:16}: child failed ({done.returncode}): {done.stderr.strip()[-300:]}")
            continue
        peak, held, seconds, outcome = done.stdout.split(" ", 3)
        size_text = f"{size:6} B" if size else "  macro "
        print(f"{name:16}: {size_text} {int(peak):6} MiB peak {int(held):6} MiB held after {float(seconds):7.2f} s  "
              f"{outcome.strip()}")
        if int(peak) > worst[1]:
            worst = (name, int(peak))
    print(f"worst: {worst[0]}, {worst[1]} MiB")


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    only = [a[len("--only="):] for a in sys.argv[1:] if a.startswith("--only=")]
    path = f"sys.path.insert(0, {args[0]!r})" if args else ""
    only_hostile = "--hostile" in sys.argv
    if not only_hostile:
        for name, body in SCENARIOS.items():
            out = subprocess.run([sys.executable, "-c", CHILD.format(path=path, body=body)], capture_output=True,
                                 text=True, check=True).stdout.split()
            print(f"{name:14}: {int(out[0]):6} MiB held, {int(out[1]):6} MiB peak")
    with tempfile.TemporaryDirectory() as folder:
        run_hostile(path, folder, only)


if __name__ == "__main__":
    main()
