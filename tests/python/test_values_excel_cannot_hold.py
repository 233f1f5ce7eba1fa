"""Values no Excel cell holds are refused with ValueError naming the value and the cell, and nothing
is stored: missing values (NaN of any float type, pandas' NaT and NA, numpy's NaT), the infinities,
texts over 32,767 characters, timezone-aware datetimes and times (ExcelError's unknown codes are
refused where the ExcelError is made)."""
import datetime as dt

import pytest

import vorpane
from vorpane import Vm

try:
    import numpy
except ImportError:  # pragma: no cover - numpy comes with pandas in the test environment
    numpy = None
try:
    import pandas
except ImportError:  # pragma: no cover
    pandas = None

MISSING = "cannot store {value} in cell {{cell}}: an Excel cell holds no missing value (NaN, NaT, NA); " \
          "store None for an empty cell"
AWARE = dt.datetime(2024, 1, 15, 6, 0, tzinfo=dt.timezone(dt.timedelta(hours=1)))
REFUSED = [
    (float("nan"), MISSING.format(value="nan")),
    (float("inf"), "cannot store inf in cell {cell}: an Excel cell holds no infinity"),
    (float("-inf"), "cannot store -inf in cell {cell}: an Excel cell holds no infinity"),
    ("é" * 32_768, "cannot store a text of 32768 characters ('" + "é" * 20
     + "...') in cell {cell}: an Excel cell holds at most 32767 characters"),
    (AWARE, "cannot store the timezone-aware 2024-01-15 06:00:00+01:00 in cell {cell}: Excel dates and times "
     "have no time zone; convert it to the wall time meant and drop the zone first "
     "(value.astimezone(zone).replace(tzinfo=None))"),
    (dt.time(6, 0, tzinfo=dt.timezone.utc), "cannot store the timezone-aware 06:00:00+00:00 in cell {cell}: "
     "Excel dates and times have no time zone; convert it to the wall time meant and drop the zone first "
     "(value.astimezone(zone).replace(tzinfo=None))"),
]
if numpy is not None:
    REFUSED += [
        (numpy.float64("nan"), MISSING.format(value="nan")),
        (numpy.float32("nan"), MISSING.format(value="nan")),
        (numpy.float16("nan"), MISSING.format(value="nan")),
        (numpy.longdouble("-inf"), "cannot store -inf in cell {cell}: an Excel cell holds no infinity"),
        (numpy.datetime64("NaT"), MISSING.format(value="NaT")),
        (numpy.datetime64("NaT", "ns"), MISSING.format(value="NaT")),
        (numpy.timedelta64("NaT"), MISSING.format(value="NaT")),
        (numpy.datetime64("10000-01-01"), "cannot store the numpy.datetime64 10000-01-01 in cell {cell}: "
         "a date lies in the years 1 to 9999"),
    ]
if pandas is not None:
    REFUSED += [(pandas.NaT, MISSING.format(value="NaT")), (pandas.NA, MISSING.format(value="<NA>"))]


@pytest.mark.parametrize("value, message", REFUSED)
def test_set_cell_set_range_and_the_stream_writer_refuse(tmp_path, value, message):
    vm = Vm()
    vm.set_cell(2, 3, 1)
    with pytest.raises(ValueError) as info:
        vm.set_cell(2, 3, value)
    assert str(info.value) == message.format(cell="C2")
    assert vm.get_cell(2, 3) == 1
    # In a block the cell is the one the value was meant for; nothing of the block is written.
    with pytest.raises(ValueError) as info:
        vm.set_range("B4:C5", [[1, 2], [3, value]])
    assert str(info.value) == message.format(cell="C5")
    assert vm.get_range("B4:C5") == [[None, None], [None, None]]
    with pytest.raises(ValueError) as info:
        vm.append_row([1, value])
    assert str(info.value) == message.format(cell="B3")  # the row after the last one used
    assert vm.get_range("A3:B3") == [[None, None]]
    target = tmp_path / "s.xlsx"
    with vorpane.create_stream(str(target)) as w:
        w.append([1])
        with pytest.raises(ValueError) as info:
            w.append(["a", value])
        assert str(info.value) == message.format(cell="B2")
        assert w.row_count == 1


def test_the_edges_that_cells_hold():
    vm = Vm()
    big = "x" * 32_767
    for value in (1.7976931348623157e308, -0.0, 5e-324, big, dt.datetime(2024, 1, 15, 6, 0),
                  dt.datetime(2024, 1, 15, 6, 0, tzinfo=dt.timezone.utc).replace(tzinfo=None)):
        vm.set_cell(1, 1, value)
    assert vm.get_cell(1, 1) is not None
    vm.set_cell(1, 1, big)
    assert vm.get_cell(1, 1) == big


# A macro's text one character over a cell's limit, built with & as VBA has no String() here.
LONG_TEXT = """
Function LongText(n)
    Dim s, i
    s = ""
    For i = 1 To 4096
        s = s & "abcdefgh"
    Next
    LongText = Left(s, n)
End Function

Sub Main()
    Dim s
    s = LongText(32768)
    {write}
End Sub

Sub Trapped()
    Dim s
    s = LongText(32768)
    On Error Resume Next
    {write}
    Range("C9").Value = Err.Number
    Range("D9").Value = Err.Description
End Sub

Sub AtTheLimit()
    Dim s
    s = LongText(32767)
    {write}
End Sub
"""


@pytest.mark.parametrize("write", [
    'Range("A1").Value = s',
    'Range("A1") = s',
    'Range("A1").Value2 = s',
    'Range("A1").Formula = s',
    'Cells(1, 1).Value = s',
    'Cells(1, 1) = s',
    'ActiveSheet.Range("A1").Value = s',
    'Worksheets("Sheet1").Cells(1, 1).Value = s',
    'Range("A1:B1").Value = Array(s, "b")',
    'Range("B1:A1").Value = Array(1, s)',
    'Dim r As Range: Set r = Range("A1"): r.Value = s',
    'With Range("A1"): .Value = s: End With',
    'With ActiveSheet: .Cells(1, 1).Value = s: End With',
])
def test_a_macro_writing_a_text_over_the_cell_limit_fails_with_error_1004(write):
    vm = Vm()
    vm.set_range("A1:B1", [["kept", "kept"]])
    source = LONG_TEXT.format(write=write)
    with pytest.raises(RuntimeError) as info:
        vm.run(source, "Main")
    assert info.value.args == ("Application-defined or object-defined error",)
    assert info.value.vba_number == 1004
    assert vm.get_range("A1:B1") == [["kept", "kept"]]
    # On Error traps it as the error 1004 it is, and nothing of the write is stored.
    vm.run(source, "Trapped")
    assert vm.get_range("A1:D9")[8][2:] == [1004, "Application-defined or object-defined error"]
    assert vm.get_range("A1:B1") == [["kept", "kept"]]
    # A text of exactly 32,767 characters is written.
    vm.run(source, "AtTheLimit")
    assert 32_767 in (len(str(vm.get_cell(1, 1))), len(str(vm.get_cell(1, 2))))
