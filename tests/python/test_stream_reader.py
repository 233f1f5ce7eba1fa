import os
import threading
import zipfile

import pytest

import vorpane

NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
RNS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
WS_REL = RNS + "/worksheet"
CHART_REL = RNS + "/chartsheet"


def package(path, sheets, shared=None):
    """sheets: list of (name, worksheet body or None for a chart sheet)."""
    entries = "".join(f'<sheet name="{n}" sheetId="{i + 1}" r:id="rId{i + 1}"/>' for i, (n, _) in enumerate(sheets))
    rels = "".join(
        f'<Relationship Id="rId{i + 1}" Type="{WS_REL if body is not None else CHART_REL}" '
        f'Target="{"worksheets" if body is not None else "chartsheets"}/sheet{i + 1}.xml"/>'
        for i, (_, body) in enumerate(sheets))
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("xl/workbook.xml", f'<workbook xmlns="{NS}" xmlns:r="{RNS}"><sheets>{entries}</sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels",
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   f"{rels}</Relationships>")
        for i, (_, body) in enumerate(sheets):
            if body is not None:
                start = f'<?xml version="1.0"?><worksheet xmlns="{NS}"><sheetData>'
                if isinstance(body, bytes):  # bytes that need not be UTF-8
                    z.writestr(f"xl/worksheets/sheet{i + 1}.xml", start.encode() + body + b"</sheetData></worksheet>")
                else:
                    z.writestr(f"xl/worksheets/sheet{i + 1}.xml", f"{start}{body}</sheetData></worksheet>")
        if shared is not None:
            z.writestr("xl/sharedStrings.xml",
                       f'<sst xmlns="{NS}">' + "".join(f"<si><t>{t}</t></si>" for t in shared) + "</sst>")
    return str(path)


ROWS = ('<row r="1"><c r="A1"><v>1</v></c><c r="B1" t="s"><v>0</v></c></row>'
        '<row r="3"><c r="C3" t="b"><v>1</v></c><c r="E3" t="e"><v>#N/A</v></c></row>'
        '<row r="7"/>')


def test_rows_shapes_and_termination(tmp_path):
    path = package(tmp_path / "a.xlsx", [("Sheet1", ROWS)], shared=["hi"])
    with vorpane.open_stream(path) as r:
        assert list(r) == [[1, "hi"], [None, None, True, None, vorpane.ExcelError("#N/A")], []]
        assert (r.closed, r.termination_reason, r.limit_reached, r.rows_read) == (True, "eof", False, 3)
    r = vorpane.StreamReader(path, include_row_numbers=True)
    assert [n for n, _ in r] == [1, 3, 7]
    for limit, reason, got in [(3, "eof", 3), (2, "max_rows", 2)]:
        r = vorpane.open_stream(path, max_rows=limit)
        assert len(list(r)) == got and r.termination_reason == reason and r.limit_reached == (reason == "max_rows")
        assert next(r, "end") == "end" and r.termination_reason == reason


def test_no_rows_and_pretty_printed_rows(tmp_path):
    r = vorpane.open_stream(package(tmp_path / "empty.xlsx", [("S", "")]))
    assert list(r) == [] and (r.termination_reason, r.closed, r.limit_reached, r.rows_read) == ("eof", True, False, 0)
    body = '\n  <row r="2" spans="1:2">\n    <c r="B2"><v>2</v></c>\n  </row >\n  <row\tr="3"><c r="A3"><v>3</v></c></row>\n'
    r = vorpane.open_stream(package(tmp_path / "pretty.xlsx", [("S", body)]), include_row_numbers=True)
    # Any XML white space ends a tag's name, a tab or a line feed as well as a space.
    assert list(r) == [(2, [None, 2]), (3, [3])]


def test_rows_without_r_follow_the_previous_row_and_a_row_0_is_skipped(tmp_path):
    body = ('<row><c><v>1</v></c></row><row r="5"><c r="A5"><v>5</v></c></row><row><c><v>6</v></c></row>'
            '<row r="0"><c r="A1"><v>0</v></c></row><row\nr="9"><c r="A9"><v>9</v></c></row>')
    r = vorpane.open_stream(package(tmp_path / "b.xlsx", [("S", body)]), include_row_numbers=True)
    assert list(r) == [(1, [1]), (5, [5]), (6, [6]), (9, [9])]


