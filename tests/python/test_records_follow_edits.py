"""Formula-bearing records follow row, column and sheet edits as cell formulas do, in the model, in the
saved file and through undo and redo; a reference an insertion pushes past the grid becomes #REF!."""
import html
import re
import zipfile

import pytest

from vorpane import ExcelError, Vm, load_workbook


def sheet_xml(path, number):
    with zipfile.ZipFile(path) as z:
        return z.read(f"xl/worksheets/sheet{number}.xml").decode()


def saved_validations(path, number):
    """(sqref, formula1, formula2) of each dataValidation element of the saved sheet part."""
    out = []
    for attrs, body in re.findall(r"<dataValidation (.*?)(?:/>|>(.*?)</dataValidation>)", sheet_xml(path, number)):
        def formula(tag):
            found = re.search(rf"<{tag}>(.*?)</{tag}>", body or "")
            return html.unescape(found[1]) if found else None
        out.append((re.search(r'sqref="([^"]*)"', attrs)[1], formula("formula1"), formula("formula2")))
    return out


def rules(vm, sheet="Sheet1"):
    return [(" ".join(d["sqref"]), d["formula1"], d["formula2"]) for d in vm.data_validations(sheet)]


# A reference an insertion pushes past the last row or column is lost; a range whose far end alone
# is pushed past it ends at the grid's edge.
PAST_THE_GRID = [
    ("=A1048576+1", "rows", "=#REF!+1"),
    ("=SUM(B5:B1048576)", "rows", "=SUM(B6:B1048576)"),
    ("=SUM(B1048575:B1048576)", "rows", "=SUM(B1048576:B1048576)"),
    ("=Sheet1!$A$1048576*2", "rows", "=Sheet1!#REF!*2"),
    ("=XFD1+1", "cols", "=#REF!+1"),
    ("=COUNT(C1:XFD1)", "cols", "=COUNT(D1:XFD1)"),
    ("=A1048576+XFD1", "cols", "=B1048576+#REF!"),
]


@pytest.mark.parametrize("formula, edit, expected", PAST_THE_GRID)
def test_references_pushed_past_the_grid(tmp_path, formula, edit, expected):
    vm = Vm()
    vm.set_cell_formula(1, 1, formula)
    (vm.insert_rows if edit == "rows" else vm.insert_cols)(1)
    cell = (2, 1) if edit == "rows" else (1, 2)
    assert vm.get_cell_formula(*cell) == expected
    vm.recalculate()
    if "#REF!" in expected:
        assert vm.get_cell(*cell) == ExcelError("#REF!")
    path = tmp_path / "far.xlsx"
    vm.save_workbook(str(path))
    assert load_workbook(str(path)).get_cell_formula(*cell) == expected


def test_names_and_validations_pushed_past_the_grid(tmp_path):
    vm = Vm()
    vm.set_sheet_named_range("Sheet1", "Last", "$A$1048576")
    vm.add_data_validation("B2", "list", formula1="$C$1048575:$C$1048576")
    vm.add_data_validation("B3", "custom", formula1="$D$1048576>0")
    vm.insert_rows(1)
    assert vm.defined_names()["Sheet1!Last"].endswith("#REF!")
    assert rules(vm) == [("B3", "$C$1048576:$C$1048576", None), ("B4", "#REF!>0", None)]


