"""What one run may hold as a whole: the arrays of all its live values together, and the text its
MsgBox log keeps; and a Vm that works on after a run that failed for want of memory."""
import json
import subprocess
import sys
import textwrap

import pytest

import vorpane

# With max_array_elements = 1,000 a run may hold 4,000 array elements in all.
BUDGET = r"^BUDGET: VBA run memory limit exceeded \(texts and arrays fill {} values; maximum is 4000, raise it with set_budgets\(max_array_elements=\.\.\.\)\)$"


def small_budget_vm():
    vm = vorpane.Vm()
    vm.set_budgets(max_array_elements=1000)
    return vm


def sub(*lines):
    return "\n".join(["Sub Main()", *lines, "End Sub", ""])


# sp: 999 spaces, so that Split(sp) gives an array of 1,000 elements. Held texts count too, as the
# values their blocks fill: sp, grown one space at a time, holds 1,088 bytes, which with the block's
# header and the allocator's word are 70 values' worth, included in the totals below.
SPACES = 'sp = "": For k = 1 To 999: sp = sp & " ": Next'


def dims(count):
    return sub(*(f"Dim a{i}(999)" for i in range(count)))


def test_arrays_each_within_the_budget_are_bounded_in_sum_and_the_next_run_works():
    vm = small_budget_vm()
    vm.run(dims(4), "Main")  # 4,000 elements: exactly the bound
    with pytest.raises(RuntimeError, match=BUDGET.format(5000)):
        vm.run(dims(16), "Main")
    vm.run(dims(3) + "Sub Count()\nn = UBound(a0) + UBound(a1) + UBound(a2) + 3\nEnd Sub\n", "Main")
    assert len(vm.variables()["a2"]) == 1000


@pytest.mark.parametrize("lines, total", [
    # a write to an array another holder shares copies it: each copy the Collection keeps counts, and
    # so do the heap blocks its three elements take when the fourth copy is made, and the table of
    # Collections that holds its record (14 values)
    (["Dim a(999)", "Dim c As New Collection", "For i = 1 To 10", "a(0) = i", "c.Add a", "Next"], 4115),
    # arrays a function returns, kept in the elements of another array (whose 10 elements count too)
    (["Dim keep(9)", "For i = 0 To 9", "keep(i) = Split(sp)", "Next"], 4080),
    # ReDim Preserve growing one array beside four others
    (["ReDim a(999)", "ReDim b(999)", "ReDim c(999)", "ReDim e(9)", "ReDim d(0)", "For n = 1 To 999",
      "ReDim Preserve d(n)", "Next"], 4001),
    # arrays of object references, each reference as wide as four values (250 take 1,001)
    (["Dim o(249) As Collection", "Dim p(249) As Collection", "Dim q(249) As Collection", "ReDim r(899)",
      "Dim s(9) As Collection"], 4014),
    # record fields
    (["Dim p(3) As Pair", "For i = 0 To 3", "p(i).Left = Split(sp)", "p(i).Right = Split(sp)", "Next"], 4074),
])
def test_every_way_of_holding_arrays_counts(lines, total):
    source = "Type Pair\nLeft As Variant\nRight As Variant\nEnd Type\n" + sub(SPACES, *lines)
    with pytest.raises(RuntimeError, match=BUDGET.format(total)):
        small_budget_vm().run(source, "Main")


def test_arrays_let_go_give_their_elements_back():
    # Each round holds 4,000 values' worth of arrays (250 object references fill 1,001) and one
    # Collection element at its height, under a bound of 4,200: an array left over from any round
    # would go past it.
    def rounds(replaced):
        return ["For i = 1 To 100",
                "a = Split(sp)",           # replaces the array of the round before
                "b = a: b(0) = i",         # a copy, dropped at the end of the round
                replaced,                  # replaces the array of the round before
                "c.Add Split(sp)",
                "c.Remove 1",
                "b = Empty",
                "Next"]
    vm = vorpane.Vm()
    vm.set_budgets(max_array_elements=1050)
    vm.run(sub(SPACES, "Dim c As New Collection", "Dim o() As Collection",
               *rounds("ReDim d(999)"), "d = Empty", *rounds("ReDim o(249)"),
               "shared1 = a: shared2 = a: shared3 = a"),  # one array, held four times: counted once
           "Main")
    assert vm.variables()["shared3"] == [""] * 1000


def test_a_deeply_nested_value_is_stored_in_steps_proportional_to_the_new_part():
    # Each store checked the whole depth before: 100,000 levels did not finish.
    vm = vorpane.Vm()
    vm.run(sub("Dim x", "For i = 1 To 100000: x = Array(x): Next", "n = 0",
               "Do While IsArray(x): x = x(0): n = n + 1: Loop"), "Main")
    assert vm.variables()["n"] == 100000


