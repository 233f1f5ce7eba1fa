"""A Vm that ran out of memory: the call that failed left nothing half done, and the Vm still works."""
import subprocess
import sys
import textwrap

import pytest

resource = pytest.importorskip("resource")

# What every child process starts with: the module, and the size of its address space so far (the
# memory limit is set a fixed amount above it).
PRELUDE = textwrap.dedent("""
    import os, resource, sys
    import vorpane

    def address_space():
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith("VmSize:"):
                    return int(line.split()[1]) * 1024
""")

CHILD = PRELUDE + textwrap.dedent("""

    vm = vorpane.Vm()
    block = [[float(r * 100 + c) for c in range(100)] for r in range(100)]
    resource.setrlimit(resource.RLIMIT_AS, (address_space() + (128 << 20), resource.RLIM_INFINITY))
    added, filled, failed_in = [], [], None
    try:
        for n in range(100000):
            name = f"Filler {n}"
            failed_in = "set_sheet"
            vm.set_sheet(name)
            added.append(name.lower())
            failed_in = "set_range"
            vm.set_range("A1:CV100", block)
            filled.append(name.lower())
    except MemoryError:
        pass
    else:
        sys.exit("memory never ran out")
    resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))

    # The failed call left no trace: the sheet list and the cells are those of the calls that went through.
    assert sorted(vm.sheet_names()) == sorted(["sheet1"] + added), failed_in
    last = added[-1]
    expected = 10000 if last in filled else 0
    assert len(vm.get_sheet(last)) == expected, (failed_in, len(vm.get_sheet(last)))
    assert vm.get_range("B2:C2", sheet=added[0]) == [[101.0, 102.0]]

    # And the Vm goes on working.
    vm.set_sheet("After")
    vm.set_cell(1, 1, 42)
    assert vm.get_cell(1, 1) == 42
    vm.set_range("A2:B2", [[1, "x"]])
    assert vm.get_range("A1:B2") == [[42, None], [1, "x"]]
    vm.save_workbook(sys.argv[1])
    del vm
    print("ok", failed_in, len(added))
""")


@pytest.mark.skipif(not hasattr(resource, "RLIMIT_AS"), reason="no address-space limit here")
def test_vm_works_after_memory_runs_out(tmp_path):
    out = subprocess.run([sys.executable, "-c", CHILD, str(tmp_path / "after.xlsx")], capture_output=True,
                         text=True, timeout=120)
    assert out.returncode == 0, out.stderr[-3000:]
    assert out.stdout.startswith("ok")
    assert (tmp_path / "after.xlsx").stat().st_size > 0


EDITS_CHILD = PRELUDE + textwrap.dedent("""

    vm = vorpane.Vm()
    vm.set_sheet("Data")
    vm.set_range("A1:T200", [[float(r * 100 + c) for c in range(20)] for r in range(200)])
    vm.set_cell_formula_batch({(r, 22): f"=SUM(A{r}:T{r})+Data!A1" for r in range(1, 201)})
    vm.set_sheet("Other")
    vm.set_cell_formula_batch({(r, 1): f"=Data!V{r}*2" for r in range(1, 201)})
    vm.set_sheet_named_range("Data", "Block", "A1:T200")
    block = [[float(c) for c in range(100)] for r in range(100)]

    # Each edit, tried again and again while memory is nearly gone, either goes through whole or
    # raises MemoryError and leaves nothing of itself behind.
    names = ["Data"]
    inserted = 0
    def rename():
        new = f"Data renamed {len(names)}"
        vm.rename_sheet(names[-1], new)
        names.append(new)
    def insert():
        global inserted
        vm.insert_rows(1, 1, sheet=names[-1])
        inserted += 1
    merges = []
    def column(n):
        letters = ""
        while n:
            n, r = divmod(n - 1, 26)
            letters = chr(65 + r) + letters
        return letters
    def merge():
        # Each merge in a column of its own: the inserted rows move them all alike.
        col = column(30 + len(merges))
        addr = f"{col}1:{col}2"
        vm.merge_cells(addr, sheet=names[-1])
        merges.append(addr)
    edits = [rename, insert, merge,
             lambda: vm.set_style("A1:T200", font={"bold": True}, sheet=names[-1]),
             lambda: vm.set_number_format("A1:T200", "0.00", sheet=names[-1])]
    resource.setrlimit(resource.RLIMIT_AS, (address_space() + (96 << 20), resource.RLIM_INFINITY))
    failures = 0
    fillers = []
    try:
        for n in range(100000):
            vm.set_sheet(f"Filler {n}")
            fillers.append(f"Filler {n}")
            vm.set_range("A1:CV100", block)
    except MemoryError:
        pass
    vm.set_sheet("Other")
    # Memory comes back a filler sheet at a time, so the edits fail at ever later steps.
    while fillers:
        for edit in edits:
            try:
                edit()
            except MemoryError:
                failures += 1
        vm.delete_sheet(fillers.pop())
    resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))

    sheet = names[-1]
    assert sheet.lower() in vm.sheet_names(), (sheet, names)
    assert not any(old.lower() in vm.sheet_names() for old in names[:-1])
    # Each row inserted moved the data down once, and the formulas with it.
    first = inserted + 1
    assert vm.get_range(f"A{first}:B{first}", sheet=sheet) == [[0.0, 1.0]], (inserted, vm.get_range("A1:B3", sheet=sheet))
    formulas = vm.get_range_formulas(f"V{first}:V{first}", sheet=sheet)[0][0]
    assert formulas.startswith(f"=SUM(A{first}:T{first})"), formulas
    assert len(vm.merged_cells(sheet=sheet)) == len(merges), (vm.merged_cells(sheet=sheet), merges)
    vm.set_sheet("Other")
    assert vm.get_range_formulas("A1:A1")[0][0] == f"='{sheet}'!V{first}*2", vm.get_range_formulas("A1:A1")
    vm.recalculate()
    assert vm.get_cell(1, 1) == 2 * (sum(range(20)) + 0.0), vm.get_cell(1, 1)
    vm.save_workbook(sys.argv[1])
    print("ok", failures, len(names) - 1, inserted)
""")


