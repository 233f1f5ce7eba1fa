"""Object variables, With targets, Collections and Dictionaries, worksheet properties and
SpecialCells, driven through macros as a user writes them."""
import pytest

from vorpane import Vm
from xlsx_parts import CONTENT_TYPES


def main(body):
    return "Sub Main()\n" + body + "\nEnd Sub\n"


def book(*sheets, active=None):
    """A Vm whose sheets are created in order, each filled from {(row, col): value}."""
    vm = Vm()
    for name, cells in sheets:
        vm.set_sheet(name)
        for (row, col), value in cells.items():
            vm.set_cell(row, col, value)
    vm.set_sheet(active or sheets[0][0])
    return vm


def result(body, *sheets):
    """Runs `body`, which leaves its answer in `x`, and returns what A1 of the sheet Out holds."""
    vm = book(("Data", dict(sheets[0]) if sheets else {}), ("Out", {}), active="Data")
    vm.run(main(body + '\nWorksheets("Out").Cells(1, 1) = x'), "Main")
    return vm.get_range("A1", sheet="Out")[0][0]


GRID = {(r, c): r * 10 + c for r in range(1, 4) for c in range(1, 4)}


@pytest.mark.parametrize("body, expected", [
    ('Set r = Range("A1:B2")\nx = r.Address', "$A$1:$B$2"),
    ('Set r = Range("A1,C3:D4")\nx = r.Address', "$A$1,$C$3:$D$4"),
    ('Set r = Range("A1,C3:D4")\nx = r.Row', 0),
    ('Set r = Range("B2:C3")\nx = r.Row * 100 + r.Column', 202),
    ('Set r = Range("B2:D9")\nx = r.Rows.Count', 8),
    ('Set r = Range("B2:D9")\nx = r.Columns.Count', 3),
    ('Set r = Range("A1:XFD1048576")\nx = r.Cells.Count', 4294967295),
    ('Set r = Range("A1,C3:D4")\nx = r.Areas.Count', 2),
    ('Set r = Range("B2")\nx = r.Parent.Name', "Data"),
    ('Set r = Range("B2:C3")\nx = r(2)', 23),
    ('Set r = Range("B2:C3")\nx = r(2, 1)', 32),
    ('Set r = Range("B2:C3")\nx = r.Cells(2, 2)', 33),
    ('Set r = Range("B2:C3")\nx = r.Item(3)', 32),
    ('Set r = Range("B2:C3")\nSet s = r.Range("B2")\nx = s.Value', 33),
    ('Set r = Range("A1:C3")\nSet c = r.Cells(3, 3)\nx = c', 33),
    ('Set r = Union(Range("A1"), Range("C3:D4"))\nx = r.Address', "$A$1,$C$3:$D$4"),
    ('Set r = Range("A1,C3:D4").Areas(2)\nx = r.Address', "$C$3:$D$4"),
    ('Set ws = Worksheets("data")\nSet r = ws.Range("B1:C1")\nx = r.Address', "$B$1:$C$1"),
    ('Set ws = ThisWorkbook.Worksheets("Data")\nSet r = ws.Cells(3, 2)\nx = r.Value', 32),
    ('Set ws = ActiveSheet\nx = ws.Name', "Data"),
    ('Set ws = Worksheets("Out")\nx = ws.Index', 3),  # after the new Vm's Sheet1 and Data
    ('Set ws = ActiveSheet\nSet r = ws.UsedRange\nx = r.Address', "$A$1:$C$3"),
    # the lines of the range a chain gives, not its cells
    ('Set ws = ActiveSheet\nx = ws.UsedRange.Rows.Count * 100 + ws.UsedRange.Columns.Count', 303),
    ('Set r = Range("B2")\nx = r.Resize(4, 2).Rows.Count * 100 + r.Offset(1, 1).Resize(2, 5).Columns.Count', 405),
    ("x = ThisWorkbook.Sheets.Count", 3),
    ('Set r = Nothing\nx = (r Is Nothing)', True),
    ('Set r = Range("A1")\nx = (r Is Nothing)', False),
    ('Set r = Range("A1:B2")\nx = r.NumberFormat', "General"),  # a cell without a format of its own
])
def test_range_and_worksheet_objects(body, expected):
    assert result(body, GRID) == expected


