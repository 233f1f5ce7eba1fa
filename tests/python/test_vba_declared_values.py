"""What declared types do to VBA values, through run_macro: the value a typed variable, array element
or Function result starts with, what a store into one converts to (and the Err number when it
cannot), Date and exponent literals, Enum blocks and module constants in array bounds."""

import datetime

import pytest

import vorpane


def run(body, procedures="", module=""):
    return vorpane.run_macro(f"{module}\nSub Main()\n{body}\nEnd Sub\n{procedures}\n", "Main")


def value_of(expr, prelude="", procedures="", module=""):
    cells = run(f"{prelude}\nx = {expr}\nIf TypeName(x) = \"String\" Then Cells(1, 1).Value = \"'\" & x Else Cells(1, 1).Value = x\nCells(1, 2).Value = TypeName(x)", procedures, module)
    return cells.get((1, 1)), cells[(1, 2)]


def err_of(prelude, procedures="", module=""):
    cells = run(f"On Error Resume Next\n{prelude}\nCells(1, 1).Value = Err.Number\nCells(1, 2).Value = Err.Description",
                procedures, module)
    return cells.get((1, 1)), cells.get((1, 2))


def check(cases, procedures="", module=""):
    # type_name None: only the value is checked (a variant copy of an Integer, Byte, Single or
    # Currency reads back as its wider kind).
    for prelude, expr, expected, type_name in cases:
        value, name = value_of(expr, prelude, procedures, module)
        assert (value, type(value)) == (expected, type(expected)), (prelude, expr, value)
        assert type_name is None or name == type_name, (prelude, expr, name)


ZERO_DATE = datetime.date(1899, 12, 31)  # serial 0, as a Date cell reads back


def test_typed_variables_start_at_their_default():
    check([
        ("Dim n As Long", "n", 0, "Long"),
        ("Dim n As Integer", "n", 0, None),
        ("Dim n As Byte", "n", 0, None),
        ("Dim d As Double", "d", 0.0, "Double"),
        ("Dim d As Single", "d", 0.0, None),
        ("Dim c As Currency", "c", 0.0, None),
        ("Dim s As String", "s", "", "String"),
        ("Dim b As Boolean", "b", False, "Boolean"),
        ("Dim v As Variant", "IsEmpty(v)", True, "Boolean"),
        ("Dim v", "IsEmpty(v)", True, "Boolean"),
        ("Dim d As Date", "CDbl(d)", 0.0, "Double"),
        ("Dim d As Date", "TypeName(d)", "Date", "String"),
        # Several names on one line each get their own type.
        ("Dim a As Long, s As String", "a & \"|\" & s & \"|\"", "0||", "String"),
        # A Dim run again in a loop keeps the value.
        ("For i = 1 To 2\nDim k As Long\nk = k + 1\nNext", "k", 2, "Long"),
    ])


def test_typed_arrays_start_at_their_default():
    check([
        ("Dim a(3) As Long", "a(2)", 0, "Long"),
        ("Dim a(1 To 2, 1 To 2) As Double", "a(2, 1)", 0.0, "Double"),
        ("Dim a(3) As String", "a(3) & \"|\"", "|", "String"),
        ("Dim a(1) As Boolean", "a(0)", False, "Boolean"),
        ("Dim a(3)", "IsEmpty(a(1))", True, "Boolean"),
        ("ReDim b(2) As String", "b(2) & \"|\"", "|", "String"),
        ("Dim b() As Long\nReDim b(3)", "b(3)", 0, "Long"),
        ("Dim b() As Long\nReDim b(1)\nb(1) = 7\nReDim Preserve b(3)", "b(1) * 10 + b(3)", 70, "Long"),
        ("Dim b() As String\nReDim b(1)\nb(0) = \"x\"\nReDim Preserve b(2)", "b(0) & b(2) & \"|\"", "x|", "String"),
        # A ReDim that names the type converts the stores that follow.
        ("ReDim b(2) As Long\nb(1) = 2.5", "b(1)", 2, "Long"),
    ])
    check([("", "m(4) + n", 0, "Long")], module="Dim m(5) As Long\nDim n As Integer")


