"""Vm methods on sheets (listing, copying, moving, renaming, deleting, ids and names) and on the row
and column structure of a sheet (insert, delete, move, sort, merges, hidden lines, sizes)."""
import os
import re
import zipfile

import pytest

import vorpane
from vorpane import Vm
from xlsx_parts import CONTENT_TYPES

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


ONE_ROW = '<row r="1"><c r="A1"><v>1</v></c></row>'


def write_workbook(path, sheets, defined_names="", cols="", rows=ONE_ROW):
    """sheets: (name, sheetId, extra attributes) tuples; every sheet gets the same columns and rows."""
    sheet_list = "".join(f'<sheet name="{n}" sheetId="{i}" r:id="rId{k + 1}" {extra}/>'
                         for k, (n, i, extra) in enumerate(sheets))
    rels = "".join(f'<Relationship Id="rId{k + 1}" Type="{REL}/worksheet" Target="worksheets/sheet{k + 1}.xml"/>'
                   for k in range(len(sheets)))
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("xl/workbook.xml", f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>{sheet_list}</sheets>'
                                      f'{defined_names}</workbook>')
        z.writestr("xl/_rels/workbook.xml.rels",
                   f'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">{rels}'
                   f'</Relationships>')
        for k in range(len(sheets)):
            z.writestr(f"xl/worksheets/sheet{k + 1}.xml",
                       f'<worksheet xmlns="{MAIN}">{cols}<sheetData>{rows}</sheetData></worksheet>')
    return str(path)


def raises(exc, message, call, *args, **kwargs):
    with pytest.raises(exc) as info:
        call(*args, **kwargs)
    assert str(info.value) == message


def vm_with_sheets(*names):
    vm = Vm()
    for name in names:
        vm.set_sheet(name)
    vm.set_sheet("Sheet1")
    return vm


# --- sheets ----------------------------------------------------------------------------------------

def test_sheet_names_are_keys_in_byte_order_and_set_sheet_places_new_sheets():
    vm = vm_with_sheets("Zeta", "alpha", "Beta", "Übersicht")
    assert vm.sheet_names() == ["alpha", "beta", "sheet1", "zeta", "übersicht"]
    vm.set_sheet("Data", 0)
    vm.set_sheet("Tail", 99)
    vm.set_sheet("DATA", 3)  # exists: only activated
    assert vm.active_sheet() == "data"
    assert vm.snapshot()["sheet_order"] == ["data", "sheet1", "zeta", "alpha", "beta", "übersicht", "tail"]
    assert vm.sheet_state("ÜBERSICHT") == "visible"


@pytest.mark.parametrize("call, args, message", [
    # The source is tested before the new name, the new name before its clash.
    ("copy_sheet", ("Missing", ""), "Sheet 'Missing' not found"),
    ("copy_sheet", ("Sheet1", "  "), "Sheet name must not be empty"),
    ("copy_sheet", ("Sheet1", "sheet1"), "Sheet 'sheet1' already exists"),
    ("copy_sheet", ("Sheet1", "OTHER"), "Sheet 'OTHER' already exists"),
    ("rename_sheet", ("Missing", ""), "Sheet 'Missing' not found"),
    ("rename_sheet", ("Sheet1", "\t"), "Sheet name must not be empty"),
    ("rename_sheet", ("Sheet1", "Other"), "Sheet 'Other' already exists"),
    ("move_sheet", ("Missing", 0), "Sheet 'Missing' not found"),
    ("delete_sheet", ("Missing",), "Sheet 'Missing' not found"),
    ("sheet_state", ("Missing",), "Sheet 'Missing' not found"),
    ("sheet_id", ("Missing",), "Sheet 'Missing' not found"),
    ("sheet_name_for_id", (" ",), "sheetId must not be empty"),
    ("sheet_name_for_id", ("1",), "sheetId '1' not found"),
    ("set_sheet_named_range", ("Missing", "", "B2:"), "Sheet 'Missing' not found"),
    ("set_sheet_named_range", ("Sheet1", " ", "B2:"), "named range name must not be empty"),
    ("set_sheet_named_range", ("Sheet1", "Rate", "B2:"), "invalid named range address: B2:"),
])
def test_sheet_method_checks_in_order(call, args, message):
    vm = vm_with_sheets("Other")
    before = vm.snapshot(include_formulas=True)
    raises(ValueError, message, getattr(vm, call), *args)
    assert vm.snapshot(include_formulas=True) == before


