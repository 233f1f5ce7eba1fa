"""Workbooks written by another program: LibreOffice converts small ODS and CSV fixtures to .xlsx and
load_workbook reads them back. Skipped when LibreOffice (soffice) is not installed."""
import shutil
import subprocess

import pytest

import vorpane
from vorpane import ExcelError

SOFFICE = shutil.which("soffice")
pytestmark = pytest.mark.skipif(SOFFICE is None, reason="LibreOffice (soffice) is not installed")

FODS = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
 xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:automatic-styles>
  <number:date-style style:name="N37"><number:year number:style="long"/><number:text>-</number:text>
   <number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/></number:date-style>
  <style:style style:name="ce1" style:family="table-cell" style:data-style-name="N37"/>
  <style:style style:name="ro2" style:family="table-row">
   <style:table-row-properties style:row-height="0.5in" style:use-optimal-row-height="false"/></style:style>
 </office:automatic-styles>
 <office:body><office:spreadsheet>
  {calculation_settings}
  <table:table table:name="Numbers">
   <table:table-row>
    <table:table-cell office:value-type="float" office:value="1"/>
    <table:table-cell office:value-type="float" office:value="2.5"/>
    <table:table-cell table:formula="of:=[.A1]+[.B1]" office:value-type="float" office:value="3.5"/>
    <table:table-cell office:value-type="boolean" office:boolean-value="true"><text:p>TRUE</text:p></table:table-cell>
    <table:table-cell table:formula="of:=1/0" office:value-type="float" office:value="0"/>
   </table:table-row>
   <table:table-row table:style-name="ro2">
    <table:table-cell office:value-type="string"><text:p>text with _x0041_ inside</text:p></table:table-cell>
    <table:table-cell office:value-type="string"><text:p>two</text:p><text:p>lines</text:p></table:table-cell>
    <table:table-cell table:style-name="ce1" office:value-type="date" office:date-value="2020-01-01"/>
    <table:table-cell table:number-columns-spanned="2" table:number-rows-spanned="1" office:value-type="string">
     <text:p>merged</text:p></table:table-cell>
    <table:covered-table-cell/>
   </table:table-row>
   <table:table-row table:visibility="collapse">
    <table:table-cell office:value-type="float" office:value="3"/>
   </table:table-row>
   <table:table-row>
    <table:table-cell office:value-type="float" office:value="4"/>
    <table:table-cell table:formula="of:=SUM([.A1:.A4])" office:value-type="float" office:value="8"/>
   </table:table-row>
  </table:table>
  <table:table table:name="Second sheet">
   <table:table-row><table:table-cell office:value-type="string"><text:p>Ünïcödé ✓</text:p></table:table-cell></table:table-row>
  </table:table>
 </office:spreadsheet></office:body>
</office:document>
"""

CSV = "name,qty,price\nwidget,3,2.5\ngadget,10,0.125\n\u00fcn\u00ef,,-1000\n"


@pytest.fixture(scope="module")
def converted(tmp_path_factory):
    """Every fixture converted by one LibreOffice run (its start-up is most of the cost)."""
    work = tmp_path_factory.mktemp("libreoffice")
    books = {
        "book1900.fods": FODS.format(calculation_settings=""),
        "book1904.fods": FODS.format(calculation_settings=(
            '<table:calculation-settings><table:null-date table:date-value="1904-01-01"/>'
            "</table:calculation-settings>")),
    }
    for name, text in [*books.items(), ("table.csv", CSV)]:
        (work / name).write_text(text, encoding="utf-8")
    out = work / "out"

    def convert(names, options=()):
        subprocess.run([SOFFICE, f"-env:UserInstallation={(work / 'profile').as_uri()}", "--headless", *options,
                        "--convert-to", "xlsx", "--outdir", str(out), *(str(work / n) for n in names)],
                       check=True, capture_output=True, timeout=300)

    convert(books)
    # Comma-separated, double quotes, UTF-8 (character set 76), first line 1.
    convert(["table.csv"], ["--infilter=CSV:44,34,76,1"])
    converted = {name.rsplit(".", 1)[0]: out / (name.rsplit(".", 1)[0] + ".xlsx") for name in [*books, "table.csv"]}
    for path in converted.values():
        assert path.exists(), path
    return converted


@pytest.mark.parametrize("book, serial", [("book1900", 43831), ("book1904", 42369)])
def test_values_formulas_and_dates(converted, book, serial):
    vm = vorpane.load_workbook(str(converted[book]))
    assert vm.get_range("A1:E1") == [[1, 2.5, 3.5, True, ExcelError("#DIV/0!")]]
    assert vm.get_range_formulas("A1:E1") == [[None, None, "A1+B1", None, "1/0"]]
    # The literal "_x0041_" was written protected as "_x005F_x0041_" and must read back unchanged.
    assert vm.get_range("A2:D2") == [["text with _x0041_ inside", "two\nlines", serial, "merged"]]
    assert vm.get_range("A3:B4") == [[3, None], [4, 8]]
    assert vm.get_range_formulas("B4") == [["SUM(A1:A4)"]]


def test_sheets_in_order(converted):
    vm = vorpane.load_workbook(str(converted["book1900"]), sheet="second SHEET")
    assert vm.get_cell(1, 1) == "Ünïcödé ✓"
    assert vm.get_range("A1", sheet="Numbers") == [[1]]


def test_csv_converted_to_xlsx(converted):
    vm = vorpane.load_workbook(str(converted["table"]))
    assert vm.get_range("A1:C4") == [
        ["name", "qty", "price"],
        ["widget", 3, 2.5],
        ["gadget", 10, 0.125],
        ["ünï", None, -1000],
    ]
