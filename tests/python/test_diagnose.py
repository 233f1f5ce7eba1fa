"""diagnose_macro: macros run against small workbooks written with zipfile, compared with the exact
diagnosis JSON they report, and the exceptions of the function itself."""
import json
import pathlib
import zipfile

import pytest

import vorpane
from xlsx_parts import CONTENT_TYPES

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def write_workbook(path, sheet_names):
    sheets = "".join(f'<sheet name="{n}" sheetId="{i + 1}" r:id="rId{i + 1}"/>' for i, n in enumerate(sheet_names))
    rels = "".join(f'<Relationship Id="rId{i + 1}" Type="{REL}/worksheet" Target="worksheets/sheet{i + 1}.xml"/>'
                   for i in range(len(sheet_names)))
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("xl/workbook.xml", f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>{sheets}</sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels",
                   f'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">{rels}'
                   "</Relationships>")
        for i in range(len(sheet_names)):
            z.writestr(f"xl/worksheets/sheet{i + 1}.xml",
                       f'<worksheet xmlns="{MAIN}"><sheetData><row r="1"><c r="A1"><v>{i}</v></c></row>'
                       "</sheetData></worksheet>")
    return str(path)


@pytest.fixture
def book(tmp_path):
    return write_workbook(tmp_path / "book.xlsx", ["Data", "Summary"])


def sub(*lines, nl="\n"):
    return nl.join(["Sub Main()", *lines, "End Sub"])


def loc(line, column):
    return f'{{"file":"<vba>","line":{line},"column":{column}}}'


def evidence(number, description, source=""):
    return (f'"error_evidence":{{"number":{number},"description":{json.dumps(description)},'
            f'"source":"{source}","help_file":"","help_context":0}}')


def failed(message, location, root_causes="[]", messages="[]", rest=""):
    return (f'{{"schema_version":1,"ok":false,"message":{json.dumps(message)},"location":{location},'
            f'"root_causes":{root_causes},"messages":{messages}{rest}}}')


SHEET_NOT_FOUND = ("Sheet '{0}' not found", '"expression":"Worksheets(\\"{0}\\")","requested":"{0}",'
                   '"available":["data","summary"]')


def worksheet_not_found(name, suggested, suggestion):
    message, details = (t.format(name) for t in SHEET_NOT_FOUND)
    cause = (f'[{{"code":"WORKSHEET_NOT_FOUND","certainty":"definite",{details},"suggested":{suggested},'
             f'"suggestions":["{suggestion}"]}}]')
    return failed(message, loc(2, 3), cause, rest="," + evidence(9, message))


CASES = [
    # A run to its end: nothing to report beyond the empty message log.
    (sub("Dim x", "x = 1"), '{"schema_version":1,"ok":true,"messages":[]}'),
    # Prompts and printed lines are kept on success; a line break inside one is escaped.
    (sub('MsgBox "hi"', 'Debug.Print "a" & vbLf & "b"', 'Debug.Print "c"'),
     '{"schema_version":1,"ok":true,"messages":["hi"],"debug_output":["a\\nb","c"]}'),
    # Items separated by semicolons print on one line.
    (sub('Debug.Print "n ="; 5', 'Debug.Print "x", 1; 2'),
     '{"schema_version":1,"ok":true,"messages":[],"debug_output":["n =5","x\\t12"]}'),
    # A missing sheet under strict resolution, close to an existing one, and far from all of them.
    (sub('  Worksheets("Dta").Range("A1").Value = 1'),
     worksheet_not_found("Dta", '"data"', "did you mean 'data'?")),
    (sub('  Worksheets("Zzzz").Range("A1").Value = 1'),
     worksheet_not_found("Zzzz", "null", "check the available names: data, summary")),
    # On Error does not trap it, and the prompt before it is still reported.
    (sub('MsgBox "before"', "On Error Resume Next", 'Worksheets("Nope").Range("A1").Value = 1'),
     failed("Sheet 'Nope' not found", loc(4, 1),
            '[{"code":"WORKSHEET_NOT_FOUND","certainty":"definite","expression":"Worksheets(\\"Nope\\")",'
            '"requested":"Nope","available":["data","summary"],"suggested":null,'
            '"suggestions":["check the available names: data, summary"]}]',
            messages='["before"]', rest="," + evidence(9, "Sheet 'Nope' not found"))),
    # A failure without recorded details: no root cause, but its place; CR LF line ends count as one.
    (sub("  Dim x", "  x = 1 / 0", nl="\r\n"),
     failed("Division by zero", loc(3, 3), rest="," + evidence(11, "Division by zero"))),
    # Columns count characters, not bytes.
    (sub('  Dim s: s = "ééé": s = 1 / 0'),
     failed("Division by zero", loc(2, 21), rest="," + evidence(11, "Division by zero"))),
    (sub("  Dim a(1 To 3)", "  a(5) = 1"),
     failed("Subscript out of range", loc(3, 3),
            '[{"code":"ARRAY_INDEX_OUT_OF_BOUNDS","certainty":"definite","name":"a","index":5,"lower":1,"upper":3,'
            '"suggestions":["check that \'a\' is large enough for index 5 (valid range is 1 To 3)"]}]',
            rest="," + evidence(9, "Subscript out of range"))),
    # The argument failure of a call, and Err's own fields when the macro raised.
    (sub("  Dim x", '  x = F("abc")') + "\nFunction F(n As Long)\n  F = n\nEnd Function",
     failed("argument 1 of 'f': Type mismatch", loc(3, 3),
            rest=',"argument_failure":{"procedure":"f","parameter":"n","position":1,'
                 '"message":"argument 1 of \'f\': Type mismatch"},'
                 + evidence(13, "argument 1 of 'f': Type mismatch"))),
    (sub('  Err.Raise 1000, "src", "custom ""q"""'),
     failed('custom "q"', loc(2, 3), rest="," + evidence(1000, 'custom "q"', "src"))),
    # Statements that change only the screen run as nothing and are reported as warnings, each
    # once however often it ran; what the model holds (Calculation, Select) is not among them.
    (sub("  Application.ScreenUpdating = False", "  For i = 1 To 2", '    Cells(i, 1).Font.Bold = True',
         "    DoEvents", "  Next", '  With Range("A1").Interior', "    .Color = vbYellow", "  End With",
         "  ActiveWindow.Zoom = 80", '  Columns("A").AutoFit', "  Application.Calculation = xlCalculationManual",
         '  Range("B2").Select'),
     '{"schema_version":1,"ok":true,"messages":[],"warnings":['
     + ",".join(f'"line {n}: {t}: changes only the screen, passed over"' for n, t in [
         (2, "Application.ScreenUpdating = False"), (5, "DoEvents"),
         (10, "ActiveWindow.Zoom = 80"), (11, 'Columns(\\"A\\").AutoFit')])
     + "]}"),
    # Budget and security failures are reports, not exceptions.
    (sub("  Do", "  Loop"),
     failed("BUDGET: VBA instruction limit exceeded (10000001; maximum is 10000000, raise it with set_budgets(max_instructions=...))", loc(2, 3),
            rest="," + evidence(1004, "BUDGET: VBA instruction limit exceeded (10000001; maximum is 10000000, raise it with set_budgets(max_instructions=...))"))),
]


