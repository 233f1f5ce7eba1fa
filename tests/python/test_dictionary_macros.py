import pytest

from vorpane import Vm

NEW = "Set d = New Scripting.Dictionary\n"


def run(body, cells=None):
    vm = Vm()
    for (row, col), value in (cells or {}).items():
        vm.set_cell(row, col, value)
    vm.run(f"Sub Main()\n{body}\nEnd Sub\n", "Main")
    return vm


def column_e(body, rows, cells=None):
    vm = run(body, cells)
    return [vm.get_cell(r, 5) for r in range(1, rows + 1)]


@pytest.mark.parametrize("body, expected", [
    # named arguments bind by name, in either order
    (NEW + 'd.Add Key:="k", Item:=1\nd.Add Item:=2, Key:="j"\n'
     'Cells(1, 5) = d("k")\nCells(2, 5) = d("j")\nCells(3, 5) = d.Count', [1, 2, 2]),
    # by position the key comes first
    (NEW + 'd.Add "k", 7\nCells(1, 5) = d("k")', [7]),
    (NEW + 'd.Add 1, "a"\nd.Add "b", 2\nCells(1, 5) = "\'" & Join(d.Keys, ",")\n'
     'Cells(2, 5) = d.Items()(1)\nCells(3, 5) = UBound(d.Items)\nCells(4, 5) = d.Keys()(0) + 1',
     ["1,b", 2, 1, 2]),
    (NEW + 'd.Add "a", 1\nd.Add "b", 2\nn = 0\nFor Each k In d.Keys()\nn = n + 1\nCells(n, 5) = "\'" & k\nNext\n'
     'Cells(3, 5) = "\'" & d.Keys(1)\nWith d\nCells(4, 5) = UBound(.Items)\nEnd With', ["a", "b", "b", 1]),
    # each key keeps its type, so a numeric key reads its item back
    (NEW + 'd.Add 1, "one"\nd.Add 2, "two"\nn = 0\nFor Each k In d.Keys\nn = n + 1\nCells(n, 5) = "\'" & d(k)\nNext\n'
     'x = d.Keys\nCells(3, 5) = "\'" & d(x(1))', ["one", "two", "two"]),
    # a whole number read from a cell is the same key as the literal
    (NEW + 'd.Add Cells(1, 1).Value, "five"\nCells(1, 5) = "\'" & d(5)\nCells(2, 5) = d.Exists(5#)',
     ["five", True]),
    # counting: reading a missing key adds it with Empty
    (NEW + 'words = Array("a", "b", "a", "a")\nFor Each w In words\nd(w) = d(w) + 1\nNext\n'
     'Cells(1, 5) = d("a")\nCells(2, 5) = d("b")\nCells(3, 5) = d.Count', [3, 1, 2]),
    (NEW + 'x = d("nope")\nCells(1, 5) = IsEmpty(x)\nCells(2, 5) = d.Exists("nope")\n'
     'Cells(3, 5) = d.Exists("other")\nCells(4, 5) = d.Count', [True, True, False, 1]),
    (NEW + 'x = d.Item("nope")\nCells(1, 5) = d.Count', [1]),
    # text compare mode finds keys in any case and keeps the case they were added with
    (NEW + 'd.CompareMode = 1\nd.Add "AbC", 1\nCells(1, 5) = "\'" & Join(d.Keys, ",")\nCells(2, 5) = d("abc")\n'
     'For Each k In d.Keys\nCells(3, 5) = "\'" & k\nNext\nOn Error Resume Next\nd.Add "ABC", 2\n'
     'Cells(4, 5) = Err.Number', ["AbC", 1, "AbC", 457]),
    # binary compare mode keeps keys of different case apart
    (NEW + 'd.Add "a", 1\nd.Add "A", 2\nCells(1, 5) = d("a") + d("A")', [3]),
    ('Set d = CreateObject("Scripting.Dictionary")\nd.Add "x", 5\nCells(1, 5) = d("x")\n'
     'Cells(2, 5) = "\'" & TypeName(d)', [5, "Dictionary"]),
    ('Dim d As Object\nSet d = CreateObject("scripting.dictionary")\nd("y") = 2\nCells(1, 5) = d.Count', [1]),
])
def test_dictionary_macros(body, expected):
    assert column_e(body, len(expected), {(1, 1): 5}) == expected


