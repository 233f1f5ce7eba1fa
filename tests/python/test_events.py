"""Workbook and worksheet events: Workbook_Open before a macro, named events, Worksheet_Change
dispatched by cell writes with its chain limits, and a handler run in the middle of a macro."""
import pytest

from vorpane import Vm


def book():
    vm = Vm()
    vm.set_sheet("S")
    vm.set_sheet("T")
    vm.set_sheet("S")
    return vm


# Counts its runs in Z1 and keeps the last Target in Y1; its own writes do not re-trigger it.
COUNTER = ('Sub Worksheet_Change(ByVal Target As Range)\nIf Target.Column >= 25 Then Exit Sub\n'
           'Range("Z1") = Range("Z1") + 1\nRange("Y1") = Target.Address\nEnd Sub\n')


def test_cell_writes_of_the_active_sheet_dispatch_once_each():
    vm = book()
    vm.run_with_events(COUNTER + 'Sub Main()\nRange("B3") = 1\nWorksheets("T").Range("A1") = 1\n'
                       'Range("C1:D2").Formula = "=1"\nEnd Sub\n', "Main")
    assert vm.get_range("Y1:Z1") == [["$C$1:$D$2", 2]]


def test_a_failing_workbook_open_stops_the_macro():
    vm = book()
    with pytest.raises(RuntimeError) as info:
        vm.run_with_events('Sub Workbook_Open()\nErr.Raise 5\nEnd Sub\nSub Main()\nRange("A2") = 1\nEnd Sub\n', "Main")
    assert info.value.args == ("Invalid procedure call or argument",)
    assert vm.get_range("A2") == [[None]]


@pytest.mark.parametrize("handler, message", [
    # Re-triggers itself through the queue until the chain holds 64 dispatches.
    ("Cells(1, 1) = Cells(1, 1).Value + 1", "Worksheet_Change event chain exceeded 64 dispatches"),
    ("If Target.Row = 1 Then Exit Sub\nFor i = 1 To 65\nCells(1, i) = i\nNext",
     "Worksheet_Change event chain exceeded 64 queued changes"),
])
def test_change_chain_limits(handler, message):
    vm = book()
    with pytest.raises(RuntimeError) as info:
        vm.run_with_events(f"Sub Worksheet_Change(ByVal Target As Range)\n{handler}\nEnd Sub\n"
                           'Sub Main()\nRange("B3") = 1\nEnd Sub\n', "Main")
    assert info.value.args == (message,)


@pytest.mark.parametrize("source, name, message", [
    ("Sub A()\nEnd Sub\n", "Foo", "unsupported event 'Foo': explicit event dispatch supports Workbook_Open, "
     "Workbook_BeforeClose, Worksheet_Change, Worksheet_Calculate, and Worksheet_SelectionChange"),
    ("Sub A()\nEnd Sub\n", "  ", "event name cannot be empty"),
    ("Sub A()\nEnd Sub\n", "Workbook_Open", "event 'Workbook_Open' not found"),
    ("Sub Workbook_Open()\nEnd Sub\nSub workbook_open()\nEnd Sub\n", "Workbook_Open",
     "duplicate event 'Workbook_Open' in one module \u2014 dispatch order is ambiguous"),
    (COUNTER, "Worksheet_Change", "event 'Worksheet_Change' requires arguments; Target binding is not implemented"),
])
def test_run_event_failures(source, name, message):
    with pytest.raises(RuntimeError) as info:
        book().run_event(source, name)
    assert info.value.args == (message,)


def test_run_event_trims_the_name_and_events_can_be_switched_off():
    vm = book()
    assert vm.run_event('Sub workbook_open()\nRange("A1") = 3\nEnd Sub\n', "  Workbook_Open ") is True
    assert vm.get_range("A1") == [[3]]
    vm.set_enable_events(False)
    assert vm.run_event('Sub Workbook_Open()\nRange("A1") = 4\nEnd Sub\n', "Workbook_Open") is False
    assert vm.run_worksheet_change(COUNTER, "B2") is False
    assert vm.get_range("A1:Z1")[0][0] == 3 and vm.get_range("Z1") == [[None]]


