"""OpenDocument spreadsheets read and written: date and time cells, texts over several paragraphs and
with runs of spaces, sheet names and tab order as written, and formulas that survive a save and a
load in either direction."""
import datetime as dt
import xml.etree.ElementTree as ET
import zipfile

import pytest

import vorpane
from vorpane import ExcelError, Vm

OFFICE = "urn:oasis:names:tc:opendocument:xmlns:office:1.0"
TABLE = "urn:oasis:names:tc:opendocument:xmlns:table:1.0"
TEXT = "urn:oasis:names:tc:opendocument:xmlns:text:1.0"
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"


def write_ods(path, body):
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("mimetype", "application/vnd.oasis.opendocument.spreadsheet")
        z.writestr("content.xml",
                   f'<office:document-content xmlns:office="{OFFICE}" xmlns:table="{TABLE}" xmlns:text="{TEXT}">'
                   f'<office:body><office:spreadsheet>{body}</office:spreadsheet></office:body>'
                   '</office:document-content>')
    return str(path)


def one_row_table(name, *cells):
    return f'<table:table table:name="{name}"><table:table-row>{"".join(cells)}</table:table-row></table:table>'


def typed(kind, attrs, text=""):
    return (f'<table:table-cell office:value-type="{kind}" {attrs}>'
            f'<text:p>{text}</text:p></table:table-cell>')


def saved_xlsx_sheet_names(vm, path):
    """The sheet names in tab order, as a save to .xlsx writes them."""
    vm.save_workbook(str(path))
    with zipfile.ZipFile(path) as z:
        root = ET.fromstring(z.read("xl/workbook.xml"))
    return [s.get("name") for s in root.iter(f"{{{MAIN}}}sheet")]


# --- reading -----------------------------------------------------------------------------------------

DATE_CASES = [
    # (value-type, attributes, shown text, the value Python gets: its date format makes the serial a date)
    ("date", 'office:date-value="2024-01-01"', "01/01/24", dt.date(2024, 1, 1)),
    ("date", 'office:date-value="1900-01-01"', "", dt.date(1900, 1, 1)),
    ("date", 'office:date-value="1900-03-01"', "", dt.date(1900, 3, 1)),
    ("date", 'office:date-value="2024-03-15T13:30:00"', "", dt.datetime(2024, 3, 15, 13, 30)),
    ("date", 'office:date-value="2024-03-15T06:00:00.5Z"', "", dt.datetime(2024, 3, 15, 6, 0, 0, 500000)),
    ("time", 'office:time-value="PT13H30M"', "13:30", dt.time(13, 30)),
    ("time", 'office:time-value="PT36H"', "", dt.datetime(1900, 1, 1, 12, 0)),  # a duration past a day
    ("time", 'office:time-value="PT0H0M30S"', "", dt.time(0, 0, 30)),
    ("time", 'office:time-value="-PT6H"', "", -0.25),  # no time of day: the number
    ("time", 'office:time-value="P1DT12H"', "", dt.datetime(1900, 1, 1, 12, 0)),
    # What the serials cannot hold keeps the text the cell shows; without one, the cell stays empty.
    ("date", 'office:date-value="1899-12-31"', "31/12/1899", "31/12/1899"),
    ("date", 'office:date-value="2023-02-29"', "29/02/2023", "29/02/2023"),
    ("time", 'office:time-value="13:30"', "", None),
    # Percentages and currencies keep the value, not the text.
    ("percentage", 'office:value="0.25"', "25%", 0.25),
    ("currency", 'office:value="-1234.5" office:currency="EUR"', "-1.234,50 €", -1234.5),
]


