"""The VBA builtin functions through run_macro: each expression is assigned to x in a macro, whose
value and TypeName are written to the sheet; failures are read back through On Error (Err.Number
and Err.Description) or, for budget failures that On Error never traps, as the raised message."""

import datetime
import math

import pytest

import vorpane

NAN = float("nan")


def run(body, procedures=""):
    return vorpane.run_macro(f"Sub Main()\n{body}\nEnd Sub\n{procedures}\n", "Main")


def value_of(expr, prelude="", procedures=""):
    cells = run(f"{prelude}\nx = {expr}\nIf TypeName(x) = \"String\" Then Cells(1, 1).Value = \"'\" & x Else Cells(1, 1).Value = x\nCells(1, 2).Value = TypeName(x)", procedures)
    return cells.get((1, 1)), cells[(1, 2)]


def failure_of(expr, prelude="", procedures=""):
    cells = run(f"{prelude}\nOn Error Resume Next\nx = {expr}\nCells(1, 1).Value = Err.Number\n"
                "Cells(1, 2).Value = Err.Description", procedures)
    return cells.get((1, 1)), cells.get((1, 2))


def same(actual, expected):
    if isinstance(expected, float) and math.isnan(expected):
        return isinstance(actual, float) and math.isnan(actual)
    return actual == expected and type(actual) is type(expected)


def check_values(cases):
    for expr, expected, type_name in cases:
        value, name = value_of(expr)
        assert same(value, expected) and name == type_name, (expr, value, name)


def check_failures(cases):
    for expr, number, message in cases:
        assert failure_of(expr) == (number, message), expr


def test_conversions_and_numbers():
    check_values([
        ("Int(-2.5)", -3, "Double"), ("Fix(-2.5)", -2, "Double"), ("Int(True)", -1, "Integer"),
        ('Int(CDbl("1e300"))', 1e300, "Double"), ("Fix(2.7)", 2, "Double"), ("Int(Len(\"ab\"))", 2, "Long"),
        ("Abs(-3)", 3, "Integer"), ("Abs(-2.5)", 2.5, "Double"),
        ("Sgn(-0.1)", -1, "Integer"), ("Sgn(0)", 0, "Integer"),
        ("Sqr(16)", 4.0, "Double"),
        ("CInt(2.5)", 2, "Integer"), ("CInt(3.5)", 4, "Integer"), ("CInt(-2.5)", -2, "Integer"),
        ("CByte(255)", 255, "Byte"), ("CLng(-2147483648)", -2147483648, "Long"), ('CLng("12")', 12, "Long"),
        ('CDbl("1.5")', 1.5, "Double"), ("CSng(5)", 5.0, "Single"), ("CDbl(True)", -1.0, "Double"),
        ('CBool(" TRUE ")', True, "Boolean"), ('CBool("false")', False, "Boolean"), ('CBool("2")', True, "Boolean"),
        ("CBool(0)", False, "Boolean"),
        ("CStr(1.5)", "1.5", "String"), ("CStr(True)", "True", "String"),
        ("Len(CStr(Empty))", 0, "Long"),
        ("Str(5)", " 5", "String"), ("Str(-5)", "-5", "String"), ("Str(True)", "True", "String"),
        ('Str("abc")', "abc", "String"),
        ("Round(2.5)", 2, "Double"), ("Round(3.5)", 4, "Double"), ("Round(2.25, 1)", 2.2, "Double"),
        ("Round(1234.5678, 2)", 1234.57, "Double"),
        # A count whose scale is no longer finite leaves the number unchanged (it gave NaN).
        ("Round(1.5, 400)", 1.5, "Double"), ('Round(CDbl("1e300"), 10)', 1e300, "Double"),
        ("Round(0, 400)", 0, "Integer"),
        ('Val("12abc")', 12, "Double"), ('Val("1.5e3")', 1500, "Double"), ('Val(".5")', 0.5, "Double"),
        ('Val("-.5")', -0.5, "Double"), ('Val("12.")', 12, "Double"), ('Val(".")', 0, "Double"), ('Val("")', 0, "Double"),
        ('Val("&H10")', 16, "Double"), ('Val("1 000")', 1000, "Double"), ('Val(Chr(160) & " -3x")', -3, "Double"),
        ("Val(True)", 0, "Double"), ("Val(2.5)", 2.5, "Double"),
    ])


def test_conversion_failures():
    check_failures([
        ("CInt(40000)", 6, "Overflow"),
        ("CByte(-1)", 6, "Overflow"),
        ("CLng(2147483648)", 6, "Overflow"),
        ('CInt("1x")', 13, "Type mismatch"),
        ('CBool("yes")', 13, "Type mismatch"),
        ("CStr(Null)", 94, "Invalid use of Null"),
        ("Round(1.5, -1)", 5, "Invalid procedure call or argument"),
        ("Int(Null)", 94, "Invalid use of Null"),
        ("Abs(Array(1))", 13, "Type mismatch"),
    ])


