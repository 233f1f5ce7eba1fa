"""Statement and type forms of real modules, each read and run as VBA 7 runs it: Rem comments, a
colon after Then, Exit Property, EndIf in one word, library-qualified types, bracketed Enum names,
Call on a With member, a call whose first argument opens with a parenthesis, Set through a chain of
members, host collection names as variables, long ElseIf chains and Cells(r, c).Formula2. Each
macro leaves its result in A1, read through Vm.get_cell."""

import pytest

from vorpane import Vm


def class_module(name, body):
    return f'VERSION 1.0 CLASS\nBEGIN\n  MultiUse = -1\nEND\nAttribute VB_Name = "{name}"\n{body}\n'


def run_a1(source, classes=()):
    vm = Vm()
    for source_of_class in classes:
        with pytest.raises(RuntimeError, match="not found"):
            vm.run(source_of_class, "Install")
    vm.run(source, "Main")
    return vm.get_cell(1, 1)


def main(body, procedures=""):
    return f"Sub Main()\n{body}\nEnd Sub\n{procedures}"


ELSE_IF_CHAIN = ("Dim x: x = 299\nIf x = 0 Then\nRange(\"A1\").Value = 0\n"
                 + "".join(f"ElseIf x = {i} Then\nRange(\"A1\").Value = {i}\n" for i in range(1, 300))
                 + "End If")

PT = "Private Type Pt\nX As Long\nY As Long\nEnd Type\n"
REC = "Private Type Rec\narr() As Long\nn As Long\nEnd Type\n"

FORMS = [
    # Rem opens a comment at a statement's start, after a colon too; Remove is no Rem.
    ("rem", main("Rem the total\nDim x: x = 1: Rem one\nRange(\"A1\").Value = x"), 1),
    ("rem_not_remove", main("Dim c As New Collection\nc.Add 1\nc.Remove 1\nRange(\"A1\").Value = c.Count"), 0),
    # A colon right after Then: the single-line form, whose statements hold only when it holds.
    ("then_colon_true", main("Dim x: x = 1\nIf x = 1 Then: Range(\"A1\").Value = 3"), 3),
    ("then_colon_false", main("Range(\"A1\").Value = 7\nIf 1 = 2 Then: Range(\"A1\").Value = 3"), 7),
    ("then_colon_else", main("If 1 = 2 Then: Range(\"A1\").Value = 3 Else Range(\"A1\").Value = 4"), 4),
    # ...and with an End If of its own below, the If line of a block.
    ("then_colon_block", main("If 1 = 2 Then: Range(\"A1\").Value = 3\nRange(\"A1\").Value = 4\nEnd If\n"
                              "If Range(\"A1\").Value = \"\" Then Range(\"A1\").Value = 5"), 5),
    # Inside a block If, the End If below is the outer block's: the colon form stays one line.
    ("then_colon_nested", main("If 1 = 1 Then\nIf 1 = 2 Then: Range(\"A1\").Value = 3\nRange(\"B1\").Value = 4\n"
                               "End If\nRange(\"A1\").Value = Range(\"B1\").Value + Len(Range(\"A1\").Value)"), 4),
    ("endif", main("If 1 = 1 Then\nRange(\"A1\").Value = 4\nEndIf"), 4),
    ("elseif_chain", main(ELSE_IF_CHAIN), 299),
    ("elseif_first_true", main("If 1 = 2 Then\nx = 1\nElseIf 1 = 1 Then\nx = 2\nElseIf 1 / 0 Then\nx = 3\n"
                               "Else\nx = 4\nEnd If\nRange(\"A1\").Value = x"), 2),
    ("elseif_else", main("If False Then\nx = 1\nElseIf False Then\nx = 2\nElse\nx = 4\nEnd If\n"
                         "Range(\"A1\").Value = x"), 4),
    ("vba_collection", main("Dim c As VBA.Collection\nSet c = New VBA.Collection\nc.Add 5\n"
                            "Range(\"A1\").Value = c(1)"), 5),
    ("scripting_dictionary_everywhere",
     main("Dim d As Scripting.Dictionary\nSet d = New Scripting.Dictionary\nd(\"a\") = 6\n"
          "Range(\"A1\").Value = Pass(d)(\"a\")",
          "Function Pass(d As Scripting.Dictionary) As Scripting.Dictionary\nSet Pass = d\nEnd Function"), 6),
    ("module_level_qualified", "Private m As VBA.Collection\n" + main(
        "Set m = New Collection\nm.Add 8\nRange(\"A1\").Value = m(1)"), 8),
    ("excel_types", main("Dim r As Excel.Range, w As Excel.Worksheet\nSet w = ActiveSheet\n"
                         "Set r = w.Range(\"A1\")\nr.Value = 7"), 7),
    ("enum_brackets", "Enum Part\n[_First] = 1\nHead = 1\nTail\n[_Last] = 2\nEnd Enum\n" + main(
        "Dim i As Long, n As Long\nFor i = Part.[_First] To [_Last]\nn = n + i\nNext\nRange(\"A1\").Value = n + Tail"), 5),
    ("call_with_member", main("Dim c As New Collection\nWith c\nCall .Add(4)\n.Add 5\nEnd With\n"
                              "Range(\"A1\").Value = c(1) + c(2)"), 9),
    ("paren_first_argument", main("Dim a: a = 1\nPut (a + 1), 3",
                                  "Sub Put(x, y)\nRange(\"A1\").Value = x * 10 + y\nEnd Sub"), 23),
    ("paren_first_argument_operator", main("Put (2) * 3, 1",
                                           "Sub Put(x, y)\nRange(\"A1\").Value = x * 10 + y\nEnd Sub"), 61),
    ("host_names_as_variables", main("Dim rows As Long, columns As Long\nrows = 3: columns = 2\n"
                                     "Range(\"A1\").Value = rows * columns + Rows.Count - Rows.Count"), 6),
    ("udt_fixed_array_field", "Private Type Doc\nTitle As String\nLines(1 To 3) As String\nEnd Type\n" + main(
        "Dim o As Doc\no.Lines(2) = \"x\"\no.Lines(3) = 5\n"
        "Range(\"A1\").Value = o.Lines(2) & TypeName(o.Lines(3)) & LBound(o.Lines) & UBound(o.Lines) & o.Lines(1)"),
     "xString13"),
    ("cells_formula2", main("Cells(1, 2).Value = 3\nCells(1, 1).Formula2 = \"=B1*2\""), 6),    # ReDim of a record's array field: through the variable, inside With, and under Preserve.
    ("redim_member", REC + main("Dim r As Rec\nReDim r.arr(1 To 5)\nr.arr(5) = \"7\"\n"
                                "Range(\"A1\").Value = LBound(r.arr) & UBound(r.arr) & TypeName(r.arr(5)) & r.arr(2)"),
     "15Long0"),
    ("redim_member_in_with", REC + main("Dim r As Rec\nWith r\nReDim .arr(2 To 3)\nEnd With\n"
                                        "Range(\"A1\").Value = LBound(r.arr) * 10 + UBound(r.arr)"), 23),
    # A Function returning a Type: its result starts as the Type's default record, whose fields the
    # body assigns (and reads back) through the Function's name.
    ("function_type_member", PT + main("Dim p As Pt\np = MakePt(4)\nRange(\"A1\").Value = p.X & \",\" & p.Y",
                                       "Function MakePt(n) As Pt\nMakePt.X = n\nMakePt.Y = MakePt.X * 2\nEnd Function"),
     "4,8"),
    ("function_type_unassigned", PT + main("Dim p As Pt\np.X = 5\np = Blank()\nRange(\"A1\").Value = p.X",
                                           "Function Blank() As Pt\nEnd Function"), 0),
    ("redim_preserve_module_record", "Private This As Rec\n" + REC + main(
        "ReDim This.arr(2)\nThis.arr(2) = 9\nReDim Preserve This.arr(4)\n"
        "Range(\"A1\").Value = UBound(This.arr) * 100 + This.arr(2) * 10 + This.arr(4)"), 490),
]