@pytest.mark.parametrize("code,expected", CASES)
def test_reports(book, code, expected):
    got = vorpane.diagnose_macro(code, "Main", book)
    assert got == expected
    json.loads(got)


def test_failures_that_are_reports(book):
    # A missing macro: no statement ran, so there is no location.
    assert vorpane.diagnose_macro(sub(), "Other", book) == failed("Sub 'Other' not found", "null")
    report = json.loads(vorpane.diagnose_macro(sub('  Shell "ls"'), "Main", book))
    assert report["ok"] is False and report["message"].startswith("SECURITY:")
    assert report["location"] == {"file": "<vba>", "line": 2, "column": 3}


def test_workbook_missing_sheet_is_reported_with_file_name(tmp_path):
    path = write_workbook(tmp_path / "a.xlsx", ["Data"])
    report = json.loads(vorpane.diagnose_macro(sub('  Workbooks("b.xlsx").Worksheets("Data").Range("A1").Value = 1'),
                                               "Main", path))
    assert report["root_causes"][0]["code"] == "WORKBOOK_NOT_FOUND"
    assert report["root_causes"][0]["available"] == ["a.xlsx"]
    assert report["root_causes"][0]["suggestions"] == ["did you mean 'a.xlsx'?"]


def test_exceptions(book, tmp_path):
    with pytest.raises(SyntaxError):
        vorpane.diagnose_macro("Sub Main(\nEnd Sub", "Main", str(tmp_path / "never-opened.xlsx"))
    with pytest.raises(OSError) as info:
        vorpane.diagnose_macro(sub(), "Main", str(tmp_path / "missing.xlsx"))
    assert "missing.xlsx" in str(info.value)
    with pytest.raises(OSError, match=r"^unsupported input extension; use \.xlsx, \.xlsm, or \.ods$"):
        vorpane.diagnose_macro(sub(), "Main", str(tmp_path / "book.txt"))
    for args in [(sub(), "Main", 7), (b"Sub Main()\nEnd Sub", "Main", book), (sub(), None, book)]:
        with pytest.raises(TypeError):
            vorpane.diagnose_macro(*args)
    assert vorpane.diagnose_macro(sub(), "Main", pathlib.Path(book)) == '{"schema_version":1,"ok":true,"messages":[]}'
    assert vorpane.diagnose_macro(vba_code=sub(), macro_name="main", workbook_path=book) == \
        '{"schema_version":1,"ok":true,"messages":[]}'


@pytest.mark.parametrize("lines, code, fields", [
    (['  Range("C1").Paste'], "PASTE_WITHOUT_COPY", {"dest_addr": "C1"}),
    (['  Range("A1:B2").Copy', '  Range("D1:E3").Paste'], "PASTE_SHAPE_MISMATCH",
     {"source_addr": "A1:B2", "dest_addr": "D1:E3", "source_rows": 2, "source_cols": 2, "dest_rows": 3,
      "dest_cols": 2}),
])
def test_refused_pastes_name_their_cause(book, lines, code, fields):
    report = json.loads(vorpane.diagnose_macro(sub(*lines), "Main", book))
    cause = report["root_causes"][0]
    assert cause["code"] == code
    assert {k: cause.get(k) for k in fields} == fields
