"""Class modules through the Python Vm: a class module installed by one run stays registered in the
Vm, so a later run of a standard module can create and use its instances. Most macros report their
result by raising it as an error description; the table of members keeping their fields reads the
cells its macros write."""

import pytest

import vorpane


def class_module(name, body):
    return f'VERSION 1.0 CLASS\nBEGIN\n  MultiUse = -1\nEND\nAttribute VB_Name = "{name}"\n{body}'


def vm_with(*classes):
    vm = vorpane.Vm()
    for source in classes:
        with pytest.raises(RuntimeError) as info:
            vm.run(source, "Install")
        assert info.value.args == ("Sub 'Install' not found",)
    return vm


def result_of(vm, body):
    with pytest.raises(RuntimeError) as info:
        vm.run(f"Sub Main()\n{body}\nEnd Sub\n", "Main")
    return info.value.args[0]


STACK = class_module("Stack", """Private items(10)
Private top As Long
Public Property Get Count() As Long
Count = top
End Property
Public Sub Push(v)
top = top + 1
last = v
End Sub
Public Function Describe(Optional prefix = "n=")
Describe = prefix & top
End Function
""")

ITEM = class_module("Item", """Public tag
Public log As Logger
Private Sub Class_Terminate()
log.text = log.text & tag
End Sub
""")

LOGGER = class_module("Logger", "Public text\n")


def test_instances_fields_properties_and_functions():
    vm = vm_with(STACK)
    body = ('Dim s As Stack\nSet s = New Stack\ns.Push 1\ns.Push 2\n'
            'Err.Raise 1000, , s.Count & " " & s.Describe() & " " & s.Describe("top=")')
    assert result_of(vm, body) == "2 n=2 top=2"


LOG = class_module("Log", """Public text
Public Sub Note(msg, Optional level = 1, Optional tag)
text = text & msg & level & IIf(IsMissing(tag), "-", tag) & ";"
End Sub
""")


@pytest.mark.parametrize("calls, expected", [
    # A class Sub's Optional parameters left out, by position and by name, as a Function's.
    ('g.Note "a"', "a1-;"),
    ('g.Note "a", , "t"', "a1t;"),
    ('g.Note "a", 3', "a3-;"),
    ('g.Note msg:="b", tag:="x"', "b1x;"),
    ('Call g.Note("c", 2)', "c2-;"),
    ('With g\n.Note "d"\nEnd With', "d1-;"),
])
def test_class_sub_optional_arguments(calls, expected):
    vm = vm_with(LOG)
    assert result_of(vm, f"Set g = New Log\n{calls}\nErr.Raise 1000, , g.text") == expected


@pytest.mark.parametrize("body, message", [
    ("Set s = New Stack\nx = s.top", "Class member 'top' is Private"),
    # Members the class does not have are error 438.
    ("Set s = New Stack\ns.Frob", "'frob': Object doesn't support this property or method"),
    ("Set s = New Stack\nx = s.Frob", "'frob': Object doesn't support this property or method"),
    ("Set s = New Stack\nOn Error Resume Next\ns.Frob\nn = Err.Number\nOn Error GoTo 0\nErr.Raise 1000, , n", "438"),
    # Without a Property Let the assignment goes to a field of that name.
    ("Set s = New Stack\ns.Count = 3", "'count': Object doesn't support this property or method"),
    ("Set s = New Stack\ns.Push 1, 2", "'push' expects 1 argument(s), got 2"),
    ("Set s = New Nope", "Class 'nope' is not registered"),
])
def test_member_failures(body, message):
    vm = vm_with(STACK)
    assert result_of(vm, body) == message


def test_terminate_runs_once_per_instance_in_creation_order():
    vm = vm_with(LOGGER, ITEM)
    body = ('Dim sw(0) As Object\nSet lg = New Logger\nlg.text = ""\n'
            'For i = 1 To 3\nSet it = New Item\nit.tag = i\nSet it.log = lg\nSet keep = it\nNext i\n'
            'Set it = Nothing\nSet keep = Nothing\nErase sw\n'
            'Err.Raise 1000, , "[" & lg.text & "]"')
    # Each loop pass drops the previous instance; the sweeps end them in the order they were made.
    assert result_of(vm, body) == "[123]"