FUNCTIONS = """
Function AsLong() As Long
  AsLong = 2.7
End Function
Function HalfEven() As Long
  HalfEven = 2.5
End Function
Function AsString() As String
  AsString = 5
End Function
Function AsBoolean() As Boolean
  AsBoolean = -3
End Function
Function AsDouble() As Double
  AsDouble = 3
End Function
Function NeverLong() As Long
End Function
Function NeverDouble() As Double
End Function
Function NeverString() As String
End Function
Function NeverBoolean() As Boolean
End Function
Function NeverVariant()
End Function
Function Fact(n As Long) As Long
  If n <= 1 Then
    Fact = 1
  Else
    Fact = n * Fact(n - 1)
  End If
End Function
Function Count(n As Long) As Integer
  Dim i As Long
  For i = 1 To n
    Count = Count + 1
  Next
End Function
"""


def test_function_results_take_the_declared_type():
    check([
        ("", "AsLong()", 3, "Long"),
        ("", "HalfEven()", 2, "Long"),
        ("", "AsString()", "5", "String"),
        ("", "AsBoolean()", True, "Boolean"),
        ("", "AsDouble()", 3.0, "Double"),
        ("", "NeverLong()", 0, "Long"),
        ("", "NeverDouble()", 0.0, "Double"),
        ("", "NeverString() & \"|\"", "|", "String"),
        ("", "NeverBoolean()", False, "Boolean"),
        ("", "IsEmpty(NeverVariant())", True, "Boolean"),
        ("", "Fact(5)", 120, "Long"),
        ("", "Count(4)", 4, None),
    ], procedures=FUNCTIONS)
    # The result's conversion fails as a store into a variable of the type does.
    assert err_of("x = Big()", "Function Big() As Integer\nBig = 40000\nEnd Function") == (6, "Overflow")
    assert err_of("x = Bad()", "Function Bad() As Long\nBad = \"abc\"\nEnd Function") == (13, "Type mismatch")


def test_class_property_get_takes_the_declared_type():
    vm = vorpane.Vm()
    counter = ('VERSION 1.0 CLASS\nBEGIN\n  MultiUse = -1\nEND\nAttribute VB_Name = "Counter"\n'
               "Public Property Get Total() As Long\nEnd Property\n"
               "Public Function Half() As Long\nHalf = 4.5\nEnd Function\n")
    with pytest.raises(RuntimeError):
        vm.run(counter, "Install")  # installs the class; the module has no Sub of that name
    vm.run("Sub Main()\nDim c As New Counter\nCells(1, 1).Value = c.Total\n"
           "Cells(1, 2).Value = TypeName(c.Total)\nCells(1, 3).Value = c.Half()\nEnd Sub\n", "Main")
    assert [vm.get_cell(1, col) for col in (1, 2, 3)] == [0, "Long", 4]


def test_date_variables_accept_dates_serials_and_date_texts():
    check([
        ('Dim d As Date\nd = "2024-01-15"', "d", datetime.date(2024, 1, 15), "Date"),
        ('Dim d As Date\nd = "1/15/2024"', "d", datetime.date(2024, 1, 15), "Date"),
        ('Dim d As Date\nd = " 15 January 2024 "', "d", datetime.date(2024, 1, 15), "Date"),
        ('Dim d As Date\nd = "March 5, 24"', "d", datetime.date(2024, 3, 5), "Date"),
        ('Dim d As Date\nd = "2024-01-15 10:30"', "d - 45306", 0.4375, "Double"),
        ('Dim d As Date\nd = "10:30 PM"', "d", 22.5 / 24, "Double"),
        ('Dim d As Date\nd = "2/29/2024"', "d", datetime.date(2024, 2, 29), "Date"),
        ("Dim d As Date\nd = 45306", "d", datetime.date(2024, 1, 15), "Date"),
        ("Dim d As Date\nd = 45306.25", "d", 45306.25, "Double"),
        ("Dim d As Date\nd = Date + 0.5", "d - Date", 0.5, "Double"),
        ("Dim d As Date\nd = Now", "Int(d) = Date", True, "Boolean"),
    ])
    for text in ["2024-13-01", "2/30/2024", "abc", "25:00", ""]:
        assert err_of(f'Dim d As Date\nd = "{text}"') == (13, "Type mismatch"), text


