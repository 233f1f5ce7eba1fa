"""Macro texts that once ended the Python process: each one is run in a child process through every
entry that parses a module, so that a crash fails the test instead of ending the test run. Each must
come back as a SyntaxError (or, where it parses, as VBA's own run-time error)."""
import subprocess
import sys
import zipfile

import pytest
from xlsx_parts import CONTENT_TYPES

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"

# A For Each source that is a number with a type character: the parser used to take the number's
# payload for the address of its text. "\x9f" is a character the tokenizer drops.
CASES = [
    ("Sub A()\nFor Each v In 4#", "SyntaxError"),
    ("Public Sub A()\nFor Each v In\x9f4#", "SyntaxError"),
    ("Sub A()\nFor Each v In 140737488355328&", "SyntaxError"),
    ("Sub A()\nFor Each v In 2.5!\nNext\nEnd Sub", "RuntimeError"),
    ("Sub A()\nFor Each v In 7@\nNext v\nEnd Sub", "RuntimeError"),
    ("Sub A()\nFor Each v In #1/2/2020#\nNext\nEnd Sub", "RuntimeError"),
    ("Sub A()\nFor Each v In", "SyntaxError"),
    ("Sub A()\nFor Each v In (", "SyntaxError"),
    ("Sub A()\nFor Each 4# In x", "SyntaxError"),
    ("Sub A()\nGoTo 4#", "SyntaxError"),
    ("Sub A()\nExit 4#", "SyntaxError"),
    ("Sub A()\nRange(4#).Value = 1", "SyntaxError"),
]

CHILD = r"""
import sys, vorpane
source, book = sys.argv[1], sys.argv[2]
for call in (lambda: vorpane.Vm().run(source, "A"),
             lambda: vorpane.run_macro(source, "A"),
             lambda: vorpane.diagnose_macro(source, "A", book)):
    try:
        call()
        print("ok")
    except Exception as e:
        print(type(e).__name__)
"""


@pytest.fixture(scope="module")
def book(tmp_path_factory):
    path = tmp_path_factory.mktemp("book") / "book.xlsx"
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("xl/workbook.xml", f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>'
                                      '<sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels",
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   f'<Relationship Id="rId1" Type="{REL}/worksheet" Target="worksheets/sheet1.xml"/>'
                   "</Relationships>")
        z.writestr("xl/worksheets/sheet1.xml", f'<worksheet xmlns="{MAIN}"><sheetData/></worksheet>')
    return str(path)


@pytest.mark.parametrize("source, expected", CASES)
def test_hostile_macro_text_is_an_error_not_a_crash(source, expected, book):
    out = subprocess.run([sys.executable, "-c", CHILD, source, book], capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, f"child ended with {out.returncode}: {out.stderr[-400:]}"
    run, run_macro, diagnose = out.stdout.split()
    assert (run, run_macro) == (expected, expected)
    # The diagnosis reports a run-time failure as JSON and raises only for a syntax error.
    assert diagnose == (expected if expected == "SyntaxError" else "ok")
