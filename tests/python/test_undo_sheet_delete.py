"""Deleting a sheet is one undo point on every road: undo brings the sheet back at its place with its
cells, records and names, and turns every #REF! its delete left elsewhere back into a reference to
it; redo deletes it again. A save after the undo writes the sheet as the loaded one it is. An aborted
transaction brings back every sheet deleted inside it."""
import zipfile

import pytest

import vorpane

from xlsx_parts import MAIN, R, package, parse_every_part, write

# Main names Data in a formula, a validation and a conditional format; Data holds values, a table
# and a name of its own; the workbook names it too.
MAIN_SHEET = ('<sheetData><row r="1"><c r="A1"><f>Data!A1*2</f><v>10</v></c></row></sheetData>'
              '<conditionalFormatting sqref="B1:B3"><cfRule type="expression" dxfId="0" priority="1">'
              '<formula>B1&gt;Data!$A$1</formula></cfRule></conditionalFormatting>'
              '<dataValidations count="1"><dataValidation type="list" sqref="C1">'
              '<formula1>Data!$A$1:$A$2</formula1></dataValidation></dataValidations>')
DATA_SHEET = ('<sheetData><row r="1"><c r="A1"><v>5</v></c><c r="B1" t="inlineStr"><is><t>Qty</t></is></c></row>'
              '<row r="2"><c r="A2"><v>7</v></c><c r="B2"><v>1</v></c></row></sheetData>'
              '<mergeCells count="1"><mergeCell ref="D1:E1"/></mergeCells>'
              '<tableParts count="1"><tablePart r:id="rId1"/></tableParts>')
TABLE = (f'<table xmlns="{MAIN}" id="1" name="Stock" displayName="Stock" ref="A1:B2"><autoFilter ref="A1:B2"/>'
         '<tableColumns count="2"><tableColumn id="1" name="5"/><tableColumn id="2" name="Qty"/>'
         '</tableColumns></table>')
NAMES = ('<definedNames><definedName name="Total">SUM(Data!$A$1:$A$2)</definedName>'
         '<definedName name="Own" localSheetId="1">Data!$B$2</definedName></definedNames>')


def book(tmp_path):
    return write(tmp_path / "book.xlsx", package(
        {"Main": MAIN_SHEET, "Data": DATA_SHEET, "Last": "<sheetData/>"}, workbook_tail=NAMES,
        sheet_rels={1: [("rId1", f"{R}/table", "../tables/table1.xml")]},
        extra_parts={"xl/tables/table1.xml": TABLE},
        overrides={"/xl/tables/table1.xml": "application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml"}))


def seen(vm):
    """What the delete changes, as the Vm shows it."""
    vm.set_sheet("Main")
    main = (vm.get_range_formulas("A1"), [v["formula1"] for v in vm.data_validations()])
    names = vm.defined_names()
    if "Data" not in vm.sheet_display_names():
        return vm.sheet_display_names(), main, names
    vm.set_sheet("Data")
    data = (vm.get_range("A1:B2"), vm.merged_cells(), [t["name"] for t in vm.tables()])
    return vm.sheet_display_names(), main, names, data


def saved(path):
    """What the saved package holds of the delete: the sheets, Main's references, Data's part."""
    roots = parse_every_part(path)
    sheets = [s.get("name") for s in roots["xl/workbook.xml"].iter(f"{{{MAIN}}}sheet")]
    names = {n.get("name"): n.text for n in roots["xl/workbook.xml"].iter(f"{{{MAIN}}}definedName")}
    main = roots[f"xl/worksheets/sheet{sheets.index('Main') + 1}.xml"]
    texts = [e.text for e in main.iter() if e.tag.split("}")[1] in ("f", "formula", "formula1")]
    with zipfile.ZipFile(path) as z:
        listed = z.read("[Content_Types].xml").decode()
    # Every sheet of the workbook part is related to a worksheet part the package lists.
    targets = {r.get("Id"): r.get("Target") for r in roots["xl/_rels/workbook.xml.rels"]}
    parts = {s.get("name"): "xl/" + targets[s.get(f"{{{R}}}id")]
             for s in roots["xl/workbook.xml"].iter(f"{{{MAIN}}}sheet")}
    assert all(f'PartName="/{part}"' in listed and part in roots for part in parts.values()), parts
    data_part = None
    if "Data" in sheets:
        part = parts["Data"]
        rels = roots[part.replace("worksheets/", "worksheets/_rels/") + ".rels"]
        table = [r.get("Target") for r in rels if r.get("Type").endswith("/table")]
        cells = [c.get("r") for c in roots[part].iter(f"{{{MAIN}}}c")]
        data_part = (cells, table, 'PartName="/xl/tables/table1.xml"' in listed,
                     roots["xl/tables/table1.xml"].get("name"))
    return sheets, names, texts, data_part


