"""Memory held by repeated writes of a million cells, each scenario in a fresh child process.

  floor          one write of the million cells: the sheet itself, the least any scenario holds;
  overwrite x64  one Vm.run overwriting the same million cells 64 times (64 undo points);
  run_macro x64  the same macro through run_macro (a fresh VM that nobody can undo in);
  20 runs        20 Vm.run calls each writing the million cells afresh (20 undo points).

Each line gives the resident memory after the scenario and its peak, in MiB, above the process
before it began. The undo history is bounded at 256 MiB, so every scenario should stay within
the floor plus 256 MiB and a little, however many times the cells are written.
Run with the module's directory on sys.path (scripts/py), or give it as the first argument.
"""
import subprocess
import sys

ROWS = 50_000
COLUMNS = 20  # ROWS x COLUMNS = one million cells
RECT = f"A1:T{ROWS}"

SCENARIOS = {
    "floor": f"vm = vorpane.Vm()\nvm.run('Sub Main()\\nRange(\"{RECT}\").Value = 1\\nEnd Sub\\n', 'Main')",
    "overwrite x64": (f"vm = vorpane.Vm()\nvm.run('Sub Main()\\nFor i = 1 To 64\\nRange(\"{RECT}\").Value = i\\n"
                      "Next\\nEnd Sub\\n', 'Main')"),
    "run_macro x64": (f"vorpane.run_macro('Sub Main()\\nFor i = 1 To 64\\nRange(\"{RECT}\").Value = i\\n"
                      "Next\\nEnd Sub\\n', 'Main')"),
    "20 runs": (f"vm = vorpane.Vm()\nfor k in range(20):\n"
                f"    vm.run('Sub Main()\\nRange(\"{RECT}\").Value = ' + str(k) + '\\nEnd Sub\\n', 'Main')"),
    # A macro adding 4.5M keyed texts to a Collection under the default budgets: it stops with the
    # run memory error at the run's bound (640 MB: 4 x max_array_elements values of 16 bytes), so
    # its peak stays near 640 MiB, however many items it asks for (it once reached 1.3 GB and ran on).
    "collection bomb": ("vm = vorpane.Vm()\ntry:\n    vm.run('Sub Main()\\nDim c As New Collection, i As Long\\n"
                        "For i = 1 To 4500000\\nc.Add \"abcdefghijklmno\" & i, \"k\" & i\\nNext\\nEnd Sub\\n', 'Main')\n"
                        "except RuntimeError as e:\n    assert str(e).startswith('BUDGET: VBA run memory limit'), e"),
}

CHILD = """
import sys
{path}
def status(field):
    with open('/proc/self/status') as f:
        for line in f:
            if line.startswith(field + ':'):
                return int(line.split()[1]) // 1024
import vorpane
before = status('VmRSS')
{body}
print(status('VmRSS') - before, status('VmHWM') - before)
"""


def main():
    path = f"sys.path.insert(0, {sys.argv[1]!r})" if len(sys.argv) > 1 else ""
    for name, body in SCENARIOS.items():
        out = subprocess.run([sys.executable, "-c", CHILD.format(path=path, body=body)], capture_output=True,
                             text=True, check=True).stdout.split()
        print(f"{name:14}: {int(out[0]):6} MiB held, {int(out[1]):6} MiB peak")


if __name__ == "__main__":
    main()