# One list rule on Sheet1 (C25:C30, source $L$4:$L$5), one naming another sheet (D2:D3, source
# Lists!$A$1:$A$2) and a decimal rule with both bounds (E2); each edit, then what every rule holds.
VALIDATION_EDITS = [
    ("insert_rows(2, 2)", lambda vm: vm.insert_rows(2, 2),
     [("C27:C32", "$L$6:$L$7", None), ("D4:D5", "Lists!$A$1:$A$2", None), ("E4", "$J$4*10", "$J$5")]),
    ("insert_cols(1)", lambda vm: vm.insert_cols(1),
     [("D25:D30", "$M$4:$M$5", None), ("E2:E3", "Lists!$A$1:$A$2", None), ("F2", "$K$2*10", "$K$3")]),
    ("delete_rows(5)", lambda vm: vm.delete_rows(5),
     [("C24:C29", "$L$4:$L$4", None), ("D2:D3", "Lists!$A$1:$A$2", None), ("E2", "$J$2*10", "$J$3")]),
    ("delete_rows(4, 2)", lambda vm: vm.delete_rows(4, 2),
     [("C23:C28", "#REF!", None), ("D2:D3", "Lists!$A$1:$A$2", None), ("E2", "$J$2*10", "$J$3")]),
    ("delete_cols(10)", lambda vm: vm.delete_cols(10),
     [("C25:C30", "$K$4:$K$5", None), ("D2:D3", "Lists!$A$1:$A$2", None), ("E2", "#REF!*10", "#REF!")]),
    ("insert_rows on Lists", lambda vm: vm.insert_rows(1, sheet="Lists"),
     [("C25:C30", "$L$4:$L$5", None), ("D2:D3", "Lists!$A$2:$A$3", None), ("E2", "$J$2*10", "$J$3")]),
    ("rename Lists", lambda vm: vm.rename_sheet("Lists", "Choices"),
     [("C25:C30", "$L$4:$L$5", None), ("D2:D3", "Choices!$A$1:$A$2", None), ("E2", "$J$2*10", "$J$3")]),
    ("delete Lists", lambda vm: vm.delete_sheet("Lists"),
     [("C25:C30", "$L$4:$L$5", None), ("D2:D3", "#REF!", None), ("E2", "$J$2*10", "$J$3")]),
]


def validation_book():
    vm = Vm()
    vm.set_sheet("Lists")
    vm.set_sheet("Sheet1")
    vm.add_data_validation("C25:C30", "list", formula1="$L$4:$L$5", sheet="Sheet1")
    vm.add_data_validation("D2:D3", "list", formula1="Lists!$A$1:$A$2", sheet="Sheet1")
    vm.add_data_validation("E2", "decimal", operator="between", formula1="$J$2*10", formula2="$J$3", sheet="Sheet1")
    return vm


@pytest.mark.parametrize("name, edit, expected", VALIDATION_EDITS, ids=[c[0] for c in VALIDATION_EDITS])
def test_validation_formulas_follow_edits(tmp_path, name, edit, expected):
    vm = validation_book()
    before = rules(vm)
    edit(vm)
    assert rules(vm) == expected
    path = tmp_path / "dv.xlsx"
    vm.save_workbook(str(path))
    assert saved_validations(path, 1) == expected
    assert rules(load_workbook(str(path))) == expected
    if name == "delete Lists":
        return  # a sheet deletion leaves the undo history
    assert vm.undo()
    assert rules(vm) == before
    assert vm.redo()
    assert rules(vm) == expected


def test_loaded_validation_keeps_its_other_attributes(tmp_path):
    vm = validation_book()
    first = tmp_path / "first.xlsx"
    vm.save_workbook(str(first))
    book = load_workbook(str(first))
    book.insert_rows(1)
    book.rename_sheet("Lists", "Choices")
    out = tmp_path / "out.xlsx"
    book.save_workbook(str(out))
    assert saved_validations(out, 1) == [("C26:C31", "$L$5:$L$6", None), ("D3:D4", "Choices!$A$1:$A$2", None),
                                         ("E3", "$J$3*10", "$J$4")]
    assert 'operator="between"' in sheet_xml(out, 1)


def test_a_copied_sheets_tables_are_named_as_saved(tmp_path):
    vm = Vm()
    vm.set_sheet("Sales")
    for col, head in enumerate(["Item", "Qty"], start=1):
        vm.set_cell(1, col, head)
        vm.set_cell(2, col, 1)
    vm.create_table("A1:B2", sheet="Sales", name="SalesTbl")
    vm.copy_sheet("Sales", "Sales copy")
    vm.copy_sheet("Sales", "Third")
    names = [t["name"] for s in ("Sales", "Sales copy", "Third") for t in vm.tables(s)]
    assert names == ["SalesTbl", "SalesTbl_2", "SalesTbl_3"]
    path = tmp_path / "copies.xlsx"
    vm.save_workbook(str(path))
    with zipfile.ZipFile(path) as z:
        saved = sorted(re.search(r' name="([^"]*)"', z.read(n).decode())[1]
                       for n in z.namelist() if n.startswith("xl/tables/"))
    assert saved == sorted(names)
    again = load_workbook(str(path))
    assert [t["name"] for s in ("Sales", "Sales copy", "Third") for t in again.tables(s)] == names


