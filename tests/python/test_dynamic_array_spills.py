"""Array results spill as Excel 365 shows them: the anchor holds the first value, the cells below and
to the right the rest, in the result's rows and columns; every reader sees those cells; a spill
follows its precedents (growing, shrinking, moving), is blocked by a cell in use (#SPILL!), and an
empty result is #CALC!."""

import re

import pytest

import vorpane
from vorpane import ExcelError
from xlsx_parts import package, part_text, write

SPILL, CALC, NA = ExcelError("#SPILL!"), ExcelError("#CALC!"), ExcelError("#N/A")


def fresh(values=None):
    vm = vorpane.Vm()
    for (row, col), value in (values or {}).items():
        vm.set_cell(row, col, value)
    return vm


def through_workbook_path(vm):
    """A formula naming a sheet sends every recalculation down the workbook-wide road."""
    vm.set_cell_formula(50, 50, "=Sheet1!Z99")


ROADS = [pytest.param(lambda vm: None, id="sheet"), pytest.param(through_workbook_path, id="workbook")]


# formula in A1 (data in F1:G4) -> the block it fills, read through get_range
SHAPES = [
    ("=SEQUENCE(3)", "A1:A4", [[1], [2], [3], [None]]),
    ("=SEQUENCE(2,3)", "A1:D3", [[1, 2, 3, None], [4, 5, 6, None], [None] * 4]),
    ("=TRANSPOSE(SEQUENCE(3))", "A1:D2", [[1, 2, 3, None], [None] * 4]),
    ("=F1:F3*2", "A1:A4", [[6], [2], [4], [None]]),
    ("=UNIQUE(G1:G4)", "A1:A4", [["b"], ["a"], [None], [None]]),
    ("=SORT(F1:F3)", "A1:A4", [[1], [2], [3], [None]]),
    ("=SORTBY(F1:F3,F1:F3,-1)", "A1:A4", [[3], [2], [1], [None]]),
    ("=FILTER(F1:F3,F1:F3>1)", "A1:A4", [[3], [2], [None], [None]]),
    ("=LET(x,SEQUENCE(2),x*10)", "A1:A3", [[10], [20], [None]]),
]
DATA = {(1, 6): 3, (2, 6): 1, (3, 6): 2, (1, 7): "b", (2, 7): "a", (3, 7): "b", (4, 7): "a"}


@pytest.mark.parametrize("road", ROADS)
@pytest.mark.parametrize("formula,block,cells", SHAPES)
def test_an_array_result_fills_its_block(road, formula, block, cells):
    vm = fresh(DATA)
    road(vm)
    vm.set_cell_formula(1, 1, formula)
    assert vm.get_range(block) == cells
    vm.recalculate()
    assert vm.get_range(block) == cells
    assert not isinstance(vm.get_cell(1, 1), list)
    assert vm.get_cell_formula(1, 1) == formula
    assert vm.get_cell_formula(2, 1) is None and vm.get_cell_formula(1, 2) is None


# readers of A1 =SEQUENCE(3) -> what Excel shows
READERS = [
    ("=A1", 1), ("=SUM(A1)", 1), ("=SUM(A1:A3)", 6), ("=MAX(A1:A3)", 3), ("=AVERAGE(A1:A3)", 2),
    ("=INDEX(A1:A3,2)", 2), ("=MATCH(3,A1:A3,0)", 3), ("=VLOOKUP(2,A1:A3,1,FALSE)", 2), ("=COUNT(A1)", 1),
    ("=ISNUMBER(A1)", True), ("=TYPE(A1)", 1), ("=COUNTIF(A1:A3,\">1\")", 2), ("=A3*10", 30),
    ("=SUMPRODUCT(A1:A3,A1:A3)", 14),
]


@pytest.mark.parametrize("road", ROADS)
def test_formulas_read_the_spilled_cells(road):
    vm = fresh()
    road(vm)
    vm.set_cell_formula(1, 1, "=SEQUENCE(3)")
    for i, (formula, _) in enumerate(READERS, start=1):
        vm.set_cell_formula(i, 4, formula)
    vm.recalculate()
    assert [vm.get_cell(i, 4) for i in range(1, len(READERS) + 1)] == [want for _, want in READERS]


