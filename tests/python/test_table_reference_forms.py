"""Every structured-reference form a spreadsheet writes into a file is read and computed: the parts
(#All, #Data, #Headers, #Totals, #This Row and @), column ranges, escaped, spaced and broken column
names, references without the table's name inside the table, and defined names using them."""
import warnings
import zipfile
from xml.sax.saxutils import escape, quoteattr

import pytest

import vorpane
from vorpane import ExcelError

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"

# Sales on Data!A1:E5: a header row, three data rows, a totals row. The column names hold a space,
# a line break (stored in the table part as _x000a_), an escaped '#' and a trailing space.
HEADERS = ["Item", "Qty", "Unit Price", "Disc\nRate", "No# "]
PART_NAMES = ["Item", "Qty", "Unit Price", "Disc_x000a_Rate", "No# "]
DATA = [["pen", 2, 1.5, 0.1, 7], ["ink", 5, 4, 0.2, 8], ["pad", 3, 2, 0, 9]]


def cell(ref, value, formula=None):
    f = f"<f>{escape(formula)}</f>" if formula else ""
    if isinstance(value, str) and not formula:
        return f'<c r="{ref}" t="inlineStr"><is><t xml:space="preserve">{escape(value)}</t></is></c>'
    return f'<c r="{ref}">{f}<v>{0 if isinstance(value, str) else value}</v></c>'


def book(path, formulas, names=(), totals=True):
    """Sales on sheet Data, with `formulas` (cell -> text) on Data from column G and defined `names`."""
    rows = {1: [cell(f"{c}1", h) for c, h in zip("ABCDE", HEADERS)]}
    for r, values in enumerate(DATA, start=2):
        rows[r] = [cell(f"{c}{r}", v) for c, v in zip("ABCDE", values)]
    last = 5 if totals else 4
    if totals:
        rows[5] = [cell("A5", "Total"), cell("B5", 10, "SUBTOTAL(109,[Qty])")]
    for ref, text in formulas.items():
        r = int(ref.lstrip("ABCDEFGHIJKLMNOPQRSTUVWXYZ"))
        rows.setdefault(r, []).append(cell(ref, 0, text))
    xml_rows = "".join(f'<row r="{r}">{"".join(cs)}</row>' for r, cs in sorted(rows.items()))
    columns = "".join(f'<tableColumn id="{k + 1}" name={quoteattr(n)}/>' for k, n in enumerate(PART_NAMES))
    defined = "".join(f'<definedName name="{n}">{escape(t)}</definedName>' for n, t in names)
    totals_attr = ' totalsRowCount="1"' if totals else ""
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("xl/workbook.xml", f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>'
                                      '<sheet name="Data" sheetId="1" r:id="rId1"/></sheets>'
                                      f'<definedNames>{defined}</definedNames></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels", f'<Relationships><Relationship Id="rId1" Type="{REL}/worksheet" '
                                                 'Target="worksheets/sheet1.xml"/></Relationships>')
        z.writestr("xl/worksheets/sheet1.xml", f'<worksheet xmlns="{MAIN}" xmlns:r="{REL}"><sheetData>{xml_rows}'
                                               '</sheetData><tableParts count="1"><tablePart r:id="rT1"/>'
                                               '</tableParts></worksheet>')
        z.writestr("xl/worksheets/_rels/sheet1.xml.rels", f'<Relationships><Relationship Id="rT1" '
                                                          f'Type="{REL}/table" Target="../tables/table1.xml"/>'
                                                          '</Relationships>')
        z.writestr("xl/tables/table1.xml", f'<table xmlns="{MAIN}" id="1" name="Sales" displayName="Sales" '
                                           f'ref="A1:E{last}"{totals_attr}><tableColumns count="5">{columns}'
                                           '</tableColumns></table>')
    return str(path)


def recalculated(tmp_path, formulas, **kw):
    vm = vorpane.load_workbook(book(tmp_path / "book.xlsx", formulas, **kw))
    vm.recalculate()
    return vm