def test_argument_types_are_those_of_the_frame():
    vm = Vm()
    with pytest.raises(TypeError):
        vm.copy_sheet("Sheet1", 3)
    with pytest.raises(OverflowError):
        vm.move_sheet("Sheet1", -1)
    with pytest.raises(OverflowError):
        vm.set_sheet("New", -1)


def test_copy_move_rename_and_delete():
    vm = vm_with_sheets("B", "C")
    vm.set_cell(1, 1, 5)
    vm.set_cell_formula(1, 2, "=A1*2")
    vm.merge_cells("D4:E5")
    vm.set_row_hidden(3)
    vm.copy_sheet("sheet1", "Copy")
    assert vm.active_sheet() == "sheet1"
    assert vm.get_sheet("COPY") == vm.get_sheet("Sheet1")
    assert vm.merged_cells("copy") == ["D4:E5"] and vm.hidden_rows("copy") == [3]
    assert vm.sheet_id("copy") is None

    vm.move_sheet("Copy", 0)
    vm.move_sheet("b", 99)
    assert vm.snapshot()["sheet_order"] == ["copy", "sheet1", "c", "b"]
    assert vm.sheet_display_names() == ["Copy", "Sheet1", "C", "B"]

    # A change of letter case only is a rename; the active sheet stays on its sheet.
    vm.rename_sheet("Sheet1", "SHEET1")
    assert vm.sheet_display_names() == ["Copy", "SHEET1", "C", "B"]
    vm.set_sheet("C")
    vm.set_cell_formula(1, 1, "=Sheet1!A1+1")
    vm.rename_sheet("sheet1", "Main")
    assert vm.get_range_formulas("A1") == [["=Main!A1+1"]]
    assert vm.sheet_names() == ["b", "c", "copy", "main"]

    vm.delete_sheet("B")
    assert vm.sheet_names() == ["c", "copy", "main"]
    with pytest.raises(KeyError):
        vm.get_sheet("b")
    vm.delete_sheet("C")  # the active sheet, last in tab order: the one before it takes over
    assert vm.sheet_names() == ["copy", "main"] and vm.active_sheet() == "main"
    assert vm.sheet_display_names() == ["Copy", "Main"]
    assert vm.get_cell(1, 2) == 10


def test_sheet_display_names_are_the_names_a_save_writes_in_tab_order(tmp_path):
    path = write_workbook(tmp_path / "names.xlsx", [("Zeta Report", 3, ""), ("Übersicht", 1, ""), ("alpha", 2, "")])
    vm = vorpane.load_workbook(path)
    assert vm.sheet_display_names() == ["Zeta Report", "Übersicht", "alpha"]
    assert vm.sheet_names() == ["alpha", "zeta report", "übersicht"]
    # Each is a name every method takes.
    assert [vm.get_sheet(name) for name in vm.sheet_display_names()] == [{(1, 1): 1}] * 3
    vm.set_sheet("New", 1)
    saved = str(tmp_path / "saved.xlsx")
    vm.save_workbook(saved)
    with zipfile.ZipFile(saved) as z:
        workbook = z.read("xl/workbook.xml").decode()
    assert re.findall(r'<sheet [^>]*name="([^"]+)"', workbook) == vm.sheet_display_names() == [
        "Zeta Report", "New", "Übersicht", "alpha"]


def test_get_sheet_leaves_out_empty_values_and_unknown_sheets():
    vm = Vm()
    vm.set_cell(2, 2, "x")
    vm.set_cell(3, 3, "y")
    vm.set_cell(3, 3, None)
    vm.set_cell_formula(1, 1, "=Z9")  # a formula that reads a blank shows 0
    assert vm.get_sheet("sheet1") == {(1, 1): 0, (2, 2): "x"}
    with pytest.raises(KeyError, match="Sheet 'nowhere' not found"):
        vm.get_sheet("nowhere")


