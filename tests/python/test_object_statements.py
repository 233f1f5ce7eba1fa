"""Statements on object variables: Collection and Dictionary Add/Remove/RemoveAll/CompareMode,
methods and member writes on worksheets, ranges and record variables."""
import pytest

from vorpane import Vm


def run(body, prelude=""):
    """Runs `body` in Main on a book with sheets S (active) and T; returns the Vm."""
    vm = Vm()
    vm.set_sheet("S")
    vm.set_sheet("T")
    vm.set_sheet("S")
    vm.run(prelude + "Sub Main()\n" + body + "\nEnd Sub\n", "Main")
    return vm


def a1(body, prelude=""):
    return run(body, prelude).get_range("A1", sheet="S")[0][0]


COLL = "Set c = New Collection\n"
DICT = "Set d = New Scripting.Dictionary\n"


@pytest.mark.parametrize("body, expected", [
    # Before and After name positions as they were before the insertion.
    (COLL + 'c.Add 1, "a"\nc.Add 2, "b"\nc.Add 3, , 1\nc.Add 4, , , 1\nCells(1, 1) = c(1) & c(2) & c(3) & c(4)', 3412),
    (COLL + 'c.Add 1, "a"\nc.Add 2, "b"\nc.Add 9, , "B"\nCells(1, 1) = c(1) & c(2) & c(3)', 192),
    (COLL + 'c.Add 1, "a"\nc.Add 2\nc.Remove "A"\nCells(1, 1) = c(1) & c.Count', 21),
    (COLL + "c.Add 1\nc.Add 2\nc.Remove 2\nCells(1, 1) = c.Count", 1),
    (COLL + 'Set e = New Collection\nc.Add e, "e"\ne.Add 5\nSet f = c("e")\nCells(1, 1) = f(1)', 5),
    (COLL + "With c\n.Add 5\n.Add 6, , 1\nEnd With\nCells(1, 1) = c(1) & c.Count", 62),
    (DICT + 'd.Add "k", 1\nd.Add "j", 2\nCells(1, 1) = d("j") + d.Count', 4),
    # Named arguments bind by name: Key:= is the key, Item:= the item.
    (DICT + 'd.Add Key:="k", Item:=1\nCells(1, 1) = d("k")', 1),
    (DICT + 'd.Add "k", 1\nd.Remove "k"\nd.Add "k", 2\nCells(1, 1) = d("k")', 2),
    (DICT + 'd.Add "k", 1\nd.Add "j", 1\nd.RemoveAll\nCells(1, 1) = d.Count', 0),
    (DICT + 'd.CompareMode = 1\nd.Add "K", 1\nd.CompareMode = 1\nCells(1, 1) = d("k")', 1),
    (DICT + 'With d\n.Add "k", 5\nEnd With\nCells(1, 1) = d("k")', 5),
])
def test_collection_and_dictionary_statements(body, expected):
    assert a1(body) == expected


@pytest.mark.parametrize("body, message", [
    (COLL + 'c.Add 1, "a"\nc.Add 2, "A"', "This key is already associated with an element of this collection"),
    (COLL + "c.Add 1\nc.Add 2, , 1, 1", "Invalid procedure call or argument"),
    (COLL + "c.Add 1\nc.Add 2, , 5", "Subscript out of range"),
    (COLL + 'c.Add 1, ""', "Invalid procedure call or argument"),
    (COLL + "c.Remove 1", "Subscript out of range"),
    (COLL + "Set c = Nothing\nc.Add 1", "Object variable or With block variable not set"),
    (DICT + 'd.Add "k", 1\nd.Add "k", 2', "This key is already associated with an element of this collection"),
    (DICT + 'd.Add "k"', "Dictionary.Add requires a key and does not support Before/After"),
    (DICT + 'd.Add "k", 1, 1', "Dictionary.Add requires a key and does not support Before/After"),
    (DICT + 'd.Remove "missing"', "Invalid procedure call or argument"),
    (DICT + "d.Add Empty, 1", "Invalid procedure call or argument"),
    (DICT + 'd.Add "k", 1\nd.CompareMode = 0\nd.CompareMode = 1', "Cannot change CompareMode after items have been added"),
    (DICT + "d.CompareMode = 2", "Invalid CompareMode"),
    (DICT + "d.RemoveAll 1", "Dictionary.removeall: Wrong number of arguments or invalid property assignment"),
    ('Set r = Range("A1")\nWith r\n.Add 1\nEnd With', "With target is not a Collection"),
])
def test_collection_and_dictionary_failures(body, message):
    with pytest.raises(RuntimeError) as info:
        run(body)
    assert info.value.args == (message,)