def test_row_ends_cut_by_the_workers_reads(tmp_path):
    # The worker reads the part 65,536 bytes at a time: the end tag of row 1 (with white space before
    # it) and the start tag of row 2 are placed across that boundary at each offset; a token that
    # merely holds "</row" is no row end, nor is a rich-text run's "</r>".
    header = len(f'<?xml version="1.0"?><worksheet xmlns="{NS}"><sheetData>')
    row1 = '<row r="1"><c r="A1"><v>1</v></c>'
    rest = ('\n  </row >\n<row r="2"><!-- x </row> --><c r="B2"><v>2</v></c><c r="C2" t="str"><v><![CDATA[q</row>]]></v></c></row>'
            '<row r="3"><c r="A3" t="inlineStr"><is><r><t>a</t></r><r><t>b</t></r></is></c>\n</row\t>')
    for shift in range(1, 23):
        padding = 65536 - shift - header - len(row1) - len("<!---->")
        body = f"<!--{'p' * padding}-->" + row1 + rest
        path = package(tmp_path / f"cut{shift}.xlsx", [("S", body)])
        assert list(vorpane.open_stream(path, include_row_numbers=True)) == [(1, [1]), (2, [None, 2, "q</row>"]), (3, ["ab"])]
        r = vorpane.open_stream(path, max_row_bytes=len(row1) + 9)
        with pytest.raises(OSError, match="^worksheet row exceeds the streaming byte limit"):
            next(r)


def test_plain_rows_read_where_they_stand_and_cut_by_the_workers_reads(tmp_path):
    # A row of plain cells lying whole in one 65,536-byte read is read where it stands; one the read
    # boundary cuts (here at each of its bytes) goes the general way, with the same rows either way.
    header = len(f'<?xml version="1.0"?><worksheet xmlns="{NS}"><sheetData>')
    row1 = '<row r="1"><c r="A1"><v>1</v></c></row>'
    row2 = '\n<row r="2" spans="1:3"><c r="A2" t="s"><v>0</v></c><c r="C2"><v>2.5</v></c></row>'
    row3 = '<row><c><v>-3</v></c></row>'
    expected = [(1, [1]), (2, ["hi", None, 2.5]), (3, [-3])]
    for cut in range(len(row2) + 1):
        padding = 65536 - cut - header - len(row1) - len("<!---->")
        path = package(tmp_path / f"plain{cut}.xlsx", [("S", f"<!--{'p' * padding}-->" + row1 + row2 + row3)], shared=["hi"])
        assert list(vorpane.open_stream(path, include_row_numbers=True)) == expected, cut
    # The size limit counts the white space before a row as well.
    path = package(tmp_path / "size.xlsx", [("S", row1 + row2)], shared=["hi"])
    assert len(list(vorpane.open_stream(path, max_row_bytes=len(row2)))) == 2
    r = vorpane.open_stream(path, max_row_bytes=len(row2) - 1)
    assert next(r) == [1]
    with pytest.raises(OSError) as caught:
        next(r)
    assert str(caught.value) == (f"worksheet row exceeds the streaming byte limit (maximum is {len(row2) - 1}, "
                                 "raise it with open_stream(max_row_bytes=...))")