def test_sheet_ids_states_and_names_of_a_loaded_file(tmp_path):
    path = write_workbook(tmp_path / "ids.xlsx", [("Data", 7, ""), ("Hid", 3, 'state="hidden"'),
                                                   ("Deep", 4, 'state="veryHidden"')],
                          defined_names='<definedNames><definedName name="MyRange">Data!$A$1:$A$3</definedName>'
                                        '<definedName name="Local" localSheetId="0">Data!$B$1</definedName>'
                                        '<definedName name="MyRange" localSheetId="1">Hid!$C$1</definedName>'
                                        '</definedNames>')
    vm = vorpane.load_workbook(path)
    assert [vm.sheet_state(n) for n in ("data", "HID", "Deep")] == ["visible", "hidden", "veryHidden"]
    assert vm.sheet_id("DATA") == "7"
    vm.rename_sheet("Data", "Renamed")
    vm.move_sheet("renamed", 2)
    assert vm.sheet_id("renamed") == "7"
    assert vm.sheet_name_for_id("7") == "renamed"
    raises(ValueError, "sheetId ' 7' not found", vm.sheet_name_for_id, " 7")
    # What the workbook holds now: each scope keeps its own names, sheet references follow the
    # rename, and names made since loading are listed.
    vm.set_sheet_named_range("renamed", "Rate", "B2")
    names = {"MyRange": "Renamed!$A$1:$A$3", "Hid!MyRange": "Hid!$C$1", "Renamed!Local": "Renamed!$B$1",
             "Renamed!Rate": "Renamed!$B$2"}
    assert vm.defined_names() == names
    os.remove(path)  # the model's names are not read from the file (only their spelling is)
    assert {k.lower(): v for k, v in vm.defined_names().items()} == {k.lower(): v for k, v in names.items()}
    assert Vm().defined_names() == {}


def test_sheet_ids_of_copies_and_deleted_sheets(tmp_path):
    vm = vorpane.load_workbook(write_workbook(tmp_path / "ids.xlsx", [("A", 2, ""), ("B", 5, "")]))
    vm.copy_sheet("A", "C")  # a copy has no id, so the source's id stays unique
    assert vm.sheet_name_for_id("2") == "a" and vm.sheet_id("c") is None
    vm.delete_sheet("b")  # a deleted sheet keeps its source record, but no longer answers to its id
    raises(ValueError, "sheetId '5' not found", vm.sheet_name_for_id, "5")


def test_sheet_named_range_replaces_by_folded_name_and_feeds_recalculation():
    vm = vm_with_sheets("Übersicht")
    vm.set_cell(2, 2, 10)
    vm.set_cell(3, 3, 20)
    vm.set_cell_formula(1, 1, "=Tax*2")
    vm.set_sheet_named_range("sheet1", "Tax", "B2")
    vm.set_sheet_named_range("SHEET1", "TAX", " C3 ")
    vm.recalculate()
    assert vm.get_cell(1, 1) == 40
    # Full Unicode lower-casing finds the sheet in either case.
    vm.set_sheet_named_range("üBERSICHT", "x", "A1")
    vm.set_sheet_named_range("ÜBERSICHT", "y", "A1")


# --- rows and columns --------------------------------------------------------------------------

ROWS_MSG = "idx and amount must be between 1 and 1_048_576"
COLS_MSG = "idx and amount must be between 1 and 16_384"
GRID_MSG = "range exceeds sheet bounds (max row 1048576, max col 16384), got row {}, col {}"
BELOW = "move destination is out of bounds (row/col must stay >= 1)"
PAST = "move destination exceeds sheet bounds (max row 1048576, max col 16384)"