def test_every_reader_of_the_python_interface_sees_the_cells():
    vm = fresh()
    vm.set_cell_formula(1, 1, "=SEQUENCE(2,2)")
    vm.recalculate()
    assert vm.get_cell(1, 1) == 1 and vm.get_cell(2, 2) == 4
    cells = {(1, 1): 1, (1, 2): 2, (2, 1): 3, (2, 2): 4}
    assert vm.get_sheet("Sheet1") == cells and vm.cells() == cells
    assert list(vm.iter_rows()) == [[1, 2], [3, 4]]
    assert vm.cells_df().values.tolist() == [[1, 2], [3, 4]]
    macro = """
Sub Probe()
    Dim v
    v = Range("A1:B2").Value
    Cells(9, 9) = v(2, 2) & "|" & Cells(1, 1).End(xlDown).Row & "|" & Cells(1, 1).End(xlToRight).Column & "|" & _
                  Application.WorksheetFunction.Sum(Range("A1:B2"))
End Sub
"""
    vm.run(macro, "Probe")
    assert vm.get_cell(9, 9) == "4|2|2|10"


@pytest.mark.parametrize("road", ROADS)
def test_a_spill_follows_its_precedents_and_its_readers_follow_it(road):
    vm = fresh({(1, 2): 3})
    road(vm)
    vm.set_cell_formula(1, 1, "=SEQUENCE(B1)")
    vm.set_cell_formula(1, 3, "=SUM(A1:A10)")
    vm.set_cell_formula(2, 3, "=A4")
    vm.recalculate()
    assert vm.get_range("A1:A6") == [[1], [2], [3], [None], [None], [None]]
    assert vm.get_range("C1:C2") == [[6], [0]]
    vm.set_cell(1, 2, 5)  # grows
    vm.recalculate()
    assert vm.get_range("A1:A6") == [[1], [2], [3], [4], [5], [None]]
    assert vm.get_range("C1:C2") == [[15], [4]]
    vm.set_cell(1, 2, 2)  # shrinks: A3:A5 are cleared
    vm.recalculate()
    assert vm.get_range("A1:A6") == [[1], [2], [None], [None], [None], [None]]
    assert vm.get_range("C1:C2") == [[3], [0]]


def test_a_spill_that_changes_direction_clears_what_it_left():
    vm = fresh({(1, 6): 1})
    vm.set_cell_formula(1, 1, "=IF(F1=1,SEQUENCE(3),SEQUENCE(1,3))")
    vm.recalculate()
    assert vm.get_range("A1:C3") == [[1, None, None], [2, None, None], [3, None, None]]
    vm.set_cell(1, 6, 2)
    vm.recalculate()
    assert vm.get_range("A1:C3") == [[1, 2, 3], [None] * 3, [None] * 3]
    vm.set_cell(1, 6, 3)
    vm.set_cell_formula(1, 1, "=7")  # a scalar now: nothing spilled stays
    vm.recalculate()
    assert vm.get_range("A1:C3") == [[7, None, None], [None] * 3, [None] * 3]


@pytest.mark.parametrize("road", ROADS)
def test_a_cell_in_use_blocks_the_spill_until_it_is_freed(road):
    vm = fresh()
    road(vm)
    vm.set_cell_formula(1, 1, "=SEQUENCE(3)")
    vm.set_cell_formula(1, 2, "=SUM(A1:A3)")
    vm.recalculate()
    vm.set_cell(3, 1, "x")  # typed into the spill
    vm.recalculate()
    assert vm.get_range("A1:B3") == [[SPILL, SPILL], [None, None], ["x", None]]
    vm.set_cell(3, 1, None)
    vm.recalculate()
    assert vm.get_range("A1:B3") == [[1, 6], [2, None], [3, None]]
    # Entered over a value already there: blocked from the start, and nothing else changes.
    vm.set_cell(2, 4, 5)
    vm.set_cell_formula(1, 4, "=SEQUENCE(3)")
    vm.recalculate()
    assert vm.get_range("D1:D3") == [[SPILL], [5], [None]]
    # Two spills meeting: the one that would cover the other's cells is blocked.
    vm.set_cell_formula(5, 1, "=SEQUENCE(1,3)")
    vm.set_cell_formula(4, 2, "=SEQUENCE(3)")
    vm.recalculate()
    assert vm.get_range("A5:C5") == [[1, 2, 3]]
    assert vm.get_cell(4, 2) == SPILL


