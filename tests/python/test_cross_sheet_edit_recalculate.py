"""An edit of a cell that formulas on other sheets read, then recalculate(): every formula the edit
reaches on every sheet shows the new value, through cells, ranges, names, tables, computed references
and chains over three sheets, whatever road the edit took, and nothing else changes. A copy of the
workbook made before the recalculation (which starts without anything kept from earlier ones) gives
the same values."""
import zipfile

import pytest

import vorpane
from vorpane import ExcelError, Vm

SHEETS = ("Data", "Mid", "Top")


def workbook():
    vm = Vm()
    vm.set_sheet("Data")
    vm.set_range("A1:A3", [[1], [2], [3]])
    vm.set_cell(1, 3, 10)
    vm.set_range("E1:E4", [["Qty"], [4], [5], [6]])
    vm.set_cell_formula(1, 2, "=A1+A2")
    vm.run('Sub M()\n  ThisWorkbook.Names.Add Name:="Rate", RefersTo:="=Data!$C$1"\nEnd Sub\n', "M")
    vm.set_sheet("Mid")
    vm.set_cell_formula_batch({(1, 1): "=Data!A1*2", (2, 1): "=SUM(Data!A1:A3)", (3, 1): "=Rate*10",
                               (4, 1): "=A1+A2"})
    vm.set_sheet("Top")
    vm.set_cell_formula_batch({(1, 1): "=Mid!A4+1", (2, 1): '=INDIRECT("Data!A2")*1',
                               (3, 1): "=SUM(OFFSET(Data!A1,1,0,2,1))", (4, 1): "=SUM(Data!E2:E4)",
                               (5, 1): "=Mid!A3+Data!C1", (6, 1): "=NOW()>0", (7, 1): "=Data!B1*10"})
    vm.set_sheet("Data")
    vm.recalculate()
    return vm


START = {("Data", "B1"): 3, ("Mid", "A1"): 2, ("Mid", "A2"): 6, ("Mid", "A3"): 100, ("Mid", "A4"): 8,
         ("Top", "A1"): 9, ("Top", "A2"): 2, ("Top", "A3"): 5, ("Top", "A4"): 15, ("Top", "A5"): 110,
         ("Top", "A6"): True, ("Top", "A7"): 30}


def set_rate(vm, value):
    vm.run(f'Sub M()\n  Worksheets("Data").Range("C1").Value = {value}\nEnd Sub\n', "M")


# (what, edit, the values that change). The edits follow one another on one workbook.
STEPS = [
    ("a value read across sheets", lambda vm: vm.set_cell(1, 1, 5),
     {("Data", "B1"): 7, ("Mid", "A1"): 10, ("Mid", "A2"): 10, ("Mid", "A4"): 20, ("Top", "A1"): 21,
      ("Top", "A7"): 70}),
    ("a cell no formula reads", lambda vm: vm.set_cell(1, 7, "unread"), {}),
    ("a range write under INDIRECT, OFFSET and a sum", lambda vm: vm.set_range("A2:A2", [[20]], sheet="Data"),
     {("Data", "B1"): 25, ("Mid", "A2"): 28, ("Mid", "A4"): 38, ("Top", "A1"): 39, ("Top", "A2"): 20,
      ("Top", "A3"): 23, ("Top", "A7"): 250}),
    ("the cell of a defined name, from a macro", lambda vm: set_rate(vm, 1),
     {("Mid", "A3"): 10, ("Top", "A5"): 11}),
    ("a cell of a summed column", lambda vm: vm.set_cell(3, 5, 50), {("Top", "A4"): 60}),
    ("undo of it", lambda vm: vm.undo(), {("Top", "A4"): 15}),
    ("redo of it", lambda vm: vm.redo(), {("Top", "A4"): 60}),
    ("a formula of the middle sheet replaced by a value", lambda vm: (vm.set_sheet("Mid"), vm.set_cell(1, 1, 100)),
     {("Mid", "A1"): 100, ("Mid", "A4"): 128, ("Top", "A1"): 129}),
    ("a value on the middle sheet again", lambda vm: vm.set_cell(1, 1, 200),
     {("Mid", "A1"): 200, ("Mid", "A4"): 228, ("Top", "A1"): 229}),
    ("rows inserted above the read cells", lambda vm: vm.insert_rows(1, 2, sheet="Top"), {}),
    ("the source sheet renamed, then edited", lambda vm: (vm.rename_sheet("Data", "Src"), vm.set_sheet("Src"),
                                                           vm.set_cell(3, 1, 0)),
     # The text INDIRECT reads still names the old sheet.
     {("Mid", "A2"): 25, ("Mid", "A4"): 225, ("Top", "A1"): 226, ("Top", "A2"): ExcelError("#REF!"),
      ("Top", "A3"): 20}),
]