BEFORE_SAVED = (["Main", "Data", "Last"], {"Total": "SUM(Data!$A$1:$A$2)", "Own": "Data!$B$2"},
                ["Data!A1*2", "B1>Data!$A$1", "Data!$A$1:$A$2"],
                (["A1", "B1", "A2", "B2", "A3"], ["../tables/table1.xml"], True, "Stock"))
DELETED_SAVED = (["Main", "Last"], {"Total": "SUM(#REF!)"}, ["#REF!*2", "B1>#REF!", "#REF!"], None)


@pytest.mark.parametrize("active", ["Main", "Data"])
def test_undo_brings_a_deleted_sheet_back_and_redo_deletes_it_again(tmp_path, active):
    vm = vorpane.load_workbook(book(tmp_path))
    vm.set_sheet("Data")
    vm.set_cell(3, 1, "edited")  # the edit before the delete
    vm.set_sheet(active)
    before = seen(vm)
    vm.set_sheet(active)
    vm.delete_sheet("Data")
    deleted = seen(vm)
    assert deleted[0] == ["Main", "Last"]
    assert deleted[1] == ([["=#REF!*2"]], ["#REF!"]) and deleted[2]["Total"] == "SUM(#REF!)"
    vm.set_sheet("Last")
    assert vm.undo()
    assert vm.active_sheet() == active.lower()  # the active sheet as it was
    assert vm.redo()
    out = tmp_path / "out.xlsx"
    for step, expected, in_file in ((vm.undo, before, BEFORE_SAVED), (vm.redo, deleted, DELETED_SAVED),
                                    (vm.undo, before, BEFORE_SAVED)):
        assert step()
        assert seen(vm) == expected
        vm.save_workbook(str(out))
        assert saved(out) == in_file
        assert seen(vorpane.load_workbook(str(out)))[1:] == expected[1:]
    # The older point is still there: the cell edit made before the delete goes now.
    vm.set_sheet("Main")
    assert vm.undo()
    vm.set_sheet("Data")
    assert vm.get_range("A3") == [[None]] and vm.get_range("A1") == [[5]]
    assert not vm.undo()


def test_recalculation_after_the_undo_reads_the_sheet_again(tmp_path):
    vm = vorpane.load_workbook(book(tmp_path))
    vm.delete_sheet("Data")
    vm.recalculate()
    assert str(vm.get_cell(1, 1)) == "#REF!"
    assert vm.undo()
    vm.set_sheet("Data")
    vm.set_cell(1, 1, 21)
    vm.set_sheet("Main")
    vm.set_cell_formula(2, 1, "=Total")
    vm.recalculate()
    assert (vm.get_cell(1, 1), vm.get_cell(2, 1)) == (42, 28)


@pytest.mark.parametrize("statement", [
    'Worksheets("Data").Delete', 'Sheets("data").Delete', 'Worksheets(2).Delete',
    # Through a Worksheet object: the same delete, refusals and undo point.
    'Dim ws As Worksheet\n  Set ws = Worksheets("Data")\n  ws.Delete',
    'Set ws = Sheets(2)\n  ws.Delete',
    'Worksheets("Data").Activate\n  ActiveSheet.Delete',
    'With Worksheets("Data")\n    .Delete\n  End With',
])
def test_a_macros_delete_is_undone_from_python(tmp_path, statement):
    vm = vorpane.load_workbook(book(tmp_path))
    vm.run(f'Sub M()\n  {statement}\n  Range("A5").Value = "after"\nEnd Sub\n', "M")
    assert vm.sheet_display_names() == ["Main", "Last"]
    out = tmp_path / "deleted.xlsx"
    vm.save_workbook(str(out))
    assert saved(out) == DELETED_SAVED
    assert vm.undo()  # the cell the macro wrote after the delete
    assert vm.sheet_display_names() == ["Main", "Last"]
    assert vm.undo()  # the delete
    assert vm.sheet_display_names() == ["Main", "Data", "Last"]
    vm.set_sheet("Main")
    assert vm.get_range_formulas("A1") == [["=Data!A1*2"]]
    assert vm.redo()
    assert vm.sheet_display_names() == ["Main", "Last"]