@pytest.mark.parametrize("body, kwargs, exc, message", [
    ('<row r="1"><c r="D1"><v>1</v></c></row>', {"max_columns": 3}, OSError,
     "worksheet row exceeds the streaming column limit (maximum is 3, raise it with open_stream(max_columns=...))"),
    ('<row r="1"><c r="A1"><v>' + "1" * 200 + "</v></c></row>", {"max_row_bytes": 100}, OSError,
     "worksheet row exceeds the streaming byte limit (maximum is 100, raise it with open_stream(max_row_bytes=...))"),
    ('<row r="1"><c r="A1" t="s"><v>0</v></c></row>', {}, OSError, None),
    ('<row r="1"><c r="A1"><v>1</v></c>', {}, OSError,
     "XML document has mismatched closing tag: xl/worksheets/sheet1.xml (expected </row>, got </sheetData>)"),
    # A row tag that repeats an attribute is refused as load_workbook refuses it, in either form of row.
    ('<row r="2" r="2"><c r="A2"><v>1</v></c></row>', {}, OSError,
     "XML element has a duplicate attribute: xl/worksheets/sheet1.xml (row)"),
    ('<row r="2" ht="3" ht="3"><c r="A2"><v>1</v></c></row>', {}, OSError,
     "XML element has a duplicate attribute: xl/worksheets/sheet1.xml (row)"),
])
def test_worker_errors_end_the_stream(tmp_path, body, kwargs, exc, message):
    r = vorpane.open_stream(package(tmp_path / "c.xlsx", [("S", '<row r="1"/>' + body)]), **kwargs)
    assert next(r) == []
    with pytest.raises(exc) as info:
        next(r)
    if message:
        assert str(info.value) == message
    assert r.termination_reason == "read_error" and next(r, "end") == "end"


@pytest.mark.parametrize("prolog, cell", [
    ('<!DOCTYPE worksheet [<!ENTITY j "5">]>', "&j;"),
    ('<!DOCTYPE worksheet [<!ENTITY xxe SYSTEM "file:///etc/hostname">]>', "&xxe;"),
    ("<!doctype worksheet>", "1"),
])
def test_a_document_type_or_entity_declaration_is_refused_as_a_load_refuses_it(tmp_path, prolog, cell):
    path = package(tmp_path / "d.xlsx", [("S", f'<row r="1"><c r="A1" t="str"><v>{cell}</v></c></row>')])
    with zipfile.ZipFile(path) as z:
        parts = {name: z.read(name) for name in z.namelist()}
    sheet = "xl/worksheets/sheet1.xml"
    parts[sheet] = parts[sheet].replace(b"?>", b"?>" + prolog.encode(), 1)
    with zipfile.ZipFile(path, "w") as z:
        for name, data in parts.items():
            z.writestr(name, data)
    with pytest.raises(Exception) as loaded:
        vorpane.load_workbook(path)
    assert "forbidden DTD or entity declaration" in str(loaded.value)
    r = vorpane.open_stream(path)
    with pytest.raises(type(loaded.value)) as streamed:
        next(r)
    assert str(streamed.value) == str(loaded.value)
    assert r.termination_reason == "read_error"


def test_a_part_that_is_not_utf8(tmp_path):
    # The whole part must be UTF-8, as for load_workbook: a bad byte in a row read where it stands, in
    # one read the general way, or in markup after the rows fails the stream with load's message.
    good = '<row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>é</v></c></row>'.encode()
    for bad in (b'<row r="2"><c r="A2"><v>2\xff</v></c></row>', b'<row r="2"><c r="A2" t="str"><v>\xc3</v></c></row>',
                b'<row r="2"><c r="A2"><v>2</v></c></row></sheetData><!-- \xc3 --><sheetData>'):
        path = package(tmp_path / "u.xlsx", [("S", good + bad)])
        with pytest.raises(OSError, match="^stream did not contain valid UTF-8$"):
            vorpane.load_workbook(path)
        with pytest.raises(OSError, match="^stream did not contain valid UTF-8$"):
            list(vorpane.open_stream(path))
    # Characters of three bytes over many inflated chunks, some cut by a chunk's end, read whole.
    text = "a€" * 8_000
    cells = f'<c t="inlineStr"><is><t>{text}</t></is></c>' * 20
    assert list(vorpane.open_stream(package(tmp_path / "w.xlsx", [("S", f'<row r="1">{cells}</row>')]))) == [[text] * 20]