@pytest.mark.parametrize("call, args, kwargs, message", [
    # Range checks come before the sheet is resolved.
    ("insert_rows", (0,), {"sheet": "nowhere"}, ROWS_MSG),
    ("insert_rows", (1, 0), {}, ROWS_MSG),
    ("delete_rows", (1_048_577,), {}, ROWS_MSG),
    ("insert_cols", (1, 16_385), {}, COLS_MSG),
    ("delete_cols", (0,), {"sheet": "nowhere"}, COLS_MSG),
    ("insert_rows", (1,), {"sheet": "nowhere"}, "Sheet 'nowhere' not found"),
    ("move_range", ("A1:B2", -1), {"sheet": "nowhere"}, BELOW),
    ("move_range", ("B2", 0, -2), {}, BELOW),
    ("move_range", ("A1048575:A1048576", 1), {}, PAST),
    ("move_range", ("XFD1", 0, 1), {}, PAST),
    ("move_range", ("A1:B2,C3", 1), {}, 'multi-area address not supported: "A1:B2,C3"'),
    ("move_range", ("B2:A1", 1), {}, 'reversed range address: "B2:A1"'),
    ("move_range", ("A0", 1), {}, 'invalid range address (row/column must be >= 1): "A0"'),
    ("move_range", ("A1:A1048577", 1), {}, GRID_MSG.format(1048577, 1)),
    ("move_range", ("A1", 1), {"sheet": "nowhere"}, "Sheet 'nowhere' not found"),
    ("merge_cells", ("A1:A1048577",), {"sheet": "nowhere"}, GRID_MSG.format(1048577, 1)),
    ("merge_cells", ("B1",), {}, "a merge must span at least 2 cells"),
    ("merge_cells", ("C1:D2",), {}, "merge C1:D2 would overlap an existing merge B1:C1"),
    ("unmerge_cells", ("B1:C2",), {}, "no merge found at B1:C2 on sheet 'sheet1'"),
    ("unmerge_cells", ("B1:B1",), {"sheet": "Data"}, "no merge found at B1:B1 on sheet 'data'"),
    ("sort_range", ("B2:D10", 1), {}, "key_col 1 is outside the range's column span 2..=4"),
    ("sort_range", ("B2:D10", 5), {"sheet": "nowhere"}, "key_col 5 is outside the range's column span 2..=4"),
    ("sort_range", ("XFE1", 1), {}, GRID_MSG.format(1, 16385)),
    ("set_row_hidden", (0,), {"sheet": "nowhere"}, "row must be between 1 and 1_048_576"),
    ("set_column_hidden", (16_385,), {}, "col must be between 1 and 16_384"),
    ("merged_cells", (), {"sheet": "nowhere"}, "Sheet 'nowhere' not found"),
    ("row_height", (1,), {"sheet": "nowhere"}, "Sheet 'nowhere' not found"),
])
def test_structure_checks_in_order(call, args, kwargs, message):
    vm = vm_with_sheets("Data")
    vm.merge_cells("B1:C1")
    vm.set_cell(1, 1, 1)
    before = vm.snapshot(include_formulas=True)
    raises(ValueError, message, getattr(vm, call), *args, **kwargs)
    assert vm.snapshot(include_formulas=True) == before


@pytest.mark.parametrize("call, args, exc", [
    ("insert_rows", (1, None), TypeError),
    ("insert_rows", (-1,), OverflowError),
    ("delete_cols", (2 ** 32,), OverflowError),
    ("move_range", ("A1", None), TypeError),
    ("move_range", ("A1", 2 ** 63), OverflowError),
    ("sort_range", ("A1:A2", 1, None), TypeError),
    ("set_row_hidden", (1, None), TypeError),
])
def test_structure_argument_conversion(call, args, exc):
    with pytest.raises(exc):
        getattr(Vm(), call)(*args)


def test_row_and_column_edits_move_cells_and_formulas_on_other_sheets():
    vm = vm_with_sheets("Data")
    vm.set_sheet("Data")
    vm.set_cell(3, 2, 7)
    vm.set_sheet("Sheet1")
    vm.set_cell_formula(1, 1, "=Data!B3")
    vm.insert_rows(2, 2, sheet="DATA")
    vm.insert_cols(1, sheet="data")
    assert vm.get_sheet("data") == {(5, 3): 7}
    assert vm.get_range_formulas("A1") == [["=Data!C5"]]
    vm.delete_rows(1, 4, sheet="data")
    vm.delete_cols(1, sheet="data")
    assert vm.get_sheet("data") == {(1, 2): 7}
    assert vm.active_sheet() == "sheet1"
    # The whole band passes the check even when it runs past the last row.
    vm.delete_rows(1_048_576, 1_048_576)
    # The model refuses an insertion that would push a stored cell off the grid, changing nothing.
    vm.set_cell(1_048_576, 1, "last")
    raises(ValueError, "cannot insert 1 row(s) at row 2: cells would move past row 1048576", vm.insert_rows, 2)
    assert vm.get_cell(1_048_576, 1) == "last"


def test_move_range():
    vm = Vm()
    vm.set_range("A1:B2", [[1, 2], [3, 4]])
    vm.set_cell_formula(5, 5, "=SUM(A1:B2)+B2")
    vm.merge_cells("A1:B1")
    vm.move_range("A1:B2")  # no offset: nothing changes
    assert vm.get_range("A1:B2") == [[1, 2], [3, 4]]
    vm.move_range("$A$1:$B$2", 1, 1)  # overlapping source and destination
    assert vm.get_range("A1:C3") == [[None, None, None], [None, 1, 2], [None, 3, 4]]
    assert vm.get_range_formulas("E5") == [["=SUM(B2:C3)+C3"]]
    assert vm.merged_cells() == ["B2:C2"]
    # A reference with one corner inside the area is refused, and nothing moves.
    vm.set_cell_formula(6, 6, "=SUM(C3:D4)")
    with pytest.raises(ValueError, match=r"^cannot move B2:C3: a range reference has exactly one corner"):
        vm.move_range("B2:C3", 1)
    assert vm.get_range("B2:C3") == [[1, 2], [3, 4]]