def test_a_refused_delete_takes_no_undo_point(tmp_path):
    vm = vorpane.load_workbook(book(tmp_path))
    vm.set_cell(9, 9, 1)
    with pytest.raises(ValueError, match="not found"):
        vm.delete_sheet("Nope")
    vm.run('Sub M()\n  ActiveSheet.Protect\nEnd Sub\n', "M")
    with pytest.raises(ValueError):
        vm.delete_sheet(vm.active_sheet())
    assert vm.undo_depth() == 1  # only the cell edit


def test_a_new_sheet_of_the_deleted_name_gives_way_to_it_on_undo_and_comes_back_on_redo():
    vm = vorpane.Vm()
    vm.set_sheet("Data")
    vm.set_cell(1, 1, "old")
    vm.set_sheet("Sheet1")
    vm.set_cell_formula(1, 1, "=Data!A1")
    vm.delete_sheet("Data")
    vm.set_sheet("Data")  # a new sheet, made without an undo point
    vm.set_cell(2, 1, "new")

    def state():
        vm.set_sheet("Sheet1")
        formula = vm.get_range_formulas("A1")
        vm.set_sheet("Data")
        return vm.sheet_display_names(), formula, vm.get_range("A1:A2")

    new = (["Sheet1", "Data"], [["=#REF!"]], [[None], ["new"]])
    old = (["Sheet1", "Data"], [["=Data!A1"]], [["old"], [None]])
    assert state() == new
    assert vm.undo() and vm.undo()
    assert state() == old
    assert vm.redo() and vm.redo()
    assert state() == new


# A Worksheet object whose sheet was deleted is no object any more: every use of it fails as VBA's
# trappable "Object required" (424), whichever road deleted the sheet.
@pytest.mark.parametrize("delete", ['Worksheets("Data").Delete', "ws.Delete"])
@pytest.mark.parametrize("use", ["ws.Delete", 'x = ws.Range("A1").Value', 'ws.Range("A1").Value = 1',
                                 "x = ws.Name", "ws.Activate", 'ws.Cells(1, 1).Value = 2'])
def test_a_deleted_sheets_object_is_no_object_any_more(tmp_path, delete, use):
    head = f'Sub M()\n  Dim ws As Worksheet\n  Set ws = Worksheets("Data")\n  {delete}\n'
    vm = vorpane.load_workbook(book(tmp_path))
    with pytest.raises(RuntimeError, match="Object required"):
        vm.run(f"{head}  {use}\nEnd Sub\n", "M")
    vm = vorpane.load_workbook(book(tmp_path))
    vm.run(f'{head}  On Error Resume Next\n  {use}\n  Worksheets("Main").Range("A9").Value = Err.Number\nEnd Sub\n',
           "M")
    assert vm.sheet_display_names() == ["Main", "Last"]
    vm.set_sheet("Main")
    assert vm.get_cell(9, 1) == 424


# A delete through an object is refused where the collection's is, with the same message.
@pytest.mark.parametrize("setup, sheet", [
    ("", "1"),  # the only sheet: the last visible one
    ('Worksheets("Hidden").Visible = False\n', "1"),  # the last visible one beside a hidden sheet
    ('Worksheets("Hidden").Protect\n', '"Hidden"'),
])
def test_a_delete_through_an_object_is_refused_as_the_collections(setup, sheet):
    def refusal(statement):
        vm = vorpane.Vm()
        if setup:
            vm.set_sheet("Hidden")
            vm.set_sheet("Sheet1")
        with pytest.raises(RuntimeError) as info:
            vm.run(f"Sub M()\n{setup}{statement}\nEnd Sub\n", "M")
        assert vm.sheet_display_names() == (["Sheet1", "Hidden"] if setup else ["Sheet1"])
        return str(info.value)

    expected = refusal(f"Worksheets({sheet}).Delete")
    assert expected
    forms = [f"Set ws = Worksheets({sheet})\nws.Delete", f"With Worksheets({sheet})\n.Delete\nEnd With"]
    if sheet == "1":
        forms.append("ActiveSheet.Delete")
    for form in forms:
        assert refusal(form) == expected, form


# An aborted transaction leaves the workbook as it was when the transaction began: every sheet it
# deleted back with its cells, records and names, every sheet it made gone, every rename undone.
def add_sheet_naming_data(vm):
    vm.set_sheet("Added")
    vm.set_cell_formula(1, 1, "=Data!A1+1")


