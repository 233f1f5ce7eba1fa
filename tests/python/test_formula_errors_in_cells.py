"""A problem inside one formula is an error value in its own cell, as Excel shows it: a text where a
number is wanted, a range where one value is wanted, a function's misuse and an unknown name each
give their error value (never a NaN or an infinity), errors flow on as values, and every other
formula recalculates. What Excel refuses when typed (text that is no formula, a call with a wrong
number of arguments) is still refused with its message, and a stop of the work (a size limit of
evaluation) still ends a recalculation."""

import re
import zipfile

import pytest

from formula_checks import spilled, vm_with
from vorpane import ExcelError, Vm, load_workbook
from xlsx_parts import CONTENT_TYPES

SPILL = ExcelError("#SPILL!")
VALUE, NUM, DIV0, NA, NAME, REF = (ExcelError(code) for code in
                                   ("#VALUE!", "#NUM!", "#DIV/0!", "#N/A", "#NAME?", "#REF!"))

# A1 "abc", A2:A4 = 1, 2, 3, B7 = 5, C7 holds ="", E1:E3 hold no number (a text, a blank, TRUE).
VALUES = {(1, 1): "abc", (2, 1): 1, (3, 1): 2, (4, 1): 3, (7, 2): 5, (1, 5): "n/a", (3, 5): True}
FORMULAS = {(7, 3): '=""'}

CASES = [
    # A text that is no number, in arithmetic and in a numeric function.
    ("=A1*2", VALUE),
    ('=ABS("x")', VALUE),
    ("=B7+C7", VALUE),
    ("=-A1", VALUE),
    ("=SUM(A2:A4)+ABS(A1)", VALUE),
    # A range alone is the block of its cells, which spills. An operator or a function of single
    # values applies to it element by element.
    ("=A2:A4", [1, 2, 3]),
    ("=A2:A4*2", [2, 4, 6]),
    ("=LEN(A2:A3)", [1, 1]),
    # Out-of-domain input, as each function gives it.
    ("=ACOS(2)", NUM),
    ("=SQRT(-1)", NUM),
    ("=LARGE(A2:A4,99)", NUM),
    ("=AVEDEV(E1:E3)", NUM),
    ("=MEDIAN(E1:E3)", NUM),
    ("=AVERAGE(E1:E3)", DIV0),
    ("=STDEV(A2)", DIV0),
    ("=MOD(7,0)", DIV0),
    ("=MODE(E1:E3)", NA),
    ("=MAX(E1:E3)", 0),
    ("=FIND(\"z\",A1)", VALUE),
    # Never a NaN or an infinity in a cell.
    ("=EXP(1000)", NUM),
    ("=POWER(10,308)*10", NUM),
    ("=POWER(-1,0.5)", NUM),
    # An unknown function name.
    ("=NOSUCHFUNCTION(1)", NAME),
    ("=NOSUCHNAME+1", NAME),
    # Errors flow on as values; the leftmost error of an operator wins.
    ("=ROUND(NA(),2)", NA),
    ("=ISNA(ROUND(NA(),2))", True),
    ('=NA()+ABS("x")', NA),
    ('=ABS("x")+NA()', VALUE),
    ("=ISERROR(A1*2)", True),
    ("=ISERROR(A2:A4)", [False, False, False]),
    ('=IFERROR(ABS("x"),"caught")', "caught"),
    ('=IFERROR(A2:A4*2,"caught")', [2, 4, 6]),
    ("=IFNA(A1*2,0)", VALUE),
    ("=COUNT(A1*2,5)", 1),
    ("=ERROR.TYPE(SQRT(-1))", 6),
    # Element by element over an array: only the element that cannot be taken is an error.
    ('=TEXTSPLIT("1,a,3",",")*2', [2, VALUE, 6]),
]


def sheet_with(values=VALUES, formulas=FORMULAS):
    return vm_with(values, formulas)