# move_range(addr, rows, cols) with the rules given as (sqref, type, formula1); what every rule holds
# after it, the cells moved onto losing theirs, a rule partly inside split in two.
MOVED_VALIDATIONS = [
    ("whole rule and its list move; a formula elsewhere follows the cell it names",
     [("B2:B3", "list", "$D$2:$D$3"), ("F2", "custom", "B2>0")], ("B2:D3", 5, 1),
     [("C7:C8", "$E$7:$E$8", None), ("F2", "C7>0", None)]),
    ("split: the part inside moves, its relative formula written for its own first cell",
     [("A1:B4", "custom", "A1>0")], ("B2:B3", 0, 2),
     [("A1:B1 A4:B4 A2:A3", "A1>0", None), ("D2:D3", "D2>0", None)]),
    ("the cells moved onto lose their rule",
     [("E2:E5", "list", "$Z$1:$Z$2")], ("B2:B3", 0, 3),
     [("E4:E5", "$Z$1:$Z$2", None)]),
    ("a rule wholly outside, naming nothing moved, stays",
     [("H1", "list", "$Z$1:$Z$2")], ("B2:B3", 1, 0),
     [("H1", "$Z$1:$Z$2", None)]),
]


@pytest.mark.parametrize("name, given, move, expected", MOVED_VALIDATIONS, ids=[c[0] for c in MOVED_VALIDATIONS])
def test_move_range_takes_the_validations_of_its_cells(tmp_path, name, given, move, expected):
    vm = Vm()
    for sqref, kind, formula in given:
        vm.add_data_validation(sqref, kind, formula1=formula)
    before = rules(vm)
    addr, rows, cols = move
    vm.move_range(addr, rows=rows, cols=cols)
    assert rules(vm) == expected
    path = tmp_path / "moved.xlsx"
    vm.save_workbook(str(path))
    assert saved_validations(path, 1) == expected
    assert rules(load_workbook(str(path))) == expected
    assert vm.undo()
    assert rules(vm) == before
    assert vm.redo()
    assert rules(vm) == expected


def test_move_range_refuses_a_validation_range_it_would_cut(tmp_path):
    vm = Vm()
    vm.set_cell(2, 2, 5)
    vm.add_data_validation("H1", "custom", formula1="SUM(B1:B2)>0")
    with pytest.raises(ValueError, match="one corner inside"):
        vm.move_range("B2:B3", cols=1)
    assert rules(vm) == [("H1", "SUM(B1:B2)>0", None)]
    assert vm.get_cell(2, 2) == 5


TABLE_PART = ('<table xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" id="1" name="Sales" '
              'displayName="Sales" ref="A1:C4" totalsRowCount="1"><autoFilter ref="A1:C3"/><tableColumns count="3">'
              '<tableColumn id="1" name="Item" totalsRowLabel="Total"/><tableColumn id="2" name="Qty" '
              'totalsRowFunction="sum"/><tableColumn id="3" name="Net" totalsRowFunction="custom">'
              '<calculatedColumnFormula>Sales[[#This Row],[Qty]]*Rates!$A$1*$E$1</calculatedColumnFormula>'
              '<totalsRowFormula>SUM(Sales[Net])+$E$1</totalsRowFormula></tableColumn></tableColumns>'
              '<tableStyleInfo name="TableStyleMedium2"/></table>')


def table_book(tmp_path):
    from xlsx_parts import package, rels, write
    text = lambda ref, s: f'<c r="{ref}" t="inlineStr"><is><t>{s}</t></is></c>'
    data = ('<sheetData><row r="1">' + text("A1", "Item") + text("B1", "Qty") + text("C1", "Net")
            + '<c r="E1"><v>2</v></c><c r="G1"><f>SUM(Sales[Qty])</f><v>7</v></c></row><row r="2">' + text("A2", "x") + '<c r="B2"><v>3</v></c></row>'
            '<row r="3">' + text("A3", "y") + '<c r="B3"><v>4</v></c></row></sheetData>'
            '<tableParts count="1"><tablePart r:id="rId1"/></tableParts>')
    parts = package({"Data": data, "Rates": '<sheetData><row r="1"><c r="A1"><v>1.5</v></c></row></sheetData>'},
                    sheet_rels={0: [("rId1", "table", "../tables/table1.xml")]},
                    extra_parts={"xl/tables/table1.xml": TABLE_PART},
                    overrides={"/xl/tables/table1.xml": "application/vnd.openxmlformats-officedocument."
                                                        "spreadsheetml.table+xml"})
    return write(tmp_path / "table.xlsx", parts)