@pytest.mark.parametrize("body, message", [
    ('Set r = Range("A1:")', "Range: invalid address 'A1:'"),
    ('Set ws = Worksheets("Nope")', "Sheet 'Nope' not found"),
    ('Set ws = Worksheets("Out")\nSet o = ws.Range("A1")\nSet r = Union(Range("A1"), o)',
     "Union: all ranges must be on the same sheet"),
    ('Set c = New Collection\nSet r = Union(c, Range("A1"))', "Union: expected a Range object, got a Collection reference"),
    ('Set r = Range("A1,C3:D4").Areas(3)', "Areas: index 3 out of range (range has 2 areas)"),
    ('Set r = Range("A1").Areas(0)', "Areas: index 0 out of range (range has 1 area)"),
    ('a = "A1"\nSet r = ActiveSheet.Range(a)', "Worksheet.Range requires one string address"),
    ('Set r = ActiveSheet.Cells(1, 2, 3)', "Worksheet.cells requires row and column"),
    ('Set r = ActiveSheet.Rows(0)', "Application-defined or object-defined error"),
    ('Set r = ActiveSheet.Columns("B2")', "Type mismatch"),
    ('Set r = Range("A1")\nSet s = r.FindNext(r)', "Range.FindNext without a Find before it in the run is not supported"),
    ('Set r = ThisWorkbook.Charts(1)', "Workbook.charts is not supported"),
    ("x = ThisWorkbook.Path", "Workbook.path is not supported"),
    ('Set r = Nothing\nx = r.Address', "Object variable or With block variable not set"),
    ("x = .Value", "Object variable or With block variable not set"),
    ('Set c = New Collection\nx = c.Add(1)', "'add': Object doesn't support this property or method"),
    ('Set r = Range("A1:B2")\nx = r.Value\nx = r.Find(1)', "Object variable or With block variable not set"),
])
def test_object_failures(body, message):
    vm = book(("Data", {}), ("Out", {}))
    with pytest.raises(RuntimeError) as info:
        vm.run(main(body), "Main")
    assert info.value.args == (message,)


def test_identities_count_per_kind():
    vm = Vm()
    vm.run(main('Set a = New Collection\nSet b = New Collection\nSet d = New Scripting.Dictionary\n'
                'd("a") = 1\nCells(1, 1) = d.Count\nSet e = New Scripting.Dictionary\n'
                'Cells(1, 2) = e.Count'), "Main")
    assert vm.get_range("A1:B1") == [[1, 0]]


@pytest.mark.parametrize("body, expected", [
    ('d("a") = 1\nd("A") = 2\nx = d.Count', 2),                        # binary compare: two keys
    ('d(1) = "int"\nd("1") = "text"\nx = d(1) & d("1")', "inttext"),  # typed keys never collide
    ('d("k") = 1\nd("k") = 5\nx = d("k") * 10 + d.Count', 51),
    ('d("k") = 1\nx = d.Exists("k") And Not d.Exists("K")', True),
    ('d("k") = 1\nx = d.Item("k")', 1),
    ('d("k") = 1\nx = d.CompareMode', 0),
    ('d("k") = 1\nWith d\nx = .Count\nEnd With', 1),
    ("Dim c As New Collection\nDim e As New Scripting.Dictionary\ne(1) = 2\nx = c.Count * 10 + e.Count", 1),
])
def test_dictionary_elements(body, expected):
    assert result("Set d = New Scripting.Dictionary\n" + body, {}) == expected


@pytest.mark.parametrize("body, message", [
    ('x = d.Exists("a", "b")', "Dictionary.exists: Wrong number of arguments or invalid property assignment"),
    ('d("k") = Range("A1")\nSet o = d("k")', "Object required"),
])
def test_dictionary_failures(body, message):
    vm = Vm()
    with pytest.raises(RuntimeError) as info:
        vm.run(main("Set d = New Scripting.Dictionary\n" + body), "Main")
    assert info.value.args == (message,)


def test_a_missing_key_read_adds_it_empty():
    vm = Vm()
    vm.run(main('Set d = New Scripting.Dictionary\nx = d("missing")\n'
                'Cells(1, 1) = d.Count\nCells(1, 2) = IsEmpty(d("missing"))'), "Main")
    assert vm.get_range("A1:B1") == [[1, True]]


def test_dictionary_entries_count_against_the_run_memory():
    vm = Vm()
    vm.set_budgets(max_array_elements=3)
    with pytest.raises(RuntimeError) as info:
        vm.run(main("Set d = New Scripting.Dictionary\nFor i = 1 To 4\nd(i) = i\nNext"), "Main")
    # The run may hold 12 values' worth (192 bytes): the entries' bytes pass that before the
    # Dictionary reaches its own limit of 3 entries.
    assert info.value.args[0].startswith("BUDGET: VBA run memory limit exceeded (")
    assert info.value.args[0].endswith("; maximum is 12, raise it with set_budgets(max_array_elements=...))")


