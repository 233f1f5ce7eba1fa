"""The README's "What it does not do" section against the module: every example it shows in backticks
is tried here, and each must still be refused (or give the result the line states). An example the
README adds must be added to one of the tables below, and one that goes from the README must go from
them, so the list cannot drift from the code when a later change builds one of the refused things.

Run with the freshly built module importable (scripts/py tests/scripts/readme_limits_test.py); exits
non-zero and names each line that no longer holds."""
import os
import re
import sys
import decimal
import tempfile
import zipfile

import vorpane

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# Formula texts set_cell_formula refuses with ValueError: README example → (the formula tried, the
# message it must give, naming what is left out).
FORMULAS_REFUSED = {
    "2^3": ("=2^3", "the ^ operator is not supported; use POWER(2,3)"),
    "50%": ("=50%", "the % operator is not supported; use 50/100"),
    "A:A": ("=SUM(A:A)", "whole-column references such as A:A are not supported"),
    "1:1": ("=SUM(1:1)", "whole-row references such as 1:1 are not supported"),
    "Sheet1:Sheet3!A1": ("=SUM(Sheet1:Sheet3!A1)", "3-D references such as Sheet1:Sheet3!A1 are not supported"),
    "(A1,B1)": ("=SUM((A1,B1))", "the union operator (a comma between references, as in (A1,B1)) is not supported"),
    "A1:B2 B1:C3": ("=SUM(A1:B2 B1:C3)",
                    "the intersection operator (a space between references, as in A1:B2 B1:C3) is not supported"),
    "INDEX(A1:A5,2):INDEX(A1:A5,4)": ("=SUM(INDEX(A1:A5,2):INDEX(A1:A5,4))",
                                      "the : operator between function results or names, as in "
                                      "INDEX(A1:A5,2):INDEX(A1:A5,4), is not supported"),
    "{1,2,3}": ("=SUM({1,2,3})", "array constants such as {1,2,3} are not supported"),
    "@A1:A3": ("=@A1:A3", "the implicit-intersection operator @ is not supported"),
    "A1#": ("=SUM(A1#)", "spill references such as A1# are not supported"),
    "Table1[Qty]": ("=SUM(Table1[Qty])",
                    "structured references such as Table1[Qty] are not supported in a formula typed in"),
}

# Formulas that are read but give a fixed result: README example → (formula, value).
FORMULA_RESULTS = {
    "=R1C1": ("=R1C1", "#NAME?"),
    "A1:B5": ("=SUM(A1:B5)", 2),
    'WEBSERVICE("x")': ('=WEBSERVICE("x")', "#N/A"),
    'RTD("x",,"y")': ('=RTD("x",,"y")', "#N/A"),
    'GETPIVOTDATA("x",A1)': ('=GETPIVOTDATA("x",A1)', "#REF!"),
    'INFO("osversion")': ('=INFO("osversion")', "windows"),
    'EVALUATE("1")': ('=EVALUATE("1")', "#NAME?"),
}
# Named in the README's prose with WEBSERVICE and RTD: each answers #N/A without reading its arguments.
UNAVAILABLE_FUNCTIONS = ["CALL", "CUBEVALUE", "CUBEMEMBER", "CUBESET", "CUBESETCOUNT", "CUBEKPIMEMBER",
                         "CUBEMEMBERPROPERTY", "CUBERANKEDMEMBER", "IMAGE", "REGISTER.ID", "STOCKHISTORY"]

# The VBA builtins the README lists as built: each must be known to the interpreter.
BUILTINS = ("Abs Array Asc Atn CBool CByte CCur CDbl Chr CInt CLng Cos CSng CStr Date Exp Filter Fix Format IIf "
            "InStr InStrRev Int IsArray IsEmpty IsError IsMissing IsNull IsNumeric IsObject Join LBound LCase Left Len Log "
            "LTrim Mid Now Replace Right Round RTrim Sgn Sin Space Split Sqr Str StrComp String Tan Time Timer Trim TypeName "
            "UBound UCase Val VarType").split()