def table_formulas(vm, sheet="Data"):
    return [(c["calculated_column_formula"], c["totals_row_formula"]) for c in vm.tables(sheet)[0]["columns"]
            if c["name"] == "Net"]


def saved_table_formulas(path, table="Sales"):
    with zipfile.ZipFile(path) as z:
        parts = [z.read(n).decode() for n in z.namelist() if n.startswith("xl/tables/")]
    part = next(p for p in parts if f' name="{table}"' in p)
    found = lambda tag: html.unescape(re.search(rf"<{tag}>(.*?)</{tag}>", part)[1])
    return [(found("calculatedColumnFormula"), found("totalsRowFormula"))]


THIS_ROW = "Sales[[#This Row],[Qty]]"
TABLE_EDITS = [
    ("insert_cols(4) beside the table", lambda vm: vm.insert_cols(4, sheet="Data"),
     (f"{THIS_ROW}*Rates!$A$1*$F$1", "SUM(Sales[Net])+$F$1")),
    ("insert_rows(1) through the table's sheet", lambda vm: vm.insert_rows(1, sheet="Data"),
     (f"{THIS_ROW}*Rates!$A$1*$E$2", "SUM(Sales[Net])+$E$2")),
    ("delete_cols(5) of the named cell", lambda vm: vm.delete_cols(5, sheet="Data"),
     (f"{THIS_ROW}*Rates!$A$1*#REF!", "SUM(Sales[Net])+#REF!")),
    ("insert_rows on the other sheet", lambda vm: vm.insert_rows(1, sheet="Rates"),
     (f"{THIS_ROW}*Rates!$A$2*$E$1", "SUM(Sales[Net])+$E$1")),
    ("rename the other sheet", lambda vm: vm.rename_sheet("Rates", "Prices"),
     (f"{THIS_ROW}*Prices!$A$1*$E$1", "SUM(Sales[Net])+$E$1")),
    ("delete the other sheet", lambda vm: vm.delete_sheet("Rates"),
     (f"{THIS_ROW}*#REF!*$E$1", "SUM(Sales[Net])+$E$1")),
]


@pytest.mark.parametrize("name, edit, expected", TABLE_EDITS, ids=[c[0] for c in TABLE_EDITS])
def test_table_formulas_follow_edits(tmp_path, name, edit, expected):
    vm = load_workbook(table_book(tmp_path))
    before = table_formulas(vm)
    assert before == [(f"{THIS_ROW}*Rates!$A$1*$E$1", "SUM(Sales[Net])+$E$1")]
    edit(vm)
    assert table_formulas(vm) == [expected]
    path = tmp_path / "out.xlsx"
    vm.save_workbook(str(path))
    assert saved_table_formulas(path) == [expected]
    assert table_formulas(load_workbook(str(path))) == [expected]
    if name == "delete the other sheet":
        return  # a sheet deletion leaves the undo history
    assert vm.undo()
    assert table_formulas(vm) == before
    assert vm.redo()
    assert table_formulas(vm) == [expected]


def test_a_copied_sheets_formulas_name_its_own_table(tmp_path):
    vm = load_workbook(table_book(tmp_path))
    vm.copy_sheet("Data", "Data copy")
    own = [(f"Sales_2[[#This Row],[Qty]]*Rates!$A$1*$E$1", "SUM(Sales_2[Net])+$E$1")]
    assert [t["name"] for t in vm.tables("Data copy")] == ["Sales_2"]
    assert table_formulas(vm, "Data copy") == own
    assert table_formulas(vm) == [(f"{THIS_ROW}*Rates!$A$1*$E$1", "SUM(Sales[Net])+$E$1")]
    vm.set_sheet("Data copy")
    assert vm.get_cell_formula(1, 7) == "=SUM(Sales_2[Qty])"
    vm.set_cell(2, 2, 10)  # the copy's own table: its sum follows, the original's does not
    vm.recalculate()
    assert vm.get_cell(1, 7) == 14
    vm.set_sheet("Data")
    assert vm.get_cell_formula(1, 7) == "=SUM(Sales[Qty])" and vm.get_cell(1, 7) == 7
    path = tmp_path / "copy.xlsx"
    vm.save_workbook(str(path))
    assert saved_table_formulas(path, "Sales_2") == own
    assert '<f>SUM(Sales_2[Qty])</f>' in sheet_xml(path, 3)
    again = load_workbook(str(path))
    assert table_formulas(again, "Data copy") == own
    again.set_sheet("Data copy")
    assert again.get_cell_formula(1, 7) == "=SUM(Sales_2[Qty])"


