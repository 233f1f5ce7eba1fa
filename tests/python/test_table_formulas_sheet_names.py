"""Current-row table references (Sales[@Qty]) of a loaded workbook recalculate whatever the sheet's name
holds, and are no formula outside the language: loading and recalculating them warns of nothing."""
import warnings
import zipfile
from xml.sax.saxutils import quoteattr

import pytest

import vorpane

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def table_book(path, sheet):
    def text(ref, value):
        return f'<c r="{ref}" t="inlineStr"><is><t>{value}</t></is></c>'

    rows = (f'<row r="1">{text("A1", "Item")}{text("B1", "Qty")}</row>'
            f'<row r="2">{text("A2", "pen")}<c r="B2"><v>2</v></c><c r="C2"><f>Sales[@Qty]*10</f><v>0</v></c></row>'
            f'<row r="3">{text("A3", "ink")}<c r="B3"><v>5</v></c><c r="C3"><f>Sales[@Qty]*10</f><v>0</v></c></row>')
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("xl/workbook.xml", f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>'
                                      f'<sheet name={quoteattr(sheet)} sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels", f'<Relationships><Relationship Id="rId1" Type="{REL}/worksheet" '
                                                 'Target="worksheets/sheet1.xml"/></Relationships>')
        z.writestr("xl/worksheets/sheet1.xml", f'<worksheet xmlns="{MAIN}" xmlns:r="{REL}"><sheetData>{rows}'
                                               '</sheetData><tableParts count="1"><tablePart r:id="rT1"/>'
                                               '</tableParts></worksheet>')
        z.writestr("xl/worksheets/_rels/sheet1.xml.rels", f'<Relationships><Relationship Id="rT1" '
                                                          f'Type="{REL}/table" Target="../tables/table1.xml"/>'
                                                          '</Relationships>')
        z.writestr("xl/tables/table1.xml", f'<table xmlns="{MAIN}" name="Sales" displayName="Sales" ref="A1:B3">'
                                           '<tableColumns count="2"><tableColumn id="1" name="Item"/>'
                                           '<tableColumn id="2" name="Qty"/></tableColumns></table>')
    return str(path)


@pytest.mark.parametrize("sheet", ["Sheet1", "Q1|2024", "a;b", "a;rows|b", "it's"])
def test_current_row_reference_on_any_sheet_name(tmp_path, sheet):
    warnings.simplefilter("error", vorpane.UnsupportedFormulaWarning)
    vm = vorpane.load_workbook(table_book(tmp_path / "book.xlsx", sheet))
    vm.recalculate()
    assert vm.get_range("C2:C3") == [[20], [50]]
    vm.set_cell(3, 2, 7)
    vm.recalculate()
    assert vm.get_range("C2:C3") == [[20], [70]]