def test_a_spill_that_would_leave_the_sheet_is_blocked():
    vm = fresh()
    vm.set_cell_formula(1048575, 1, "=SEQUENCE(3)")
    assert vm.get_cell(1048575, 1) == SPILL
    assert vm.get_cell(1048576, 1) is None


def test_undo_and_redo_of_a_spilling_edit():
    vm = fresh({(1, 2): 2})
    vm.set_cell_formula(1, 1, "=SEQUENCE(B1)")
    vm.set_cell(1, 2, 4)
    vm.recalculate()
    assert vm.get_range("A1:A4") == [[1], [2], [3], [4]]
    vm.undo()
    vm.recalculate()
    assert vm.get_range("A1:A4") == [[1], [2], [None], [None]]
    vm.undo()
    assert vm.get_range("A1:A2") == [[None], [None]]
    vm.redo()
    assert vm.get_range("A1:A3") == [[1], [2], [None]]


def test_a_batch_spills_each_formula_after_the_ones_it_reads():
    vm = fresh()
    vm.set_cell_formula_batch({(1, 2): "=SUM(A1:A3)", (1, 1): "=SEQUENCE(3)", (1, 3): "=SEQUENCE(1,2)*B1"})
    vm.recalculate()
    assert vm.get_range("A1:D3") == [[1, 6, 6, 12], [2, None, None, None], [3, None, None, None]]


def test_run_and_save_then_recalculate_keeps_the_spill(tmp_path):
    vm = fresh({(1, 2): 3})
    vm.set_cell_formula(1, 1, "=SEQUENCE(3,1,1,B1)")
    vm.run_and_save("Sub Noop()\nEnd Sub", "Noop", str(tmp_path / "out.xlsx"))
    vm.set_cell(1, 2, 10)
    vm.recalculate()
    assert vm.get_range("A1:A4") == [[1], [11], [21], [None]]


def test_vba_formula2_spills_and_formula_keeps_the_first_value():
    vm = fresh()
    vm.run("""
Sub Enter()
    Range("A1").Formula2 = "=SEQUENCE(3)"
    Range("B1").Formula = "=SEQUENCE(3)"
End Sub
""", "Enter")
    vm.recalculate()
    assert vm.get_range("A1:B3") == [[1, 1], [2, None], [3, None]]


# formula -> the value it leaves
ERRORS = [
    ("=FILTER(SEQUENCE(3),SEQUENCE(3)>5)", CALC),
    ("=FILTER(SEQUENCE(3),SEQUENCE(3)>5,\"none\")", "none"),
    ("=UNIQUE(FILTER(SEQUENCE(3),SEQUENCE(3)>5))", CALC),
    ("=TAKE(SEQUENCE(3),0)", CALC),
    ("=DROP(SEQUENCE(3),3)", CALC),
    ("=DROP(SEQUENCE(3),0)", 1),
    ("=#SPILL!", SPILL),
    ("=#calc!", CALC),
    ("=ERROR.TYPE(#SPILL!)", 9),
    ("=ERROR.TYPE(#CALC!)", 14),
    ("=ISERROR(#CALC!)", True),
    ("=IFERROR(#SPILL!,\"caught\")", "caught"),
]


@pytest.mark.parametrize("formula,want", ERRORS)
def test_spill_and_calc_errors(formula, want):
    vm = fresh()
    vm.set_cell_formula(1, 1, formula)
    assert vm.get_cell(1, 1) == want