def test_date_literals():
    check([
        ("", "#1/15/2024#", datetime.date(2024, 1, 15), "Date"),
        ("", "#2024-01-15#", datetime.date(2024, 1, 15), "Date"),
        ("", "#2024-01-15 10:30# - 45306", 0.4375, "Double"),
        ("", "#10:30:00 AM#", 0.4375, "Double"),
        ("", "CDbl(#12:00:00 AM#)", 0.0, "Double"),
        ("", "TypeName(#12:00:00 AM#)", "Date", "String"),
        ("", "#1/15/2024# + 1 = 45307", True, "Boolean"),
        ("", "#1/15/2024# + 1", datetime.date(2024, 1, 16), "Date"),
        ("", "1 + #1/15/2024#", datetime.date(2024, 1, 16), "Date"),
        ("", "#1/15/2024# - 7", datetime.date(2024, 1, 8), "Date"),
        ("", "#1/20/2024# - #1/15/2024#", 5, None),
        ("", "#1/15/2024# + 0.5 - 45306", 0.5, "Double"),
        ("", "CDbl(#1/15/2024#) = #1/15/2024#", True, "Boolean"),
        ("Dim d As Date\nd = #2/1/2024#", "d", datetime.date(2024, 2, 1), "Date"),
    ])


def test_boolean_variables_accept_true_false_texts_and_numbers():
    check([
        ('Dim b As Boolean\nb = "True"', "b", True, "Boolean"),
        ('Dim b As Boolean\nb = " false "', "b", False, "Boolean"),
        ('Dim b As Boolean\nb = "TRUE"', "b", True, "Boolean"),
        ("Dim b As Boolean\nb = 0", "b", False, "Boolean"),
        ("Dim b As Boolean\nb = 0.5", "b", True, "Boolean"),
        ('Dim b As Boolean\nb = "-1"', "b", True, "Boolean"),
    ])
    assert err_of('Dim b As Boolean\nb = "yes"') == (13, "Type mismatch")


def test_stores_out_of_range_overflow_and_non_numbers_mismatch():
    for prelude, expected in [
        ("Dim n As Integer\nn = 40000", (6, "Overflow")),
        ("Dim n As Integer\nn = -32769", (6, "Overflow")),
        ("Dim b As Byte\nb = 256", (6, "Overflow")),
        ("Dim b As Byte\nb = -1", (6, "Overflow")),
        ("Dim n As Long\nn = 2147483647 + 1", (6, "Overflow")),
        ("Dim a(2) As Byte\na(0) = 300", (6, "Overflow")),
        ("Dim i As Integer\nFor i = 32766 To 32768\nNext", (6, "Overflow")),
        ("Dim s As Single\ns = 1e39", (6, "Overflow")),
        ('Dim n As Long\nn = "abc"', (13, "Type mismatch")),
        ('Dim d As Double\nd = "1.5x"', (13, "Type mismatch")),
        ('Dim a(1) As Integer\na(1) = "x"', (13, "Type mismatch")),
        ("Dim n As Long\nn = Null", (94, "Invalid use of Null")),
    ]:
        assert err_of(prelude) == expected, prelude
    # The edges of each range are kept.
    check([
        ("Dim n As Integer\nn = 32767", "n", 32767, None),
        ("Dim b As Byte\nb = 255.4", "b", 255, None),
        ('Dim n As Long\nn = "12"', "n", 12, "Long"),
    ])


def test_exponent_literals_are_doubles():
    check([
        ("", "3e10", 3e10, "Double"),
        ("", "1.5E-3", 0.0015, "Double"),
        ("", "2e+5", 200000.0, "Double"),
        ("", "CLng(3e4)", 30000, "Long"),
        ("", "1e400", float("inf"), "Double"),
        ("", "1e-400", 0.0, "Double"),
        # An "e" with no digits after it is a name of its own.
        ("e = 4", "2 * e", 8, "Integer"),
    ])


