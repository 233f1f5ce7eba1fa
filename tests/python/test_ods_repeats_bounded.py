"""A few bytes of .ods markup can stand for many cells or characters: rows and columns repeated,
runs of spaces. What they make is charged to the read as if written out, and the texts they grow
are bounded, so a small hostile file stops with a message naming the limit instead of filling the
machine; files that use repeats honestly load as before."""
import zipfile

import pytest

import vorpane

OFFICE = "urn:oasis:names:tc:opendocument:xmlns:office:1.0"
TABLE = "urn:oasis:names:tc:opendocument:xmlns:table:1.0"
TEXT = "urn:oasis:names:tc:opendocument:xmlns:text:1.0"
WORK = (r"^READER_WORK_BUDGET: workbook read exceeded max_work_units at content\.xml \((\d+) units; maximum is (\d+), "
        r"raise it with load_workbook\(max_work_units=\.\.\.\)\)$")


def write_ods(path, rows):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("mimetype", "application/vnd.oasis.opendocument.spreadsheet")
        z.writestr("content.xml", f'<office:document-content xmlns:office="{OFFICE}" xmlns:table="{TABLE}" '
                                  f'xmlns:text="{TEXT}"><office:body><office:spreadsheet><table:table table:name="S">'
                                  f'{rows}</table:table></office:spreadsheet></office:body></office:document-content>')
    return str(path)


def text_cell(runs):
    return ('<table:table-cell office:value-type="string"><text:p>x' + '<text:s text:c="32767"/>' * runs
            + "</text:p></table:table-cell>")


LONG_FORMULA = "of:=" + "+".join(["[.A1]"] * 1300)  # 8 KB


@pytest.mark.parametrize("rows, message", [
    # An 8 KB formula on a row repeated a million times: 8 GB of formula texts.
    (f'<table:table-row table:number-rows-repeated="1000000"><table:table-cell table:formula="{LONG_FORMULA}"/>'
     "</table:table-row>", WORK),
    # The same formula over 16,384 repeated columns of 100 repeated rows.
    ('<table:table-row table:number-rows-repeated="100"><table:table-cell table:number-columns-repeated="16384" '
     f'table:formula="{LONG_FORMULA}"/></table:table-row>', WORK),
    # One cell of 2,100 runs of 32,767 spaces: past what one text of the file may hold.
    (f"<table:table-row>{text_cell(2100)}</table:table-row>", r"^ods cell text is longer than 67108864 bytes$"),
    # 8,200 cells of 32,767 characters each (as many as a cell holds): past what the texts of a
    # workbook may hold together.
    ("<table:table-row>" + '<table:table-cell office:value-type="string"><text:p>x<text:s text:c="32766"/>'
     "</text:p></table:table-cell>" * 8200 + "</table:table-row>",
     r"^ods cell texts are too large \(\d+ bytes; maximum is 268435456 bytes\)$"),
])
def test_repeats_that_would_fill_memory_are_refused(tmp_path, rows, message):
    with pytest.raises(OSError, match=message):
        vorpane.load_workbook(write_ods(tmp_path / "bomb.ods", rows))


def test_space_runs_are_charged_as_written_out(tmp_path):
    path = write_ods(tmp_path / "spaces.ods", f"<table:table-row>{text_cell(400)}</table:table-row>")
    with pytest.raises(OSError, match=WORK):
        vorpane.load_workbook(path, max_work_units=10_000_000)  # 400 runs are 13 MB of spaces
    # Within the work bound, the text is one no cell holds.
    with pytest.raises(OSError, match="^cell text is longer than 32767 characters$"):
        vorpane.load_workbook(path)


def test_honest_repeats_load_every_copy(tmp_path):
    rows = ('<table:table-row table:number-rows-repeated="3"><table:table-cell table:number-columns-repeated="2" '
            'office:value-type="float" office:value="4" table:formula="of:=[.C1]*2"/></table:table-row>'
            '<table:table-row><table:table-cell office:value-type="string"><text:p>x<text:s text:c="32766"/>'
            "</text:p></table:table-cell></table:table-row>")
    vm = vorpane.load_workbook(write_ods(tmp_path / "fine.ods", rows))
    assert vm.get_sheet("S") == {**{(r, c): 4 for r in (1, 2, 3) for c in (1, 2)}, (4, 1): "x" + " " * 32766}
    assert vm.get_cell_formula(3, 2) == "=C1*2"  # a repeat copies the text as written
