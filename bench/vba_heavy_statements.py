"""Single VBA statements that touch many cells, and straight-line code of many light statements,
through the module (run with a far deadline, so every poll is live).

Each figure is the best of several runs of one macro: a block of a million cells written from one
value (one column: the poll's cost per row shows most), the same block over ten columns, a sort
of 200,000 rows, a copy with its paste, a ClearContents, and 20,000 straight-line assignments.
The reference is CPython writing the same million values into a dict, in the same run.
Pass a module directory as the first argument to time another build (old against new).
"""
import sys

if len(sys.argv) > 1:
    sys.path.insert(0, sys.argv[1])

import timing  # noqa: E402

import vorpane  # noqa: E402

RUNS = 5
N = 1_000_000
S = 200_000


def vm_with_data():
    vm = vorpane.Vm()
    vm.set_budgets(max_instructions=None, max_cells=None)
    vm.run(f"Sub Main()\nDim a(1 To {S}, 1 To 1)\nFor i = 1 To {S}: a(i, 1) = ({S} - i) Mod 977: Next\n"
           f'Range("A1:A{S}").Value = a\nEnd Sub\n', "Main")
    return vm


def best(source, runs=RUNS):
    vm = vm_with_data()
    return timing.best_seconds(lambda: vm.run(source, "Main", timeout_ms=3_600_000), runs)


def sub(body):
    return f"Sub Main()\n{body}\nEnd Sub\n"


CASES = [
    ("1,000,000 cells, one column      ", sub(f'Range("C1:C{N}").Value = 1')),
    ("1,000,000 cells, ten columns     ", sub(f'Range("C1:L{N // 10}").Value = 1')),
    ("sort of 200,000 rows             ", sub(f'Range("A1:A{S}").Sort Key1:=Range("A1")')),
    ("copy and paste of 200,000 cells  ", sub(f'Range("A1:A{S}").Copy Destination:=Range("N1")')),
    ("ClearContents of 200,000 cells   ", sub(f'Range("P1:P{S}").ClearContents'), sub(f'Range("P1:P{S}").Value = 2')),
    ("20,000 straight-line assignments ", sub("\n".join(f"x = {i} + 1" for i in range(20_000)))),
]

for name, source, *prepare in CASES:
    if prepare:
        # The cells are written again before each run: ClearContents needs them there.
        vm = vm_with_data()
        runs = []
        for _ in range(RUNS):
            vm.run(prepare[0], "Main")
            runs.append(timing.best_seconds(lambda: vm.run(source, "Main", timeout_ms=3_600_000), 1))
        seconds = min(runs)
    else:
        seconds = best(source)
    print(f"{name}: {seconds * 1e3:9.1f} ms")

values = [1.0] * N
reference = timing.best_seconds(lambda: {(r, 3): v for r, v in enumerate(values, 1)}, RUNS)
print(f"reference: CPython dict of {N:,} entries: {reference * 1e3:9.1f} ms")