def delete_data_and_make_it_again(vm):
    vm.delete_sheet("Data")
    vm.set_sheet("Data")
    vm.set_cell(1, 1, "new")


def rename_then_delete(vm):
    vm.rename_sheet("Data", "Stock2")
    vm.set_sheet("Main")
    vm.set_cell(4, 4, 1)
    vm.delete_sheet("Stock2")


TRANSACTION_EDITS = [
    pytest.param(lambda vm: vm.delete_sheet("Data"), id="delete"),
    pytest.param(lambda vm: (vm.delete_sheet("Data"), vm.delete_sheet("Last")), id="two-deletes"),
    pytest.param(add_sheet_naming_data, id="add"),
    pytest.param(lambda vm: vm.copy_sheet("Data", "Copy"), id="copy"),
    pytest.param(lambda vm: vm.rename_sheet("Data", "Stock2"), id="rename"),
    pytest.param(rename_then_delete, id="rename-then-delete"),
    pytest.param(delete_data_and_make_it_again, id="delete-and-remake"),
    pytest.param(lambda vm: vm.run('Sub M()\n  Worksheets("Data").Delete\n  Worksheets.Add\nEnd Sub\n', "M"),
                 id="macro"),
]


@pytest.mark.parametrize("edit", TRANSACTION_EDITS)
def test_an_aborted_transaction_brings_the_workbook_back_as_it_was(tmp_path, edit):
    vm = vorpane.load_workbook(book(tmp_path))
    vm.set_sheet("Data")
    vm.set_cell(3, 1, "edited")  # an undo point before the transaction
    vm.set_sheet("Main")

    def state():
        shown = seen(vm)
        vm.set_sheet("Main")
        return shown, vm.snapshot(include_formulas=True), vm.active_sheet()

    before = state()
    out = tmp_path / "before.xlsx"
    vm.save_workbook(str(out))
    before_saved = saved(out)
    vm.begin_transaction()
    edit(vm)
    vm.set_sheet("Main")
    assert state() != before
    assert vm.abort_transaction()
    assert state() == before
    after = tmp_path / "after.xlsx"
    vm.save_workbook(str(after))
    assert saved(after) == before_saved
    assert seen(vorpane.load_workbook(str(after)))[1:] == before[0][1:]
    # The history is as at the start: the edit before the transaction is undone, and nothing more.
    assert vm.undo()
    vm.set_sheet("Data")
    assert vm.get_range("A1:A3") == [[5], [7], [None]]
    assert not vm.undo()
    vm.recalculate()
    vm.set_sheet("Main")
    assert vm.get_cell(1, 1) == 10


# One undo takes back a committed transaction whole, as it takes back a delete or a copy made
# outside one: the sheets it deleted come back with their cells, the sheets it made go; redo does
# it again.
@pytest.mark.parametrize("edit", TRANSACTION_EDITS)
def test_the_undo_of_a_committed_transaction_brings_the_workbook_back_as_it_was(tmp_path, edit):
    vm = vorpane.load_workbook(book(tmp_path))

    def state():
        shown = seen(vm)
        vm.set_sheet("Main")
        return shown, vm.snapshot(include_formulas=True), vm.active_sheet()

    before = state()
    vm.begin_transaction()
    edit(vm)
    assert vm.commit_transaction()
    vm.set_sheet("Main")
    after = state()
    assert after != before
    assert vm.undo()
    assert state() == before
    out = tmp_path / "undone.xlsx"
    vm.save_workbook(str(out))
    assert seen(vorpane.load_workbook(str(out)))[1:] == before[0][1:]
    assert vm.redo()
    assert state() == after
    assert vm.undo()
    assert state() == before


def test_a_sheet_made_after_a_committed_delete_starts_empty(tmp_path):
    vm = vorpane.load_workbook(book(tmp_path))
    vm.begin_transaction()
    vm.delete_sheet("Data")
    assert vm.commit_transaction()
    vm.set_sheet("Data")  # a new sheet of the name starts empty, whatever the history held
    assert vm.get_range("A1:B2") == [[None, None], [None, None]]
    assert vm.sheet_display_names() == ["Main", "Last", "Data"]
    # The undo of the transaction puts the deleted sheet back in its place, in place of the new one.
    assert vm.undo()
    assert vm.sheet_display_names() == ["Main", "Data", "Last"]
    vm.set_sheet("Data")
    assert vm.get_range("A1:A2") == [[5], [7]]
