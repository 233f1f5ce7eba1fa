"""save_workbook and save_workbook_fast: the extension rule, the ODS package read back with zipfile
and an XML parser, and publishing through a temporary file beside the target."""
import os
import stat
import xml.etree.ElementTree as ET
import zipfile

import pytest

from vorpane import ExcelError, Vm, load_workbook

OFFICE = "urn:oasis:names:tc:opendocument:xmlns:office:1.0"
TABLE = "urn:oasis:names:tc:opendocument:xmlns:table:1.0"
TEXT = "urn:oasis:names:tc:opendocument:xmlns:text:1.0"
UNSUPPORTED = "unsupported output extension; use .xlsx, .xlsm, or .ods"


def q(ns, name):
    return f"{{{ns}}}{name}"


def tables(path):
    """{table name: [[cell, ...] per row]}, each cell (value-type, office:value or boolean-value,
    paragraph text) or None for an empty cell, repeat counts expanded."""
    with zipfile.ZipFile(path) as z:
        root = ET.fromstring(z.read("content.xml"))
    out = {}
    for t in root.iter(q(TABLE, "table")):
        rows = []
        for r in t.findall(q(TABLE, "table-row")):
            cells = []
            for c in r.findall(q(TABLE, "table-cell")):
                kind = c.get(q(OFFICE, "value-type"))
                p = c.find(q(TEXT, "p"))
                cell = None if kind is None else (
                    kind, c.get(q(OFFICE, "value")) or c.get(q(OFFICE, "boolean-value")), p.text or "")
                cells += [cell] * int(c.get(q(TABLE, "number-columns-repeated"), "1"))
            rows += [cells] * int(r.get(q(TABLE, "number-rows-repeated"), "1"))
        out[t.get(q(TABLE, "name"))] = rows
    return out


def leftovers(directory):
    return [n for n in os.listdir(directory) if ".vorpane-tmp-" in n]


# --- extension rule -------------------------------------------------------------------------------

@pytest.mark.parametrize("name", ["book.", ".xlsx", "book", "book.csv", "book.xlsx.bak", ".."])
def test_unsupported_extensions_touch_nothing(tmp_path, name):
    with pytest.raises(OSError) as info:
        Vm().save_workbook(f"{tmp_path}/{name}")
    assert str(info.value) == UNSUPPORTED
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("name", ["out.ods", "out.ODS", "out.Ods"])
def test_ods_extension_in_any_case_writes_ods(tmp_path, name):
    vm = Vm()
    vm.set_cell(1, 1, 5)
    for save in (vm.save_workbook, vm.save_workbook_fast):
        target = tmp_path / name
        assert save(str(target)) is None
        assert zipfile.ZipFile(target).read("mimetype") == b"application/vnd.oasis.opendocument.spreadsheet"


@pytest.mark.parametrize("name", ["Book.XLSX", "book.Xlsm"])
def test_package_extensions_pass_the_check(tmp_path, name):
    Vm().save_workbook(str(tmp_path / name))
    assert os.listdir(tmp_path) == [name]
    assert zipfile.ZipFile(tmp_path / name).namelist()[0] == "[Content_Types].xml"


def test_path_must_be_a_path(tmp_path):
    with pytest.raises(TypeError, match="must be str, bytes or os.PathLike, not int"):
        Vm().save_workbook(7)
    Vm().save_workbook(tmp_path / "out.ods")
    assert os.listdir(tmp_path) == ["out.ods"]


def test_path_with_a_nul_character_is_refused_before_any_file(tmp_path):
    vm = Vm()
    for save in (vm.save_workbook, vm.save_workbook_fast):
        with pytest.raises(ValueError) as caught:
            save(f"{tmp_path}/out.ods\0.ods")
        assert str(caught.value) == "embedded null character"
    assert os.listdir(tmp_path) == []


# --- the ODS package ------------------------------------------------------------------------------

def test_package_layout(tmp_path):
    target = tmp_path / "out.ods"
    Vm().save_workbook(str(target))
    with zipfile.ZipFile(target) as z:
        infos = z.infolist()
        assert [i.filename for i in infos] == ["mimetype", "META-INF/manifest.xml", "content.xml"]
        assert [i.compress_type for i in infos] == [zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED, zipfile.ZIP_DEFLATED]
        assert {i.date_time for i in infos} == {(1980, 1, 1, 0, 0, 0)}
        assert z.read("META-INF/manifest.xml").decode().splitlines() == [
            '<?xml version="1.0" encoding="UTF-8"?>',
            '<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"'
            ' manifest:version="1.2">',
            ' <manifest:file-entry manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"'
            ' manifest:version="1.2" manifest:full-path="/"/>',
            ' <manifest:file-entry manifest:media-type="text/xml" manifest:full-path="content.xml"/>',
            "</manifest:manifest>",
        ]
        content = z.read("content.xml").decode()
    # An empty sheet is a table with no rows.
    assert '<table:table table:name="Sheet1">\n</table:table>\n' in content
    assert content.endswith("</office:spreadsheet></office:body>\n</office:document-content>\n")
    # The mimetype entry is first and stored, so its text stands at a fixed offset.
    assert target.read_bytes()[30:38] == b"mimetype"


