"""One package preflight and one XML check serve load_workbook, open_stream and diagnose_macro: each
package below is refused by all three with one message."""
import zipfile

import pytest

import vorpane
import xlsx_parts as X
from test_load_workbook import patch_declared_size

SHEET = "xl/worksheets/sheet1.xml"
MACRO = "Sub M()\nEnd Sub\n"


def refused_alike(path, message):
    """load_workbook, open_stream and diagnose_macro (which names the file it could not read) all
    refuse the package with the message."""
    return refusals(path) == [message, message, f"cannot read '{path}': {message}"]


def refusals(path):
    """The message of each road's refusal (None where it reads the package)."""
    out = []
    try:
        vorpane.load_workbook(path)
        out.append(None)
    except OSError as e:
        out.append(str(e))
    try:
        list(vorpane.open_stream(path))
        out.append(None)
    except OSError as e:
        out.append(str(e))
    try:
        vorpane.diagnose_macro(MACRO, "M", path)
        out.append(None)
    except OSError as e:
        out.append(str(e))
    return out


def sheet_package(tmp_path, body, name="p.xlsx", change=None):
    parts = X.package({"S": body})
    if change:
        change(parts)
    return X.write(tmp_path / name, parts)


def rows(*cells):
    return "<sheetData>" + "".join(cells) + "</sheetData>"


DEEP = '<row r="1"><c r="A1" t="inlineStr"><is>' + "<x>" * 1100 + "</x>" * 1100 + "<t>a</t></is></c></row>"


def set_part(name, text):
    return lambda parts: parts.__setitem__(name, text)


@pytest.mark.parametrize("body, change, message", [
    (rows('<row r="1"><c r="A1"><v>1<2</v></c></row>'), None,
     f"XML document has malformed syntax: {SHEET}"),
    (rows(DEEP), None, f"XML document is nested too deeply: {SHEET} (maximum is 1024)"),
    (rows() + "<extLst>" + "<e>" * 1100 + "</e>" * 1100 + "</extLst>", None,
     f"XML document is nested too deeply: {SHEET} (maximum is 1024)"),
    (rows('<row r="1048577"><c r="A1048577"><v>1</v></c></row>'), None,
     "cell coordinates must be within row 1..=1048576 and column 1..=16384; got row 1048577, column 1"),
    (rows('<row r="1048577"><c><v>1</v></c></row>'), None,
     "cell coordinates must be within row 1..=1048576 and column 1..=16384; got row 1048577, column 1"),
    (rows('<row r="1"><c r="A1"><v>1</v></c></row>') + "<mergeCells><mergeCell ref='A1:B1'></mergeCells>", None,
     f"XML document has mismatched closing tag: {SHEET} (expected </mergeCell>, got </mergeCells>)"),
    (rows('<row r="1"><c r="A1"><v>1</v></c></row>'), set_part("xl/worksheets/Sheet1.xml", "<x/>"),
     "ZIP archive is damaged: duplicate entry name: xl/worksheets/Sheet1.xml"),
])
def test_every_road_refuses_with_one_message(tmp_path, body, change, message):
    assert refused_alike(sheet_package(tmp_path, body, change=change), message)


def test_an_entry_that_inflates_far_past_its_declared_size(tmp_path):
    # 200 MB of worksheet declaring 300 KB: reading stops a byte past the declaration on every road.
    path = tmp_path / "bomb.xlsx"
    parts = X.package({"S": ""})
    parts.pop(SHEET)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        for name, data in parts.items():
            z.writestr(name, data)
        with z.open(SHEET, "w") as out:
            out.write(f'<worksheet xmlns="{X.MAIN}"><sheetData>'.encode())
            block = b" " * (1 << 20)
            for _ in range(200):
                out.write(block)
            out.write(b"</sheetData></worksheet>")
    path.write_bytes(patch_declared_size(path.read_bytes(), SHEET, 300_000))
    assert refused_alike(str(path), f"ZIP entry inflates past its declared size: {SHEET} (300000 bytes declared)")
