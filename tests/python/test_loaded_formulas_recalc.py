"""Formulas read from a file and recalculated give what the same formulas entered by hand give: the
load parses them ahead of the first recalculation (on several threads for a large sheet, one parse
shared by formulas of the same text), and that must change no result, no text and nothing saved."""
import zipfile
from xml.sax.saxutils import escape

import pytest

import vorpane
from vorpane import ExcelError
from xlsx_parts import package, write

# (cell, formula) beside the numbers 1..5 in A1:A5 and the texts in B1:B2.
FORMULAS = [
    ("C1", "=A1+A2*A3"),
    ("C2", "=SUM(A1:A5)/COUNT(A1:A5)"),
    ("C3", '=IF(C1>5,"big "&B1,"small")'),
    ("C4", "=$A$5-A4"),
    ("C5", "=1/0"),
    ("C6", "=#REF!+1"),
    ("C7", "=NA()"),
    ("C8", '=VLOOKUP(3,A1:B5,1,FALSE)'),
    ("C9", "=-(C1-10)*2"),
    ("C10", '="quote "" inside"'),
    ("C11", "=TRUE"),
    ("C12", "=Other!A1*2"),
    ("C13", "=C12+C1"),
    ("C14", "=SUM(A1:A5)/COUNT(A1:A5)"),  # the same text as C2
    ("C15", "=NOSUCHFUNCTION(1)"),
]


def cell_xml(ref, formula=None, value=None, text=None):
    if formula is not None:
        return f'<c r="{ref}"><f>{escape(formula[1:])}</f><v>0</v></c>'
    if text is not None:
        return f'<c r="{ref}" t="inlineStr"><is><t>{escape(text)}</t></is></c>'
    return f'<c r="{ref}"><v>{value}</v></c>'


def sheet_body(cells):
    """cells: {(row, col): xml}, written row by row."""
    rows = {}
    for (r, c), xml in sorted(cells.items()):
        rows.setdefault(r, []).append(xml)
    return "<sheetData>" + "".join(f'<row r="{r}">{"".join(x)}</row>' for r, x in rows.items()) + "</sheetData>"


def rc(ref):
    letters = "".join(ch for ch in ref if ch.isalpha())
    col = 0
    for ch in letters:
        col = col * 26 + ord(ch) - 64
    return int(ref[len(letters):]), col


def by_hand(formulas, values, other=7):
    vm = vorpane.Vm()
    vm.set_sheet("Other")
    vm.set_cell(1, 1, other)
    vm.set_sheet("Data")
    for (r, c), v in values.items():
        vm.set_cell(r, c, v)
    for (r, c), f in formulas.items():
        vm.set_cell_formula(r, c, f)
    vm.recalculate()
    return vm


def loaded(tmp_path, formulas, values, other=7, name="loaded.xlsx"):
    cells = {}
    for (r, c), v in values.items():
        ref = f"{chr(64 + c)}{r}"
        cells[(r, c)] = cell_xml(ref, text=v) if isinstance(v, str) else cell_xml(ref, value=v)
    for (r, c), f in formulas.items():
        cells[(r, c)] = cell_xml(f"{chr(64 + c)}{r}", formula=f)
    path = write(tmp_path / name, package({"Data": sheet_body(cells),
                                           "Other": sheet_body({(1, 1): cell_xml("A1", value=other)})}))
    return path, vorpane.load_workbook(path)


BASE_VALUES = {**{(r, 1): r for r in range(1, 6)}, (1, 2): "one", (2, 2): "two"}


def test_loaded_formulas_recalculate_as_entered_by_hand(tmp_path):
    formulas = {rc(ref): f for ref, f in FORMULAS}
    _, vm = loaded(tmp_path, formulas, BASE_VALUES)
    vm.recalculate()
    hand = by_hand(formulas, BASE_VALUES)
    for (r, c), f in formulas.items():
        assert vm.get_cell(r, c) == hand.get_cell(r, c), f
        assert vm.get_cell_formula(r, c) == f
    assert vm.get_cell(5, 3) == ExcelError("#DIV/0!")
    assert vm.get_cell(6, 3) == ExcelError("#REF!")
    assert vm.get_cell(15, 3) == ExcelError("#NAME?")
    assert vm.get_cell(13, 3) == 14 + 7


