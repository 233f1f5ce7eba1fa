"""Vm.snapshot of a workbook of 100,000 formulas over 100,000 values.

The plain snapshot (values only), with the formula texts, and with the dependency report, next to
CPython building a dict of the same 200,000 (row, col) -> value entries from data it already holds
(the least any picture of the cells costs). The report parses every formula once for its five
lists, so it should cost about one parse per formula, not four. Medians of several runs.
"""
import timing

import vorpane

RUNS = 5
N = 100_000


def median_seconds(fn, runs=RUNS):
    return timing.median_seconds(fn, runs)


vm = vorpane.Vm()
vm.set_range(f"A1:A{N}", [[float(r)] for r in range(1, N + 1)])
vm.set_cell_formula_batch({(r, 2): f"=A{r}*2+SUM(A1:A{min(r, 10)})" for r in range(1, N + 1)})
vm.recalculate()

plain = median_seconds(lambda: vm.snapshot())
formulas = median_seconds(lambda: vm.snapshot(include_formulas=True))
report = median_seconds(lambda: vm.snapshot(include_dependencies=True), runs=3)
deps = len(vm.snapshot(include_dependencies=True)["dependencies"])
source = [((r, c), float(r)) for r in range(1, N + 1) for c in (1, 2)]
reference = median_seconds(lambda: {k: v for k, v in source})
print(f"snapshot, {2 * N:,} cells                  : {plain * 1e3:9.1f} ms")
print(f"snapshot with formulas                   : {formulas * 1e3:9.1f} ms")
print(f"snapshot with dependencies ({deps:,} records): {report * 1e3:9.1f} ms")
print(f"reference: CPython dict of {2 * N:,} entries  : {reference * 1e3:9.1f} ms")