@pytest.mark.parametrize("body, message", [
    ('Set fso = CreateObject("Scripting.FileSystemObject")', "SECURITY: blocked external VBA effect"),
    ('Set sh = CreateObject("WScript.Shell")', "SECURITY: blocked external VBA effect"),
    (NEW + 'd.Add "k"', "Dictionary.Add requires a key and does not support Before/After"),
    (NEW + 'd.Add "k", 1\nx = d.Items(1)', "Subscript out of range"),
    (NEW + 'Set c = New Collection\nd.Add "k", c\nx = d.Items', "Object required Set assignment"),
])
def test_dictionary_refusals(body, message):
    with pytest.raises(RuntimeError) as info:
        run(body)
    assert info.value.args[0].startswith(message)


def test_missing_key_reads_count_against_the_run_memory_budget():
    # Each read of a missing key adds an entry, whose bytes count in what the run holds: with
    # max_array_elements = 20 the run may hold 80 values' worth (1,280 bytes), a few entries.
    vm = Vm()
    vm.set_budgets(max_array_elements=20)
    source = "Sub Main()\n" + NEW + "For i = 1 To 20\nx = d(i)\nNext\nEnd Sub\n"
    with pytest.raises(RuntimeError, match=r"^BUDGET: VBA run memory limit exceeded \(texts and arrays fill \d+ "
                                           r"values; maximum is 80, raise it with set_budgets\(max_array_elements=\.\.\.\)\)$"):
        vm.run(source, "Main")
    vm.set_budgets(max_array_elements=None)
    vm.run(source, "Main")


def test_adds_lookups_and_reads_of_many_entries_stay_within_a_short_deadline():
    # 200,000 of each: linear work takes a fraction of the limit, work growing with the entries
    # held (a walk per add) takes many times it.
    vm = Vm()
    vm.set_budgets(max_instructions=None)
    vm.run("Sub Main()\nt = 0\nSet d = CreateObject(\"Scripting.Dictionary\")\nDim c As New Collection\n"
           "For i = 1 To 200000\nd.Add i, i\nc.Add i, \"k\" & i\nNext\n"
           "For i = 1 To 200000\nIf d.Exists(i) Then t = t + d(i) + d.Item(i) + c(\"k\" & i)\nNext\n"
           "End Sub\n", "Main", timeout_ms=10000)
    assert vm.variables()["t"] == 3 * 200000 * 200001 // 2


# For Each over the Dictionary itself walks its keys in the order they were added, each keeping its
# type, whichever way the Dictionary was made and declared; the keys are taken as the loop starts.
@pytest.mark.parametrize("body, expected", [
    ('Set d = CreateObject("Scripting.Dictionary")\nd.Add "a", 1\nd.Add 2, "b"\nd.Add 1.5, "c"\ns = ""\n'
     'For Each k In d\ns = s & TypeName(k) & k & ";"\nNext\nCells(1, 5) = s', ["Stringa;Integer2;Double1.5;"]),
    ('Dim d As New Scripting.Dictionary\nd("x") = 1\nd("y") = 2\ns = ""\nFor Each k In d\ns = s & k & d(k)\nNext\n'
     'Cells(1, 5) = s', ["x1y2"]),
    ('Dim d As Object\nSet d = CreateObject("Scripting.Dictionary")\nd.Add 3, 0\nFor Each k In d\n'
     'Cells(1, 5) = k + 1\nNext', [4]),
    ('Dim d As Dictionary\nSet d = New Scripting.Dictionary\nd.Add "p", 0\nd.Add "q", 0\nn = 0\nFor Each k In d\nn = n + 1\n'
     'Cells(n, 5) = "\'" & k\nNext', ["p", "q"]),
    # the keys as the loop starts: what the body adds, removes or re-adds is not walked
    (NEW + 'd.Add "a", 1\nd.Add "b", 2\ns = ""\nFor Each k In d\ns = s & k\nd.Remove k\nd.Add k & "x", 1\nNext\n'
     'Cells(1, 5) = s\nCells(2, 5) = Join(d.Keys, ",")', ["ab", "ax,bx"]),
    # the items the body drops from the Dictionary are still the loop's
    (NEW + 'Set c = New Collection\nc.Add 7\nd.Add "a", c\nSet c = New Collection\nd.Add "b", c\nSet c = Nothing\n'
     's = ""\nFor Each v In d.Items\nd.RemoveAll\nSet d = New Scripting.Dictionary\nFor i = 1 To 100\nSet t = New Collection\nNext\ns = s & TypeName(v) & v.Count\nNext\n'
     'Cells(1, 5) = s', ["Collection1Collection0"]),
    (NEW + 's = "none"\nFor Each k In d\ns = k\nNext\nCells(1, 5) = s', ["none"]),
    (NEW + 'd.Add "a", 1\nd.Add "b", 2\ns = ""\nFor Each k In d\ns = s & k\nExit For\nNext\nCells(1, 5) = s', ["a"]),
    # a Function's result, with and without parentheses
    ('s = ""\nFor Each k In MakeD()\ns = s & k\nNext\nFor Each k In MakeD\ns = s & k\nNext\nCells(1, 5) = s\n'
     'End Sub\nFunction MakeD() As Object\nSet MakeD = New Scripting.Dictionary\nMakeD.Add 7, 1\nMakeD.Add "z", 1\nEnd Function\nSub Unused()',
     ["7z7z"]),
    ('Dim d As Scripting.Dictionary\nOn Error Resume Next\nFor Each k In d\nNext\nCells(1, 5) = Err.Number', [91]),
])
def test_for_each_over_a_dictionary_walks_its_keys(body, expected):
    assert column_e(body, len(expected)) == expected