def test_collection_elements_count_against_the_run_memory_before_adding():
    vm = Vm()
    vm.set_budgets(max_array_elements=3)
    with pytest.raises(RuntimeError) as info:
        vm.run("Sub Main()\nSet c = New Collection\nFor i = 1 To 4\nc.Add i\nNext\nEnd Sub\n", "Main")
    # The run may hold 12 values' worth (192 bytes): the elements' bytes pass that, checked before
    # they are added, before the Collection reaches its own limit of 3 elements.
    assert info.value.args[0].startswith("BUDGET: VBA run memory limit exceeded (")
    assert info.value.args[0].endswith("; maximum is 12, raise it with set_budgets(max_array_elements=...))")


def class_module(name, body):
    return f'VERSION 1.0 CLASS\nBEGIN\n  MultiUse = -1\nEND\nAttribute VB_Name = "{name}"\n{body}'


NOTE = class_module("Note", 'Public tag\nPrivate Sub Class_Terminate()\nWorksheets("S").Cells(1, 1) = "ended " & tag\nEnd Sub\n')


@pytest.mark.parametrize("drop", ['c.Remove "n"', "d.Remove 1", "d.RemoveAll"])
def test_dropping_the_last_reference_ends_the_instance_at_once(drop):
    vm = Vm()
    vm.set_sheet("S")
    with pytest.raises(RuntimeError):
        vm.run(NOTE, "Install")
    vm.run("Sub Main()\n" + COLL + DICT + 'Set n = New Note\nn.tag = "x"\nc.Add n, "n"\nd.Add 1, n\n'
           "Set n = Nothing\n" + ('Set d = Nothing\n' if drop.startswith("c") else 'Set c = Nothing\n')
           + 'Cells(1, 1) = "kept"\n' + drop + "\nEnd Sub\n", "Main")
    assert vm.get_range("A1", sheet="S")[0][0] == "ended x"


FILLER = class_module("Filler", 'Public n\nPublic Sub Fill()\nn = n + 1\nWorksheets("S").Cells(1, 1) = "sub " & n\n'
                      'End Sub\nPublic Function Mark()\nWorksheets("S").Cells(1, 2) = "function"\nEnd Function\n')


# A member written alone is a call of it without arguments.
@pytest.mark.parametrize("body, expected", [
    ("Set b = New Filler\nb.Fill\nb.Fill\nb.Mark", [["sub 2", "function"]]),
])
def test_a_member_alone_is_a_call(body, expected):
    vm = Vm()
    vm.set_sheet("S")
    with pytest.raises(RuntimeError):
        vm.run(FILLER, "Install")
    vm.run("Sub Main()\n" + body + "\nEnd Sub\n", "Main")
    assert vm.get_range("A1:B1", sheet="S") == expected


@pytest.mark.parametrize("body, expected", [
    ('Set ws = Worksheets("T")\nws.Activate\nWorksheets("S").Cells(1, 1) = ActiveSheet.Name', "T"),
    ('Set ws = Worksheets("T")\nws.Select\nWorksheets("S").Cells(1, 1) = ActiveSheet.Name', "T"),
    ('Set ws = Worksheets("T")\nws.Name = "U"\nWorksheets("S").Cells(1, 1) = Worksheets("U").Name', "U"),
    ('Cells(1, 1) = 5\nSet g = Range("A1")\ng.ClearContents', None),
    ('Cells(1, 1) = 5\nSet g = Range("A1:B2")\ng.Clear', None),
    # Members a Range does not write change nothing; Value writes the range.
    ('Set g = Range("A1")\ng.NumberFormat = "0.00"\ng.Value = 7', 7),
    ('Set g = Range("A1:A2")\ng.Formula = "=1+1"', 2),
])
def test_member_statements_on_objects_and_records(body, expected):
    assert a1(body) == expected


def test_a_module_level_record_takes_the_field_write():
    prelude = "Type Pt\nX As Long\nEnd Type\nDim q As Pt\nSub Show()\nCells(1, 1) = q.X\nEnd Sub\n"
    assert a1("q.X = 9\nShow", prelude) == 9


