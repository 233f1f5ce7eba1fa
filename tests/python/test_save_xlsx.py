"""save_workbook to .xlsx and .xlsm for a workbook without a source package: the entries, their order,
methods and texts read with zipfile, the refusals made before any file exists, and round trips
through load_workbook."""
import os
import xml.etree.ElementTree as ET
import zipfile

import pytest

import vorpane
from vorpane import ExcelError, ReadCancellation, Vm

DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
OFFICE_REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PACKAGE_REL = "http://schemas.openxmlformats.org/package/2006/relationships"
SHEET_TYPE = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"


def leftovers(directory):
    return [n for n in os.listdir(directory) if ".vorpane-tmp-" in n]


def lines(z, name):
    return z.read(name).decode().splitlines()


def test_entries_order_options_and_texts(tmp_path):
    vm = Vm()
    vm.set_cell(1, 1, "text")
    vm.set_sheet("A&B")
    vm.set_cell(2, 2, 5)
    target = tmp_path / "out.xlsx"
    vm.save_workbook(str(target))
    assert os.listdir(tmp_path) == ["out.xlsx"]
    with zipfile.ZipFile(target) as z:
        infos = z.infolist()
        assert [i.filename for i in infos] == [
            "[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
            "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/sharedStrings.xml", "xl/styles.xml"]
        for i in infos:
            assert (i.compress_type, i.date_time, i.extra) == (zipfile.ZIP_DEFLATED, (1980, 1, 1, 0, 0, 0), b"")
            # Level 1 deflate is flagged as the fast variant in the general purpose bits.
            assert i.flag_bits & 0b110 == 0b100, i.filename
        assert lines(z, "[Content_Types].xml") == [
            DECL,
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">',
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>',
            '<Default Extension="xml" ContentType="application/xml"/>',
            '<Override PartName="/xl/workbook.xml" '
            'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>',
            f'<Override PartName="/xl/worksheets/sheet1.xml" ContentType="{SHEET_TYPE}"/>',
            f'<Override PartName="/xl/worksheets/sheet2.xml" ContentType="{SHEET_TYPE}"/>',
            '<Override PartName="/xl/sharedStrings.xml" '
            'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>',
            '<Override PartName="/xl/styles.xml" '
            'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>',
            "</Types>"]
        assert lines(z, "_rels/.rels") == [
            DECL, f'<Relationships xmlns="{PACKAGE_REL}">',
            f'<Relationship Id="rId1" Type="{OFFICE_REL}/officeDocument" Target="xl/workbook.xml"/>',
            "</Relationships>"]
        assert lines(z, "xl/workbook.xml") == [
            f'<workbook xmlns="{MAIN}" xmlns:r="{OFFICE_REL}">', "<sheets>",
            '<sheet name="Sheet1" sheetId="1" r:id="rId1"/>',
            '<sheet name="A&amp;B" sheetId="2" r:id="rId2"/>', "</sheets>", "</workbook>"]
        assert lines(z, "xl/_rels/workbook.xml.rels") == [
            DECL, f'<Relationships xmlns="{PACKAGE_REL}">',
            f'<Relationship Id="rId1" Type="{OFFICE_REL}/worksheet" Target="worksheets/sheet1.xml"/>',
            f'<Relationship Id="rId2" Type="{OFFICE_REL}/worksheet" Target="worksheets/sheet2.xml"/>',
            f'<Relationship Id="rId3" Type="{OFFICE_REL}/sharedStrings" Target="sharedStrings.xml"/>',
            f'<Relationship Id="rId4" Type="{OFFICE_REL}/styles" Target="styles.xml"/>',
            "</Relationships>"]
        styles = z.read("xl/styles.xml")
        assert len(styles) == 428 and styles.count(b"\n") == 9