@pytest.mark.parametrize("formula, expected", CASES)
def test_a_problem_of_one_formula_is_its_error_value(formula, expected):
    vm = sheet_with()
    vm.set_cell_formula(10, 10, formula)  # stored with its error value, not refused
    assert spilled(vm, 10, 10) == expected
    assert vm.get_range_formulas("J10") == [[formula]]
    assert vm.recalculate() is None
    assert spilled(vm, 10, 10) == expected


@pytest.mark.parametrize("formula, message", [
    ("=1+", "Unexpected end of formula"),
    ("=SUM(1", "Expected ')' after arguments"),
    ("=ROUND(1)", "ROUND requires 2 arguments"),
    ("=SUM(ABS())", "ABS requires 1 argument"),
    ("=PI(1)", "PI takes no arguments"),
    ("=IFS(TRUE)", "IFS requires an even number of arguments"),
    ("=COUNTIFS(A2:A4)", "COUNTIFS requires pairs of (range,criteria)"),
    ("=SUMIFS(A2:A4,A2:A4)", "SUMIFS requires sum_range then pairs of (range,criteria)"),
    ("=LET(x,1)", "LET requires an odd number of arguments: LET(name, val, ..., result)"),
])
def test_what_excel_refuses_when_typed_is_refused_and_nothing_stored(formula, message):
    vm = sheet_with()
    vm.set_cell_formula(10, 10, "=1+1")
    with pytest.raises(ValueError) as failure:
        vm.set_cell_formula(10, 10, formula)
    assert str(failure.value) == message
    assert vm.get_range_formulas("J10") == [["=1+1"]]
    assert vm.get_cell(10, 10) == 2


@pytest.mark.parametrize("formula, expected", [
    # Bare names of LET and LAMBDA may be function names: they are no calls.
    ("=LET(n,2,t,3,n*t)", 6),
    ("=LAMBDA(n,n+1)(4)", 5),
    ("=NOW()>0", True),
])
def test_bare_names_are_not_checked_as_calls(formula, expected):
    vm = Vm()
    vm.set_cell_formula(1, 1, formula)
    assert vm.get_cell(1, 1) == expected


@pytest.mark.parametrize("workbook_road", [False, True])
def test_one_bad_cell_among_many_good_ones_recalculates_on_both_roads(workbook_road):
    vm = Vm()
    vm.set_sheet("Data")
    for row in range(1, 201):
        vm.set_cell(row, 1, row)
        vm.set_cell_formula(row, 2, f"=A{row}*2")
    vm.set_cell(100, 1, "oops")                  # B100 reads a text: #VALUE!
    vm.set_cell_formula(50, 2, "=A1:A3")        # its spill meets the formulas below: #SPILL!
    vm.set_cell_formula(1, 3, "=SUM(B1:B49)")    # reads only good cells
    vm.set_cell_formula(2, 3, "=SUM(B1:B200)")   # reads the bad ones: their error
    if workbook_road:                            # formulas that name another sheet
        vm.set_sheet("Report")
        vm.set_cell_formula(1, 1, "=Data!B10+1")
        vm.set_cell_formula(2, 1, "=Data!A100*3")
        vm.set_cell_formula(3, 1, "=Data!A1:A2")
        vm.set_cell_formula(4, 1, "=IFERROR(Data!B100,-1)")

    assert vm.recalculate() is None
    column_b = [row[0] for row in vm.get_range("B1:B200", sheet="Data")]
    assert column_b[49] == SPILL and column_b[99] == VALUE
    assert [v for i, v in enumerate(column_b) if i not in (49, 99)] == [
        2 * r for r in range(1, 201) if r not in (50, 100)]
    assert vm.get_range("C1:C2", sheet="Data") == [[sum(2 * r for r in range(1, 50))], [SPILL]]
    if workbook_road:
        assert vm.get_range("A1:A4", sheet="Report") == [[21], [VALUE], [SPILL], [-1]]

    # An edit mends the text: what reads it recalculates, the rest stays as it was.
    vm.set_range("A100", [[7]], sheet="Data")
    assert vm.recalculate() is None
    assert vm.get_range("B99:B100", sheet="Data") == [[198], [14]]
    assert vm.get_range("C2", sheet="Data") == [[SPILL]]  # B50 still cannot spill
    if workbook_road:
        assert vm.get_range("A1:A4", sheet="Report") == [[21], [21], [SPILL], [14]]


MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
RELS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def workbook_with_formulas(path, formulas):
    """An .xlsx of one sheet: A1 = 1, and B1, B2, ... holding the formula texts as stored (value 0)."""
    cells = "".join(f'<row r="{i}"><c r="B{i}"><f>{text}</f><v>0</v></c></row>'
                    for i, text in enumerate(formulas, start=2))
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("xl/workbook.xml", f'<workbook xmlns="{MAIN}" xmlns:r="{RELS}"><sheets>'
                                      '<sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels",
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   f'<Relationship Id="rId1" Type="{RELS}/worksheet" Target="worksheets/sheet1.xml"/>'
                   '</Relationships>')
        z.writestr("xl/worksheets/sheet1.xml",
                   f'<worksheet xmlns="{MAIN}"><sheetData><row r="1"><c r="A1"><v>1</v></c></row>{cells}'
                   '</sheetData></worksheet>')
    return str(path)


def test_stored_formulas_that_do_not_parse_are_name_or_ref_errors(tmp_path):
    vm = load_workbook(workbook_with_formulas(tmp_path / "stored.xlsx", ["A1+", "SUM(#REF!,", "A1*2"]))
    assert vm.recalculate() is None
    assert vm.get_range("B2:B4") == [[NAME], [REF], [2]]


def test_a_size_limit_still_ends_the_recalculation(tmp_path):
    message = "SEQUENCE: result too large (25000000 values; maximum is 16,777,216)"
    vm = load_workbook(workbook_with_formulas(tmp_path / "large.xlsx", ["SEQUENCE(5000,5000)"]))
    with pytest.raises(RuntimeError) as stopped:
        vm.recalculate()
    assert str(stopped.value) == message
    with pytest.raises(ValueError) as refused:
        Vm().set_cell_formula(1, 1, "=SEQUENCE(5000,5000)")
    assert str(refused.value) == message


# A1 holds a text of 32,000 characters. Element-by-element results are bounded by the memory their
# texts make (256 MiB), however few their elements; copies of one text make nothing.
@pytest.mark.parametrize("formula, outcome", [
    ("=SUM(LEN(A1&SEQUENCE(1000)))", 32_002_893),
    ("=LEN(TEXTJOIN(\",\",,IF(SEQUENCE(100000),A1)))", ExcelError("#VALUE!")),  # past a cell's 32,767
    ("=SUM(LEN(A1&SEQUENCE(1000000)))", "&: result texts too large"),
    ('=SUM(LEN(REPT("x",SEQUENCE(100000)*0+32000)))', "REPT: result texts too large"),
    ('=SUM(LEN(SUBSTITUTE(IF(SEQUENCE(100000),A1),"x","xx")))', ExcelError("#VALUE!")),  # each past 32,767
    ('=SUM(LEN(SUBSTITUTE(IF(SEQUENCE(100000),A1),"xx","x")))', "SUBSTITUTE: result texts too large"),
])
def test_texts_built_over_arrays_stop_at_their_memory_bound(formula, outcome):
    vm = Vm()
    vm.set_cell_formula(1, 1, '=REPT("x",32000)')
    if isinstance(outcome, str):
        with pytest.raises(ValueError, match="^" + re.escape(outcome) + r" \(\d+ bytes; maximum is 268,435,456\)$"):
            vm.set_cell_formula(1, 2, formula)
        assert vm.get_cell_formula(1, 2) is None  # nothing entered
    else:
        vm.set_cell_formula(1, 2, formula)
        assert vm.get_cell(1, 2) == outcome
