"""A member read off an element of an array of objects (`a(i).Count`) reads the element's member, as
it does off an object variable; an array of records still reads the record's field."""
import pytest

import vorpane

TYPE = "Type Pair\n  x As Long\nEnd Type\n"

CASES = {
    "collection count": ("Dim c(2) As Collection\nSet c(1) = New Collection\nWith c(1)\n.Add 5\n.Add 6\nEnd With\n"
                         "Cells(1, 1).Value = c(1).Count", 2),
    "empty collection": ("Dim c(2) As Object\nSet c(0) = New Collection\nCells(1, 1).Value = c(0).Count", 0),
    "dictionary count": ("Dim d(1) As Object\nSet d(1) = CreateObject(\"Scripting.Dictionary\")\nDim x As Object\n"
                         "Set x = d(1)\nx.Add \"a\", 1\nx.Add \"b\", 2\nCells(1, 1).Value = d(1).Count", 2),
    "in an expression": ("Dim c(3) As Collection\nDim i As Long\nFor i = 0 To 3\nSet c(i) = New Collection\n"
                         "Dim j As Long\nFor j = 1 To i\nWith c(i)\n.Add j\nEnd With\nNext j\nNext i\n"
                         "Cells(1, 1).Value = c(3).Count * 10 + c(0).Count", 30),
    "record field": ("Dim r(2) As Pair\nr(1).x = 7\nCells(1, 1).Value = r(1).x", 7),
}


@pytest.mark.parametrize("body, expected", CASES.values(), ids=CASES.keys())
def test_member_of_an_array_element(body, expected):
    vm = vorpane.Vm()
    vm.run(f"{TYPE}Sub Main()\n{body}\nEnd Sub\n", "Main")
    assert vm.get_cell(1, 1) == expected


@pytest.mark.parametrize("body, message", [
    ("Dim c(2) As Collection\nCells(1, 1).Value = c(1).Count", "Object variable or With block variable not set"),
    ("Dim c(2) As Collection\nSet c(1) = New Collection\nCells(1, 1).Value = c(5).Count", "Subscript out of range"),
])
def test_member_of_a_missing_element_fails(body, message):
    with pytest.raises(RuntimeError, match=message):
        vorpane.Vm().run(f"Sub Main()\n{body}\nEnd Sub\n", "Main")
