"""Formulas reading through INDIRECT and OFFSET run after the cells those references reach, whatever
order they were entered in; a circle through such a reference is a cycle like any other: its formulas
hold 0 and the dependency report names them."""
import pytest

from vorpane import Vm


def cell(addr):
    col = ord(addr[0]) - ord("A") + 1
    return int(addr[1:]), col


def build(formulas, values, through_name):
    vm = Vm()
    for addr, value in values.items():
        vm.set_range(addr, [[value]])
    if through_name:
        # A defined name in use sends the workbook down the workbook-wide path.
        vm.set_sheet_named_range("Sheet1", "Unused_Here", "Z99")
        vm.set_cell_formula(99, 1, "=Unused_Here")
    for addr, text in formulas:
        vm.set_cell_formula(*cell(addr), text)
    return vm


ORDERS = [
    # (formulas in the order entered, values, Excel's values)
    ([("A3", '=INDIRECT("A4")+1'), ("A2", '=INDIRECT("A3")+1'), ("A1", '=INDIRECT("A2")+1')], {"A4": 10},
     {"A1": 13, "A2": 12, "A3": 11}),
    ([("A1", '=INDIRECT("A2")+1'), ("A2", '=INDIRECT("A3")+1'), ("A3", '=INDIRECT("A4")+1')], {"A4": 10},
     {"A1": 13, "A2": 12, "A3": 11}),
    ([("A1", "=OFFSET(B1,1,-1)*2"), ("A2", "=OFFSET(B2,1,-1)*2")], {"A3": 3}, {"A1": 12, "A2": 6}),
    # A range through INDIRECT waits for every formula inside it.
    ([("A1", '=SUM(INDIRECT("A2:A4"))'), ("A2", '=INDIRECT("A5")*2'), ("A3", '=INDIRECT("A2")+1')], {"A5": 4},
     {"A1": 17, "A2": 8, "A3": 9}),
    ([("A1", "=SUM(OFFSET(B1,1,-1,3,1))"), ("A2", "=OFFSET(A3,0,0)*5"), ("A3", '=INDIRECT("A5")+1')], {"A5": 1},
     {"A1": 12, "A2": 10, "A3": 2}),
    # Plain formulas between them: read by and reading computed references.
    ([("B1", "=A1*10"), ("A1", '=INDIRECT("A2")+1'), ("A2", '=INDIRECT("A3")+1'), ("C1", '=INDIRECT("B1")+1'),
      ("A3", "=D1+1")], {"D1": 0}, {"A1": 3, "A2": 2, "A3": 1, "B1": 30, "C1": 31}),
    # A text built at evaluation.
    ([("A1", '=INDIRECT("A"&C1)*2'), ("A3", '=INDIRECT("A4")+1')], {"C1": 3, "A4": 1}, {"A1": 4, "A3": 2}),
    ([("A1", '=INDIRECT("R[1]C",FALSE)+1'), ("A2", '=INDIRECT("R3C1",FALSE)+1')], {"A3": 7}, {"A1": 9, "A2": 8}),
    # A reader going through the same references again and again, and through several in turn, and
    # a range read again inside a wider one read before it.
    ([("A1", '=SUM(MAP(SEQUENCE(50),LAMBDA(i,SUM(INDIRECT("A2:A4")))))'), ("A2", '=INDIRECT("A5")*2'),
      ("A3", '=INDIRECT("A2")+1'), ("A4", '=INDIRECT("A3")+1')], {"A5": 4}, {"A1": 1350, "A2": 8, "A4": 10}),
    ([("A1", '=SUM(MAP(SEQUENCE(30),LAMBDA(i,INDIRECT("A"&(MOD(i,3)+2)))))'), ("A2", '=INDIRECT("A3")+1'),
      ("A3", '=INDIRECT("A4")+1'), ("A4", "=A5*3")], {"A5": 2}, {"A1": 210, "A2": 8, "A4": 6}),
    ([("A1", '=SUM(INDIRECT("A3:A4"))+SUM(INDIRECT("A3"))+SUM(INDIRECT("A2:A4"))'), ("A2", '=INDIRECT("A4")+1'),
      ("A3", "=A4*2"), ("A4", '=INDIRECT("A5")')], {"A5": 5}, {"A1": 46, "A2": 6, "A3": 10}),
]


@pytest.mark.parametrize("formulas, values, expected", ORDERS)
@pytest.mark.parametrize("through_name", [False, True])
def test_computed_references_are_read_after_what_they_reach(formulas, values, expected, through_name):
    vm = build(formulas, values, through_name)
    for _ in range(3):
        assert vm.recalculate() is None
        assert {addr: vm.get_range(addr)[0][0] for addr in expected} == expected
    assert vm.snapshot(include_dependencies=True)["has_formula_cycle"] is False


def test_a_cell_read_only_through_indirect_updates_its_readers():
    for through_name in (False, True):
        vm = build([("A3", '=INDIRECT("A4")+1'), ("A2", '=INDIRECT("A3")+1'), ("A1", '=INDIRECT("A2")+1'),
                    ("B1", "=A1*2")], {"A4": 10}, through_name)
        vm.recalculate()
        vm.set_cell(4, 1, 20)
        vm.recalculate()
        assert vm.get_range("A1:B3") == [[23, 46], [22, None], [21, None]]