def test_sort_range_by_an_absolute_key_column():
    vm = Vm()
    rows = [["h1", "h2"], [3, "c"], [1, "a"], [3, "b"], [2, "z"]]
    vm.set_range("B2:C6", rows)
    vm.sort_range("B2:C6", 2, header=True)
    assert vm.get_range("B2:C6") == [["h1", "h2"], [1, "a"], [2, "z"], [3, "c"], [3, "b"]]
    vm.sort_range("B3:C6", 2, descending=True)  # equal keys keep their order
    assert vm.get_range("B3:C6") == [[3, "c"], [3, "b"], [2, "z"], [1, "a"]]
    vm.sort_range("B3:C6", 3)
    assert vm.get_range("C3:C6") == [["a"], ["b"], ["c"], ["z"]]
    vm.sort_range("B2:C2", 2, header=True)  # header only: nothing to sort
    assert vm.get_range("B2:C2") == [["h1", "h2"]]


def test_merges_keep_their_order_and_unmerge_only_exact():
    vm = Vm()
    vm.merge_cells("D4:E5")
    vm.merge_cells("$A$1:$B$1")
    vm.merge_cells("B3:D3")
    assert vm.merged_cells() == ["D4:E5", "A1:B1", "B3:D3"]
    raises(ValueError, "no merge found at B3:C3 on sheet 'sheet1'", vm.unmerge_cells, "B3:C3")
    vm.unmerge_cells("a1:b1")
    assert vm.merged_cells() == ["D4:E5", "B3:D3"]
    assert vm.merged_cells(sheet=None) == vm.merged_cells("SHEET1")


def test_hidden_rows_and_columns():
    vm = Vm()
    for row in (6, 5, 9, 5):
        vm.set_row_hidden(row)
    vm.set_row_hidden(7, False)  # not hidden: nothing changes
    assert vm.hidden_rows() == [5, 6, 9]
    vm.set_row_hidden(6, hidden=False)
    assert vm.hidden_rows() == [5, 9]
    vm.set_column_hidden(16_384)
    vm.set_column_hidden(2)
    assert vm.hidden_columns() == [2, 16_384]
    assert vm.snapshot()["hidden_columns"] == {"sheet1": ["XFD:XFD", "B:B"]}


def test_loaded_sizes_and_hidden_intervals(tmp_path):
    cols = '<cols><col min="2" max="4" width="12.5" customWidth="1" hidden="1"/></cols>'
    rows = ONE_ROW + '<row r="3" ht="30" customHeight="1" hidden="1"><c r="A3"><v>2</v></c></row>'
    path = write_workbook(tmp_path / "sizes.xlsx", [("Data", 1, "")], cols=cols, rows=rows)
    vm = vorpane.load_workbook(path)
    assert vm.column_width(3) == 12.5 and vm.column_width(5) is None
    assert vm.row_height(3) == 30.0
    for row in (0, 5_000_000):
        with pytest.raises(ValueError, match="^row must be between 1 and 1_048_576$"):
            vm.row_height(row)
    assert vm.hidden_columns() == [2, 3, 4] and vm.hidden_rows() == [3]
    vm.insert_rows(1)
    vm.insert_cols(1)
    assert vm.row_height(4) == 30.0 and vm.row_height(3) is None
    assert vm.column_width(5) == 12.5 and vm.hidden_columns() == [3, 4, 5]
    vm.copy_sheet("data", "copy")
    assert vm.row_height(4, "copy") == 30.0 and vm.hidden_rows("copy") == [4]


# --- snapshot ----------------------------------------------------------------------------------

BASE_KEYS = ["schema_version", "active_sheet", "sheet_order", "defined_names", "merged_ranges", "hidden_rows",
             "hidden_columns", "sheet_states", "calculation_mode", "workbook_date1904", "sheets"]
