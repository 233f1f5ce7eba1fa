"""Runs of signs and numbers with an exponent read as a worksheet reads them, typed or loaded; what the
formula language leaves out is refused with a message naming it."""
import re
from xml.sax.saxutils import escape

import pytest

import vorpane
from vorpane import ExcelError
from xlsx_parts import package, write

VALUE = ExcelError("#VALUE!")
NAME = ExcelError("#NAME?")


@pytest.fixture(scope="module")
def vm():
    vm = vorpane.Vm()
    for row, v in enumerate([3, -2, 0, "x", True], start=1):
        vm.set_cell(row, 1, v)
    return vm


@pytest.mark.parametrize("formula, expected", [
    ('=--"3"', 3),                       # two signs turn a text into its number
    ('=-+"3"', -3),
    ('=+-+-2', 2),
    ("=- -A1", 3),
    ("=---A1", -3),
    ("=--A5", 1),                        # a logical becomes 1
    ("=--A4", VALUE),                    # a text that is no number
    ("=SUMPRODUCT(--(A1:A3>0))", 1),     # the counting idiom: only 3 is above 0
    ("=SUMPRODUCT(--(A1:A3<>0),A1:A3)", 1),
    ("=SUM(-(A1:A2))", -1),
    ("=1--2", 3),
    ("=2*-A2", 4),
    ("=1E+20", 1e20),
    ("=1.5E-3*1000", 1.5),
    ("=1e3+2.5e1", 1025),
    ("=2.E2", 200),
    ("=A1*1E-2", 0.03),
])
def test_signs_and_exponents(vm, formula, expected):
    vm.set_cell_formula(10, 3, formula)
    vm.recalculate()
    got = vm.get_cell(10, 3)
    assert got == pytest.approx(expected) if isinstance(expected, float) else got == expected


POWER_23 = "the ^ operator is not supported; use POWER(2,3)"
COLUMN_AA = "whole-column references such as A:A are not supported"


@pytest.mark.parametrize("formula, message", [
    ("=2^3", POWER_23),
    ("=A1*A2^2", "the ^ operator is not supported; use POWER(A2,2)"),
    ("=50%", "the % operator is not supported; use 50/100"),
    ("=SUM(A:A)", COLUMN_AA),
    ("=SUM($B:$C)", "whole-column references such as $B:$C are not supported"),
    ("=SUM(Sheet1!A:A)", COLUMN_AA),
    ("=SUM(2:2)", "whole-row references such as 2:2 are not supported"),
    ("=SUM(Sheet1:Sheet3!A1)", "3-D references such as Sheet1:Sheet3!A1 are not supported"),
    ("=SUM((A1,B1))", "the union operator (a comma between references, as in (A1,B1)) is not supported"),
    ("=SUM(A1:B2 B1:C3)", "the intersection operator (a space between references, as in A1:B2 B1:C3) is not supported"),
    ("=SUM(INDEX(A1:A5,2):INDEX(A1:A5,4))", "the : operator between function results or names, as in "
                                            "INDEX(A1:A5,2):INDEX(A1:A5,4), is not supported"),
    ("=SUM({1,2,3})", "array constants such as {1,2,3} are not supported"),
    ("=1+", "Unexpected end of formula"),            # plain syntax errors keep their messages
    ("=1E", "Unexpected input at position 1: 'E'"),
])
def test_left_out_constructs_are_refused_by_name(vm, formula, message):
    with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
        vm.set_cell_formula(11, 3, formula)


def test_loaded_signs_and_exponents_recalculate(tmp_path):
    # Excel's own files hold these: they recalculate to Excel's values, not to #NAME?; a formula that
    # still uses a left-out operator shows #NAME?.
    formulas = {"B1": "SUMPRODUCT(--(A1:A3>0))", "B2": "--A2+1E+2", "B3": "-+A3*1.5E-1", "B4": "A1^2"}
    rows = "".join(
        f'<row r="{r}"><c r="A{r}"><v>{v}</v></c><c r="B{r}"><f>{escape(formulas[f"B{r}"])}</f><v>0</v></c></row>'
        for r, v in [(1, 4), (2, -5), (3, 6)])
    rows += f'<row r="4"><c r="B4"><f>{escape(formulas["B4"])}</f><v>16</v></c></row>'
    path = write(tmp_path / "signs.xlsx", package({"Data": f"<sheetData>{rows}</sheetData>"}))
    vm = vorpane.load_workbook(path)
    vm.recalculate()
    assert [vm.get_cell(r, 2) for r in range(1, 5)] == [2, 95, pytest.approx(-0.9), NAME]
