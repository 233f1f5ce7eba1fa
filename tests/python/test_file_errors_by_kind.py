"""A file that cannot be read or written raises the OSError subclass Python gives for the error
number, with errno, strerror and filename set and the path in the message, on every road."""
import errno
import os

import pytest

import vorpane

MACRO = "Sub M()\nEnd Sub\n"
AS_ROOT = os.geteuid() == 0


READ_ROADS = {
    "load_workbook": vorpane.load_workbook,
    "open_stream": lambda path: list(vorpane.open_stream(path)),
    "diagnose_macro": lambda path: vorpane.diagnose_macro(MACRO, "M", path),
}


def stream_to(path):
    with vorpane.create_stream(path) as writer:
        writer.append([1, "a"])


# Each road with the extension of the file it writes (.ods takes the other writer).
WRITE_ROADS = {
    "save_workbook": (".xlsx", lambda path: vorpane.Vm().save_workbook(path)),
    "save_workbook .ods": (".ods", lambda path: vorpane.Vm().save_workbook(path)),
    "save_workbook_fast": (".xlsx", lambda path: vorpane.Vm().save_workbook_fast(path)),
    "run_and_save": (".xlsx", lambda path: vorpane.Vm().run_and_save(MACRO, "M", path)),
    "create_stream": (".xlsx", stream_to),
}


def missing_file(tmp_path, ext=".xlsx"):
    return str(tmp_path / f"missing{ext}")


def a_directory(tmp_path, ext=".xlsx"):
    (tmp_path / f"folder{ext}").mkdir()
    return str(tmp_path / f"folder{ext}")


def unreadable_file(tmp_path, ext=".xlsx"):
    path = tmp_path / f"locked{ext}"
    vorpane.Vm().save_workbook(str(path))
    path.chmod(0)
    return str(path)


def in_missing_directory(tmp_path, ext=".xlsx"):
    return str(tmp_path / "missing" / f"out{ext}")


def read_only_target(tmp_path, ext=".xlsx"):
    path = tmp_path / f"old{ext}"
    path.write_bytes(b"old")
    path.chmod(0o444)
    return str(path)


def in_read_only_directory(tmp_path, ext=".xlsx"):
    (tmp_path / "locked").mkdir(mode=0o555)
    return str(tmp_path / "locked" / f"out{ext}")


def under_a_file(tmp_path, ext=".xlsx"):
    (tmp_path / "plain.txt").write_bytes(b"x")
    return str(tmp_path / "plain.txt" / f"out{ext}")


root_reads_it = pytest.mark.skipif(AS_ROOT, reason="root reads and writes whatever the permission bits say")

READ_CAUSES = [
    pytest.param(missing_file, FileNotFoundError, errno.ENOENT, id="missing"),
    pytest.param(a_directory, IsADirectoryError, errno.EISDIR, id="directory"),
    pytest.param(unreadable_file, PermissionError, errno.EACCES, id="no-permission", marks=root_reads_it),
]

WRITE_CAUSES = [
    pytest.param(in_missing_directory, FileNotFoundError, errno.ENOENT, id="missing-directory"),
    pytest.param(a_directory, IsADirectoryError, errno.EISDIR, id="directory"),
    # Refused from the permission bits, so as root too.
    pytest.param(read_only_target, PermissionError, errno.EACCES, id="read-only-target"),
    pytest.param(in_read_only_directory, PermissionError, errno.EACCES, id="read-only-directory", marks=root_reads_it),
    pytest.param(under_a_file, NotADirectoryError, errno.ENOTDIR, id="under-a-file"),
]


def check_raised(caught, kind, number, path):
    e = caught.value
    assert type(e) is kind
    assert (e.errno, e.filename) == (number, path)
    assert e.strerror
    assert path in str(e) and e.strerror in str(e)


@pytest.mark.parametrize("road", list(READ_ROADS))
@pytest.mark.parametrize("cause, kind, number", READ_CAUSES)
def test_reads(tmp_path, road, cause, kind, number):
    path = cause(tmp_path)
    with pytest.raises(kind) as caught:
        READ_ROADS[road](path)
    check_raised(caught, kind, number, path)


@pytest.mark.parametrize("road", list(WRITE_ROADS))
@pytest.mark.parametrize("cause, kind, number", WRITE_CAUSES)
def test_writes(tmp_path, road, cause, kind, number):
    ext, write = WRITE_ROADS[road]
    path = cause(tmp_path, ext)
    before = sorted(p.name for p in tmp_path.rglob("*"))
    with pytest.raises(kind) as caught:
        write(path)
    check_raised(caught, kind, number, path)
    # Nothing is left beside the target, and an old target keeps its bytes.
    assert sorted(p.name for p in tmp_path.rglob("*")) == before
    if cause is read_only_target:
        with open(path, "rb") as f:
            assert f.read() == b"old"


def test_the_context_stays_as_a_note(tmp_path):
    path = in_missing_directory(tmp_path)
    with pytest.raises(FileNotFoundError) as caught:
        vorpane.Vm().save_workbook(path)
    assert str(caught.value) == f"[Errno 2] No such file or directory: '{path}'"
    assert caught.value.__notes__ == [f"cannot create temporary output: {caught.value}"]


def test_other_read_failures_keep_their_message(tmp_path):
    text = tmp_path / "text.xlsx"
    text.write_text("not an archive")
    for road in READ_ROADS.values():
        with pytest.raises(OSError) as caught:
            road(str(text))
        assert type(caught.value) is OSError and caught.value.errno is None
