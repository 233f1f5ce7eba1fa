"""Range and Application members that macros reach for: the forms that are built give what VBA 7
in Excel 365 gives; the members that are not built stop the run with "not supported" in every
form, whatever On Error handler is armed, instead of passing for an error VBA would raise."""

import re

import pytest

from vorpane import Vm

NOT_BUILT = [
    ('Set r = Intersect(Range("A1:B5"), Range("B2:C3"))', "Application.intersect is not supported"),
    ('Set r = Application.Intersect(Range("A1:B5"), Range("B2:C3"))', "Application.intersect is not supported"),
    ('x = Intersect(Range("A1:B5"), Range("B2:C3")).Address', "Application.intersect is not supported"),
    ('x = Range("A1").HasFormula', "Range.hasformula is not supported"),
    ('Set r = Range("A1")\nx = r.HasFormula', "Range.hasformula is not supported"),
    ('Range("A1:A7").RemoveDuplicates Columns:=1', "Range.removeduplicates is not supported"),
    ('Set r = Range("A1:A7")\nr.RemoveDuplicates Columns:=1', "Range.removeduplicates is not supported"),
    ("Randomize", "statement not supported: Randomize ('randomize' as a bare statement (no Call keyword or "
                  "parentheses) is not supported)"),
    ('Application.Run "Other"', "Application.run is not supported"),
    ('x = Range("A1").FormulaR1C1', "Range.formular1c1 is not supported"),
    ('Range("A1").FormulaR1C1 = "=R1C2"', "Range.formular1c1 is not supported"),
    ('Range("A1:A9").Find "x"', "Range.find is not supported"),
    ('Range("A1:A3").Replace "a", "b"', "Range.replace is not supported"),
    ('Range("A1:A3").Replace What:="a", Replacement:="b"', "Range.replace is not supported"),
]


@pytest.mark.parametrize("handler", ["On Error Resume Next", "On Error GoTo Handler"])
@pytest.mark.parametrize("body, message", NOT_BUILT)
def test_members_not_built_stop_the_run(handler, body, message):
    vm = Vm()
    vm.set_cell(1, 1, "a")
    source = (f"Sub Main()\n{handler}\n{body}\nCells(9, 9).Value = \"ran on\"\nExit Sub\nHandler:\n"
              "Cells(9, 9).Value = \"handled\"\nEnd Sub\n")
    with pytest.raises(RuntimeError) as info:
        vm.run(source, "Main")
    assert info.value.args[0] == message
    assert vm.get_cell(9, 9) is None
    assert vm.get_cell(1, 1) == "a"


def test_a_procedure_of_the_macro_named_intersect_is_called():
    vm = Vm()
    vm.run("Function Intersect(a, b)\nIntersect = a + b\nEnd Function\n"
           "Sub Main()\nCells(1, 1).Value = Intersect(2, 3)\nEnd Sub\n", "Main")
    assert vm.get_cell(1, 1) == 5


# Data in A1:B3 and D5; the cell -> what the macro writes to I1.
CELLS = {(1, 1): "h1", (1, 2): "h2", (2, 1): 1, (2, 2): 2, (3, 1): 3, (3, 2): 4, (5, 4): "x"}


@pytest.mark.parametrize("body, expected", [
    # Union: every form gives one range of the parts' areas, in order, overlaps kept.
    ('Set r = Union(Range("A1"), Range("C3"), Range("E5"))\nx = r.Address', "$A$1,$C$3,$E$5"),
    ('Set r = Application.Union(Range("A1"), Range("C3"))\nx = r.Address', "$A$1,$C$3"),
    ("Set r = Union(Cells(1, 1), Cells(3, 3))\nx = r.Address", "$A$1,$C$3"),
    ('x = Union(Range("A1"), Range("C3")).Address', "$A$1,$C$3"),
    ('x = Union(Range("A1:B2"), Range("B2:C3")).Count', 8),
    ('Set a = Range("A1:A2")\nSet r = Union(a, Range("D5"))\nx = r.Areas.Count', 2),
    ('x = Union(Range("A1"), Range("A2:B2")).Areas(2).Address', "$A$2:$B$2"),
    # CurrentRegion: the block of filled cells around the cell.
    ('x = Range("A1").CurrentRegion.Address', "$A$1:$B$3"),
    ('Set r = Range("B2").CurrentRegion\nx = r.Rows.Count * 10 + r.Columns.Count', 32),
    ('x = Range("D5").CurrentRegion.Address', "$D$5"),
    ('x = Range("F9").CurrentRegion.Address', "$F$9"),
    # Cells.Find: the row or column of the first cell holding the text.
    ('x = Cells.Find(What:="x").Row', 5),
    ('x = Cells.Find(What:="H2").Column', 2),
])
def test_built_forms(body, expected):
    vm = Vm()
    for (row, col), value in CELLS.items():
        vm.set_cell(row, col, value)
    vm.run(f"Sub Main()\n{body}\nCells(1, 9).Value = x\nEnd Sub\n", "Main")
    assert vm.get_cell(1, 9) == expected


