"""A sheet ends at column XFD and row 1,048,576: a reference past either is no reference. Typed or read
from a file, XFE1 is the name it reads as (#NAME? unless defined), a range or qualified reference
past the grid is #NAME?, and a row or column number is never wrapped; OFFSET and INDIRECT that leave
the grid are #REF!."""
import pytest

from vorpane import ExcelError, Vm, load_workbook
from xlsx_parts import package, write

NAME = ExcelError("#NAME?")
REF = ExcelError("#REF!")

TYPED = [
    ("=XFE1", NAME), ("=XFD1", 0), ("=A1048577", NAME), ("=A1048576", 0), ("=xfe1+1", NAME),
    ("=ROW(A4294967295)", NAME), ("=ROW(A4294967297)", NAME), ("=ROW(A99999999999)", NAME),
    ("=ROWS(A1:A4294967295)", NAME), ("=ROWS(A1:A1048577)", NAME), ("=ROWS(A1:A1048576)", 1048576),
    ("=COLUMNS(A3:XFE3)", NAME), ("=COLUMNS(A3:XFD3)", 16384), ("=COLUMN(AAAAAAA1)", NAME),
    ("=SUM(A1:XFE1)", NAME), ("=Data!XFE1", NAME), ("=SUM(Data!A1:A1048577)", NAME), ("=ROW(XFD1048576)", 1048576),
    ("=ISREF(XFE1)", False), ("=ISREF(XFD1)", True),
    # Where the grid ends on the workbook-wide path too (each sheet in its own rows).
    ("=OFFSET(Data!A1,-1,0)", REF), ("=OFFSET(Data!A1048576,1,0)", REF), ("=OFFSET(Data!A2,-1,0)", 7),
    ("=ROWS(OFFSET(Data!A1,1048575,0))", 1), ('=INDIRECT("Data!A1048577")', REF),
]


@pytest.mark.parametrize("formula, expected", TYPED)
def test_typed_references_past_the_grid(formula, expected):
    vm = Vm()
    vm.set_sheet("Data")
    vm.set_cell(1, 1, 7)
    vm.set_sheet("Sheet1")
    vm.set_cell_formula(1, 2, formula)
    vm.recalculate()
    assert vm.get_cell(1, 2) == expected
    assert vm.get_cell_formula(1, 2) == formula


def test_a_defined_name_that_reads_like_a_cell_past_the_grid():
    vm = Vm()
    vm.set_cell(2, 1, 5)
    vm.set_sheet_named_range("Sheet1", "XFE1", "A2")
    vm.set_cell_formula(1, 2, "=XFE1*2")
    vm.recalculate()
    assert vm.get_cell(1, 2) == 10


def test_loaded_formulas_past_the_grid_are_names(tmp_path):
    cells = [("B1", "XFE1"), ("B2", "ROW(A4294967295)"), ("B3", "ROWS(A1:A4294967295)"), ("B4", "A1+1"),
             ('B5', 'INDIRECT("XFE1")'), ("B6", "OFFSET(A1,1048576,0)")]
    body = "<sheetData>" + "".join(
        f'<row r="{ref[1:]}"><c r="{ref}"><f>{f.replace(chr(34), "&quot;")}</f><v>0</v></c></row>' for ref, f in cells
    ) + "</sheetData>"
    body = body.replace('<row r="1">', '<row r="1"><c r="A1"><v>4</v></c>', 1)
    vm = load_workbook(write(tmp_path / "far.xlsx", package({"Sheet1": body})))
    vm.recalculate()
    assert [vm.get_cell(r, 2) for r in range(1, 7)] == [NAME, NAME, NAME, 5, REF, REF]
    # Saved and read again, the name is still a name.
    out = tmp_path / "again.xlsx"
    vm.save_workbook(str(out))
    again = load_workbook(str(out))
    again.recalculate()
    assert (again.get_cell_formula(1, 2), again.get_cell(1, 2)) == ("=XFE1", NAME)


@pytest.mark.parametrize("address", ["XFE1", "A1048577", "A1:A1048577", "A4294967297"])
def test_vba_range_past_the_grid_is_refused(address):
    vm = Vm()
    with pytest.raises(RuntimeError):
        vm.run(f'Sub Main()\nRange("{address}").Value = 1\nEnd Sub', "Main")


@pytest.mark.parametrize("address", ["XFE1", "A1:A1048577", "$A$0", "A4294967297"])
def test_a_named_range_past_the_grid_is_refused(address):
    vm = Vm()
    with pytest.raises(ValueError, match="invalid named range address"):
        vm.set_sheet_named_range("Sheet1", "Far", address)