ISHAPE = class_module("IShape", "Public Function Area() As Double\nEnd Function\n")
CIRCLE = class_module("Circle", """Implements IShape
Private Function IShape_Area() As Double
IShape_Area = 3
End Function
""")


def test_implements_is_checked_before_every_run():
    vm = vorpane.Vm()
    with pytest.raises(RuntimeError) as info:
        vm.run(CIRCLE, "Install")
    assert info.value.args == ("Class 'circle' Implements unknown interface 'ishape'",)
    with pytest.raises(RuntimeError) as info:
        vm.run(ISHAPE, "Install")
    assert info.value.args == ("Sub 'Install' not found",)
    body = "Dim s As IShape\nSet s = New Circle\nErr.Raise 1000, , s.Area()"
    assert result_of(vm, body) == "3"
    assert result_of(vm, "Set c = New Circle\nx = c.IShape_Area()") == "Class member 'ishape_area' is Private"


PERSON = class_module("Person", """Public Name As String
Public Salary As Double
Public Boss As Person
Private tags(1 To 3) As String
Private notes As Collection
Private Sub Class_Initialize()
Set notes = New Collection
tags(1) = "new"
End Sub
Public Sub Note(text)
notes.Add text
tags(notes.Count + 1) = text
End Sub
Public Function Summary() As String
Summary = Name & ":" & notes.Count & ":" & tags(1) & tags(2) & ":" & LBound(tags) & "-" & UBound(tags)
End Function
""")


@pytest.mark.parametrize("body, expected", [
    # Fields declared as arrays and as objects (made in Class_Initialize) are the class's own.
    ('Set p = New Person\np.Name = "Ann"\np.Note "x"\nErr.Raise 1000, , p.Summary()', "Ann:1:newx:1-3"),
    # Members of instances held in a Collection, by key and by position, read and written.
    ('Dim c As New Collection\nSet p = New Person\np.Salary = 5\nc.Add p, "Bob"\n'
     'c(1).Salary = c("Bob").Salary + 2\nc("Bob").Note "y"\n'
     'Err.Raise 1000, , c("Bob").Salary & " " & c.Item(1).Salary & " " & p.Salary & " " & c(1).Summary()',
     "7 7 7 :1:newy:1-3"),
    # ... and in a Dictionary.
    ('Set d = CreateObject("Scripting.Dictionary")\nSet p = New Person\nd.Add "k", p\nd("k").Name = "Z"\n'
     'Err.Raise 1000, , d("k").Name & d.Item("k").Summary()', "ZZ:0:new:1-3"),
    # Set d(key) = o and Set d.Item(key) = o store the object; TypeName reads the item without Set.
    ('Set d = CreateObject("Scripting.Dictionary")\nSet p = New Person\np.Name = "K"\nSet d(p.Name) = p\n'
     'Set d.Item("c") = New Collection\nErr.Raise 1000, , d("K").Name & TypeName(d("K")) & TypeName(d("c")) & d.Count',
     "KPersonCollection2"),
    # A member path through an object field.
    ('Set p = New Person\nSet q = New Person\nq.Name = "Q"\nSet p.Boss = q\nErr.Raise 1000, , p.Boss.Name & p.Boss.Summary()',
     "QQ:0:new:1-3"),
    ('Set p = New Person\nSet p.Boss = New Person\np.Boss.Name = "B"\n'
     'Err.Raise 1000, , p.Boss.Name', "B"),
    # A Function of the class read without parentheses is called.
    ('Set p = New Person\np.Name = "Al"\nErr.Raise 1000, , p.Summary & "/" & Len(p.Summary)', "Al:0:new:1-3/12"),
    # An array of instances: members of its elements read and written.
    ('Dim team(1 To 2) As Person\nSet team(2) = New Person\nteam(2).Name = "Bo"\nteam(2).Salary = team(2).Salary + 3\n'
     'Err.Raise 1000, , team(2).Name & team(2).Salary', "Bo3"),
    # A member the class does not have is error 438.
    ('On Error Resume Next\nSet p = New Person\nx = p.Wage\nn = Err.Number\nOn Error GoTo 0\nErr.Raise 1000, , n', "438"),
    # A value item has no members; an array field keeps its bounds.
    ("Set c = New Collection\nc.Add 5\nx = c(1).Salary", "Object required"),
    ('Set p = New Person\np.Note "a"\np.Note "b"\np.Note "c"', "Subscript out of range"),
])
def test_class_fields_and_members_of_held_instances(body, expected):
    vm = vm_with(PERSON)
    assert result_of(vm, body) == expected


