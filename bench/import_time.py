"""Start-up cost: a fresh interpreter importing vorpane, next to a bare interpreter start."""
import statistics
import subprocess
import sys
import time

RUNS = 15


def best_and_median(code):
    times = []
    for _ in range(RUNS):
        start = time.perf_counter()
        subprocess.run([sys.executable, "-c", code], check=True)
        times.append(time.perf_counter() - start)
    return min(times), statistics.median(times)


ref = best_and_median("pass")
ours = best_and_median("import vorpane")
print(f"interpreter alone            : best {ref[0] * 1e3:7.1f} ms  median {ref[1] * 1e3:7.1f} ms")
print(f"interpreter + import vorpane : best {ours[0] * 1e3:7.1f} ms  median {ours[1] * 1e3:7.1f} ms")