def test_values_and_table_order(tmp_path):
    vm = Vm()
    vm.set_sheet("Summary")
    vm.set_cell(2, 3, "<a & b>\tc\nd")
    vm.set_sheet("Data")
    values = [42, 0.1, True, False, ExcelError("#N/A"), -0.0, 1e21, 1e-7, 2.0]
    for col, v in enumerate(values, start=1):
        vm.set_cell(1, col, v)
    vm.set_cell_formula(2, 1, "=1+2")
    vm.recalculate()
    target = tmp_path / "out.ods"
    vm.save_workbook(str(target))
    t = tables(target)
    # Tables in tab order, under the names the sheets were given.
    assert list(t) == ["Sheet1", "Summary", "Data"]
    f = lambda s: ("float", s, s)
    assert t["Data"][0] == [
        f("42"), f("0.1"), ("boolean", "true", "TRUE"), ("boolean", "false", "FALSE"),
        ("string", None, "#N/A"), f("-0"), f("1" + "0" * 21), f("0.0000001"), f("2")]
    # A formula is written with its value.
    assert t["Data"][1] == [f("3")] + [None] * 8
    assert 'table:formula="of:=1+2"' in zipfile.ZipFile(target).read("content.xml").decode()
    # Only stored cells count: C2 gives two rows of three cells. A text's lines are paragraphs, and
    # its tab an element (the first paragraph's text is shown here).
    assert t["Summary"] == [[None] * 3, [None, None, ("string", None, "<a & b>")]]
    assert t["Sheet1"] == []


def test_floats_read_back_exactly_in_positional_notation(tmp_path):
    values = [5e-324, 1.7976931348623157e308, 123456.789, -1.5, 0.30000000000000004, 2.5e-10, 1e16 + 2]
    vm = Vm()
    for col, v in enumerate(values, start=1):
        vm.set_cell(1, col, v)
    target = tmp_path / "out.ods"
    vm.save_workbook(str(target))
    for v, (kind, value, text) in zip(values, tables(target)["Sheet1"][0]):
        assert kind == "float" and value == text and "e" not in value.lower() and float(value) == v


def test_large_table_uses_repeat_counts(tmp_path):
    vm = Vm()
    vm.set_cell(1, 1, 1)
    vm.set_cell(5, 2, 2)
    vm.set_cell(6, 2, None)
    vm.set_cell(1_048_576, 16_384, 3)
    target = tmp_path / "big.ods"
    vm.save_workbook(str(target))
    content = zipfile.ZipFile(target).read("content.xml").decode()
    assert len(content) < 4096
    root = ET.fromstring(content)
    rows = root.find(f".//{q(TABLE, 'table')}").findall(q(TABLE, "table-row"))
    shape = [(r.get(q(TABLE, "number-rows-repeated")),
              [(c.get(q(OFFICE, "value")), c.get(q(TABLE, "number-columns-repeated")))
               for c in r.findall(q(TABLE, "table-cell"))]) for r in rows]
    assert shape == [
        (None, [("1", None), (None, "16383")]),
        ("3", [(None, "16384")]),
        (None, [(None, None), ("2", None), (None, "16382")]),
        # A stored cell without a value still counts as a row with a stored cell.
        (None, [(None, "16384")]),
        ("1048569", [(None, "16384")]),
        (None, [(None, "16383"), ("3", None)]),
    ]


@pytest.mark.parametrize("text,code", [("\x07", "0007"), ("a\x0bb", "000B"), ("\x0c", "000C"), ("\x00", "0000"),
                                       ("\x1f", "001F"), ("\ufffe", "FFFE"), ("x\uffff", "FFFF")])
def test_text_xml_cannot_hold_fails_before_any_file(tmp_path, text, code):
    vm = Vm()
    vm.set_sheet("Data")
    vm.set_cell(3, 2, text)
    target = tmp_path / "out.ods"
    target.write_bytes(b"old")
    with pytest.raises(OSError) as info:
        vm.save_workbook(str(target))
    assert str(info.value) == f"cannot save: cell Data!B3 contains a character that cannot be written to XML (U+{code})"
    assert target.read_bytes() == b"old" and leftovers(tmp_path) == []


