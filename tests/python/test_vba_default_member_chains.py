"""Default members chained as VBA chains them: an index or a call after anything that gives an
object or an array (a Collection or Dictionary element, a Function's result, a parameterless
Function named without parentheses, a Range), on either side of "=", and Cells(n) counting along
the rows. Each macro leaves its result in A1; the expected values are VBA 7's."""

import pytest

from vorpane import Vm


def class_module(name, body):
    return f'VERSION 1.0 CLASS\nBEGIN\n  MultiUse = -1\nEND\nAttribute VB_Name = "{name}"\n{body}\n'


HOLDER = class_module("Holder", "Private m As Collection\nPublic Sub Init()\nSet m = New Collection\n"
                      "m.Add \"x\": m.Add \"y\"\nEnd Sub\nPublic Function Items() As Collection\nSet Items = m\n"
                      "End Function\nPublic Function Codes()\nCodes = Array(7, 8, 9)\nEnd Function")

PROCEDURES = """
Function GetList() As Collection
Dim c As New Collection
c.Add 3: c.Add 4
Set GetList = c
End Function
Function D() As Object
Dim x As Object
Set x = CreateObject("Scripting.Dictionary")
x("k") = 9
Set D = x
End Function
Function R() As Range
Set R = Range("B2:C3")
End Function
Function Arr()
Arr = Array(1, 2, 3)
End Function
"""

CHAINS = [
    ("collection_of_collections", "Dim c As New Collection, i As New Collection\ni.Add 10: i.Add 20\nc.Add i\n"
                                  "Range(\"A1\").Value = c(1)(2)", 20),
    ("collection_of_arrays", "Dim c As New Collection\nc.Add Array(5, 6, 7)\nRange(\"A1\").Value = c(1)(2)", 7),
    ("dictionary_item_array", "Dim d As Object\nSet d = CreateObject(\"Scripting.Dictionary\")\n"
                              "d.Add \"k\", Array(1, 2)\nRange(\"A1\").Value = d(\"k\")(1)", 2),
    ("dictionary_of_collections", "Dim d As Object, i As New Collection\nSet d = CreateObject(\"Scripting.Dictionary\")\n"
                                  "i.Add \"a\": i.Add \"b\"\nd.Add \"k\", i\nRange(\"A1\").Value = d(\"k\")(2)", "b"),
    ("nested_element_written", "Dim c As New Collection, a As Object\nSet a = CreateObject(\"Scripting.Dictionary\")\n"
                               "c.Add a\nc(1)(\"z\") = 11\nRange(\"A1\").Value = a(\"z\")", 11),
    ("function_result_indexed", "Range(\"A1\").Value = GetList()(2)", 4),
    ("function_result_keyed", "Range(\"A1\").Value = D()(\"k\")", 9),
    ("parameterless_function_object", "Range(\"A1\").Value = GetList(1)", 3),
    ("parameterless_function_array", "Range(\"A1\").Value = Arr(2)", 3),
    ("range_function_without_parentheses", "Range(\"C3\").Value = 4\nRange(\"A1\").Value = R.Cells(2, 2).Value", 4),
    ("range_function_written", "R().Cells(2, 1).Value = 5\nRange(\"A1\").Value = Range(\"B3\").Value", 5),
    ("range_default_member", "Range(\"A2\").Value = 8\nRange(\"A1\").Value = Range(\"A1:C3\")(2, 1)", 8),
    ("range_default_member_value", "Range(\"C2\").Value = 2\nRange(\"A1\").Value = Range(\"A1:C3\")(2, 3).Value", 2),
    ("cells_one_index", "Range(\"B2\").Value = 7\nRange(\"A1\").Value = Cells(16386).Value", 7),
    ("cells_one_index_bare", "Range(\"C1\").Value = 6\nRange(\"A1\").Value = Cells(3)", 6),
    ("range_cells_one_index", "Range(\"A2\").Value = 6\nRange(\"A1\").Value = Range(\"A1:C3\").Cells(4).Value", 6),
    ("cells_one_index_written", "Cells(2) = 4\nCells(3).Value = 5\nRange(\"A1\").Value = Range(\"B1\") + Range(\"C1\")", 9),
    # One index counts on past the range's last row: Range("A1")(2) is A2.
    ("range_item_past_the_area", "Range(\"B5\").Value = 3\nRange(\"A1\").Value = Range(\"B2:D4\").Item(10).Value", 3),
    ("range_default_member_set", "Set r = Range(\"A1\")(2)\nr.Value = 5\nRange(\"A1\").Value = r.Address & Range(\"A2\")",
     "$A$25"),
    ("cells_one_index_set", "Set r = Cells(3)\nRange(\"A1\").Value = r.Address", "$C$1"),
    ("sheet_cells_one_index_set", "Set r = ActiveSheet.Cells(16385)\nRange(\"A1\").Value = r.Address", "$A$2"),
    ("with_cells_one_index", "With Cells(2)\n.Value = 7\nEnd With\nRange(\"A1\").Value = Range(\"B1\").Value", 7),
    ("with_range_default_member", "With Range(\"B2:D4\")(2, 1)\n.Value = 8\nEnd With\n"
                                  "Range(\"A1\").Value = Range(\"B3\").Value", 8),
    ("with_cells_font", "With Cells(2, 2).Font\n.Bold = True\nEnd With\nRange(\"A1\").Value = Range(\"B2\").Font.Bold",
     True),
]


