"""load_workbook: a small corpus of packages written with zipfile, the argument checks, the archive
preflight refusals and the read budget."""
import datetime
import os
import pathlib
import struct
import zipfile

import pytest

import vorpane
from vorpane import ExcelError, ReadCancellation, Vm
from xlsx_parts import CONTENT_TYPES

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
WORKSHEET = REL + "/worksheet"


def write_workbook(path, sheets, shared=None, styles=None, workbook_pr="", defined_names="",
                   extra=(), rels_extra="", compression=zipfile.ZIP_DEFLATED):
    """sheets: (name, sheetData inner XML[, attributes of the sheet element]) tuples."""
    sheet_list = "".join(
        f'<sheet name="{s[0]}" sheetId="{i + 1}" r:id="rId{i + 1}" {s[2] if len(s) > 2 else ""}/>'
        for i, s in enumerate(sheets))
    rels = "".join(
        f'<Relationship Id="rId{i + 1}" Type="{WORKSHEET}" Target="worksheets/sheet{i + 1}.xml"/>'
        for i in range(len(sheets)))
    with zipfile.ZipFile(path, "w", compression) as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("xl/workbook.xml",
                   f'<workbook xmlns="{MAIN}" xmlns:r="{REL}">{workbook_pr}<sheets>{sheet_list}</sheets>'
                   f'{defined_names}</workbook>')
        z.writestr("xl/_rels/workbook.xml.rels",
                   f'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   f'{rels}{rels_extra}</Relationships>')
        for i, s in enumerate(sheets):
            z.writestr(f"xl/worksheets/sheet{i + 1}.xml",
                       f'<worksheet xmlns="{MAIN}"><sheetData>{s[1]}</sheetData></worksheet>')
        if shared is not None:
            z.writestr("xl/sharedStrings.xml", f'<sst xmlns="{MAIN}">' + "".join(shared) + "</sst>")
        if styles is not None:
            z.writestr("xl/styles.xml", f'<styleSheet xmlns="{MAIN}">{styles}</styleSheet>')
        for name, data in extra:
            z.writestr(name, data)
    return str(path)


def row(r, *cells):
    return f'<row r="{r}">' + "".join(cells) + "</row>"


@pytest.fixture
def simple(tmp_path):
    return write_workbook(tmp_path / "simple.xlsx", [("Sheet1", row(1, '<c r="A1"><v>1</v></c>'))])


# --- the corpus ------------------------------------------------------------------------------------

def test_inline_strings_and_value_types(tmp_path):
    path = write_workbook(tmp_path / "inline.xlsx", [("Values", row(
        1,
        '<c r="A1" t="inlineStr"><is><t>plain</t></is></c>',
        '<c r="B1" t="inlineStr"><is><r><t>rich </t></r><r><rPr><b/></rPr><t>runs</t></r></is></c>',
        '<c r="C1" t="b"><v>1</v></c>',
        '<c r="D1" t="e"><v>#DIV/0!</v></c>',
        '<c r="E1"><v>2.5</v></c>',
        '<c r="F1"><v>1E3</v></c>',
        '<c r="G1" t="str"><v>cached</v></c>',
        '<c r="H1" t="e"><v>#SPILL!</v></c>',
    ))])
    vm = vorpane.load_workbook(path)
    got = vm.get_range("A1:H1")[0]
    assert got == ["plain", "rich runs", True, ExcelError("#DIV/0!"), 2.5, 1000, "cached", ExcelError("#SPILL!")]
    assert type(got[5]) is int


@pytest.mark.parametrize("text, value", [
    ("1", True), ("0", False), ("true", True), ("TRUE", True), ("True", True), ("false", False), ("FALSE", False),
    (" true ", True),
])
def test_booleans_read_in_either_spelling(tmp_path, text, value):
    path = str(write_workbook(tmp_path / "b.xlsx", [("S", row(
        1, f'<c r="A1" t="b"><v>{text}</v></c>', f'<c r="B1" t="b" s="0"><v>{text}</v></c>'))]))
    assert vorpane.load_workbook(path).get_range("A1:B1") == [[value, value]]
    with vorpane.open_stream(path) as rows:
        assert list(rows) == [[value, value]]


def test_shared_strings_with_rich_text_and_escapes(tmp_path):
    shared = ["<si><t>first</t></si>",
              "<si><r><t>two </t></r><r><rPr><i/></rPr><t>runs</t></r><rPh><t>ph</t></rPh></si>",
              "<si><t>line_x000D_\nbreak</t></si>",
              "<si><t>_x005F_x0041_ stays</t></si>",
              "<si/>"]
    path = write_workbook(tmp_path / "shared.xlsx", [("S", row(
        1, *(f'<c r="{col}1" t="s"><v>{i}</v></c>' for i, col in enumerate("ABCDE"))) + row(
        2, '<c r="A2" t="inlineStr"><is><t>bell_x0007_</t></is></c>', '<c r="B2" t="str"><v>cr_x000D_</v></c>'))],
        shared=shared)
    vm = vorpane.load_workbook(path)
    assert vm.get_range("A1:E1") == [["first", "two runs", "line\r\nbreak", "_x0041_ stays", ""]]
    assert vm.get_range("A2:B2") == [["bell\a", "cr\r"]]


def test_many_shared_strings_read_back_in_bulk(tmp_path):
    # Texts of one length, far more distinct ones than get_range keeps converted, each used in
    # several cells, beside short texts and an inline string of the same length as the shared ones.
    texts = [f"a shared text {i:06d}" for i in range(20_000)]
    shared = [f"<si><t>{t}</t></si>" for t in texts] + ["<si><t>ab</t></si>"]
    order = [(r * 7919) % len(texts) for r in range(30_000)]
    rows = "".join(row(r + 1, f'<c r="A{r + 1}" t="s"><v>{i}</v></c>', f'<c r="B{r + 1}" t="s"><v>{len(texts)}</v></c>',
                       f'<c r="C{r + 1}" t="inlineStr"><is><t>{texts[i]}</t></is></c>')
                   for r, i in enumerate(order))
    vm = vorpane.load_workbook(write_workbook(tmp_path / "many.xlsx", [("S", rows)], shared=shared))
    assert vm.get_range("A1:C30000") == [[texts[i], "ab", texts[i]] for i in order]


def test_shared_formula_followers_get_shifted_formulas(tmp_path):
    path = write_workbook(tmp_path / "shared_formulas.xlsx", [("Calc", "".join([
        row(1, '<c r="A1"><v>10</v></c>', '<c r="B1"><v>100</v></c>'),
        row(2, '<c r="A2"><v>1</v></c>',
            '<c r="B2"><f t="shared" ref="B2:C4" si="0">A2*2+$B$1+A$1</f><v>112</v></c>',
            '<c r="C2"><f t="shared" si="0"/><v>214</v></c>'),
        row(3, '<c r="A3"><v>2</v></c>', '<c r="B3"><f t="shared" si="0"/><v>114</v></c>',
            '<c r="C3"><f t="shared" si="0"/><v>338</v></c>'),
        row(4, '<c r="A4"><v>3</v></c>', '<c r="B4"><f t="shared" si="0"/><v>116</v></c>',
            '<c r="C4"><f t="shared" si="0"/><v>342</v></c>'),
        row(5, '<c r="A5"><f t="array" ref="A5:A6">A1:A2*2</f><v>20</v></c>', '<c r="A6"><v>2</v></c>'),
    ]))])
    vm = vorpane.load_workbook(path)
    assert vm.get_range_formulas("B2:C4") == [
        ["=A2*2+$B$1+A$1", "=B2*2+$B$1+B$1"],
        ["=A3*2+$B$1+A$1", "=B3*2+$B$1+B$1"],
        ["=A4*2+$B$1+A$1", "=B4*2+$B$1+B$1"],
    ]
    assert vm.get_range("B2:C4") == [[112, 214], [114, 338], [116, 342]]
    # An array formula stays at its anchor.
    assert vm.get_range_formulas("A5:A6") == [["=A1:A2*2"], [None]]


@pytest.mark.parametrize("date1904", [False, True])
def test_dates_of_both_systems_load_as_dates(tmp_path, date1904):
    styles = '<cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="14"/></cellXfs>'
    pr = '<workbookPr date1904="1"/>' if date1904 else '<workbookPr/>'
    serial = 43831 if not date1904 else 42369  # 2020-01-01 in each system
    path = write_workbook(tmp_path / "dates.xlsx", [("Dates", row(
        1, f'<c r="A1" s="1"><v>{serial}</v></c>', '<c r="B1" s="1"><v>59.5</v></c>'))],
        styles=styles, workbook_pr=pr)
    vm = vorpane.load_workbook(path)
    # Through their date format: 59.5 is 1900-02-28 12:00 in the 1900 system, 1904-02-29 12:00 in the 1904 one.
    noon = datetime.datetime(1904, 2, 29, 12) if date1904 else datetime.datetime(1900, 2, 28, 12)
    assert vm.get_range("A1:B1") == [[datetime.date(2020, 1, 1), noon]]


def test_several_sheets_and_the_sheet_argument(tmp_path):
    path = write_workbook(tmp_path / "multi.xlsx", [
        ("Summary", row(1, '<c r="A1"><v>1</v></c>')),
        ("Détails", row(1, '<c r="A1"><v>2</v></c>'), 'state="hidden"'),
        ("Third", ""),
    ])
    vm = vorpane.load_workbook(path)
    assert isinstance(vm, Vm) and vm.last_termination_class is None
    assert vm.get_cell(1, 1) == 1
    assert vm.get_range("A1", sheet="DÉTAILS") == [[2]]
    assert vorpane.load_workbook(path, sheet="détails").get_cell(1, 1) == 2
    assert vorpane.load_workbook(path, sheet=None).get_cell(1, 1) == 1
    with pytest.raises(ValueError, match=r"^Sheet 'nope' not found$"):
        vorpane.load_workbook(path, sheet="NOPE")
    # The fresh state's default sheet is gone.
    with pytest.raises(ValueError, match="^Sheet 'Sheet1' not found$"):
        vm.get_range("A1", sheet="Sheet1")


def test_a_loaded_workbook_is_named_as_its_file(tmp_path):
    path = write_workbook(tmp_path / "Report 2024.xlsx", [("Data", row(1, '<c r="A1"><v>5</v></c>'))])
    vm = vorpane.load_workbook(path)
    vm.run('Sub Main()\nCells(2, 1) = ThisWorkbook.Name & "|" & Workbooks(1).Name\n'
           'Cells(3, 1) = Workbooks("report 2024.xlsx").Worksheets("Data").Cells(1, 1) + 1\nEnd Sub\n', "Main")
    assert vm.get_range("A2:A3") == [["Report 2024.xlsx|Report 2024.xlsx"], [6]]


def test_prefixed_elements_and_entities(tmp_path):
    path = tmp_path / "prefixed.xlsx"
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("xl/workbook.xml", f'<x:workbook xmlns:x="{MAIN}" xmlns:r="{REL}"><x:sheets>'
                                      '<x:sheet name="A &amp; B" sheetId="1" r:id="rId1"/></x:sheets></x:workbook>')
        z.writestr("xl/_rels/workbook.xml.rels",
                   f'<Relationships><Relationship Id="rId1" Type="{WORKSHEET}" Target="/xl/ws/one.xml"/>'
                   '</Relationships>')
        z.writestr("xl/ws/one.xml", f'<x:worksheet xmlns:x="{MAIN}"><x:sheetData><x:row r="3">'
                                    '<x:c r="C3" t="inlineStr"><x:is><x:t>&lt;ok&gt;</x:t></x:is></x:c>'
                                    '</x:row></x:sheetData></x:worksheet>')
    vm = vorpane.load_workbook(str(path))
    assert vm.get_range("C3", sheet="a & b") == [["<ok>"]]


def test_no_sheets(tmp_path):
    path = write_workbook(tmp_path / "empty.xlsx", [])
    with pytest.raises(ValueError, match="^Workbook has no sheets$"):
        vorpane.load_workbook(path)


# --- arguments -------------------------------------------------------------------------------------

def test_argument_checks(simple):
    assert vorpane.load_workbook(simple, external_links="DROP").get_cell(1, 1) == 1
    assert vorpane.load_workbook(simple, timeout_ms=None, max_work_units=None, cancellation=None)
    cases = [
        (dict(external_links="none"), ValueError, "external_links must be 'preserve', 'reject', or 'drop'"),
        (dict(max_work_units=0, timeout_ms=0), ValueError, "max_work_units must be greater than zero"),
        (dict(timeout_ms=0), ValueError, "read timeout_ms must be greater than zero"),
        (dict(on_msgbox=None), TypeError, None),
        (dict(external_links=None), TypeError, None),
        (dict(max_work_units=-1), OverflowError, None),
        (dict(timeout_ms=2**64), OverflowError, None),
        (dict(max_work_units="10"), TypeError, None),
        (dict(cancellation=object()), TypeError, None),
        (dict(sheet=1), TypeError, None),
    ]
    for kwargs, error, message in cases:
        with pytest.raises(error) as caught:
            vorpane.load_workbook(simple, **kwargs)
        if message is not None:
            assert str(caught.value) == message, kwargs
    assert vorpane.load_workbook(pathlib.Path(simple)).sheet_names() == vorpane.load_workbook(simple).sheet_names()
    # The operating system would read the path only up to the NUL, and open another file.
    for call in (lambda: vorpane.load_workbook(simple + "\0.xlsx"), lambda: vorpane.load_workbook("\0" + simple),
                 lambda: vorpane.diagnose_macro("Sub Main()\nEnd Sub", "Main", simple + "\0.xlsx")):
        with pytest.raises(ValueError) as caught:
            call()
        assert str(caught.value) == "embedded null character"


def test_read_failures_are_os_errors(tmp_path, simple):
    missing = str(tmp_path / "missing.xlsx")
    with pytest.raises(FileNotFoundError) as caught:
        vorpane.load_workbook(missing)
    assert str(caught.value) == f"[Errno 2] No such file or directory: '{missing}'"
    for name in ["book.xls", "book.xlsx.bak", "book", ".xlsx"]:
        with pytest.raises(OSError, match=r"^unsupported input extension; use \.xlsx, \.xlsm, or \.ods$"):
            vorpane.load_workbook(str(tmp_path / name))
    text = tmp_path / "text.xlsx"
    text.write_text("not an archive")
    with pytest.raises(OSError):
        vorpane.load_workbook(str(text))
    upper = tmp_path / "BOOK.XLSM"
    os.link(simple, upper)
    assert vorpane.load_workbook(str(upper)).get_cell(1, 1) == 1


OUTSIDE = "cell coordinates must be within row 1..=1048576 and column 1..=16384; "


def test_workbook_part_failures(tmp_path):
    cases = [
        ([("A", ""), ("a", "")], "duplicate worksheet name is not allowed: a"),
        ([("x" * 32, "")], "worksheet name exceeds the 31-character limit: " + "x" * 32),
        ([("A", "<row><c r='A1' t='s'><v>0</v></c></row>")], "shared string cell refers to an invalid index"),
        ([("A", "<row>")], "XML document has mismatched closing tag: xl/worksheets/sheet1.xml "
                           "(expected </row>, got </sheetData>)"),
        # A cell beyond the grid fails the whole load, whichever sheet holds it.
        ([("A", "<row r='1'><c r='A1'><v>1</v></c></row>"), ("B", "<row r='1'><c r='XFE1'><v>1</v></c></row>")],
         OUTSIDE + "got row 1, column 16385"),
        ([("A", "<row r='2000001'><c r='A2000001'><v>999</v></c></row>")], OUTSIDE + "got row 2000001, column 1"),
        ([("A", "<row><c r='C4294967295'><v>1</v></c></row>")], OUTSIDE + "got row 4294967295, column 3"),
    ]
    for i, (sheets, message) in enumerate(cases):
        path = write_workbook(tmp_path / f"bad{i}.xlsx", sheets)
        with pytest.raises(OSError) as caught:
            vorpane.load_workbook(path)
        assert str(caught.value) == message


def test_external_link_policy(tmp_path):
    path = write_workbook(tmp_path / "links.xlsx", [("A", "")], rels_extra=(
        f'<Relationship Id="rId9" Type="{REL}/externalLink" Target="externalLinks/externalLink1.xml"/>'))
    with pytest.raises(OSError, match="^external workbook links are present and external_links policy is reject$"):
        vorpane.load_workbook(path, external_links="Reject")
    vorpane.load_workbook(path, external_links="preserve")
    vorpane.load_workbook(path, external_links="drop")


# --- preflight refusals ----------------------------------------------------------------------------

def patch_declared_size(data, name, size):
    """Rewrites the uncompressed size that the local and central headers of `name` declare."""
    encoded = name.encode()
    out = bytearray(data)
    local = out.find(b"PK\x03\x04" + b"")
    while local != -1:
        name_len = struct.unpack_from("<H", out, local + 26)[0]
        if bytes(out[local + 30:local + 30 + name_len]) == encoded:
            struct.pack_into("<I", out, local + 22, size)
        local = out.find(b"PK\x03\x04", local + 4)
    central = out.find(b"PK\x01\x02")
    while central != -1:
        name_len = struct.unpack_from("<H", out, central + 28)[0]
        if bytes(out[central + 46:central + 46 + name_len]) == encoded:
            struct.pack_into("<I", out, central + 24, size)
        central = out.find(b"PK\x01\x02", central + 4)
    return bytes(out)


def junk_workbook(tmp_path, name, junk):
    """A valid workbook plus stored entries of random bytes (never read by the load)."""
    return write_workbook(tmp_path / name, [("A", row(1, '<c r="A1"><v>7</v></c>'))],
                          extra=[(n, os.urandom(size)) for n, size in junk], compression=zipfile.ZIP_STORED)


def with_declared_sizes(path, sizes):
    data = pathlib.Path(path).read_bytes()
    for name, size in sizes.items():
        data = patch_declared_size(data, name, size)
    pathlib.Path(path).write_bytes(data)
    return path


def test_preflight_refusals(tmp_path):
    limit = 268_435_456
    # Stored entries: the compressed size is the real size, so only the declared size is forged.
    one = with_declared_sizes(junk_workbook(tmp_path, "one.xlsx", [("junk.bin", 300_000)]), {"junk.bin": limit})
    assert vorpane.load_workbook(one).get_cell(1, 1) == 7
    big = with_declared_sizes(junk_workbook(tmp_path, "big.xlsx", [("junk.bin", 300_000)]), {"junk.bin": limit + 1})
    with pytest.raises(OSError, match=r"^ZIP entry is too large: junk.bin \(268435457 bytes; maximum is 268435456\)$"):
        vorpane.load_workbook(big)
    # Four junk entries, the last one sized so that all declared sizes add up to exactly 1 GiB.
    names = [f"junk{i}.bin" for i in range(4)]
    for extra, outcome in [(0, None), (1, "1073741825")]:
        path = junk_workbook(tmp_path, f"total{extra}.xlsx", [(n, 300_000) for n in names])
        with zipfile.ZipFile(path) as z:
            others = sum(i.file_size for i in z.infolist() if i.filename not in names)
        sizes = {n: limit for n in names}
        sizes[names[-1]] = limit - others + extra
        with_declared_sizes(path, sizes)
        if outcome is None:
            assert vorpane.load_workbook(path).get_cell(1, 1) == 7
        else:
            with pytest.raises(OSError) as caught:
                vorpane.load_workbook(path)
            assert str(caught.value) == (f"ZIP archive expands beyond the maximum size ({outcome} bytes; "
                                         "maximum is 1073741824)")
    ratio_ok = with_declared_sizes(junk_workbook(tmp_path, "ratio_ok.xlsx", [("r.bin", 1000)]), {"r.bin": 1_000_000})
    assert vorpane.load_workbook(ratio_ok).get_cell(1, 1) == 7
    ratio = with_declared_sizes(junk_workbook(tmp_path, "ratio.xlsx", [("r.bin", 999)]), {"r.bin": 1_000_000})
    with pytest.raises(OSError, match=r"^ZIP entry has an excessive compression ratio: r.bin \(1001:1; maximum is 1000:1\)$"):
        vorpane.load_workbook(ratio)


def test_parts_that_inflate_to_another_size_than_declared_are_damaged(tmp_path):
    # The limits above are checked against declared sizes, so data that does not match them is
    # refused whole, a worksheet read ahead of its turn and the shared strings included.
    sheets = [("A", row(1, '<c r="A1" t="s"><v>0</v></c>')), ("B", row(1, '<c r="A1"><v>2</v></c>'))]
    for name in ["xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/sharedStrings.xml"]:
        for delta in (1, -1):
            path = write_workbook(tmp_path / "sized.xlsx", sheets, shared=["<si><t>x</t></si>"])
            with zipfile.ZipFile(path) as z:
                size = z.getinfo(name).file_size
            with_declared_sizes(path, {name: size + delta})
            # Reading stops one byte past the declared size: an entry that inflates far beyond what it
            # declares is never inflated whole.
            message = (f"ZIP entry was truncated: {name} ({size} of {size + delta} bytes)" if delta > 0 else
                       f"ZIP entry inflates past its declared size: {name} ({size + delta} bytes declared)")
            with pytest.raises(OSError) as caught:
                vorpane.load_workbook(path)
            assert str(caught.value) == message
            if name != "xl/worksheets/sheet2.xml":
                with pytest.raises(OSError) as streamed:
                    list(vorpane.open_stream(path))
                assert str(streamed.value) == message
    assert vorpane.load_workbook(write_workbook(tmp_path / "sound.xlsx", sheets,
                                                shared=["<si><t>x</t></si>"])).get_cell(1, 1) == "x"


def test_zip_bomb_is_refused_before_inflating(tmp_path):
    path = tmp_path / "bomb.xlsx"
    write_workbook(path, [("A", "")], extra=[("bomb.xml", b"\0" * 50_000_000)])
    with pytest.raises(OSError, match=r"^ZIP entry has an excessive compression ratio: bomb.xml \(\d+:1; maximum is 1000:1\)$"):
        vorpane.load_workbook(str(path))


@pytest.mark.filterwarnings("ignore:Duplicate name")
def test_unsafe_names_and_entry_count(tmp_path):
    for i, name in enumerate(["../evil.xml", "/abs.xml", "xl/../../up.xml", "\\win.xml"]):
        path = write_workbook(tmp_path / f"unsafe{i}.xlsx", [("A", "")], extra=[(name, "x")])
        with pytest.raises(OSError) as caught:
            vorpane.load_workbook(path)
        assert str(caught.value) == f"ZIP entry has an unsafe path: {name}"
    path = write_workbook(tmp_path / "safe.xlsx", [("A", "")], extra=[("a..b/..c", "x"), ("d\\..\\e", "x")])
    vorpane.load_workbook(path)
    # Two entries of one name, as written or once normalised, leave the archive damaged.
    for i, (first, second) in enumerate([("xl/workbook.xml", "xl/workbook.xml"),
                                         ("x/b.xml", "x//./b.xml"),
                                         ("x/a.bin", "x/a.bin/")]):
        path = write_workbook(tmp_path / f"twice{i}.xlsx", [("A", "")], extra=[(first, "x"), (second, "x")])
        with pytest.raises(OSError) as caught:
            vorpane.load_workbook(path)
        assert str(caught.value) == f"ZIP archive is damaged: duplicate entry name: {second}"
    many = write_workbook(tmp_path / "many.xlsx", [("A", "")],
                          extra=[(f"e/{i}", "") for i in range(10_001 - 4)], compression=zipfile.ZIP_STORED)
    with pytest.raises(OSError, match=r"^ZIP archive has too many entries \(10001; maximum is 10000\)$"):
        vorpane.load_workbook(many)


# --- budget, deadline, cancellation -----------------------------------------------------------------

def entry_costs(path):
    with zipfile.ZipFile(path) as z:
        return [(info.filename, info.file_size + 4096) for info in z.infolist()]


def test_work_budget(simple):
    costs = entry_costs(simple)
    total = sum(cost for _, cost in costs)
    assert vorpane.load_workbook(simple, max_work_units=total).get_cell(1, 1) == 1
    last_name = costs[-1][0]
    with pytest.raises(OSError) as caught:
        vorpane.load_workbook(simple, max_work_units=total - 1)
    assert str(caught.value) == (f"READER_WORK_BUDGET: workbook read exceeded max_work_units at {last_name} "
                                 f"({total} units; maximum is {total - 1}, raise it with "
                                 f"load_workbook(max_work_units=...))")
    with pytest.raises(OSError, match="^READER_WORK_BUDGET: workbook read exceeded max_work_units at "):
        vorpane.load_workbook(simple, max_work_units=1)


def test_cancellation(simple, tmp_path):
    handle = ReadCancellation()
    assert vorpane.load_workbook(simple, cancellation=handle).get_cell(1, 1) == 1
    handle.cancel()
    with pytest.raises(OSError, match="^READER_CANCELED: workbook read was canceled$"):
        vorpane.load_workbook(simple, cancellation=handle)
    # The flag is tested before the extension and before the file is opened.
    with pytest.raises(OSError, match="^READER_CANCELED: workbook read was canceled$"):
        vorpane.load_workbook(str(tmp_path / "missing.xls"), cancellation=handle)
    with pytest.raises(OSError, match="^READER_CANCELED: workbook read was canceled$"):
        vorpane.load_workbook(simple, cancellation=handle, timeout_ms=1)


def test_deadline(tmp_path):
    cells = "".join(row(r, *(f'<c r="{c}{r}"><v>{r}</v></c>' for c in "ABCDEFGHIJ")) for r in range(1, 20_001))
    path = write_workbook(tmp_path / "large.xlsx", [("Big", cells)])
    with pytest.raises(OSError, match="^READER_TIMEOUT: workbook read exceeded its deadline$"):
        vorpane.load_workbook(path, timeout_ms=1)
    vm = vorpane.load_workbook(path, timeout_ms=600_000)
    assert vm.get_range("J20000") == [[20000]]
