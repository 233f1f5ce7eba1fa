"""The records a worksheet keeps beside its cells follow every edit as cell formulas do: the x14
conditional formats, data validations and sparklines of its extension list (their xm:f formulas and
xm:sqref ranges), its protected ranges and its ignored-error ranges. They are written back after the
edit, after undo and redo, and after a reload and a second save, instead of being dropped once a cell
has moved."""
import pytest

import vorpane

from xlsx_parts import MAIN, package, parse_every_part, part_text, write

X14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"
XM = "http://schemas.microsoft.com/office/excel/2006/main"
CF_URI = "{78C0D931-6437-407d-A8EE-F0AAD7539E65}"
DV_URI = "{CCE6A557-97BC-4b89-ADB6-D9C93CAAB3DF}"
SPARK_URI = "{05C60535-1F16-4fd2-B633-F4F36F0B64E0}"
UNKNOWN = '<ext uri="{11111111-2222-3333-4444-555555555555}"><other ref="A1"/></ext>'

# Data holds the records; Lists the cells their formulas name.
EXT_LST = (
    '<extLst>'
    f'<ext uri="{CF_URI}" xmlns:x14="{X14}"><x14:conditionalFormattings>'
    f'<x14:conditionalFormatting xmlns:xm="{XM}"><x14:cfRule type="dataBar" id="{{A}}">'
    '<x14:dataBar minLength="0" maxLength="100"><x14:cfvo type="num"><xm:f>Lists!$B$1</xm:f></x14:cfvo>'
    '<x14:cfvo type="autoMax"/></x14:dataBar></x14:cfRule><xm:sqref>B2:B5</xm:sqref></x14:conditionalFormatting>'
    f'<x14:conditionalFormatting xmlns:xm="{XM}"><x14:cfRule type="iconSet" priority="2" id="{{B}}">'
    '<x14:iconSet iconSet="3Triangles"><x14:cfvo type="percent"><xm:f>0</xm:f></x14:cfvo>'
    '<x14:cfvo type="num"><xm:f>Lists!$A$1</xm:f></x14:cfvo><x14:cfvo type="num"><xm:f>Lists!$A$2</xm:f></x14:cfvo>'
    '</x14:iconSet></x14:cfRule><xm:sqref>C2:C5</xm:sqref></x14:conditionalFormatting>'
    '</x14:conditionalFormattings></ext>'
    f'<ext uri="{DV_URI}" xmlns:x14="{X14}"><x14:dataValidations count="1" xmlns:xm="{XM}">'
    '<x14:dataValidation type="list" allowBlank="1"><x14:formula1><xm:f>Lists!$A$1:$A$9</xm:f></x14:formula1>'
    '<xm:sqref>E2:E5</xm:sqref></x14:dataValidation></x14:dataValidations></ext>'
    f'<ext uri="{SPARK_URI}" xmlns:x14="{X14}"><x14:sparklineGroups xmlns:xm="{XM}">'
    '<x14:sparklineGroup displayEmptyCellsAs="gap"><x14:sparklines>'
    '<x14:sparkline><xm:f>Lists!A1:B1</xm:f><xm:sqref>F2</xm:sqref></x14:sparkline>'
    '<x14:sparkline><xm:f>Lists!A2:B2</xm:f><xm:sqref>F3</xm:sqref></x14:sparkline>'
    '</x14:sparklines></x14:sparklineGroup></x14:sparklineGroups></ext>'
    f'{UNKNOWN}</extLst>')
DATA = ('<sheetData><row r="2"><c r="B2"><v>5</v></c><c r="C2"><v>1</v></c></row></sheetData>'
        '<protectedRanges><protectedRange sqref="B2:C4" name="Inputs"/></protectedRanges>'
        '<ignoredErrors><ignoredError sqref="D2:D5 G1" numberStoredAsText="1"/></ignoredErrors>' + EXT_LST)
LISTS = '<sheetData><row r="1"><c r="A1"><v>3</v></c><c r="B1"><v>2</v></c></row></sheetData>'


def book(tmp_path):
    return write(tmp_path / "ext.xlsx", package({"Data": DATA, "Lists": LISTS}))


def sheet_root(path, sheet):
    roots = parse_every_part(path)
    names = [s.get("name") for s in roots["xl/workbook.xml"].iter(f"{{{MAIN}}}sheet")]
    return roots[f"xl/worksheets/sheet{names.index(sheet) + 1}.xml"]


def saved_records(path, sheet="Data"):
    """Each record of the sheet as (kind, ranges, formulas), in document order."""
    out = []
    for e in sheet_root(path, sheet).iter():
        if e.tag in (f"{{{MAIN}}}protectedRange", f"{{{MAIN}}}ignoredError"):
            out.append((e.tag.split("}")[1], e.get("sqref"), []))
        elif e.tag in (f"{{{X14}}}conditionalFormatting", f"{{{X14}}}dataValidation", f"{{{X14}}}sparkline"):
            out.append((e.tag.split("}")[1], e.find(f"{{{XM}}}sqref").text,
                        [f.text for f in e.iter(f"{{{XM}}}f")]))
    return out


