"""LAMBDA and LET as a hostile formula can use them: a LAMBDA calling itself 100,000 deep, a formula
text nested 100,000 deep, loops inside one call over millions of elements, and names or helpers
holding more arrays and texts than the budgets allow. Recursion past 1,024 applications is #NUM!,
the loops stop at the deadline and the cancellation, and the memory stops at the budgets. The heavy
shapes run in a child process under a wall-clock limit and an address-space limit, so a crash or a
runaway fails the test instead of the run."""
import subprocess
import sys
import textwrap

import pytest

import vorpane
from xlsx_parts import package, write

resource = pytest.importorskip("resource")

# A child that limits its address space, then enters each formula of argv into A1 of a Vm of its
# own (a formula "@path" is read from that file; mode "load" loads each path and recalculates) and
# prints each outcome on a line.
CHILD = textwrap.dedent("""
    import resource, sys, threading, time
    import vorpane

    def address_space():
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith("VmSize:"):
                    return int(line.split()[1]) * 1024

    mode, *formulas = sys.argv[1:]
    resource.setrlimit(resource.RLIMIT_AS, (address_space() + (1536 << 20), resource.RLIM_INFINITY))
    for i, formula in enumerate(formulas, start=1):
        vm = vorpane.Vm(timeout_ms=300 if mode == "timeout" else None)
        if mode == "cancel":
            handle = vorpane.ReadCancellation()
            vm.set_cancellation(handle)
            threading.Timer(0.3, handle.cancel).start()
        if formula.startswith("@"):
            with open(formula[1:]) as f:
                formula = f.read()
        start = time.perf_counter()
        try:
            if mode == "load":
                vm = vorpane.load_workbook(formula)
                vm.recalculate()
                outcome = vm.get_cell(1, 1)
            else:
                vm.set_cell_formula(1, 1, formula)
                outcome = vm.get_cell(1, 1)
        except Exception as e:
            outcome = type(e).__name__ + ": " + str(e)
        print(f"{time.perf_counter() - start:.3f}|{outcome}", flush=True)
""")


def run_child(mode, *formulas, timeout=120):
    out = subprocess.run([sys.executable, "-W", "ignore", "-c", CHILD, mode, *formulas], capture_output=True,
                         text=True, timeout=timeout)
    assert out.returncode == 0, (out.returncode, out.stderr[-2000:])
    return [(float(t), outcome) for t, outcome in (line.split("|", 1) for line in out.stdout.splitlines())]


DEEP = 100_000
# Each a LAMBDA calling itself DEEP levels, by a different road per level.
RECURSION = {
    "through a parameter": "=LET(f,LAMBDA(g,n,IF(n=0,0,1+g(g,n-1))),f(f,{n}))",
    "through MAP": "=LET(f,LAMBDA(g,n,IF(n=0,0,SUM(MAP(SEQUENCE(1),LAMBDA(x,1+g(g,n-1)))))),f(f,{n}))",
    "through REDUCE": "=LET(f,LAMBDA(g,n,IF(n=0,0,REDUCE(0,1,LAMBDA(a,x,1+g(g,n-1))))),f(f,{n}))",
    "through a LAMBDA applied in place": "=LET(f,LAMBDA(g,n,IF(n=0,0,LAMBDA(y,1+g(g,y))(n-1))),f(f,{n}))",
}


def test_recursion_100000_deep_is_num_error_by_every_road():
    outcomes = run_child("enter", *(t.format(n=DEEP) for t in RECURSION.values()))
    assert [o for _, o in outcomes] == ["#NUM!"] * len(RECURSION)


@pytest.mark.parametrize("n, expected", [(1_023, 1_023), (1_024, "#NUM!")])
def test_recursion_at_the_depth_bound(n, expected):
    # f(f, n) runs n + 1 applications one inside another: 1,024 are allowed.
    vm = vorpane.Vm()
    vm.set_cell_formula(1, 1, RECURSION["through a parameter"].format(n=n))
    assert str(vm.get_cell(1, 1)) == str(expected)


def test_a_recursion_error_is_an_ordinary_error_value():
    vm = vorpane.Vm()
    vm.set_cell_formula(1, 1, "=IFERROR(" + RECURSION["through a parameter"].format(n=5000)[1:] + ",-1)")
    vm.set_cell_formula(2, 1, "=A1+1")
    assert (vm.get_cell(1, 1), vm.get_cell(2, 1)) == (-1, 0)


def test_formula_text_nested_100000_deep_is_refused_on_entry_and_from_a_file(tmp_path):
    text = "(" * DEEP + "1" + ")" * DEEP
    path = write(tmp_path / "deep.xlsx", package({"S": f'<sheetData><row r="1"><c r="A1"><f>{text}</f></c></row>'
                                                       "</sheetData>"}))
    (tmp_path / "deep.txt").write_text("=" + text)
    (_, entered), (_, loaded) = run_child("enter", f"@{tmp_path / 'deep.txt'}") + run_child("load", str(path))
    assert entered == "ValueError: Formula nesting exceeds the maximum depth of 256"
    assert loaded == "#NAME?"


