"""Python's sorted and dict.fromkeys over the data of bench/array_sort_unique.cpp: 100,000 values
(even positions the integers, odd ones the texts "t{n}", n below 50,000 from one generator) and
100,000 rows of (integer, text, integer). sorted orders numbers before texts, as SORT does over one
column; the rows are sorted by their first value. Prints one line per measure: name, seconds."""
import timing

COUNT = 100_000
RUNS = 3
MASK = (1 << 64) - 1


def draws():
    x = 1
    while True:
        x = (x * 6364136223846793005 + 1442695040888963407) & MASK
        yield (x >> 33) % 50_000


def data():
    d = draws()
    values = [next(d) if i % 2 == 0 else f"t{next(d)}" for i in range(COUNT)]
    rows = [(next(d), f"t{next(d)}", next(d)) for _ in range(COUNT)]
    return values, rows


def best_seconds(fn):
    return timing.best_seconds(fn, RUNS)


def main():
    values, rows = data()
    key = lambda v: (type(v) is str, v)  # noqa: E731
    print("sorted-values", best_seconds(lambda: sorted(values, key=key)))
    print("fromkeys-values", best_seconds(lambda: dict.fromkeys(values)))
    print("sorted-rows", best_seconds(lambda: sorted(rows, key=lambda r: r[0])))
    print("fromkeys-rows", best_seconds(lambda: dict.fromkeys(rows)))


if __name__ == "__main__":
    main()