def records(bar="Lists!$B$1", icons=("0", "Lists!$A$1", "Lists!$A$2"), lst="Lists!$A$1:$A$9",
            sparks=("Lists!A1:B1", "Lists!A2:B2"), ranges=("B2:C4", "D2:D5 G1", "B2:B5", "C2:C5", "E2:E5", "F2", "F3")):
    kinds = ["protectedRange", "ignoredError", "conditionalFormatting", "conditionalFormatting", "dataValidation",
             "sparkline", "sparkline"]
    formulas = [[], [], [bar], list(icons), [lst], [sparks[0]], [sparks[1]]]
    return [(k, r, f) for k, r, f in zip(kinds, ranges, formulas) if r is not None]


ORIGINAL = records()
REF_A = ("0", "Lists!#REF!", "Lists!#REF!")

EDITS = [
    ("rename", lambda vm: vm.rename_sheet("Lists", "Choices"),
     records("Choices!$B$1", ("0", "Choices!$A$1", "Choices!$A$2"), "Choices!$A$1:$A$9",
             ("Choices!A1:B1", "Choices!A2:B2"))),
    ("rows above", lambda vm: vm.insert_rows(1, 2, sheet="Lists"),
     records("Lists!$B$3", ("0", "Lists!$A$3", "Lists!$A$4"), "Lists!$A$3:$A$11", ("Lists!A3:B3", "Lists!A4:B4"))),
    ("rows below", lambda vm: vm.insert_rows(12, 3, sheet="Lists"), ORIGINAL),
    ("delete column", lambda vm: vm.delete_cols(1, sheet="Lists"),
     records("Lists!$A$1", REF_A, "Lists!#REF!", ("Lists!A1:A1", "Lists!A2:A2"))),
    ("delete sheet", lambda vm: vm.delete_sheet("Lists"),
     records("#REF!", ("0", "#REF!", "#REF!"), "#REF!", ("#REF!", "#REF!"))),
    ("inserted past the grid", lambda vm: vm.insert_rows(2, 1048575, sheet="Lists"),
     records(icons=("0", "Lists!$A$1", "Lists!#REF!"), lst="Lists!$A$1:$A$1048576",
             sparks=("Lists!A1:B1", "Lists!#REF!"))),
    ("move the named cells", lambda vm: vm.move_range("A1:B9", cols=6, sheet="Lists"),
     records("Lists!$H$1", ("0", "Lists!$G$1", "Lists!$G$2"), "Lists!$G$1:$G$9", ("Lists!G1:H1", "Lists!G2:H2"))),
    # The sheet's own edits move the ranges; a record whose every cell goes is dropped.
    ("own row insert", lambda vm: vm.insert_rows(1, sheet="Data"),
     records(ranges=("B3:C5", "D3:D6 G2", "B3:B6", "C3:C6", "E3:E6", "F3", "F4"))),
    ("own column delete", lambda vm: vm.delete_cols(2, sheet="Data"),
     [r for r in records(ranges=("B2:B4", "C2:C5 F1", None, "B2:B5", "D2:D5", "E2", "E3"))]),
    ("own rows of the sparklines", lambda vm: vm.delete_rows(2, 2, sheet="Data"),
     records(ranges=("B2:C2", "D2:D3 G1", "B2:B3", "C2:C3", "E2:E3", None, None))),
    # A moved sparkline keeps its source; a rule split by a move gives two.
    ("move a sparkline", lambda vm: vm.move_range("F2", cols=2, sheet="Data"),
     records(ranges=("B2:C4", "D2:D5 G1", "B2:B5", "C2:C5", "E2:E5", "H2", "F3"))),
    ("move part of the ignored errors", lambda vm: vm.move_range("G1", cols=1, sheet="Data"),
     ORIGINAL[:1] + [("ignoredError", "D2:D5", []), ("ignoredError", "H1", [])] + ORIGINAL[2:]),
    ("move half a validation", lambda vm: vm.move_range("E2:E3", rows=10, sheet="Data"),
     ORIGINAL[:4] + [("dataValidation", "E4:E5", ["Lists!$A$1:$A$9"]),
                     ("dataValidation", "E12:E13", ["Lists!$A$1:$A$9"])] + ORIGINAL[5:]),
]
# Deleting a sheet takes no undo point: the history forgets the sheet.
NOT_UNDONE = {"delete sheet"}