def test_strings():
    check_values([
        ('Len("abc", 5)', 3, "Long"), ("Len(12)", 2, "Long"), ("IsNull(Len(Null))", True, "Boolean"),
        ("Len(Empty)", 0, "Long"),
        ("Len(True)", 4, "Long"), ("Len(Date)", 10, "Long"), ('Len("h\u00e9llo\U0001F600")', 6, "Long"),
        ('Mid("abcdef", 1, 2)', "ab", "String"), ('Mid("abcdef", 10)', "", "String"),
        ('Mid("abcdef", 2, 0)', "", "String"),
        ('Mid("abcdef", 3)', "cdef", "String"),
        ('Mid("a\u00f1b\U0001F600c", 2, 3)', "\u00f1b\U0001F600", "String"),
        ('Left("abc", 10)', "abc", "String"), ('Left("abc", 0)', "", "String"),
        # Null in, Null out.
        ("IsNull(Left(Null, 1))", True, "Boolean"), ("IsNull(Right(Null, 1))", True, "Boolean"),
        ("IsNull(Mid(Null, 1))", True, "Boolean"), ("IsNull(Trim(Null))", True, "Boolean"),
        ("IsNull(UCase(Null))", True, "Boolean"), ("IsNull(LCase(Null))", True, "Boolean"),
        ('Left("\U0001F600x", 1)', "\U0001F600", "String"),
        ('Right("abcdef", 2)', "ef", "String"), ('Right("h\u00e9llo", 4)', "\u00e9llo", "String"),
        ('Right("ab", 5)', "ab", "String"),
        # Only spaces go: tabs, line breaks and the no-break space stay, as in VBA.
        ('Trim(vbTab & " x " & vbCrLf)', "\t x \r\n", "String"), ('Trim(" " & Chr(160) & "x ")', "\u00a0x", "String"),
        ('LTrim(vbLf & " x")', "\n x", "String"), ('RTrim("x " & vbTab)', "x \t", "String"),
        ('LTrim("  x  ")', "x  ", "String"), ('RTrim("  x  ")', "  x", "String"), ('Trim("   ")', "", "String"),
        ('UCase("stra\u00dfe")', "STRASSE", "String"), ('LCase("\u00c0B")', "\u00e0b", "String"),
        ("UCase(12)", "12", "String"),
        ('InStr("Hello", "l")', 3, "Long"), ('InStr(2, "abcabc", "a")', 4, "Long"),
        ('InStr(10, "abc", "a")', 0, "Long"),
        ('InStr(5, "abc", "")', 5, "Long"), ('InStr(1, "abc", "B", 1)', 2, "Long"),
        ('InStr(1, "a\u00f1b\U0001F600c", "\U0001F600C", 1)', 4, "Long"),
        ('InStr(1, "\u00c9clair", "\u00e9", 1)', 1, "Long"), ('InStr(3, "\u00e9\u00e9\u00e9", "\u00c9", 1)', 3, "Long"),
        ('InStr("abc", "cd")', 0, "Long"),
        ('Replace("aaa", "aa", "b")', "ba", "String"), ('Replace("abc", "", "x")', "abc", "String"),
        ('Replace("aBc", "b", "x")', "aBc", "String"), ('Replace("a-b-c", "-", "--")', "a--b--c", "String"),
        ('Join(Split("a,b,,c", ","), "|")', "a|b||c", "String"), ('UBound(Split("a,b,,c", ","))', 3, "Long"),
        ('UBound(Split("a b"))', 1, "Long"),
        ('Join(Array(1, True, Null), "-")', "1-True-", "String"), ('Join("x")', "x", "String"),
        ('Join(Array("a", "b"))', "a b", "String"), ("Join(Array())", "", "String"),
        ("Chr(65)", "A", "String"), ("Chr(233)", "\u00e9", "String"), ("Chr(65.5)", "B", "String"),
        ('Asc("\u00e9")', 233, "Integer"), ('Asc("\U0001F600x")', 128512, "Long"),
    ])
    cells = run("Dim a(1, 1)\na(0, 0) = 1: a(0, 1) = 2: a(1, 0) = 3: a(1, 1) = 4\nCells(1, 1).Value = Join(a, \",\")")
    assert cells[(1, 1)] == "1,2,3,4"