ENUMS = """
Const Base = 10
Enum Colr
  Red = 1
  Green
  Blue = Base + Green
  Cyan
End Enum
Public Enum Size: Small: Large: End Enum
Private Enum Flags
  FlagA = 1
  FlagB = 2 * FlagA
End Enum
"""


def test_enum_members_are_constants():
    check([
        ("", "Colr.Green", 2, "Long"),
        ("", "Green", 2, "Long"),
        ("", "Red + Blue", 13, "Long"),
        ("", "Colr.Cyan", 13, "Long"),
        ("", "Size.Small * 10 + Size.Large", 1, "Long"),
        ("", "FlagB", 2, "Long"),
        ("Dim c As Colr\nc = Blue", "c", 12, "Long"),
        # A variable of an Enum type is a Long.
        ("Dim c As Colr", "c", 0, "Long"),
        ("Dim c As Colr\nc = 2.5", "c", 2, "Long"),
        ("", "shade", 0, "Long"),
    ], module=ENUMS + "Dim shade As Colr\n")
    assert err_of("Green = 5", module=ENUMS)[0] != 0  # a member is read-only


def test_module_constants_size_arrays():
    module = "Const N = 3\nDim top(1 To N) As Long\n"
    check([
        ("", "UBound(top)", 3, "Long"),
        ("Dim arr(1 To N)", "UBound(arr) - LBound(arr)", 2, "Long"),
        ("Dim arr() As String\nReDim arr(N * 2)", "UBound(arr)", 6, "Long"),
    ], module=module)


# --- Numbers keep the VBA type they were made as ----------------------------------------------

def test_numbers_keep_their_type_through_variables_calls_and_arithmetic():
    check([
        ("", "5", 5, "Integer"),
        ("", "40000", 40000, "Long"),
        ("", "3000000000", 3000000000, "Double"),
        ("", "200& * 200", 40000, "Long"),
        ("", "1 + 1", 2, "Integer"),
        ("", "-32768", -32768, "Long"),  # the negation of the Long literal 32768
        ("", "10 / 5", 2, "Double"),
        ("", "2 ^ 2", 4, "Double"),
        ("", "2.5 * 2", 5, "Double"),
        ("", '"3" + 4', 7, "Double"),
        ("", "7 \\ 2", 3, "Integer"),
        ("", "CInt(2.5)", 2, "Integer"),
        ("", "VarType(CInt(2))", 2, "Integer"),
        ("", "CLng(3)", 3, "Long"),
        ("", "CByte(7)", 7, "Byte"),
        ("", "CSng(1.5)", 1.5, "Single"),
        ("", "CCur(1.23456)", 1.2346, "Currency"),
        ("", "CDbl(2)", 2.0, "Double"),
        ("", 'Val("5")', 5, "Double"),
        ("", "Int(2.5)", 2, "Double"),
        ("", "Fix(CInt(7))", 7, "Integer"),
        ("", "Abs(-3)", 3, "Integer"),
        ("", "Sgn(-2.5)", -1, "Integer"),
        ("", "Round(2.5)", 2, "Double"),
        ("", "Len(\"abc\")", 3, "Long"),
        ('Range("A1").Value = 5', 'Range("A1").Value', 5, "Double"),
        ('Cells(1, 1).Value = 5', "Cells(1, 1).Value + 1", 6, "Double"),
        ("Dim b As Byte\nb = 200", "b", 200, "Byte"),
        ("Dim b As Byte\nb = 255", "b + 1", 256, "Integer"),
        ("Dim s As Single\ns = 1.5", "s", 1.5, "Single"),
        ("Dim c As Currency\nc = 2", "c * 2", 4, "Currency"),
        ("Dim n As Long\nn = 5", "n", 5, "Long"),
        ("Dim i As Integer\nFor i = 1 To 3\nNext", "i", 4, "Integer"),
        ("Dim i As Integer\ni = 7", "i Mod 4", 3, "Integer"),
        ("Dim a As Integer, b As Integer\na = 300: b = 100", "a * b", 30000, "Integer"),
        ("y = CInt(4)", "y", 4, "Integer"),  # a Variant copy keeps the type
        # Variants widen where declared types overflow.
        ("v = 300", "v * 200", 60000, "Long"),
        ("v = 300: w = 200", "v * w", 60000, "Long"),
        ("v = 2147483647", "v + 1", 2147483648, "Double"),
        ("", "Half()", 4, "Integer"),
    ], procedures="Function Half() As Integer\nHalf = 7 / 2\nEnd Function")


