"""The first load_workbook of a process against a warm load in the same process: each child process
(a fresh interpreter) imports vorpane, times its first load, then loads the same file again a few
times and takes the median of those, the reference. Two workbooks: the 400,000-cell one of
bench/reader_load.py (numbers and shared strings) and a chain of 100,000 formulas beside 300,000
numbers. The aim: first load within 2x of the warm one. Figures are medians over several children.

With VORPANE_BEFORE_MODULE set to a folder holding another build of the module, the same figures
follow for that build, from the same run (a before/after comparison)."""
import os
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

import reader_load
import timing

CHILDREN = 5
WARM_RUNS = 5


def formula_parts(rows=100_000):
    ns = reader_load.NS
    for name, text in reader_load.parts():
        if name == "xl/worksheets/sheet1.xml":
            out = [f'<worksheet xmlns="{ns}"><sheetData>']
            for r in range(1, rows + 1):
                first = '<c r="A1"><v>1</v></c>' if r == 1 else f'<c r="A{r}"><f>A{r - 1}+1</f><v>{r}</v></c>'
                out.append(f'<row r="{r}">{first}<c r="B{r}"><v>{r * 2}</v></c>'
                           f'<c r="C{r}"><v>{r * 3}</v></c><c r="D{r}"><v>{r * 4}</v></c></row>')
            out.append("</sheetData></worksheet>")
            yield name, "".join(out)
        else:
            yield name, text


def child(path):
    import vorpane
    start = time.perf_counter()
    vorpane.load_workbook(path)
    first = time.perf_counter() - start
    warm = timing.median_seconds(lambda: vorpane.load_workbook(path), WARM_RUNS)
    print(first, warm)


def measure(path, module_dir):
    env = dict(os.environ)
    if module_dir:
        env["PYTHONPATH"] = module_dir + os.pathsep + os.path.dirname(os.path.abspath(__file__))
    firsts, warms = [], []
    for _ in range(CHILDREN):
        out = subprocess.run([sys.executable, __file__, "--child", path], check=True, capture_output=True,
                             text=True, env=env).stdout
        first, warm = map(float, out.split())
        firsts.append(first)
        warms.append(warm)
    return statistics.median(firsts), statistics.median(warms)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--child":
        child(sys.argv[2])
        return
    builds = [("this build", None)]
    before = os.environ.get("VORPANE_BEFORE_MODULE")
    if before:
        builds.insert(0, ("before", before))
    with tempfile.TemporaryDirectory() as tmp:
        books = []
        for name, parts in (("cells", reader_load.parts), ("formulas", formula_parts)):
            path = os.path.join(tmp, f"{name}.xlsx")
            with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
                for part, text in parts():
                    z.writestr(part, text)
            books.append((name, path))
        for label, module_dir in builds:
            for name, path in books:
                first, warm = measure(path, module_dir)
                print(f"{label:10s} {name:9s} first load {first * 1e3:7.1f} ms   warm load (reference) "
                      f"{warm * 1e3:7.1f} ms   {first / warm:.2f}x")


if __name__ == "__main__":
    main()
