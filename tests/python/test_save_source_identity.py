"""A save copies the parts it does not regenerate out of the file the workbook was loaded from, so it
refuses a source that is no longer that file (replaced, rewritten or touched since the load) with an
OSError naming it, and leaves the target as it was. Parts copied raw keep their stored bytes, method,
checksum, time and name."""
import os
import zipfile

import pytest

import vorpane

from xlsx_parts import package, write


def source_with(tmp_path, name, value):
    sheet = f'<sheetData><row r="1"><c r="A1"><v>{value}</v></c></row></sheetData>'
    return write(tmp_path / name, package({"Data": sheet}, extra_parts={"xl/media/image1.png": "first image"}))


def replace_with_other_file(path, tmp_path):
    other = source_with(tmp_path, "other.xlsx", 2)
    os.replace(other, path)


def rewrite_in_place(path, tmp_path):
    data = open(path, "rb").read()
    with open(path, "r+b") as f:  # same inode, other bytes
        f.truncate(0)
        f.write(data + b"\0")


def rewrite_in_place_keeping_size_and_times(path, tmp_path):
    # Another workbook of the same size over the loaded one, same inode, its times put back: only
    # what the file holds tells it apart.
    st = os.stat(path)
    other = source_with(tmp_path, "other.xlsx", 2)
    data = open(other, "rb").read()
    os.remove(other)
    assert len(data) == st.st_size
    with open(path, "r+b") as f:
        f.write(data)
    os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns))
    assert (os.stat(path).st_ino, os.stat(path).st_mtime_ns) == (st.st_ino, st.st_mtime_ns)


def touch_only(path, tmp_path):
    st = os.stat(path)
    os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns + 5_000_000_000))


@pytest.mark.parametrize("change", [replace_with_other_file, rewrite_in_place, rewrite_in_place_keeping_size_and_times,
                                    touch_only])
def test_a_source_changed_after_the_load_is_refused(tmp_path, change):
    source = source_with(tmp_path, "book.xlsx", 1)
    vm = vorpane.load_workbook(str(source))
    target = tmp_path / "out.xlsx"
    target.write_bytes(b"previous target")
    change(str(source), tmp_path)
    with pytest.raises(OSError) as raised:
        vm.save_workbook(str(target))
    assert str(source) in str(raised.value) and "changed since it was loaded" in str(raised.value)
    assert target.read_bytes() == b"previous target"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["book.xlsx", "out.xlsx"]


def test_an_unchanged_source_saves_and_forks_share_its_identity(tmp_path):
    source = source_with(tmp_path, "book.xlsx", 1)
    vm = vorpane.load_workbook(str(source))
    vm.set_cell(2, 1, "more")
    vm.fork().save_workbook_fast(str(tmp_path / "fork.xlsx"))
    vm.save_workbook(str(tmp_path / "out.xlsx"))
    with zipfile.ZipFile(tmp_path / "out.xlsx") as z:
        assert z.read("xl/media/image1.png") == b"first image"
    assert vorpane.load_workbook(str(tmp_path / "out.xlsx")).get_cell(2, 1) == "more"


def test_saving_over_the_source_again_and_again_keeps_working(tmp_path):
    source = source_with(tmp_path, "book.xlsx", 1)
    vm = vorpane.load_workbook(source)
    for row in (2, 3):
        vm.set_cell(row, 1, row * 10)
        vm.save_workbook(source)
    again = vorpane.load_workbook(source)
    assert again.get_range("A1:A3") == [[1], [20], [30]]
    with zipfile.ZipFile(source) as z:
        assert z.read("xl/media/image1.png") == b"first image"
    # Somebody else's file put there afterwards is refused as before.
    replace_with_other_file(source, tmp_path)
    with pytest.raises(OSError, match="changed since it was loaded"):
        vm.save_workbook(source)


def test_raw_copies_keep_their_stored_form(tmp_path):
    parts = package({"Data": '<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>'})
    source = tmp_path / "book.xlsx"
    kept = {  # name -> (method, bytes)
        "xl/media/image1.png": (zipfile.ZIP_STORED, os.urandom(70_000)),
        "xl/media/bild-ä.bin": (zipfile.ZIP_DEFLATED, b"abc" * 50_000),
        "customXml/item1.xml": (zipfile.ZIP_DEFLATED, b"<a>" + b"x" * 1000 + b"</a>"),
    }
    with zipfile.ZipFile(source, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts.items():
            z.writestr(name, text)
        for name, (method, data) in kept.items():
            info = zipfile.ZipInfo(name, date_time=(2021, 3, 4, 5, 6, 8))
            info.compress_type = method
            z.writestr(info, data)
    vm = vorpane.load_workbook(str(source))
    vm.save_workbook(str(tmp_path / "out.xlsx"))
    with zipfile.ZipFile(source) as before, zipfile.ZipFile(tmp_path / "out.xlsx") as after:
        assert after.testzip() is None
        for name, (method, data) in kept.items():
            old, new = before.getinfo(name), after.getinfo(name)
            assert (new.compress_type, new.CRC, new.compress_size, new.file_size, new.date_time) == \
                (old.compress_type, old.CRC, old.compress_size, old.file_size, old.date_time) == \
                (method, old.CRC, old.compress_size, len(data), (2021, 3, 4, 5, 6, 8))
            assert after.read(name) == data