# Builtin calls that raise "Unknown VBA function": the README example is the expression itself.
UNKNOWN_BUILTINS = ['DateSerial(2024,1,1)', 'Year(Date)', 'DateAdd("d",1,Date)', 'DateDiff("d",Date,Date)',
                    'CDate("2024-01-01")', 'Hex(255)', 'Rnd()', 'Rnd', 'Erl',
                    'Choose(1,2,3)', 'StrConv("a",1)', 'RGB(255,0,0)', 'CVErr(2042)', 'MsgBox("Go?",vbYesNo)']

# VBA the parser refuses (SyntaxError): README example → the body of Sub Main.
VBA_SYNTAX_ERRORS = {
    "Like": 'Dim x\nx = "abc" Like "a*"',
    "a Is b": "Dim a, b, x\nSet a = ActiveSheet\nSet b = ActiveSheet\nx = a Is b",
    "TypeOf": "Dim a, x\nSet a = ActiveSheet\nx = TypeOf a Is Worksheet",
    "Eqv": "Dim x\nx = True Eqv False",
    "Imp": "Dim x\nx = True Imp False",
    "AddressOf": "Dim x\nx = AddressOf Main",
    "&HFF": "Dim x\nx = &HFF",
    "#If": "#If VBA7 Then\nRange(\"A1\").Value = 1\n#End If",
    "#ElseIf": "#If Mac Then\n#ElseIf VBA7 Then\nRange(\"A1\").Value = 1\n#End If",
    "#Else": "Range(\"A1\").Value = 1\n#Else",
    "#End If": "Range(\"A1\").Value = 1\n#End If",
    "#Const": "#Const DEBUG_ON = 1",
    'Range("A" & i)': 'Dim i\ni = 2\nRange("A" & i).Value = 1',
    "Range(Cells(1,1), Cells(2,2))": "Range(Cells(1,1), Cells(2,2)).Value = 1",
    "Application.Max(1, 2)": "Dim x\nx = Application.Max(1, 2)",
    "Workbooks.Open": 'Workbooks.Open "x.xlsx"',
    "ActiveSheet.Cells.Clear": "ActiveSheet.Cells.Clear",
}