def test_xlsm_declares_the_macro_enabled_type(tmp_path):
    Vm().save_workbook_fast(str(tmp_path / "Book.XLSM"))
    with zipfile.ZipFile(tmp_path / "Book.XLSM") as z:
        assert ('<Override PartName="/xl/workbook.xml" '
                'ContentType="application/vnd.ms-excel.sheet.macroEnabled.main+xml"/>') in lines(z, "[Content_Types].xml")
        assert not any(n.startswith("xl/vbaProject") for n in z.namelist())
    assert vorpane.load_workbook(str(tmp_path / "Book.XLSM")).sheet_names() == ["sheet1"]


@pytest.mark.parametrize("cells,extra,method", [
    (10_000, None, zipfile.ZIP_STORED),
    (10_000, "text", zipfile.ZIP_DEFLATED),
    (9_999, None, zipfile.ZIP_DEFLATED),
])
def test_large_plain_sheets_are_stored(tmp_path, cells, extra, method):
    vm = Vm()
    values = [[r * 0.5 if r % 3 else (True if r % 2 else r)] for r in range(1, cells + 1)]
    vm.set_range(f"A1:A{cells}", values)
    if extra is not None:
        vm.set_cell(1, 2, extra)
    target = tmp_path / "big.xlsx"
    vm.save_workbook(str(target))
    with zipfile.ZipFile(target) as z:
        assert z.getinfo("xl/worksheets/sheet1.xml").compress_type == method
        assert z.getinfo("xl/sharedStrings.xml").compress_type == zipfile.ZIP_DEFLATED
    back = vorpane.load_workbook(str(target))
    assert back.get_cell(cells, 1) == values[-1][0]


def test_round_trip_of_values_formulas_styles_tables_filters_and_validations(tmp_path):
    vm = Vm()
    vm.set_sheet("Data")
    vm.set_range("A1:C4", [["Name", "Qty", "Price"], ["a", 1, 2.5], ["b", 2, -0.1], ["c", 3, 1e-7]])
    vm.create_table("A1:C4", name="Sales", style_name="TableStyleMedium2")
    vm.set_table_equality_filter("Sales", 0, ["a", "b"])
    vm.set_sheet("Other")
    vm.set_range("A1:B3", [["h1", "h2"], [1, 2], [3, 4]])
    vm.add_autofilter("A1:B3")
    vm.set_equality_filter(1, ["2"])
    vm.add_data_validation("D1:D5", "whole", operator="between", formula1="1", formula2="9")
    values = [True, False, ExcelError("#N/A"), ExcelError("#DIV/0!"), 2**53, 1.7976931348623157e308,
              " lead & <trail> ", "line\nbreak\ttab", "_x0041_", "ünïcödé ✓"]
    for col, value in enumerate(values, start=1):
        vm.set_cell(5, col, value)
    vm.set_cell_formula(6, 1, "=SUM(A2:A3)")
    vm.set_cell_formula(6, 2, '=IF(A6>3,"big","small")')
    vm.set_number_format("A6", "0.000%")
    vm.set_style("B2", font={"bold": True}, fill={"color": "FF0000"})
    vm.recalculate()
    target = tmp_path / "round.xlsx"
    vm.save_workbook(str(target))

    back = vorpane.load_workbook(str(target))
    assert back.sheet_names() == vm.sheet_names()
    for sheet in ("Data", "Other", "sheet1"):
        vm.set_sheet(sheet)
        back.set_sheet(sheet)
        assert back.cells() == vm.cells(), sheet
    # The reader keeps formulas as the file writes them, without the "=".
    assert back.get_range_formulas("A6:B6", sheet="Other") == [["=SUM(A2:A3)", '=IF(A6>3,"big","small")']]
    assert back.tables(sheet="Data") == [dict(vm.tables(sheet="Data")[0], columns=[
        dict(c, id=str(i)) for i, c in enumerate(vm.tables(sheet="Data")[0]["columns"], start=1)])]
    assert back.autofilter(sheet="Other") == vm.autofilter(sheet="Other")
    assert back.data_validations(sheet="Other") == vm.data_validations(sheet="Other")
    back.set_sheet("Other")
    assert back.get_cell_number_format(6, 1) == "0.000%"
    with zipfile.ZipFile(target) as z:
        sheet = z.read("xl/worksheets/sheet3.xml").decode()
        assert '<row r="3" hidden="1">' in sheet  # the filter hides the row without a 2
        assert 'r:id="rId1"/></tableParts>' in z.read("xl/worksheets/sheet2.xml").decode()
        assert z.namelist()[-2:] == ["xl/tables/table1.xml", "xl/worksheets/_rels/sheet2.xml.rels"]
        styles = z.read("xl/styles.xml").decode()
        assert 'formatCode="0.000%"' in styles and "FFFF0000" in styles
        for name in z.namelist():  # every part is well-formed XML
            ET.fromstring(z.read(name))