# A loaded sheet's autofilter with the sort state inside it, and a sort state of the sheet's own
# beside it; each edit, then (autoFilter ref, its sort ref and keys, the sheet's sort ref and keys).
SORTED = ('<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>'
          '<autoFilter ref="A1:C5"><sortState ref="A2:C5"><sortCondition ref="B2:B5"/>'
          '<sortCondition descending="1" ref="C2:C5"/></sortState></autoFilter>'
          '<sortState ref="E2:F9"><sortCondition ref="F2:F9"/></sortState>')
SORT_EDITS = [
    (lambda vm: vm.insert_rows(1), ("A2:C6", "A3:C6", ["B3:B6", "C3:C6"], "E3:F10", ["F3:F10"])),
    (lambda vm: vm.insert_cols(2), ("A1:D5", "A2:D5", ["C2:C5", "D2:D5"], "F2:G9", ["G2:G9"])),
    (lambda vm: vm.delete_rows(3), ("A1:C4", "A2:C4", ["B2:B4", "C2:C4"], "E2:F8", ["F2:F8"])),
    # A key column deleted: its condition goes, the other's moves; a sort left without keys goes.
    (lambda vm: vm.delete_cols(2), ("A1:B5", "A2:B5", ["B2:B5"], "D2:E9", ["E2:E9"])),
    (lambda vm: vm.delete_cols(6), ("A1:C5", "A2:C5", ["B2:B5", "C2:C5"], None, None)),
]


def saved_sorts(path):
    from xlsx_parts import MAIN, parse_every_part
    root = parse_every_part(path)["xl/worksheets/sheet1.xml"]
    keys = lambda sort: [c.get("ref") for c in sort.findall(f"{{{MAIN}}}sortCondition")]
    filt = root.find(f"{{{MAIN}}}autoFilter")
    inner = filt.find(f"{{{MAIN}}}sortState")
    own = root.find(f"{{{MAIN}}}sortState")
    return (filt.get("ref"), inner.get("ref"), keys(inner),
            own.get("ref") if own is not None else None, keys(own) if own is not None else None)


@pytest.mark.parametrize("edit, expected", SORT_EDITS)
def test_sort_states_follow_line_edits(tmp_path, edit, expected):
    from xlsx_parts import package, write
    vm = load_workbook(write(tmp_path / "sorted.xlsx", package({"Sheet1": SORTED})))
    edit(vm)
    path = tmp_path / "out.xlsx"
    vm.save_workbook(str(path))
    assert saved_sorts(path) == expected
    assert vm.autofilter()["ref"] == expected[0]
    assert vm.undo()
    vm.save_workbook(str(path))
    assert saved_sorts(path) == ("A1:C5", "A2:C5", ["B2:B5", "C2:C5"], "E2:F9", ["F2:F9"])


# A block of Data moved: every record of the workbook that names it follows, on every sheet, and a
# reference to the cells it lands on is lost. Data!A1:A2 is the block, moved to D1:D2 (cols=3);
# Data!D3 is outside it, Data!D1 is a cell it lands on.
MOVE_TABLE_PART = ('<table xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" id="1" name="Calc" '
                   'displayName="Calc" ref="A1:B2"><autoFilter ref="A1:B2"/><tableColumns count="2">'
                   '<tableColumn id="1" name="Key"/><tableColumn id="2" name="Out">'
                   '<calculatedColumnFormula>Data!$A$2*Calc[[#This Row],[Key]]+Data!D1</calculatedColumnFormula>'
                   '</tableColumn></tableColumns></table>')


