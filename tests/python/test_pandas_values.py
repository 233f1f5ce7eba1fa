"""What a pandas program writes: numpy's scalars are stored as the Python values they stand for, a
frame's missing values are refused naming the cell, and the README's idiom turns them into empty
cells. (The refusal of each missing value from every write is in test_values_excel_cannot_hold.py.)"""
import datetime as dt

import pytest

import vorpane

np = pytest.importorskip("numpy")
pd = pytest.importorskip("pandas")


@pytest.mark.parametrize("value, stored", [
    (np.float64(1.5), 1.5),
    (np.float32(0.25), 0.25),
    (np.float16(-2), -2.0),
    (np.int64(-7), -7),
    (np.uint8(200), 200),
    (np.uint64(2**64 - 1), float(2**64 - 1)),
    (np.bool_(True), True),
    (np.str_("x"), "x"),
    (np.datetime64("2024-01-15"), dt.date(2024, 1, 15)),
    (np.datetime64("2024-01", "M"), dt.date(2024, 1, 1)),
    (np.datetime64("2024-01-15T06:30"), dt.datetime(2024, 1, 15, 6, 30)),
    # Finer than microseconds: read as a pandas Timestamp gives its datetime, not as a count.
    (np.datetime64("2024-01-15T06:30:00.123456789", "ns"), dt.datetime(2024, 1, 15, 6, 30, 0, 123000)),  # kept to the millisecond
    (pd.Timestamp("2024-01-15 06:30"), dt.datetime(2024, 1, 15, 6, 30)),
], ids=repr)
def test_numpy_and_pandas_scalars_are_stored_as_the_python_values_they_stand_for(tmp_path, value, stored):
    vm = vorpane.Vm()
    vm.set_cell(1, 1, value)
    vm.set_range("A2:B2", [[value, 1]])
    vm.append_row([value])
    assert [vm.get_cell(r, 1) for r in (1, 2, 3)] == [stored] * 3
    assert type(vm.get_cell(1, 1)) is type(stored)
    path = str(tmp_path / "s.xlsx")
    with vorpane.create_stream(path) as w:
        w.append([value])
    assert vorpane.load_workbook(path).get_cell(1, 1) == stored


@pytest.mark.parametrize("value, type_name", [
    (np.complex128(1 + 0j), "numpy.complex128"),
    (np.complex64(1), "numpy.complex64"),
    (np.timedelta64(5, "ns"), "numpy.timedelta64"),
    (pd.Timedelta(days=1), "pandas._libs.tslibs.timedeltas.Timedelta"),
    (pd.Period("2024-01"), "pandas._libs.tslibs.period.Period"),
], ids=repr)
def test_scalars_no_cell_holds_are_a_type_error_naming_the_type(value, type_name):
    vm = vorpane.Vm()
    with pytest.raises(TypeError) as info:
        vm.set_range("A1:B1", [[1, value]])
    assert str(info.value) == f"Unsupported cell value type '{type_name}' in cell B1"
    assert vm.get_range("A1:B1") == [[None, None]]


def frame_with_gaps():
    return pd.DataFrame({
        "when": pd.to_datetime(["2024-01-15", None]),
        "amount": [1.5, np.nan],
        "count": pd.array([None, 3], dtype="Int64"),
        "name": ["a", None],
    })


def test_a_frame_with_missing_values_is_refused_at_its_first_gap_and_the_readme_idiom_writes_it():
    frame = frame_with_gaps()
    vm = vorpane.Vm()
    with pytest.raises(ValueError, match=r"^cannot store <NA> in cell C2: an Excel cell holds no missing value"):
        vm.set_range("A2:D3", [list(row) for row in frame.itertuples(index=False)])
    with pytest.raises(ValueError, match=r"^cannot store NaT in cell A3: "):
        vm.set_range("A2:A3", [[when] for when in frame["when"]])
    with pytest.raises(ValueError, match=r"^cannot store nan in cell B3: "):
        vm.set_range("B2:B3", [[amount] for amount in frame["amount"].to_numpy()])
    assert vm.get_range("A2:D3") == [[None] * 4] * 2

    cleaned = frame.astype(object).where(frame.notna(), None)
    vm.set_range("A2:D3", cleaned.values.tolist())
    assert vm.get_range("A2:D3") == [[dt.datetime(2024, 1, 15), 1.5, None, "a"], [None, None, 3, None]]
