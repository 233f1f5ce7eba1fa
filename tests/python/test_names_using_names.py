"""A defined name whose formula uses other names (Total = SUM(Sales), Net = Total*Rate), as workbooks
define them: each name evaluates through the names it uses, and cells reading them follow edits."""

import re
import zipfile

import pytest

from vorpane import ExcelError, Vm, load_workbook

NAMES = {
    "Sales": "Sheet1!$A$1:$A$3",
    "Total": "SUM(Sales)",
    "Twice": "Total*2",
    "Rate": "0.5",
    "Net": "Total*Rate",
    "Alias": "Sales",
    "Top": "MAX(Alias)",
    "LoopA": "LoopB+1",
    "LoopB": "LoopA+1",
}


@pytest.fixture(scope="module")
def book(tmp_path_factory):
    folder = tmp_path_factory.mktemp("names")
    vm = Vm()
    vm.set_range("A1:A3", [[5], [7], [8]])
    vm.save_workbook(str(folder / "plain.xlsx"))
    names = "".join(f'<definedName name="{name}">{text}</definedName>' for name, text in NAMES.items())
    path = folder / "names.xlsx"
    with zipfile.ZipFile(folder / "plain.xlsx") as zin, zipfile.ZipFile(path, "w") as zout:
        for item in zin.infolist():
            data = zin.read(item.filename)
            if item.filename == "xl/workbook.xml":
                text = re.sub(r"<definedNames>.*?</definedNames>", "", data.decode())
                data = text.replace("</sheets>", f"</sheets><definedNames>{names}</definedNames>").encode()
            zout.writestr(item, data)
    return path


@pytest.mark.parametrize("formula, before, after", [
    ("=Total", 20, 22),
    ("=Twice", 40, 44),
    ("=Net", 10, 11),
    ("=Twice+Net", 50, 55),
    ("=SUM(Alias)", 20, 22),
    ("=Top", 8, 10),
    ("=COUNT(Alias)", 3, 3),
])
def test_a_name_evaluates_through_the_names_it_uses(book, formula, before, after):
    vm = load_workbook(str(book))
    vm.set_cell_formula(1, 3, formula)
    vm.recalculate()
    assert vm.get_cell(1, 3) == before
    vm.set_cell(3, 1, 10)  # Sales' last cell: 8 -> 10
    vm.recalculate()
    assert vm.get_cell(1, 3) == after


def test_names_that_reach_themselves_give_an_error_and_do_not_hang(book):
    vm = load_workbook(str(book))
    vm.set_cell_formula(1, 3, "=LoopA")
    vm.recalculate()
    assert isinstance(vm.get_cell(1, 3), ExcelError)
