"""A loaded formula outside the formula language never passes silently: the load and every
recalculation that leaves it at #NAME? issue one UnsupportedFormulaWarning naming the construct, the
dependency report names it too, and a save asks the program opening the file to recalculate."""
import warnings
import xml.etree.ElementTree as ET
import zipfile
from xml.sax.saxutils import escape

import pytest

import vorpane
from vorpane import ExcelError, UnsupportedFormulaWarning

from xlsx_parts import MAIN, package, part_text, write

# A2:A5 and B2:B5 hold 1..4 and 10..40; the formula goes in C2 with a cached value of 100.
VALUES = "".join(f'<row r="{r}"><c r="A{r}"><v>{r - 1}</v></c><c r="B{r}"><v>{(r - 1) * 10}</v></c>'
                 + ("{formula}" if r == 2 else "") + "</row>" for r in range(2, 6))


def workbook(tmp_path, formula, name="book.xlsx", cached=100):
    cell = f'<c r="C2"><f>{escape(formula)}</f><v>{cached}</v></c>'
    return write(tmp_path / name, package({"Data": f"<sheetData>{VALUES.format(formula=cell)}</sheetData>"}))


def calc_pr(path):
    element = ET.fromstring(part_text(path, "xl/workbook.xml")).find(f"{{{MAIN}}}calcPr")
    return None if element is None else dict(element.attrib)


# Each construct of the README's list as a file stores it, and the words of the warning naming it.
CONSTRUCTS = [
    ("B2^2", "the ^ operator is not supported; use POWER(B2,2)"),
    ("B2*10%", "the % operator is not supported; use 10/100"),
    ("SUM(B:B)", "whole-column references such as B:B are not supported"),
    ("VLOOKUP(2,A:B,2,FALSE)", "whole-column references such as A:B are not supported"),
    ("SUM(2:2)", "whole-row references such as 2:2 are not supported"),
    ("SUM({1,2,3})", "array constants such as {1,2,3} are not supported"),
    ("SUM(Data:Other!A1)", "3-D references such as Sheet1:Sheet3!A1 are not supported"),
    ("SUM((A2,B2))", "the union operator"),
    ("SUM(A2:B3 B2:C3)", "the intersection operator"),
    ("SUM(INDEX(A2:A5,2):INDEX(A2:A5,4))", "the : operator between function results"),
]


@pytest.mark.parametrize("formula, construct", CONSTRUCTS)
def test_load_and_recalculate_warn_naming_the_construct(tmp_path, formula, construct):
    path = workbook(tmp_path, formula)
    with pytest.warns(UnsupportedFormulaWarning) as loaded:
        vm = vorpane.load_workbook(path)
    [w] = loaded.list
    message = str(w.message)
    assert message.startswith("1 formula is outside the formula language and shows #NAME? once recalculated")
    assert f"Data!C2 ({construct}" in message
    assert w.filename == __file__  # attributed to the caller's line
    assert vm.get_cell(2, 3) == 100  # the file's value stands until a recalculation
    with pytest.warns(UnsupportedFormulaWarning, match="Data!C2") as recalculated:
        vm.recalculate()
    assert len(recalculated.list) == 1 and str(recalculated.list[0].message) == message
    assert vm.get_cell(2, 3) == ExcelError("#NAME?")
    assert vm.get_cell_formula(2, 3) == "=" + formula


def test_one_warning_counts_all_and_lists_the_first_cells_in_tab_order(tmp_path):
    rows = "".join(f'<row r="{r}"><c r="A{r}"><f>B{r}^2</f><v>1</v></c><c r="B{r}"><f>SUM(C:C)</f><v>1</v></c>'
                   f'<c r="C{r}"><f>B{r}+1</f><v>2</v></c></row>' for r in (1, 2))
    first = '<sheetData><row r="1"><c r="A1"><f>{1,2}</f><v>1</v></c></row></sheetData>'
    path = write(tmp_path / "many.xlsx", package({"First": first, "Second": f"<sheetData>{rows}</sheetData>"}))
    with pytest.warns(UnsupportedFormulaWarning) as caught:
        vorpane.load_workbook(path)
    [w] = caught.list
    assert str(w.message) == (
        "5 formulas are outside the formula language and show #NAME? once recalculated (a saved workbook"
        " asks Excel to recalculate them on open): First!A1 (array constants such as {1,2} are not supported),"
        " Second!A1 (the ^ operator is not supported; use POWER(B1,2)), Second!B1 (whole-column references"
        " such as C:C are not supported) and 2 more")


def test_supported_formulas_load_recalculate_and_save_without_a_warning_or_mark(tmp_path):
    path = workbook(tmp_path, "POWER(B2,2)+SUM(B2:B5)/100", cached=200.5)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        vm = vorpane.load_workbook(path)
        vm.recalculate()
    assert vm.get_cell(2, 3) == 101
    out = str(tmp_path / "out.xlsx")
    vm.save_workbook(out)
    assert calc_pr(out) is None


