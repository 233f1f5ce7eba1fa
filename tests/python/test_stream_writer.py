import os
import threading
import zipfile

import pytest

import vorpane

SHEET = "xl/worksheets/sheet1.xml"
START = ('<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/'
         'spreadsheetml/2006/main"><sheetData>')


def sheet_rows(path):
    with zipfile.ZipFile(path) as z:
        text = z.read(SHEET).decode()
    assert text.startswith(START) and text.endswith("</sheetData></worksheet>")
    return text[len(START):-len("</sheetData></worksheet>")]


def sheet_rows_tail(path, size=1000):
    """The last rows of a large sheet, read through without holding the part."""
    tail = b""
    with zipfile.ZipFile(path) as z, z.open(SHEET) as part:
        while chunk := part.read(1 << 20):
            tail = (tail + chunk)[-size:]
    text = tail.decode()
    assert text.endswith("</sheetData></worksheet>")
    return text[:-len("</sheetData></worksheet>")]


def leftovers(directory):
    return [n for n in os.listdir(directory) if "vorpane-tmp" in n]


def test_package_entries_sizes_and_stamps(tmp_path):
    target = tmp_path / "out.xlsx"
    w = vorpane.create_stream(str(target))
    w.append([1, None, "x"])
    w.close()
    with zipfile.ZipFile(target) as z:
        assert z.testzip() is None
        infos = z.infolist()
    assert [i.filename for i in infos] == [
        "[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels", SHEET,
        "xl/styles.xml"]
    sizes = [i.file_size for i in infos]
    assert sizes[:4] == [645, 261, 249, 389] and sizes[5] == 561
    assert sizes[4] == 109 + len(sheet_rows(target)) + len("</sheetData></worksheet>")
    assert all(i.compress_type == zipfile.ZIP_DEFLATED and i.date_time == (1980, 1, 1, 0, 0, 0) for i in infos)
    assert sheet_rows(target) == ('<row r="1"><c r="A1"><v>1</v></c><c r="C1" t="inlineStr"><is>'
                                  '<t xml:space="preserve">x</t></is></c></row>')
    assert leftovers(tmp_path) == []


def test_values_round_trip_through_both_readers(tmp_path):
    target = tmp_path / "out.xlsx"
    rows = [[1, 2.5, "a\x01b", True, vorpane.ExcelError("#N/A")], [None, None], "ab", [vorpane.ExcelError("#NUM!"), 1e21]]
    with vorpane.StreamWriter(str(target)) as w:
        for r in rows:
            w.append(r)
    assert w.closed and w.row_count == 4 and w.pending_bytes == 0
    body = sheet_rows(target)
    assert '<row r="2"></row>' in body
    assert '<c r="A3" t="inlineStr"><is><t xml:space="preserve">a</t></is></c>' in body
    assert '<c r="A4" t="e"><v>#NUM!</v></c>' in body
    vm = vorpane.load_workbook(str(target))
    got = vm.get_range("A1:E4")
    assert got[0] == [1, 2.5, "a\x01b", True, vorpane.ExcelError("#N/A")]
    assert got[2][:2] == ["a", "b"] and got[3][0] == vorpane.ExcelError("#NUM!")


def test_append_refusals_leave_the_writer_unchanged(tmp_path):
    target = tmp_path / "out.xlsx"
    w = vorpane.create_stream(str(target), max_rows=2, max_columns=2)
    with pytest.raises(MemoryError) as info:
        w.append([1, 2, 3])
    assert str(info.value) == ("stream writer column limit exceeded (3 values; maximum is 2, raise it with "
                               "create_stream(max_columns=...))")
    with pytest.raises(ValueError, match=r"^row must not be empty$"):
        w.append([])
    with pytest.raises(TypeError, match=r"^Unsupported cell value type 'object' in cell B1$"):
        w.append([1, object()])
    with pytest.raises(TypeError):
        w.append(5)
    assert (w.row_count, w.closed) == (0, False)
    w.append([1, 2])
    w.append(["x"])
    with pytest.raises(MemoryError) as info:
        w.append([1])
    assert str(info.value) == ("stream writer row limit exceeded (row 3; maximum is 2, raise it with "
                               "create_stream(max_rows=...))")
    assert w.row_count == 2
    w.close()
    assert sheet_rows(target).count("<row ") == 2
    with pytest.raises(ValueError, match=r"^stream writer is closed$"):
        w.append([1])
    assert w.pending_bytes == 0 and w.row_count == 2