def test_replace_start_and_count():
    # The text before start is dropped; count -1 replaces every occurrence, 0 none.
    check_values([
        ('Replace("a-a-a", "a", "b", 1, 1)', "b-a-a", "String"), ('Replace("a-a-a", "a", "b", 1, 2)', "b-b-a", "String"),
        ('Replace("a-a-a", "a", "b", 1, -1)', "b-b-b", "String"), ('Replace("a-a-a", "a", "b", 1, 0)', "a-a-a", "String"),
        ('Replace("a-a-a", "a", "b", 1, 9)', "b-b-b", "String"),
        ('Replace("abcabc", "b", "x", 3)', "caxc", "String"), ('Replace("abcabc", "b", "x", 2, 1)', "xcabc", "String"),
        ('Replace("abc", "b", "x", 4)', "", "String"), ('Replace("abc", "", "x", 2)', "bc", "String"),
        ('Replace("\u00e9\U0001F600\u00e9\u00e9", "\u00e9", "e", 2, 1)', "\U0001F600e\u00e9", "String"),
        ('Replace("aaaa", "aa", "b", 1.5, 1)', "ba", "String"),  # 1.5 rounds to 2 (half to even)
    ])


def test_split_limit_and_empty_delimiter():
    check_values([
        ('UBound(Split("a,b,c", ",", 2))', 1, "Long"), ('Join(Split("a,b,c", ",", 2), "|")', "a|b,c", "String"),
        ('Join(Split("a,b,c", ",", 1), "|")', "a,b,c", "String"), ('Join(Split("a,b,c", ",", -1), "|")', "a|b|c", "String"),
        ('Join(Split("a,b,c", ",", 9), "|")', "a|b|c", "String"), ('UBound(Split("a,b,c", ",", 0))', -1, "Long"),
        ('Join(Split("a,,", ",", 2), "|")', "a|,", "String"),
        ('UBound(Split("abc", ""))', 0, "Long"), ('Join(Split("abc", ""), "|")', "abc", "String"),
        ('Join(Split("\u00e9\U0001F600", ""), "|")', "\u00e9\U0001F600", "String"),
        ('UBound(Split(""))', -1, "Long"), ('UBound(Split("", ","))', -1, "Long"), ('LBound(Split(""))', 0, "Long"),
    ])


def test_string_failures():
    check_failures([
        # Chr takes the codes 0 to 255 (ChrW the others): VBA's error 5 outside.
        ("Chr(256)", 5, "Invalid procedure call or argument"),
        ("Chr(-1)", 5, "Invalid procedure call or argument"),
        ("Chr(55296)", 5, "Invalid procedure call or argument"),
        ("Chr(10000000000)", 5, "Invalid procedure call or argument"),
        # Lengths below 0, a start or InStr position below 1 and Asc of nothing: VBA's error 5.
        ('Asc("")', 5, "Invalid procedure call or argument"),
        ('Mid("abcdef", 0, 2)', 5, "Invalid procedure call or argument"),
        ('Mid("abcdef", 2, -1)', 5, "Invalid procedure call or argument"),
        ('Left("abc", -1)', 5, "Invalid procedure call or argument"),
        ('Right("abc", -1)', 5, "Invalid procedure call or argument"),
        ('InStr(0, "abc", "b")', 5, "Invalid procedure call or argument"),
        ('Mid("abc", "x")', 13, "Type mismatch"),
        ('InStr("a", "abc", "b")', 13, "Type mismatch"),
        ('Replace("abc", "b", "x", 0)', 5, "Invalid procedure call or argument"),
        ('Replace("abc", "b", "x", 1, -2)', 5, "Invalid procedure call or argument"),
        ('Split("a,b", ",", -2)', 5, "Invalid procedure call or argument"),
    ])


TOO_FEW = [
    ("Abs()", "Abs requires 1 argument"), ("Asc()", "Asc requires 1 argument"),
    ("CBool()", "CBool requires 1 argument"),
    ("CByte()", "CByte/CInt/CLng requires 1 argument"), ("CInt()", "CByte/CInt/CLng requires 1 argument"),
    ("CLng()", "CByte/CInt/CLng requires 1 argument"), ("CDbl()", "CDbl requires 1 argument"),
    ("CSng()", "CDbl requires 1 argument"), ("Chr()", "Chr requires 1 argument"),
    ("CStr()", "CStr requires 1 argument"),
    ("Fix()", "Fix requires 1 argument"), ("Format()", "Format requires at least 1 argument"),
    ("IIf(1, 2)", "IIf requires 3 arguments"), ('InStr("a")', "InStr requires at least 2 arguments"),
    ("Int()", "INT requires 1 argument"), ("IsMissing()", "IsMissing requires 1 argument"),
    ("IsMissing(1, 2)", "IsMissing requires 1 argument"), ("IsObject()", "IsObject requires 1 argument"),
    ("IsObject(a, b)", "IsObject requires 1 argument"), ("Join()", "Join requires at least 1 argument"),
    ("LBound()", "LBound requires 1 argument"), ("LCase()", "LCase requires 1 argument"),
    ('Left("a")', "Left requires 2 arguments"), ("Len()", "Len requires 1 argument"),
    ("LTrim()", "LTrim requires 1 argument"),
    ('Mid("a")', "Mid requires at least 2 arguments"), ('Replace("a", "b")', "Replace requires at least 3 arguments"),
    ('Right("a")', "Right requires 2 arguments"), ("Round()", "Round requires 1 argument"),
    ("RTrim()", "RTrim requires 1 argument"), ("Sgn()", "Sgn requires 1 argument"),
    ("Split()", "Split requires at least 1 argument"),
    ("Sqr()", "Sqr requires 1 argument"), ("Str()", "Str requires 1 argument"), ("Trim()", "Trim requires 1 argument"),
    ("TypeName()", "TypeName requires 1 argument"), ("UBound()", "UBound requires 1 argument"),
    ("UCase()", "UCase requires 1 argument"), ("Val()", "Val requires 1 argument"),
    ("VarType()", "VarType requires 1 argument"),
]


