"""How VBA compares, converts and fails: text comparison under Option Compare and the compare
arguments, numbers against texts and Booleans, texts read as numbers and as conditions, numbers
shown as text, Val, Null, and the Err numbers and descriptions of failed conversions, overflows
and bad indexes. Each case runs as a macro through Vm.run; what it computed is read back from
the sheet."""

import pytest

from vorpane import Vm

SELECT_PICK = """
Function Pick(s)
  Select Case s
    Case "ABC": Pick = "exact"
    Case "a" To "m": Pick = "range"
    Case Is < "x": Pick = "below"
    Case Else: Pick = "else"
  End Select
End Function
"""


def run_cells(source, *cells):
    vm = Vm()
    vm.run(source, "Main")
    return tuple(vm.get_cell(r, c) for r, c in cells)


def value_of(expr, prelude="", option="", procedures=""):
    source = f"{option}\nSub Main()\n{prelude}\nx = {expr}\nIf TypeName(x) = \"String\" Then Cells(1, 1).Value = \"'\" & x Else Cells(1, 1).Value = x\nEnd Sub\n{procedures}"
    return run_cells(source, (1, 1))[0]


def failure_of(expr, prelude=""):
    source = (f"Sub Main()\nOn Error Resume Next\n{prelude}\nx = {expr}\n"
              "Cells(1, 1).Value = Err.Number\nCells(1, 2).Value = Err.Description\nEnd Sub\n")
    return run_cells(source, (1, 1), (1, 2))


def check(cases, **kwargs):
    wrong = []
    for expr, expected in cases:
        got = value_of(expr, **kwargs)
        if got != expected or type(got) is not type(expected):
            wrong.append((expr, got, expected))
    assert not wrong


# --- Comparing texts ---------------------------------------------------------------------------

# expression, without Option Compare (binary), with Option Compare Text
OPTION_CASES = [
    ('"abc" = "ABC"', False, True),
    ('"abc" <> "ABC"', True, False),
    ('"a" < "B"', False, True),
    ('"B" < "a"', True, False),
    ('"Z" >= "a"', False, True),
    ('Pick("abc")', "range", "exact"),
    ('Pick("Z")', "below", "else"),
    ('InStr("Hello", "L")', 0, 3),
    ('InStr(1, "Hello", "L", vbUseCompareOption)', 0, 3),
    ('StrComp("a", "A")', 1, 0),
    # These take a binary compare unless told otherwise, whatever Option Compare says.
    ('InStrRev("abc", "B")', 0, 0),
    ('Replace("aAa", "a", "-")', "-A-", "-A-"),
    ('UBound(Split("1x2X3", "x"))', 1, 1),
    ('Join(Filter(Array("Ab", "ab"), "A"), "|")', "Ab", "Ab"),
]


@pytest.mark.parametrize("option, column", [("", 1), ("Option Compare Text", 2)])
def test_option_compare_decides_text_comparisons(option, column):
    cases = [(case[0], case[column]) for case in OPTION_CASES]
    check(cases, option=option, procedures=SELECT_PICK)


def test_option_compare_binary_is_case_sensitive():
    check([('"abc" = "ABC"', False), ('InStr("Hello", "L")', 0)], option="Option Compare Binary")


