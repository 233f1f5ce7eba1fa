"""A save killed before it could publish or delete its temporary file leaves it behind; the next save
into the same folder removes such files when the process named in them is gone, and nothing else:
not a live process's file, not a name that only looks like one, not a link or a folder."""
import os
import subprocess
import sys

import vorpane


def dead_pid():
    child = subprocess.Popen([sys.executable, "-c", "pass"])
    child.wait()
    return child.pid


def test_next_save_removes_only_stale_temp_files_of_dead_writers(tmp_path):
    dead = dead_pid()
    live = subprocess.Popen([sys.executable, "-c", "import time; time.sleep(60)"])
    try:
        stale = [f".book.xlsx.vorpane-tmp-{dead}-0.xlsx", f".other.ods.vorpane-tmp-{dead}-99.ODS",
                 f".data.vorpane-tmp-{dead}-3.tmp", f"..vorpane-tmp-{dead}-0.xlsm"]
        kept = [f".book.xlsx.vorpane-tmp-{live.pid}-0.xlsx", f".book.xlsx.vorpane-tmp-{os.getpid()}-0.xlsx",
                f"book.xlsx.vorpane-tmp-{dead}-0.xlsx", f".book.xlsx.vorpane-tmp-{dead}-0.txt",
                f".book.xlsx.vorpane-tmp-{dead}-100.xlsx", f".book.xlsx.vorpane-tmp-0{dead}-0.xlsx",
                f".book.xlsx.vorpane-tmp-{dead}-0.xlsx.bak", f".book.xlsx.vorpane-tmp--0.xlsx",
                f".vorpane-tmp-{dead}-0.xlsx", "report.xlsx"]
        for name in stale + kept:
            (tmp_path / name).write_bytes(b"x")
        elsewhere = tmp_path / "elsewhere.txt"
        elsewhere.write_bytes(b"keep me")
        link = tmp_path / f".link.xlsx.vorpane-tmp-{dead}-1.xlsx"
        link.symlink_to(elsewhere)
        folder = tmp_path / f".dir.xlsx.vorpane-tmp-{dead}-2.xlsx"
        folder.mkdir()

        vm = vorpane.Vm()
        vm.set_cell(1, 1, 1)
        vm.save_workbook(str(tmp_path / "new.xlsx"))

        left = sorted(p.name for p in tmp_path.iterdir())
        assert left == sorted(kept + ["new.xlsx", "elsewhere.txt", link.name, folder.name])
        assert elsewhere.read_bytes() == b"keep me"
    finally:
        live.kill()
        live.wait()


def test_stale_files_in_another_folder_are_left_alone(tmp_path):
    (tmp_path / "a").mkdir()
    (tmp_path / "b").mkdir()
    stale = tmp_path / "a" / f".book.xlsx.vorpane-tmp-{dead_pid()}-0.xlsx"
    stale.write_bytes(b"x")
    vm = vorpane.Vm()
    vm.save_workbook(str(tmp_path / "b" / "out.xlsx"))
    assert stale.exists()
    vm.save_workbook(str(tmp_path / "a" / "out.xlsx"))
    assert not stale.exists()