def test_union_of_ranges_on_two_sheets_is_refused():
    vm = Vm()
    vm.set_sheet("Two")
    vm.set_sheet("Sheet1")
    with pytest.raises(RuntimeError) as info:
        vm.run('Sub Main()\nSet ws = Worksheets("Two")\nSet a = ws.Range("A1")\nSet r = Union(Range("A1"), a)\nEnd Sub\n', "Main")
    assert info.value.args[0] == "Union: all ranges must be on the same sheet"


# Cells.Find searches as Excel does: from the cell after After (A1 when omitted), wrapping round,
# for a cell whose text holds What (LookAt:=xlPart) or is it (xlWhole), with wildcards, by rows or
# by columns, forwards or backwards; under LookIn:=xlFormulas (the default) a formula cell is
# searched by its formula.
FIND_CELLS = {(1, 1): "Name", (2, 1): "apple", (3, 1): "banana", (2, 2): 10, (3, 2): 25, (5, 3): "Apple pie"}


@pytest.mark.parametrize("expression, expected", [
    ('Cells.Find(What:="apple").Row', 2),
    ('Cells.Find(What:="apple", LookAt:=xlWhole).Row', 2),
    ('Cells.Find(What:="pie").Column', 3),
    ('Cells.Find(What:="Apple", MatchCase:=True).Row', 5),
    ('Cells.Find(What:="apple", SearchDirection:=xlPrevious).Row', 5),
    ('Cells.Find(What:="apple", After:=Range("A2")).Row', 5),
    ('Cells.Find(What:="apple", After:=Cells(5, 3)).Row', 2),  # past the last match: round to the first
    ('Cells.Find("a?ple", , , xlWhole).Row', 2),
    ('Cells.Find(What:="*", SearchOrder:=xlByRows, SearchDirection:=xlPrevious).Row', 5),
    ('Cells.Find(What:="*", SearchOrder:=xlByColumns, SearchDirection:=xlPrevious).Column', 5),
    ('Cells.Find(What:="*", SearchOrder:=xlByColumns).Row', 2),  # down column A first
    ('Cells.Find(What:=1).Row', 2),  # 10 holds a 1
    ('Cells.Find(What:="20", LookIn:=xlValues).Column', 5),
    ('Cells.Find(What:="b2*", LookIn:=xlFormulas, LookAt:=xlPart).Column', 5),
])
def test_cells_find_searches_as_excel_does(expression, expected):
    vm = Vm()
    for (row, col), value in FIND_CELLS.items():
        vm.set_cell(row, col, value)
    vm.set_cell_formula(2, 5, "=B2*2")
    vm.run(f"Sub Main()\nx = {expression}\nCells(9, 9).Value = x\nEnd Sub\n", "Main")
    assert vm.get_cell(9, 9) == expected


# Find as an object, on any range, and FindNext / FindPrevious repeating it: the cell found as a
# Range, or Nothing.
FIND_LOOP = ('t = ""\nSet f = Range("A1:C5").Find("a")\nfirst = f.Address\nn = 0\nDo\nn = n + 1\nt = t & f.Address\n'
             'Set f = Range("A1:C5").FindNext(f)\nLoop While f.Address <> first\nx = n & ":" & t')


