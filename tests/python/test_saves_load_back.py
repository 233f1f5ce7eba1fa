"""What a save writes loads back: one entry per part whatever names the source gave its parts, no
part the load ignored carried or linked in, and the reader's limits above what the writers write."""
import random
import re
import string
import urllib.parse
import zipfile

import pytest

import vorpane
import xlsx_parts as X
from test_load_workbook import patch_declared_size

STRINGS_CT = X.SML + ".sharedStrings+xml"
INLINE = '<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>hello</t></is></c><c r="B1"><v>2</v></c></row></sheetData>'
# A shared-strings part no relationship names, listing the very texts the cells hold: the load never
# reads it, so nothing of it may reach the output (its uniqueCount marks it).
IGNORED_SST = f'<sst xmlns="{X.MAIN}" count="1" uniqueCount="7"><si><t>hello</t></si></sst>'


def with_entry(name, text=IGNORED_SST):
    def change(parts):
        parts[name] = text
    return change


def part_name(entry):
    """An entry's name as readers compare part names."""
    name = urllib.parse.unquote(entry).replace("\\", "/").lower()
    return "/".join(piece for piece in name.split("/") if piece not in ("", "."))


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
    # Names readers decode to the writer's own: an escaped slash or letter, a backslash.
    with_entry("xl%2FsharedStrings.xml"),
    with_entry("xl/%73haredStrings.xml"),
    with_entry("xl\\sharedStrings.xml"),
    with_entry("xl\\worksheets\\sheet3.xml", f'<worksheet xmlns="{X.MAIN}"/>'),
], ids=["unnamed shared strings", "doubled slash", "letter case", "dot piece", "worksheet name to come",
        "escaped slash", "escaped letter", "backslash", "backslashes to come"])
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
        assert len({part_name(n) for n in names}) == len(names), names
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
def test_a_sheet_at_the_cell_limit_loads_back(tmp_path):
    # load_workbook's default max_cells_per_sheet, 5,000,000 cells, in either format: the .ods content
    # part, which holds every sheet, passes 256 MiB and is read as it inflates.
    rows = 1_000_000
    vm = vorpane.Vm()
    vm.set_range(f"A1:E{rows}", numbers(rows, 5))
    for name in ("limit.xlsx", "limit.ods"):
        vm.save_workbook(tmp_path / name)
        again = vorpane.load_workbook(tmp_path / name)
        assert again.get_range(f"A1:B1") == [[0, 1]], name
        assert again.get_range(f"D{rows}:E{rows}") == [[4_999_998, 4_999_999]], name


OFFICE = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
          'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
          'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"')


def ods_with_content(path, content):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("mimetype", "application/vnd.oasis.opendocument.spreadsheet")
        z.writestr("content.xml", content)
    return str(path)


def text_cell(text):
    return f'<table:table-cell office:value-type="string"><text:p>{text}</text:p></table:table-cell>'


def test_an_ods_content_read_in_pieces_reads_as_a_whole(tmp_path):
    # Markup longer than the pieces the part inflates in: a comment, texts with references, and a
    # cell whose tags are cut anywhere; a byte-order mark first. Then the same part cut short.
    long_text = "a&amp;b" * 4_000 + "é" * 3_000
    rows = "".join(f"<table:table-row>{text_cell(long_text)}{text_cell(i)}</table:table-row>" for i in range(40))
    content = (f'\ufeff<office:document-content {OFFICE}><!-- {"c" * 200_000} --><office:body><office:spreadsheet>'
               f'<table:table table:name="T">{rows}</table:table></office:spreadsheet></office:body>'
               '</office:document-content>')
    vm = vorpane.load_workbook(ods_with_content(tmp_path / "pieces.ods", content.encode()))
    expected = [["a&b" * 4_000 + "é" * 3_000, str(i)] for i in range(40)]
    assert vm.get_range("A1:B40") == expected
    for cut, message in [(len(content) - 5, "^XML document has malformed syntax: content.xml$"),
                         (100_000, "^XML document has malformed syntax: content.xml$")]:
        with pytest.raises(OSError, match=message):
            vorpane.load_workbook(ods_with_content(tmp_path / "cut.ods", content[:cut].encode()))


# The most a load reads of the content part, which holds every sheet, under the default cell budget:
# a number cell of the longest form for each of the 20,000,000 cells a file's sheets may hold
# together, with room for texts (256 MiB) and the rest (64 MiB). Under a budget of one cell a
# workbook holds at most 2,148 cells, one per sheet.
CONTENT_LIMIT = 20_000_000 * 192 + 2**28 + 2**26
ONE_CELL_LIMIT = 2_148 * 192 + 2**28 + 2**26


