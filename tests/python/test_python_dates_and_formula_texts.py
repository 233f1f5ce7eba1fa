"""Values that cross from Python and back keep what they are: dates and times go in as serials of
the workbook's date system, with Excel's default date or time format, and come back as they went in;
formula texts read back in one form, with their leading '=', whatever wrote them."""
import datetime as dt
import zipfile

import pytest

import vorpane
from xlsx_parts import CONTENT_TYPES

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def one_sheet_workbook(path, sheet_data, workbook_pr=""):
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("xl/workbook.xml",
                   f'<workbook xmlns="{MAIN}" xmlns:r="{REL}">{workbook_pr}'
                   '<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels",
                   f'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   f'<Relationship Id="rId1" Type="{REL}/worksheet" Target="worksheets/sheet1.xml"/>'
                   '</Relationships>')
        z.writestr("xl/worksheets/sheet1.xml", f'<worksheet xmlns="{MAIN}"><sheetData>{sheet_data}</sheetData></worksheet>')
    return path


# value set from Python -> the serial a formula reads (=A1*1) and the cell's number format
DATE_CASES = [
    (dt.date(2024, 1, 15), 45306, "m/d/yyyy"),
    (dt.date(1900, 3, 1), 61, "m/d/yyyy"),
    (dt.date(1900, 2, 28), 59, "m/d/yyyy"),
    (dt.datetime(2024, 1, 15, 12, 0), 45306.5, "m/d/yyyy h:mm"),
    (dt.datetime(2024, 1, 15, 18, 0, 0), 45306.75, "m/d/yyyy h:mm"),
    (dt.datetime(2024, 1, 15), 45306, "m/d/yyyy h:mm"),
    (dt.datetime(2024, 1, 15, 8, 30, 15, 250000), 45306 + 30615.25 / 86400, "m/d/yyyy h:mm"),
    (dt.time(6, 0), 0.25, "h:mm:ss"),
    (dt.time(13, 30), 0.5625, "h:mm:ss"),
    (dt.time(0, 0), 0, "h:mm:ss"),
]


@pytest.mark.parametrize("value, serial, code", DATE_CASES)
def test_dates_and_times_are_stored_as_their_serials(value, serial, code):
    vm = vorpane.Vm()
    vm.set_cell(1, 1, value)
    back = vm.get_cell(1, 1)
    assert back == value and type(back) is type(value)
    assert vm.get_cell_number_format(1, 1) == code
    vm.set_cell_formula(1, 2, "=A1*1")
    vm.recalculate()
    assert vm.get_cell(1, 2) == pytest.approx(serial)


def test_formulas_read_the_date_parts_of_a_datetime():
    vm = vorpane.Vm()
    vm.set_range("A1:B1", [[dt.date(2024, 3, 5), dt.datetime(2024, 3, 5, 14, 45, 30)]])
    vm.append_row([dt.time(8, 15)])
    for col, formula in enumerate(["=YEAR(A1)", "=MONTH(A1)", "=DAY(B1)", "=HOUR(B1)", "=MINUTE(B1)",
                                   "=SECOND(B1)", "=HOUR(A2)*60+MINUTE(A2)"], start=3):
        vm.set_cell_formula(1, col, formula)
    vm.recalculate()
    assert vm.get_range("C1:I1") == [[2024, 3, 5, 14, 45, 30, 495]]


def test_a_date_read_back_is_accepted_again():
    vm = vorpane.Vm()
    vm.run('Sub Main()\nCells(1, 1).Value = #1/15/2024#\nEnd Sub\n', "Main")
    got = vm.get_cell(1, 1)
    assert got == dt.date(2024, 1, 15)
    vm.set_cell(2, 1, got)
    vm.set_range("A3:A3", vm.get_range("A1:A1"))
    assert vm.get_range("A1:A3") == [[got], [got], [got]]


def test_dates_survive_a_save_and_a_reload(tmp_path):
    vm = vorpane.Vm()
    vm.set_cell(1, 1, dt.date(2024, 1, 15))
    vm.set_cell(1, 2, dt.datetime(2024, 1, 15, 12, 0))
    path = str(tmp_path / "dates.xlsx")
    vm.save_workbook(path)
    again = vorpane.load_workbook(path)
    # A file holds numbers with a date format: they come back as the dates, which set_cell takes again.
    assert again.get_range("A1:B1") == [[dt.date(2024, 1, 15), dt.datetime(2024, 1, 15, 12, 0)]]
    again.set_cell(2, 1, again.get_cell(1, 1))
    again.set_cell_formula(2, 2, "=TEXT(B1-A1,\"0.0\")")
    again.recalculate()
    assert again.get_range("A2:B2") == [[dt.date(2024, 1, 15), "0.5"]]