def test_compare_arguments():
    check([
        ('InStr(1, "Hello", "L", vbTextCompare)', 3),
        ('InStr(2, "LHello", "L", vbTextCompare)', 4),
        ('InStr(1, "Hello", "L", vbBinaryCompare)', 0),
        ('InStr(1, "Hello", "L", vbDatabaseCompare)', 3),
        ('InStrRev("abcABC", "b", -1, vbTextCompare)', 5),
        ('InStrRev("abcABC", "b")', 2),
        ('InStrRev("abcabc", "bc", 4)', 2),
        ('InStrRev("abcabc", "bc", 5)', 2),
        ('InStrRev("abc", "")', 3),
        ('InStrRev("abc", "a", 9)', 0),
        ('InStrRev("ÄbÄ", "ä", -1, vbTextCompare)', 3),
        ('Replace("aAa", "a", "-", 1, -1, vbTextCompare)', "---"),
        ('Replace("xAaA", "a", "-", 2, 2, vbTextCompare)', "--A"),
        ('Replace("ÄÖä", "ä", "a", 1, -1, vbTextCompare)', "aÖa"),
        ('Join(Split("1x2X3", "x", -1, vbTextCompare), "|")', "1|2|3"),
        ('Join(Split("1x2X3x4", "X", 2, vbTextCompare), "|")', "1|2X3x4"),
        ('Join(Filter(Array("Apple", "banana", "cherry"), "A"), "|")', "Apple"),
        ('Join(Filter(Array("Apple", "banana", "cherry"), "A", True, vbTextCompare), "|")', "Apple|banana"),
        ('Join(Filter(Array("Apple", "banana", "cherry"), "an", False), "|")', "Apple|cherry"),
        ('Join(Filter(Array(1, 12, 3), 1), "|")', "1|12"),
        ('UBound(Filter(Array("x"), "y"))', -1),
        ('StrComp("a", "B")', 1),
        ('StrComp("a", "B", vbTextCompare)', -1),
        ('StrComp("abc", "ABC", 1)', 0),
        ('StrComp("b", "a", 0)', 1),
        ('IsNull(StrComp(Null, "a"))', True),
        ('IsNull(InStr("a", Null))', True),
    ])


def test_bad_compare_arguments_fail():
    for expr, expected in [
        ('InStr(1, "a", "a", 3)', (5, "Invalid procedure call or argument")),
        ('InStrRev("abc", "b", 0)', (5, "Invalid procedure call or argument")),
        ('Filter("abc", "a")', (13, "Type mismatch")),
        ('Filter(Array("a"), Null)', (94, "Invalid use of Null")),
    ]:
        assert failure_of(expr) == expected, expr


# --- Numbers, Booleans and texts compared --------------------------------------------------------

def test_numbers_compare_with_numeric_texts_and_booleans():
    check([
        ('1 = "1"', True),
        ('"1" = 1', True),
        ('1.5 = " 1.5 "', True),
        ('2 = "2x"', False),
        ('10 > "9"', True),        # as numbers; as texts "10" sorts before "9"
        ('"abc" > 5', True),       # a number sorts before a text that is not one
        ('5 < "abc"', True),
        ('False = 0', True),
        ('True = -1', True),
        ('True = 1', False),
        ('-1 = True', True),
        ('True < 0', True),
        ('True = "-1"', True),
        ('Empty < "a"', True),
        ('Empty = ""', True),
        ('Empty < ""', False),
    ])
    check([('Cells(1, 1).Value = "5"', True), ('Cells(1, 1).Value = "6"', False)], prelude="Cells(1, 1).Value = 5")
    source = ('Sub Main()\nSelect Case 5\nCase "5": Cells(1, 1).Value = "hit"\n'
              'Case Else: Cells(1, 1).Value = "miss"\nEnd Select\nEnd Sub\n')
    assert run_cells(source, (1, 1)) == ("hit",)


# Two whole numbers compared wherever a comparison stands: an If, an ElseIf, a Do While, a value;
# between locals of different integer kinds, a Variant, a literal and a Function's result.
INTEGER_ORDER_PRELUDE = "Dim b As Byte, i As Integer, l As Long\nb = 200: i = -3: l = 200: v = 7"
INTEGER_ORDER_CASES = [
    ("b = l", True), ("b <> l", False), ("i < b", True), ("l <= b", True), ("i > v", False),
    ("v >= 7", True), ("-3 = i", True), ("Twice(v) > 14", False), ("Twice(v) >= 14", True),
    ("l < Twice(i)", False), ("Twice(i) = Twice(-3)", True),
]