def test_too_few_arguments():
    check_failures([(expr, 1004, message) for expr, message in TOO_FEW])


def test_arguments_are_evaluated_before_the_arity_check():
    # The failing argument wins over the missing second one.
    assert failure_of('Left(1 / 0)') == (11, "Division by zero")


def test_no_other_library_function_is_a_builtin():
    for expr, name in [('StrReverse("ab")', "strreverse"), ("Hex(3)", "hex"), ("CDate(1)", "cdate")]:
        with pytest.raises(RuntimeError) as info:
            run(f"x = {expr}")
        assert info.value.args == (f"Unknown VBA function: '{name}'",)


def test_a_program_function_shadows_a_builtin():
    assert value_of('Len("abc")', procedures="Function Len(s)\nLen = 99\nEnd Function") == (99, "Integer")


ARRAY_PRELUDE = "Dim a(1 To 3, 0 To 4)\nDim c(1 To 5) As Collection"


def test_arrays_and_bounds():
    cases = [
        ("UBound(Array())", -1), ("LBound(Array())", 0), ("UBound(Array(1, 2, 3))", 2),
        ("UBound(a, 2)", 4), ("LBound(a)", 1), ("UBound(a)", 3), ('UBound(a, "2")', 4),
        # An object array is read by name, never evaluated.
        ("UBound(c)", 5), ("LBound(c)", 1), ("IsArray(c)", True),
        ("IsArray(Array())", True), ("IsArray(5)", False), ("IsArray()", False),
    ]
    for expr, expected in cases:
        assert value_of(expr, ARRAY_PRELUDE)[0] == expected, expr
    for expr in ["UBound(a, 3)", "UBound(a, 0)", "LBound(a, -1)", "UBound(c, 2)", "LBound(c, 0)"]:
        assert failure_of(expr, ARRAY_PRELUDE) == (9, "Subscript out of range"), expr
    assert failure_of("UBound(5)") == (13, "Type mismatch")
    assert failure_of('LBound("x")') == (13, "Type mismatch")
    assert failure_of('UBound(a, "x")', ARRAY_PRELUDE) == (13, "Type mismatch")


def test_bound_dimension_of_a_bare_name_is_evaluated_twice():
    counter = "Dim n\nFunction D()\nn = n + 1\nD = 1\nEnd Function"
    for first, calls in [("a", 2), ("c", 1), ("Array(1, 2)", 1)]:
        cells = vorpane.run_macro(f"{counter}\nSub Main()\n{ARRAY_PRELUDE}\nx = UBound({first}, D())\n"
                                  "Cells(1, 1).Value = n\nEnd Sub\n", "Main")
        assert cells[(1, 1)] == calls, first