def test_a_long_text_is_never_held_whole(tmp_path):
    # 50 MB that deflate cannot shrink past the archive's ratio limit.
    big = os.urandom(25_000_000).hex()
    # Outside any row markup is checked token by token, each held within the row limit.
    outside = package(tmp_path / "e.xlsx", [("S", f'<!-- {big} --><row r="2"><c r="A2"><v>2</v></c></row>')])
    r = vorpane.open_stream(outside, max_row_bytes=1 << 20)
    with pytest.raises(OSError, match=r"^worksheet markup outside rows exceeds the streaming byte limit \(maximum is 1048576, "
                                      r"raise it with open_stream\(max_row_bytes=\.\.\.\)\)$"):
        next(r)
    assert list(vorpane.open_stream(outside, max_row_bytes=60_000_000)) == [[2]]
    # Inside a row the size check runs as the bytes arrive, long before the token ends.
    inside = package(tmp_path / "f.xlsx", [("S", f'<row r="1"><c r="A1" t="inlineStr"><is><t>{big}</t></is></c></row>')])
    r = vorpane.open_stream(inside, max_row_bytes=1 << 20)
    with pytest.raises(OSError, match=r"^worksheet row exceeds the streaming byte limit \(maximum is 1048576, "):
        next(r)


def test_opening_errors(tmp_path):
    path = package(tmp_path / "g.xlsx", [("Chart", None), ("Sheet1", ROWS)], shared=["a"])
    for kwargs, exc, message in [
        ({"max_rows": 0}, ValueError, "max_rows must be greater than zero"),
        ({"max_row_bytes": 0}, ValueError, "max_row_bytes must be greater than zero"),
        ({"max_columns": 0}, ValueError, "max_columns must be greater than zero"),
        ({"timeout_ms": 0}, ValueError, "timeout_ms must be greater than zero"),
        ({}, OSError, "workbook holds a chart sheet, which is not supported: 'Chart'"),
        ({"sheet": "nope"}, OSError, "unknown sheet: nope"),
    ]:
        with pytest.raises(exc) as info:
            vorpane.open_stream(path, **kwargs)
        assert str(info.value) == message
    assert next(vorpane.open_stream(path, sheet="SHEET1")) == [1, "a"]
    with pytest.raises(OSError):
        vorpane.open_stream(str(tmp_path / "missing.xlsx"))


def test_close_cancel_and_threads(tmp_path):
    rows = "".join(f'<row r="{i}"><c r="A{i}"><v>{i}</v></c></row>' for i in range(1, 2001))
    path = package(tmp_path / "h.xlsx", [("S", rows)])
    r = vorpane.open_stream(path)
    assert next(r) == [1]
    r.close()
    r.close()
    assert r.termination_reason == "closed" and next(r, "end") == "end"

    flag = vorpane.ReadCancellation()
    flag.cancel()
    r = vorpane.open_stream(path, cancellation=flag)
    with pytest.raises(InterruptedError, match="^workbook stream was canceled$"):
        next(r)
    assert r.termination_reason == "canceled" and next(r, "end") == "end"

    # Two readers and a writer on three threads at once.
    results = {}

    def read(key):
        results[key] = sum(row[0] for row in vorpane.open_stream(path))

    def write():
        with vorpane.create_stream(str(tmp_path / "w.xlsx")) as w:
            for i in range(2000):
                w.append([i])
        results["w"] = True

    threads = [threading.Thread(target=read, args=("a",)), threading.Thread(target=read, args=("b",)),
               threading.Thread(target=write)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == {"a": 2001000, "b": 2001000, "w": True}
    assert sum(row[0] for row in vorpane.open_stream(str(tmp_path / "w.xlsx"))) == sum(range(2000))


def test_cancel_from_another_thread_ends_a_waiting_next(tmp_path):
    # Many small tokens before the first row keep the worker busy while next() waits; the waiting
    # next must let the cancelling thread run.
    noise = os.urandom(12_000_000).hex()
    body = "".join(f"<a>{noise[i:i + 64]}</a>" for i in range(0, len(noise), 64))
    path = package(tmp_path / "slow.xlsx", [("S", body + '<row r="1"><c r="A1"><v>1</v></c></row>')])
    flag = vorpane.ReadCancellation()
    r = vorpane.open_stream(path, cancellation=flag)
    timer = threading.Timer(0.05, flag.cancel)
    timer.start()
    with pytest.raises(InterruptedError):
        next(r)
    timer.join()
    assert r.termination_reason == "canceled"

    r = vorpane.open_stream(path, timeout_ms=1)
    with pytest.raises(TimeoutError, match="^stream reader timed out after 1 ms$"):
        next(r)
    assert r.termination_reason == "timeout" and r.closed
