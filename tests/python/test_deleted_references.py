"""References to deleted cells and sheets: the formula text shows #REF! where the reference stood and
the next recalculation gives #REF! (never the value the deleted cell had), and deleting sheets,
the active one included, leaves a workbook that recalculates."""

import zipfile

import pytest

from vorpane import ExcelError, Vm, load_workbook
from xlsx_parts import CONTENT_TYPES

REF = ExcelError("#REF!")


def vm_with(values, formulas, sheet="Sheet1"):
    vm = Vm()
    vm.set_sheet(sheet)
    for (row, col), value in values.items():
        vm.set_cell(row, col, value)
    for (row, col), text in formulas.items():
        vm.set_cell_formula(row, col, text)
    vm.recalculate()
    return vm


COLUMN_A = {(r, 1): r * 10 for r in range(1, 7)}  # A1:A6 = 10, 20, ..., 60


@pytest.mark.parametrize("formula, edit, after, value", [
    # Rows 3 and 4 deleted (A3 = 30 and A4 = 40 go): what read them is #REF!, not 30 or 40.
    ("=A3", ("delete_rows", 3, 2), "=#REF!", REF),
    ("=A4*2+A5", ("delete_rows", 3, 2), "=#REF!*2+A3", REF),
    ("=SUM(A3:A4)", ("delete_rows", 3, 2), "=SUM(#REF!)", REF),
    ("=IFERROR(A3,\"gone\")", ("delete_rows", 3, 2), "=IFERROR(#REF!,\"gone\")", "gone"),
    ("=ISERROR(A4)", ("delete_rows", 3, 2), "=ISERROR(#REF!)", True),
    ("=SUM(OFFSET(A3,1,0,2,1))", ("delete_rows", 3, 2), "=SUM(OFFSET(#REF!,1,0,2,1))", REF),
    ("=ROW(A4)", ("delete_rows", 3, 2), "=ROW(#REF!)", REF),
    # Ranges over the band shrink and references behind it move up: these keep working.
    ("=SUM(A1:A6)", ("delete_rows", 3, 2), "=SUM(A1:A4)", 140),
    ("=A6-A1", ("delete_rows", 3, 2), "=A4-A1", 50),
    # Column A deleted: every reference into it is #REF!, the formula itself moves to column A.
    ("=A1+1", ("delete_cols", 1, 1), "=#REF!+1", REF),
    ("=SUM(A1:A6)", ("delete_cols", 1, 1), "=SUM(#REF!)", REF),
])
def test_references_into_deleted_rows_and_columns(formula, edit, after, value):
    vm = vm_with(COLUMN_A, {(1, 2): formula})
    method, idx, amount = edit
    getattr(vm, method)(idx, amount)
    col = 1 if method == "delete_cols" else 2
    assert vm.get_range_formulas(f"{'AB'[col - 1]}1") == [[after]]
    vm.recalculate()
    assert vm.get_cell(1, col) == value


def test_references_from_other_sheets_and_names_into_deleted_rows():
    vm = vm_with(COLUMN_A, {})
    vm.set_sheet_named_range("Sheet1", "Pick", "A3")
    vm.set_sheet_named_range("Sheet1", "Kept", "A6")
    vm.set_cell_formula(1, 2, "=Pick*2")
    vm.set_cell_formula(2, 2, "=Kept*2")
    vm.set_sheet("Other")
    vm.set_cell_formula(1, 1, "=Sheet1!A3+1")
    vm.set_cell_formula(2, 1, "=Sheet1!A5+1")
    vm.recalculate()
    assert vm.get_range("A1:A2") == [[31], [51]]

    vm.delete_rows(3, 1, sheet="Sheet1")
    assert vm.get_range_formulas("A1:A2") == [["=Sheet1!#REF!+1"], ["=Sheet1!A4+1"]]
    vm.recalculate()
    assert vm.get_range("A1:A2") == [[REF], [51]]
    assert vm.get_range("B1:B2", sheet="Sheet1") == [[REF], [120]]