@pytest.mark.parametrize("body, message", [
    ('Set ws = Worksheets("T")\nws.Activate 1', "Worksheet.activate expects no arguments"),
    ('Set g = Range("A1")\ng.Clear 1', "Range.clear expects no arguments"),
    ('Set ws = Worksheets("T")\nws.Visible = 0\nws.Activate', "Cannot activate hidden worksheet 'T'"),
    ("Set g = Nothing\ng.Value = 1", "Object variable or With block variable not set"),
    # Methods written alone run as the methods of their object do, or name themselves.
    ("Set ws = ActiveSheet\nws.Calculate", "Worksheet.calculate is not supported"),
    ('Set g = Range("A1")\ng.Delete', "Range.delete is not supported"),
    ("Set g = Nothing\ng.Refresh", "Object variable or With block variable not set"),
    # Where there is nothing to call or write, the run stops: a name holding no object, a
    # Collection's or the Workbook's member it does not have.
    ("x = 1\nx.Foo", "Object required"),
    ("p.X = 3", "Object required"),
    ("p = 7\np.X = 3", "Object required"),
    ("Set c = New Collection\nc.Select", "Collection.select: Object doesn't support this property or method"),
    ("Set c = New Collection\nc.Count", "Collection.count is not supported"),
    # Inside With likewise: a name that holds no record, members the object does not have.
    ("With p\n.X = 3\nEnd With", "Object required"),
    ("Set c = New Collection\nWith c\n.Foo = 1\nEnd With", "Collection.foo: Object doesn't support this property or method"),
    ("With ThisWorkbook\n.Foo = 1\nEnd With", "Workbook.foo: Object doesn't support this property or method"),
    ('Set d = CreateObject("Scripting.Dictionary")\nd.Foo = 1', "Dictionary.foo: Object doesn't support this property or method"),
    ('Set d = CreateObject("Scripting.Dictionary")\nWith d\n.Foo = 1\nEnd With',
     "Dictionary.foo: Object doesn't support this property or method"),
    ("With ThisWorkbook\n.Foo 1, 2\nEnd With",
     "statement not supported: With-block call '.foo' on an object without callable methods"),
    # ... unless it names an external effect, which stays refused.
    ("With ThisWorkbook\n.Close False\nEnd With",
     "SECURITY: blocked external VBA effect: With-block call '.close' on an object without callable methods was skipped"),
])
def test_member_statement_failures(body, message):
    with pytest.raises(RuntimeError) as info:
        run(body)
    assert info.value.args == (message,)


def grid(body, address, sheet="S", prelude=""):
    return run(body, prelude).get_range(address, sheet=sheet)


WS = 'Set ws = Worksheets("T")\nWith ws\n'


@pytest.mark.parametrize("body, address, sheet, expected", [
    ('With Range("A1:B2")\n.Value = 7\n.NumberFormat = "0.00"\nEnd With', "A1:B2", "S", [[7, 7], [7, 7]]),
    ('With Range("A1:B1")\n.Formula = "=1+1"\nEnd With', "A1:B1", "S", [[2, 2]]),
    ('With Range("B2:C3")\n.Cells(2, 2) = 5\n.Range("A1") = 4\nEnd With', "B2:C3", "S", [[4, None], [None, 5]]),
    # A formatting member below Cells leaves the cell's value alone.
    (WS + ".Cells(2, 3).Value = 1\n.Cells(2, 4).Font.Bold = True\nEnd With", "C2:D2", "T", [[1, None]]),
    (WS + '.Range("B1:A2").Formula = "=1"\nEnd With', "A1:B2", "T", [[1, 1], [1, 1]]),
    (WS + '.Visible = 0\n.Name = "U"\nEnd With\nCells(1, 1) = Worksheets("U").Visible', "A1", "S", [[0]]),
    ('Set d = CreateObject("Scripting.Dictionary")\nWith d\n.CompareMode = 1\n.Add "a", 1\nEnd With\n'
     'Cells(1, 1) = d("A")', "A1", "S", [[1]]),
])
def test_with_block_writes_by_target_kind(body, address, sheet, expected):
    assert grid(body, address, sheet) == expected


def test_with_over_a_module_level_record_writes_that_record():
    prelude = "Type Pt\nX As Long\nEnd Type\nDim q As Pt\nSub Show()\nCells(1, 1) = q.X\nEnd Sub\n"
    assert a1("With q\n.X = 3\nEnd With\nShow", prelude) == 3


@pytest.mark.parametrize("body, message", [
    (WS + '.Range("A1,B2") = 1\nEnd With', "Invalid range address 'A1,B2'"),
    (WS + ".Cells(0, 1) = 1\nEnd With", "Application-defined or object-defined error"),
    (WS + '.Visible = Array(1)\nEnd With', "Worksheet property 'visible' cannot accept 1"),
])
def test_with_block_write_failures(body, message):
    with pytest.raises(RuntimeError) as info:
        run(body)
    assert info.value.args == (message,)