@pytest.mark.parametrize("condition, expected", INTEGER_ORDER_CASES)
def test_whole_numbers_compare_alike_in_every_statement(condition, expected):
    twice = "Function Twice(n)\nTwice = n * 2\nEnd Function\n"
    assert value_of(condition, prelude=INTEGER_ORDER_PRELUDE, procedures=twice) is expected
    body = (f"{INTEGER_ORDER_PRELUDE}\nIf {condition} Then\nCells(1, 1).Value = 1\nElse\nCells(1, 1).Value = 0\nEnd If\n"
            f"If False Then\nElseIf {condition} Then\nCells(1, 2).Value = 1\nElse\nCells(1, 2).Value = 0\nEnd If\n"
            f"n = 0\nDo While {condition}\nn = n + 1\nIf n = 3 Then Exit Do\nLoop\nCells(1, 3).Value = n\n")
    got = run_cells(f"Sub Main()\n{body}End Sub\n{twice}", (1, 1), (1, 2), (1, 3))
    assert got == ((1, 1, 3) if expected else (0, 0, 0))


# --- Texts as numbers ----------------------------------------------------------------------------

def test_texts_convert_to_numbers_as_isnumeric_reads_them():
    check([
        ('" 12" + 1', 13),
        ('"3 " * "2"', 6),
        ('CDbl(" 12 ")', 12.0),
        ('CLng(" 7 ")', 7),
        ('CLng("&HFF")', 255),
        ('CInt("&HFFFF")', -1),
        ('CDbl("1.5E2")', 150.0),
        ('IsNumeric(" 12 ")', True),
        ('IsNumeric("1 2")', False),
        ('IsNumeric("")', False),
        ('IsNumeric("&HFF")', True),
        ('IsNumeric("&HFG")', False),
        ('IsNumeric(True)', True),
        ('IsNumeric(Null)', False),
        # The currency sign and thousands separators of en-US, as VBA's conversions read them.
        ('CDbl("$1,234.50")', 1234.5),
        ('CCur("$12.50") * 2', 25),
        ('"-$5" + 0', -5),
        ('CLng("1,234")', 1234),
        ('IsNumeric("$5")', True),
        ('IsNumeric("$")', False),
        ('IsNumeric("inf")', False),
        ('Val("$5")', 0),
        ('Val("1,234")', 1),
    ])
    for text in ['" 12 "', '"1 2"', '""', '"&HFF"', '"-.5"', '"1e3"', '"abc"', '"$7"', '"nan"']:
        is_numeric = value_of(f"IsNumeric({text})")
        converted = failure_of(f"CDbl({text})")[0] == 0
        assert is_numeric == converted, text


def test_numbers_shown_as_text_have_fifteen_digits():
    check([
        ("CStr(0.1 + 0.2)", "0.3"),
        ('"v=" & (0.1 + 0.2)', "v=0.3"),
        ("CStr(1 / 3)", "0.333333333333333"),
        ("CStr(10 ^ 20)", "1E+20"),
        ("CStr(-2.5)", "-2.5"),
        ("CStr(123456789012)", "123456789012"),
        ("Len(1 / 3)", 17),
        ("Str(0.1 + 0.2)", " 0.3"),
        ("Left(0.1 + 0.2, 3)", "0.3"),
    ])


def test_val_reads_the_leading_number():
    check([
        ('Val("1.5e3")', 1500),
        ('Val("1.5D2")', 150),
        ('Val("1 000")', 1000),
        ('Val("  12abc")', 12),
        ('Val("1" & vbTab & "2" & vbLf & "3")', 123),
        ('Val("-1.5E-2x")', -0.015),
        ('Val("2e")', 2),
        ('Val(".5")', 0.5),
        ('Val("&HFF")', 255),
        ('Val("&O17")', 15),
        ('Val("abc")', 0),
        ('Val("")', 0),
    ])


def test_null_in_text_functions():
    check([("IsNull(Len(Null))", True), ("Len(Empty)", 0)])
    assert failure_of("CStr(Null)") == (94, "Invalid use of Null")
    assert failure_of("Val(Null)") == (94, "Invalid use of Null")


# --- Texts as conditions -------------------------------------------------------------------------

CONDITION_MACROS = {
    "If": "If c Then\nr = \"then\"\nElse\nr = \"else\"\nEnd If",
    "ElseIf": "If False Then\nr = \"no\"\nElseIf c Then\nr = \"then\"\nElse\nr = \"else\"\nEnd If",
    "IIf": "r = IIf(c, \"then\", \"else\")",
    "Do While": "r = \"else\"\nDo While c\nr = \"then\"\nExit Do\nLoop",
    "Do Until": "r = \"then\"\nDo Until c\nr = \"else\"\nExit Do\nLoop",
    "While": "r = \"else\"\nWhile c\nr = \"then\"\nc = False\nWend",
    "CBool": "If CBool(c) Then r = \"then\" Else r = \"else\"",
}