@pytest.mark.parametrize("body, expected", [
    ('Set f = Cells.Find("apple")\nx = f.Address', "$A$2"),
    ('x = Cells.Find("banana").Address', "$A$3"),
    ('Set f = ActiveSheet.Cells.Find(What:="pie")\nx = f.Column', 3),
    ('x = ActiveSheet.Cells.Find(What:="pie").Column', 3),
    ('x = Worksheets(1).Cells.Find("banana").Address', "$A$3"),
    ('Set f = Range("A1:C5").Find("apple", LookAt:=xlWhole)\nx = f.Row', 2),
    ('Set f = Range("A3:C5").Find("apple")\nx = f.Address', "$C$5"),
    ('Set f = Range("A3:C5").Find("apple", MatchCase:=True)\nx = f Is Nothing', True),
    ('Set f = Columns(1).Find("a*", LookAt:=xlWhole)\nx = f.Row', 2),
    ('Set f = Range("A1:A3").Find("a", After:=Range("A2"))\nx = f.Row', 3),
    ('Set f = Range("A1:C5").Find("*", SearchDirection:=xlPrevious)\nx = f.Address', "$C$5"),
    ('x = Range("B1:B9").Find("zzz") Is Nothing', True),
    ('If Not Cells.Find("banana") Is Nothing Then x = "found"', "found"),
    ('With Range("A1:C5")\nSet f = .Find("banana")\nEnd With\nx = f.Row', 3),
    ('Set f = Range("A1:C5").Find("apple")\nf.Value = "pear"\nx = Range("A2").Value', "pear"),
    ('Set f = Cells\nx = f.Find("25").Address', "$B$3"),
    (FIND_LOOP, "4:$A$2$A$3$C$5$A$1"),
    ('Set f = Range("A1:C5").Find("a")\nSet g = Range("A1:C5").FindPrevious(f)\nx = g.Address', "$A$1"),
    ('Set f = Range("A1:A3").Find("zzz")\nSet g = Range("A1:C5").FindNext()\nx = g Is Nothing', True),
])
def test_find_gives_the_cell_as_a_range(body, expected):
    vm = Vm()
    for (row, col), value in FIND_CELLS.items():
        vm.set_cell(row, col, value)
    vm.run(f"Sub Main()\n{body}\nCells(9, 9).Value = x\nEnd Sub\n", "Main")
    assert vm.get_cell(9, 9) == expected


@pytest.mark.parametrize("body, message", [
    ('Set f = Range("A1:A3").Find("x", After:=Range("C5"))', "Application-defined or object-defined error"),
    ('Set f = Range("A1:A3").FindNext(Range("A1"))', "Range.FindNext without a Find before it in the run is not supported"),
    ('Set f = Range("A1:A3").Find(Whatever:="x")', "Range.Find has no argument named 'whatever'"),
    ('Set f = Range("A1:A3").Find("x", LookIn:=xlComments)', "Range.Find LookIn:=-4144 is not supported"),
])
def test_find_refusals(body, message):
    with pytest.raises(RuntimeError, match=re.escape(message)):
        Vm().run(f"Sub Main()\n{body}\nEnd Sub\n", "Main")


def test_cells_find_of_nothing_is_error_91_and_unbuilt_options_stop_the_run():
    vm = Vm()
    vm.set_cell(2, 2, 10)
    vm.set_cell_formula(2, 5, "=B2*2")
    # Nothing found: the Row of Nothing, a trappable 91.
    for expression in ['Cells.Find(What:="zzz").Row', 'Cells.Find(What:=1, LookAt:=xlWhole).Row',
                       'Cells.Find(What:="20").Row']:  # the formula's text is =B2*2
        vm.run(f"Sub Main()\nOn Error Resume Next\nx = {expression}\nCells(9, 9).Value = Err.Number\nEnd Sub\n", "Main")
        assert vm.get_cell(9, 9) == 91, expression
    with pytest.raises(RuntimeError, match="Cells.Find LookIn:=-4144 is not supported"):
        vm.run('Sub Main()\nOn Error Resume Next\nx = Cells.Find(What:="a", LookIn:=xlComments).Row\nEnd Sub\n', "Main")
    for source, message in [('x = Cells.Find(Whatever:="a").Row', "Cells.Find has no argument named 'whatever'"),
                            ("x = Cells.Find().Row", "Cells.Find requires its What argument")]:
        with pytest.raises(SyntaxError, match=re.escape(message)):
            vm.run(f"Sub Main()\n{source}\nEnd Sub\n", "Main")