def test_each_step_of_nested_arithmetic_takes_its_own_type():
    # Two operations in one expression: the inner result's type (widened, overflowed, floating)
    # is what the outer operation sees.
    check([
        ("v = 300: w = 200", "v * w + 1", 60001, "Long"),
        ("v = 300: w = 200", "1 + v * w", 60001, "Long"),
        ("v = 100", "v + v * 2", 300, "Integer"),
        ("Dim a As Integer\na = 300: v = 200", "a * v - 1", 59999, "Long"),
        ("Dim a As Long, b As Long\na = 40000: b = 3", "a * b + a", 160000, "Long"),
        ("v = 2147483647", "v + 1 - 1", 2147483647, "Double"),
        ("Dim b As Byte\nb = 200: v = b", "v + v - 100", 300, "Integer"),
        ("Cells(1, 1).Value = 5: v = Cells(1, 1).Value", "v * 2 + 1", 11, "Double"),
        ("s = CSng(2) * 3", "s + 1 * 2", 8, "Single"),
        # The loop of everyday macros: the sum passes the Long range and goes on as a Double.
        ("s = 0\nFor i = 1 To 70000: s = s + i * 2: Next", "s", 4900070000, "Double"),
        ("s = 0\nFor i = 1 To 200: s = s + i * 2: Next", "s", 40200, "Long"),
    ])


TYPED_RESULTS = ("Function Hun() As Integer\nHun = 200\nEnd Function\n"
                 "Function Untyped(v)\nUntyped = v\nEnd Function\n")


def test_negation_and_calls_keep_declared_or_variant_typing():
    # -v of a Variant stays a Variant (its arithmetic widens); of a declared Integer it is an
    # Integer (its arithmetic overflows). A Function declared As Integer, CInt and an element of an
    # array As Integer give declared Integers; an untyped Function and a Variant array Variants.
    check([
        ("v = CInt(200)", "-v * 1000", -200000, "Long"),
        ("v = CInt(200)", "-v * 100000", -20000000, "Long"),
        ("v = CInt(200)", "TypeName(-v)", "Integer", "String"),
        ("v = CInt(-32768)", "-v", 32768, "Long"),
        ("Dim i As Integer\ni = 200", "-i * 100000", -20000000, "Long"),
        ("Dim i As Integer\ni = 200", "-i", -200, "Integer"),
        ("", "-CByte(5)", -5, "Integer"),
        ("", "-5", -5, "Integer"),
        ("", "Untyped(200) * 200", 40000, "Long"),
        ("Dim a(2)\na(0) = CInt(200)", "a(0) * 200", 40000, "Long"),
        ("", "Hun() * 200&", 40000, "Long"),
        ("", "CByte(5) * CByte(5)", 25, "Byte"),
        ("", "Not 5", -6, "Integer"),
        ("", "Not CByte(5)", 250, "Byte"),
        ("", "Not CLng(5)", -6, "Long"),
        ("", "#1/2/2024# - #1/1/2024#", 1, "Double"),
        ("", "TypeName(#1/1/2024# + 1)", "Date", "String"),
    ], procedures=TYPED_RESULTS)
    for prelude in ["Dim i As Integer\ni = 200\nx = -i * 1000", "Dim i As Integer\ni = -32768\nx = -i",
                    "Dim n As Long\nn = -2147483647 - 1\nx = -n", "x = -CInt(200) * 1000",
                    "x = CInt(200) * CInt(200)", "x = CByte(255) + CByte(1)", "x = Hun() * 200",
                    "Dim a(2) As Integer\na(0) = 200\nx = a(0) * 200"]:
        assert err_of(prelude, TYPED_RESULTS) == (6, "Overflow"), prelude


