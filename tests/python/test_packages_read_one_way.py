"""What a package means does not depend on how its XML is spelled or on which reader reads it: an
element with an end tag and nothing inside is the empty element, a number that is not finite is
#NUM! in every read and write, an .ods the module saves loads back, and diagnose_macro takes the
external_links policy load_workbook takes."""
import json
import zipfile

import pytest

import vorpane
from xlsx_parts import MAIN, package, write

NUM = vorpane.ExcelError("#NUM!")


def cells_of(vm):
    vm.set_sheet("Data")
    data = vm.get_cell(1, 1)
    vm.set_sheet("More")
    return data, vm.get_cell(2, 1)


def test_sheet_elements_written_with_end_tags_load_and_save(tmp_path):
    parts = package({"Data": '<sheetData><row r="1"><c r="A1"><v>7</v></c><c r="B1"></c></row></sheetData>',
                     "More": '<sheetData><row r="2"><c r="A2"><v>8</v></c></row></sheetData>'})
    wb = parts["xl/workbook.xml"]
    # Excel opens either spelling; one file in a corpus wrote every sheet so.
    parts["xl/workbook.xml"] = (wb.replace('r:id="rId1"/>', 'r:id="rId1"></sheet>')
                                  .replace('r:id="rId2"/>', 'r:id="rId2">\n  </sheet>'))
    assert "</sheet>" in parts["xl/workbook.xml"]
    vm = vorpane.load_workbook(write(tmp_path / "tags.xlsx", parts))
    assert vm.sheet_names() == ["data", "more"]
    assert cells_of(vm) == (7, 8)
    vm.save_workbook(str(tmp_path / "out.xlsx"))
    assert cells_of(vorpane.load_workbook(str(tmp_path / "out.xlsx"))) == (7, 8)


@pytest.mark.parametrize("text", ["NaN", "INF", "-inf", "1e400", "-1E999"])
def test_a_number_that_is_not_finite_reads_as_num_on_every_road(tmp_path, text):
    path = write(tmp_path / "nan.xlsx", package(
        {"Sheet1": f'<sheetData><row r="1"><c r="A1"><v>{text}</v></c><c r="B1"><v>2</v></c>'
                   '<c r="C1"><f>A1+B1</f><v>3</v></c></row></sheetData>'}))
    vm = vorpane.load_workbook(path)
    assert vm.get_cell(1, 1) == NUM
    assert list(vorpane.open_stream(path)) == [[NUM, 2, 3]]
    vm.recalculate()
    assert vm.get_cell(1, 3) == NUM
    # What was loaded saves, and reads back the same.
    vm.save_workbook(str(tmp_path / "out.xlsx"))
    assert vorpane.load_workbook(str(tmp_path / "out.xlsx")).get_range("A1:C1") == [[NUM, 2, NUM]]


def test_an_ods_of_many_cells_loads_back(tmp_path):
    # More elements than any other part may hold: content.xml holds every sheet, each as large as
    # a worksheet part may be.
    rows, cols = 120_000, 5
    vm = vorpane.Vm()
    vm.set_range(f"A1:E{rows}", [[r * cols + c for c in range(cols)] for r in range(rows)])
    vm.save_workbook(str(tmp_path / "big.ods"))
    again = vorpane.load_workbook(str(tmp_path / "big.ods"))
    assert again.get_cell(rows, cols) == rows * cols - 1 and again.get_cell(1, 1) == 0


