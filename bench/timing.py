"""Wall-clock timing shared by the Python benchmarks (imported from the scripts beside it)."""
import statistics
import time


def _times(fn, runs):
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        yield time.perf_counter() - start


def best_seconds(fn, runs):
    return min(_times(fn, runs))


def median_seconds(fn, runs):
    return statistics.median(list(_times(fn, runs)))
