"""Values no Excel cell holds are refused with ValueError naming the value and the cell, and nothing
is stored: NaN and the infinities, texts over 32,767 characters, timezone-aware datetimes and times
(ExcelError's unknown codes are refused where the ExcelError is made)."""
import datetime as dt

import pytest

import vorpane
from vorpane import Vm

try:
    import numpy
except ImportError:  # pragma: no cover - numpy comes with pandas in the test environment
    numpy = None

AWARE = dt.datetime(2024, 1, 15, 6, 0, tzinfo=dt.timezone(dt.timedelta(hours=1)))
REFUSED = [
    (float("nan"), "cannot store nan in cell {cell}: an Excel cell holds no NaN or infinity"),
    (float("inf"), "cannot store inf in cell {cell}: an Excel cell holds no NaN or infinity"),
    (float("-inf"), "cannot store -inf in cell {cell}: an Excel cell holds no NaN or infinity"),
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
    REFUSED.append((numpy.float64("nan"), "cannot store nan in cell {cell}: an Excel cell holds no NaN or infinity"))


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
    assert str(info.value) == message.format(cell="").replace(" in cell ", "")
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
