"""load_workbook on the 400,000-cell workbook of bench/reader_load.cpp (40,000 rows by 10 columns,
numbers and shared strings), written with zipfile, next to zipfile merely inflating every part of
it: the floor any load stands on. Figures, each the median of a few runs:
  inflate      zipfile reading every part (zlib), the floor;
  first load   load_workbook once in a fresh process (a child of this one), the floor measured there;
  warm load    load_workbook again and again in this process;
  load + read  load_workbook, then every value read back through get_range.
The aims: warm load within 1.3x the floor, first load within 1.5x, load + read within 2x."""
import os
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

import timing

ROWS = 40_000
COLUMNS = 10
DISTINCT = 5_000
RUNS = 7
NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def parts():
    sml = "application/vnd.openxmlformats-officedocument.spreadsheetml"
    yield "[Content_Types].xml", (
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        f'<Override PartName="/xl/workbook.xml" ContentType="{sml}.sheet.main+xml"/>'
        f'<Override PartName="/xl/worksheets/sheet1.xml" ContentType="{sml}.worksheet+xml"/>'
        f'<Override PartName="/xl/sharedStrings.xml" ContentType="{sml}.sharedStrings+xml"/>'
        f'<Override PartName="/xl/styles.xml" ContentType="{sml}.styles+xml"/></Types>')
    yield "_rels/.rels", ('<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                          f'<Relationship Id="rId1" Type="{REL}/officeDocument" Target="xl/workbook.xml"/>'
                          '</Relationships>')
    yield "xl/workbook.xml", (f'<workbook xmlns="{NS}" xmlns:r="{REL}"><sheets>'
                              '<sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>')
    yield "xl/_rels/workbook.xml.rels", (
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        f'<Relationship Id="rId1" Type="{REL}/worksheet" Target="worksheets/sheet1.xml"/>'
        f'<Relationship Id="rId2" Type="{REL}/sharedStrings" Target="sharedStrings.xml"/>'
        f'<Relationship Id="rId3" Type="{REL}/styles" Target="styles.xml"/></Relationships>')
    yield "xl/sharedStrings.xml", (f'<sst xmlns="{NS}">'
                                   + "".join(f"<si><t>label number {i}</t></si>" for i in range(DISTINCT)) + "</sst>")
    yield "xl/styles.xml", (f'<styleSheet xmlns="{NS}"><cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="2"/>'
                            "</cellXfs></styleSheet>")
    seed = 0x9E3779B97F4A7C15
    out = [f'<worksheet xmlns="{NS}"><sheetData>']
    for r in range(1, ROWS + 1):
        out.append(f'<row r="{r}">')
        for c in range(1, COLUMNS + 1):
            seed = (seed * 6364136223846793005 + 1442695040888963407) % (1 << 64)
            pick = seed >> 33
            ref = f"{chr(64 + c)}{r}"
            if c % 2 == 0:
                out.append(f'<c r="{ref}" t="s"><v>{pick % DISTINCT}</v></c>')
            elif pick % 3 == 0:
                out.append(f'<c r="{ref}" s="1"><v>{pick % 100000}.{pick % 97}</v></c>')
            else:
                out.append(f'<c r="{ref}"><v>{pick % 1000000}</v></c>')
        out.append("</row>")
    out.append("</sheetData></worksheet>")
    yield "xl/worksheets/sheet1.xml", "".join(out)


def median_seconds(fn, runs=RUNS):
    return timing.median_seconds(fn, runs)


def inflate_all(path):
    with zipfile.ZipFile(path) as z:
        return sum(len(z.read(n)) for n in z.namelist())


def first_load(path):
    """In a fresh process: one load, then the floor (so the load meets cold memory, not warm)."""
    import vorpane
    start = time.perf_counter()
    vorpane.load_workbook(path)
    load = time.perf_counter() - start
    floor = median_seconds(lambda: inflate_all(path))
    print(load, floor)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--first-load":
        first_load(sys.argv[2])
        return
    import vorpane
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "cells.xlsx")
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            for name, text in parts():
                z.writestr(name, text)
        last = f"J{ROWS}"
        rows = vorpane.load_workbook(path).get_range(f"A1:{last}")
        assert len(rows) == ROWS and len(rows[0]) == COLUMNS
        floor = median_seconds(lambda: inflate_all(path))
        warm = median_seconds(lambda: vorpane.load_workbook(path))
        read = median_seconds(lambda: vorpane.load_workbook(path).get_range(f"A1:{last}"))
        firsts = []
        for _ in range(5):
            child = subprocess.run([sys.executable, __file__, "--first-load", path], check=True,
                                   capture_output=True, text=True)
            load, child_floor = map(float, child.stdout.split())
            firsts.append(load / child_floor)
        print(f"inflate      {floor * 1e3:8.1f} ms  (zipfile, the floor; {os.path.getsize(path) / 1e6:.1f} MB packed)")
        print(f"warm load    {warm * 1e3:8.1f} ms  {warm / floor:.2f}x inflate")
        print(f"first load               {statistics.median(firsts):.2f}x inflate (in a fresh process)")
        print(f"load + read  {read * 1e3:8.1f} ms  {read / floor:.2f}x inflate")


if __name__ == "__main__":
    main()
