"""Python's list.index over the table of bench/lookup_search.cpp: the integers 1 … 100,000 in the
same scattered order, and the texts "item{n}" beside them, searched for the same 1,000 keys (found
at rows spread evenly over the column), in ns per element examined (the match's position)."""
import timing

ROWS = 100_000
STRIDE = 38_461
FORMULAS = 1000
RUNS = 3


def best_seconds(fn):
    return timing.best_seconds(fn, RUNS)


def main():
    keys = [(r * STRIDE) % ROWS + 1 for r in range(ROWS)]
    texts = [f"item{k}" for k in keys]
    rows = [i * (ROWS // FORMULAS) + ROWS // FORMULAS // 2 for i in range(FORMULAS)]
    examined = sum(rows)
    for name, values in (("list.index, integers", keys), ("list.index, texts", texts)):
        probes = [values[r - 1] for r in rows]
        assert sum(values.index(p) + 1 for p in probes) == examined
        seconds = best_seconds(lambda: [values.index(p) for p in probes])
        print(f"{name:<24} {seconds * 1e3:8.1f} ms  {seconds * 1e9 / examined:6.2f} ns/element")


if __name__ == "__main__":
    main()
