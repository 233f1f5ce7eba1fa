"""What a save writes loads back: one entry per part whatever names the source gave its parts, no
part the load ignored carried or linked in, and the reader's limits above what the writers write."""
import zipfile

import pytest

import vorpane
import xlsx_parts as X

STRINGS_CT = X.SML + ".sharedStrings+xml"
INLINE = '<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>hello</t></is></c><c r="B1"><v>2</v></c></row></sheetData>'
# A shared-strings part no relationship names, listing the very texts the cells hold: the load never
# reads it, so nothing of it may reach the output (its uniqueCount marks it).
IGNORED_SST = f'<sst xmlns="{X.MAIN}" count="1" uniqueCount="7"><si><t>hello</t></si></sst>'


def with_entry(name, text=IGNORED_SST):
    def change(parts):
        parts[name] = text
    return change


def two_sheets_one_part(parts):
    parts["xl/_rels/workbook.xml.rels"] = parts["xl/_rels/workbook.xml.rels"].replace(
        "worksheets/sheet2.xml", "/xl/worksheets/../worksheets/sheet1.xml")
    del parts["xl/worksheets/sheet2.xml"]


@pytest.mark.parametrize("change", [
    with_entry("xl/sharedStrings.xml"),
    with_entry("xl//sharedStrings.xml"),
    with_entry("XL/SharedStrings.XML"),
    with_entry("xl/./styles.xml", f'<styleSheet xmlns="{X.MAIN}"/>'),
    # The name the sheet added below is given.
    with_entry("xl/worksheets//sheet3.xml", f'<worksheet xmlns="{X.MAIN}"/>'),
], ids=["unnamed shared strings", "doubled slash", "letter case", "dot piece", "worksheet name to come"])
def test_a_part_the_load_ignored_is_not_saved(tmp_path, change):
    parts = X.package({"S": INLINE, "T": INLINE})
    change(parts)
    vm = vorpane.load_workbook(X.write(tmp_path / "in.xlsx", parts))
    vm.set_cell(3, 1, "new")
    vm.copy_sheet("T", "U")
    for out in (tmp_path / "out.xlsx", tmp_path / "again.xlsx"):
        vm.save_workbook(out)
        with zipfile.ZipFile(out) as z:
            names = z.namelist()
            strings = z.read("xl/sharedStrings.xml").decode()
        # One entry per part name, as readers compare them.
        assert len({n.lower().replace("//", "/").replace("/./", "/") for n in names}) == len(names), names
        assert 'uniqueCount="7"' not in strings and "new" in strings
        vm = vorpane.load_workbook(out)
        vm.set_sheet("S")
        assert vm.get_range("A1:B3") == [["hello", 2], [None, None], ["new", None]]


def test_two_sheets_naming_one_part_are_refused_at_load(tmp_path):
    parts = X.package({"A": INLINE, "B": INLINE})
    two_sheets_one_part(parts)
    path = X.write(tmp_path / "two.xlsx", parts)
    message = "worksheet part xl/worksheets/sheet1.xml is named by two sheets: A and B"
    with pytest.raises(OSError, match=f"^{message}$"):
        vorpane.load_workbook(path)
    with pytest.raises(OSError, match=f"{message}$"):
        vorpane.diagnose_macro("Sub M()\nEnd Sub\n", "M", path)


def test_many_distinct_texts_load_back(tmp_path):
    # More texts than a part of the default size holds elements: the shared strings part may hold a
    # sheet's worth.
    n = 600_000
    vm = vorpane.Vm()
    vm.set_range(f"A1:A{n}", [[f"t{i}"] for i in range(n)])
    vm.save_workbook(tmp_path / "texts.xlsx")
    again = vorpane.load_workbook(tmp_path / "texts.xlsx")
    assert again.get_cell(1, 1) == "t0" and again.get_cell(n, 1) == f"t{n - 1}"
    assert list(vorpane.open_stream(tmp_path / "texts.xlsx", max_rows=1)) == [["t0"]]


def numbers(rows, cols):
    return [[r * cols + c for c in range(cols)] for r in range(rows)]


def test_an_ods_of_many_numbers_loads_back(tmp_path):
    # 500,000 cells: the content part holds far more elements than a part of the default size.
    vm = vorpane.Vm()
    vm.set_range("A1:E100000", numbers(100_000, 5))
    vm.save_workbook(tmp_path / "many.ods")
    again = vorpane.load_workbook(tmp_path / "many.ods")
    assert again.get_range("D99999:E100000") == [[499_993, 499_994], [499_998, 499_999]]


@pytest.mark.large_sheet
def test_a_sheet_at_the_cell_limit_saves_only_what_loads_back(tmp_path):
    # load_workbook's default max_cells_per_sheet, 5,000,000 cells: the .xlsx keeps the sheet in a part
    # of its own and loads back; the .ods content part of every sheet would pass what a load reads of
    # one part (256 MiB), so that save is refused and writes nothing.
    rows = 1_000_000
    vm = vorpane.Vm()
    vm.set_range(f"A1:E{rows}", numbers(rows, 5))
    vm.save_workbook(tmp_path / "limit.xlsx")
    assert vorpane.load_workbook(tmp_path / "limit.xlsx").get_range(f"E{rows}:E{rows}") == [[4_999_999]]
    with pytest.raises(OSError, match=r"^the \.ods content would hold more than 268435456 bytes, the most a load "
                                      r"reads of one part: nothing was saved"):
        vm.save_workbook(tmp_path / "limit.ods")
    assert not (tmp_path / "limit.ods").exists()
