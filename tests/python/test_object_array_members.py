"""A member read off an element of an array of objects (`a(i).Count`) reads the element's member, and a
method written as a statement on one (`a(i).Add x`) calls it, as they do on an object variable; an
array of records still reads the record's field."""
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
    # Methods written as statements on an element.
    "add to collections": ("Dim c(3) As Collection\nDim i As Long, j As Long\nFor i = 0 To 3\n"
                           "Set c(i) = New Collection\nFor j = 1 To i\nc(i).Add j * 10, \"k\" & j\nNext j\nNext i\n"
                           "c(3).Remove \"k2\"\nCells(1, 1).Value = c(3).Count * 100 + c(2).Count", 202),
    "dictionary add and remove": ("Dim d(1) As Object\nSet d(1) = CreateObject(\"Scripting.Dictionary\")\n"
                                  "d(1).Add \"a\", 1\nd(1).Add \"b\", 2\nd(1).Add \"c\", 3\nd(1).Remove \"a\"\n"
                                  "d(1).RemoveAll\nd(1).Add \"z\", 9\nCells(1, 1).Value = d(1).Count", 1),
    "two subscripts": ("Dim c(1, 1) As Collection\nSet c(1, 0) = New Collection\nc(1, 0).Add 4\nc(1, 0).Add 5\n"
                       "Cells(1, 1).Value = c(1, 0).Count", 2),
    "range variable item": ("Dim r As Range\nSet r = Range(\"B1:B3\")\nRange(\"B1:B3\").Value = 4\n"
                            "r(2).ClearContents\nCells(1, 1).Value = Application.WorksheetFunction.Sum(r)", 8),
}


@pytest.mark.parametrize("body, expected", CASES.values(), ids=CASES.keys())
def test_member_of_an_array_element(body, expected):
    vm = vorpane.Vm()
    vm.run(f"{TYPE}Sub Main()\n{body}\nEnd Sub\n", "Main")
    assert vm.get_cell(1, 1) == expected


@pytest.mark.parametrize("body, message", [
    ("Dim c(2) As Collection\nCells(1, 1).Value = c(1).Count", "Object variable or With block variable not set"),
    ("Dim c(2) As Collection\nSet c(1) = New Collection\nCells(1, 1).Value = c(5).Count", "Subscript out of range"),
    ("Dim c(2) As Collection\nc(1).Add 5", "Object variable or With block variable not set"),
    ("Dim c(2) As Collection\nSet c(1) = New Collection\nc(7).Add 5", "Subscript out of range"),
    # A record element's field read alone does nothing VBA would run.
    (f"Dim r(2) As Pair\nr(1).x", "statement not supported: 'r\\(...\\).x' read without assignment has no effect"),
])
def test_member_of_a_missing_element_fails(body, message):
    with pytest.raises(RuntimeError, match=message):
        vorpane.Vm().run(f"{TYPE}Sub Main()\n{body}\nEnd Sub\n", "Main")


def test_a_class_instance_element_runs_its_own_subs():
    counter = ('VERSION 1.0 CLASS\nBEGIN\n  MultiUse = -1\nEND\nAttribute VB_Name = "Counter"\n'
               "Public n As Long\nPublic Sub Bump(by)\nn = n + by\nEnd Sub\nPublic Sub Add(v)\nn = n + v * 100\nEnd Sub\n")
    vm = vorpane.Vm()
    with pytest.raises(RuntimeError, match="Sub 'Install' not found"):
        vm.run(counter, "Install")  # installs the class module
    vm.run("Sub Main()\nDim c(2) As Counter\nSet c(1) = New Counter\nc(1).Bump 3\nc(1).Bump 4\nc(1).Add 2\n"
           "Cells(1, 1).Value = c(1).n\nEnd Sub\n", "Main")
    assert vm.get_cell(1, 1) == 207
