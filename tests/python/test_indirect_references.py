"""INDIRECT reads the sheet a reference text names ('Sheet1!D3', quoted names, ranges) and R1C1
texts when asked; a text that is no reference, or names no sheet, is #REF! and never a failure."""
import pytest

from vorpane import ExcelError, Vm

REF = ExcelError("#REF!")


@pytest.fixture
def book():
    # Sheet1 holds the formulas; "My Sheet" and Data hold the values they read.
    vm = Vm()
    vm.set_sheet("My Sheet")
    vm.set_cell(3, 4, "quoted")            # D3
    vm.set_cell(1, 1, "it's")              # A1
    vm.set_sheet("Data")
    vm.set_range("A1:B2", [[1, 2], [3, 4]])
    vm.set_cell(3, 4, 30)                  # D3
    vm.set_sheet("Sheet1")
    vm.set_cell(3, 4, 10)                  # D3
    vm.set_range("A5:A6", [[5], [6]])
    return vm


CASES = [
    ('=INDIRECT("D3")', 10),
    ('=INDIRECT("$D$3")', 10),
    ('=INDIRECT("Sheet1!D3")', 10),
    ('=INDIRECT("sheet1!d3")', 10),                      # sheet names and columns in any case
    ('=INDIRECT("Data!D3")', 30),
    ('=INDIRECT("\'My Sheet\'!D3")', "quoted"),
    ('=INDIRECT("\'My Sheet\'!$D$3")', "quoted"),
    ('=SUM(INDIRECT("Data!A1:B2"))', 10),
    ('=SUM(INDIRECT("A5:A6"))', 11),
    ('=ROWS(INDIRECT("Data!A1:B2"))', 2),
    ('=INDIRECT("R3C4",FALSE)', 10),
    ('=INDIRECT("Data!R3C4",FALSE)', 30),
    ('=SUM(INDIRECT("R5C1:R6C1",FALSE))', 11),
    ('=INDIRECT("R[-95]C[-29]",FALSE)', 5),              # relative to the formula's cell (AD100): A5
    ('=INDIRECT("R[-100]C",FALSE)', REF),                 # above row 1
    # No reference, no sheet of that name, an unclosed quote: #REF!, never an exception.
    ('=INDIRECT("hello")', REF),
    ('=INDIRECT("Nowhere!A1")', REF),
    ('=INDIRECT("\'My Sheet!A1")', REF),
    ('=INDIRECT("!A1")', REF),
    ('=INDIRECT("Data!")', REF),
    ('=INDIRECT("D3",FALSE)', REF),
    ('=INDIRECT("R0C1",FALSE)', REF),
    ('=INDIRECT(12)', REF),
    # Past the last row or column of a sheet: no reference.
    ('=INDIRECT("XFE1")', REF),
    ('=INDIRECT("A1048577")', REF),
    ('=INDIRECT("A4294967297")', REF),
    ('=SUM(INDIRECT("A1:A1048577"))', REF),
    ('=INDIRECT("Data!XFE3")', REF),
    ('=INDIRECT("R1048577C1",FALSE)', REF),
    ('=INDIRECT("R1C16385",FALSE)', REF),
    ('=INDIRECT("XFD1048576")', 0),
    ('=INDIRECT("R1048576C16384",FALSE)', 0),
]


@pytest.mark.parametrize("formula, expected", CASES)
def test_indirect_reads_the_text_it_is_given(book, formula, expected):
    book.set_cell_formula(100, 30, formula)
    book.recalculate()
    got = book.get_cell(100, 30)
    if isinstance(expected, ExcelError):
        assert isinstance(got, ExcelError) and got.code == expected.code, f"{formula}: {got!r}"
    else:
        assert got == expected and type(got) is type(expected), f"{formula}: {got!r}"


def test_relative_r1c1_text_counts_from_the_formula_cell(book):
    book.set_cell_formula(4, 5, '=INDIRECT("R[-1]C[-1]",FALSE)')   # E4 reads D3
    book.set_cell_formula(6, 2, '=INDIRECT("RC[-1]",FALSE)')       # B6 reads A6
    book.recalculate()
    assert (book.get_cell(4, 5), book.get_cell(6, 2)) == (10, 6)


def test_a_quoted_name_with_a_doubled_quote_and_a_computed_text(book):
    book.set_cell(1, 8, "Data")
    book.set_cell_formula(1, 9, '=INDIRECT("\'" & H1 & "\'!B2")')
    book.set_cell_formula(2, 9, '=INDIRECT("\'My Sheet\'!A1")')
    book.recalculate()
    assert (book.get_cell(1, 9), book.get_cell(2, 9)) == (4, "it's")


def test_indirect_into_another_sheet_from_a_formula_naming_a_sheet(book):
    # A formula that names a sheet itself is evaluated across the workbook: INDIRECT still reads
    # the sheet its text names, and an unqualified text the formula's own sheet.
    book.set_sheet("Data")
    book.set_cell_formula(5, 1, '=Sheet1!D3 + INDIRECT("Data!D3") + INDIRECT("A1")')
    book.recalculate()
    assert book.get_cell(5, 1) == 41
