"""Date and time worksheet functions through the public module: result kinds as Python sees them,
misuse as error values, holiday ranges read from cells, the 1900 system whatever the workbook's flag, and
day counts far beyond any calendar."""
import datetime
import zipfile

import pytest

import vorpane
from vorpane import ExcelError

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def evaluate(vm, formula, row=1, col=1):
    vm.set_cell_formula(row, col, "=" + formula)
    return vm.get_cell(row, col)


@pytest.fixture
def vm():
    vm = vorpane.Vm()
    vm.set_sheet("Sheet1")
    return vm


@pytest.mark.parametrize("formula, expected", [
    ("DATE(2024,3,15)", datetime.date(2024, 3, 15)),
    ("DATE(1900,2,29)", datetime.date(1900, 3, 1)),  # serial 60 reads as 1 March
    ("DATEVALUE(\"March 15, 2024\")", datetime.date(2024, 3, 15)),
    ("DATEVALUE(\"15-Mar-2024\")", datetime.date(2024, 3, 15)),
    ("EOMONTH(DATE(2024,2,10),0)", datetime.date(2024, 2, 29)),
    ("WORKDAY(DATE(2024,3,15),1)", datetime.date(2024, 3, 18)),
    ("YEAR(DATE(2024,3,15))", 2024),
    ("DAYS(45366,45292)", 74),
    ("WEEKDAY(45366)", 6),
    ("ISOWEEKNUM(45657)", 1),
    ("NETWORKDAYS(45366,45373)", 6),
    ("DATEDIF(DATE(2020,2,29),DATE(2024,2,28),\"YM\")", 11),
    ("DAYS360(DATE(2024,2,29),DATE(2024,3,31))", 30),
    ("TIME(12,0,0)", 0.5),
    ("TIMEVALUE(\"10:30 pm\")", 0.9375),
    ("YEARFRAC(DATE(2024,1,1),DATE(2024,7,1),1)", 182 / 366),
    ("DATE(1900,1,0)", ExcelError("#NUM!")),
    ("WEEKNUM(45366,3)", ExcelError("#NUM!")),
])
def test_results_and_their_kinds(vm, formula, expected):
    got = evaluate(vm, formula)
    assert got == expected and type(got) is type(expected)


@pytest.mark.parametrize("formula, expected", [
    ("DATE(2000,1,10000000000000000000)", ExcelError("#NUM!")),  # the day offset leaves the counts
    ("TIMEVALUE(\"24:00\")", ExcelError("#VALUE!")),
    ("WEEKDAY(45366,21)", ExcelError("#NUM!")),                  # no such return type
    ("WORKDAY.INTL(45366,1,8)", ExcelError("#NUM!")),            # no such weekend
    ("DATEDIF(2,1,\"D\")", ExcelError("#NUM!")),                 # the start after the end
    ("DATEDIF(1,2,\"w\")", ExcelError("#NUM!")),                 # no such unit
    ("DAYS(\"2024-03-15\",1)", ExcelError("#VALUE!")),
])
def test_misuse_is_the_error_value_excel_gives(vm, formula, expected):
    assert evaluate(vm, formula) == expected


def test_a_wrong_number_of_arguments_is_refused(vm):
    with pytest.raises(ValueError) as info:
        evaluate(vm, "TODAY(1)")
    assert str(info.value) == "TODAY takes no arguments"


def test_holidays_from_cells_skip_text_and_errors_and_count_empty_cells(vm):
    vm.set_cell(1, 2, 45369)  # Monday 2024-03-18
    vm.set_cell(2, 2, "not a date")
    vm.set_cell(3, 2, ExcelError("#N/A"))
    # B4 is empty: serial 0, a Saturday, which only matters where Saturday is a working day.
    assert evaluate(vm, "WORKDAY(DATE(2024,3,15),1,B1:B4)") == datetime.date(2024, 3, 19)
    assert evaluate(vm, "NETWORKDAYS(45366,45373,B1:B4)") == 5
    assert evaluate(vm, "WORKDAY.INTL(-1,1,11,B1:B4)") == datetime.date(1900, 1, 2)


def test_far_counts_finish_at_once(vm):
    assert evaluate(vm, "NETWORKDAYS(1,1000000000000000)") == 714285714285715
    assert evaluate(vm, "WORKDAY(1,1000000000000000)") == "3833069811683-11-26"  # no Python date that far
    assert evaluate(vm, "WORKDAY(9000000000000000000,1000000000000000000)") == ExcelError("#NUM!")
    assert evaluate(vm, "WORKDAY.INTL(1,5,\"1111111\")") == ExcelError("#VALUE!")


def test_the_1904_flag_does_not_reach_the_functions(tmp_path):
    path = tmp_path / "dates1904.xlsx"
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("[Content_Types].xml", "<Types/>")
        z.writestr("xl/workbook.xml",
                   f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><workbookPr date1904="1"/>'
                   f'<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels",
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   f'<Relationship Id="rId1" Type="{REL}/worksheet" Target="worksheets/sheet1.xml"/>'
                   '</Relationships>')
        z.writestr("xl/worksheets/sheet1.xml",
                   f'<worksheet xmlns="{MAIN}"><sheetData><row r="1"><c r="A1"><v>45366</v></c></row>'
                   '</sheetData></worksheet>')
    vm = vorpane.load_workbook(str(path))
    assert evaluate(vm, "YEAR(A1)", 1, 2) == 2024
    assert evaluate(vm, "DATE(2024,3,15)-A1", 1, 3) == 0
    assert evaluate(vm, "DATEVALUE(\"1900-01-01\")", 1, 4) == datetime.date(1900, 1, 1)