@pytest.mark.parametrize("body, expected", [
    ('With Range("A1:B1")\nx = .Value(1)\nEnd With', "!Range.value is not supported"),
    ('Set r = Range("B2:C3")\nWith r\nx = .Item(2)\nEnd With', 23),
    ('Set ws = Worksheets("Out")\nWith ws\nx = .Name & .Index\nEnd With', "Out3"),
    ('With ActiveSheet\nx = .Visible\nEnd With', -1),
    ('With Range("A1:B1")\nx = .Address\nEnd With', "$A$1:$B$1"),  # members read as on a Range variable
])
def test_with_targets(body, expected):
    if isinstance(expected, str) and expected.startswith("!"):
        with pytest.raises(RuntimeError) as info:
            result(body, GRID)
        assert info.value.args == (expected[1:],)
    else:
        assert result(body, GRID) == expected


RECORDS = ("Type Pt\n  X As Long\nEnd Type\nDim q As Pt\n"
           "Sub Bump(ByRef v)\nv = v + 1\nEnd Sub\n")


def test_record_fields_read_as_expressions_and_pass_by_reference():
    source = RECORDS + ("Sub Main()\nDim p As Pt\nDim a(2) As Pt\n"
                        "Call Bump(p.X)\nCall Bump(a(1).X)\nCall Bump(a(1).X)\n"
                        "Cells(1, 1) = p.X\nCells(1, 2) = a(1).X\n"
                        "Call Bump(q.X)\nWith q\nCells(1, 4) = .X\nEnd With\nEnd Sub\n")
    vm = Vm()
    vm.run(source, "Main")
    assert vm.get_range("A1:D1") == [[1, 2, None, 1]]


@pytest.mark.parametrize("body, message", [
    # A field the type does not declare, and fields of names that hold no record, are no Empty.
    ("Dim p As Pt\nCells(1, 1) = p.Missing", "Method or data member not found: 'missing'"),
    ("Cells(1, 1) = r.X", "Object required"),
    ("v = 5\nCells(1, 1) = v.X", "Object required"),
    ("With r\nCells(1, 1) = .X\nEnd With", "Object required"),
])
def test_record_fields_of_what_holds_no_record_fail(body, message):
    with pytest.raises(RuntimeError) as info:
        Vm().run(RECORDS + "Sub Main()\n" + body + "\nEnd Sub\n", "Main")
    assert info.value.args == (message,)