# d.Item(key) = v sets the item, adding the key when it is missing, as d(key) = v does; d.Key(old) =
# new renames the key, keeping the item and its place among the keys.
@pytest.mark.parametrize("body, expected", [
    (NEW + 'd.Item("k") = 5\nd.Item("k") = d.Item("k") + 1\nCells(1, 5) = d("k")\nCells(2, 5) = d.Count', [6, 1]),
    ('Dim d As Object\nSet d = CreateObject("Scripting.Dictionary")\nd.Add "a", 1\nd.Item("b") = 2\nd.Item("a") = 3\n'
     'Cells(1, 5) = Join(d.Keys, ",")\nCells(2, 5) = Join(d.Items, ",")', ["a,b", "3,2"]),
    # a value replaces an object item
    (NEW + 'Set c = New Collection\nd.Add "k", c\nd.Item("k") = 5\nCells(1, 5) = d("k")', [5]),
    (NEW + 'd.Add "a", 1\nd.Add "b", 2\nd.Key("a") = "c"\nCells(1, 5) = Join(d.Keys, ",")\nCells(2, 5) = d("c")\n'
     'Cells(3, 5) = d.Exists("a")\nCells(4, 5) = d.Count', ["c,b", 1, False, 2]),
    # the new key keeps its type
    (NEW + 'd.Add 1, "x"\nd.Key(1) = 2.5\nCells(1, 5) = TypeName(d.Keys()(0))\nCells(2, 5) = d(2.5)', ["Double", "x"]),
    # renaming inside a For Each over the keys taken as the loop started
    (NEW + 'd.Add "a", 1\nd.Add "b", 2\nFor Each k In d\nd.Key(k) = k & "2"\nNext\nCells(1, 5) = Join(d.Keys, ",")',
     ["a2,b2"]),
    # a key that is another entry's is refused, and nothing changes
    (NEW + 'd.Add "a", 1\nd.Add "b", 2\nOn Error Resume Next\nd.Key("a") = "b"\nCells(1, 5) = Err.Number\n'
     'Cells(2, 5) = Err.Description\nCells(3, 5) = Join(d.Keys, ",") & Join(d.Items, ",")',
     [457, "This key is already associated with an element of this collection", "a,b1,2"]),
])
def test_item_and_key_assignments(body, expected):
    assert column_e(body, len(expected)) == expected