@pytest.mark.parametrize("formula, after, value", [
    ("=Data!A1*2", "=#REF!*2", REF),
    ("=SUM(Data!A1:A3)+A1", "=SUM(#REF!)+A1", REF),
    ("=IFERROR('DATA'!A2,-1)", "=IFERROR(#REF!,-1)", -1),
    ("=Keep!A1+data!A1", "=Keep!A1+#REF!", REF),
    ("=Keep!A1*3", "=Keep!A1*3", 21),
])
def test_deleting_a_sheet_turns_its_references_into_ref_errors(formula, after, value):
    vm = vm_with({(r, 1): r for r in range(1, 4)}, {}, sheet="Data")
    vm.set_sheet("Keep")
    vm.set_cell(1, 1, 7)
    vm.set_sheet("Sheet1")
    vm.set_cell(1, 1, 100)
    vm.set_cell_formula(1, 2, formula)
    vm.set_cell_formula(2, 2, "=B1")  # reads the formula: follows it to #REF!
    vm.recalculate()
    vm.delete_sheet("Data")
    assert vm.get_range_formulas("B1:B2") == [[after], ["=B1"]]
    for _ in range(2):  # every later recalculation succeeds and gives the same
        assert vm.recalculate() is None
        assert vm.get_range("B1:B2") == [[value], [value]]


def write_book(path, defined_names):
    """Two sheets, Data (A1 = 4) and Sheet1, and the given definedName elements."""
    main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("xl/workbook.xml", f'<workbook xmlns="{main}" xmlns:r="{rel}"><sheets>'
                                      '<sheet name="Data" sheetId="1" r:id="rId1"/>'
                                      '<sheet name="Sheet1" sheetId="2" r:id="rId2"/></sheets>'
                                      f'<definedNames>{defined_names}</definedNames></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels",
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   f'<Relationship Id="rId1" Type="{rel}/worksheet" Target="worksheets/sheet1.xml"/>'
                   f'<Relationship Id="rId2" Type="{rel}/worksheet" Target="worksheets/sheet2.xml"/>'
                   '</Relationships>')
        z.writestr("xl/worksheets/sheet1.xml", f'<worksheet xmlns="{main}"><sheetData>'
                                               '<row r="1"><c r="A1"><v>4</v></c></row></sheetData></worksheet>')
        z.writestr("xl/worksheets/sheet2.xml", f'<worksheet xmlns="{main}"><sheetData/></worksheet>')
    return str(path)


def test_deleting_a_sheet_rewrites_names_that_point_into_it(tmp_path):
    vm = load_workbook(write_book(tmp_path / "names.xlsx",
                                  '<definedName name="Src">Data!$A$1</definedName>'
                                  '<definedName name="Local" localSheetId="1">Data!$A$1:$A$2</definedName>'))
    vm.set_sheet("Sheet1")
    vm.set_cell_formula(1, 1, "=Src*2")
    vm.set_cell_formula(2, 1, "=SUM(Local)")
    vm.recalculate()
    assert vm.get_range("A1:A2") == [[8], [4]]
    vm.delete_sheet("Data")
    assert vm.recalculate() is None
    assert vm.get_range("A1:A2") == [[REF], [REF]]


@pytest.mark.parametrize("order, active, delete, now_active", [
    (["Sheet1", "B", "C"], "B", "B", "c"),          # the next sheet in tab order
    (["Sheet1", "B", "C"], "C", "C", "b"),          # the last one: the sheet before it
    (["Sheet1", "B", "C"], "Sheet1", "B", "sheet1"),  # another sheet: the active one stays
])
def test_deleting_the_active_sheet_activates_the_next_one(order, active, delete, now_active):
    vm = Vm()
    for name in order:
        vm.set_sheet(name)
    vm.set_sheet(active)
    vm.set_cell_formula(1, 1, "=1+1")
    vm.delete_sheet(delete)
    assert delete.lower() not in vm.sheet_names()
    assert vm.active_sheet() == now_active
    assert vm.snapshot()["sheet_order"] == [n.lower() for n in order if n != delete]
    vm.set_cell(1, 1, 5)  # writes go to the new active sheet
    assert vm.get_sheet(now_active)[(1, 1)] == 5
    assert vm.recalculate() is None