def move_book(tmp_path):
    from xlsx_parts import package, write
    text = lambda ref, s: f'<c r="{ref}" t="inlineStr"><is><t>{s}</t></is></c>'
    data = ('<sheetData><row r="1"><c r="A1"><v>1</v></c><c r="B1"><f>A1+A2+D3</f><v>3</v></c></row>'
            '<row r="2"><c r="A2"><v>2</v></c></row></sheetData>')
    other = ('<sheetData><row r="1">' + text("A1", "Key") + text("B1", "Out")
             + '<c r="E1"><f>SUM(Data!A1:A2)+Data!D1</f><v>3</v></c></row>'
             '<row r="2"><c r="A2"><v>5</v></c></row></sheetData>'
             '<dataValidations count="1"><dataValidation type="list" sqref="C1"><formula1>Data!$A$1:$A$2</formula1>'
             '</dataValidation></dataValidations><tableParts count="1"><tablePart r:id="rId1"/></tableParts>')
    names = ('<definedNames><definedName name="Src">Data!$A$1:$A$2</definedName>'
             '<definedName name="Lands" localSheetId="1">Data!$D$1</definedName></definedNames>')
    parts = package({"Data": data, "Other": other}, workbook_tail=names,
                    sheet_rels={1: [("rId1", "table", "../tables/table1.xml")]},
                    extra_parts={"xl/tables/table1.xml": MOVE_TABLE_PART},
                    overrides={"/xl/tables/table1.xml": "application/vnd.openxmlformats-officedocument."
                                                        "spreadsheetml.table+xml"})
    return write(tmp_path / "move.xlsx", parts)


def move_records(vm):
    """What each record kind holds: the moved sheet's own formula, another sheet's, the names, the
    other sheet's validation and its table's column formula."""
    vm.set_sheet("Data")
    own = vm.get_cell_formula(1, 2)
    vm.set_sheet("Other")
    other = vm.get_cell_formula(1, 5)
    names = vm.defined_names()
    return {"own": own, "other": other, "names": (names["Src"], names["Other!Lands"]),
            "validation": vm.data_validations("Other")[0]["formula1"],
            "table": vm.tables("Other")[0]["columns"][1]["calculated_column_formula"]}


def saved_move_records(path):
    from xlsx_parts import part_text
    formulas = lambda n: [html.unescape(f) for f in re.findall(r"<f>(.*?)</f>", part_text(path, n))]
    workbook = part_text(path, "xl/workbook.xml")
    name = lambda n: html.unescape(re.search(rf'name="{n}"[^>]*>(.*?)</definedName>', workbook)[1])
    return {"own": "=" + formulas("xl/worksheets/sheet1.xml")[0], "other": "=" + formulas("xl/worksheets/sheet2.xml")[0],
            "names": (name("Src"), name("Lands")), "validation": saved_validations(path, 2)[0][1],
            "table": html.unescape(re.search(r"<calculatedColumnFormula>(.*?)</", part_text(path, "xl/tables/table1.xml"))[1])}


def test_move_range_is_followed_by_every_record_of_the_workbook(tmp_path):
    vm = load_workbook(move_book(tmp_path))
    before = move_records(vm)
    assert before == {"own": "=A1+A2+D3", "other": "=SUM(Data!A1:A2)+Data!D1",
                      "names": ("Data!$A$1:$A$2", "Data!$D$1"), "validation": "Data!$A$1:$A$2",
                      "table": "Data!$A$2*Calc[[#This Row],[Key]]+Data!D1"}
    vm.move_range("A1:A2", cols=3, sheet="Data")
    expected = {"own": "=D1+D2+D3", "other": "=SUM(Data!D1:D2)+Data!#REF!",
                "names": ("Data!$D$1:$D$2", "Data!#REF!"), "validation": "Data!$D$1:$D$2",
                "table": "Data!$D$2*Calc[[#This Row],[Key]]+Data!#REF!"}
    assert move_records(vm) == expected
    vm.recalculate()
    vm.set_sheet("Other")
    assert vm.get_cell(1, 5) == ExcelError("#REF!")
    path = tmp_path / "moved.xlsx"
    vm.save_workbook(str(path))
    assert saved_move_records(path) == expected
    assert move_records(load_workbook(str(path))) == expected
    assert vm.undo()
    assert move_records(vm) == before
    assert vm.redo()
    assert move_records(vm) == expected


def test_move_range_refuses_a_range_of_another_sheet_it_would_cut():
    vm = Vm()
    vm.set_sheet("Other")
    vm.set_cell_formula(1, 1, "=SUM(Sheet1!A1:A5)")
    vm.set_sheet("Sheet1")
    vm.set_cell(1, 1, 4)
    with pytest.raises(ValueError, match="one corner inside"):
        vm.move_range("A1:A2", cols=1)
    assert vm.get_cell(1, 1) == 4
    vm.set_sheet("Other")
    assert vm.get_cell_formula(1, 1) == "=SUM(Sheet1!A1:A5)"


