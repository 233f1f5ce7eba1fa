"""Loading .ods content (repeated cells and rows, spans, annotations, value types) and .xlsx sheets
that carry tables, filters, validations, conditional formats and comments, through load_workbook."""
import datetime
import zipfile

import pytest

import vorpane

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def write_ods(path, body):
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("mimetype", "application/vnd.oasis.opendocument.spreadsheet")
        z.writestr("content.xml",
                   '<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
                   'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
                   'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0">'
                   f'<office:body><office:spreadsheet>{body}</office:spreadsheet></office:body>'
                   '</office:document-content>')
    return str(path)


def cell(value=None, kind="float", repeat=1, text=None, extra=""):
    attrs = f' table:number-columns-repeated="{repeat}"' if repeat != 1 else ""
    if value is not None:
        attrs += f' office:value-type="{kind}" office:value="{value}"'
    elif kind == "string":
        attrs += ' office:value-type="string"'
    inner = extra + (f"<text:p>{text}</text:p>" if text is not None else "")
    return f"<table:table-cell{attrs}>{inner}</table:table-cell>"


def test_ods_runs_of_equal_values_and_identical_rows_load_everywhere(tmp_path):
    row = cell(5, repeat=3) + cell(repeat=2) + cell(kind="string", text="x")
    path = write_ods(tmp_path / "runs.ods",
                     '<table:table table:name="Data">'
                     f'<table:table-row table:number-rows-repeated="2">{row}</table:table-row>'
                     '<table:table-row table:number-rows-repeated="1048000">'
                     '<table:table-cell table:number-columns-repeated="1024"/></table:table-row>'
                     f'<table:table-row>{cell(2.5, kind="percentage")}</table:table-row></table:table>')
    vm = vorpane.load_workbook(path)
    assert vm.sheet_names() == ["data"]
    assert vm.cells() == {(r, c): v for r in (1, 2) for c, v in ((1, 5), (2, 5), (3, 5), (6, "x"))} | {
        (1048003, 1): 2.5}


def test_ods_annotations_spans_and_types(tmp_path):
    note = "<office:annotation><text:p>a note</text:p></office:annotation>"
    path = write_ods(tmp_path / "kinds.ods",
                     '<table:table table:name="S"><table:table-row>'
                     + cell(kind="string", text="Total", extra=note)
                     + cell(kind="string", extra=note)
                     + '<table:table-cell table:number-columns-spanned="2" office:value-type="boolean" '
                       'office:boolean-value="true"/><table:covered-table-cell office:value-type="float" '
                       'office:value="4"/>'
                     + cell("1,5") + cell("1e3") + '<table:table-cell office:value-type="date" '
                       'office:date-value="2024-01-01"><text:p>2024</text:p></table:table-cell>'
                     + "</table:table-row></table:table>")
    vm = vorpane.load_workbook(path)
    assert vm.cells() == {(1, 1): "Total", (1, 3): True, (1, 4): 4, (1, 6): 1000,
                          (1, 7): datetime.date(2024, 1, 1)}


def test_ods_failures(tmp_path):
    with pytest.raises(ValueError, match="^Workbook has no sheets$"):
        vorpane.load_workbook(write_ods(tmp_path / "none.ods", ""))
    hostile = write_ods(tmp_path / "big.ods",
                        '<table:table table:name="Big"><table:table-row table:number-rows-repeated="1048576">'
                        + cell(1, repeat=16384) + "</table:table-row></table:table>")
    with pytest.raises(OSError, match=r"^sheet has too many cells: Big \("):
        vorpane.load_workbook(hostile)
    with pytest.raises(OSError, match="content.xml"):
        vorpane.load_workbook(write_ods(tmp_path / "bad.ods", "<table:table>"))


def write_records_xlsx(path, comments):
    sheet = (f'<worksheet xmlns="{MAIN}" xmlns:r="{REL}"><sheetData><row r="1"><c r="A1" t="inlineStr">'
             '<is><t>a</t></is></c></row></sheetData>'
             '<autoFilter ref="A1:B5"><filterColumn colId="0"><top10 val="2"/></filterColumn></autoFilter>'
             '<conditionalFormatting sqref="A1:A3 C1"><cfRule type="expression"/></conditionalFormatting>'
             '<dataValidations count="1"><dataValidation type="list" sqref="C1:C9">'
             '<formula1>"a,b"</formula1></dataValidation></dataValidations>'
             '<tableParts count="2"><tablePart r:id="rT1"/><tablePart r:id="rT2"/></tableParts></worksheet>')
    rels = "".join(f'<Relationship Id="{i}" Type="{REL}/{t}" Target="{target}"/>' for i, t, target in (
        ("rT1", "table", "../tables/table1.xml"), ("rT2", "table", "../tables/table2.xml"),
        ("rC", "comments", "../comments1.xml")))
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("xl/workbook.xml", f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>'
                                      '<sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels",
                   f'<Relationships><Relationship Id="rId1" Type="{REL}/worksheet" '
                   'Target="worksheets/sheet1.xml"/></Relationships>')
        z.writestr("xl/worksheets/sheet1.xml", sheet)
        z.writestr("xl/worksheets/_rels/sheet1.xml.rels", f"<Relationships>{rels}</Relationships>")
        z.writestr("xl/tables/table1.xml",
                   f'<table xmlns="{MAIN}" name="T1" ref="E1:F3"><tableColumns><tableColumn id="1" name="a"/>'
                   '<tableColumn id="2" name="b"><calculatedColumnFormula>[@a]*2</calculatedColumnFormula>'
                   '</tableColumn></tableColumns><tableStyleInfo name="TableStyleLight1"/></table>')
        z.writestr("xl/tables/table2.xml", "<table name='broken' ref='A1:B2'>")
        z.writestr("xl/comments1.xml", comments)
    return str(path)


def test_xlsx_with_records_loads_and_bad_table_parts_are_passed_over(tmp_path):
    vm = vorpane.load_workbook(write_records_xlsx(tmp_path / "records.xlsx",
                                                  "<comments><commentList><comment ref='A1'/></commentList></comments>"))
    assert vm.cells() == {(1, 1): "a"}
    # A malformed comments part ends the load with the validator's message.
    with pytest.raises(OSError, match="xl/comments1.xml"):
        vorpane.load_workbook(write_records_xlsx(tmp_path / "bad.xlsx", "<comments><comment ref='A1'></comments>"))
