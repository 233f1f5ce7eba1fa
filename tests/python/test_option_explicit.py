# Option Explicit is a compile-time rule: a module that declares it is refused before any statement
# runs when it uses a name it never declared, whatever mode the run is in. Everything VBA itself
# declares (object-model globals, builtins, constants, Enums, procedures, classes, code names) must
# still run.
import pytest

import vorpane

MODULE = """Option Explicit
Const LIMIT = 3
Dim shared_total
Enum Colr
  Red = 1
  Green = 2
End Enum
Type Pt
  X As Long
End Type
Sub Main()
Cells(1, 1).Value = "started"
{body}
End Sub
Sub Helper(n)
End Sub
Function Twice(n)
Twice = 2 * n
End Function
"""

BODY_LINE = 13  # the first line of {body}


def run(body, vm=None):
    vm = vm or vorpane.Vm()
    vm.run(MODULE.format(body=body), "Main")
    return vm


DECLARED_FORMS = [
    "Dim total As Long\ntotal = 5",
    "Dim a, b As String, c(3)\na = 1: b = \"x\": c(1) = 2",
    "Static n As Long\nn = n + 1",
    "ReDim arr(5)\narr(1) = 2",
    "Const K = 5\nDim x\nx = K + LIMIT",
    "Dim i As Long\nFor i = 1 To 3\nNext i",
    "Dim c As Range\nFor Each c In Range(\"A2:A3\")\nc.Value = 1\nNext c",
    "Dim v\nFor Each v In Array(1, 2)\nNext",
    "Dim x\nx = Colr.Green + Red + shared_total + Twice(2)\nHelper x\nCall Helper(x)",
    "Dim p As Pt\np.X = 1",
    "Dim x\nOn Error GoTo Fail\nx = 1 / 0\nExit Sub\nFail:\nx = 2",
    "Dim x\nx = vbCrLf & Len(\"ab\") & Now() & xlUp & Date",
    "Dim ws As Worksheet\nSet ws = ActiveSheet\nws.Range(\"B1\").Value = Worksheets.Count + Sheets.Count",
    "Dim x\nx = Selection.Count + ActiveCell.Row + Rows.Count + Columns.Count",
    "Dim x\nx = ThisWorkbook.Name & ActiveWorkbook.Name & TypeName(ActiveSheet)",
    "Dim x\nx = Sheet1.Range(\"A1\").Value",
    "Dim x\nx = WorksheetFunction.Sum(Range(\"A1:A3\")) + Application.WorksheetFunction.Max(1, 2)",
    "Dim x\nx = Cells(Rows.Count, 1).End(xlUp).Row",
    "Dim x\nx = Union(Range(\"A1\"), Range(\"B1\")).Count",
    "Dim x\nx = Err.Number\nErr.Clear\nDebug.Print x",
    "Dim d As Object\nSet d = CreateObject(\"Scripting.Dictionary\")\nd(\"a\") = 1",
    "Dim c As New Collection\nc.Add 1\nDim v\nFor Each v In c\nNext",
    "Dim r As Range\nSet r = Range(\"A1\")\nWith r\n.Value = 3\nEnd With",
    "Application.ScreenUpdating = False",
]


@pytest.mark.parametrize("body", DECLARED_FORMS)
def test_what_is_declared_runs(body):
    assert run(body).get_cell(1, 1) is not None


UNDECLARED = [
    # (body, the name refused, its line counted from the first line of the body)
    ("Dim total\ntotal = 1\ntotl = total + 5", "totl", 2),
    ("Dim total\ntotal = totl + 5", "totl", 1),
    ("Dim i\nFor j = 1 To 3\nNext", "j", 1),
    ("Dim c\nFor Each c In things\nNext", "things", 1),
    ("Set ws = ActiveSheet", "ws", 0),
    ("Dim x\nIf y > 1 Then\nx = 1\nEnd If", "y", 1),
    ("Dim x\nIf x Then\nx = Twice(zz)\nEnd If", "zz", 2),
    ("Helper zz", "zz", 0),
    ("Dim x\nx = Cells(rw, 1).Value", "rw", 1),
    ("Dim x\nSelect Case x\nCase 1\nw = 2\nEnd Select", "w", 3),
    ("Dim x\nDo While k < 3\nLoop", "k", 1),
    ("Dim x\nx = o.Value", "o", 1),
    ("Debug.Print q", "q", 0),
    ("Dim c As New Collection\ncol.Add 1", "col", 1),
    ("obj.Foo 1", "obj", 0),
    ("Set obj.Bar = Nothing", "obj", 0),
    ("With obj\n.Bar = 1\nEnd With", "obj", 0),
    ("Erase arr", "arr", 0),
    ("Dim x\nx = Sheet9.Range(\"A1\").Value", "sheet9", 1),
]


@pytest.mark.parametrize("body, name, line", UNDECLARED)
def test_an_undeclared_name_is_refused_before_anything_runs(body, name, line):
    vm = vorpane.Vm()
    with pytest.raises(RuntimeError) as info:
        run(body, vm)
    e = info.value
    assert e.args == (f"'{name}': Variable not defined",)
    assert (e.vba_line, e.vba_procedure) == (BODY_LINE + line, "Main")
    assert vm.get_cell(1, 1) is None  # not even the first statement ran


def test_a_refusal_anywhere_in_the_module_stops_the_run():
    # VBA compiles the whole module: a typo in a procedure that is never called stops the run too.
    vm = vorpane.Vm()
    source = "Option Explicit\nSub Main()\nCells(1, 1).Value = 1\nEnd Sub\nSub Other()\ncount = 1\nEnd Sub\n"
    with pytest.raises(RuntimeError) as info:
        vm.run(source, "Main")
    assert (info.value.args, info.value.vba_line) == (("'count': Variable not defined",), 6)
    assert vm.get_cell(1, 1) is None


def test_without_option_explicit_names_are_declared_by_use():
    vm = vorpane.Vm()
    vm.run("Sub Main()\ntotal = 5\ntotl = total + 5\nCells(1, 1).Value = totl\nEnd Sub\n", "Main")
    assert vm.get_cell(1, 1) == 10


def class_module(name, body):
    return f'VERSION 1.0 CLASS\nBEGIN\n  MultiUse = -1\nEND\nAttribute VB_Name = "{name}"\n{body}'


def test_a_class_module_declares_its_fields_properties_and_me():
    vm = vorpane.Vm()
    counter = class_module("Counter", "Option Explicit\nPrivate n As Long\nPublic Property Get Count() As Long\n"
                                      "Count = n\nEnd Property\nPublic Sub Bump()\nn = n + 1\nMe.Check\n"
                                      "End Sub\nPublic Sub Check()\nIf Me.Count > 9 Then n = 0\nEnd Sub\n")
    with pytest.raises(RuntimeError, match="Sub 'Install' not found"):
        vm.run(counter, "Install")
    vm.run("Option Explicit\nSub Main()\nDim c As Counter\nSet c = New Counter\nc.Bump\nc.Bump\n"
           "Cells(1, 1).Value = c.Count\nEnd Sub\n", "Main")
    assert vm.get_cell(1, 1) == 2
    typo = class_module("Typo", "Option Explicit\nPrivate n As Long\nPublic Sub Bump()\nm = n + 1\nEnd Sub\n")
    with pytest.raises(RuntimeError) as info:
        vm.run(typo, "Install")
    assert info.value.args == ("'m': Variable not defined",)