def test_a_datetime_counts_in_the_workbooks_date_system(tmp_path):
    path = one_sheet_workbook(tmp_path / "d1904.xlsx", '<row r="1"><c r="A1"><v>1</v></c></row>',
                              workbook_pr='<workbookPr date1904="1"/>')
    vm = vorpane.load_workbook(str(path))
    assert vm.workbook_date1904
    vm.set_cell(2, 1, dt.datetime(1904, 1, 2, 12, 0))
    vm.set_cell(3, 1, dt.datetime(2024, 1, 15))
    assert vm.get_range("A2:A3") == [[dt.datetime(1904, 1, 2, 12, 0)], [dt.datetime(2024, 1, 15)]]
    vm.set_cell_formula(2, 2, "=A2*1")
    vm.set_cell_formula(3, 2, "=A3*1")
    assert vm.get_range("B2:B3") == [[1.5], [45306 - 1462]]
    # A date is a Date like those the functions and macros make, and reads back as itself.
    vm.set_cell(4, 1, dt.date(2024, 1, 15))
    assert vm.get_cell(4, 1) == dt.date(2024, 1, 15)


def test_the_stream_writer_takes_dates(tmp_path):
    path = str(tmp_path / "stream.xlsx")
    writer = vorpane.create_stream(path)
    writer.append([dt.date(2024, 1, 15), dt.datetime(2024, 1, 15, 12), dt.time(6)])
    writer.close()
    assert vorpane.load_workbook(path).get_range("A1:C1") == [[dt.date(2024, 1, 15), dt.datetime(2024, 1, 15, 12),
                                                               dt.time(6)]]


def test_other_objects_are_still_refused():
    vm = vorpane.Vm()
    with pytest.raises(TypeError, match="Unsupported cell value type"):
        vm.set_cell(1, 1, dt.timedelta(days=1))


def test_formula_texts_read_back_with_their_equals_sign(tmp_path):
    vm = vorpane.Vm()
    vm.set_cell_formula(1, 1, "=1+1")
    vm.set_cell_formula(1, 2, "2+2")
    vm.run('Sub Main()\nRange("C1").Formula = "=3+3"\nCells(1, 4).Value = "=4+4"\nEnd Sub\n', "Main")
    expected = [["=1+1", "=2+2", "=3+3", "=4+4", None]]
    assert vm.get_range_formulas("A1:E1") == expected
    assert [vm.get_cell_formula(1, c) for c in range(1, 6)] == expected[0]
    assert vm.snapshot(True)["formulas"]["sheet1"] == {(1, 1): "=1+1", (1, 2): "=2+2", (1, 3): "=3+3",
                                                        (1, 4): "=4+4"}
    path = str(tmp_path / "f.xlsx")
    vm.save_workbook(path)
    again = vorpane.load_workbook(path)
    assert again.get_range_formulas("A1:E1") == expected
    loaded = one_sheet_workbook(tmp_path / "loaded.xlsx", '<row r="1"><c r="A1"><f>SUM(1,2)</f><v>3</v></c></row>')
    assert vorpane.load_workbook(str(loaded)).get_cell_formula(1, 1) == "=SUM(1,2)"


@pytest.mark.parametrize("typed, stored, value", [
    ("  =1+1  ", "=1+1", 2),
    ("\t=SUM(1,  2)\r\n", "=SUM(1,  2)", 3),  # white space inside stays as typed
    (" 2*3 ", "=2*3", 6),
    ("\u3000=4+4\u00a0", "=4+4", 8),
])
def test_formula_texts_drop_surrounding_white_space(typed, stored, value):
    vm = vorpane.Vm()
    vm.set_cell_formula(1, 1, typed)
    vm.set_cell_formula_batch({(2, 1): typed, (2, 2): "=A2"})
    assert [vm.get_cell_formula(1, 1), vm.get_cell_formula(2, 1)] == [stored, stored]
    vm.set_cell_formula(3, 1, vm.get_cell_formula(1, 1))  # entered again as it reads back
    vm.recalculate()
    assert vm.get_range("A1:A3") == [[value], [value], [value]] and vm.get_cell(2, 2) == value

