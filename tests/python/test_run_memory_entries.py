"""The entries of Collections and Dictionaries count in what one run may hold, as arrays do, and
the undo history's size can be asked for."""
import re
import subprocess
import sys
import textwrap

import pytest

import vorpane

# With max_array_elements = 1,000 one Collection or Dictionary may hold 1,000 entries and a run
# 4,000 values' worth of memory (64,000 bytes): an entry counts the bytes it takes, its slot, its
# share of the key index and its key's bytes, so a few hundred entries fill the bound.
BUDGET = r"^BUDGET: VBA run memory limit exceeded \(texts and arrays fill (\d+) values; maximum is 4000, raise it with set_budgets\(max_array_elements=\.\.\.\)\)$"


def sub(*lines):
    return "\n".join(["Sub Main()", *lines, "End Sub", ""])


def small_budget_vm():
    vm = vorpane.Vm()
    vm.set_budgets(max_array_elements=1000)
    return vm


@pytest.mark.parametrize("new, add", [
    ("New Scripting.Dictionary", "d.Add j, j"),
    ("New Scripting.Dictionary", "x = d(j)"),  # a missing key read adds it
    ("New Scripting.Dictionary", "d(j) = j"),
    ("New Collection", "d.Add j"),
    ("New Collection", 'd.Add j, "k" & j'),  # keyed: the key index too
    ("New Collection", 'd.Add j, "a key longer than any string holds inside itself" & j'),
])
def test_filling_collections_and_dictionaries_hits_the_run_memory_budget(new, add):
    def fill(count):
        return sub(f"Set d = {new}", f"For j = 1 To {count}", add, "Next")

    vm = small_budget_vm()
    vm.run(fill(150), "Main")  # 150 entries fit
    # 999 entries would pass the run's bound long before the object's own limit of 1,000 entries:
    # refused as the entry that would pass it is added, the figure past the bound by at most the
    # growth of the storage that entry needed: a new whole block of 32 KiB (2,048 values) or a
    # doubling of the first block, and a doubling of the key index (up to 1,024 values here).
    with pytest.raises(RuntimeError, match=BUDGET) as info:
        vm.run(fill(999), "Main")
    assert 4000 < int(re.match(BUDGET, info.value.args[0]).group(1)) <= 4000 + 2048 + 1024
    # The budget off, the same run goes through.
    vm.set_budgets(max_array_elements=None)
    vm.run(fill(999), "Main")


def test_entries_removed_or_dropped_give_their_share_back():
    # 3 x 100 entries at a time fit; 100 rounds of them would not if any stayed counted.
    vm = small_budget_vm()
    vm.run(sub("Set d = New Scripting.Dictionary", "Dim c As New Collection",
               "For r = 1 To 100",
               "For i = 1 To 100: d.Add i, i: Next", "d.RemoveAll",
               "For i = 1 To 100: c.Add i, CStr(i): Next", "For i = 1 To 100: c.Remove 1: Next",
               "Set e = New Scripting.Dictionary", "For i = 1 To 100: e.Add i, i: Next", "Set e = Nothing",
               "Next", "n = d.Count + c.Count"), "Main")
    assert vm.variables()["n"] == 0


def test_undo_depth_counts_the_points_held():
    vm = vorpane.Vm()
    assert vm.undo_depth() == 0
    for k in range(3):
        vm.set_cell(1, 1, k)
    vm.run(sub('Range("A1:B2").Value = 7', "Range(\"A1\").ClearContents"), "Main")
    assert vm.undo_depth() == 5
    assert vm.undo()
    assert vm.undo_depth() == 4
    assert vm.redo()
    assert vm.undo_depth() == 5


# A text of 1,024 bytes, made by doubling.
KILOBYTE = ['t = "x"', "For j = 1 To 10: t = t & t: Next"]


@pytest.mark.parametrize("holder", [
    ["Dim c As New Collection", "For i = 1 To 200: c.Add t & i: Next"],
    ["Set d = New Scripting.Dictionary", "For i = 1 To 200: d.Add i, t & i: Next"],
    ["Dim a(1 To 200)", "For i = 1 To 200: a(i) = t & i: Next"],
    ["Dim c As New Collection", "For i = 1 To 200: c.Add i, t & i: Next"],  # long keys
])
def test_texts_held_count_as_the_values_their_bytes_fill(holder):
    # 200 texts of a kilobyte are 200 x 66 values' worth (their blocks), far past the run's 4,000.
    vm = small_budget_vm()
    with pytest.raises(RuntimeError, match=BUDGET):
        vm.run(sub(*KILOBYTE, *holder), "Main")
    vm.set_budgets(max_array_elements=None)
    vm.run(sub(*KILOBYTE, *holder), "Main")


def test_undo_points_count_the_texts_they_keep_alone():
    # Each run writes 1,024 new texts of 32,000 bytes (32 MB) over the last run's: twelve runs leave
    # 352 MB of texts that only the undo points hold, past the 256 MiB they may keep.
    vm = vorpane.Vm()
    vm.set_budgets(max_instructions=None)
    for k in range(12):
        vm.run(sub('t = "x"', "For j = 1 To 5: t = t & t & t & t & t & t & t & t: Next",  # 32,768 bytes
                   "t = Left(t, 32000 - 8)",
                   "Dim a(1 To 32, 1 To 32)",
                   "For r = 1 To 32", "For c = 1 To 32", f"a(r, c) = t & ({k} * 10000& + r * 100 + c)", "Next", "Next",
                   'Range("A1:AF32").Value = a'),  # one undo point a run
               "Main")
    assert vm.undo_depth() < 12


