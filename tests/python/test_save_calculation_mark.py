"""A save after edits that left formulas uncalculated marks the workbook for a full calculation when it
is opened (calcPr fullCalcOnLoad="1"), so no program shows the stale cached values; a save after a
recalculation, or without edits, keeps the calcPr as it was."""
import xml.etree.ElementTree as ET

import pytest

import vorpane

from xlsx_parts import MAIN, package, part_text, write

CELLS = ('<sheetData><row r="1"><c r="A1"><v>2</v></c><c r="B1"><f>A1*10</f><v>20</v></c></row>'
         '<row r="2"><c r="A2"><v>5</v></c></row></sheetData>')


def calc_pr(path):
    element = ET.fromstring(part_text(path, "xl/workbook.xml")).find(f"{{{MAIN}}}calcPr")
    return None if element is None else dict(element.attrib)


EDITS = {
    "none": lambda vm: None,
    "cell write": lambda vm: vm.set_cell(1, 1, 3),
    "formula write": lambda vm: vm.set_cell_formula(2, 2, "=A2+1"),
    "insert rows": lambda vm: vm.insert_rows(1, sheet="Data"),
    "delete cols": lambda vm: vm.delete_cols(1, sheet="Data"),
    "macro": lambda vm: vm.run('Sub Main()\nRange("A1").Value = 7\nEnd Sub\n', "Main"),
}


@pytest.mark.parametrize("source_calc_pr", ['<calcPr calcId="191029"/>', ""])
@pytest.mark.parametrize("edit", EDITS)
@pytest.mark.parametrize("recalculated", [False, True])
def test_full_calculation_mark_follows_uncalculated_edits(tmp_path, source_calc_pr, edit, recalculated):
    source = write(tmp_path / "calc.xlsx", package({"Data": CELLS}, workbook_tail=source_calc_pr))
    vm = vorpane.load_workbook(source)
    EDITS[edit](vm)
    if recalculated:
        vm.recalculate()
    out = tmp_path / "out.xlsx"
    vm.save_workbook(str(out))
    before = {"calcId": "191029"} if source_calc_pr else None
    if edit == "none" or recalculated:
        assert calc_pr(out) == before
    else:
        assert calc_pr(out) == {**(before or {}), "fullCalcOnLoad": "1"}
    vorpane.load_workbook(str(out))


def test_new_workbook_is_marked_until_recalculated(tmp_path):
    vm = vorpane.Vm()
    vm.set_cell(1, 1, 4)
    out = tmp_path / "plain.xlsx"
    vm.save_workbook(str(out))
    assert calc_pr(out) is None  # no formulas: nothing to calculate
    vm.set_cell_formula(1, 2, "=A1*2")
    vm.save_workbook(str(out))
    assert calc_pr(out) == {"fullCalcOnLoad": "1"}
    vm.recalculate()
    vm.save_workbook(str(out))
    assert calc_pr(out) is None
    assert vorpane.load_workbook(str(out)).get_range("B1") == [[8]]