COSTS_PART = ('<table xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" id="2" name="Costs" '
              'displayName="Costs" ref="D5:D6"><tableColumns count="1"><tableColumn id="1" name="Cost">'
              '<calculatedColumnFormula>SUM(SALES[Qty])</calculatedColumnFormula></tableColumn></tableColumns></table>')


def rename_book(tmp_path):
    """table_book with the table Sales named from everywhere: its sheet's cells (G1 by a column, G2
    alone), another sheet's cell in other letter case, a defined name, a validation whose text only
    quotes it, and another table's column formula."""
    from xlsx_parts import package, write
    text = lambda ref, s: f'<c r="{ref}" t="inlineStr"><is><t>{s}</t></is></c>'
    data = ('<sheetData><row r="1">' + text("A1", "Item") + text("B1", "Qty") + text("C1", "Net")
            + '<c r="E1"><v>2</v></c><c r="G1"><f>SUM(Sales[Qty])</f><v>7</v></c></row><row r="2">' + text("A2", "x")
            + '<c r="B2"><v>3</v></c><c r="G2"><f>SUM(Sales)</f><v>7</v></c></row>'
            '<row r="3">' + text("A3", "y") + '<c r="B3"><v>4</v></c></row></sheetData>'
            '<tableParts count="1"><tablePart r:id="rId1"/></tableParts>')
    rates = ('<sheetData><row r="1"><c r="A1"><v>1.5</v></c></row><row r="2"><c r="A2"><f>SUM(sales[Qty])*2</f>'
             '<v>14</v></c></row><row r="5">' + text("D5", "Cost") + '</row><row r="6"><c r="D6"><f>SUM(SALES[Qty])</f>'
             '<v>7</v></c></row></sheetData><dataValidations count="1"><dataValidation type="list" sqref="B2">'
             '<formula1>INDIRECT("Sales[Item]")</formula1></dataValidation></dataValidations>'
             '<tableParts count="1"><tablePart r:id="rId1"/></tableParts>')
    table = "application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml"
    parts = package({"Data": data, "Rates": rates},
                    workbook_tail='<definedNames><definedName name="Qtys">Sales[Qty]</definedName></definedNames>',
                    sheet_rels={0: [("rId1", "table", "../tables/table1.xml")],
                                1: [("rId1", "table", "../tables/table2.xml")]},
                    extra_parts={"xl/tables/table1.xml": TABLE_PART, "xl/tables/table2.xml": COSTS_PART},
                    overrides={"/xl/tables/table1.xml": table, "/xl/tables/table2.xml": table})
    return write(tmp_path / "rename.xlsx", parts)


def rename_records(vm):
    """Where the table Sales of rename_book is named."""
    vm.set_sheet("Data")
    own = (vm.get_cell_formula(1, 7), vm.get_cell_formula(2, 7))
    vm.set_sheet("Rates")
    other = vm.get_cell_formula(2, 1)
    costs = vm.tables("Rates")[0]["columns"][0]["calculated_column_formula"]
    return {"own": own, "other": other, "name": vm.defined_names()["Qtys"],
            "validation": vm.data_validations("Rates")[0]["formula1"], "table": table_formulas(vm)[0], "costs": costs}


def test_renaming_a_table_renames_every_reference_to_it(tmp_path):
    vm = load_workbook(rename_book(tmp_path))
    vm.edit_table("Costs", sheet="Rates", display_name="Costs")  # the same name: nothing to rewrite
    before = rename_records(vm)
    assert before["other"] == "=SUM(sales[Qty])*2" and before["name"] == "Sales[Qty]"
    vm.edit_table("Sales", sheet="Data", display_name="Revenue")
    expected = {"own": ("=SUM(Revenue[Qty])", "=SUM(Revenue)"), "other": "=SUM(Revenue[Qty])*2",
                "name": "Revenue[Qty]", "validation": 'INDIRECT("Sales[Item]")',
                "table": ("Revenue[[#This Row],[Qty]]*Rates!$A$1*$E$1", "SUM(Revenue[Net])+$E$1"),
                "costs": "SUM(Revenue[Qty])"}
    assert rename_records(vm) == expected
    assert vm.undo()
    assert rename_records(vm) == before
    assert vm.redo()
    assert rename_records(vm) == expected
    path = tmp_path / "renamed.xlsx"
    vm.save_workbook(str(path))
    assert saved_table_formulas(path, "Sales") == [expected["table"]]
    assert '<f>SUM(Revenue[Qty])</f>' in sheet_xml(path, 1) and '<f>SUM(Revenue)</f>' in sheet_xml(path, 1)
    assert '<f>SUM(Revenue[Qty])*2</f>' in sheet_xml(path, 2)
    again = load_workbook(str(path))
    assert rename_records(again) == expected
    again.set_sheet("Data")
    again.set_cell(2, 2, 10)
    again.recalculate()
    assert again.get_cell(1, 7) == 14
    again.set_sheet("Rates")
    assert again.get_cell(2, 1) == 28