@pytest.mark.parametrize("body, expected", [(b, e) for _, b, e in CHAINS], ids=[n for n, _, _ in CHAINS])
def test_default_member_chain(body, expected):
    vm = Vm()
    vm.run(f"Sub Main()\n{body}\nEnd Sub\n{PROCEDURES}", "Main")
    assert vm.get_cell(1, 1) == expected


@pytest.mark.parametrize("body, expected", [
    ("Range(\"A1\").Value = o.Items(2)", "y"),
    ("Range(\"A1\").Value = o.Codes(1)", 8),
    ("Range(\"A1\").Value = o.Items()(2)", "y"),
    ("Range(\"A1\").Value = o.Codes()(2)", 9),
    ("Range(\"A1\").Value = o.Items().Count", 2),
])
def test_parameterless_class_function_indexed(body, expected):
    vm = Vm()
    with pytest.raises(RuntimeError, match="not found"):
        vm.run(HOLDER, "Install")
    vm.run(f"Sub Main()\nDim o As New Holder\no.Init\n{body}\nEnd Sub\n", "Main")
    assert vm.get_cell(1, 1) == expected


def test_element_index_past_the_end_is_vba_error():
    # The element's own subscripts still count: index 3 of a two-element inner Collection is error 9.
    vm = Vm()
    vm.run("Sub Main()\nDim c As New Collection, i As New Collection\ni.Add 1: i.Add 2\nc.Add i\n"
           "On Error Resume Next\nx = c(1)(3)\nRange(\"A1\").Value = Err.Number\nEnd Sub\n", "Main")
    assert vm.get_cell(1, 1) == 9


BOX = class_module("Box", "Public Items As Collection\nPrivate Sub Class_Initialize()\nSet Items = New Collection\n"
                   "End Sub")


@pytest.mark.parametrize("body, expected", [
    # A method called through an object field, as through a variable holding the field's object.
    ('b.Items.Add "x", "k"\nb.Items.Add "y", Before:=1\nRange("A1").Value = b.Items.Count & b.Items.Item(1)', "2y"),
    ('b.Items.Add "x"\nb.Items.Remove 1\nRange("A1").Value = b.Items.Count', 0),
    # The field's object indexed through its default member.
    ('b.Items.Add "x", "k"\nRange("A1").Value = b.Items(1) & b.Items("k")', "xx"),
    ('On Error Resume Next\nb.Items.Frob 1\nRange("A1").Value = Err.Number', 438),
])
def test_object_field_members_and_index(body, expected):
    vm = Vm()
    with pytest.raises(RuntimeError, match="not found"):
        vm.run(BOX, "Install")
    vm.run(f"Sub Main()\nDim b As New Box\n{body}\nEnd Sub\n", "Main")
    assert vm.get_cell(1, 1) == expected