def test_spill_and_calc_error_values_in_cells_and_files(tmp_path):
    vm = fresh()
    vm.set_cell(1, 1, SPILL)
    vm.set_cell(1, 2, CALC)
    vm.set_cell_formula(1, 3, "=ERROR.TYPE(A1)+ERROR.TYPE(B1)")
    assert vm.get_range("A1:C1") == [[SPILL, CALC, 23]]
    path = str(tmp_path / "errors.xlsx")
    vm.save_workbook(path)
    assert vorpane.load_workbook(path).get_range("A1:B1") == [[SPILL, CALC]]


# How a file says a formula is a dynamic array: its cell names (cm) a record of the cell metadata part
# that points at dynamic-array properties with fDynamic set.
METADATA = (
    '<metadata xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
    'xmlns:xda="http://schemas.microsoft.com/office/spreadsheetml/2017/dynamicarray">'
    '<metadataTypes count="2"><metadataType name="XLRICHVALUE"/><metadataType name="XLDAPR"/></metadataTypes>'
    '<futureMetadata name="XLDAPR" count="2"><bk><extLst><ext uri="{bdbb8cdc-fa1e-496e-a857-3c3f30c029c3}">'
    '<xda:dynamicArrayProperties fDynamic="0"/></ext></extLst></bk>'
    '<bk><extLst><ext uri="{bdbb8cdc-fa1e-496e-a857-3c3f30c029c3}">'
    '<xda:dynamicArrayProperties fDynamic="1" fCollapsed="0"/></ext></extLst></bk></futureMetadata>'
    '<cellMetadata count="2"><bk><rc t="2" v="0"/></bk><bk><rc t="2" v="1"/></bk></cellMetadata></metadata>')
METADATA_CT = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheetMetadata+xml"


def load_rows(tmp_path, rows, name="a.xlsx"):
    parts = package({"S": f"<sheetData>{rows}</sheetData>"}, extra_parts={"xl/metadata.xml": METADATA},
                    workbook_rels=[("rId9", "sheetMetadata", "metadata.xml")],
                    overrides={"/xl/metadata.xml": METADATA_CT})
    return vorpane.load_workbook(write(tmp_path / name, parts))


def saved_cells(path):
    """{reference: (attributes of c, f start tag or None)} of the first sheet of a saved package."""
    text = part_text(path, "xl/worksheets/sheet1.xml")
    return {m[0]: (m[1], m[2] or None) for m in re.findall(r'<c r="([A-Z]+\d+)"([^>]*?)(?:/>|>(<f[^>]*>)?.*?</c>)', text)}


def cell_rows(cells):
    """{"A1": value or (value, f element, attributes of c)} as worksheet rows."""
    by_row = {}
    for ref, cell in cells.items():
        value, f, attrs = cell if isinstance(cell, tuple) else (cell, "", "")
        by_row.setdefault(int(ref.lstrip("ABCDEFGHIJKLMNOPQRSTUVWXYZ")), []).append(
            f'<c r="{ref}"{attrs}>{f}<v>{value}</v></c>')
    return "".join(f'<row r="{row}">{"".join(c)}</row>' for row, c in sorted(by_row.items()))