def test_type_inspection():
    record = "Type P\nf As Long\nEnd Type\n"
    prelude = ("Dim p As P\nSet o = Nothing\nDim c(1 To 2) As Collection\nv = 5\nDim la(2) As Long, sa() As String, va(1)\n"
               'Set k = New Collection\nk.Add New Collection\nk.Add 5\nSet d = CreateObject("Scripting.Dictionary")\n'
               'd.Add "a", k\nd.Add "b", 1')
    procedures = "Function MakeColl() As Collection\nErr.Raise 1000, , \"called\"\nEnd Function"
    cases = [
        ("IsEmpty()", True), ("IsEmpty(Empty)", True), ('IsEmpty("")', False), ("IsNull()", False),
        ("IsNull(Null)", True),
        ('IsNumeric("1e5")', True), ('IsNumeric(" 12 ")', True), ("IsNumeric(True)", True), ("IsNumeric(Empty)", True),
        ('IsNumeric("")', False), ('IsNumeric("12a")', False), ('IsNumeric(Chr(160) & "3")', True),
        ("IsNumeric(Date)", False),
        ("IsNumeric()", False),
        # IsObject calls no Function and reads no name: MakeColl would fail, nosuch is not defined.
        ("IsObject(o)", True), ("IsObject(v)", False), ("IsObject(nosuch)", False), ("IsObject(MakeColl())", True),
        ("IsObject(c(1))", True), ("IsObject(1 + 1)", False),
        # The object forms are objects, as VBA passes them.
        ('IsObject(Range("A1"))', True), ("IsObject(ActiveSheet)", True), ("IsObject(Nothing)", True),
        ('IsObject(Worksheets("Sheet1"))', True), ("IsObject(Sheets(1))", True), ("IsObject(Cells(1, 2))", True),
        ("IsObject(Cells(1, 2).Value)", False), ('IsObject(Range("A1").Value)', False),
        # An element of a Collection or a Dictionary is read to tell, whichever form reads it.
        ("IsObject(k(1))", True), ("IsObject(k.Item(1))", True), ("IsObject(k(2))", False),
        ("IsObject(k.Item(2))", False), ('IsObject(d("a"))', True), ('IsObject(d.Item("b"))', False),
        ("TypeName(k.Item(1))", "Collection"), ("TypeName(k.Item(2))", "Integer"), ('TypeName(d.Item("a"))', "Collection"),
        ("TypeName(5)", "Integer"), ("TypeName(5&)", "Long"), ("TypeName(2.5)", "Double"), ('TypeName("")', "String"), ("TypeName(True)", "Boolean"),
        ("TypeName(Date)", "Date"), ("TypeName(Empty)", "Empty"), ("TypeName(Null)", "Null"), ("TypeName(p)", "Object"),
        ("TypeName(Array())", "Variant()"), ("TypeName(Split(\"a\"))", "Variant()"),
        # an array declared with an element type names it
        ("TypeName(la)", "Long()"), ("TypeName(sa)", "String()"), ("TypeName(va)", "Variant()"),
        ("VarType(la)", 8195), ("VarType(sa)", 8200), ("VarType(va)", 8204),
        ("VarType(5)", 2), ("VarType(5&)", 3), ("VarType(CByte(1))", 17), ("VarType(CCur(1))", 6), ("VarType(CSng(1))", 4), ("VarType(2.5)", 5), ('VarType("")', 8), ("VarType(True)", 11), ("VarType(Date)", 7),
        ("VarType(Empty)", 0), ("VarType(Null)", 1), ("VarType(Array(1))", 8204), ("VarType(p)", 0),
        # An object is vbObject, Nothing included; a Range the type of its value; Cells(r, c) a Range.
        ("VarType(Nothing)", 9), ("VarType(o)", 9), ("VarType(ActiveSheet)", 9),
        ('VarType(Range("A1"))', 0), ("VarType(Cells(1, 1))", 0), ("TypeName(Cells(1, 1))", "Range"),
    ]
    for expr, expected in cases:
        cells = vorpane.run_macro(f"{record}Sub Main()\n{prelude}\nCells(1, 1).Value = {expr}\nEnd Sub\n{procedures}\n",
                                  "Main")
        assert same(cells[(1, 1)], expected), expr
    assert failure_of("IsMissing(1)") == (1004, "IsMissing requires a parameter variable")


def test_is_object_sees_the_object_fields_of_me():
    vm = vorpane.Vm()
    holder = ('VERSION 1.0 CLASS\nBEGIN\n  MultiUse = -1\nEND\nAttribute VB_Name = "Holder"\n'
              "Public items As Collection\nPublic n\nPublic Function Check()\n"
              'Check = IsObject(items) & "," & IsObject(n)\nEnd Function\n')
    with pytest.raises(RuntimeError, match="^Sub 'Install' not found$"):
        vm.run(holder, "Install")
    with pytest.raises(RuntimeError) as info:
        vm.run("Sub Main()\nSet h = New Holder\nErr.Raise 1000, , h.Check()\nEnd Sub\n", "Main")
    assert info.value.args == ("True,False",)


def test_clock():
    cells = run("Cells(1, 1).Value = Date\nCells(1, 2).Value = TypeName(Now)\n"
                "Cells(1, 3).Value = Int(Now) - CDbl(Date())\n"
                "Cells(1, 4).Value = Time\nCells(1, 5).Value = TypeName(Time())\n"
                "Cells(1, 6).Value = TypeName(Timer)")
    assert isinstance(cells[(1, 1)], datetime.date)
    assert abs((cells[(1, 1)] - datetime.date.today()).days) <= 1
    assert cells[(1, 2)] == "Double" and cells[(1, 3)] == 0
    assert 0 <= cells[(1, 4)] < 1 and cells[(1, 5)] == "Double" and cells[(1, 6)] == "Single"


def seconds_apart(a, b):
    """The distance of two times of day in seconds, across midnight."""
    gap = abs(a - b) % 86400
    return min(gap, 86400 - gap)


