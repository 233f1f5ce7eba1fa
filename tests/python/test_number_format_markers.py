"""What the one number formatter shows that depends on who asks, and scientific codes with literal
text between their parts: a worksheet (TEXT, a cell's Range.Text) shows AM and PM in capitals
whatever case the code writes, VBA's Format keeps the case written; a scientific code keeps each
placeholder, literal, E and sign where it is written."""
import pytest

import vorpane


def text_of(value, code):
    vm = vorpane.Vm()
    vm.set_cell(1, 1, value)
    vm.set_cell(1, 2, code)
    vm.set_cell_formula(1, 3, "=TEXT(A1,B1)")
    vm.recalculate()
    return vm.get_cell(1, 3)


def format_of(value, code):
    vm = vorpane.Vm()
    vm.set_sheet("Sheet1")
    quoted = code.replace('"', '""')
    vm.run(f'Sub Main()\nRange("A1").Value = "\'" & Format({value!r}, "{quoted}")\nEnd Sub\n', "Main")
    return vm.get_cell(1, 1)


# (value, code, what TEXT and a cell show, what VBA's Format shows)
MARKERS = [
    (0.75, "hh:mm am/pm", "06:00 PM", "06:00 pm"),
    (0.25, "h:mm Am/Pm", "6:00 AM", "6:00 Am"),
    (0.75, "h:mm AM/PM", "6:00 PM", "6:00 PM"),
    (0.75, "h a/p", "6 p", "6 p"),
    (0.25, "h A/P", "6 A", "6 A"),
]


@pytest.mark.parametrize("value, code, worksheet, vba", MARKERS)
def test_am_pm_marker(value, code, worksheet, vba):
    assert text_of(value, code) == worksheet
    assert format_of(value, code) == vba


def test_range_text_shows_am_pm_in_capitals():
    vm = vorpane.Vm()
    vm.set_sheet("Sheet1")
    vm.run('Sub Main()\nRange("A1").Value = 0.75\nRange("A1").NumberFormat = "h:mm am/pm"\n'
           'Range("B1").Value = "\'" & Range("A1").Text\nEnd Sub\n', "Main")
    assert vm.get_cell(1, 2) == "6:00 PM"


@pytest.mark.parametrize("value, code, expected", [
    (12345, "0.|e|+0", "1.|e|+4"),
    (0.00012345, "0.|e|+0", "1.|e|-4"),
    (12345, "0.0E|+|00", "1.2E|+|04"),
    (12345, '0.0E" "-0', "1.2E 4"),
    (0.012345, '0.0E" "-0', "1.2E -2"),
    (12345, "0%e0", "1%e6"),
    (0.012345, "0.00e0", "1.23e-2"),
    (12345, "0.00e0", "1.23e4"),
    (-12345, "0.0E+0", "-1.2E+4"),
    (12345, "0.0E+00", "1.2E+04"),
    (123456.789, "|#|e-|#|", "|1|e|5|"),
])
def test_scientific_codes_keep_every_part_in_place(value, code, expected):
    assert text_of(value, code) == expected
    assert format_of(value, code) == expected