# VBA that parses but stops the run with a RuntimeError whose message holds the text given.
NOT_SUPPORTED = "is not supported"
NO_SUCH_MEMBER = "Object doesn't support this property or method"
BLOCKED = "SECURITY: blocked external VBA effect"
VBA_RUNTIME_ERRORS = {
    "WorksheetFunction.VLookup": ('Dim x\nx = WorksheetFunction.VLookup(1, Range("A1:B2"), 2, False)',
                                  "is not implemented"),
    "Range.Find": ('Range("A1:A3").Find "x"', NOT_SUPPORTED),
    'Range("A1:A3").Find "x"': ('Range("A1:A3").Find "x"', NOT_SUPPORTED),
    "Range.HasFormula": ('Dim x\nx = Range("A1").HasFormula', NOT_SUPPORTED),
    "Range.RemoveDuplicates": ('Range("A1:A3").RemoveDuplicates Columns:=1', NOT_SUPPORTED),
    'Intersect(Range("A1:B2"), Range("B2"))': ('Dim r\nSet r = Intersect(Range("A1:B2"), Range("B2"))', NOT_SUPPORTED),
    "Application.Intersect": ('Dim r\nSet r = Application.Intersect(Range("A1:B2"), Range("B2"))', NOT_SUPPORTED),
    "Randomize": ("Randomize", "statement not supported"),
    "Range.Replace": ('Range("A1:A3").Replace "a", "b"', NOT_SUPPORTED),
    "Range.Merge": ('Range("A1:B1").Merge', NOT_SUPPORTED),
    "Range.FormulaR1C1": ('Range("A1").FormulaR1C1 = "=1+1"', NOT_SUPPORTED),
    "Worksheet.Copy": ("ActiveSheet.Copy", NOT_SUPPORTED),
    "ActiveSheet.Sort": ("ActiveSheet.Sort.SortFields.Clear", NOT_SUPPORTED),
    "Stop": ("Stop", "statement not supported: Stop"),
    "GoSub Done": ("x = 1\nGoSub Done\nExit Sub\nDone:\nx = 2\nReturn",
                   "statement not supported: GoSub Done (GoSub and Return are not supported: call a Sub instead)"),
    "Return": ("On Error Resume Next\nReturn", "statement not supported: Return"),
    "Debug.Foo": ("Debug.Foo", "statement not supported: Debug.Foo"),
    "Sheets.Foo": ("Sheets.Foo", "statement not supported: Sheets.Foo"),
    "Frobnicate 1": ("Frobnicate 1", "Sub or Function not defined"),
    'Range("A1").Frobble': ('Range("A1").Frobble', NO_SUCH_MEMBER),
    "With ActiveSheet.Sort": ("With ActiveSheet.Sort\n.SortFields.Clear\nEnd With",
                              "statement not supported: With ActiveSheet.Sort"),
    'Application.Run "Other"': ('Application.Run "Other"', NOT_SUPPORTED),
    "Application.Goto Cells(2, 2)": ("Application.Goto Cells(2, 2)", NOT_SUPPORTED),
    "x = Application.ScreenUpdating": ("Dim x\nx = Application.ScreenUpdating", NOT_SUPPORTED),
    'Range("A1").Font.Shadow = True': ('Range("A1").Font.Shadow = True', NOT_SUPPORTED),
    "Interior.ColorIndex = xlNone": ('Range("A1").Interior.ColorIndex = xlNone', NOT_SUPPORTED),
    'Set b = Range("A1").Borders(xlEdgeLeft)': ('Dim b\nSet b = Range("A1").Borders(xlEdgeLeft)', NOT_SUPPORTED),
    "Set c = GetC()": ("Dim c\nSet c = GetC()\nEnd Sub\nFunction GetC()\nSet GetC = New Collection\nEnd Function\n"
                       "Sub Unused()", "does not return an object"),
    'InStr(1, "abc", "b", Compare:=1)': ('Dim x\nx = InStr(1, "abc", "b", Compare:=1)',
                                         "named argument 'compare' is only valid in a procedure call"),
    "Foo.Bar = 1": ("Foo.Bar = 1", "Object required"),
    "x = y + 1": ("x = y + 1", "Undefined variable: 'y'"),
    "Orientation:=2": ('Range("A1:A2").Sort Key1:=Range("A1"), Orientation:=2', "left to right"),
    "MatchCase:=True": ('Range("A1:A2").Sort Key1:=Range("A1"), MatchCase:=True', "case-sensitive"),
    'Range("A2").Address(False, False, xlR1C1)': ('Dim x\nx = Range("A2").Address(False, False, xlR1C1)',
                                                  "needs RelativeTo"),
    'Range("A2").Address(External:=True)': ('Dim x\nx = Range("A2").Address(External:=True)', "external form"),
    'Range("A:A")': ('Range("A:A").Value = 1', "invalid address 'A:A'"),
    'Range("A1").Offset(1, 0).Delete': ('Range("A1").Offset(1, 0).Delete', NOT_SUPPORTED),
    'Range("A1,C1").Formula = "=B1"': ('Range("A1,C1").Formula = "=B1"', NOT_SUPPORTED),
    'WorksheetFunction.Sum(Range("A1,C1"))': ('Dim x\nx = WorksheetFunction.Sum(Range("A1,C1"))', NOT_SUPPORTED),
    'Range("A1,A3").Delete': ('Range("A1,A3").Delete', NOT_SUPPORTED),
    'Range("A1,A3").EntireRow.Insert': ('Range("A1,A3").EntireRow.Insert', NOT_SUPPORTED),
    'Union(Range("A1"), Range("B2")).Copy': ('Dim u As Range\nSet u = Union(Range("A1"), Range("B2"))\nu.Copy',
                                            NOT_SUPPORTED),
    "ListObjects": ("Dim x\nx = ActiveSheet.ListObjects.Count", NOT_SUPPORTED),
    "Shapes": ("Dim x\nx = ActiveSheet.Shapes.Count", NOT_SUPPORTED),
    "ChartObjects": ("Dim x\nx = ActiveSheet.ChartObjects.Count", NOT_SUPPORTED),
    "PivotTables": ("Dim x\nx = ActiveSheet.PivotTables.Count", NOT_SUPPORTED),
    "DataOption1:=1": ('Range("A1:A2").Sort Key1:=Range("A1"), DataOption1:=1', "texts as numbers"),
    "Shell": ('Shell "ls"', BLOCKED),
    "Open … For Output": ('Open "x.txt" For Output As #1', BLOCKED),
    "Kill": ('Kill "x.txt"', BLOCKED),
    "ThisWorkbook.Save": ("ThisWorkbook.Save", BLOCKED),
    "CreateObject": ('Dim f\nSet f = CreateObject("Scripting.FileSystemObject")', BLOCKED),
    "Scripting.FileSystemObject": ('Dim f\nSet f = CreateObject("Scripting.FileSystemObject")', BLOCKED),
    "VBScript.RegExp": ('Dim f\nSet f = CreateObject("VBScript.RegExp")', BLOCKED),
}