def test_the_last_visible_sheet_cannot_be_deleted():
    vm = Vm()
    vm.set_cell(1, 1, 1)
    with pytest.raises(ValueError, match="^Workbook must contain at least one visible worksheet$"):
        vm.delete_sheet("Sheet1")
    assert vm.sheet_names() == ["sheet1"] and vm.get_cell(1, 1) == 1

    # A hidden sheet is never made active: with only hidden sheets left the active one stays.
    vm.set_sheet("Hidden")
    vm.set_sheet("Sheet1")
    vm.run('Sub Main()\nWorksheets("Hidden").Visible = False\nEnd Sub\n', "Main")
    with pytest.raises(ValueError, match="^Workbook must contain at least one visible worksheet$"):
        vm.delete_sheet("Sheet1")
    vm.set_sheet("Shown")
    vm.set_sheet("Sheet1")
    vm.delete_sheet("Sheet1")
    assert vm.active_sheet() == "shown"
    vm.delete_sheet("Hidden")  # a hidden sheet may go
    assert vm.sheet_names() == ["shown"]


def test_a_macro_deletes_the_active_sheet():
    vm = Vm()
    vm.set_sheet("Report")
    vm.set_sheet("Sheet1")
    vm.run('Sub Main()\nWorksheets("Sheet1").Delete\nRange("A1").Value = Worksheets.Count & ActiveSheet.Name\n'
           'End Sub\n', "Main")
    assert vm.sheet_names() == ["report"]
    assert vm.get_sheet("report") == {(1, 1): "1Report"}
    with pytest.raises(RuntimeError, match="Workbook must contain at least one visible worksheet"):
        vm.run('Sub Main()\nWorksheets("Report").Delete\nEnd Sub\n', "Main")


# A reference argument that lost its cells is #REF! in every family, whatever the function would make
# of an empty or missing range; where the function takes the argument as one value (IFERROR,
# ISERROR, a criteria, IF's branch not taken) it is the error value it always was.
@pytest.mark.parametrize("formula, value", [
    # Conditional aggregates: the criteria range, the sum range, any pair of COUNTIFS.
    ('=SUMIF(Data!#REF!,1,Data!B1:B3)', REF), ('=SUMIF(A1:A3,"x",#REF!)', REF), ('=COUNTIF(#REF!,"N")', REF),
    ('=SUMIFS(#REF!,#REF!,"N")', REF), ('=SUMIFS(B1:B3,#REF!,"N")', REF), ('=AVERAGEIF(#REF!,"N")', REF),
    ('=COUNTIFS(A1:A3,"x",#REF!,"N")', REF), ('=MAXIFS(#REF!,A1:A3,"x")', REF), ('=COUNTBLANK(#REF!)', REF),
    # Statistics folds and counts: never a count of nothing.
    ("=COUNT(#REF!)", REF), ("=COUNTA(#REF!)", REF), ("=AVERAGE(B1:B3,#REF!)", REF), ("=MEDIAN(#REF!)", REF),
    ("=SUBTOTAL(9,#REF!)", REF), ("=AGGREGATE(9,6,#REF!)", REF), ("=LARGE(#REF!,1)", REF),
    ("=NPV(0.1,#REF!)", REF), ("=IRR(#REF!)", REF), ("=CORREL(#REF!,B1:B3)", REF),
    # Lookups and references.
    ("=VLOOKUP(1,#REF!,2,FALSE)", REF), ("=XLOOKUP(1,#REF!,B1:B3)", REF), ("=XMATCH(1,#REF!)", REF),
    ("=MATCH(1,#REF!,0)", REF), ("=INDEX(#REF!,1)", REF), ("=OFFSET(#REF!,1,0)", REF), ("=ROWS(#REF!)", REF),
    ("=AREAS(#REF!)", REF), ('=CELL("address",#REF!)', REF),
    # D functions, SUMPRODUCT, text and array functions over ranges.
    ('=DSUM(#REF!,"a",B1:B2)', REF), ('=DCOUNT(A1:B3,"a",#REF!)', REF), ("=SUMPRODUCT(B1:B3,#REF!)", REF),
    ('=TEXTJOIN(",",TRUE,#REF!)', REF), ("=CONCAT(#REF!)", REF), ("=TOCOL(#REF!,2)", REF),
    # Arguments taken as one value, or never reached.
    ('=IFERROR(#REF!,"ok")', "ok"), ("=ISERROR(#REF!)", True), ("=ERROR.TYPE(#REF!)", 4),
    ("=CHOOSE(2,#REF!,5)", 5), ("=IF(FALSE,#REF!,7)", 7), ("=TYPE(#REF!)", 16), ('=COUNTIF(A1:A3,#REF!)', 0),
])
def test_a_lost_reference_argument_is_ref_in_every_family(formula, value):
    vm = vm_with({(1, 1): "x", (2, 1): "N", (3, 1): "x", (1, 2): 1, (2, 2): 2, (3, 2): 3}, {(1, 5): formula})
    assert vm.get_cell(1, 5) == value