def test_dates_times_percentages_and_currencies_are_values(tmp_path):
    cells = [typed(kind, attrs, text) for kind, attrs, text, _ in DATE_CASES]
    vm = vorpane.load_workbook(write_ods(tmp_path / "dates.ods", one_row_table("S", *cells)))
    got = vm.get_range(f"A1:{chr(64 + len(DATE_CASES))}1")[0]
    for (kind, attrs, _, want), value in zip(DATE_CASES, got):
        assert value == pytest.approx(want, abs=1e-9) if isinstance(want, float) else value == want, (kind, attrs)
    # Shown as dates and durations, also in an .xlsx copy (the file's own display styles are not read).
    formats = [vm.get_cell_number_format(1, c) for c in (1, 4, 6, 11, 14)]
    assert formats == ["yyyy-mm-dd", "yyyy-mm-dd hh:mm:ss", "[h]:mm:ss", None, None]
    vm.save_workbook(str(tmp_path / "dates.xlsx"))
    copy = vorpane.load_workbook(str(tmp_path / "dates.xlsx"))
    assert [copy.get_cell_number_format(1, c) for c in (1, 4, 6, 11, 14)] == formats
    assert copy.get_range("A1:D1") == vm.get_range("A1:D1")
    # A date is a number formulas can count with.
    vm.set_cell_formula(2, 1, "=A1+1")
    vm.set_cell_formula(2, 2, "=YEAR(D1)")
    vm.recalculate()
    assert vm.get_range("A2:B2") == [[dt.date(2024, 1, 2), 2024]]  # =A1+1 takes A1's date format


TEXT_CASES = [
    # (paragraph markup, text)
    ("<text:p>first</text:p><text:p>second</text:p>", "first\nsecond"),
    ("<text:p>a</text:p><text:p/><text:p>c</text:p>", "a\n\nc"),
    ('<text:p>a<text:s text:c="3"/>b</text:p>', "a   b"),
    ("<text:p>a<text:s/>b<text:s/></text:p>", "a b "),
    ('<text:p><text:s text:c="2"/>lead</text:p>', "  lead"),
    ("<text:p>x<text:tab/>y<text:line-break/>z</text:p>", "x\ty\nz"),
    ('<text:p>Hel<text:span text:style-name="T1">lo</text:span></text:p>', "Hello"),
    ("<text:p>kept</text:p><office:annotation><text:p>a note</text:p><text:p>more</text:p></office:annotation>",
     "kept"),
]


def test_paragraphs_spaces_tabs_and_breaks(tmp_path):
    cells = [f'<table:table-cell office:value-type="string">{markup}</table:table-cell>' for markup, _ in TEXT_CASES]
    vm = vorpane.load_workbook(write_ods(tmp_path / "texts.ods", one_row_table("T", *cells)))
    assert vm.get_range(f"A1:{chr(64 + len(TEXT_CASES))}1")[0] == [text for _, text in TEXT_CASES]


def test_sheet_names_and_tab_order_are_kept_through_xlsx(tmp_path):
    cell = typed("float", 'office:value="1"', "1")
    path = write_ods(tmp_path / "names.ods", one_row_table("Sales Q1", cell) + one_row_table("ärger & Co", cell)
                     + one_row_table("Archive", cell))
    vm = vorpane.load_workbook(path)
    assert vm.sheet_names() == ["archive", "sales q1", "ärger & co"]  # keys, sorted
    assert vm.active_sheet() == "sales q1"
    assert saved_xlsx_sheet_names(vm, tmp_path / "names.xlsx") == ["Sales Q1", "ärger & Co", "Archive"]