def test_application_enable_events_switches_change_dispatch_off_and_on():
    vm = book()
    vm.run_with_events(COUNTER + 'Sub Main()\nApplication.EnableEvents = False\nRange("B3") = 1\n'
                       'Application.EnableEvents = True\nRange("B4") = 1\nEnd Sub\n', "Main")
    assert vm.get_range("Y1:Z1") == [["$B$4", 1]]


@pytest.mark.parametrize("source, target, message", [
    (COUNTER, "A0", "Worksheet_Change: invalid target range 'A0'"),
    ("Sub Worksheet_Change(Target)\nEnd Sub\n", "B2",
     "event 'Worksheet_Change' requires exactly one parameter declared As Range"),
    (COUNTER + COUNTER.replace("Worksheet_Change", "worksheet_change"), "B2",
     "duplicate event 'Worksheet_Change' in one module \u2014 dispatch order is ambiguous"),
])
def test_run_worksheet_change_failures(source, target, message):
    with pytest.raises(RuntimeError) as info:
        book().run_worksheet_change(source, target)
    assert info.value.args == (message,)


def test_host_requests_start_a_fresh_chain():
    vm = book()
    for _ in range(70):
        assert vm.run_worksheet_change(COUNTER, "B2:C3") is True
    assert vm.get_range("Y1:Z1") == [["$B$2:$C$3", 70]]


def test_a_handler_run_mid_macro_leaves_the_writing_procedure_intact():
    source = COUNTER + '''Sub Work(ByRef n)
On Error GoTo h
Range("B3") = 1
n = 5
Err.Raise 9
Exit Sub
h:
Range("C1") = "handled"
End Sub
Sub Main()
Dim k
Work k
Range("D1") = k
End Sub
'''
    vm = book()
    vm.run_with_events(source, "Main")
    assert vm.get_range("C1:D1") == [["handled", 5]]
    assert vm.get_range("Z1") == [[3]]


WRITER = ('VERSION 1.0 CLASS\nBEGIN\n  MultiUse = -1\nEND\nAttribute VB_Name = "Writer"\nPublic n\n'
          'Public Sub Fill()\nn = 1\nRange("B3") = 1\nMe.Mark\nRange("C1") = n\nEnd Sub\n'
          'Public Sub Mark()\nn = n + 10\nEnd Sub\n')


def test_a_handler_run_inside_a_class_method_leaves_me_and_the_instance_intact():
    vm = book()
    with pytest.raises(RuntimeError):
        vm.run(WRITER, "Install")
    vm.run_with_events(COUNTER + 'Sub Main()\nSet w = New Writer\nw.Fill\nRange("D1") = w.n\nEnd Sub\n', "Main")
    # B3, C1 and D1 each dispatched once; Me.Mark reached the instance the handler interrupted.
    assert vm.get_range("C1:D1") == [[11, 11]]
    assert vm.get_range("Y1:Z1") == [["$D$1", 3]]


def test_handlers_never_reset_the_instruction_budget():
    vm = book()
    vm.set_budgets(max_instructions=500)
    with pytest.raises(RuntimeError) as info:
        vm.run_with_events(COUNTER + "Sub Main()\nDo: Cells(1, 1) = 1: Loop\nEnd Sub\n", "Main")
    assert info.value.args == ("BUDGET: VBA instruction limit exceeded (501; maximum is 500, raise it with set_budgets(max_instructions=...))",)


def test_set_cell_with_trigger_events_dispatches_for_the_written_cell():
    vm = book()
    vm.run(COUNTER + "Sub Main()\nEnd Sub\n", "Main")
    vm.set_cell(3, 2, 7, trigger_events=True)
    assert vm.get_range("Y1:Z1") == [["$B$3", 1]]
