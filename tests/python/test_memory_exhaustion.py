"""A Vm that ran out of memory: the call that failed left nothing half done, and the Vm still works."""
import subprocess
import sys
import textwrap

import pytest

resource = pytest.importorskip("resource")

CHILD = textwrap.dedent("""
    import os, resource, sys
    import vorpane

    def address_space():
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith("VmSize:"):
                    return int(line.split()[1]) * 1024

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