# Zones 25 hours apart (POSIX names, no zone database needed): their dates always differ.
@pytest.mark.parametrize("zone, hours", [("<+14>-14", 14), ("<-11>11", -11), ("UTC0", 0)])
def test_clock_reads_the_local_time_zone(monkeypatch, zone, hours):
    monkeypatch.setenv("TZ", zone)
    offset = datetime.timedelta(hours=hours)
    before = datetime.datetime.now(datetime.timezone.utc) + offset
    cells = run("Cells(1, 1).Value = Date\nCells(1, 2).Value = Time\nCells(1, 3).Value = Timer\n"
                "Cells(1, 4).Value = Now - Date")
    after = datetime.datetime.now(datetime.timezone.utc) + offset
    assert cells[(1, 1)] in (before.date(), after.date())
    expected = before.hour * 3600 + before.minute * 60 + before.second
    assert seconds_apart(cells[(1, 2)] * 86400, expected) <= 5
    assert seconds_apart(cells[(1, 3)], expected) <= 5
    assert seconds_apart(cells[(1, 4)] * 86400, expected) <= 5


def test_iif_evaluates_both_branches():
    check_values([('IIf(0, "a", "b")', "b", "String"), ('IIf("0", 1, 2)', 2, "Integer"), ("IIf(Date, 1, 2)", 1, "Integer")])
    assert failure_of("IIf(True, 1, 1 / 0)") == (11, "Division by zero")


def test_range_reads_the_active_sheet():
    prelude = "Cells(1, 1).Value = 5\nCells(1, 2).Value = \"b\""
    assert value_of('Range("A1")', prelude) == (5, "Double")
    assert value_of('Join(Range("A1:B1"), ",")', prelude) == ("5,b", "String")
    assert value_of('Join(Range("B1:A1"), ",")', prelude) == ("5,b", "String")
    assert value_of('Join(Range("pair"), ",")', prelude + '\nRange("A1:B1").Name = "Pair"') == ("5,b", "String")
    # A list of areas reads as its first.
    assert value_of('Range("A1,B2")', prelude) == (5, "Double")
    assert failure_of('Range("nowhere")') == (1004, "Range: invalid address 'NOWHERE'")
    # The whole sheet is refused before any array is built.
    with pytest.raises(RuntimeError) as info:
        run('x = Range("A1:XFD1048576")')
    assert info.value.args == ("BUDGET: VBA array element limit exceeded (17179869184; maximum is 10000000, raise it with set_budgets(max_array_elements=...))",)


def test_format():
    cases = [
        ('Format(1234.5, "0.00")', "1234.50"), ('Format(1234.5, "#,##0.00")', "1,234.50"),
        ('Format(1234.5, "#,##0")', "1,235"), ('Format(1234.5, "0")', "1235"), ('Format(1235.5, "0")', "1236"),
        ('Format(1234567, "#,##0")', "1,234,567"), ('Format(1234567, "#,##0.00")', "1,234,567.00"),
        ('Format(-1234, "#,##0")', "-1,234"), ('Format(-0.5, "#,##0.00")', "-0.50"), ('Format(123, "#,##0")', "123"),
        ('Format(5, "0.00")', "5.00"), ("Format(5)", "5"), ('Format(5, "General Number")', "5"),
        ('Format(2.5, "general")', "2.5"),
        ('Format(0.25, "0%")', "25%"), ('Format(0.125, "0.00")', "0.13"), ('Format(1.005, "0.00")', "1.01"),
        ('Format(2.5, "$0")', "$3"), ('Format(0.5, "0.0#;(0.00)")', "0.5"), ('Format(-0.5, "0.0#;(0.00)")', "(0.50)"),
        ('Format("3.14159", "0.00")', "3.14"), ('Format(True, "0.00")', "True"), ('Format(Null, "0")', ""),
        ('Format(-9223372036854775807 - 1, "#,##0")', "-9,223,372,036,854,780,000"),
        # A fraction rounding up to a whole unit is carried into the grouped whole part.
        ('Format(1234.999, "#,##0.00")', "1,235.00"), ('Format(-0.999, "#,##0.0")', "-1.0"),
        # Fifteen significant digits, then zeros.
        ('Format(10 ^ 20, "#,##0")', "100,000,000,000,000,000,000"), ('Format(10 ^ 20, "0")', "100000000000000000000"),
    ]
    for expr, expected in cases:
        assert value_of(expr) == (expected, "String"), expr
    assert value_of('Format(Date, "0") = CStr(CLng(Date)) And Format(Date, "yyyy-mm-dd") = CStr(Date)') == (True, "Boolean")


def test_format_decimal_count_is_capped():
    # 131,072 zeros after the point ask for more places than the 65,535 a format may give.
    zeros = 'f = "0"\nFor i = 1 To 17: f = f & f: Next'
    assert value_of('Len(Format(1, "0." & Left(f, 65535)))', zeros) == (65537, "Long")
    assert failure_of('Format(1.5, "#,##0." & f)', zeros) == (5, "Invalid procedure call or argument")


MEGABYTE = 's = "a"\nFor i = 1 To 20: s = s & s: Next'