CYCLES = [
    # (formulas, values, Excel's values, the cells on the cycle)
    ([("A1", '=INDIRECT("A1")+1')], {}, {"A1": 0}, ["A1"]),
    ([("A1", '=INDIRECT("B1")+1'), ("B1", '=INDIRECT("A1")+1'), ("C1", "=A1+5")], {}, {"A1": 0, "B1": 0, "C1": 5},
     ["A1", "B1"]),
    # Through OFFSET, and a fixed reference closing the circle.
    ([("A1", "=OFFSET(B1,0,1)+1"), ("C1", "=A1*2"), ("D1", "=E1+1")], {"E1": 1}, {"A1": 0, "C1": 0, "D1": 2},
     ["A1", "C1"]),
    # A range through INDIRECT that holds the formula itself.
    ([("A1", '=SUM(INDIRECT("A1:A3"))')], {"A2": 2, "A3": 3}, {"A1": 0}, ["A1"]),
]


@pytest.mark.parametrize("formulas, values, expected, on_cycle", CYCLES)
@pytest.mark.parametrize("through_name", [False, True])
def test_a_circle_through_a_computed_reference_is_a_cycle(formulas, values, expected, on_cycle, through_name):
    vm = build(formulas, values, through_name)
    for _ in range(3):
        assert vm.recalculate() is None
        assert {addr: vm.get_range(addr)[0][0] for addr in expected} == expected
    report = vm.snapshot(include_dependencies=True)
    assert report["has_formula_cycle"] is True
    cycles = [d["address"] for d in report["dependency_diagnostics"] if d["kind"] == "cycle"]
    assert cycles == on_cycle
    # Breaking the circle lets the formulas compute, and the report forgets it.
    vm.set_cell_formula(*cell(on_cycle[0]), "=7")
    vm.recalculate()
    assert vm.get_range(on_cycle[0])[0][0] == 7
    assert vm.snapshot(include_dependencies=True)["has_formula_cycle"] is False


def test_chains_and_cycles_through_indirect_across_sheets():
    vm = Vm()
    vm.set_sheet("Data")
    vm.set_cell_formula(2, 1, '=INDIRECT("Sheet1!B1")+1')
    vm.set_cell_formula(1, 1, '=INDIRECT("Data!A2")+1')
    vm.set_sheet("Sheet1")
    vm.set_cell(1, 2, 5)
    vm.set_cell_formula(1, 1, '=INDIRECT("Data!A1")+1')
    for b1 in (5, 9):
        vm.set_cell(1, 2, b1)
        vm.recalculate()
        assert (vm.get_cell(1, 1), vm.get_range("A1:A2", sheet="Data")) == (b1 + 3, [[b1 + 2], [b1 + 1]])

    vm.set_cell_formula(1, 2, '=INDIRECT("Data!A1")+1')
    for _ in range(2):
        vm.recalculate()
        # A1 reads the cycle and is not on it: it takes its 0.
        assert (vm.get_cell(1, 1), vm.get_cell(1, 2), vm.get_range("A1:A2", sheet="Data")) == (1, 0, [[0], [0]])
    report = vm.snapshot(include_dependencies=True)
    cycles = sorted((d["sheet"], d["address"]) for d in report["dependency_diagnostics"] if d["kind"] == "cycle")
    assert cycles == [("data", "A1"), ("data", "A2"), ("sheet1", "B1")]


READS_CHILD = """
import resource, sys, time
import vorpane
vm = vorpane.Vm()
vm.set_range("B1:B5000", [[i] for i in range(5000)])
vm.set_cell_formula_batch({(r, 1): f'=INDIRECT("B{r}")' for r in range(1, 5001)})
vm.set_cell_formula(1, 3, '=SUM(MAP(SEQUENCE(20000),LAMBDA(i,SUM(INDIRECT("A1:A5000")))))')
if sys.argv[1] == "name":
    vm.set_sheet_named_range("Sheet1", "Unused_Here", "Z99")
    vm.set_cell_formula(5001, 4, "=Unused_Here")
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
start = time.perf_counter()
vm.recalculate()
print(vm.get_cell(1, 3), time.perf_counter() - start, (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) // 1024)
"""


@pytest.mark.parametrize("path", ["sheet", "name"])
def test_a_reader_going_through_indirect_many_times_is_noted_once(path):
    # 5,000 INDIRECT cells and a MAP reading them all 20,000 times: 100M reads to note if each counted.
    import subprocess
    import sys
    out = subprocess.run([sys.executable, "-c", READS_CHILD, path], capture_output=True, text=True, timeout=300)
    assert out.returncode == 0, out.stderr[-2000:]
    value, _, grown_mib = out.stdout.split()
    assert int(value) == 20_000 * sum(range(5000))
    assert int(grown_mib) < 200  # noting every read held 1.4 GB


@pytest.mark.parametrize("path", ["sheet", "name"])
def test_a_reader_past_the_bound_of_notes_is_still_run_after_what_it_read(path):
    # A1 runs first in the sheet's order and reads B1:B3000 through 70,000 distinct INDIRECT calls:
    # more than a formula's reads are noted for, so the order no longer follows its reads and the
    # cells are run again until nothing changes, with the same results.
    n = 3000
    vm = Vm()
    vm.set_range(f"C1:C{n}", [[r] for r in range(1, n + 1)])
    vm.set_cell_formula_batch({**{(r, 2): '=INDIRECT("C"&ROW())*2' for r in range(1, n + 1)},
                               (1, 1): f'=SUM(MAP(SEQUENCE(70000),LAMBDA(i,INDIRECT("B"&(MOD(i,{n})+1)))))',
                               (2, 1): "=A1+1"})
    if path == "name":
        vm.set_sheet_named_range("Sheet1", "Unused_Here", "Z99")
        vm.set_cell_formula(1, 4, "=Unused_Here")
    for c5 in (5, 1005):
        vm.set_cell(5, 3, c5)
        vm.recalculate()
        expected = sum(2 * (c5 if (i % n) + 1 == 5 else (i % n) + 1) for i in range(1, 70_001))
        assert (vm.get_cell(1, 1), vm.get_cell(2, 1)) == (expected, expected + 1)