def test_diagnose_macro_takes_the_external_links_policy(tmp_path):
    link_type = "application/vnd.openxmlformats-officedocument.spreadsheetml.externalLink+xml"
    link = ('<externalLink xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
            'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
            '<externalBook r:id="rId1"><sheetNames><sheetName val="Other"/></sheetNames><sheetDataSet>'
            '<sheetData sheetId="0"><row r="1"><cell r="A1"><v>10</v></cell></row></sheetData>'
            '</sheetDataSet></externalBook></externalLink>')
    parts = package({"Sheet1": '<sheetData><row r="1"><c r="A1"><f>[1]Other!A1*2</f><v>20</v></c></row></sheetData>'},
                    workbook_tail='<externalReferences><externalReference r:id="rIdL"/></externalReferences>',
                    workbook_rels=[("rIdL", "externalLink", "externalLinks/externalLink1.xml")],
                    extra_parts={"xl/externalLinks/externalLink1.xml": link},
                    overrides={"/xl/externalLinks/externalLink1.xml": link_type})
    path = write(tmp_path / "linked.xlsx", parts)
    code = "Sub Main()\n  Range(\"B1\").Value = Range(\"A1\").Value + 1\nEnd Sub\n"
    for policy in ("preserve", "drop"):
        assert json.loads(vorpane.diagnose_macro(code, "Main", path, external_links=policy))["ok"] is True
    with pytest.raises(OSError, match="external_links policy is reject"):
        vorpane.diagnose_macro(code, "Main", path, external_links="reject")
    with pytest.raises(ValueError, match="external_links must be 'preserve', 'reject', or 'drop'"):
        vorpane.diagnose_macro(code, "Main", path, external_links="follow")


def ods_package(path, cell):
    content = ('<?xml version="1.0" encoding="UTF-8"?><office:document-content '
               'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
               'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
               'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2"><office:body>'
               f'<office:spreadsheet><table:table table:name="S"><table:table-row>{cell}</table:table-row>'
               '</table:table></office:spreadsheet></office:body></office:document-content>')
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("mimetype", "application/vnd.oasis.opendocument.spreadsheet", compress_type=zipfile.ZIP_STORED)
        z.writestr("content.xml", content)
    return str(path)


def text_cells(text):
    """Every way a file holds a cell text: (kind, path builder)."""
    sst = f'<sst xmlns="{MAIN}" count="1" uniqueCount="1"><si><t>{text}</t></si></sst>'
    return [
        ("inline", lambda p: write(p, package({"S": f'<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>{text}</t>'
                                                     '</is></c></row></sheetData>'}))),
        ("shared", lambda p: write(p, package({"S": '<sheetData><row r="1"><c r="A1" t="s"><v>0</v></c></row>'
                                                     '</sheetData>'}, extra_parts={"xl/sharedStrings.xml": sst}))),
        ("formula", lambda p: write(p, package({"S": f'<sheetData><row r="1"><c r="A1" t="str"><f>"x"</f><v>{text}</v>'
                                                      '</c></row></sheetData>'}))),
        ("ods", lambda p: ods_package(p, f'<table:table-cell office:value-type="string"><text:p>{text}</text:p>'
                                         '</table:table-cell>')),
    ]


@pytest.mark.parametrize("kind", ["inline", "shared", "formula", "ods"])
def test_a_text_no_cell_can_hold_is_refused_on_every_road(tmp_path, kind):
    # 32,767 characters (of up to four bytes each) load whole; one more is refused, as every write
    # refuses it, by load_workbook and by the stream alike.
    for text, fits in (("€" * 32_767, True), ("😀" * 16_000 + "x" * 16_767, True), ("x" * 32_768, False),
                       ("€" * 40_000, False)):
        build = dict(text_cells(text))[kind]
        path = build(tmp_path / ("t.ods" if kind == "ods" else "t.xlsx"))
        roads = [lambda: vorpane.load_workbook(path).get_cell(1, 1)]
        if kind != "ods":
            roads.append(lambda: list(vorpane.open_stream(path))[0][0])
        for road in roads:
            if fits:
                assert road() == text
            else:
                with pytest.raises(OSError, match="^cell text is longer than 32767 characters$"):
                    road()