def test_characters_written_as_references_come_back(tmp_path):
    vm = Vm()
    text = "a\rb\x7fc\x85d\x9fe\tf\ng"
    vm.set_cell(1, 1, text)
    vm.set_sheet("Tab\tName")
    target = tmp_path / "out.ods"
    vm.save_workbook(str(target))
    raw = zipfile.ZipFile(target).read("content.xml").decode()
    assert "a&#13;b&#127;c&#133;d&#159;e<text:tab/>f</text:p><text:p>g" in raw
    assert 'table:name="Tab&#9;Name"' in raw
    assert "Tab\tName" in tables(target)
    assert load_workbook(str(target)).get_range("A1", sheet="sheet1") == [[text]]


def test_sheet_name_xml_cannot_hold(tmp_path):
    vm = Vm()
    vm.set_sheet("bad\x01name")
    with pytest.raises(OSError) as info:
        vm.save_workbook(str(tmp_path / "out.ods"))
    assert str(info.value) == ("cannot save: the name of sheet 2 contains a character that cannot be written "
                               "to XML (U+0001)")
    assert os.listdir(tmp_path) == []


# --- publishing -----------------------------------------------------------------------------------

def saved_vm():
    vm = Vm()
    vm.set_cell(1, 1, "new")
    return vm


def test_existing_target_is_replaced_with_its_permissions(tmp_path):
    target = tmp_path / "out.ods"
    target.write_bytes(b"old")
    os.chmod(target, 0o640)
    saved_vm().save_workbook(str(target))
    assert stat.S_IMODE(os.stat(target).st_mode) == 0o640
    assert tables(target)["Sheet1"] == [[("string", None, "new")]]
    assert leftovers(tmp_path) == []


def test_read_only_target_is_refused(tmp_path):
    # The test is made on the permission bits, so it holds for root too.
    target = tmp_path / "out.ods"
    target.write_bytes(b"old")
    os.chmod(target, 0o444)
    with pytest.raises(PermissionError) as info:
        saved_vm().save_workbook(str(target))
    assert str(info.value) == f"[Errno 13] refusing to overwrite a read-only output path: '{target}'"
    assert target.read_bytes() == b"old" and leftovers(tmp_path) == []


def test_symbolic_links_on_the_path_are_refused(tmp_path):
    real = tmp_path / "real"
    real.mkdir()
    (tmp_path / "linked").symlink_to(real)
    (real / "old.ods").write_bytes(b"old")
    (tmp_path / "link.ods").symlink_to(real / "old.ods")
    for target in (tmp_path / "linked" / "out.ods", tmp_path / "link.ods"):
        with pytest.raises(OSError) as info:
            saved_vm().save_workbook(str(target))
        assert str(info.value) == "refusing to overwrite a symbolic-link output path"
    assert sorted(os.listdir(real)) == ["old.ods"] and (real / "old.ods").read_bytes() == b"old"
    assert leftovers(tmp_path) == []


def test_missing_directory(tmp_path):
    target = tmp_path / "missing" / "out.ods"
    with pytest.raises(FileNotFoundError) as info:
        saved_vm().save_workbook(str(target))
    assert info.value.filename == str(target)


def test_directory_target_cannot_be_replaced(tmp_path):
    target = tmp_path / "out.ods"
    target.mkdir()
    with pytest.raises(IsADirectoryError) as info:
        saved_vm().save_workbook(str(target))
    assert info.value.filename == str(target)
    assert target.is_dir() and leftovers(tmp_path) == []


def test_temporary_names_counters(tmp_path):
    pid = os.getpid()
    for n in range(99):
        (tmp_path / f".out.ods.vorpane-tmp-{pid}-{n}.ods").write_bytes(b"")
    saved_vm().save_workbook(str(tmp_path / "out.ods"))  # uses counter 99
    assert len(leftovers(tmp_path)) == 99
    (tmp_path / f".out.ods.vorpane-tmp-{pid}-99.ods").write_bytes(b"")
    with pytest.raises(OSError) as info:
        saved_vm().save_workbook(str(tmp_path / "out.ods"))
    assert str(info.value) == "cannot allocate a unique temporary output path"
    assert len(leftovers(tmp_path)) == 100


def test_relative_target_in_current_directory(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    saved_vm().save_workbook_fast("Out.ods")
    assert os.listdir(tmp_path) == ["Out.ods"]
