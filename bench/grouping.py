"""pandas' groupby and pivot_table over the data of bench/grouping.cpp: 100,000 rows of a key
"k{n}" (n below 1,000), three integer values below 1,000, a row key "r{n}" (n below 100) and a
column key below 20, all from one generator. Prints one line per measure: name, seconds."""
import timing

import pandas as pd

COUNT = 100_000
RUNS = 3
MASK = (1 << 64) - 1


def data():
    x = 1

    def draw(limit):
        nonlocal x
        x = (x * 6364136223846793005 + 1442695040888963407) & MASK
        return (x >> 33) % limit

    rows = [(f"k{draw(1000)}", draw(1000), draw(1000), draw(1000), f"r{draw(100)}", draw(20)) for _ in range(COUNT)]
    return pd.DataFrame(rows, columns=["key", "a", "b", "c", "row", "col"])


def best_seconds(fn):
    return timing.best_seconds(fn, RUNS)


def main():
    df = data()
    print("groupby-sum", best_seconds(lambda: df.groupby("key")[["a", "b", "c"]].sum()))
    print("groupby-sum-mean", best_seconds(lambda: df.groupby("key")[["a", "b", "c"]].agg(["sum", "mean"])))
    print("pivot-sum", best_seconds(lambda: df.pivot_table(index="row", columns="col", values="a", aggfunc="sum")))


if __name__ == "__main__":
    main()