DEPENDENCY_KEYS = ["dependencies", "dependency_diagnostics", "has_formula_cycle", "input_candidates",
                   "output_candidates"]


def test_snapshot_of_a_new_vm():
    snap = Vm().snapshot()
    assert list(snap) == BASE_KEYS
    assert snap == {"schema_version": 1, "active_sheet": "sheet1", "sheet_order": ["sheet1"], "defined_names": {},
                    "merged_ranges": {"sheet1": []}, "hidden_rows": {"sheet1": []},
                    "hidden_columns": {"sheet1": []}, "sheet_states": {"sheet1": "visible"},
                    "calculation_mode": "automatic", "workbook_date1904": False, "sheets": {"sheet1": {}}}
    assert list(Vm().snapshot(True, True)) == BASE_KEYS + ["formulas"] + DEPENDENCY_KEYS
    with pytest.raises(TypeError):
        Vm().snapshot(include_formulas=None)


def test_snapshot_per_sheet_entries_in_key_order_and_values():
    vm = vm_with_sheets("Zeta", "Beta")
    vm.set_sheet("Zeta")
    vm.set_cell(1, 1, 2.5)
    vm.set_cell_formula(2, 1, "=1/0")
    vm.set_cell_formula(3, 1, "=Q99")  # reads a blank: 0
    vm.recalculate()
    vm.set_cell_formula(3, 1, "=Q99")
    vm.merge_cells("B2:C3")
    vm.merge_cells("A5:A6")
    vm.set_row_hidden(4)
    vm.set_row_hidden(3)
    vm.set_row_hidden(4, False)
    vm.set_column_hidden(28)
    vm.run('Sub M()\nRange("A1:B2").Name = "Total"\nEnd Sub\n', "M")
    snap = vm.snapshot(include_formulas=True)
    for key in ("merged_ranges", "hidden_rows", "hidden_columns", "sheet_states", "sheets", "formulas"):
        assert list(snap[key]) == ["beta", "sheet1", "zeta"]
    assert snap["active_sheet"] == "zeta"
    assert snap["sheet_order"] == ["sheet1", "zeta", "beta"]
    assert snap["merged_ranges"]["zeta"] == ["B2:C3", "A5:A6"]
    assert snap["hidden_rows"]["zeta"] == ["3:3"] and snap["hidden_columns"]["zeta"] == ["AB:AB"]
    # A macro's Range.Name names cells of the active sheet; a save writes it with that sheet.
    assert snap["defined_names"] == {"Total": "Zeta!$A$1:$B$2"}
    sheet = snap["sheets"]["zeta"]
    assert sheet[(1, 1)] == 2.5 and sheet[(2, 1)] == vorpane.ExcelError("#DIV/0!") and sheet[(3, 1)] == 0
    assert snap["formulas"] == {"beta": {}, "sheet1": {}, "zeta": {(2, 1): "=1/0", (3, 1): "=Q99"}}


def test_snapshot_is_built_new():
    vm = Vm()
    vm.set_cell(1, 1, "x")
    vm.merge_cells("A1:B1")
    first = vm.snapshot(True, True)
    second = vm.snapshot(True, True)
    first["sheets"]["sheet1"][(1, 1)] = "changed"
    first["merged_ranges"]["sheet1"].append("C1:D1")
    first["sheet_order"].clear()
    first["schema_version"] = 2
    assert vm.snapshot(True, True) == second


def dep(sheet, address, target_sheet, kind, target):
    return {"sheet": sheet, "address": address, "target_sheet": target_sheet, "target_kind": kind,
            "target_address": target}


def cand(sheet, address, kind):
    return {"sheet": sheet, "address": address, "kind": kind}


def diag(sheet, address, kind, detail):
    return {"sheet": sheet, "address": address, "kind": kind, "detail": detail}


def cycle(sheet, address):
    return diag(sheet, address, "cycle", "formula dependency graph contains a cycle")