# (formula, Excel's value); each formula sits in G2 (the row of pen, Qty 2, Unit Price 1.5).
FORMS = [
    ("SUM(Sales[Qty])", 10),
    ("SUM(Sales[])", 10 + 7.5 + 0.3 + 24),
    ("SUM(Sales)", 10 + 7.5 + 0.3 + 24),
    ("ROWS(Sales[#All])", 5),
    ("ROWS(Sales[#Data])", 3),
    ("Sales[[#Headers],[Unit Price]]", "Unit Price"),
    ("Sales[[#Totals],[Qty]]", 10),
    ("ROWS(Sales[#Totals])", 1),
    ("ROWS(Sales[[#Headers],[#Data]])", 4),
    ("ROWS(Sales[[#Data],[#Totals],[Qty]])", 4),
    ("Sales[@Qty]*10", 20),
    ("Sales[@[Unit Price]]", 1.5),
    ("Sales[[#This Row],[Unit Price]]", 1.5),
    ("SUM(Sales[@[Qty]:[Unit Price]])", 3.5),
    ("SUM(Sales[[#This Row],[Qty]:[Unit Price]])", 3.5),
    ("COUNT(Sales[@])", 4),
    ("SUM(Sales[[Qty]:[Unit Price]])", 17.5),
    ("SUM(Sales[[Unit Price]:[Qty]])", 17.5),
    ("SUM(Sales[Unit Price])", 7.5),
    ("SUM(Sales[Disc\nRate])", 0.3),
    ("SUM(Sales[[Disc\nRate]])", 0.3),
    ("SUM(Sales[No'#])", 24),
    ("SUM(Sales[[No'# ]])", 24),
    ("SUM(sales[ [#Data], [QTY] ])", 10),
    ('LEN("Sales[Qty]")', 10),
]


def column_letters(n):
    out = ""
    while n:
        n, r = divmod(n - 1, 26)
        out = chr(65 + r) + out
    return out


def test_every_form_computes_what_excel_gives(tmp_path):
    # Every form in row 2 (pen's row), from column G on, so the current-row forms read pen.
    formulas = {f"{column_letters(7 + k)}2": f for k, (f, _) in enumerate(FORMS)}
    with warnings.catch_warnings():
        warnings.simplefilter("error", vorpane.UnsupportedFormulaWarning)
        vm = recalculated(tmp_path, formulas)
    got = [vm.get_cell(2, 7 + k) for k in range(len(FORMS))]
    assert got == [pytest.approx(v) if not isinstance(v, str) else v for _, v in FORMS]
    # The totals row's SUBTOTAL written without the table's name.
    assert vm.get_cell(5, 2) == 10


def test_defined_names_use_table_references(tmp_path):
    names = [("QtyCol", "Sales[Qty]"), ("Cheap", "Sales[[#Data],[Unit Price]:[Unit Price]]"), ("Whole", "Sales")]
    vm = recalculated(tmp_path, {"G2": "SUM(QtyCol)", "H2": "MIN(Cheap)", "I2": "ROWS(Whole)"}, names=names)
    assert vm.get_range("G2:I2") == [[10, 1.5, 3]]


@pytest.mark.parametrize("totals, formula, value", [
    # A part the table lacks is #REF!, as Excel shows it; a pair of parts gives what the table has.
    (False, "SUM(Sales[#Totals])", ExcelError("#REF!")),
    (False, "Sales[[#Totals],[Qty]]", ExcelError("#REF!")),
    (False, "ROWS(Sales[[#Data],[#Totals]])", 3),
    (True, "ROWS(Sales[[#Data],[#Totals]])", 4),
    (True, "ROWS(Sales[#All])", 5),
    (False, "ROWS(Sales[#All])", 4),
])
def test_totals_forms_follow_the_totals_row(tmp_path, totals, formula, value):
    vm = recalculated(tmp_path, {"G2": formula}, totals=totals)
    assert vm.get_cell(2, 7) == value


def test_a_reference_left_unresolved_is_named(tmp_path):
    # A column the table lacks, and brackets that are no form: #NAME? with the reference named in the
    # warning and the dependency report; the other formulas compute.
    with pytest.warns(vorpane.UnsupportedFormulaWarning) as caught:
        vm = recalculated(tmp_path, {"G2": "SUM(Sales[Nope])", "H2": "SUM(Sales[[#Headers],[#Totals]])",
                                     "I2": "Sales[@Qty]"})
    assert vm.get_range("G2:I2") == [[ExcelError("#NAME?"), ExcelError("#NAME?"), 2]]
    message = str(caught[-1].message)
    assert "Data!G2 (the table reference Sales[Nope] names no table, column or row of this workbook)" in message
    details = {d["address"]: d["detail"]
               for d in vm.snapshot(include_dependencies=True)["dependency_diagnostics"]}
    assert details == {
        "G2": "formula could not be parsed: the table reference Sales[Nope] names no table, column or row of this "
              "workbook",
        "H2": "formula could not be parsed: the table reference Sales[[#Headers],[#Totals]] is not a form that is read",
    }
