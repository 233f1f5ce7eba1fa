"""Macros that write and read cells, checked through the cell dictionaries and Vm methods."""
import datetime
import pathlib
import subprocess
import sys

import pytest

import vorpane
from vorpane import Vm


def run(body):
    return vorpane.run_macro(f"Sub Main()\n{body}\nEnd Sub\n", "Main")


@pytest.mark.parametrize("body, cells", [
    ("Cells(1, 1) = 5", {(1, 1): 5}),
    ("For i = 1 To 3\n  Cells(i, 2) = i * i\nNext", {(1, 2): 1, (2, 2): 4, (3, 2): 9}),
    ('Range("B2").Value = "hi"', {(2, 2): "hi"}),
    ('Range("A1:B2").Value = 7', {(1, 1): 7, (1, 2): 7, (2, 1): 7, (2, 2): 7}),
    ('Cells(1, 1) = 2\nCells(2, 1) = Cells(1, 1).Value * 10 + Range("A1").Value', {(1, 1): 2, (2, 1): 22}),
    ('Range("A1:A2").Value = 1\nRange("A1:A2").ClearContents', {}),
])
def test_macros_write_the_active_sheet(body, cells):
    assert run(body) == cells


@pytest.mark.parametrize("expr, expected", [
    ("True", True),
    ("1.5", 1.5),
    ('"text"', "text"),
    ("0.1 + 0.2", 0.1 + 0.2),
    ("123456789012", 123456789012),
])
def test_values_round_trip_through_cells(expr, expected):
    got = run(f"Cells(1, 1) = {expr}")[(1, 1)]
    assert got == expected and type(got) is type(expected)


def test_a_text_built_piece_by_piece_and_the_cells_that_held_its_steps():
    # Up to the 32,767 characters a cell holds.
    body = ('s = ""\n'
            'For i = 1 To 16000\n'
            '  s = s & "ab"\n'
            '  If i Mod 4000 = 0 Then Cells(i \\ 4000, 1) = s\n'
            'Next\n'
            's = s & UCase("c") & 1.5\n'
            'Cells(5, 1) = s')
    cells = run(body)
    assert [len(cells[(row, 1)]) for row in range(1, 5)] == [8_000, 16_000, 24_000, 32_000]
    assert cells[(1, 1)] == "ab" * 4_000
    assert cells[(5, 1)] == "ab" * 16_000 + "C1.5"


def test_an_array_written_to_one_cell_gives_its_first_element():
    # A cell holds one value, as in Excel: the array's first element, never the array.
    body = "Dim a(1 To 2, 0 To 1)\na(1, 0) = 5\na(2, 1) = \"z\"\nCells(1, 1) = a\nCells(2, 1) = Null"
    assert run(body) == {(1, 1): 5, (2, 1): None}


def test_a_record_written_to_a_cell_is_a_type_mismatch():
    module = "Type P\n  x As Integer\n  y As String\nEnd Type\nSub Main()\n  Dim p As P\n  Cells(1, 1) = p\nEnd Sub\n"
    with pytest.raises(RuntimeError, match="Type mismatch"):
        vorpane.run_macro(module, "Main")


def test_dates_come_back_as_dates():
    got = run("Cells(1, 1) = Date")[(1, 1)]
    assert isinstance(got, datetime.date)
    assert abs((got - datetime.date.today()).days) <= 1


def test_a_vm_keeps_cells_between_set_up_run_and_reads():
    vm = Vm()
    vm.set_range("A1:B2", [[1, 2], [3, 4]])
    vm.run("Sub Main()\n  Cells(3, 1) = Cells(1, 1).Value + Cells(2, 2).Value\n  Range(\"B3\").Value = Range(\"A2\").Value\nEnd Sub\n",
           "Main")
    assert vm.get_range("A1:B3") == [[1, 2], [3, 4], [5, 3]]


def test_quickstart_runs_its_macro_recalculates_saves_and_reloads():
    script = pathlib.Path(__file__).parents[2] / "examples" / "quickstart.py"
    out = subprocess.run([sys.executable, str(script)], capture_output=True, text=True, check=True).stdout
    computed = out.split("the computed values:")[1].split("4. save")[0]
    assert computed.count("big") == 1
    assert computed.splitlines()[5].split() == ["sold", "14", "34.99"]
    assert "grand total (D5): 34.99 from =SUM(D2:D4)" in out
    reloaded = out.split("5. load the saved file back")[1]
    assert "=ROUND(D4/$D$5, 3)" in reloaded
    assert "values survived: True; formulas survived: True" in reloaded