# What the README says does work, next to what it refuses: these must run.
VBA_RUNS = {
    "Application.ScreenUpdating = False": "Application.ScreenUpdating = False",
    "DoEvents": "DoEvents",
    "total = 0": "total = 0",
    "Beep": "Beep",
    'Range("A1").Font.Bold = True': 'Range("A1").Font.Bold = True',
    'Range("A1").Style = "Normal"': 'Range("A1").Style = "Normal"',
    "Is Nothing": "Dim c\nSet c = New Collection\nIf Not c Is Nothing Then c.Add 1",
    ".EntireRow.Delete": 'Range("A2").Value = 1\nRange("A1").Offset(1, 0).EntireRow.Delete',
    'Range("A2").Delete': 'Range("A2").Delete',
    'Range("Sheet2!$A$1,Sheet2!C1").Value = 5': 'Worksheets.Add\nActiveSheet.Name = "Sheet2"\nRange("Sheet2!$A$1,Sheet2!C1").Value = 5',
    "Scripting.Dictionary": 'Dim d\nSet d = CreateObject("Scripting.Dictionary")\nd("a") = 1',
    'With Range("A1").Font': 'With Range("A1").Font\n.Bold = True\nEnd With',
    'Range("A1").Borders(xlEdgeBottom).LineStyle = xlContinuous': 'Range("A1").Borders(xlEdgeBottom).LineStyle = xlContinuous',
    "ActiveWindow.Zoom = 80": "ActiveWindow.Zoom = 80",
    "Application.Calculate": "Application.Calculate",
    "Cells.ClearContents": "Cells.ClearContents",
    'Set f = Cells.Find("x")': 'Dim f\nRange("B2").Value = "x"\nSet f = Cells.Find("x")\nf.Value = "y"',
    "Set f = Cells.Find(What:=...)": 'Dim f\nRange("B2").Value = "x"\nSet f = Cells.Find(What:="x")\nf.Value = "y"',
}

# Extensions refused on load and on save.
EXTENSIONS = [".xls", ".xlsb", ".xltx", ".xltm", ".xlam", ".fods", ".csv"]

# Names of the API and of the README itself, checked elsewhere or not constructs at all.
NAMES = {"tests/scripts/readme_limits_test.py", "set_cell_formula", "WorksheetFunction", "Application.F",
         "Range(...)", "recalculate()", "run_and_save", "run", "create_stream_bounded", "datetime", "undo()",
         "Calculate", "open_stream", "create_stream", "max_pending_bytes", "set_cell", "Decimal", "[1, 2]",
         "sheet_names()", "sheet_display_names()", "df.astype(object).where(df.notna(), None)", "Range.Sort",
         "Cells", "load_workbook", "UnsupportedFormulaWarning"}


def readme_section():
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        text = f.read()
    start = text.index("## What it does not do")
    end = text.index("\n## ", start + 1)
    return text[start:end]


def code_spans(section):
    # A span may be broken over two lines of the list: join continuation lines first.
    return re.findall(r"`([^`]+)`", re.sub(r"\n +", " ", section))