@pytest.mark.parametrize("prelude, expr, message", [
    # Every character replaced by the whole text: 2^40 bytes, refused before anything is built.
    (MEGABYTE, 'Replace(s, "a", s)',
     "BUDGET: VBA string size limit exceeded (1099511627776 bytes; maximum is 16777216, raise it with set_budgets(max_string_bytes=...))"),
    (MEGABYTE + "\nDim a(19)\nFor i = 0 To 19: a(i) = s: Next", 'Join(a, ",")',
     "BUDGET: VBA string size limit exceeded (20971539 bytes; maximum is 16777216, raise it with set_budgets(max_string_bytes=...))"),
    # Nested arrays join their elements' texts with ", ": 1,000 copies of 1,000 copies of 1 MiB.
    (MEGABYTE + "\nDim a(999)\nFor i = 0 To 999: a(i) = s: Next\nDim b(999)\nFor i = 0 To 999: b(i) = a: Next",
     "Join(b)", "BUDGET: VBA string size limit exceeded (1048577998999 bytes; maximum is 16777216, raise it with set_budgets(max_string_bytes=...))"),
    ('s = "a"\nFor i = 1 To 24: s = s & s: Next', 'Split(s, "a")',
     "BUDGET: VBA array element limit exceeded (16777217; maximum is 10000000, raise it with set_budgets(max_array_elements=...))"),
], ids=["replace", "join", "join-nested", "split"])
def test_results_beyond_the_budgets_are_refused_before_they_are_built(prelude, expr, message):
    with pytest.raises(RuntimeError) as info:
        run(f"{prelude}\nOn Error Resume Next\nx = {expr}")
    assert info.value.args == (message,)


def test_math_builtins_raise_outside_their_domain():
    check_values([
        ("Sqr(16)", 4.0, "Double"), ("Log(1)", 0.0, "Double"), ("Exp(0)", 1.0, "Double"), ("Sin(0)", 0.0, "Double"),
        ("Cos(0)", 1.0, "Double"), ("Tan(0)", 0.0, "Double"), ("Atn(1) * 4", math.pi, "Double"),
        ("Log(Exp(2))", 2.0, "Double"),
    ])
    invalid = "Invalid procedure call or argument"
    check_failures([
        ("Sqr(-1)", 5, invalid), ("Log(0)", 5, invalid), ("Log(-1)", 5, invalid), ("Exp(710)", 6, "Overflow"),
        ('Log("x")', 13, "Type mismatch"),
        # No infinity or NaN is ever made: VBA reads no such text, and a Double past its range overflows.
        ('CDbl("inf")', 13, "Type mismatch"), ('Sqr(CDbl("nan"))', 13, "Type mismatch"), ('CDbl("1e400")', 6, "Overflow"),
        ("10 ^ 400", 6, "Overflow"), ("-10 ^ 400", 6, "Overflow"), ("1E+300 * 1E+300", 6, "Overflow"),
        ("(-8) ^ (1 / 3)", 5, invalid), ("0 / 0", 6, "Overflow"),
    ])
    # Nothing outside the domain reaches a cell.
    with pytest.raises(RuntimeError, match="Invalid procedure call or argument"):
        run("Cells(1, 1).Value = Sqr(-4)")