def prefixed_book(path, prefix):
    """A sheet and its shared strings whose elements carry `prefix` for the main namespace (none: the
    default namespace), as some writers write every part. Long start tags on sheetData and on a row
    run across the pieces the stream reads the part in."""
    q = f"{prefix}:" if prefix else ""
    ns = f'xmlns:{prefix}="{MAIN}"' if prefix else f'xmlns="{MAIN}"'

    def c(ref, body, t=None):
        return f'<{q}c r="{ref}"' + (f' t="{t}"' if t else "") + f">{body}</{q}c>"

    def v(text):
        return f"<{q}v>{text}</{q}v>"

    def run(text, props=""):
        return f"<{q}r>" + (f"<{q}rPr>{props}</{q}rPr>" if props else "") + f"<{q}t>{text}</{q}t></{q}r>"

    rows = (f'<{q}row r="1">{c("A1", v(0), "s")}{c("B1", v(2.5))}{c("C1", v(1), "b")}</{q}row>'
            f'<{q}row r="2"' + " " * 300_000 + f'>{c("A2", f"<{q}is><{q}t>inline</{q}t></{q}is>", "inlineStr")}'
            f'{c("C2", f"<{q}f>B1*2</{q}f>" + v(5))}</{q}row>'
            f'<{q}row r="3">{c("B3", f"<{q}is>{run("ri", f"<{q}b/>")}{run("ch")}</{q}is>", "inlineStr")}'
            f'{c("C3", v("#N/A"), "e")}</{q}row>'
            f'<{q}row r="4">{c("A4", v(1), "s")}</{q}row>'
            f"<{q}row><{q}c>{v(9)}</{q}c></{q}row>")
    sheet = (f'<?xml version="1.0"?>\n<{q}worksheet {ns}><{q}dimension ref="A1:C5"/><{q}sheetData'
             + " " * 300_000 + f">{rows}</{q}sheetData></{q}worksheet>")
    strings = (f'<?xml version="1.0"?>\n<{q}sst {ns} count="2" uniqueCount="2"><{q}si><{q}t>first</{q}t></{q}si>'
               f'<{q}si>{run("ru")}{run("ns", f"<{q}i/>")}</{q}si></{q}sst>')
    parts = package({"Data": ""}, extra_parts={"xl/sharedStrings.xml": strings})
    parts["xl/worksheets/sheet1.xml"] = sheet
    return write(path, parts)


# The stream and the whole-workbook read know a sheet's elements by their local names, whatever prefix
# the part writes them with: the same rows, values and types on both roads.
@pytest.mark.parametrize("prefix", [None, "x", "s", "main"])
def test_a_prefixed_sheet_streams_as_it_loads(tmp_path, prefix):
    path = prefixed_book(tmp_path / "prefixed.xlsx", prefix)
    expected = [(1, ["first", 2.5, True]), (2, ["inline", None, 5]), (3, [None, "rich", vorpane.ExcelError("#N/A")]),
                (4, ["runs"]), (5, [9])]
    assert list(vorpane.open_stream(path, include_row_numbers=True)) == expected
    vm = vorpane.load_workbook(path)
    assert [(n, vm.get_range(f"A{n}:{chr(64 + len(row))}{n}")[0]) for n, row in expected] == expected
    assert vm.get_cell_formula(2, 3) == "=B1*2"


# A v after its cell's end tag is no cell's value: the loader, the stream and the split parse of a
# large sheet agree (the stream's row parser once gave it to the cell before it).
@pytest.mark.parametrize("cells", [
    '<c r="A1"><v>1</v></c><c r="B1" t="s"></c><v>0</v><c r="C1"><v>3</v></c>',
    '<c r="A1"><v>1</v></c><c r="B1" t="s" s="0"></c><v>0</v><c r="C1"><v>3</v></c><v>4</v>',
])
def test_a_value_after_its_cells_end_is_no_cells_value(tmp_path, cells):
    strings = (f'<?xml version="1.0" encoding="UTF-8"?><sst xmlns="{MAIN}" count="1" uniqueCount="1">'
               "<si><t>text</t></si></sst>")
    path = write(tmp_path / "stray.xlsx", package({"Sheet1": f'<sheetData><row r="1">{cells}</row></sheetData>'},
                                                   extra_parts={"xl/sharedStrings.xml": strings}))
    assert vorpane.load_workbook(path).get_range("A1:C1") == [[1, None, 3]]
    assert list(vorpane.open_stream(path)) == [[1, None, 3]]