# Loops inside one call: each runs for seconds to minutes unbounded.
LOOPS = [
    "=SUM(MAKEARRAY(10000000,1,LAMBDA(r,c,r*2+c)))",
    "=SUM(MAP(SEQUENCE(1000000),SEQUENCE(1000000),LAMBDA(x,y,SUM(SEQUENCE(20))+x+y)))",
    "=REDUCE(0,SEQUENCE(1000000),LAMBDA(a,x,a+SUM(SEQUENCE(20))))",
    "=SUM(SCAN(0,SEQUENCE(1000000),LAMBDA(a,x,a+SUM(SEQUENCE(20)))))",
    "=SUM(BYROW(SEQUENCE(1000000,5),LAMBDA(r,SUM(r))))",
    "=LET(f,LAMBDA(g,n,IF(n=0,1,g(g,n-1)+g(g,n-1))),f(f,60))",  # 2^61 applications
    "=ROWS(UNIQUE(MOD(SEQUENCE(9000000)*7919,9000001)))",
    "=INDEX(SORT(MOD(SEQUENCE(9000000)*7919,9000001)),1)",
    "=INDEX(SORTBY(SEQUENCE(9000000),MOD(SEQUENCE(9000000)*7919,9000001)),1)",
    # A function lifted over a list it also takes whole: a call per number, each walking the list.
    "=SUM(RANK.EQ(SEQUENCE(30000),SEQUENCE(30000)))",
    "=SUM(AVERAGEIF(SEQUENCE(30000),SEQUENCE(30000)))",
    "=SUM(NETWORKDAYS(SEQUENCE(30000),SEQUENCE(30000)+10,SEQUENCE(30000)))",
]


@pytest.mark.parametrize("mode, error", [("timeout", "TimeoutError: TIMEOUT:"), ("cancel", "RuntimeError: CANCELED:")])
def test_loops_inside_one_formula_stop_at_the_deadline_and_the_cancellation(mode, error):
    for formula, (elapsed, outcome) in zip(LOOPS, run_child(mode, *LOOPS, timeout=300)):
        assert outcome.startswith(error), (formula, outcome)
        # Limit 300 ms: a loop that looks at the clock only between cells would run for seconds.
        assert elapsed < 3.0, (formula, elapsed)


@pytest.mark.parametrize("formula, message", [
    # Twenty names each bound to an array within the budget: 188M values if all were held.
    ("=LET(" + ",".join(f"v_{i},SEQUENCE(9400000)" for i in range(20)) + ",ROWS(v_0))",
     "ValueError: BUDGET: VBA run memory limit exceeded"),
    # The same through the parameters of applications one inside another.
    ("=LET(f,LAMBDA(g,a,n,IF(n=0,ROWS(a),g(g,SEQUENCE(9400000),n-1))),f(f,1,20))",
     "ValueError: BUDGET: VBA run memory limit exceeded"),
    # A million texts of 30 KB: 30 GB if nothing stopped them.
    ('=SUM(LEN(MAP(SEQUENCE(1000000),LAMBDA(x,REPT("x",30000)&x))))', "ValueError: MAP: result texts too large"),
    ('=SUM(LEN(MAKEARRAY(1000000,1,LAMBDA(r,c,REPT("x",30000)&r))))', "ValueError: MAKEARRAY: result texts too large"),
    ('=SUM(LEN(SCAN("",SEQUENCE(1000000),LAMBDA(a,x,REPT("x",30000)&x))))', "ValueError: SCAN: result texts too large"),
], ids=["let", "parameters", "map", "makearray", "scan"])
def test_arrays_and_texts_held_inside_one_formula_stop_at_the_budgets(formula, message):
    [(_, outcome)] = run_child("enter", formula, timeout=300)
    assert outcome.startswith(message), outcome


@pytest.mark.parametrize("formula, expected", [
    # Two arrays of the whole budget per application, five applications: past the bound only if the
    # names of one application were still charged in the next.
    ("=SUM(MAP(SEQUENCE(5),LAMBDA(x,LET(a,SEQUENCE(100000),b,SEQUENCE(100000),ROWS(a)+ROWS(b)))))", 1_000_000),
    ("=SUM(MAP(SEQUENCE(5),LAMBDA(x,LAMBDA(a,b,ROWS(a)+ROWS(b))(SEQUENCE(100000),SEQUENCE(100000)))))", 1_000_000),
    # 20,000 texts of 30 KB made and dropped, one at a time: 600 MB in all, none of it kept.
    ('=SUM(MAKEARRAY(20000,1,LAMBDA(r,c,LEN(REPT("x",30000)))))', 600_000_000),
], ids=["let", "parameters", "texts"])
def test_what_a_name_or_application_holds_is_given_back_when_it_ends(formula, expected):
    vm = vorpane.Vm()
    vm.set_budgets(max_array_elements=100_000)  # the run memory bound: 400,000 values
    vm.set_cell_formula(1, 1, formula)
    assert vm.get_cell(1, 1) == expected


@pytest.mark.parametrize("formula", [
    "=MAP(SEQUENCE(200),LAMBDA(x,SEQUENCE(100000)))",
    "=MAKEARRAY(20,10,LAMBDA(r,c,SEQUENCE(100000)))",
    "=SCAN(0,SEQUENCE(200),LAMBDA(a,x,SEQUENCE(100000)))",
    "=BYROW(SEQUENCE(200,2),LAMBDA(r,SEQUENCE(100000)))",
    "=BYCOL(SEQUENCE(2,200),LAMBDA(c,SEQUENCE(100000)))",
    "=GROUPBY(SEQUENCE(200),SEQUENCE(200),LAMBDA(v,SEQUENCE(100000)),0,0)",
], ids=["map", "makearray", "scan", "byrow", "bycol", "groupby"])
def test_an_array_returned_for_one_element_is_dropped_at_once(formula):
    # 200 arrays of the whole budget: held until the result was complete they would pass the run
    # memory bound fifty times over; each is #CALC! in its place as soon as it is returned.
    vm = vorpane.Vm()
    vm.set_budgets(max_array_elements=100_000)  # the run memory bound: 400,000 values
    vm.set_cell_formula(1, 1, f"=SUM(IFERROR(ERROR.TYPE({formula[1:]}),0))")
    assert vm.get_cell(1, 1) == 200 * 14