def test_defined_names_from_a_package_resolve_on_their_sheet(tmp_path):
    import zipfile
    main_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    rel_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    names = ('<definedNames><definedName name="Rate">Sheet1!$C$1</definedName>'
             "<definedName name=\"Block\">'My Data'!$A$1:$B$2</definedName>"
             '<definedName name="Two">Sheet1!$A$1,Sheet1!$B$1</definedName></definedNames>')
    sheets = [("Sheet1", '<row r="1"><c r="C1"><v>0.25</v></c></row>'),
              ("My Data", '<row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>2</v></c></row>'
                          '<row r="2"><c r="A2"><v>3</v></c><c r="B2"><v>4</v></c></row>')]
    path = tmp_path / "names.xlsx"
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        listed = "".join(f'<sheet name="{n}" sheetId="{i + 1}" r:id="rId{i + 1}"/>' for i, (n, _) in enumerate(sheets))
        z.writestr("xl/workbook.xml", f'<workbook xmlns="{main_ns}" xmlns:r="{rel_ns}"><sheets>{listed}</sheets>'
                                      f"{names}</workbook>")
        rels = "".join(f'<Relationship Id="rId{i + 1}" Type="{rel_ns}/worksheet" '
                       f'Target="worksheets/sheet{i + 1}.xml"/>' for i in range(len(sheets)))
        z.writestr("xl/_rels/workbook.xml.rels",
                   f'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   f"{rels}</Relationships>")
        for i, (_, data) in enumerate(sheets):
            z.writestr(f"xl/worksheets/sheet{i + 1}.xml", f'<worksheet xmlns="{main_ns}"><sheetData>{data}'
                                                          "</sheetData></worksheet>")
    import vorpane
    vm = vorpane.load_workbook(str(path))
    vm.set_sheet("Sheet1")
    vm.run(main('Cells(2, 1) = Range("Rate").Value * 4\n'
                'Set b = Range("Block")\nCells(2, 2) = b.Address & "@" & b.Parent.Name\n'
                'Set ws1 = Worksheets("Sheet1")\nSet blk = ws1.Range("block")\nCells(2, 3) = blk.Cells(2, 2)\n'
                'Range("Rate").Value = 0.5\n'
                'Set ws = Worksheets("My Data")\nSet r = ws.Range("Rate")\nCells(2, 4) = r.Parent.Name'), "Main")
    assert vm.get_range("A2:D2") == [[1, "$A$1:$B$2@My Data", 4, "Sheet1"]]
    assert vm.get_cell(1, 3) == 0.5
    with pytest.raises(RuntimeError) as info:
        vm.run(main('x = Range("Two").Value'), "Main")
    assert info.value.args == ("RangeRead: invalid address 'TWO'",)


def test_renaming_a_sheet_keeps_every_reference_on_it():
    vm = book(("Data", {(1, 1): 1}), ("Other", {}), active="Other")
    vm.run(main('Set ws = Worksheets("Data")\nSet r = ws.Range("A1:B1")\n'
                'Set d = New Scripting.Dictionary\nd("k") = 1\n'
                'Worksheets("Data").Name = "Report"\n'
                'ws.Cells(1, 2) = ws.Name\nWorksheets("Other").Cells(1, 1) = r.Address & "@" & r.Parent.Name'),
           "Main")
    assert sorted(vm.sheet_names()) == ["other", "report", "sheet1"]
    assert vm.get_range("A1:B1", sheet="Report") == [[1, "Report"]]
    assert vm.get_range("A1", sheet="Other") == [["$A$1:$B$1@Report"]]


@pytest.mark.parametrize("body, outcome", [
    ('Worksheets("B").Visible = 0', {"b": 0}),
    ('Worksheets("B").Visible = False\nWorksheets("A").Visible = 0', "Workbook must contain at least one visible worksheet"),
    ('Worksheets("B").Visible = 1', "Worksheet.Visible requires xlSheetVisible, xlSheetHidden, or xlSheetVeryHidden; got 1"),
    ('Worksheets("B").Visible = 0\nWorksheets("B").Visible = 2', {"b": 2}),
    ('Worksheets("B").Visible = 2\nWorksheets("B").Visible = True', {"b": -1}),
    ('Worksheets("B").Visible = 2\nWorksheets("B").Activate', "Cannot activate hidden worksheet 'B'"),
    ('Worksheets("B").Name = "A"', "Sheet 'A' already exists"),
])
def test_visibility_rules_in_their_order(body, outcome):
    vm = Vm()
    vm.set_sheet("B")
    vm.set_sheet("A")
    vm.run(main('Worksheets("Sheet1").Visible = xlSheetHidden'), "Main")
    if isinstance(outcome, str):
        with pytest.raises(RuntimeError) as info:
            vm.run(main(body), "Main")
        assert info.value.args == (outcome,)
    else:
        vm.run(main(body + '\nCells(1, 1) = Worksheets("B").Visible'), "Main")
        assert vm.get_cell(1, 1) == outcome["b"]


def test_hiding_the_active_sheet_is_refused_while_another_is_visible():
    vm = Vm()
    vm.set_sheet("B")
    vm.set_sheet("A")
    with pytest.raises(RuntimeError) as info:
        vm.run(main('Worksheets("A").Visible = xlSheetHidden'), "Main")
    assert info.value.args == ("Cannot hide the active worksheet",)
    vm.run(main('Worksheets("B").Activate\nCells(1, 1) = ActiveSheet.Index'), "Main")
    assert vm.active_sheet() == "b"


@pytest.mark.parametrize("body, expected", [
    ('Set r = Range("A1:C3").SpecialCells(xlCellTypeConstants)\nx = r.Address', "$A$1:$B$2"),
    ('Set r = Range("A1:C3").SpecialCells(4)\nx = r.Address', "$C$1:$C$2,$A$3:$C$3"),
    ('Set r = Range("A1:C3").SpecialCells(2, 2)\nx = r.Address', "$B$2"),
    ('Set r = Range("A1:B2").SpecialCells(12)\nx = r.Areas.Count', 1),
])
def test_special_cells(body, expected):
    assert result(body, {(1, 1): 1, (2, 1): 2, (1, 2): 3, (2, 2): "t"}) == expected


@pytest.mark.parametrize("body, message", [
    ('Set r = Range("A1:B2").SpecialCells(11)', "SpecialCells: no cells were found (Error 1004)"),
    ('Set r = Range("A1").SpecialCells(3)', "SpecialCells: unsupported cell type 3 (Error 1004)"),
    ('Set ws = ActiveSheet\nSet r = Union(ws, Range("A1"))', "Union: expected a Range object, got a Worksheet reference"),
])
def test_special_cells_failures(body, message):
    vm = Vm()
    vm.set_cell(5, 3, 1)
    with pytest.raises(RuntimeError) as info:
        vm.run(main(body), "Main")
    assert info.value.args == (message,)


def test_huge_member_reads_are_refused_before_they_are_built():
    vm = Vm()
    with pytest.raises(RuntimeError) as info:
        vm.run(main('Set r = Range("A1:XFD1048576")\nx = r.Value'), "Main")
    assert info.value.args == ("BUDGET: VBA array element limit exceeded (17179869184; maximum is 10000000, raise it with set_budgets(max_array_elements=...))",)
    with pytest.raises(RuntimeError) as info:
        vm.run(main('Set r = Range("A1:XFD1048576")\nWith r\nx = .Value\nEnd With'), "Main")
    assert info.value.args == ("BUDGET: VBA array element limit exceeded (17179869184; maximum is 10000000, raise it with set_budgets(max_array_elements=...))",)