@pytest.mark.parametrize("construct", CONDITION_MACROS)
def test_texts_in_conditions_convert_as_cbool_does(construct):
    for condition, expected in [('"False"', "else"), ('"0"', "else"), ('" false "', "else"), ('"True"', "then"),
                                ('"1"', "then"), ('"-2.5"', "then"), ("Null", "else" if construct != "CBool" else 94),
                                ('"abc"', 13), ('""', 13)]:
        source = (f"Sub Main()\nOn Error GoTo Failed\nc = {condition}\n{CONDITION_MACROS[construct]}\n"
                  "Cells(1, 1).Value = r\nExit Sub\nFailed:\nCells(1, 1).Value = Err.Number\nEnd Sub\n")
        assert run_cells(source, (1, 1)) == (expected,), (construct, condition)


# --- Err numbers and descriptions ----------------------------------------------------------------

def test_failures_report_vba_error_numbers():
    one_item = "Set c = New Collection\nc.Add 1, \"k\""
    for expr, prelude, expected in [
        ('CLng("abc")', "", (13, "Type mismatch")),
        ('CDbl("x")', "", (13, "Type mismatch")),
        ('"a" * 1', "", (13, "Type mismatch")),
        ('1 - "1,5x"', "", (13, "Type mismatch")),
        ('CBool("abc")', "", (13, "Type mismatch")),
        ("CLng(Array(1))", "", (13, "Type mismatch")),
        ("CInt(100000)", "", (6, "Overflow")),
        ("CInt(-32769)", "", (6, "Overflow")),
        ("CLng(3 * 10 ^ 10)", "", (6, "Overflow")),
        ("CByte(300)", "", (6, "Overflow")),
        ("CByte(-1)", "", (6, "Overflow")),
        ("1 / 0", "", (11, "Division by zero")),
        ("5 \\ 0", "", (11, "Division by zero")),
        ("5 Mod 0", "", (11, "Division by zero")),
        ("a(5)", "Dim a(3)", (9, "Subscript out of range")),
        ("c(5)", one_item, (9, "Subscript out of range")),
        ("c(0)", one_item, (9, "Subscript out of range")),
        ('c("zz")', one_item, (5, "Invalid procedure call or argument")),
        ("c(1)", one_item, (0, None)),  # an empty Err.Description leaves its cell empty
        ("c.Count", one_item + "\nc.Add 2, \"K\"",
         (457, "This key is already associated with an element of this collection")),
        ("d.Count", "Set d = New Scripting.Dictionary\nd.Add \"k\", 1\nd.Add \"k\", 2",
         (457, "This key is already associated with an element of this collection")),
    ]:
        assert failure_of(expr, prelude) == expected, expr


def test_an_argument_that_does_not_convert_is_a_type_mismatch():
    # Err.Description is VBA's own text; the run's failure message names the argument.
    procedure = "Function F(n As Long)\nF = n\nEnd Function\n"
    source = ("Sub Main()\nOn Error Resume Next\nx = F(\"abc\")\nCells(1, 1).Value = Err.Number\n"
              "Cells(1, 2).Value = Err.Description\nEnd Sub\n" + procedure)
    assert run_cells(source, (1, 1), (1, 2)) == (13, "Type mismatch")
    with pytest.raises(RuntimeError, match="argument 1 of 'f': Type mismatch"):
        Vm().run('Sub Main()\nx = F("abc")\nEnd Sub\n' + procedure, "Main")