TALLY = class_module("Tally", """Private seen As Object
Private Sub Class_Initialize()
Set seen = CreateObject("Scripting.Dictionary")
End Sub
Public Sub Note(word)
seen(word) = seen(word) + 1
End Sub
Public Function Report() As String
For Each k In seen
Report = Report & k & seen(k)
Next
End Function
""")


def test_a_dictionary_field_is_walked_by_its_class():
    vm = vm_with(TALLY)
    body = 'Set t = New Tally\nt.Note "b"\nt.Note "a"\nt.Note "b"\nErr.Raise 1000, , t.Report()'
    assert result_of(vm, body) == "b2a1"


def test_new_instances_as_operands():
    vm = vm_with(TALLY)
    body = ('Set c = New Collection\nc.Add New Tally\nc.Add New Tally\nc(1).Note "x"\n'
            'Err.Raise 1000, , c.Count & c(1).Report() & "/" & c(2).Report() & "/" & ReportOf(New Tally) & "/"\n'
            'End Sub\nFunction ReportOf(t As Tally) As String\nt.Note "y"\nReportOf = t.Report()\nEnd Function\n'
            'Sub Unused()')
    assert result_of(vm, body) == "2x1//y1/"


def test_an_as_new_instance_is_made_again_after_nothing():
    vm = vm_with(TALLY)
    body = 'Dim t As New Tally\nt.Note "a"\nSet t = Nothing\nt.Note "b"\nErr.Raise 1000, , t.Report()'
    assert result_of(vm, body) == "b1"


ACCUMULATOR = class_module("Acc", """Private total As Double
Private n As Integer
Public label As String
Public Sub Put(x)
total = total + x
n = n + 1
label = label & x
End Sub
Public Sub Add(x)
Put x * 10
End Sub
Public Function Mean()
Mean = total / n
End Function
Public Property Get Count()
Count = n
End Property
Public Function Twice(k)
k = k * 2
Twice = k + total
End Function
Public Sub Grow()
n = n * 1000
End Sub
""")


def cells_after(body, width):
    vm = vm_with(ACCUMULATOR)
    vm.run(f"Sub Main()\n{body}\nEnd Sub\n", "Main")
    return [vm.get_cell(1, k) for k in range(1, width + 1)]


# Members keeping their instance's fields as VBA keeps them, called from loops: each instance its
# own fields, a typed field read in arithmetic as its type (an Integer overflowing in a member,
# trapped by the caller, the field keeping what it held), a ByRef argument changed by a member, a
# caller's local of a field's name left alone, a member calling another member.
@pytest.mark.parametrize("body, expected", [
    ("Dim a As New Acc, b As New Acc\nFor i = 1 To 4\na.Put i\nNext\nb.Put 10\nCells(1, 1) = a.Mean()\n"
     "Cells(1, 2) = a.Count\nCells(1, 3) = b.Count\nCells(1, 4) = a.label & \"/\" & b.label", [2.5, 4, 1, "1234/10"]),
    ("Dim a As New Acc, v\nv = 5\na.Put 1\nCells(1, 1) = a.Twice(v)\nCells(1, 2) = v\nCells(1, 3) = TypeName(a.Count)",
     [11, 10, "Integer"]),
    ("Dim a As New Acc\nOn Error Resume Next\nFor i = 1 To 40\na.Put i\nNext\na.Grow\nCells(1, 1) = Err.Number\n"
     "Cells(1, 2) = a.Count", [6, 40]),
    ("Dim a As New Acc, total\ntotal = 7\na.Put 3\nCells(1, 1) = total\nCells(1, 2) = a.Mean()", [7, 3]),
    ("Dim a As New Acc\nFor i = 1 To 3\na.Add i\nNext\nCells(1, 1) = a.Mean()\nCells(1, 2) = a.label", [20, 102030]),
])
def test_members_keep_their_instance_s_fields_as_vba_does(body, expected):
    assert cells_after(body, len(expected)) == expected
