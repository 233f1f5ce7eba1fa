"""Cells stored as errors (t="e") load as error values whatever their text, through load_workbook and
the stream reader alike (#SPILL! and #CALC! among them); the kinds the model does not have read as
#VALUE!."""
import zipfile

import vorpane
from vorpane import ExcelError

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"

CASES = [
    # (text of v, error value read)
    ("#N/A", "#N/A"),
    ("#DIV/0!", "#DIV/0!"),
    ("#REF!", "#REF!"),
    ("#NAME?", "#NAME?"),
    ("#NULL!", "#NULL!"),
    ("#NUM!", "#NUM!"),
    ("#value!", "#VALUE!"),
    ("#SPILL!", "#SPILL!"),
    ("#CALC!", "#CALC!"),
    ("#GETTING_DATA", "#VALUE!"),
    ("#BLOCKED!", "#VALUE!"),
    ("not an error", "#VALUE!"),
    ("", "#VALUE!"),
]


def write_errors(path):
    cells = "".join(f'<c r="{chr(65 + i)}1" t="e"><v>{text}</v></c>' for i, (text, _) in enumerate(CASES))
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("xl/workbook.xml", f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>'
                                      '<sheet name="Errors" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels",
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   f'<Relationship Id="rId1" Type="{REL}/worksheet" Target="worksheets/sheet1.xml"/>'
                   "</Relationships>")
        z.writestr("xl/worksheets/sheet1.xml",
                   f'<worksheet xmlns="{MAIN}"><sheetData><row r="1">{cells}'
                   '<c r="Z1" t="e"><f>A1:B2</f><v>#SPILL!</v></c></row></sheetData></worksheet>')
    return str(path)


def test_error_cells_are_errors_in_both_readers(tmp_path):
    path = write_errors(tmp_path / "errors.xlsx")
    want = [ExcelError(e) for _, e in CASES]
    vm = vorpane.load_workbook(path)
    assert vm.get_range(f"A1:{chr(64 + len(CASES))}1") == [want]
    # A formula's cached error is one too, until the formula is calculated again.
    assert vm.get_cell(1, 26) == ExcelError("#SPILL!")
    with vorpane.open_stream(path) as rows:
        assert list(rows) == [want + [None] * (25 - len(CASES)) + [ExcelError("#SPILL!")]]


def test_formulas_see_the_error_values(tmp_path):
    vm = vorpane.load_workbook(write_errors(tmp_path / "errors.xlsx"))
    vm.set_cell_formula(2, 1, "=ERROR.TYPE(H1)")  # #SPILL!
    vm.set_cell_formula(2, 2, '=IFERROR(I1,"caught")')
    vm.set_cell_formula(2, 3, "=COUNTIF(A1:M1,\"#VALUE!\")")
    vm.recalculate()
    assert vm.get_range("A2:C2") == [[9, "caught", 5]]