@pytest.mark.parametrize("prelude, procedures, expected", [
    ("x = AsByte(256)", "Function AsByte(v As Byte)\nAsByte = v\nEnd Function\n", (6, "Overflow")),
    ('x = Worksheets("Nope").Name', "", (9, "Subscript out of range")),
    ('Set w = Worksheets("Nope")', "", (9, "Subscript out of range")),
    ("If Array() Then x = 1", "", (13, "Type mismatch")),
    ("a = Array(1)\nDo While a\nLoop", "", (13, "Type mismatch")),
    ('x = -"abc"', "", (13, "Type mismatch")),
    ("x = Sqr(-1)", "", (5, "Invalid procedure call or argument")),
    ("x = 1\nx = 200 * 200", "", (6, "Overflow")),
])
def test_err_description_is_vbas_own_text(prelude, procedures, expected):
    source = (f"Sub Main()\nOn Error Resume Next\n{prelude}\nCells(1, 1).Value = Err.Number\n"
              f"Cells(1, 2).Value = Err.Description\nEnd Sub\n{procedures}")
    assert run_cells(source, (1, 1), (1, 2)) == expected


def test_numeric_texts_negate_and_convert_with_thousands_separators():
    check([
        ('-"5"', -5),
        ('-"2.5e1"', -25),
        ("-True", 1),
        ('CDbl("1,234.5")', 1234.5),
        ('CLng("1,234")', 1234),
        ('CInt("-1,000")', -1000),
        ('CDbl("1,234,567")', 1234567.0),
        ('IsNumeric("1,234")', True),
        ('"1,234" + 1', 1235),
        ('Val("1,234")', 1),
        ('IsNumeric("1,,2")', False),
        ('IsNumeric(",5")', False),
        ('IsNumeric("1.5,2")', False),
    ])
    check([("-s", -2.5)], prelude='s = " 2.5 "')
    assert failure_of('CDbl("1,,2")') == (13, "Type mismatch")


def test_err_raise_of_a_standard_number_takes_its_description():
    source = ("Sub Main()\nOn Error Resume Next\nErr.Raise 6\nCells(1, 1).Value = Err.Description\n"
              "Err.Clear\nErr.Raise 13\nCells(1, 2).Value = Err.Description\nEnd Sub\n")
    assert run_cells(source, (1, 1), (1, 2)) == ("Overflow", "Type mismatch")


def test_an_untrapped_conversion_failure_stops_the_run_with_its_text():
    with pytest.raises(RuntimeError, match="Type mismatch"):
        Vm().run('Sub Main()\nx = CLng("abc")\nEnd Sub\n', "Main")
    with pytest.raises(RuntimeError, match="Overflow"):
        Vm().run("Sub Main()\nx = CInt(40000)\nEnd Sub\n", "Main")


def test_an_array_or_record_has_no_scalar_value():
    # An array (or a user-defined Type) is no text and no number: comparing, joining, adding,
    # converting or printing one is VBA's type mismatch, never a text made of its elements.
    prelude = "v = Array(1, 2)"
    for expr in ["Array(1) = Array(1)", "v = 1", "v <> v", "v & \"x\"", "\"a\" & v", "v + 1", "CStr(v)",
                 "Str(v)", "v > 0"]:
        assert failure_of(expr, prelude) == (13, "Type mismatch"), expr
    for statement in ["s = \"a\"\ns = s & v", "Debug.Print v", "MsgBox v"]:
        assert failure_of("1", f"{prelude}\n{statement}") == (13, "Type mismatch"), statement
    # An element is a scalar as any other value.
    check([("v(0) & \"x\"", "1x"), ("v(1) = 2", True), ("CStr(v(1))", "2")], prelude=prelude)


# --- Error values ------------------------------------------------------------------------------

def test_an_error_value_takes_part_in_no_operation():
    # A cell showing #DIV/0! or #N/A: any comparison, arithmetic or join is VBA's type mismatch;
    # IsError tells it first.
    prelude = 'Range("A1").Formula = "=1/0"\nRange("A2").Value = "#N/A"'
    for expr in ['Range("A1").Value + 1', 'Range("A1").Value = 0', 'Range("A2").Value = "#N/A"',
                 'Range("A2").Value & "x"', 'Range("A1").Value > 5']:
        assert failure_of(expr, prelude) == (13, "Type mismatch"), expr
    check([('IsError(Range("A1").Value)', True), ('IsError(Range("A2").Value)', True),
           ('IsError(Range("A3").Value)', False), ('IsError(5)', False),
           ('TypeName(Range("A2").Value)', "Error")], prelude=prelude)
