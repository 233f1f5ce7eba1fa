"""The stream reader and writer hold to a worksheet's shape: the reader refuses a cell past column
XFD whatever max_columns says, and the writer refuses what the reader would refuse (more than 16384
values in a row, a text longer than 32767 characters, a path that is not .xlsx), leaving the writer
as it was so that later rows still go in."""
import os
import zipfile

import pytest

import vorpane

NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
RNS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
TOO_WIDE = "worksheet row exceeds the streaming column limit (maximum is 16384, a fixed limit)"
OFF_GRID = "cell coordinates must be within row 1..=1048576 and column 1..=16384; got row 2, column 16385"


def one_sheet(path, rows):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("xl/workbook.xml", f'<workbook xmlns="{NS}" xmlns:r="{RNS}"><sheets>'
                                      '<sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels",
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   f'<Relationship Id="rId1" Type="{RNS}/worksheet" Target="worksheets/sheet1.xml"/></Relationships>')
        z.writestr("xl/worksheets/sheet1.xml", f'<worksheet xmlns="{NS}"><sheetData>{rows}</sheetData></worksheet>')
    return str(path)


UNREFERENCED_16385 = '<row r="2">' + "<c><v>1</v></c>" * 16385 + "</row>"


@pytest.mark.parametrize("row, kwargs", [
    ('<row r="2"><c r="XFE2"><v>1</v></c></row>', {}),
    ('<row r="2"><c r="XFE2"><v>1</v></c></row>', {"max_columns": 20000}),
    ('<row r="2"><c r="A2"><v>1</v></c><c r="XFE2"/></row>', {}),  # no value: still no cell of the grid
    ('<row r="2"><c r="XFE2" t="inlineStr"><is><t>x</t></is></c></row>', {}),  # the general road
    (UNREFERENCED_16385, {}),
], ids=["referenced", "asked-for-more", "without-value", "general-road", "unreferenced"])
def test_reader_refuses_a_cell_past_xfd(tmp_path, row, kwargs):
    # Off the grid whatever the stream was asked to take, in the words of load_workbook.
    path = one_sheet(tmp_path / "wide.xlsx", '<row r="1"><c r="A1"><v>0</v></c></row>' + row)
    r = vorpane.open_stream(path, **kwargs)
    assert next(r) == [0]
    with pytest.raises(OSError) as info:
        next(r)
    assert str(info.value) == OFF_GRID and r.termination_reason == "read_error"
    with pytest.raises(OSError) as loaded:
        vorpane.load_workbook(path)
    assert str(loaded.value) == OFF_GRID


def test_reader_takes_the_last_column(tmp_path):
    path = one_sheet(tmp_path / "edge.xlsx", '<row r="1"><c r="XFD1"><v>7</v></c></row>')
    (row,) = list(vorpane.open_stream(path))
    assert len(row) == 16384 and row[-1] == 7


def test_writer_refuses_what_the_reader_refuses_and_stays_open(tmp_path):
    path = tmp_path / "out.xlsx"
    long_text = "é" * 32768  # characters are counted, not bytes
    with vorpane.create_stream(path, max_columns=20000) as w:
        w.append(["first"])
        with pytest.raises(MemoryError, match=r"^stream writer column limit exceeded \(16385 values; maximum is 16384, "
                                              r"a fixed limit\)$"):
            w.append([1] * 16385)
        with pytest.raises(ValueError, match=r"^cannot store a text of 32768 characters \('é+\.\.\.'\) in cell B2: "
                                             r"an Excel cell holds at most 32767 characters$"):
            w.append([1, long_text])
        assert (w.closed, w.row_count) == (False, 1)
        w.append([1] * 16384)
        w.append([long_text[1:]])
    rows = list(vorpane.open_stream(str(path)))
    assert rows[0] == ["first"] and rows[1] == [1] * 16384 and rows[2] == [long_text[1:]]


@pytest.mark.parametrize("name", ["out.xlsm", "out.ods", "out.csv", "out", "out.XLSX.tmp"])
def test_writer_refuses_a_path_that_is_not_xlsx(tmp_path, name):
    for create in (vorpane.create_stream, vorpane.StreamWriter,
                   lambda p: vorpane.create_stream_bounded(p, max_row_bytes=10, max_work_bytes=10, max_rows=1,
                                                           max_columns=1)):
        with pytest.raises(OSError, match=r"^stream writer path must end with \.xlsx$"):
            create(tmp_path / name)
    assert os.listdir(tmp_path) == []
    with vorpane.create_stream(tmp_path / "upper.XLSX") as w:
        w.append([1])
    assert list(vorpane.open_stream(str(tmp_path / "upper.XLSX"))) == [[1]]