def texts(k):
    """The 2,000 texts of 30,000 bytes that write k puts into A1:A2000 (60 MB in all)."""
    return [chr(65 + k) * 29_990 + f"{i:010d}" for i in range(1, 2001)]


@pytest.mark.parametrize("write", [
    lambda vm, k: vm.set_range("A1:A2000", [[t] for t in texts(k)]),
    lambda vm, k: vm.run(sub("Dim a(1 To 2000, 1 To 1)",
                             f't = "{chr(65 + k)}"', "For j = 1 To 15: t = t & t: Next", "t = Left(t, 29990)",
                             'For i = 1 To 2000: a(i, 1) = t & Format(i, "0000000000"): Next',
                             'Range("A1:A2000").Value = a'), "Main"),
], ids=["set_range", "vba"])
def test_the_undo_byte_bound_holds_after_every_edit(write):
    # Each write replaces the last one's 60 MB of texts: the points may keep four writes' worth
    # (256 MiB) alone, and the oldest goes as soon as the write that passes the bound is done. The
    # first point holds the empty sheet and nothing alone.
    vm = vorpane.Vm()
    for k in range(8):
        write(vm, k)
        assert vm.undo_depth() == (k + 1 if k <= 4 else 4)
    for k in range(4):
        assert vm.undo()
        assert vm.get_cell(2000, 1) == texts(6 - k)[-1]
    assert not vm.can_undo


@pytest.mark.parametrize("add", [
    'c.Add "abcdefghijklmno" & i',
    'c.Add "abcdefghijklmno" & i, "k" & i',
])
def test_a_collection_asked_for_millions_of_texts_stops_at_the_run_memory_bound(add):
    # 4.5M items would take about a gigabyte; with max_array_elements = 100,000 the run may hold
    # 400,000 values' worth (6.4 MB) and is refused as the item that would pass that is added.
    vm = vorpane.Vm()
    vm.set_budgets(max_instructions=None, max_array_elements=100_000)
    with pytest.raises(RuntimeError, match=r"^BUDGET: VBA run memory limit exceeded \(texts and arrays fill 4\d{5} "
                                           r"values; maximum is 400000, raise it with set_budgets\(max_array_elements=\.\.\.\)\)$"):
        vm.run(sub("Dim c As New Collection, i As Long", "For i = 1 To 4500000", add, "Next"), "Main")


@pytest.mark.parametrize("lines, refused", [
    # 1,000 texts of 20 bytes: 1,000 elements and 80 bytes of block each (header, bytes and the
    # allocator's word), 5,000 values in all; counted by their bytes alone they fitted in 3,000
    (["Dim a(1 To 1000)", 'For i = 1 To 1000: a(i) = "abcdefghijklmnopq" & (100 + i): Next'], True),
    (["Dim a(1 To 500)", 'For i = 1 To 500: a(i) = "abcdefghijklmnopq" & (100 + i): Next'], False),
    # Collections nested one in the next: each takes its slot in the table of Collections (192
    # bytes, the table at least half full) beside its one element; once uncounted, any number fitted
    (["Set p = New Collection", "For i = 1 To 400", "Set c = New Collection", "c.Add p", "Set p = c", "Next"], True),
    (["Set p = New Scripting.Dictionary", "For i = 1 To 400", "Set c = New Scripting.Dictionary", "c.Add i, p",
      "Set p = c", "Next"], True),
    (["Set p = New Collection", "For i = 1 To 40", "Set c = New Collection", "c.Add p", "Set p = c", "Next"], False),
])
def test_short_texts_and_small_collections_count_their_whole_footprint(lines, refused):
    vm = small_budget_vm()
    if refused:
        with pytest.raises(RuntimeError, match=BUDGET):
            vm.run(sub(*lines), "Main")
        vm.run(sub('x = "the Vm works on"'), "Main")
    else:
        vm.run(sub(*lines), "Main")


# A million Collections or Dictionaries, each holding the one made before it, under the default
# budgets (bound: 40,000,000 values of 16 bytes, 610 MiB), in a child process. The table of records
# is rebuilt twice as large as it fills, the old one held until the new one is built: once that was
# not counted, the run reached 716 MiB with no error. The child prints its peak above what it held
# before the run, in MiB, and the error.
NESTED_CHILD = textwrap.dedent('''
    import sys, vorpane
    def held(field):
        with open("/proc/self/status") as f:
            return next(int(line.split()[1]) // 1024 for line in f if line.startswith(field + ":"))
    vm = vorpane.Vm()
    vm.set_budgets(max_instructions=None)
    before = held("VmRSS")
    try:
        vm.run(sys.argv[1], "Main")
        error = "no error"
    except RuntimeError as e:
        error = str(e)
    print(held("VmHWM") - before)
    print(error)
''')


@pytest.mark.parametrize("new, add", [("New Collection", "c.Add p"), ("New Scripting.Dictionary", "c.Add i, p")])
def test_a_million_nested_collections_stop_on_the_run_memory_bound_before_passing_it(new, add):
    source = sub(f"Set p = {new}", "For i = 1 To 1000000", f"Set c = {new}", add, "Set p = c", "Next")
    out = subprocess.run([sys.executable, "-c", NESTED_CHILD, source], capture_output=True, text=True, timeout=300)
    assert out.returncode == 0, out.stderr
    peak, error = out.stdout.splitlines()
    assert error.startswith("BUDGET: VBA run memory limit exceeded")
    assert int(peak) < 610