SEQ = '<f t="array" ref="A1:A3">SEQUENCE(B1)</f>'
COLUMN = {"B1": 3, "A2": 2, "A3": 3}
# cells of the file -> (B1 set to, recalculated block, its values)
FILE_FORMULAS = [
    # A dynamic array (cm names the record with fDynamic="1") spills anew: it grows and shrinks.
    pytest.param({"A1": (1, SEQ, ' cm="2"'), **COLUMN}, 4, "A1:A5", [[1], [2], [3], [4], [None]], id="dynamic-grows"),
    pytest.param({"A1": (1, SEQ, ' cm="2"'), **COLUMN}, 2, "A1:A4", [[1], [2], [None], [None]], id="dynamic-shrinks"),
    # A record whose properties say fDynamic="0" makes no dynamic array: a fixed block, #N/A past the result.
    pytest.param({"A1": (1, SEQ, ' cm="1"'), **COLUMN}, 2, "A1:A4", [[1], [2], [NA], [None]], id="record-not-dynamic"),
    # A legacy array formula over a block: the block shows the result and nothing spills past it.
    pytest.param({"A1": (1, SEQ, ""), **COLUMN}, 5, "A1:A4", [[1], [2], [3], [None]], id="legacy-block-clips"),
    pytest.param({"A1": (1, SEQ, ""), **COLUMN}, 2, "A1:A4", [[1], [2], [NA], [None]], id="legacy-block-na"),
    # A one-cell legacy array formula computes its whole array.
    pytest.param({"A1": (14, '<f t="array" ref="A1">SUM(B1:B3*C1:C3)</f>', ""), "B2": 2, "B3": 3, "C1": 1, "C2": 2,
                  "C3": 3}, 10, "A1:A2", [[23], [None]], id="legacy-one-cell"),
    # A plain formula of an older file never spills over the cells below, which keep their data.
    pytest.param({"A1": (1, "<f>SEQUENCE(B1)</f>", ""), "B1": 3, "A2": 77}, 3, "A1:A3", [[1], [77], [None]],
                 id="plain-formula"),
    pytest.param({"A1": (1, "<f>ABS(C1:C3)</f>", ""), "B1": 3, "C1": -5, "C2": -2}, 3, "A1:A3", [[5], [None], [None]],
                 id="plain-formula-over-a-range"),
]


@pytest.mark.parametrize("cells,b1,block,values", FILE_FORMULAS)
def test_a_files_formulas_spill_as_the_file_says(tmp_path, cells, b1, block, values):
    vm = load_rows(tmp_path, cell_rows(cells))
    vm.set_cell(1, 2, b1)
    vm.recalculate()
    assert vm.get_range(block) == values
    # What was recalculated survives a save and a load, and saves as it was read.
    path = str(tmp_path / "out.xlsx")
    vm.save_workbook(path)
    again = vorpane.load_workbook(path)
    again.recalculate()
    assert again.get_range(block) == values
    attrs, f = saved_cells(path)["A1"]
    _, source_f, source_attrs = cells["A1"]
    if source_attrs == ' cm="2"':
        assert 'cm="1"' in attrs and f.startswith('<f t="array" ref="')
        assert "metadata.xml" in part_text(path, "xl/_rels/workbook.xml.rels")
    else:
        assert "cm=" not in attrs and f == source_f[:source_f.index(">") + 1]


def test_a_dynamic_array_from_a_file_owns_its_block(tmp_path):
    vm = load_rows(tmp_path, cell_rows({"A1": (1, SEQ, ' cm="2"'), **COLUMN}))
    vm.recalculate()
    assert vm.get_range("A1:A3") == [[1], [2], [3]]
    assert [vm.get_cell_formula(r, 1) for r in (1, 2, 3)] == ["=SEQUENCE(B1)", None, None]
    # The block is the formula's spill: a value typed into it blocks it, as in any spill.
    vm.set_cell(3, 1, "x")
    vm.recalculate()
    assert vm.get_cell(1, 1) == SPILL