def test_totals_over_deleted_columns_rows_and_sheets_are_ref():
    vm = Vm()
    vm.set_sheet("Data")
    for r in range(1, 4):
        vm.set_cell(r, 1, "N")
        vm.set_cell(r, 2, r)
    vm.set_sheet("Sheet1")
    for r in range(1, 4):
        vm.set_cell(r, 1, "N")
        vm.set_cell(r, 2, r)
    formulas = ['=COUNTIF(A1:A3,"N")', '=SUMIFS(B1:B3,A1:A3,"N")', '=COUNTIF(Data!A1:A3,"N")',
                '=SUMIF(Data!A1:A3,"N",Data!B1:B3)', "=XLOOKUP(2,Data!B1:B3,Data!A1:A3)", "=COUNT(Data!B1:B3)"]
    for i, text in enumerate(formulas, start=1):
        vm.set_cell_formula(i, 6, text)
    vm.recalculate()
    assert vm.get_range("F1:F6") == [[3], [6], [3], [6], ["N"], [3]]

    vm.delete_cols(1, 1)  # Sheet1's criteria column
    vm.delete_rows(1, 3, sheet="Data")  # every row the Data ranges held
    assert vm.get_range_formulas("E1:E2") == [['=COUNTIF(#REF!,"N")'], ['=SUMIFS(A1:A3,#REF!,"N")']]
    vm.recalculate()
    assert vm.get_range("E1:E6") == [[REF]] * 6

    vm.set_cell_formula(3, 5, '=SUMIF(Data!A1:A3,"N",Data!B1:B3)')
    vm.recalculate()
    assert vm.get_cell(3, 5) == 0
    vm.delete_sheet("Data")
    vm.recalculate()
    assert vm.get_range_formulas("E3") == [['=SUMIF(#REF!,"N",#REF!)']]
    assert vm.get_cell(3, 5) == REF


def test_loaded_formulas_holding_ref_are_ref(tmp_path):
    from xml.sax.saxutils import escape

    from xlsx_parts import package, write
    formulas = ['SUMIF(#REF!,"N",B1:B2)', 'COUNTIF(Sheet1!#REF!,"N")', 'SUMIFS(#REF!,#REF!,"N")',
                "VLOOKUP(1,#REF!$A$1:$B$2,2,FALSE)", 'IFERROR(COUNTIF(#REF!,"N"),-1)', 'SUMIF(A1:A2,"N",B1:B2)']
    row1 = "".join(f'<c r="{c}1"><f>{escape(f)}</f><v>0</v></c>' for c, f in zip("DEFGHI", formulas))
    body = ('<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>N</t></is></c><c r="B1"><v>1</v></c>'
            f'{row1}</row><row r="2"><c r="A2" t="inlineStr"><is><t>N</t></is></c><c r="B2"><v>2</v></c></row>'
            '</sheetData>')
    vm = load_workbook(write(tmp_path / "lost.xlsx", package({"Sheet1": body})))
    vm.recalculate()
    assert vm.get_range("D1:I1") == [[REF, REF, REF, REF, -1, 3]]