@pytest.mark.parametrize("source, expected", [(s, e) for _, s, e in FORMS], ids=[n for n, _, _ in FORMS])
def test_statement_form_runs_as_vba(source, expected):
    assert run_a1(source) == expected


def test_exit_property_leaves_get_and_let():
    holder = class_module("Holder", "Private m As Long\n"
                          "Public Property Get V() As Long\nV = 2\nExit Property\nV = 3\nEnd Property\n"
                          "Public Property Let V(x As Long)\nm = x\nExit Property\nm = -1\nEnd Property\n"
                          "Public Property Get M2() As Long\nM2 = m\nEnd Property")
    assert run_a1(main("Dim o As New Holder\no.V = 5\nRange(\"A1\").Value = o.V * 10 + o.M2"), [holder]) == 25


def test_set_through_a_chain_of_members():
    outer = class_module("Outer", "Public Inner As New InnerPart")
    inner = class_module("InnerPart", "Public Target As Range")
    source = main("Dim o As New Outer\nSet o.Inner.Target = Range(\"B2\")\no.Inner.Target.Value = 3\n"
                  "Range(\"A1\").Value = Range(\"B2\").Value + o.Inner.Target.Row")
    assert run_a1(source, [inner, outer]) == 5


def test_elseif_condition_failure_names_its_own_line():
    with pytest.raises(RuntimeError) as info:
        Vm().run(main("If False Then\nx = 1\nElseIf 1 / 0 Then\nx = 2\nEnd If"), "Main")
    assert info.value.vba_line == 4


def test_udt_fixed_array_index_outside_its_bounds_is_error_9():
    source = "Private Type Doc\nLines(1 To 3) As String\nEnd Type\n" + main(
        "Dim o As Doc\nOn Error Resume Next\no.Lines(4) = \"x\"\nRange(\"A1\").Value = Err.Number")
    assert run_a1(source) == 9