def test_a_large_sheet_parsed_on_several_threads(tmp_path):
    # Thousands of formulas (helper threads take runs of them), many of one text, and a chain that
    # crosses every run: the results are the hand-entered ones, cell by cell.
    n = 6000
    formulas = {}
    for r in range(1, n + 1):
        formulas[(r, 2)] = "=A1+1" if r == 1 else f"=B{r - 1}+A{r}"
        formulas[(r, 3)] = "=$A$1*2" if r % 3 else f"=SUM($A$1:A{r})"
    values = {(r, 1): r % 7 for r in range(1, n + 1)}
    _, vm = loaded(tmp_path, formulas, values)
    vm.recalculate()
    hand = by_hand(formulas, values)
    assert vm.get_range(f"B1:C{n}") == hand.get_range(f"B1:C{n}")
    # An edit after the load replaces the kept parse.
    vm.set_cell_formula(1, 2, "=A1+100")
    vm.recalculate()
    assert vm.get_cell(n, 2) == hand.get_cell(n, 2) + 99


def test_shared_formulas_recalculate_per_cell(tmp_path):
    # A relative group (each follower its own shifted formula) and an absolute one (every cell the
    # same text).
    cells = {(r, 1): cell_xml(f"A{r}", value=r * 10) for r in range(1, 6)}
    cells[(1, 2)] = '<c r="B1"><f t="shared" ref="B1:B5" si="0">A1*2+$A$1</f><v>0</v></c>'
    cells[(1, 3)] = '<c r="C1"><f t="shared" ref="C1:C5" si="1">$A$5-$A$1</f><v>0</v></c>'
    for r in range(2, 6):
        cells[(r, 2)] = f'<c r="B{r}"><f t="shared" si="0"/><v>0</v></c>'
        cells[(r, 3)] = f'<c r="C{r}"><f t="shared" si="1"/><v>0</v></c>'
    vm = vorpane.load_workbook(write(tmp_path / "shared.xlsx", package({"S": sheet_body(cells)})))
    vm.recalculate()
    assert vm.get_range("B1:C5") == [[r * 20 + 10, 40] for r in range(1, 6)]
    assert [vm.get_cell_formula(r, 2) for r in range(1, 6)] == [f"=A{r}*2+$A$1" for r in range(1, 6)]
    assert vm.get_cell_formula(5, 3) == "=$A$5-$A$1"


@pytest.mark.parametrize("text, shown", [
    ("SUM(A1,", "=SUM(A1,"),
    ("A1+*2", "=A1+*2"),
    ("_xlfn.LET(_xlpm.x,,1)x", "=LET(x,,1)x"),
    ("Data!A1+", "=Data!A1+"),
])
def test_a_formula_the_parser_refuses_is_kept_and_saved_unchanged(tmp_path, text, shown):
    cells = {(1, 1): cell_xml("A1", value=3),
             (1, 2): f'<c r="B1"><f>{escape(text)}</f><v>5</v></c>',
             (1, 3): cell_xml("C1", formula="=A1*2")}
    path = write(tmp_path / "refused.xlsx", package({"S": sheet_body(cells)}))
    vm = vorpane.load_workbook(path)
    vm.recalculate()
    assert vm.get_cell(1, 3) == 6
    assert vm.get_cell(1, 2) in (ExcelError("#NAME?"), ExcelError("#REF!"))
    assert vm.get_cell_formula(1, 2) == shown
    out = str(tmp_path / "saved.xlsx")
    vm.save_workbook(out)
    with zipfile.ZipFile(out) as z:
        sheet = z.read("xl/worksheets/sheet1.xml").decode()
    assert f"<f>{escape(text)}</f>" in sheet