def test_bounded_mode_limits_and_creation_errors(tmp_path):
    target = str(tmp_path / "b.xlsx")
    w = vorpane.create_stream_bounded(target, max_row_bytes=40)
    assert (w.max_row_bytes, w.max_work_bytes, w.max_pending_bytes, w.max_rows, w.max_columns) == (
        40, 1073741824, 1073741824, 1048576, 16384)
    # A value's slot of 16 bytes and a text's bytes.
    with pytest.raises(MemoryError) as info:
        w.append(["a", "b", "c"])
    assert str(info.value) == ("stream writer row byte limit exceeded (51 bytes; maximum is 40, raise it with "
                               "create_stream_bounded(max_row_bytes=...))")
    w.append(["a", "b"])
    w.abort()
    assert not os.path.exists(target) and leftovers(tmp_path) == []
    legacy = vorpane.StreamWriter(target)
    assert (legacy.max_row_bytes, legacy.max_rows, legacy.max_columns, legacy.max_work_bytes) == (
        None, None, None, 67108864)
    legacy.abort()
    for call, exc, message in [
        (lambda: vorpane.create_stream(target, max_pending_bytes=0), ValueError,
         "max_pending_bytes must be greater than zero"),
        (lambda: vorpane.StreamWriter(target, max_rows=0), ValueError, "max_rows must be greater than zero"),
        (lambda: vorpane.create_stream(target, max_columns=0), ValueError, "max_columns must be greater than zero"),
        (lambda: vorpane.create_stream_bounded(target, max_work_bytes=0), ValueError,
         "max_row_bytes and max_work_bytes must be greater than zero"),
        (lambda: vorpane.create_stream_bounded(target, max_rows=1048577), ValueError,
         "bounded writer requires 1..1048576 rows and 1..16384 columns"),
        (lambda: vorpane.create_stream_bounded(target, max_columns=0), ValueError,
         "bounded writer requires 1..1048576 rows and 1..16384 columns"),
        (lambda: vorpane.create_stream(str(tmp_path / "missing" / "x.xlsx")), OSError, None),
    ]:
        with pytest.raises(exc) as info:
            call()
        if message:
            assert str(info.value) == message
    with pytest.raises(TypeError):
        vorpane.create_stream_bounded(target, max_rows=None)
    assert leftovers(tmp_path) == []


def test_lifecycle_publishes_only_on_a_successful_close(tmp_path):
    target = tmp_path / "t.xlsx"
    target.write_bytes(b"old")
    with pytest.raises(RuntimeError, match="boom"):
        with vorpane.create_stream(str(target)) as w:
            w.append([1])
            raise RuntimeError("boom")
    assert target.read_bytes() == b"old" and leftovers(tmp_path) == []
    w = vorpane.create_stream(str(target))
    w.append([1])
    del w  # freed while open: nothing published
    assert target.read_bytes() == b"old" and leftovers(tmp_path) == []
    w = vorpane.create_stream(str(target))
    w.append([1])
    w.close()
    w.close()
    w.abort()
    assert zipfile.is_zipfile(target)
    assert w.__exit__(None, None, None) is False


def test_the_memory_limit_counts_what_the_writer_holds(tmp_path):
    # Rows go to the file as they come: what stays held is the output not yet written, never more
    # than the one buffer, however many values were written.
    w = vorpane.create_stream(str(tmp_path / "n.xlsx"))
    for _ in range(2000):
        w.append([0] * 1000)
        assert 0 < w.pending_bytes <= 65536
    w.abort()
    # A row of texts that would take the writer past a small limit is refused with what it counted,
    # and the writer goes on.
    target = tmp_path / "s.xlsx"
    w = vorpane.create_stream(str(target), max_pending_bytes=100_000)
    w.append(["a" * 1000] * 50)
    held = w.pending_bytes
    with pytest.raises(MemoryError) as info:
        w.append(["b" * 2000] * 50)
    values = next(k for k in range(1, 51) if held + k * 2016 > 100_000) * 2016
    assert str(info.value) == (f"stream writer memory limit exceeded ({held + values} bytes held at row 2: {values} "
                               f"of the row's values and {held} of output not yet in the file; maximum is 100000, "
                               f"raise it with create_stream(max_pending_bytes=...))")
    w.append(["c"])
    w.close()
    assert [r[:1] for r in vorpane.open_stream(str(target))] == [["a" * 1000], ["c"]]
    # The bounded writer names its own call and parameter.
    b = vorpane.create_stream_bounded(str(tmp_path / "m.xlsx"), max_work_bytes=100)
    with pytest.raises(MemoryError, match=r"maximum is 100, raise it with create_stream_bounded\(max_work_bytes=\.\.\.\)\)$"):
        b.append([1])
    b.abort()


@pytest.mark.large_sheet
def test_a_million_rows_of_numbers_under_the_defaults(tmp_path):
    target = tmp_path / "big.xlsx"
    row = [1, 2.5, 3, 4, 5]
    with vorpane.create_stream(str(target)) as w:
        for _ in range(1_000_000):
            w.append(row)
    assert w.row_count == 1_000_000
    assert sheet_rows_tail(target).endswith('<row r="1000000"><c r="A1000000"><v>1</v></c><c r="B1000000"><v>2.5'
                                            '</v></c><c r="C1000000"><v>3</v></c><c r="D1000000"><v>4</v></c>'
                                            '<c r="E1000000"><v>5</v></c></row>')


def test_writers_on_threads_and_the_borrow(tmp_path):
    errors = []

    def work(i):
        try:
            with vorpane.create_stream(str(tmp_path / f"w{i}.xlsx")) as w:
                for n in range(200):
                    w.append([n, str(n)])
        except Exception as e:  # pragma: no cover - reported below
            errors.append(e)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(3)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    for i in range(3):
        assert sheet_rows(tmp_path / f"w{i}.xlsx").count("<row ") == 200

    w = vorpane.create_stream(str(tmp_path / "b.xlsx"))

    class Reentrant:
        def __iter__(self):
            yield 1
            w.append([2])

    with pytest.raises(RuntimeError, match="Already borrowed"):
        w.append(Reentrant())
    assert w.row_count == 0 and not w.closed
    w.abort()
