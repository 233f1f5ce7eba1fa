"""The masks and sums of bench/conditional_aggregates.cpp done with pandas on the same 100,000 rows
(A: "k{r mod 100}", B: r mod 1000, C: r * 0.5): 1,000 SUMIFS-like and 1,000 COUNTIFS-like masks for
n = 0 … 999, and sum, mean and max over C (100 times each), in ns per cell scanned, counted as the
C++ benchmark counts them (3 columns per SUMIFS, 2 per COUNTIFS, 3 folds of 100,000 cells)."""
import timing

import pandas as pd

ROWS = 100_000
FORMULAS = 1000
FOLD_REPEATS = 100
RUNS = 3


def best_seconds(fn):
    return timing.best_seconds(fn, RUNS)


def main():
    rows = range(1, ROWS + 1)
    frame = pd.DataFrame({
        "A": [f"k{r % 100}" for r in rows],
        "B": [r % 1000 for r in rows],
        "C": [r * 0.5 for r in rows],
    })
    a, b, c = frame["A"], frame["B"], frame["C"]

    def sumifs():
        return sum(c[(a == f"k{n}") & (b > 500)].sum() for n in range(FORMULAS))

    def countifs():
        return sum(int(((a == f"k{n}") & (b < 250)).sum()) for n in range(FORMULAS))

    def folds():
        total = 0.0
        for _ in range(FOLD_REPEATS):
            total += c.sum() + c.mean() + c.max()
        return total

    for name, fn, cells in (
        ("1,000 SUMIFS masks (3 columns scanned)", sumifs, 3 * ROWS * FORMULAS),
        ("1,000 COUNTIFS masks (2 columns scanned)", countifs, 2 * ROWS * FORMULAS),
        ("sum, mean, max over 100,000 cells (x100)", folds, 3 * ROWS * FOLD_REPEATS),
    ):
        seconds = best_seconds(fn)
        print(f"{name:<44} {seconds * 1e3:9.1f} ms  {seconds * 1e9 / cells:6.2f} ns/cell (pandas {pd.__version__})")


if __name__ == "__main__":
    main()