def test_formulas_entered_here_save_as_dynamic_arrays_and_load_back(tmp_path):
    vm = fresh({(5, 5): 1})
    vm.set_cell_formula(1, 1, "=SEQUENCE(2,2)")
    vm.set_cell_formula(5, 4, "=SEQUENCE(3)")  # spills down D5:D7, beside the value in E5
    vm.set_cell_formula(9, 1, "=SEQUENCE(2)")
    vm.set_cell(10, 1, "in the way")  # blocks A9's spill
    vm.set_cell_formula(12, 1, "=1+1")
    vm.set_cell_formula(12, 2, "=SUM(D5:D7)")
    # One value computed on arrays inside: flagged too, or a program reading the file as a plain
    # formula would take one cell of each range.
    vm.set_cell_formula(12, 3, "=SUM(D5:D7*A1:A3)")
    assert vm.get_cell(9, 1) == SPILL
    path = str(tmp_path / "new.xlsx")
    vm.save_workbook(path)
    saved = saved_cells(path)
    assert saved["A1"] == (' cm="1"', '<f t="array" ref="A1:B2">')
    assert saved["D5"] == (' cm="1"', '<f t="array" ref="D5:D7">')
    assert saved["A9"][1] == '<f t="array" ref="A9">' and 'cm="1"' in saved["A9"][0]
    assert saved["A12"] == saved["B12"] == ("", "<f>") and saved["B1"] == ("", None)
    assert saved["C12"] == (' cm="1"', '<f t="array" ref="C12">')
    assert "sheetMetadata" in part_text(path, "xl/_rels/workbook.xml.rels")
    assert "sheetMetadata+xml" in part_text(path, "[Content_Types].xml")
    again = vorpane.load_workbook(path)
    again.set_cell(10, 1, None)
    again.recalculate()
    assert again.get_range("A1:B2") == [[1, 2], [3, 4]]
    assert again.get_range("A9:A10") == [[1], [2]]
    assert again.get_range("A12:C12") == [[2, 6, 1 * 1 + 2 * 3]]
    # A file formula entered anew is one of this program's: it spills.
    legacy = load_rows(tmp_path, cell_rows({"A1": (1, "<f>SEQUENCE(2)</f>", "")}), name="b.xlsx")
    legacy.recalculate()
    assert legacy.get_range("A1:A2") == [[1], [None]]
    legacy.set_cell_formula(1, 1, "=SEQUENCE(2)")
    assert legacy.get_range("A1:A2") == [[1], [2]]


def test_matrix_formulas_of_ods_files(tmp_path):
    vm = fresh({(1, 2): 3})
    vm.set_cell_formula(1, 1, "=SEQUENCE(B1)")
    path = str(tmp_path / "m.ods")
    vm.save_workbook(path)
    content = part_text(path, "content.xml")
    assert 'table:number-matrix-columns-spanned="1" table:number-matrix-rows-spanned="3"' in content
    # Read back, the matrix formula fills its block and no more.
    again = vorpane.load_workbook(path)
    assert again.get_range("A1:A4") == [[1], [2], [3], [None]]
    again.set_cell(1, 2, 2)
    again.recalculate()
    assert again.get_range("A1:A4") == [[1], [2], [NA], [None]]


def test_an_array_block_larger_than_a_column_is_read_as_a_plain_formula(tmp_path):
    # A hostile block would make one formula fill every cell of the sheet.
    vm = load_rows(tmp_path, cell_rows({"A1": (1, '<f t="array" ref="A1:XFD1048576">SEQUENCE(2)</f>', "")}))
    vm.recalculate()
    assert vm.get_range("A1:B2") == [[1, None], [None, None]]
    path = str(tmp_path / "out.xlsx")
    vm.save_workbook(path)
    assert saved_cells(path)["A1"] == ("", "<f>")


# =SEQUENCE(3) in A2 ("keep" in A6), then a row edit -> A1:A6 after recalculation
ROW_EDITS = [
    pytest.param(lambda vm: vm.delete_rows(3, 1), [[None], [1], [2], [3], ["keep"], [None]], id="delete-inside"),
    pytest.param(lambda vm: vm.insert_rows(3, 2), [[None], [1], [2], [3], [None], [None]], id="insert-inside"),
    pytest.param(lambda vm: vm.delete_rows(2, 1), [[None], [None], [None], [None], ["keep"], [None]], id="delete-anchor"),
    pytest.param(lambda vm: vm.delete_rows(1, 2), [[None], [None], [None], ["keep"], [None], [None]],
                 id="delete-anchor-from-above"),
    pytest.param(lambda vm: vm.insert_rows(1, 1), [[None], [None], [1], [2], [3], [None]], id="insert-above"),
]


@pytest.mark.parametrize("edit,cells", ROW_EDITS)
def test_row_edits_through_a_spill(edit, cells):
    # The block follows the edit and the formula spreads anew over it, never blocked by its own
    # old values; a deleted formula takes what it spilled with it.
    vm = fresh({(6, 1): "keep"})
    vm.set_cell_formula(2, 1, "=SEQUENCE(3)")
    edit(vm)
    vm.recalculate()
    assert vm.get_range("A1:A6") == cells


