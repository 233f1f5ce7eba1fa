"""Vm.fork and the sheet content queries over a million numeric cells.

fork: a fork of a 1,000 x 1,000 workbook followed by one write in each copy, next to the same on a
workbook of 1,000 cells (the cost should follow the storage blocks, not the cells) and next to
CPython copying a dict of a million cells (what a cell-by-cell copy would cost at the least).
iter_rows and cells: ns per cell, next to get_range over the same rectangle and CPython building
the same list of rows (one new float per cell) or dict from data it already holds. Medians of several runs.
"""
import timing

import vorpane

RUNS = 7
SIDE = 1000
CELLS = SIDE * SIDE


def median_seconds(fn, runs=RUNS):
    return timing.median_seconds(fn, runs)


def filled_vm(side):
    vm = vorpane.Vm()
    rows = [[r * 1000.0 + c + 0.5 for c in range(side)] for r in range(side)]
    vm.set_range(f"A1:{column_letters(side)}{side}", rows)
    return vm, rows


def column_letters(n):
    out = ""
    while n:
        n, rem = divmod(n - 1, 26)
        out = chr(65 + rem) + out
    return out


def fork_and_write(vm):
    copy = vm.fork()
    vm.set_cell(1, 1, 1)
    copy.set_cell(2, 2, 2)


big, rows = filled_vm(SIDE)
small, _ = filled_vm(32)  # about 1,000 cells, one storage block
fork_big = median_seconds(lambda: fork_and_write(big))
fork_small = median_seconds(lambda: fork_and_write(small))
as_dict = {(r + 1, c + 1): v for r, row in enumerate(rows) for c, v in enumerate(row)}
dict_copy = median_seconds(lambda: dict(as_dict), runs=3)
print(f"fork + 2 writes, 1,000,000 cells : {fork_big * 1e6:10.1f} us")
print(f"fork + 2 writes, 1,024 cells     : {fork_small * 1e6:10.1f} us")
print(f"reference: CPython dict copy of 1,000,000 cells: {dict_copy * 1e6:10.1f} us")

addr = f"A1:{column_letters(SIDE)}{SIDE}"
iter_rows = median_seconds(lambda: big.iter_rows(), runs=5)
get_range = median_seconds(lambda: big.get_range(addr), runs=5)
list_ref = median_seconds(lambda: [[v * 1.0 for v in r] for r in rows], runs=5)
cells = median_seconds(lambda: big.cells(), runs=5)
dict_ref = median_seconds(lambda: {(r + 1, c + 1): v for r, row in enumerate(rows) for c, v in enumerate(row)}, runs=3)
print(f"iter_rows over 1,000,000 cells   : {iter_rows / CELLS * 1e9:7.1f} ns/cell")
print(f"get_range over the same rectangle: {get_range / CELLS * 1e9:7.1f} ns/cell")
print(f"reference: CPython rows of new floats : {list_ref / CELLS * 1e9:7.1f} ns/cell")
print(f"cells over 1,000,000 cells       : {cells / CELLS * 1e9:7.1f} ns/cell")
print(f"reference: CPython dict comprehension: {dict_ref / CELLS * 1e9:7.1f} ns/cell")
