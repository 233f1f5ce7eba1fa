"""Defined names that use other names, as a hostile file or macro can write them: a chain nested far
past what a formula may nest (Nm_1 = Nm_2+1, ..., 100,000 deep) and names that each use the next
twice (Nm_1 = Nm_2+Nm_2, ..., 61 of them, 2^61 copies once put in). Putting them into a formula stops
at 1,024 levels or 200,000 nodes with #CALC! in the cell, on every road that puts names in; a name
used by many cells stops on cancellation or on the run's memory bound. The heavy shapes run in a
child process under a wall-clock limit and an address-space limit, so a crash or a runaway fails
the test instead of the run."""
import subprocess
import sys
import textwrap

import pytest

import vorpane
from xlsx_parts import package, write

resource = pytest.importorskip("resource")

CHAIN_MACRO = """Sub Chain()
Dim i As Long
For i = 1 To {last}
  ActiveWorkbook.Names.Add Name:="Nm_" & i, RefersTo:="=Nm_" & (i + 1) & "+1"
Next i
ActiveWorkbook.Names.Add Name:="Nm_{depth}", RefersTo:="=1"
Range("B1").Formula = "=Nm_1"
End Sub
"""


def chain(depth):
    return [(f"Nm_{i}", f"Nm_{i + 1}+1") for i in range(1, depth)] + [(f"Nm_{depth}", "1")]


def let_chain(depth):
    # Each name binds the next in a LET, as a file written by Excel spells it: its text parses with
    # more stack than a plain sum, so a chain deep enough runs out of stack in the parser first.
    return ([(f"Nm_{i}", f"_xlfn.LET(_xlpm.a,Nm_{i + 1},_xlpm.a+1)") for i in range(1, depth)]
            + [(f"Nm_{depth}", "1")])


def fan(levels):
    return [(f"Nm_{i}", f"Nm_{i + 1}+Nm_{i + 1}") for i in range(1, levels)] + [(f"Nm_{levels}", "1")]


def names_book(path, names, cells=1):
    """A workbook whose cells A1:A{cells} each hold =Nm_1, with the names given."""
    tail = "<definedNames>" + "".join(f'<definedName name="{n}">{t}</definedName>' for n, t in names)
    rows = "".join(f'<row r="{r}"><c r="A{r}"><f>Nm_1</f></c></row>' for r in range(1, cells + 1))
    return write(path, package({"Sheet1": f"<sheetData>{rows}</sheetData>"}, workbook_tail=tail + "</definedNames>"))


# The child loads the book, limits its address space, and prints what recalculation, formula entry
# and a macro's formula write give.
CHILD = textwrap.dedent("""
    import resource, sys
    import vorpane

    def address_space():
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith("VmSize:"):
                    return int(line.split()[1]) * 1024

    path, macro = sys.argv[1], sys.argv[2]
    vm = vorpane.load_workbook(path)
    resource.setrlimit(resource.RLIMIT_AS, (address_space() + (512 << 20), resource.RLIM_INFINITY))
    vm.recalculate()
    recalculated = vm.get_cell(1, 1)
    vm.set_cell_formula(1, 3, "=Nm_1")
    entered = vm.get_cell(1, 3)
    if macro:
        vm.run(macro, "Chain")
    print(recalculated, entered, vm.get_cell(1, 2) if macro else "-")
""")


def run_child(path, macro="", timeout=60):
    out = subprocess.run([sys.executable, "-c", CHILD, str(path), macro], capture_output=True, text=True,
                         timeout=timeout)
    assert out.returncode == 0, (out.returncode, out.stderr[-2000:])
    return out.stdout.split()


@pytest.mark.parametrize("names, macro, expected", [
    # 100,000 deep from the file, and the same chain defined again by a macro that writes a formula.
    (chain(100_000), CHAIN_MACRO.format(last=99_999, depth=100_000), ["#CALC!", "#CALC!", "#CALC!"]),
    # 61 names doubling: 2^61 copies if nothing bounded them.
    (fan(61), "", ["#CALC!", "#CALC!", "-"]),
    (let_chain(100_000), "", ["#CALC!", "#CALC!", "-"]),
], ids=["chain-100000", "fan-61", "let-chain-100000"])
def test_hostile_name_shapes_end_in_calc_error_and_the_process_survives(tmp_path, names, macro, expected):
    assert run_child(names_book(tmp_path / "names.xlsx", names), macro) == expected


@pytest.mark.parametrize("names, expected", [
    (chain(1_024), 1_024),        # the deepest chain a formula takes
    (chain(1_025), "#CALC!"),
    (fan(17), 2 ** 16),            # 131,071 nodes once put in
    (fan(18), "#CALC!"),           # 262,143 nodes
    # A name past the bounds fails only the formulas that use it; names inside it still evaluate.
    (chain(1_025) + [("Short", "Nm_1000+1")], "#CALC!"),
], ids=["chain-1024", "chain-1025", "fan-17", "fan-18", "other-names"])
def test_names_at_and_past_the_bounds(tmp_path, names, expected):
    vm = vorpane.load_workbook(names_book(tmp_path / "names.xlsx", names))
    vm.recalculate()
    assert str(vm.get_cell(1, 1)) == str(expected)
    vm.set_cell_formula(2, 1, "=Nm_1")
    assert str(vm.get_cell(2, 1)) == str(expected)
    if names[-1][0] == "Short":
        vm.set_cell_formula(3, 1, "=Short")
        assert vm.get_cell(3, 1) == 27


WIDE_CHILD = textwrap.dedent("""
    import resource, sys, threading, time
    import vorpane

    def address_space():
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith("VmSize:"):
                    return int(line.split()[1]) * 1024

    vm = vorpane.load_workbook(sys.argv[1])
    resource.setrlimit(resource.RLIMIT_AS, (address_space() + (1536 << 20), resource.RLIM_INFINITY))
    if sys.argv[2] == "cancel":
        handle = vorpane.ReadCancellation()
        vm.set_cancellation(handle)
        threading.Timer(0.3, handle.cancel).start()
    start = time.perf_counter()
    try:
        vm.recalculate()
        outcome = "finished"
    except RuntimeError as e:
        outcome = str(e)
    print(f"{time.perf_counter() - start:.3f}", outcome)
""")


@pytest.mark.parametrize("mode, message, within", [
    ("cancel", "CANCELED:", 0.3 + 3.0),
    ("bound", "BUDGET: VBA run memory limit exceeded", 60.0),
])
def test_a_large_name_used_by_many_cells_stops_on_cancellation_or_the_memory_bound(tmp_path, mode, message,
                                                                                   within):
    # Each of 2,000 cells copies 65,535 nodes of 24 bytes: 3 GB in all if nothing stopped it.
    path = names_book(tmp_path / "wide.xlsx", fan(16), cells=2_000)
    out = subprocess.run([sys.executable, "-c", WIDE_CHILD, path, mode], capture_output=True, text=True,
                         timeout=120)
    assert out.returncode == 0, (out.returncode, out.stderr[-2000:])
    elapsed, outcome = out.stdout.split(" ", 1)
    assert outcome.startswith(message), outcome
    assert float(elapsed) < within