def test_doubles_singles_and_currencies_stay_within_their_range_and_precision():
    check([
        ("Dim s As Single\ns = 1 / 3", "CStr(s)", "0.3333333", "String"),
        ("Dim s As Single\ns = 1 / 3", "s", 0.3333333432674408, "Single"),
        ("Dim s As Single\ns = 0.1", "CDbl(s) = 0.1", False, "Boolean"),
        ("Dim s As Single\ns = 0.1", 's & ""', "0.1", "String"),
        ("", "CStr(CSng(12345678))", "1.234568E+07", "String"),
        ("", "CSng(1.1) * 2", 2.200000047683716, "Single"),
        ("Dim c As Currency\nc = 922337203685477@", "c", 922337203685477.0, None),
        # Currency arithmetic keeps four decimal places.
        ("", "CCur(0.3333) * CCur(0.3333)", 0.1111, "Currency"),
        ("Dim c As Currency\nc = 1 / 3", "CStr(c * 3)", "0.9999", "String"),
        ("", "CCur(10) / 4", 2.5, "Double"),
    ])
    for prelude in ["x = 1E+300 * 1E+300", "Dim d As Double\nd = 1E+300\nd = d * d", "x = 10 ^ 400",
                    "x = 0 / 0", "Dim d As Double\nx = d / d", 'x = CDbl("1e400")', "Dim c As Currency\nc = 1E+16",
                    "x = CCur(1E+16)", "Dim s As Single\ns = 1E+39", "x = CCur(900000000000000#) * 2"]:
        assert err_of(prelude) == (6, "Overflow"), prelude
    assert err_of("x = (-8) ^ (1 / 3)") == (5, "Invalid procedure call or argument")
    assert err_of("x = 1 / 0") == (11, "Division by zero")


@pytest.mark.parametrize("prelude", [
    "Dim a As Integer, b As Integer\na = 300: b = 200\nx = a * b + 1",
    "Dim a As Integer, b As Integer\na = 300: b = 200\nx = 1 + a * b",
    "x = 200 * 200",
    "x = 32767 + 1",
    "Dim a As Integer, b As Integer\na = 300: b = 200\nx = a * b",
    "Dim a As Integer\na = 300\nx = a * 200 + 1",
    "Dim n As Long\nn = 2147483647\nx = n + 1",
    "x = 2147483647 * 2",
    "Dim b As Byte, c As Byte\nb = 200: c = 100\nx = b + c",
    "Dim d As Double\nd = 200 * 200",
    "Dim i As Integer\nFor i = 1 To 200\nx = i * 200\nNext",
    "x = CInt(40000)",
])
def test_arithmetic_on_declared_types_overflows(prelude):
    assert err_of(prelude) == (6, "Overflow")


PARAMETER_PROCEDURES = """Function Relabel(ByVal s As String)
s = 5
Relabel = TypeName(s) & s
End Function
Function Halve(ByVal n As Integer)
n = n / 4
Halve = TypeName(n) & n
End Function
Function Parse(n As Long)
n = "12"
Parse = TypeName(n) & n
End Function
Function Scale(ByVal n As Integer)
n = n * 1000
End Function
"""


@pytest.mark.parametrize("expr, expected", [
    ('Relabel("x")', "String5"),
    ("Halve(10)", "Integer2"),  # 2.5 rounds to even
    ("Parse(k)", "Long12"),
])
def test_a_typed_parameter_keeps_its_type_in_the_body(expr, expected):
    check([("Dim k As Long", expr, expected, "String")], procedures=PARAMETER_PROCEDURES)


def test_a_store_past_a_typed_parameters_range_overflows_in_the_body():
    assert err_of("x = Scale(100)", PARAMETER_PROCEDURES) == (6, "Overflow")