# New as an operand makes the object and passes it: to Add, and to a procedure's object parameter.
@pytest.mark.parametrize("body, expected", [
    ('Set c = New Collection\nc.Add New Collection\nc.Add New Scripting.Dictionary, "d"\nc(1).Add 5\n'
     'Cells(1, 5) = c.Count\nCells(2, 5) = TypeName(c(1)) & c(1).Count\nCells(3, 5) = TypeName(c("d"))',
     [2, "Collection1", "Dictionary"]),
    (NEW + 'd.Add "k", New Collection\nd("k").Add 1\nd("k").Add 2\nCells(1, 5) = d("k").Count', [2]),
    # each New is an object of its own
    (NEW + 'd.Add "a", New Collection\nd.Add "b", New Collection\nd("a").Add 1\nCells(1, 5) = d("b").Count', [0]),
    ('Fill New Collection\nCall Fill(New Collection)\nCells(1, 5) = CountOf(New Collection)\n'
     'End Sub\nSub Fill(x As Collection)\nx.Add 1\nCells(x.Count + 1, 5) = x.Count\nEnd Sub\n'
     'Function CountOf(c As Collection) As Long\nCountOf = c.Count\nEnd Function\nSub Unused()', [0, 1]),
])
def test_new_as_an_operand(body, expected):
    assert column_e(body, len(expected)) == expected


# A variable declared As New is made anew on its next use after Set ... = Nothing.
@pytest.mark.parametrize("body, expected", [
    ('Dim c As New Collection\nc.Add 1\nSet c = Nothing\nCells(1, 5) = c.Count\nCells(2, 5) = c Is Nothing', [0, False]),
    ('Dim d As New Scripting.Dictionary\nd.Add 1, 1\nSet d = Nothing\nd.Add 2, 2\nCells(1, 5) = d.Count\n'
     'Cells(2, 5) = d.Exists(1)', [1, False]),
    ('Dim c As New Collection\nSet k = c\nc.Add 1\nSet c = Nothing\nc.Add 2\nc.Add 3\nCells(1, 5) = k.Count\n'
     'Cells(2, 5) = c.Count', [1, 2]),
    # without New the variable stays Nothing
    ('Dim c As Collection\nSet c = New Collection\nSet c = Nothing\nOn Error Resume Next\nx = c.Count\n'
     'Cells(1, 5) = Err.Number', [91]),
])
def test_as_new_variables_are_made_again_after_nothing(body, expected):
    assert column_e(body, len(expected)) == expected


REPORT = 'Cells(1, 5) = c.Count & " " & TypeName(c(1)) & " " & (c(1) Is Nothing)'


@pytest.mark.parametrize("body", [
    "Dim h As Object, c As New Collection\nc.Add h",
    "Dim c As New Collection\nc.Add Nothing",
    'Dim h As Object, c As New Collection\nc.Add h, "k"',
    "Dim h As Object, c As Collection\nSet c = New Collection\nc.Add 1\nc.Add h, Before:=1\nc.Remove 2",
    'Dim h As Object, c\nSet c = New Scripting.Dictionary\nc.Add 1, h',
    'Dim c\nSet c = New Scripting.Dictionary\nc.Add 1, Nothing',
    'Dim c\nSet c = New Scripting.Dictionary\nSet c(1) = Nothing',
    'Dim h As Object, c\nSet c = New Scripting.Dictionary\nc(1) = 5\nSet c.Item(1) = h',
], ids=["collection-unset", "collection-nothing", "collection-keyed", "collection-before", "dictionary-unset",
        "dictionary-nothing", "dictionary-set", "dictionary-set-item"])
def test_nothing_is_an_item_like_any_object(body):
    # Adding an object variable that is not set, or Nothing itself, adds Nothing.
    assert column_e(body + "\n" + REPORT, 1) == ["1 Nothing True"]


def test_a_nothing_item_reads_back_as_nothing_and_fails_only_when_used():
    vm = run('Dim c As New Collection, o As Object, v\nc.Add Nothing\nSet o = c(1)\nCells(1, 5) = o Is Nothing\n'
             'For Each v In c\nCells(2, 5) = TypeName(v)\nNext')
    assert [vm.get_cell(r, 5) for r in (1, 2)] == [True, "Nothing"]
    with pytest.raises(RuntimeError, match="Object variable or With block variable not set"):
        run("Dim c As New Collection\nc.Add Nothing\nCells(1, 5) = c(1).Count")