def test_formulas_are_read_in_the_engines_form(tmp_path):
    def formula_cell(formula, value):
        return (f'<table:table-cell table:formula="{formula}" office:value-type="float" office:value="{value}">'
                f'<text:p>{value}</text:p></table:table-cell>')

    tens = typed("float", 'office:value="10"') + typed("float", 'office:value="20"')
    cases = [
        ("of:=SUM([.A1:.B1])", 3, "=SUM(A1:B1)"),
        ("of:=[$Data.A1]*2", 20, "=Data!A1*2"),
        ("of:=SUM([$'My Data'.$A$1:.$B$1];[.A1])", 31, "=SUM('My Data'!$A$1:$B$1,A1)"),
        ("of:=IF([.A1]&gt;1;&quot;a;b&quot;;&quot;c&quot;)", 0, '=IF(A1>1,"a;b","c")'),
        ("oooc:=[.A1]+1", 2, "=A1+1"),
    ]
    body = ('<table:table table:name="F"><table:table-row>' + typed("float", 'office:value="1"')
            + typed("float", 'office:value="2"') + "</table:table-row><table:table-row>"
            + "".join(formula_cell(f, v) for f, v, _ in cases) + "</table:table-row></table:table>"
            + one_row_table("Data", tens) + one_row_table("My Data", tens))
    vm = vorpane.load_workbook(write_ods(tmp_path / "formulas.ods", body))
    vm.set_sheet("f")
    # Stored as a loaded workbook's formulas are, without the leading '='.
    assert vm.get_range_formulas("A2:E2") == [[want for _, _, want in cases]]
    # The values saved with the formulas stand until a recalculation.
    assert vm.get_range("A2:E2") == [[v for _, v, _ in cases]]
    vm.recalculate()
    assert vm.get_range("A2:E2") == [[3, 20, 31, "c", 2]]


# --- writing -----------------------------------------------------------------------------------------

def test_tables_follow_tab_order_with_display_names(tmp_path):
    vm = Vm()
    vm.rename_sheet("Sheet1", "Zeta Report")
    vm.set_sheet("Alpha & Beta")
    vm.set_cell(1, 1, 1)
    vm.move_sheet("Alpha & Beta", 0)
    target = tmp_path / "order.ods"
    vm.save_workbook(str(target))
    with zipfile.ZipFile(target) as z:
        root = ET.fromstring(z.read("content.xml"))
    assert [t.get(f"{{{TABLE}}}name") for t in root.iter(f"{{{TABLE}}}table")] == ["Alpha & Beta", "Zeta Report"]
    back = vorpane.load_workbook(str(target))
    assert saved_xlsx_sheet_names(back, tmp_path / "order.xlsx") == ["Alpha & Beta", "Zeta Report"]


def test_formulas_and_texts_survive_a_save_and_a_load(tmp_path):
    vm = Vm()
    vm.rename_sheet("Sheet1", "Main")
    vm.set_sheet("Other Data")
    vm.set_cell(1, 1, 5)
    vm.set_sheet("main")
    values = [("A1", 2), ("B1", 3), ("C1", "two\nlines"), ("D1", "  spaced  out "), ("E1", "tab\there")]
    for address, value in values:
        vm.set_range(address, [[value]])
    formulas = ["=A1+B1", "=SUM(A1:B1,10)", "='Other Data'!A1*$A$1", '=IF(A1>1,"x,y","z")', "=1/0",
                '=A1&" "&B1', "=TODAY()>0"]
    for col, formula in enumerate(formulas, start=1):
        vm.set_cell_formula(2, col, formula)
    vm.recalculate()
    want_values = vm.get_range("A2:G2")
    target = tmp_path / "round.ods"
    vm.save_workbook(str(target))

    with zipfile.ZipFile(target) as z:
        root = ET.fromstring(z.read("content.xml"))
    main = next(t for t in root.iter(f"{{{TABLE}}}table") if t.get(f"{{{TABLE}}}name") == "Main")
    row2 = main.findall(f"{{{TABLE}}}table-row")[1].findall(f"{{{TABLE}}}table-cell")
    assert [c.get(f"{{{TABLE}}}formula") for c in row2][:3] == [
        "of:=[.A1]+[.B1]", "of:=SUM([.A1:.B1];10)", "of:=[$'Other Data'.A1]*[.$A$1]"]
    assert row2[0].get(f"{{{OFFICE}}}value") == "5"

    back = vorpane.load_workbook(str(target))
    back.set_sheet("main")
    assert back.get_range_formulas("A2:G2") == [[f for f in formulas]]
    assert back.get_range("A1:E1") == [[v for _, v in values]]
    assert back.get_range("A2:G2") == want_values == [[5, 15, 10, "x,y", ExcelError("#DIV/0!"), "2 3", True]]
    back.recalculate()
    assert back.get_range("A2:G2") == want_values