def test_each_edit_reaches_what_reads_it_on_every_sheet_and_nothing_else():
    vm = workbook()
    expected = dict(START)
    top_row_shift = 0
    names = {"Data": "Data", "Mid": "Mid", "Top": "Top"}
    assert cells_of(vm, expected, names, top_row_shift) == expected
    for what, edit, changes in STEPS:
        edit(vm)
        if what.startswith("rows inserted"):
            top_row_shift = 2
        if what.startswith("the source sheet renamed"):
            names["Data"] = "Src"
        twin = vm.fork()
        vm.recalculate()
        twin.recalculate()
        expected.update(changes)
        assert cells_of(vm, expected, names, top_row_shift) == expected, what
        for sheet in names.values():
            assert vm.get_sheet(sheet) == twin.get_sheet(sheet), what


def cells_of(vm, expected, names, top_row_shift):
    out = {}
    for sheet, addr in expected:
        row = int(addr[1:]) + (top_row_shift if sheet == "Top" else 0)
        out[(sheet, addr)] = vm.get_range(f"{addr[0]}{row}", sheet=names[sheet])[0][0]
    return out


@pytest.mark.parametrize("sheets", [1, 3])
def test_edits_deep_in_long_chains_reach_readers_on_other_sheets(sheets):
    # Chains of 10,000 rows (past one block of storage in every direction) spread over the sheets, each
    # sheet's chain starting from the end of the one before, and a sheet of readers of the first.
    vm = Vm()
    rows = 10_000 // sheets
    names = [f"S{k}" for k in range(1, sheets + 1)]
    for k, name in enumerate(names):
        vm.set_sheet(name)
        start = f"={names[k - 1]}!A{rows}+1" if k else "=B1"
        vm.set_cell_formula_batch({(1, 1): start} | {(r, 1): f"=A{r - 1}+1" for r in range(2, rows + 1)})
    vm.set_sheet("Readers")
    vm.set_cell_formula_batch({(1, 1): "=S1!B9000*2", (2, 1): f"={names[-1]}!A{rows}", (3, 1): "=SUM(S1!B1:B9000)"})
    vm.set_sheet("S1")
    vm.recalculate()
    last = sheets * rows - 1             # the end of the last chain while B1 is blank
    assert vm.get_range("A1:A3", sheet="Readers") == [[0], [last], [0]]
    for k in range(1, 40):
        vm.set_cell(9000, 2, k)          # read by Readers!A1 and A3 only
        vm.set_cell(9001 + k, 3, k)      # read by no formula
        vm.recalculate()
        assert vm.get_range("A1:A3", sheet="Readers") == [[2 * k], [last + k - 1], [2 * k - 1]]
        vm.set_cell(1, 2, k)             # the head of the chain: every sheet
        vm.recalculate()
        assert vm.get_range("A1:A3", sheet="Readers") == [[2 * k], [last + k], [2 * k]]
        assert vm.get_range(f"A{rows}:A{rows}", sheet=names[0])[0][0] == rows - 1 + k


MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def table_book(path):
    # Data holds the table Sales (A1:B3); Sum reads its Qty column by name and a cell of it directly.
    def text(ref, value):
        return f'<c r="{ref}" t="inlineStr"><is><t>{value}</t></is></c>'

    data = (f'<row r="1">{text("A1", "Item")}{text("B1", "Qty")}</row>'
            f'<row r="2">{text("A2", "pen")}<c r="B2"><v>2</v></c></row>'
            f'<row r="3">{text("A3", "ink")}<c r="B3"><v>5</v></c></row>')
    sums = ('<row r="1"><c r="A1"><f>SUM(Sales[Qty])</f><v>0</v></c></row>'
            '<row r="2"><c r="A2"><f>Data!B2*10</f><v>0</v></c></row>')
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("xl/workbook.xml", f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>'
                                      '<sheet name="Data" sheetId="1" r:id="rId1"/>'
                                      '<sheet name="Sum" sheetId="2" r:id="rId2"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels",
                   f'<Relationships><Relationship Id="rId1" Type="{REL}/worksheet" Target="worksheets/sheet1.xml"/>'
                   f'<Relationship Id="rId2" Type="{REL}/worksheet" Target="worksheets/sheet2.xml"/></Relationships>')
        z.writestr("xl/worksheets/sheet1.xml", f'<worksheet xmlns="{MAIN}" xmlns:r="{REL}"><sheetData>{data}'
                                               '</sheetData><tableParts count="1"><tablePart r:id="rT1"/>'
                                               '</tableParts></worksheet>')
        z.writestr("xl/worksheets/_rels/sheet1.xml.rels", f'<Relationships><Relationship Id="rT1" '
                                                          f'Type="{REL}/table" Target="../tables/table1.xml"/>'
                                                          '</Relationships>')
        z.writestr("xl/worksheets/sheet2.xml", f'<worksheet xmlns="{MAIN}"><sheetData>{sums}</sheetData></worksheet>')
        z.writestr("xl/tables/table1.xml", f'<table xmlns="{MAIN}" name="Sales" displayName="Sales" ref="A1:B3">'
                                           '<tableColumns count="2"><tableColumn id="1" name="Item"/>'
                                           '<tableColumn id="2" name="Qty"/></tableColumns></table>')
    return str(path)


def test_edits_of_a_table_reach_its_readers_on_another_sheet(tmp_path):
    vm = vorpane.load_workbook(table_book(tmp_path / "book.xlsx"))
    vm.recalculate()
    assert vm.get_range("A1:A2", sheet="Sum") == [[7], [20]]
    vm.set_sheet("Data")
    for (row, value), expected in [((3, 50), [[52], [20]]), ((5, 50), [[52], [20]]), ((2, 1), [[51], [10]]),
                                   ((3, 0), [[1], [10]])]:
        vm.set_cell(row, 2, value)
        vm.recalculate()
        assert vm.get_range("A1:A2", sheet="Sum") == expected, (row, value)


def test_spilled_cells_read_from_another_sheet_follow_each_spill_and_edit(tmp_path):
    vm = Vm()
    vm.set_sheet("Data")
    vm.set_cell(1, 1, 3)
    vm.set_cell_formula(1, 2, "=SEQUENCE(A1)")
    vm.set_sheet("Top")
    vm.set_cell_formula_batch({(1, 1): "=SUM(Data!B1:B5)", (2, 1): "=Data!B3*10", (3, 1): "=Data!C1+Data!B2"})
    set_first = 'Sub Main()\n  Worksheets("Data").Range("A1").Value = {}\nEnd Sub\n'
    vm.run_and_save(set_first.format(4), "Main", str(tmp_path / "a.xlsx"))
    assert vm.get_range("B1:B4", sheet="Data") == [[1], [2], [3], [4]]
    assert vm.get_range("A1:A3") == [[10], [30], [2]]
    vm.set_sheet("Data")
    vm.set_cell(1, 3, 100)                  # beside the spill, read with one of its cells
    vm.recalculate()
    assert vm.get_range("A1:A3", sheet="Top") == [[10], [30], [102]]
    vm.run_and_save(set_first.format(2), "Main", str(tmp_path / "b.xlsx"))
    assert vm.get_range("B1:B3", sheet="Data") == [[1], [2], [None]]
    assert vm.get_range("A1:A3", sheet="Top") == [[3], [0], [102]]
    vm.set_cell(1, 3, 5)
    vm.recalculate()
    assert vm.get_range("A1:A3", sheet="Top") == [[3], [0], [7]]
