"""Formula entry through the module, and an edit followed by recalculate(), at 25k, 50k, 100k and
200k formulas.

  batch        set_cell_formula_batch of a chain (A{r} = A{r-1}+1) and of a grid 100 columns wide
               (each cell adds its left and upper neighbours and 1): one call, one undo point;
  singles      the chain entered by set_cell_formula calls in a loop, each its own undo point;
  edits        after recalculate(), set_cell of a cell no formula reads then recalculate(), and
               set_cell of a cell three formulas read then recalculate(): medians in microseconds;
  cross-sheet  the same two edits once three formulas on another sheet read a cell of the chain's
               sheet (E1), which puts every recalculation on the workbook-wide road.

Reference, from the same run: the same texts parsed once each and nothing else (bench_formula_entry
built beside the module, run with "parse"). The aims: a batch of 100,000 formulas within 0.3 s and
linear in the count; singles linear; an edit no formula reads plus recalculate() flat, within 20 us,
and one with three dependents within 50 us. Best of a few runs."""
import os
import re
import subprocess
import sys

import timing

import vorpane

SIZES = (25_000, 50_000, 100_000, 200_000)
GRID_COLS = 100
RUNS = 3


def column_letters(col):
    out = ""
    while col:
        col, rem = divmod(col - 1, 26)
        out = chr(65 + rem) + out
    return out


def chain(n):
    return {(r, 1): f"=A{r - 1}+1" for r in range(2, n + 2)}


def grid(n):
    out = {}
    for i in range(n):
        row, col = 2 + i // GRID_COLS, 2 + i % GRID_COLS
        out[(row, col)] = f"={column_letters(col - 1)}{row}+{column_letters(col)}{row - 1}+1"
    return out


def chain_vm():
    vm = vorpane.Vm()
    vm.set_cell(1, 1, 1)
    return vm


def grid_vm(n):
    vm = vorpane.Vm()
    rows = (n + GRID_COLS - 1) // GRID_COLS
    vm.set_range(f"A1:{column_letters(GRID_COLS + 1)}1", [list(range(1, GRID_COLS + 2))])
    vm.set_range(f"A2:A{rows + 1}", [[r] for r in range(2, rows + 2)])
    return vm


def best_entry(make_vm, enter):
    best = None
    vm = None
    for _ in range(RUNS):
        vm = make_vm()
        seconds = timing.best_seconds(lambda: enter(vm), 1)
        best = seconds if best is None else min(best, seconds)
    return best, vm


def edit_us(vm, row, col, runs=100):
    # The median: each edit takes its undo point, and 100 of them leave the history (128) short of full.
    value = iter(range(1000, 1000 + runs + 1))

    def step():
        vm.set_cell(row, col, next(value))
        vm.recalculate()
    return timing.median_seconds(step, runs) * 1e6


def parse_references():
    exe = os.path.join(os.path.dirname(vorpane.__file__), "..", "bench_formula_entry")
    if not os.path.exists(exe):
        print("(bench_formula_entry not built: no parse reference)")
        return {}
    out = subprocess.run([exe, "parse"], capture_output=True, text=True, check=True).stdout
    refs = {}
    for m in re.finditer(r"parse alone, (\w+)\s+(\d+)k\s+([\d.]+) ms", out):
        refs[(m.group(1), int(m.group(2)) * 1000)] = float(m.group(3)) / 1e3
    return refs


def line(what, n, seconds, reference):
    ratio = f"{seconds / reference:6.2f}x parse" if reference else ""
    print(f"{what:<40} {n // 1000:4}k {seconds * 1e3:10.1f} ms {seconds * 1e9 / n:8.0f} ns/formula {ratio}")


def main():
    # Sizes may be given in thousands on the command line (the quadratic entry of old builds takes
    # minutes at 200k).
    sizes = [int(a) * 1000 for a in sys.argv[1:]] or SIZES
    refs = parse_references()
    for n in sizes:
        for name in ("chain", "grid"):
            if (name, n) in refs:
                line(f"reference: parse alone, {name}", n, refs[(name, n)], refs[(name, n)])
        texts = chain(n)
        seconds, vm = best_entry(chain_vm, lambda vm: vm.set_cell_formula_batch(texts))
        line("batch, chain", n, seconds, refs.get(("chain", n)))
        assert vm.recalculate() is None and vm.get_cell(n + 1, 1) == n + 1
        gtexts = grid(n)
        seconds, _ = best_entry(lambda: grid_vm(n), lambda vm: vm.set_cell_formula_batch(gtexts))
        line("batch, grid", n, seconds, refs.get(("grid", n)))
        items = list(texts.items())

        def singles(vm):
            for (row, col), text in items:
                vm.set_cell_formula(row, col, text)
        seconds, _ = best_entry(chain_vm, singles)
        line("singles, chain", n, seconds, refs.get(("chain", n)))
        # The edits: C1 is read by C2..C4, J1 by no formula.
        vm.set_cell(1, 3, 1)
        vm.set_cell_formula_batch({(2, 3): "=C1+1", (3, 3): "=C2+1", (4, 3): "=C3+1"})
        vm.recalculate()
        unread = edit_us(vm, 1, 10)
        three = edit_us(vm, 1, 3)
        assert vm.get_cell(4, 3) == vm.get_cell(1, 3) + 3
        print(f"{'edits, chain: unread cell + recalculate':<40} {n // 1000:4}k {unread:10.2f} us")
        print(f"{'edits, chain: 3 dependents + recalculate':<40} {n // 1000:4}k {three:10.2f} us")
        vm.set_sheet("Readers")
        vm.set_cell_formula_batch({(1, 1): "=Sheet1!E1+1", (2, 1): "=A1+1", (3, 1): "=A2+1"})
        vm.set_sheet("Sheet1")
        vm.recalculate()
        unread = edit_us(vm, 1, 10)
        three = edit_us(vm, 1, 5)
        assert vm.get_range("A3:A3", sheet="Readers")[0][0] == vm.get_cell(1, 5) + 3
        print(f"{'cross-sheet: unread cell + recalculate':<40} {n // 1000:4}k {unread:10.2f} us")
        print(f"{'cross-sheet: 3 dependents + recalculate':<40} {n // 1000:4}k {three:10.2f} us")
        sys.stdout.flush()


main()