@pytest.mark.skipif(not hasattr(resource, "RLIMIT_AS"), reason="no address-space limit here")
def test_edits_that_run_out_of_memory_leave_nothing_half_done(tmp_path):
    out = subprocess.run([sys.executable, "-c", EDITS_CHILD, str(tmp_path / "after.xlsx")], capture_output=True,
                         text=True, timeout=120)
    assert out.returncode == 0, out.stderr[-3000:]
    assert out.stdout.startswith("ok"), out.stdout
    assert (tmp_path / "after.xlsx").stat().st_size > 0


LOAD_CHILD = PRELUDE + textwrap.dedent("""

    path = sys.argv[1]
    resource.setrlimit(resource.RLIMIT_AS, (address_space() + (8 << 20), resource.RLIM_INFINITY))
    try:
        vorpane.load_workbook(path)
    except MemoryError:
        pass
    else:
        sys.exit("the load never ran out of memory")
    resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    vm = vorpane.load_workbook(path)
    assert vm.get_range("B2:C2") == [[101.0, 102.0]]
    print("ok")
""")


@pytest.mark.skipif(not hasattr(resource, "RLIMIT_AS"), reason="no address-space limit here")
def test_a_load_that_runs_out_of_memory_raises_memory_error(tmp_path):
    import vorpane
    vm = vorpane.Vm()
    vm.set_range("A1:CV2000", [[float(r * 100 + c) for c in range(100)] for r in range(2000)])
    vm.save_workbook(str(tmp_path / "big.xlsx"))
    out = subprocess.run([sys.executable, "-c", LOAD_CHILD, str(tmp_path / "big.xlsx")], capture_output=True,
                         text=True, timeout=120)
    assert out.returncode == 0, out.stderr[-3000:]
    assert out.stdout.startswith("ok")


FORMULA_CHILD = PRELUDE + textwrap.dedent("""

    vm = vorpane.Vm()
    vm.set_cell_formula(1, 1, '=REPT("x",4000)')
    resource.setrlimit(resource.RLIMIT_AS, (address_space() + (256 << 20), resource.RLIM_INFINITY))
    try:
        # 400,000 texts of 4 KB: the array of texts outgrows the memory left.
        vm.set_cell_formula(1, 2, "=SUM(LEN(A1&SEQUENCE(400000)))")
    except MemoryError:
        pass
    else:
        sys.exit("the formula never ran out of memory")
    resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    vm.set_cell_formula(1, 2, "=LEN(A1&1)")
    assert vm.get_cell(1, 2) == 4001
    print("ok")
""")


@pytest.mark.skipif(not hasattr(resource, "RLIMIT_AS"), reason="no address-space limit here")
def test_texts_built_past_the_memory_left_raise_memory_error():
    out = subprocess.run([sys.executable, "-c", FORMULA_CHILD], capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr[-3000:]
    assert out.stdout.startswith("ok")
