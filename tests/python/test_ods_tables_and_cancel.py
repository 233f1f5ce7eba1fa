""".ods tables that one sheet would share, or more of them than a workbook holds, are refused at
load; a read's budget reaches into the content walk; an .ods save that is cancelled leaves the
target as it was and no temporary file behind."""
import os
import zipfile

import pytest

import vorpane
from vorpane import ReadCancellation, Vm

OFFICE = "urn:oasis:names:tc:opendocument:xmlns:office:1.0"
TABLE = "urn:oasis:names:tc:opendocument:xmlns:table:1.0"


def write_ods(path, tables):
    body = "".join(f'<table:table table:name="{name}"><table:table-row><table:table-cell '
                   f'office:value-type="float" office:value="{i}"/></table:table-row></table:table>'
                   for i, name in enumerate(tables))
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("mimetype", "application/vnd.oasis.opendocument.spreadsheet")
        z.writestr("content.xml", f'<office:document-content xmlns:office="{OFFICE}" xmlns:table="{TABLE}">'
                                  f'<office:body><office:spreadsheet>{body}</office:spreadsheet></office:body>'
                                  '</office:document-content>')
    return str(path)


@pytest.mark.parametrize("tables, message", [
    (["Sales", "Costs", "SALES"], "ods tables 'Sales' and 'SALES' have names that differ only in letter case"),
    (["Data", "Data"], "ods file has two tables named 'Data'"),
    (["Straße", "STRAßE"], "ods tables 'Straße' and 'STRAßE' have names that differ only in letter case"),
])
def test_tables_one_sheet_would_share_are_refused(tmp_path, tables, message):
    with pytest.raises(OSError) as info:
        vorpane.load_workbook(write_ods(tmp_path / "clash.ods", tables))
    assert str(info.value) == message


def test_tables_that_differ_load_as_separate_sheets(tmp_path):
    vm = vorpane.load_workbook(write_ods(tmp_path / "fine.ods", ["Sales", "Sales 2", "sales_"]))
    assert vm.sheet_names() == ["sales", "sales 2", "sales_"]
    assert [vm.get_sheet(n) for n in vm.sheet_names()] == [{(1, 1): 0}, {(1, 1): 1}, {(1, 1): 2}]


def test_more_tables_than_a_workbook_holds_are_refused(tmp_path):
    assert len(vorpane.load_workbook(write_ods(tmp_path / "most.ods", [f"T{i}" for i in range(2148)])).sheet_names()) == 2148
    with pytest.raises(OSError, match=r"^workbook has too many sheets \(2149; maximum is 2148\)$"):
        vorpane.load_workbook(write_ods(tmp_path / "many.ods", [f"T{i}" for i in range(2149)]))


def test_the_read_budget_covers_the_content(tmp_path):
    path = write_ods(tmp_path / "some.ods", [f"T{i}" for i in range(300)])
    handle = ReadCancellation()
    assert len(vorpane.load_workbook(path, cancellation=handle, timeout_ms=60_000).sheet_names()) == 300
    handle.cancel()
    with pytest.raises(OSError, match="^READER_CANCELED: workbook read was canceled$"):
        vorpane.load_workbook(path, cancellation=handle)


def test_a_cancelled_ods_save_leaves_the_target(tmp_path):
    vm = Vm()
    vm.set_cell(1, 1, "new")
    vm.set_sheet("Other")
    vm.set_cell(2, 2, 5)
    target = tmp_path / "book.ods"
    target.write_bytes(b"old")
    handle = ReadCancellation()
    vm.set_cancellation(handle)
    handle.cancel()
    for save in (vm.save_workbook, vm.save_workbook_fast):
        with pytest.raises(OSError, match="^CANCELED: workbook save was canceled$"):
            save(str(target))
    assert target.read_bytes() == b"old" and os.listdir(tmp_path) == ["book.ods"]
    vm.set_cancellation(None)
    vm.save_workbook(str(target))
    with zipfile.ZipFile(target) as z:
        assert z.namelist() == ["mimetype", "META-INF/manifest.xml", "content.xml"]
        assert z.getinfo("mimetype").compress_type == zipfile.ZIP_STORED
    back = vorpane.load_workbook(str(target))
    assert sorted(back.sheet_names()) == ["other", "sheet1"] and back.get_sheet("Other") == {(2, 2): 5}


def write_ods_content(path, body):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("mimetype", "application/vnd.oasis.opendocument.spreadsheet")
        z.writestr("content.xml", f'<office:document-content xmlns:office="{OFFICE}" xmlns:table="{TABLE}">'
                                  f'<office:body><office:spreadsheet>{body}</office:spreadsheet></office:body>'
                                  '</office:document-content>')
    return str(path)


REPEATED_TABLE = ('<table:table table:name="T{}"><table:table-row table:number-rows-repeated="300">'
                  '<table:table-cell table:number-columns-repeated="16384" office:value-type="float" '
                  'office:value="1"/></table:table-row></table:table>')


@pytest.mark.parametrize("tables, kwargs, message", [
    # Each table stays under the sheet limit; together they pass the workbook's cells.
    (50, {}, "workbook has too many cells: 24576000 (maximum is 20000000)"),
    # The cells repeats make are work, as the same cells written out would be.
    (1, {"max_work_units": 1_000_000},
     "READER_WORK_BUDGET: workbook read exceeded max_work_units at content.xml"),
])
def test_cells_made_by_repeats_count_against_the_read_budget(tmp_path, tables, kwargs, message):
    path = write_ods_content(tmp_path / "repeats.ods", "".join(REPEATED_TABLE.format(i) for i in range(tables)))
    assert os.path.getsize(path) < 2000
    with pytest.raises(OSError) as info:
        vorpane.load_workbook(path, **kwargs)
    assert str(info.value).startswith(message)


def test_repeats_within_the_budget_make_every_cell_and_empty_ones_none(tmp_path):
    body = ('<table:table table:name="S"><table:table-row table:number-rows-repeated="3">'
            '<table:table-cell table:number-columns-repeated="2" office:value-type="float" office:value="7"/>'
            '<table:table-cell table:number-columns-repeated="16382"/></table:table-row>'
            '<table:table-row><table:table-cell office:value-type="string"><text:p>x</text:p></table:table-cell>'
            '</table:table-row>'
            '<table:table-row table:number-rows-repeated="1048572"><table:table-cell '
            'table:number-columns-repeated="16384"/></table:table-row></table:table>')
    body = body.replace("<text:p>", '<text:p xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0">')
    vm = vorpane.load_workbook(write_ods_content(tmp_path / "fill.ods", body))
    assert vm.get_sheet("s") == {**{(r, c): 7 for r in (1, 2, 3) for c in (1, 2)}, (4, 1): "x"}
