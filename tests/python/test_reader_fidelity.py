"""load_workbook on packages shaped as real files are: cells and rows without a reference, line ends,
phonetic runs, a sheet's comments parts, and sheets as large as the sheet limit."""
import zipfile

import pytest

import vorpane
from xlsx_parts import CONTENT_TYPES

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def write_package(path, sheet_chunks, shared=None, parts=(), sheet_rels=None):
    """One sheet "S" whose worksheet text is streamed from `sheet_chunks` (bytes or str pieces between
    sheetData tags); `parts` are further (name, text) entries."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("xl/workbook.xml", f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>'
                                      f'<sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels",
                   f'<Relationships><Relationship Id="rId1" Type="{REL}/worksheet" '
                   f'Target="worksheets/sheet1.xml"/></Relationships>')
        with z.open("xl/worksheets/sheet1.xml", "w") as f:
            f.write(f'<worksheet xmlns="{MAIN}"><sheetData>'.encode())
            for chunk in sheet_chunks:
                f.write(chunk if isinstance(chunk, bytes) else chunk.encode())
            f.write(b"</sheetData></worksheet>")
        if shared is not None:
            z.writestr("xl/sharedStrings.xml", f'<sst xmlns="{MAIN}">{shared}</sst>')
        if sheet_rels is not None:
            z.writestr("xl/worksheets/_rels/sheet1.xml.rels", f"<Relationships>{sheet_rels}</Relationships>")
        for name, text in parts:
            z.writestr(name, text)
    return str(path)


def comments_rel(target):
    return f'<Relationship Id="rIdC" Type="{REL}/comments" Target="{target}"/>'


# (id, sheetData, shared strings, sheet relationships, parts, range, expected rows or error text)
CASES = [
    ("cells after a referenced cell", '<row r="1"><c r="A1"><v>1</v></c><c><v>2</v></c><c><v>3</v></c></row>',
     None, None, (), "A1:C1", [[1, 2, 3]]),
    ("no references at all",
     '<row><c><v>1</v></c><c t="inlineStr"><is><t>x</t></is></c></row><row><c><v>3</v></c><c><v>4</v></c></row>',
     None, None, (), "A1:B2", [[1, "x"], [3, 4]]),
    ("a row without r follows the previous row",
     '<row r="4"><c r="B4"><v>1</v></c></row><row><c><v>2</v></c></row>', None, None, (), "A4:B5",
     [[None, 1], [2, None]]),
    ("a placed cell beyond the last column",
     '<row r="1"><c r="XFD1"><v>1</v></c><c><v>2</v></c></row>', None, None, (), "A1",
     "cell coordinates must be within row 1..=1048576 and column 1..=16384; got row 1, column 16385"),
    ("line ends in inline, shared and formula-string text",
     '<row r="1"><c r="A1" t="inlineStr"><is><t>a\r\nb</t></is></c><c r="B1" t="s"><v>0</v></c>'
     '<c r="C1" t="str"><v>e\rf</v></c><c r="D1" t="str"><v>g&#13;&#10;h</v></c></row>',
     "<si><t>c\r\nd</t></si>", None, (), "A1:D1", [["a\nb", "c\nd", "e\nf", "g\r\nh"]]),
    ("phonetic runs are no text",
     '<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="inlineStr"><is><t>漢字</t>'
     '<rPh sb="0" eb="2"><t>カンジ</t></rPh></is></c><c r="C1" t="s"><v>1</v></c></row>',
     "<si><t>漢字</t><rPh sb='0' eb='2'><t>カンジ</t></rPh><phoneticPr fontId='1'/></si>"
     "<si><t>a</t><rPh sb='0' eb='1'><t>b</t></rPh></si>",
     None, (), "A1:C1", [["漢字", "漢字", "a"]]),
    ("a well-formed comments part", '<row r="1"><c r="A1"><v>1</v></c></row>', None,
     comments_rel("../comments1.xml"),
     (("xl/comments1.xml", '<comments><commentList><comment ref="A1"><text><t>hi</t></text></comment>'
                           '</commentList></comments>'),), "A1", [[1]]),
    ("a comments part that is not in the package", '<row r="1"><c r="A1"><v>1</v></c></row>', None,
     comments_rel("../comments9.xml"), (), "A1", [[1]]),
    ("a comments part that is not well-formed", '<row r="1"><c r="A1"><v>1</v></c></row>', None,
     comments_rel("../comments1.xml"), (("xl/comments1.xml", "<comments><comment ref='A1'></comments>"),), "A1",
     "XML document has mismatched closing tag: xl/comments1.xml (expected </comment>, got </comments>)"),
]


@pytest.mark.parametrize("sheet_data, shared, sheet_rels, parts, cells, expected",
                         [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_real_file_shapes(tmp_path, sheet_data, shared, sheet_rels, parts, cells, expected):
    path = write_package(tmp_path / "book.xlsx", [sheet_data], shared, parts, sheet_rels)
    if isinstance(expected, str):
        with pytest.raises(OSError) as failure:
            vorpane.load_workbook(path)
        assert str(failure.value) == expected
    else:
        assert vorpane.load_workbook(path).get_range(cells) == expected


def column_letters(n):
    text = ""
    while n:
        n, rest = divmod(n - 1, 26)
        text = chr(65 + rest) + text
    return text


@pytest.mark.large_sheet
def test_a_sheet_of_a_million_cells_loads(tmp_path):
    # 1,000 rows of 1,000 referenced cells, a value and a style each, as an export writes them: more
    # than twice the elements any other part may hold.
    letters = [column_letter.encode() for column_letter in map(column_letters, range(1, 1001))]

    def rows():
        for r in range(1, 1001):
            yield b'<row r="%d">' % r + b"".join(
                b'<c r="%s%d" s="0"><v>%d</v></c>' % (letters[c], r, r * 1000 + c) for c in range(1000)) + b"</row>"

    vm = vorpane.load_workbook(write_package(tmp_path / "million.xlsx", rows()))
    assert vm.get_range("A1:C1") == [[1000, 1001, 1002]]
    assert vm.get_range("ALK1000:ALL1001") == [[1000998, 1000999], [None, None]]


@pytest.mark.large_sheet
def test_a_sheet_over_the_cell_limit_fails_with_the_sheet_message(tmp_path):
    # 5,000 rows of 1,000 cells and one more: past the sheet limit, within the worksheet XML limits.
    row = b"<row>" + b"".join(b"<c><v>%d</v></c>" % c for c in range(1000)) + b"</row>"
    chunks = [row] * 5000 + [b"<row><c><v>1</v></c></row>"]
    path = write_package(tmp_path / "over.xlsx", chunks)
    with pytest.raises(OSError) as failure:
        vorpane.load_workbook(path)
    assert str(failure.value) == ("sheet has too many cells: S (5000001; maximum is 5000000, raise it with "
                                  "load_workbook(max_cells_per_sheet=...))")
    # The caller's limit: one cell more loads, one cell less is refused with that limit.
    assert vorpane.load_workbook(path, max_cells_per_sheet=5_000_001).get_cell(5001, 1) == 1
    with pytest.raises(OSError, match=r"\(5000001; maximum is 4000000, "):
        vorpane.load_workbook(path, max_cells_per_sheet=4_000_000)
    with pytest.raises(ValueError, match="^max_cells_per_sheet must be greater than zero$"):
        vorpane.load_workbook(path, max_cells_per_sheet=0)
    # The stream reader keeps no cells, so the sheet streams whole without any such limit.
    with vorpane.open_stream(path) as rows:
        assert sum(len(row) for row in rows) == 5_000_001
        assert rows.termination_reason == "eof" and not rows.limit_reached


def test_formulas_stored_with_the_file_formats_prefixes_load_as_typed(tmp_path):
    # Newer functions are stored as "_xlfn.NAME(" (dynamic-array ones as "_xlfn._xlws.NAME("), LET and
    # LAMBDA parameters as "_xlpm.name"; the model holds and recalculates them as a person types them.
    cells = [
        ("A1", '<v>1</v>'), ("A2", '<v>3</v>'), ("A3", '<v>5</v>'),
        ("B1", '<f>_xlfn.XLOOKUP(3,A1:A3,A1:A3)</f><v>0</v>'),
        ("B2", '<f>_xlfn.IFS(A1&gt;2,"big",TRUE,"_xlfn.x")</f><v>0</v>'),
        ("B3", '<f>ROUND(_xlfn.STDEV.S(A1:A3),6)</f><v>0</v>'),
        ("C1", '<f>_xlfn.LET(_xlpm.x,A2,_xlpm.x*2)</f><v>0</v>'),
        ("C2", '<f t="shared" ref="C2:C3" si="0">_xlfn.CONCAT(A1,"-",_xlfn.XOR(A1&gt;2,TRUE))</f><v>0</v>'),
        ("C3", '<f t="shared" si="0"/><v>0</v>'),
    ]
    rows = {}
    for ref, body in cells:
        rows.setdefault(int(ref[1:]), []).append(f'<c r="{ref}">{body}</c>')
    data = "".join(f'<row r="{r}">{"".join(c)}</row>' for r, c in sorted(rows.items()))
    vm = vorpane.load_workbook(write_package(tmp_path / "prefixed.xlsx", [data]))
    assert vm.get_range_formulas("B1:C3") == [
        ["=XLOOKUP(3,A1:A3,A1:A3)", "=LET(x,A2,x*2)"],
        ['=IFS(A1>2,"big",TRUE,"_xlfn.x")', '=CONCAT(A1,"-",XOR(A1>2,TRUE))'],
        ["=ROUND(STDEV.S(A1:A3),6)", '=CONCAT(A2,"-",XOR(A2>2,TRUE))'],
    ]
    vm.recalculate()
    assert vm.get_range("B1:C3") == [[3, 6], ["_xlfn.x", "1-TRUE"], [2, "3-FALSE"]]
