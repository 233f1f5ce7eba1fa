"""Collections, Dictionaries and class instances in the numbers and depths real macros make: what a
run holds comes out right, a deep nesting is released without exhausting the stack, and a
Class_Terminate handler still runs when the last reference goes. Results are VBA's."""

import pytest

from vorpane import Vm


def class_module(name, body):
    return f'VERSION 1.0 CLASS\nBEGIN\n  MultiUse = -1\nEND\nAttribute VB_Name = "{name}"\n{body}'


def run_main(body, vm=None):
    vm = vm or Vm()
    vm.run(f"Sub Main()\n{body}\nEnd Sub\n", "Main")
    return vm


@pytest.mark.parametrize("body, expected", [
    # A Collection of 60,000 Collections of one item each.
    ("Set c = New Collection\nFor i = 1 To 60000\nSet d = New Collection\nd.Add i\nc.Add d\nNext\n"
     "s = 0\nFor Each d In c\ns = s + d(1)\nNext\nCells(1, 1).Value = c.Count\nCells(1, 2).Value = s",
     (60000, 60000 * 60001 // 2)),
    # A chain of 100,000 Collections, each holding the next, walked to its end.
    ("Set c = New Collection\nSet t = c\nFor i = 1 To 100000\nSet d = New Collection\nt.Add d\nSet t = d\nNext\n"
     "n = 0\nSet t = c\nDo While t.Count > 0\nSet t = t(1)\nn = n + 1\nLoop\nCells(1, 1).Value = n\n"
     "Cells(1, 2).Value = c.Count", (100000, 1)),
    # Dictionaries of Dictionaries, replaced and removed as the run goes.
    ('Set top = CreateObject("Scripting.Dictionary")\nFor i = 1 To 30000\n'
     'Set d = CreateObject("Scripting.Dictionary")\nd("v") = i\ntop.Add i, d\nNext\n'
     "For i = 1 To 30000 Step 2\ntop.Remove i\nNext\ns = 0\nFor Each k In top.Keys\nSet d = top(k)\ns = s + d(\"v\")\nNext\n"
     "Cells(1, 1).Value = top.Count\nCells(1, 2).Value = s", (15000, 15000 * 15001)),
])
def test_many_and_deep_objects(body, expected):
    vm = run_main(body)
    assert (vm.get_cell(1, 1), vm.get_cell(1, 2)) == expected


def test_a_deep_chain_is_released_at_the_end_of_each_run():
    vm = Vm()
    chain = ("Set c = New Collection\nSet t = c\nFor i = 1 To 200000\nSet d = New Collection\nt.Add d\n"
             "Set t = d\nNext\nCells(1, 1).Value = Cells(1, 1).Value + 1")
    for _ in range(3):
        run_main(chain, vm)
    assert vm.get_cell(1, 1) == 3


NODE = class_module("Node", "Public nxt As Node\nPublic v\n")
NOTE = class_module("Note", 'Public tag\nPrivate Sub Class_Terminate()\nCells(1, 1).Value = Cells(1, 1).Value & tag\nEnd Sub\n')


def install(vm, *modules):
    for module in modules:
        with pytest.raises(RuntimeError):
            vm.run(module, "Install")


def test_a_linked_list_of_class_instances():
    vm = Vm()
    install(vm, NODE)
    run_main("Set head = Nothing\nFor i = 1 To 50000\nSet n = New Node\nn.v = i\nSet n.nxt = head\nSet head = n\nNext\n"
             "s = 0\nSet n = head\nDo Until n Is Nothing\ns = s + n.v\nSet n = n.nxt\nLoop\nCells(1, 1).Value = s", vm)
    assert vm.get_cell(1, 1) == 50000 * 50001 // 2


# Among many objects without a handler, an instance with Class_Terminate still ends the moment its
# last reference goes.
@pytest.mark.parametrize("drop, expected", [
    ('c.Remove "n"', "x|"),
    ("d.RemoveAll", "x|"),
])
def test_terminate_runs_when_the_last_reference_goes_among_many(drop, expected):
    vm = Vm()
    install(vm, NOTE)
    run_main("Set many = New Collection\nFor i = 1 To 5000\nSet e = New Collection\nmany.Add e\nNext\n"
             'Set c = New Collection\nSet d = CreateObject("Scripting.Dictionary")\n'
             'Set n = New Note\nn.tag = "x"\nc.Add n, "n"\nd.Add 1, n\nSet n = Nothing\n'
             + ("Set d = Nothing\n" if drop.startswith("c.") else "Set c = Nothing\n")
             + drop + '\nCells(1, 1).Value = Cells(1, 1).Value & "|"', vm)
    assert vm.get_cell(1, 1) == expected


def test_dropped_objects_do_not_count_against_the_memory_budget():
    # Each pass drops a Collection holding a copy of a 10,000-element array: only one copy is held
    # at a time, far within the budget, however many objects the run keeps besides.
    vm = Vm()
    vm.set_budgets(max_array_elements=50000)
    run_main("Set keep = New Collection\nFor i = 1 To 3000\nSet e = New Collection\nkeep.Add e\nNext\n"
             "ReDim a(1 To 10000)\nFor i = 1 To 200\nSet c = New Collection\nc.Add a\nNext\n"
             "Cells(1, 1).Value = keep.Count", vm)
    assert vm.get_cell(1, 1) == 3000
