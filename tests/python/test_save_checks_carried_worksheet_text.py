"""The rows of a saved worksheet come from the model; what the save carries over from the source
worksheet around them (the root element, the elements before and after sheetData) is still checked
before anything is published: an undeclared prefix there refuses the save, naming the part, and the
target stays as it was. The same source with the prefix declared saves and keeps the elements."""
import pytest

import vorpane

from xlsx_parts import MAIN, R, package, parse_every_part, part_text, write

ROWS = "".join(f'<row r="{r}"><c r="A{r}"><v>{r}</v></c><c r="B{r}" t="inlineStr"><is><t>t{r}</t></is></c></row>'
               for r in range(1, 301))
X14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"


@pytest.mark.parametrize("before, after", [
    ('<sheetFormatPr defaultRowHeight="15" x14ac:dyDescent="0.25"/>', ""),
    ("", '<extLst><ext uri="{X}"><x14:sparklineGroups/></ext></extLst>'),
])
def test_carried_text_with_an_undeclared_prefix_is_refused(tmp_path, before, after):
    source = write(tmp_path / "book.xlsx", package({"Data": f"{before}<sheetData>{ROWS}</sheetData>{after}"}))
    vm = vorpane.load_workbook(source)
    target = tmp_path / "out.xlsx"
    target.write_bytes(b"old")
    with pytest.raises(OSError, match=r"xl/worksheets/sheet1\.xml.*not declared"):
        vm.save_workbook(str(target))
    assert target.read_bytes() == b"old"


def test_carried_text_with_its_prefixes_declared_saves(tmp_path):
    root = f'xmlns="{MAIN}" xmlns:r="{R}" xmlns:x14="{X14}"'
    body = f'<sheetData>{ROWS}</sheetData><extLst><ext uri="{{X}}"><x14:sparklineGroups/></ext></extLst>'
    vm = vorpane.load_workbook(write(tmp_path / "book.xlsx", package({"Data": body}, root_attrs=root)))
    vm.set_cell(301, 1, "last")
    out = tmp_path / "out.xlsx"
    vm.save_workbook(str(out))
    parse_every_part(out)
    assert "<x14:sparklineGroups/>" in part_text(out, "xl/worksheets/sheet1.xml")
    again = vorpane.load_workbook(str(out))
    assert again.get_range("A300:B301") == [[300, "t300"], ["last", None]]