@pytest.mark.parametrize("new_name, message", [
    ("Costs", "already called"), ("COSTS", "already called"), ("Rates_total", "already called"),
    ("My table", "is no cell address"), ("A1", "is no cell address")])
def test_renaming_a_table_to_a_name_in_use_or_no_name_is_refused(tmp_path, new_name, message):
    vm = load_workbook(rename_book(tmp_path))
    vm.set_sheet_named_range("Rates", "Rates_total", "A1")
    with pytest.raises(ValueError, match=message):
        vm.edit_table("Sales", sheet="Data", display_name=new_name)
    assert [t["name"] for t in vm.tables("Data")] == ["Sales"]
    assert rename_records(vm)["costs"] == "SUM(SALES[Qty])"


# A loaded table with a sort state of its own in its part; each edit, then (the table's ref, its sort
# state's ref and key refs), the sort state gone when its key column is.
SORTED_TABLE = ('<table xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" id="1" name="Sorted" '
                'displayName="Sorted" ref="A1:C4"><autoFilter ref="A1:C4"/><sortState ref="A2:C4">'
                '<sortCondition descending="1" ref="B2:B4"/></sortState><tableColumns count="3">'
                '<tableColumn id="1" name="K"/><tableColumn id="2" name="V"/><tableColumn id="3" name="W"/>'
                '</tableColumns></table>')
TABLE_SORT_EDITS = [
    ("insert_rows(1)", lambda vm: vm.insert_rows(1), ("A2:C5", "A3:C5", ["B3:B5"])),
    ("insert_cols(2)", lambda vm: vm.insert_cols(2), ("A1:D4", "A2:D4", ["C2:C4"])),
    ("delete_rows(3)", lambda vm: vm.delete_rows(3), ("A1:C3", "A2:C3", ["B2:B3"])),
    ("delete_cols(2), the key's", lambda vm: vm.delete_cols(2), ("A1:B4", None, None)),
    ("move_range of the table", lambda vm: vm.move_range("A1:C4", rows=5, cols=1), ("B6:D9", "B7:D9", ["C7:C9"])),
]


def saved_table_sort(path):
    from xlsx_parts import MAIN, parse_every_part
    root = parse_every_part(path)["xl/tables/table1.xml"]
    sort = root.find(f"{{{MAIN}}}sortState")
    keys = [c.get("ref") for c in sort.findall(f"{{{MAIN}}}sortCondition")] if sort is not None else None
    return root.get("ref"), sort.get("ref") if sort is not None else None, keys


@pytest.mark.parametrize("name, edit, expected", TABLE_SORT_EDITS, ids=[c[0] for c in TABLE_SORT_EDITS])
def test_a_tables_own_sort_state_follows_edits(tmp_path, name, edit, expected):
    from xlsx_parts import package, write
    cells = "".join(f'<row r="{r}">' + "".join(f'<c r="{c}{r}" t="inlineStr"><is><t>{c}{r}</t></is></c>' for c in "ABC")
                    + "</row>" for r in range(1, 5))
    table = "application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml"
    book = write(tmp_path / "sorted.xlsx", package(
        {"Sheet1": f'<sheetData>{cells}</sheetData><tableParts count="1"><tablePart r:id="rId1"/></tableParts>'},
        sheet_rels={0: [("rId1", "table", "../tables/table1.xml")]},
        extra_parts={"xl/tables/table1.xml": SORTED_TABLE}, overrides={"/xl/tables/table1.xml": table}))
    vm = load_workbook(book)
    edit(vm)
    path = tmp_path / "out.xlsx"
    vm.save_workbook(str(path))
    assert saved_table_sort(path) == expected
    assert vm.tables()[0]["ref"] == expected[0]
    assert vm.undo()
    vm.save_workbook(str(path))
    assert saved_table_sort(path) == ("A1:C4", "A2:C4", ["B2:B4"])