def test_array_formulas_that_do_not_spill_keep_their_kind_through_row_edits(tmp_path):
    # A file's array formula over A1:A3 and a macro's one-cell .Formula move with their cells and
    # stay what they were: a fixed block, and a cell that shows the first value.
    vm = load_rows(tmp_path, cell_rows({"A1": (1, SEQ, ""), **COLUMN}))
    vm.run('Sub T()\nRange("D1").Formula = "=SEQUENCE(3)"\nEnd Sub', "T")
    vm.insert_rows(1, 1)
    vm.set_cell(2, 2, 2)
    vm.recalculate()
    assert vm.get_range("A1:A5") == [[None], [1], [2], [NA], [None]]
    assert vm.get_range("D1:D4") == [[None], [1], [None], [None]]
    path = str(tmp_path / "out.xlsx")
    vm.save_workbook(path)
    saved = saved_cells(path)
    assert saved["A2"] == ("", '<f t="array" ref="A2:A4">') and saved["D2"] == ("", "<f>")
    vm.move_range("D2", cols=1)
    vm.recalculate()
    assert vm.get_range("E2:E4") == [[1], [None], [None]]
    vm.delete_rows(2, 1)
    vm.recalculate()
    assert vm.get_range("A1:A4") == [[None], [None], [None], [None]]


@pytest.mark.parametrize("anchor", ["=SEQUENCE(4)+RAND()*0", "=SEQUENCE(4)+0*TODAY()", "=SEQUENCE(4)"])
def test_readers_of_a_volatile_spill_see_its_values_after_every_recalculation(anchor):
    vm = vorpane.Vm()
    vm.set_cell_formula(1, 1, anchor)
    vm.set_cell_formula(1, 3, "=COUNTA(A1:A9)")
    vm.set_cell_formula(2, 3, "=SUM(A1:A9)")
    vm.set_cell_formula(3, 3, "=A3*10")
    for _ in range(2):
        vm.recalculate()
        assert vm.get_range("C1:C3") == [[4], [10], [30]]


# A spill makes cells as any write does: its cells count against the cell budget and its array
# against the array budget on every road, checked before anything of the block is written.
CELL_LIMIT = "BUDGET: VBA cell count limit exceeded (20"
ELEMENT_LIMIT = "BUDGET: VBA array element limit exceeded (2000; maximum is 1000, raise it with set_budgets(max_array_elements=...))"


def spill_by_recalculate(tmp_path, formula, budgets):
    vm = load_rows(tmp_path, cell_rows({"A1": (1, f'<f t="array" ref="A1">{formula[1:]}</f>', ' cm="2"')}))
    vm.set_budgets(**budgets)
    with pytest.raises(RuntimeError) as e:
        vm.recalculate()
    return vm, e.value


def spill_by_entry(tmp_path, formula, budgets):
    vm = fresh()
    vm.set_budgets(**budgets)
    with pytest.raises(ValueError) as e:
        vm.set_cell_formula(1, 1, formula)
    return vm, e.value


def spill_by_batch(tmp_path, formula, budgets):
    vm = fresh()
    vm.set_budgets(**budgets)
    with pytest.raises(ValueError) as e:
        vm.set_cell_formula_batch({(1, 1): formula, (1, 30): "=1"})
    return vm, e.value


def spill_by_macro(tmp_path, formula, budgets):
    vm = fresh()
    vm.set_budgets(**budgets)
    with pytest.raises(RuntimeError) as e:
        vm.run(f'Sub M()\nRange("A1").Formula2 = "{formula}"\nEnd Sub\n', "M")
    return vm, e.value


def spill_by_run_and_save(tmp_path, formula, budgets):
    vm = load_rows(tmp_path, cell_rows({"A1": (1, f'<f t="array" ref="A1">{formula[1:]}</f>', ' cm="2"')}))
    vm.set_budgets(**budgets)
    with pytest.raises(RuntimeError) as e:
        vm.run_and_save('Sub M()\nRange("Z1").Value = 1\nEnd Sub\n', "M", str(tmp_path / "out.xlsx"))
    assert not (tmp_path / "out.xlsx").exists()
    return vm, e.value