def test_a_warning_turned_into_an_error_is_raised(tmp_path):
    path = workbook(tmp_path, "B2^2")
    with warnings.catch_warnings():
        warnings.simplefilter("error", UnsupportedFormulaWarning)
        with pytest.raises(UnsupportedFormulaWarning, match=r"Data!C2 \(the \^ operator"):
            vorpane.load_workbook(path)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            vm = vorpane.load_workbook(path)
        with pytest.raises(UnsupportedFormulaWarning):
            vm.recalculate()
    assert vm.get_cell(2, 3) == ExcelError("#NAME?")  # the recalculation itself is done


def test_the_warning_class():
    assert issubclass(UnsupportedFormulaWarning, UserWarning)
    assert (UnsupportedFormulaWarning.__module__, UnsupportedFormulaWarning.__name__) == (
        "vorpane", "UnsupportedFormulaWarning")
    assert "formula language" in UnsupportedFormulaWarning.__doc__


# What becomes of the mark and the warnings as the formula stays or goes.
EDITS = {
    "kept": (lambda vm: None, True),
    "overwritten": (lambda vm: vm.set_cell_formula(2, 3, "=B2*2"), False),
    "cleared": (lambda vm: vm.set_cell(2, 3, None), False),
    "moved down": (lambda vm: vm.insert_rows(1), True),
    "sheet renamed": (lambda vm: vm.run('Sub M()\nWorksheets("Data").Name = "Facts"\nEnd Sub\n', "M"), True),
}


@pytest.mark.parametrize("edit", EDITS)
def test_a_save_asks_for_recalculation_while_the_workbook_holds_one(tmp_path, edit):
    change, held = EDITS[edit]
    with pytest.warns(UnsupportedFormulaWarning):
        vm = vorpane.load_workbook(workbook(tmp_path, "B2^2"))
    change(vm)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        vm.recalculate()
    assert [type(w.message) for w in caught] == ([UnsupportedFormulaWarning] if held else [])
    out = str(tmp_path / "out.xlsx")
    vm.save_workbook(out)
    assert calc_pr(out) == ({"fullCalcOnLoad": "1"} if held else None)
    if held:
        with pytest.warns(UnsupportedFormulaWarning):
            again = vorpane.load_workbook(out)
        assert "^2" in next(f for row in again.get_range_formulas("C2:C3") for f in row if f)


OFFICE = "urn:oasis:names:tc:opendocument:xmlns:office:1.0"
TABLE = "urn:oasis:names:tc:opendocument:xmlns:table:1.0"


def ods_formula_cells(path):
    """{(row, col): (table:formula, office:value-type)} of the first table's formula cells."""
    with zipfile.ZipFile(path) as z:
        root = ET.fromstring(z.read("content.xml"))
    out = {}
    for r, row in enumerate(root.iter(f"{{{TABLE}}}table-row"), 1):
        for c, cell in enumerate(row.iter(f"{{{TABLE}}}table-cell"), 1):
            if f"{{{TABLE}}}formula" in cell.attrib:
                out[(r, c)] = (cell.get(f"{{{TABLE}}}formula"), cell.get(f"{{{OFFICE}}}value-type"))
    return out


def test_ods_keeps_the_formula_and_leaves_every_formula_value_to_the_program(tmp_path):
    with pytest.warns(UnsupportedFormulaWarning):
        vm = vorpane.load_workbook(workbook(tmp_path, "B2^2"))
    vm.set_cell_formula(3, 3, "=B3*2")
    with pytest.warns(UnsupportedFormulaWarning):
        vm.recalculate()
    out = str(tmp_path / "out.ods")
    vm.save_workbook(out)
    # Excel's own syntax under its namespace, and no value: the program computes each on open.
    assert ods_formula_cells(out) == {(2, 3): ("msoxl:=B2^2", None), (3, 3): ("of:=[.B3]*2", None)}
    with pytest.warns(UnsupportedFormulaWarning, match="Data!C2"):
        again = vorpane.load_workbook(out)
    assert again.get_cell_formula(2, 3) == "=B2^2"
    # Once no such formula is left, the values are written again.
    vm.set_cell_formula(2, 3, "=POWER(B2,2)")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        vm.recalculate()
    vm.save_workbook(out)
    assert ods_formula_cells(out) == {(2, 3): ("of:=POWER([.B2];2)", "float"), (3, 3): ("of:=[.B3]*2", "float")}


def test_dependency_report_names_the_construct(tmp_path):
    with pytest.warns(UnsupportedFormulaWarning):
        vm = vorpane.load_workbook(workbook(tmp_path, "SUM(B:B)"))
    [diag] = vm.snapshot(include_dependencies=True)["dependency_diagnostics"]
    assert diag["kind"] == "parse_error"
    assert diag["detail"] == "formula could not be parsed: whole-column references such as B:B are not supported"