def test_a_typed_property_let_converts_what_it_is_given():
    vm = vorpane.Vm()
    box = ('VERSION 1.0 CLASS\nBEGIN\n  MultiUse = -1\nEND\nAttribute VB_Name = "Box"\n'
           "Private n As Long\nPublic Property Let Count(ByVal v As Long)\nn = v\nEnd Property\n"
           "Public Property Get Count() As Long\nCount = n\nEnd Property\n")
    with pytest.raises(RuntimeError):
        vm.run(box, "Install")
    vm.run('Sub Main()\nDim c As New Box\nc.Count = "12"\nCells(1, 1).Value = c.Count\n'
           "Cells(1, 2).Value = TypeName(c.Count)\nc.Count = 2.5\nCells(1, 3).Value = c.Count\n"
           'On Error Resume Next\nc.Count = "abc"\nCells(1, 4).Value = Err.Number\nEnd Sub\n', "Main")
    assert [vm.get_cell(1, col) for col in (1, 2, 3, 4)] == [12, "Long", 2, 13]


@pytest.mark.parametrize("body, expected", [
    ('c.Pub = "7"\nx = TypeName(c.Pub) & c.Pub', "Integer7"),
    ("c.Pub = 2.5\nx = c.Pub", 2),
    ('c.SetPub "9"\nx = TypeName(c.Pub) & c.Pub', "Integer9"),
    ('With c\n.Amt = "1.5"\nEnd With\nx = TypeName(c.Amt) & c.Amt', "Double1.5"),
    ("c.Nm = 5\nx = TypeName(c.Nm)", "String"),
    ("On Error Resume Next\nc.Pub = 40000\nx = Err.Number & \"|\" & c.Pub", "6|0"),
    ('On Error Resume Next\nc.Amt = "abc"\nx = Err.Number', 13),
])
def test_a_typed_class_field_converts_what_it_is_given(body, expected):
    vm = vorpane.Vm()
    box = ('VERSION 1.0 CLASS\nBEGIN\n  MultiUse = -1\nEND\nAttribute VB_Name = "Box"\n'
           "Public Pub As Integer\nPublic Amt As Double\nPublic Nm As String\n"
           "Public Sub SetPub(v)\nPub = v\nEnd Sub\n")
    with pytest.raises(RuntimeError):
        vm.run(box, "Install")
    vm.run(f"Sub Main()\nDim c As New Box\n{body}\nCells(1, 1).Value = x\nEnd Sub\n", "Main")
    assert vm.get_cell(1, 1) == expected


def test_erase_resets_a_fixed_array_to_its_types_default():
    check([
        ("Dim a(1 To 3) As Long\na(2) = 7\nErase a", "a(2)", 0, "Long"),
        ('Dim s(2) As String\ns(1) = "x"\nErase s', 's(1) & "|"', "|", "String"),
        ("Dim d(2) As Double\nd(0) = 1.5\nErase d", "d(0)", 0.0, "Double"),
        ("Dim b(2) As Boolean\nb(0) = True\nErase b", "b(0)", False, "Boolean"),
        ("Dim v(2)\nv(0) = 5\nErase v", "IsEmpty(v(0))", True, "Boolean"),
        ("Dim a(1 To 3) As Long\nErase a", "UBound(a)", 3, "Long"),
        # a list: each array in turn
        ('Dim a(1) As Long, s(1) As String\na(1) = 5: s(1) = "x"\nErase a, s', 'a(1) & "|" & s(1)', "0|", "String"),
    ], module="Dim m(2) As Integer")
    check([("m(1) = 4\nErase m", "m(1)", 0, "Integer")], module="Dim m(2) As Integer")
    # Inside a block the bounds of the Dim still make the array fixed.
    check([("If True Then\nDim f(2) As Long\nEnd If\nf(1) = 4\nErase f", 'UBound(f) & "|" & f(1)', "2|0", "String")])


@pytest.mark.parametrize("prelude", [
    "Dim a() As Long\nReDim a(3)\na(1) = 5\nErase a",
    "ReDim b(1 To 3)\nErase b\nx = UBound(b)",
    "Erase d\nx = UBound(d)",
])
def test_erase_releases_a_dynamic_array(prelude):
    assert err_of(prelude + "\nx = UBound(a)" if "Dim a()" in prelude else prelude,
                  module="Dim d() As Long") == (9, "Subscript out of range")
    check([("Dim a()\nReDim a(1 To 3)\nErase a\nReDim a(2)", "UBound(a)", 2, "Long")])