ROADS = [spill_by_recalculate, spill_by_entry, spill_by_batch, spill_by_macro, spill_by_run_and_save]


@pytest.mark.parametrize("road", ROADS, ids=lambda r: r.__name__)
@pytest.mark.parametrize("formula,budgets,message", [
    ("=SEQUENCE(100,20)", {"max_cells": 1000, "max_array_elements": None}, CELL_LIMIT),
    ("=SEQUENCE(100,20)", {"max_cells": None, "max_array_elements": 1000}, ELEMENT_LIMIT),
])
def test_spill_past_a_budget_stops_with_nothing_spilled(tmp_path, road, formula, budgets, message):
    vm, error = road(tmp_path, formula, budgets)
    param = "max_cells" if budgets["max_cells"] else "max_array_elements"
    assert str(error).startswith(message) and str(error).endswith(f"maximum is 1000, raise it with set_budgets({param}=...))")
    assert vm.get_range("A2:T100") == [[None] * 20] * 99


# Each anchor's array is within the array budget, but the arrays the cells hold until the spill
# pass spreads them count together against the run's memory bound (four times the budget).
HELD_LIMIT = "BUDGET: VBA run memory limit exceeded (texts and arrays fill 4500 values; maximum is 4000, raise it with set_budgets(max_array_elements=...))"


def held_by_recalculate(tmp_path, anchors):
    cells = {f"A{row}": (1, f'<f t="array" ref="A{row}">SEQUENCE(1,900)</f>', ' cm="2"') for row in anchors}
    vm = load_rows(tmp_path, cell_rows(cells))
    vm.set_budgets(max_array_elements=1000, max_cells=None)
    vm.recalculate()
    return vm


def held_by_batch(tmp_path, anchors):
    vm = fresh()
    vm.set_budgets(max_array_elements=1000, max_cells=None)
    vm.set_cell_formula_batch({(row, 1): "=SEQUENCE(1,900)" for row in anchors})
    return vm


@pytest.mark.parametrize("road", [held_by_recalculate, held_by_batch], ids=lambda r: r.__name__)
def test_arrays_held_together_stop_at_the_run_memory_bound(tmp_path, road):
    with pytest.raises((RuntimeError, ValueError), match=re.escape(HELD_LIMIT)):
        road(tmp_path, range(1, 6))
    # Four of them fit, and spill.
    vm = road(tmp_path, range(1, 5))
    assert [vm.get_cell(row, 900) for row in range(1, 5)] == [900] * 4


@pytest.mark.parametrize("formula,message", [
    # Refused before the array is built, wherever it stands.
    ("=SUM(SEQUENCE(40,40))", "BUDGET: VBA array element limit exceeded (1600; maximum is 1000, raise it with set_budgets(max_array_elements=...))"),
    ("=SUM(MUNIT(40))", "BUDGET: VBA array element limit exceeded (1600; maximum is 1000, raise it with set_budgets(max_array_elements=...))"),
    ("=SUM(MAKEARRAY(40,40,LAMBDA(r,c,r)))", "BUDGET: VBA array element limit exceeded (1600; maximum is 1000, raise it with set_budgets(max_array_elements=...))"),
    ("=ROWS(HSTACK(SEQUENCE(30,30),SEQUENCE(30,10)))", "BUDGET: VBA array element limit exceeded (1200; maximum is 1000, raise it with set_budgets(max_array_elements=...))"),
    ("=SUM(SEQUENCE(30,30))", 405450),
])
def test_functions_building_arrays_answer_to_the_array_budget(formula, message):
    vm = fresh()
    vm.set_budgets(max_array_elements=1000)
    if isinstance(message, str):
        with pytest.raises(ValueError, match=re.escape(message)):
            vm.set_cell_formula(1, 1, formula)
        return
    vm.set_cell_formula(1, 1, formula)
    assert vm.get_cell(1, 1) == message


def test_spill_within_the_cell_budget_is_written():
    vm = fresh()
    vm.set_budgets(max_cells=1000)
    vm.set_cell_formula(1, 1, "=SEQUENCE(50,20)")
    assert vm.get_range("T49:T50") == [[980], [1000]]
