"""Values to and from Python: the Vm methods that hand many cell values across the boundary, each next
to CPython building the same result from the same values.

The sheet is the 400,000-cell workbook of bench/reader_load.py (40,000 rows by 10 columns: integers,
decimals and shared strings), loaded with load_workbook. Figures are the best of a few runs, in CPU
time of the process:
  get_range / iter_rows  the whole sheet as rows, next to a comprehension building the same rows
                         (a new number object per number, strings shared, as a reader of shared
                         strings shares them);
  cells                  {(row, col): value}, next to a dict comprehension building the same dict
                         with new key tuples;
  cells_df               the sheet as a pandas DataFrame, next to the same rows built in Python and
                         handed to pandas.DataFrame with the same index and columns;
  set_cell               ns per call, next to an empty Python method of the same arity, over a long
                         run of edits and over the first 100 edits of new Vms (undo points kept);
  set_range              ns per value over a new Vm, next to building the same rows in Python.
The aims: reads within 1.5x their reference, set_cell at most 250 ns, set_range at most 100 ns a value.

`--module DIR` imports vorpane from DIR (a copy of an older build, for before/after runs)."""
import gc
import os
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
if len(sys.argv) == 3 and sys.argv[1] == "--module":
    sys.path.insert(0, sys.argv[2])

import reader_load  # noqa: E402
import vorpane  # noqa: E402

RUNS = 5
ROWS = reader_load.ROWS
COLUMNS = reader_load.COLUMNS
CELLS = ROWS * COLUMNS
CALLS = 200_000


def best(fn, runs=RUNS):
    # CPU time of this process (page faults included): the machine may be shared, and time spent
    # waiting for a core is nobody's cost here.
    times = []
    for _ in range(runs):
        start = time.process_time()
        fn()
        times.append(time.process_time() - start)
    return min(times)


def paired(fn, reference, runs=RUNS):
    """The best of each, run by turns, so that both meet the same state of the process's memory."""
    times, ref_times = [], []
    for _ in range(runs):
        times.append(best(fn, 1))
        ref_times.append(best(reference, 1))
    return min(times), min(ref_times)


def loaded_vm(tmp):
    path = os.path.join(tmp, "cells.xlsx")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in reader_load.parts():
            z.writestr(name, text)
    return vorpane.load_workbook(path)


def python_rows(rows):
    # `v * 1` makes a new int or float and gives an exact str back unchanged.
    return [[v * 1 for v in row] for row in rows]


def python_dict(rows):
    return {(r, c): v * 1 for r, row in enumerate(rows, 1) for c, v in enumerate(row, 1)}


class Target:
    def set_cell(self, row, col, value):
        pass


def calls(method, triples):
    for r, c, v in triples:
        method(r, c, v)


def line(name, seconds, reference, count, unit):
    text = f"{name:<34} {seconds * 1e3:8.1f} ms  {seconds / count * 1e9:7.1f} ns/{unit}"
    text += f"   reference {reference * 1e3:8.1f} ms  {reference / count * 1e9:7.1f} ns/{unit}"
    text += f"   {seconds / reference:5.2f}x"
    print(text, flush=True)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        vm = loaded_vm(tmp)
    addr = f"A1:J{ROWS}"
    rows = vm.get_range(addr)
    assert len(rows) == ROWS and len(rows[0]) == COLUMNS
    assert vm.iter_rows() == rows and len(vm.cells()) == CELLS

    line("get_range", *paired(lambda: vm.get_range(addr), lambda: python_rows(rows)), CELLS, "value")
    line("iter_rows", *paired(lambda: vm.iter_rows(), lambda: python_rows(rows)), CELLS, "value")
    line("cells", *paired(lambda: vm.cells(), lambda: python_dict(rows)), CELLS, "value")
    try:
        import pandas
    except ImportError:
        print("cells_df   skipped: pandas is not installed")
    else:
        def pandas_ref():
            return pandas.DataFrame(python_rows(rows), columns=list(range(1, COLUMNS + 1)),
                                    index=list(range(1, ROWS + 1)))
        line("cells_df", *paired(lambda: vm.cells_df(), pandas_ref), CELLS, "value")

    triples = [(i // COLUMNS % 1000 + 1, i % COLUMNS + 1, rows[i // COLUMNS][i % COLUMNS]) for i in range(CALLS)]
    writer = vorpane.Vm()
    line("set_cell", *paired(lambda: calls(writer.set_cell, triples), lambda: calls(Target().set_cell, triples)),
         CALLS, "call")

    # The first edits of a Vm each keep an undo point; once the history is full a new point is let go.
    def first_edits():
        total = 0.0
        for _ in range(200):
            vm_new, head = vorpane.Vm(), triples[:100]
            total += best(lambda: calls(vm_new.set_cell, head), 1)
        return total
    line("set_cell, first 100 edits of a Vm", first_edits(),
         best(lambda: [calls(Target().set_cell, triples[:100]) for _ in range(200)]), 200 * 100, "call")

    fresh = []

    def set_range():
        target = fresh.pop()
        target.set_range(addr, rows)

    def one_range_run():
        fresh.append(vorpane.Vm())
        gc.collect()
        return best(set_range, 1)
    line("set_range", min(one_range_run() for _ in range(RUNS)), best(lambda: python_rows(rows)), CELLS, "value")


if __name__ == "__main__":
    main()