def write_package(path, *, chart_sheet):
    """A one-sheet workbook whose B1 holds =A1*2 with a stale stored value, and a chart sheet if asked."""
    main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    chart = f'<sheet name="Chart1" sheetId="2" r:id="rId2"/>' if chart_sheet else ""
    chart_rel = f'<Relationship Id="rId2" Type="{rel}/chartsheet" Target="chartsheets/sheet1.xml"/>' \
        if chart_sheet else ""
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("xl/workbook.xml", f'<workbook xmlns="{main}" xmlns:r="{rel}"><sheets>'
                                      f'<sheet name="Data" sheetId="1" r:id="rId1"/>{chart}</sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels",
                   f'<Relationships><Relationship Id="rId1" Type="{rel}/worksheet" '
                   f'Target="worksheets/sheet1.xml"/>{chart_rel}</Relationships>')
        z.writestr("xl/worksheets/sheet1.xml", f'<worksheet xmlns="{main}"><sheetData><row r="1">'
                                               '<c r="A1"><v>1</v></c><c r="B1"><f>A1*2</f><v>99</v></c>'
                                               '</row></sheetData></worksheet>')
        if chart_sheet:
            z.writestr("xl/chartsheets/sheet1.xml", f'<chartsheet xmlns="{main}"/>')


def macro(body):
    return "Sub Main()\n" + body + "\nEnd Sub\n"


def formula_value(vm, formula):
    vm.set_cell_formula(5, 5, formula)
    vm.recalculate()
    value = vm.get_cell(5, 5)
    return value.code if isinstance(value, vorpane.ExcelError) else value