def test_vba_and_excel_constants_have_vbas_values():
    check_values([
        ("vbObjectError", -2147221504, "Long"), ("Len(vbNewLine)", 2, "Long"), ("Asc(vbCr)", 13, "Integer"),
        ("Asc(vbLf)", 10, "Integer"), ("Asc(vbTab)", 9, "Integer"), ("vbCrLf = vbNewLine", True, "Boolean"),
        ("vbRed", 255, "Long"), ("vbGreen", 65280, "Long"), ("vbBlue", 16711680, "Long"), ("vbWhite", 16777215, "Long"),
        ("vbBlack", 0, "Long"), ("vbYellow", 65535, "Long"),
        ("vbOKOnly", 0, "Long"), ("vbYesNo", 4, "Long"), ("vbYesNoCancel", 3, "Long"), ("vbYes", 6, "Long"),
        ("vbNo", 7, "Long"), ("vbCritical", 16, "Long"), ("vbQuestion", 32, "Long"), ("vbExclamation", 48, "Long"),
        ("vbInformation", 64, "Long"),
        ("vbString", 8, "Long"), ("vbInteger", 2, "Long"), ("vbLong", 3, "Long"), ("vbDouble", 5, "Long"),
        ("vbDate", 7, "Long"), ("vbBoolean", 11, "Long"), ("vbEmpty", 0, "Long"), ("vbArray", 8192, "Long"),
        ("xlValues", -4163, "Long"), ("xlFormulas", -4123, "Long"), ("xlWhole", 1, "Long"), ("xlPart", 2, "Long"),
        ("xlCenter", -4108, "Long"), ("xlLeft", -4131, "Long"), ("xlRight", -4152, "Long"), ("xlYes", 1, "Long"),
        ("xlNo", 2, "Long"), ("xlGuess", 0, "Long"), ("xlAscending", 1, "Long"), ("xlDescending", 2, "Long"),
        ("xlPasteValues", -4163, "Long"), ("xlPasteAll", -4104, "Long"), ("xlUp", -4162, "Long"),
        ("xlDown", -4121, "Long"), ("xlToLeft", -4159, "Long"), ("xlToRight", -4161, "Long"),
        ("xlCellTypeBlanks", 4, "Long"), ("xlPasteValuesAndNumberFormats", 12, "Long"),
        ("VarType(\"a\") = vbString", True, "Boolean"),
        # VBA's tristate: vbTrue is the Long -1, not the Boolean True.
        ("vbTrue", -1, "Long"), ("vbFalse", 0, "Long"), ("vbUseDefault", -2, "Long"), ("CStr(vbTrue)", "-1", "String"),
        # Their usual neighbours, used as values in cell tests, CVErr codes and formatting.
        ("xlErrNA", 2042, "Long"), ("xlErrDiv0", 2007, "Long"), ("xlErrValue", 2015, "Long"),
        ("xlErrRef", 2023, "Long"), ("xlErrName", 2029, "Long"), ("xlErrNum", 2036, "Long"), ("xlErrNull", 2000, "Long"),
        ("xlLastCell", 11, "Long"), ("xlManual", -4135, "Long"), ("xlHAlignCenter", -4108, "Long"),
        ("xlVAlignTop", -4160, "Long"), ("xlUnderlineStyleSingle", 2, "Long"), ("xlColorIndexNone", -4142, "Long"),
        ("xlLandscape", 2, "Long"), ("xlThemeColorAccent1", 5, "Long"), ("xlFillCopy", 1, "Long"),
        ("xlSum", -4157, "Long"), ("xlOpenXMLWorkbook", 51, "Long"), ("xlExcel8", 56, "Long"),
        # Enum constants are Long: products past the Integer range do not overflow.
        ("xlUp * 10", -41620, "Long"), ("vbYes * 10000", 60000, "Long"),
    ])


@pytest.mark.parametrize("raise_statement", [
    'Err.Raise vbObjectError + 513, "Src", "Msg"',
    'Err.Raise Number:=vbObjectError + 513, Source:="Src", Description:="Msg"',
    'Err.Raise Description:="Msg", Number:=vbObjectError + 513, Source:="Src"',
    'Err.Raise vbObjectError + 513, Source:="Src", Description:="Msg"',
])
def test_err_raise_with_vb_object_error(raise_statement):
    cells = run(f'On Error Resume Next\n{raise_statement}\n'
                "Cells(1, 1).Value = Err.Number\nCells(1, 2).Value = Err.Source\nCells(1, 3).Value = Err.Description")
    assert [cells.get((1, c)) for c in (1, 2, 3)] == [-2147220991, "Src", "Msg"]


@pytest.mark.parametrize("raise_statement, expected", [
    ('Err.Raise vbObjectError + 513, "Src", "Msg"', [-2147220991, "Msg", "Src"]),
    ('Err.Raise Number:=vbObjectError + 1000, Description:="Bad"', [-2147220504, "Bad"]),
    ('Err.Raise Description:="Late", Number:=1001, Source:="S"', [1001, "Late", "S"]),
    ('Err.Raise 1002, , "Third"', [1002, "Third"]),
    ("Err.Raise 35", [35, "Sub or Function not defined"]),
])
def test_err_raise_by_position_and_by_name(raise_statement, expected):
    # Number and Description, and Source where the statement gives one.
    cells = run(f"On Error Resume Next\n{raise_statement}\n"
                "Cells(1, 1).Value = Err.Number\nCells(1, 2).Value = Err.Description\nCells(1, 3).Value = Err.Source")
    assert [cells.get((1, c)) for c in range(1, len(expected) + 1)] == expected


@pytest.mark.parametrize("raise_statement, message", [
    ('Err.Raise Source:="s"', "Argument not optional: Err.Raise needs its Number"),
    ("Err.Raise Numbr:=5", "Named argument not found: 'numbr' (Err.Raise)"),
    ('Err.Raise Number:=5, "x"', "Err.Raise: a positional argument cannot follow a named one"),
])
def test_err_raise_arguments_that_do_not_parse(raise_statement, message):
    with pytest.raises(SyntaxError, match=message.replace("(", r"\(").replace(")", r"\)")):
        run(raise_statement)


def test_constants_need_no_declaration_under_option_explicit():
    cells = vorpane.run_macro("Option Explicit\nSub Main()\nDim x\nx = vbRed + xlUp\nCells(1, 1).Value = x\n"
                              "Cells(1, 2).Value = vbYesNo\nEnd Sub\n", "Main")
    assert (cells[(1, 1)], cells[(1, 2)]) == (255 - 4162, 4)