@pytest.mark.parametrize("formulas, expected", [
    # The same cell named twice is one record.
    ({(2, 1): "=A1+A1"},
     {"dependencies": [dep("sheet1", "A2", "sheet1", "cell", "A1")], "dependency_diagnostics": [],
      "has_formula_cycle": False, "input_candidates": [cand("sheet1", "A1", "cell")],
      "output_candidates": [cand("sheet1", "A2", "formula")]}),
    # A cycle: both cells read and are read, so neither is a candidate.
    ({(1, 1): "=B1", (1, 2): "=A1"},
     {"dependencies": [dep("sheet1", "A1", "sheet1", "cell", "B1"), dep("sheet1", "B1", "sheet1", "cell", "A1")],
      "dependency_diagnostics": [cycle("sheet1", "A1"), cycle("sheet1", "B1")], "has_formula_cycle": True,
      "input_candidates": [],
      "output_candidates": []}),
    # A missing sheet and a reversed range.
    ({(1, 1): "=SUM(Other!B5:A1)"},
     {"dependencies": [dep("sheet1", "A1", "other", "range", "A1:B5")],
      "dependency_diagnostics": [diag("sheet1", "A1", "unresolved_sheet", "other")],
      "has_formula_cycle": False, "input_candidates": [cand("other", "A1", "range")],
      "output_candidates": [cand("sheet1", "A1", "formula")]}),
    # A range read by a formula inside it: a cycle; the range is an input all the same.
    ({(3, 3): "=SUM(C1:C5)*D9"},
     {"dependencies": [dep("sheet1", "C3", "sheet1", "cell", "D9"), dep("sheet1", "C3", "sheet1", "range", "C1:C5")],
      "dependency_diagnostics": [cycle("sheet1", "C3")], "has_formula_cycle": True,
      "input_candidates": [cand("sheet1", "C1", "range"), cand("sheet1", "D9", "cell")],
      "output_candidates": []}),
])
def test_snapshot_dependency_report(formulas, expected):
    vm = Vm()
    for (row, col), text in formulas.items():
        vm.set_cell_formula(row, col, text)
    snap = vm.snapshot(include_dependencies=True)
    assert {key: snap[key] for key in DEPENDENCY_KEYS} == expected
    for record in snap["dependencies"]:
        assert list(record) == ["sheet", "address", "target_sheet", "target_kind", "target_address"]


def test_snapshot_dependencies_across_sheets_sorted_by_sheet():
    vm = vm_with_sheets("Beta")
    vm.set_sheet("Beta")
    vm.set_cell_formula(1, 1, "=Sheet1!B2")
    vm.set_sheet("Sheet1")
    vm.set_cell_formula(5, 1, "=B2+Beta!A1")
    snap = vm.snapshot(include_dependencies=True)
    assert snap["dependencies"] == [dep("beta", "A1", "sheet1", "cell", "B2"),
                                    dep("sheet1", "A5", "beta", "cell", "A1"),
                                    dep("sheet1", "A5", "sheet1", "cell", "B2")]
    assert snap["input_candidates"] == [cand("sheet1", "B2", "cell")]
    assert snap["output_candidates"] == [cand("sheet1", "A5", "formula")]


def test_snapshot_of_a_formula_that_does_not_parse(tmp_path):
    # Only a loaded file can hold such a formula: every write path parses first.
    rows = '<row r="1"><c r="A1"><f>1+</f><v>3</v></c><c r="B1"><f>A1*2</f><v>6</v></c></row>'
    vm = vorpane.load_workbook(write_workbook(tmp_path / "bad.xlsx", [("Data", 1, "")], rows=rows))
    snap = vm.snapshot(include_formulas=True, include_dependencies=True)
    assert snap["formulas"] == {"data": {(1, 1): "=1+", (1, 2): "=A1*2"}}
    assert snap["dependencies"] == [dep("data", "B1", "data", "cell", "A1")]
    assert snap["dependency_diagnostics"] == [
        diag("data", "A1", "parse_error", "formula could not be parsed: Unexpected end of formula")]
    # A1 is read by B1, so it is no output; it holds a formula, so it is no input either.
    assert snap["input_candidates"] == [] and snap["output_candidates"] == [cand("data", "B1", "formula")]


def test_snapshot_defined_names_are_those_the_workbook_holds(tmp_path):
    path = write_workbook(tmp_path / "names.xlsx", [("Data", 1, "")],
                          defined_names='<definedNames><definedName name="Src">Data!$A$1</definedName></definedNames>')
    vm = vorpane.load_workbook(path)
    assert vm.snapshot()["defined_names"] == {"Src": "Data!$A$1"}
    vm.run('Sub M()\nRange("A1:B2").Name = "Total"\nEnd Sub\n', "M")
    assert vm.snapshot()["defined_names"] == {"Src": "Data!$A$1", "Total": "Data!$A$1:$B$2"} == vm.defined_names()