@pytest.mark.parametrize("declared, budget, message", [
    (CONTENT_LIMIT + 1, {}, rf"^ZIP entry is too large: content.xml \({CONTENT_LIMIT + 1} bytes; maximum is {CONTENT_LIMIT}\)$"),
    (ONE_CELL_LIMIT + 1, {"max_cells_per_sheet": 1},
     rf"^ZIP entry is too large: content.xml \({ONE_CELL_LIMIT + 1} bytes; maximum is {ONE_CELL_LIMIT}\)$"),
    # Within the limit the part is read: it holds fewer bytes than it declares.
    (CONTENT_LIMIT, {}, rf"^ZIP entry was truncated: content.xml \(6000000 of {CONTENT_LIMIT} bytes\)$"),
], ids=["default budget", "budget of one cell", "within the limit"])
def test_the_ods_content_limit_follows_the_cell_budget(tmp_path, declared, budget, message):
    path = tmp_path / "bomb.ods"
    # Letters that deflate to some 4.5 MB, so that no declared size passes the compression ratio.
    ods_with_content(path, "".join(random.Random(1).choices(string.ascii_letters, k=6_000_000)))
    path.write_bytes(patch_declared_size(path.read_bytes(), "content.xml", declared))
    with pytest.raises(OSError, match=message):
        # The work a read may do is raised past the declared sizes, so that the size limit is met first.
        vorpane.load_workbook(str(path), max_work_units=2**40, **budget)


def test_an_ods_save_stays_within_the_budget_the_workbook_was_loaded_under(tmp_path):
    # Under max_cells_per_sheet=100 a load reads at most 214,800 cells of one .ods (100 for each of
    # the 2,148 sheets a workbook may hold): a workbook loaded under it saves no .ods past that, the
    # same cells made in a new workbook (the default budget) save and load back, and an .xlsx, whose
    # sheets have parts of their own, is written either way.
    small = tmp_path / "small.xlsx"
    vorpane.Vm().save_workbook(small)
    cells = [[r * 10 + c for c in range(10)] for r in range(10_741)]  # 107,410 a sheet
    expected = ("the .ods would hold 214820 cells, more than the 214800 a load reads of one file under "
                "max_cells_per_sheet=100: nothing was saved (an .xlsx keeps each sheet in a part of its own)")

    def filled(vm):
        vm.copy_sheet("Sheet1", "Two")
        for sheet in ("Sheet1", "Two"):
            vm.set_range("A1:J10741", cells, sheet=sheet)
        return vm

    loaded = filled(vorpane.load_workbook(str(small), max_cells_per_sheet=100))
    for vm in (loaded, loaded.fork()):
        with pytest.raises(OSError, match=f"^{re.escape(expected)}$"):
            vm.save_workbook(tmp_path / "refused.ods")
        assert not (tmp_path / "refused.ods").exists()
        vm.save_workbook(tmp_path / "kept.xlsx")
    made = filled(vorpane.Vm())
    made.save_workbook(tmp_path / "made.ods")
    again = vorpane.load_workbook(tmp_path / "made.ods")
    again.set_sheet("Two")
    assert again.get_range("I10741:J10741") == [[107_408, 107_409]]


@pytest.mark.large_sheet
def test_several_sheets_near_the_cell_limit_save_as_ods_and_load_back(tmp_path):
    # Three sheets of 4,000,000 cells: their one content part (some 1.4 GB) passes what a load read
    # of a single sheet's worth, yet the load reads it, so the save writes it.
    rows = 800_000
    vm = vorpane.Vm()
    vm.set_budgets(max_cells=None)
    vm.set_range(f"A1:E{rows}", numbers(rows, 5))
    for name in ("Two", "Three"):
        vm.copy_sheet("Sheet1", name)
    vm.save_workbook(tmp_path / "three.ods")
    with zipfile.ZipFile(tmp_path / "three.ods") as z:
        assert z.getinfo("content.xml").file_size > 5_000_000 * 192 + 2**28 + 2**26
    again = vorpane.load_workbook(tmp_path / "three.ods")
    assert sorted(again.sheet_names()) == ["sheet1", "three", "two"]
    again.set_sheet("Three")
    assert again.get_range(f"D{rows}:E{rows}") == [[3_999_998, 3_999_999]]