def test_object_array_element_set():
    assert a1('Dim a(1 To 3) As Collection\nSet a(2) = New Collection\nSet c = a(2)\nc.Add 5\nSet e = a(2)\n'
              "Cells(1, 1) = e.Count") == 1


@pytest.mark.parametrize("body, expected", [
    # The object model's own words are objects in an element Set as in a variable Set.
    ("Dim a(1, 1) As Worksheet\nSet a(1, 0) = ActiveSheet\nCells(1, 1) = a(1, 0).Name", "S"),
    ("Dim a(1) As Object\nSet a(0) = ThisWorkbook\nCells(1, 1) = TypeName(a(0))", "Workbook"),
    ("Dim a() As Object\nReDim a(2)\nSet a(2) = ActiveWorkbook\nCells(1, 1) = TypeName(a(2))", "Workbook"),
    ("Dim a(1) As Worksheet\nSet a(0) = ActiveSheet\nSet a(0) = Nothing\nCells(1, 1) = a(0) Is Nothing", True),
])
def test_object_array_element_set_of_object_model_words(body, expected):
    assert a1(body) == expected


@pytest.mark.parametrize("body, message", [
    ("Dim a(1 To 3) As Collection\nSet a(5) = New Collection", "Subscript out of range"),
    ('Dim a(1 To 3) As Collection\nSet a(1) = Range("A1")', "Object array 'a' requires 'collection'"),
    ("Set a(1) = New Collection", "'a' is not an object array"),
    ("Dim a(1) As Range\nSet a(0) = ActiveSheet", "Object array 'a' requires 'range'"),
    ('Set c = New Collection\nSet c.Foo = Range("A1")', "'foo': Object doesn't support this property or method"),
    ("Set c = New Collection\nc.Foo(1) = 2", "Collection.foo: Object doesn't support this property or method"),
])
def test_object_array_and_member_failures(body, message):
    with pytest.raises(RuntimeError) as info:
        run(body)
    assert info.value.args == (message,)


def test_collection_order_and_keys_through_mixed_adds_and_removes():
    # A seeded mix of Add at the end, Before and After (by position and by key) and Remove (by
    # position and by key written in another case), checked against a plain list: the order,
    # each key's element and Count must agree at the end.
    import random
    rng = random.Random(11)
    model, lines = [], [COLL.strip()]
    for n in range(400):
        op = rng.randrange(10)
        if op < 5 or not model:
            key = f"K{n}" if n % 3 else None
            add = f"c.Add {n}, " + (f'"{key}"' if key else "")
            at = len(model)
            if op == 1 and model:  # Before, by position
                at = rng.randrange(len(model))
                add += f", {at + 1}"
            elif op == 2 and model:  # After, by the key when the element has one
                at = rng.randrange(len(model))
                target = model[at][0]
                add += ", , " + (f'"{target.lower()}"' if target else str(at + 1))
                at += 1
            lines.append(add.rstrip(", "))
            model.insert(at, (key, n))
        else:
            at = rng.randrange(len(model)) if op > 6 else 0
            key = model[at][0]
            lines.append(f'c.Remove "{key.lower()}"' if key and op == 9 else f"c.Remove {at + 1}")
            del model[at]
    lines.append('s = ""\nFor Each v In c\ns = s & v & ","\nNext\nCells(1, 1) = "\'" & s')
    lines.append('k = ""')
    lines += [f'k = k & c("{key.upper()}") & ","' for key, _ in model if key]
    lines.append('Cells(2, 1) = "\'" & k\nCells(3, 1) = c.Count')
    vm = run("\n".join(lines))
    got = [row[0] for row in vm.get_range("A1:A3", sheet="S")]
    assert got == ["".join(f"{n}," for _, n in model), "".join(f"{n}," for key, n in model if key), len(model)]


@pytest.mark.parametrize("body, number", [
    (COLL + 'c.Add 1, "a"\nc.Add 2, "A"', 457),  # keys compare without regard to case
    (COLL + 'c.Add 1, "a"\nc.Remove "a"\nc.Remove "A"', 5),
    (COLL + 'c.Add 1, "a"\nx = c("b")', 5),
    (COLL + 'c.Add 1\nc.Add 2\nc.Remove 1\nx = c(2)', 9),
    (COLL + 'c.Add 1\nc.Remove 2', 9),
    (COLL + 'c.Add 1\nc.Remove 0', 9),
    (COLL + 'c.Add 1, "a"\nc.Remove "a"\nc.Add 2, "a"\nx = c("A") - 2', 0),  # a removed key can come back
])
def test_collection_error_numbers(body, number):
    assert a1(body.replace(COLL, COLL + "On Error Resume Next\n") + "\nCells(1, 1) = Err.Number") == number