def test_workbook_loaded_from_ods_keeps_its_merges(tmp_path):
    source = tmp_path / "in.ods"
    with zipfile.ZipFile(source, "w") as z:
        z.writestr("mimetype", "application/vnd.oasis.opendocument.spreadsheet")
        z.writestr("content.xml",
                   '<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
                   'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
                   'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:spreadsheet>'
                   '<table:table table:name="Merged"><table:table-row>'
                   '<table:table-cell table:number-columns-spanned="2" table:number-rows-spanned="2" '
                   'office:value-type="float" office:value="7"/><table:covered-table-cell/></table:table-row>'
                   '</table:table></office:spreadsheet></office:body></office:document-content>')
    vm = vorpane.load_workbook(str(source))
    target = tmp_path / "out.xlsx"
    vm.save_workbook(str(target))
    with zipfile.ZipFile(target) as z:
        assert '<mergeCells count="1">\n<mergeCell ref="A1:B2"/>\n</mergeCells>' in z.read(
            "xl/worksheets/sheet1.xml").decode()
    assert vorpane.load_workbook(str(target)).cells() == {(1, 1): 7}


def test_tables_with_clashing_names_are_written_apart(tmp_path):
    vm = Vm()
    vm.set_range("A1:B2", [["a", "b"], [1, 2]])
    vm.set_range("D1:E2", [["c", "d"], [3, 4]])
    vm.create_table("A1:B2", name="Data")
    vm.create_table("D1:E2", name="DATA")
    target = tmp_path / "out.xlsx"
    vm.save_workbook(str(target))
    assert [t["name"] for t in vm.tables()] == ["Data", "DATA"]
    assert [(t["name"], t["display_name"]) for t in vorpane.load_workbook(str(target)).tables()] == [
        ("Data", "Data"), ("DATA_2", "DATA_2")]


# Names the sheet rules refuse never get this far (set_sheet refuses them); a control character,
# which no file can hold, is refused by the save.
@pytest.mark.parametrize("name,message", [
    ("bad\x01", "cannot save: the name of sheet 2 contains a character that cannot be written to XML (U+0001)"),
])
def test_sheet_names_other_programs_refuse_are_refused_before_any_file(tmp_path, name, message):
    vm = Vm()
    vm.set_sheet(name)
    target = tmp_path / "out.xlsx"
    target.write_bytes(b"old")
    with pytest.raises(OSError) as info:
        vm.save_workbook(str(target))
    assert str(info.value) == message
    assert target.read_bytes() == b"old" and leftovers(tmp_path) == []


def test_cancelled_save_creates_nothing(tmp_path):
    vm = Vm()
    cancel = ReadCancellation()
    vm.set_cancellation(cancel)
    cancel.cancel()
    with pytest.raises(OSError) as info:
        vm.save_workbook(str(tmp_path / "out.xlsx"))
    assert str(info.value) == "CANCELED: workbook save was canceled"
    assert os.listdir(tmp_path) == []


def test_failing_style_pass_leaves_no_file(tmp_path):
    vm = Vm()
    vm.set_style("A1", named_style="Missing")
    with pytest.raises(OSError) as info:
        vm.save_workbook(str(tmp_path / "out.xlsx"))
    assert str(info.value) == "named style 'Missing' not found in this file's <cellStyles>"
    assert os.listdir(tmp_path) == []