def test_the_message_log_keeps_four_budgets_of_text_and_counts_what_it_dropped(tmp_path):
    path = str(tmp_path / "book.xlsx")
    vorpane.Vm().save_workbook(path)
    # Six prompts of 16 MiB (the default string budget): the log keeps the last four.
    source = sub('s = "a": For k = 1 To 24: s = s & s: Next', "For i = 1 To 6", "MsgBox Mid(s, 2) & i", "Next")
    report = json.loads(vorpane.diagnose_macro(source, "Main", path))
    messages = report["messages"]
    assert messages[0] == "[2 earlier messages dropped]"
    assert [len(m) for m in messages[1:]] == [16777216] * 4
    assert [m[-1] for m in messages[1:]] == ["3", "4", "5", "6"]


def test_a_run_that_ran_out_of_memory_leaves_a_vm_that_works():
    # Under an address-space limit, in a child process, with the array budget off.
    script = textwrap.dedent('''
        import resource, vorpane
        vm = vorpane.Vm()
        vm.set_budgets(max_array_elements=None, max_instructions=None)
        resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
        source = ("Function Big(n)\\nDim a(9999999)\\na(0) = n\\nBig = a\\nEnd Function\\n"
                  "Sub Main()\\nDim c As New Collection\\nFor i = 1 To 100\\nWith c\\n.Add Big(i)\\nEnd With\\nNext\\nEnd Sub\\n")
        try:
            vm.run(source, "Main")
        except RuntimeError as e:
            print(e)
        after = ("Function Twice(n)\\nTwice = n * 2\\nEnd Function\\n"
                 "Sub Main()\\nx = Twice(21)\\nOn Error Resume Next\\ny = 1 / 0\\nz = Err.Number\\nEnd Sub\\n")
        for _ in range(2):
            vm.run(after, "Main")
            print(sorted(vm.variables().items()))
    ''')
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    assert out.stdout.splitlines() == ["Out of memory", "[('x', 42), ('z', 11)]", "[('x', 42), ('z', 11)]"]


# ReDim checks its element count before anything is made, for every bound the syntax allows: a
# bound is a Long (one outside its range overflows, as VBA's conversion to Long does), and the
# count of every shape meets the element budget (here 1,000).
@pytest.mark.parametrize("lines, message", [
    (["ReDim a(9223372036854775807)"], "Overflow"),
    (["ReDim a(-9223372036854775807 To 5)"], "Overflow"),
    (["ReDim a(2147483648#)"], "Overflow"),
    (["ReDim a(5)", "ReDim Preserve a(9223372036854775807)"], "Overflow"),
    (["Dim b(1 To 9223372036854775807) As Long"], "Overflow"),
    (["ReDim a(-600 To 600)"], "BUDGET: VBA array element limit exceeded (1201; maximum is 1000, raise it with set_budgets(max_array_elements=...))"),
    (["ReDim a(2000, 2000)"], "BUDGET: VBA array element limit exceeded (4004001; maximum is 1000, raise it with set_budgets(max_array_elements=...))"),
    (["ReDim a(1 To 2, 5)", "ReDim Preserve a(1 To 2, 600)"],
     "BUDGET: VBA array element limit exceeded (1202; maximum is 1000, raise it with set_budgets(max_array_elements=...))"),
    (["ReDim a(1 To 2, 5)", "ReDim Preserve a(1 To 2, 2147483647)"], "Out of memory"),
])
def test_redim_refuses_every_shape_past_the_budget_before_making_it(lines, message):
    vm = vorpane.Vm()
    vm.set_budgets(max_array_elements=1000)
    with pytest.raises(RuntimeError) as info:
        vm.run("\n".join(["Sub Main()", "Dim a()", *lines, "End Sub", ""]), "Main")
    assert str(info.value) == message


# A chain of objects made by As New fields, each use making the next: stopped on the run's bound
# (in a child process under a wall-clock limit), and what the run made given back when it stops, so
# the same run meets the bound again at the same figure.
AS_NEW_FAN_OUT = textwrap.dedent('''
    import re, sys, vorpane
    vm = vorpane.Vm()
    vm.set_budgets(max_array_elements=int(sys.argv[1]))
    try:
        vm.run('VERSION 1.0 CLASS\\nBEGIN\\n  MultiUse = -1\\nEND\\nAttribute VB_Name = "Node"\\n'
               'Public a As New Node\\nPublic b As New Node\\n', "Install")
    except RuntimeError:
        pass
    source = ("Sub Main()\\nDim root As New Node\\nSet p = root\\nDo\\nSet q = p.b\\nSet p = p.a\\nLoop\\nEnd Sub\\n")
    figures = []
    for _ in range(2):
        try:
            vm.run(source, "Main")
        except RuntimeError as e:
            figures.append(str(e))
    print(figures)
''')


@pytest.mark.parametrize("budget", ["1000", "20000"])
def test_as_new_fan_out_stops_on_the_run_memory_bound_and_gives_the_memory_back(budget):
    out = subprocess.run([sys.executable, "-c", AS_NEW_FAN_OUT, budget], capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    first, second = eval(out.stdout)
    assert first.startswith("BUDGET: VBA run memory limit exceeded")
    assert second == first
