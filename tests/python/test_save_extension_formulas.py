"""Formulas inside a worksheet's extension list (list sources of validations, sparklines, conditional
formats of the newer kind) belong to those records, not to any cell: loading leaves the cells alone,
recalculation works, and a save carries the extension through unchanged."""
import vorpane

from xlsx_parts import package, parse_every_part, part_text, write

X14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"
XM = "http://schemas.microsoft.com/office/excel/2006/main"
EXT_LST = (
    '<extLst>'
    f'<ext uri="{{CCE6A557-97BC-4b89-ADB6-D9C93CAAB3DF}}" xmlns:x14="{X14}">'
    f'<x14:dataValidations count="1" xmlns:xm="{XM}"><x14:dataValidation type="list" allowBlank="1">'
    '<x14:formula1><xm:f>Lists!$A$1:$A$3</xm:f></x14:formula1><xm:sqref>A1:A5</xm:sqref>'
    '</x14:dataValidation></x14:dataValidations></ext>'
    f'<ext uri="{{05C60535-1F16-4fd2-B633-F4F36F0B64E0}}" xmlns:x14="{X14}">'
    f'<x14:sparklineGroups xmlns:xm="{XM}"><x14:sparklineGroup><x14:sparklines><x14:sparkline>'
    '<xm:f>Data!A1:C1</xm:f><xm:sqref>D1</xm:sqref></x14:sparkline></x14:sparklines></x14:sparklineGroup>'
    '</x14:sparklineGroups></ext>'
    '</extLst>')


def book(tmp_path, data_cells):
    return write(tmp_path / "ext.xlsx", package({
        "Data": f"<sheetData>{data_cells}</sheetData>{EXT_LST}",
        "Lists": '<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>',
    }))


def test_extension_formulas_are_not_cell_formulas_and_survive_a_save(tmp_path):
    # The last cell is a value, then one with a formula: neither takes an extension formula.
    for cells, formulas, c1 in [
        ('<row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>2</v></c><c r="C1"><v>3</v></c></row>', [None, None, None], 3),
        ('<row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>2</v></c><c r="C1"><f>A1+B1</f><v>3</v></c></row>',
         [None, None, "=A1+B1"], 12),
        ('<row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>2</v></c><c r="C1"/></row>', [None, None, None], None),
    ]:
        source = book(tmp_path, cells)
        vm = vorpane.load_workbook(source)
        assert vm.get_range_formulas("A1:C1", sheet="Data") == [formulas]
        vm.set_cell(1, 1, 10)
        vm.recalculate()
        assert vm.get_range("C1", sheet="Data") == [[c1]]
        out = tmp_path / "out.xlsx"
        vm.save_workbook(str(out))
        parse_every_part(out)
        saved = part_text(out, "xl/worksheets/sheet1.xml")
        assert EXT_LST in saved
        again = vorpane.load_workbook(str(out))
        assert again.get_range_formulas("A1:C1", sheet="Data") == [formulas]