@pytest.mark.parametrize("name, edit, expected", EDITS, ids=[e[0] for e in EDITS])
def test_records_follow_the_edit_through_undo_redo_and_a_second_save(tmp_path, name, edit, expected):
    vm = vorpane.load_workbook(book(tmp_path))
    out = tmp_path / "out.xlsx"
    steps = ((lambda: edit(vm), expected), (vm.undo, ORIGINAL), (vm.redo, expected))
    for step, now in steps[:1] if name in NOT_UNDONE else steps:
        step()
        vm.save_workbook(str(out))
        assert saved_records(out) == now
    again = tmp_path / "again.xlsx"
    vorpane.load_workbook(str(out)).save_workbook(str(again))
    assert saved_records(again) == expected


def test_unchanged_records_are_written_byte_for_byte_and_unknown_extensions_only_while_no_cell_moved(tmp_path):
    vm = vorpane.load_workbook(book(tmp_path))
    out = tmp_path / "out.xlsx"
    elements = [DATA[DATA.index("<protectedRanges>"):DATA.index("<ignoredErrors>")],
                DATA[DATA.index("<ignoredErrors>"):DATA.index("<extLst>")], EXT_LST]
    vm.rename_sheet("Data", "Main")
    vm.save_workbook(str(out))
    saved = part_text(out, "xl/worksheets/sheet1.xml")
    assert all(element in saved for element in elements)
    # Cells moved on another sheet, naming nothing the records name: the followed extensions stay as
    # written, the unknown one (it may name cells the save cannot follow) goes.
    vm.insert_rows(20, sheet="Lists")
    vm.save_workbook(str(out))
    saved = part_text(out, "xl/worksheets/sheet1.xml")
    assert all(element.replace(UNKNOWN, "") in saved for element in elements)
    assert "{11111111" not in saved


def test_emptied_sparkline_groups_extensions_and_lists_go_and_counts_follow(tmp_path):
    vm = vorpane.load_workbook(book(tmp_path))
    vm.move_range("E2:E3", rows=10, sheet="Data")
    vm.delete_rows(2, 2, sheet="Data")
    out = tmp_path / "out.xlsx"
    vm.save_workbook(str(out))
    root = sheet_root(out, "Data")
    assert root.find(f".//{{{X14}}}dataValidations").get("count") == "2"
    assert root.find(f".//{{{X14}}}sparklineGroups") is None
    assert [e.get("uri") for e in root.iter(f"{{{MAIN}}}ext")] == [CF_URI, DV_URI]
    vm.delete_rows(1, 20, sheet="Data")
    vm.save_workbook(str(out))
    root = sheet_root(out, "Data")
    assert [e.tag for e in root if e.tag.split("}")[1] in ("protectedRanges", "ignoredErrors", "extLst")] == []


def test_shifting_cells_across_a_record_is_refused_and_changes_nothing(tmp_path):
    vm = vorpane.load_workbook(book(tmp_path))
    with pytest.raises(Exception, match="the sparkline of F2"):
        vm.run('Sub Main()\nRange("F1:F2").Delete Shift:=xlUp\nEnd Sub', "Main")
    with pytest.raises(ValueError, match="exactly one corner inside the moved area"):
        vm.move_range("A1:A5", cols=6, sheet="Lists")
    out = tmp_path / "out.xlsx"
    vm.save_workbook(str(out))
    assert saved_records(out) == ORIGINAL


def test_a_copied_sheets_records_are_its_own_and_follow_what_they_name(tmp_path):
    vm = vorpane.load_workbook(book(tmp_path))
    vm.copy_sheet("Data", "Copy")
    vm.insert_rows(1, sheet="Copy")
    vm.insert_cols(1, sheet="Lists")
    out = tmp_path / "out.xlsx"
    vm.save_workbook(str(out))
    moved = dict(bar="Lists!$C$1", icons=("0", "Lists!$B$1", "Lists!$B$2"), lst="Lists!$B$1:$B$9",
                 sparks=("Lists!B1:C1", "Lists!B2:C2"))
    assert saved_records(out, "Data") == records(**moved)
    assert saved_records(out, "Copy") == records(**moved, ranges=("B3:C5", "D3:D6 G2", "B3:B6", "C3:C6", "E3:E6",
                                                                  "F3", "F4"))


def test_the_extension_lists_validations_are_not_read_as_the_sheets_own(tmp_path):
    # The sheet has no main-namespace list: the x14 list of the same local name must not stand in for
    # it, as a rule without ranges, neither as loaded nor after an edit and a second load.
    vm = vorpane.load_workbook(book(tmp_path))
    assert vm.data_validations(sheet="Data") == []
    vm.insert_rows(1, sheet="Data")
    out = tmp_path / "out.xlsx"
    vm.save_workbook(str(out))
    assert vorpane.load_workbook(str(out)).data_validations(sheet="Data") == []
    assert "<dataValidations" not in part_text(out, "xl/worksheets/sheet1.xml").split("<extLst>")[0]