def check(failures):
    section = readme_section()
    spans = code_spans(section)
    tables = [FORMULAS_REFUSED, FORMULA_RESULTS, VBA_SYNTAX_ERRORS, VBA_RUNTIME_ERRORS, VBA_RUNS]
    known = set(NAMES).union(UNKNOWN_BUILTINS, EXTENSIONS, *tables)
    for span in spans:
        if span not in known:
            failures.append(f"README example `{span}` is not tried by this check: add it to a table")
    for example in known:
        if example not in spans:
            failures.append(f"`{example}` is tried here but the README no longer shows it: remove it")
    for name in BUILTINS + UNAVAILABLE_FUNCTIONS:
        if name not in section:
            failures.append(f"{name} is checked here but not named in the README")

    vm = vorpane.Vm()
    vm.set_cell(1, 1, 2)
    for example, (formula, message) in FORMULAS_REFUSED.items():
        try:
            vm.set_cell_formula(5, 5, formula)
            failures.append(f"formula {formula} ({example}) is accepted now")
        except ValueError as e:
            if str(e) != message:
                failures.append(f"formula {formula} ({example}) is refused with {str(e)!r}, not {message!r}")
    # The messages the Formulas paragraph quotes before its list are those the formulas give.
    intro = section[section.index("**Formulas.**"):section.index("\n- ", section.index("**Formulas.**"))]
    for message in re.findall(r'"([^"]+)"', re.sub(r"\s*\n\s*", " ", intro)):
        if message not in (m for _, m in FORMULAS_REFUSED.values()):
            failures.append(f"README quotes the message {message!r}, which no refused formula gives")
    for example, (formula, want) in FORMULA_RESULTS.items():
        got = formula_value(vm, formula)
        if got != want:
            failures.append(f"formula {formula} gives {got!r}, the README says {want!r}")
    for name in UNAVAILABLE_FUNCTIONS:
        got = formula_value(vm, f"={name}(1/0)")
        if got != "#N/A":
            failures.append(f"{name} gives {got!r}, the README says #N/A")

    for name in BUILTINS:
        try:
            vorpane.run_macro(macro(f"Dim x\nx = {name}()"), "Main")
        except RuntimeError as e:
            if "Unknown VBA function" in str(e):
                failures.append(f"builtin {name} is listed as built but is unknown")
        except SyntaxError as e:
            failures.append(f"builtin {name} does not parse: {e}")
    for call in UNKNOWN_BUILTINS:
        try:
            vorpane.run_macro(macro(f"Dim x\nx = {call}"), "Main")
            failures.append(f"builtin {call} runs now")
        except RuntimeError as e:
            if "Unknown VBA function" not in str(e):
                failures.append(f"builtin {call} fails with {e!r}, not as an unknown function")
    for example, body in VBA_SYNTAX_ERRORS.items():
        try:
            vorpane.run_macro(macro(body), "Main")
            failures.append(f"VBA {example} runs now")
        except SyntaxError:
            pass
        except RuntimeError as e:
            failures.append(f"VBA {example} parses now (fails at run time: {e})")
    for example, (body, message) in VBA_RUNTIME_ERRORS.items():
        try:
            vorpane.run_macro(macro(body), "Main")
            failures.append(f"VBA {example} runs now")
        except SyntaxError as e:
            failures.append(f"VBA {example} is a SyntaxError ({e}), the README says a run-time error")
        except RuntimeError as e:
            if message not in str(e):
                failures.append(f"VBA {example} fails with {e!r}, not {message!r}")
    for example, body in VBA_RUNS.items():
        try:
            vorpane.run_macro(macro(body), "Main")
        except (SyntaxError, RuntimeError) as e:
            failures.append(f"VBA {example} no longer runs: {e}")

    # Formulas keep their values while a macro runs, Calculate included.
    cells = vorpane.run_macro(macro('Range("A1").Value = 1\nRange("A2").Formula = "=A1*2"\nRange("A1").Value = 5\n'
                                    'Calculate\nRange("A3").Value = Range("A2").Value'), "Main")
    if cells.get((3, 1)) != 2:
        failures.append(f"a macro now sees recalculated formulas (A3 is {cells.get((3, 1))!r})")

    with tempfile.TemporaryDirectory() as folder:
        for ext in EXTENSIONS:
            path = os.path.join(folder, "book" + ext)
            with zipfile.ZipFile(path, "w") as z:
                z.writestr("content.xml", "<x/>")
            try:
                vorpane.load_workbook(path)
                failures.append(f"{ext} loads now")
            except OSError as e:
                if "unsupported input extension" not in str(e):
                    failures.append(f"{ext} load fails with {e!r}")
            try:
                vorpane.Vm().save_workbook(os.path.join(folder, "out" + ext))
                failures.append(f"{ext} saves now")
            except OSError:
                pass
        # A chart sheet beside a worksheet refuses the load; a formula's stored value stays until
        # recalculate().
        book = os.path.join(folder, "book.xlsx")
        write_package(book, chart_sheet=True)
        try:
            vorpane.load_workbook(book)
            failures.append("a workbook with a chart sheet loads now")
        except OSError:
            pass
        write_package(book, chart_sheet=False)
        loaded = vorpane.load_workbook(book)
        if loaded.get_cell(1, 2) != 99:
            failures.append(f"loading recalculates now (B1 is {loaded.get_cell(1, 2)!r}, stored 99)")
        ods = os.path.join(folder, "book.ods")
        vorpane.Vm().save_workbook(ods)
        try:
            vorpane.open_stream(ods)
            failures.append("open_stream reads an .ods file now")
        except OSError:
            pass
        with vorpane.create_stream(os.path.join(folder, "s.xlsx")) as writer:
            if writer.max_pending_bytes != 64 * 1024 * 1024:
                failures.append(f"create_stream holds {writer.max_pending_bytes} bytes, the README says 64 MiB")

    try:
        vm.set_cell(1, 1, [1, 2])
        failures.append("set_cell takes a list now")
    except TypeError:
        pass
    vm.set_cell(1, 1, decimal.Decimal("1.5"))
    if vm.get_cell(1, 1) != 1.5:
        failures.append(f"set_cell of a Decimal gives {vm.get_cell(1, 1)!r}, the README says a float")
    vm.set_sheet("Zeta")
    vm.set_sheet("Alpha")
    if vm.sheet_names() != ["alpha", "sheet1", "zeta"]:
        failures.append(f"sheet_names() gives {vm.sheet_names()}, the README says sorted lower-cased keys")
    if vm.sheet_display_names() != ["Sheet1", "Zeta", "Alpha"]:
        failures.append(f"sheet_display_names() gives {vm.sheet_display_names()}, the README says the names "
                        "as shown, in tab order")
    try:
        import pandas
    except ImportError:
        return
    frame = pandas.DataFrame({"when": pandas.to_datetime([None]), "n": pandas.array([None], dtype="Int64")})
    df = frame
    vm.set_range("A1:B1", df.astype(object).where(df.notna(), None).values.tolist())
    if vm.get_range("A1:B1") != [[None, None]]:
        failures.append("the README's pandas idiom no longer writes missing values as empty cells")


def main():
    failures = []
    check(failures)
    for f in failures:
        print("README limits:", f, file=sys.stderr)
    print(f"README limits: {'FAILED' if failures else 'ok'} ({len(failures)} problem(s))")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
