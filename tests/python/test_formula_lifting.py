"""A function lifts over a range or an array given where it takes one value: it is applied to each
element and the results form an array of that shape, which spills (or is consumed whole by a
function that takes arrays). Parameters that take ranges or arrays keep taking them whole."""

import pytest

import vorpane

# A1:A5 3,1,4,1,5   B1:B5 10..50   C1:C3 texts   G1:G5 1..5 with H1:H5 their names
DATA = {
    **{(r, 1): v for r, v in enumerate([3, 1, 4, 1, 5], start=1)},
    **{(r, 2): 10 * r for r in range(1, 6)},
    **{(r, 3): v for r, v in enumerate(["a-b-c", "x-y", "p"], start=1)},
    **{(r, 7): r for r in range(1, 6)},
    **{(r, 8): v for r, v in enumerate(["one", "two", "three", "four", "five"], start=1)},
}

THREE_ONE_FOUR = [["three"], ["one"], ["four"]]

# formula in L1 -> the block it fills from L1 (rows of values)
LIFTED = [
    ("=COUNTIF(A1:A5,A1:A3)", [[1], [2], [1]]),
    ("=SUMIF(A1:A5,A1:A3,B1:B5)", [[10], [60], [30]]),
    ("=COUNTIFS(A1:A5,A1:A3,B1:B5,\">15\")", [[0], [2], [1]]),
    ("=AVERAGEIFS(B1:B5,A1:A5,A1:A2)", [[10], [30]]),
    ("=VLOOKUP(A1:A3,G1:H5,2,FALSE)", THREE_ONE_FOUR),
    ("=HLOOKUP(G1:H1,G1:H2,2,FALSE)", [[2, "two"]]),
    ("=LOOKUP(A1:A3,G1:G5,H1:H5)", THREE_ONE_FOUR),
    ("=MATCH(A1:A3,G1:G5,0)", [[3], [1], [4]]),
    ("=XMATCH(A1:A3,G1:G5)", [[3], [1], [4]]),
    ("=XLOOKUP(A1:A3,G1:G5,H1:H5)", THREE_ONE_FOUR),
    ("=INDEX(H1:H5,A1:A3)", THREE_ONE_FOUR),
    ("=INDEX(G1:H5,A1:A2,SEQUENCE(1,2))", [[3, "three"], [1, "one"]]),
    ("=INDEX(A1:B5,,2)", [[10], [20], [30], [40], [50]]),
    ("=INDEX(A1:B5,2,)", [[1, 20]]),
    ("=XLOOKUP(4,G1:G5,G1:H5)", [[4, "four"]]),
    ("=XLOOKUP(\"two\",H1:H5,A1:B5)", [[1, 20]]),
    ("=ROW(A2:A4)", [[2], [3], [4]]),
    ("=COLUMN(B1:D2)", [[2, 3, 4]]),
    ("=MAP(A1:A3,LAMBDA(v,v+1))", [[4], [2], [5]]),
    ("=SCAN(0,A1:A3,LAMBDA(a,v,a+v))", [[3], [4], [8]]),
    ("=BYROW(A1:B3,LAMBDA(r,SUM(r)))", [[13], [21], [34]]),
    ("=MAKEARRAY(2,2,LAMBDA(r,c,r*c))", [[1, 2], [2, 4]]),
    ("=TEXTBEFORE(\"a-b-c\",\"-\",SEQUENCE(2))", [["a"], ["a-b"]]),
    ("=TEXTAFTER(C1:C2,\"-\")", [["b-c"], ["y"]]),
    ("=SUBSTITUTE(\"a-a-a\",\"a\",\"b\",SEQUENCE(3))", [["b-a-a"], ["a-b-a"], ["a-a-b"]]),
    ("=LEN(C1:C3)", [[5], [3], [1]]),
    ("=ROUND(A1:A3/4,1)", [[0.8], [0.3], [1]]),
    ("=LARGE(A1:A5,SEQUENCE(2))", [[5], [4]]),
    ("=T(C1:C2)", [["a-b-c"], ["x-y"]]),
    ("=NOT(A1:A3>2)", [[False], [True], [False]]),
    ("=IFERROR(1/(A1:A3-1),\"e\")", [[0.5], ["e"], [pytest.approx(1 / 3)]]),
    ("=IFNA(XMATCH(B1:B2/10+2,G1:G3),0)", [[3], [0]]),
    ("=IFS(A1:A3>2,\"big\",TRUE,\"small\")", [["big"], ["small"], ["big"]]),
    ("=SWITCH(A1:A3,1,\"one\",3,\"three\",\"other\")", [["three"], ["one"], ["other"]]),
    ("=CONCATENATE(A1:A2,\"x\",G1:G2)", [["3x1"], ["1x2"]]),
    ("=CHOOSE(A1:A2,\"a\",\"b\",\"c\")", [["c"], ["a"]]),
    ("=RANDBETWEEN(A1:A2,A1:A2)", [[3], [1]]),
    ("=VLOOKUP(A1:A3,SORT(G1:H5,1,-1),2,FALSE)", THREE_ONE_FOUR),
    ("=VLOOKUP(2.5,G1:H5*1,1)", [[2]]),
    ("=HLOOKUP(4,TRANSPOSE(G1:H5),2,FALSE)", [["four"]]),
    ("=NORM.S.DIST(SEQUENCE(1,2)-1,FALSE)", [[pytest.approx(0.3989422804014327), pytest.approx(0.24197072451914337)]]),
]


@pytest.mark.parametrize("formula,block", LIFTED)
def test_a_one_value_parameter_lifts_over_a_range_or_an_array(formula, block):
    vm = vorpane.Vm()
    for (row, col), value in DATA.items():
        vm.set_cell(row, col, value)
    vm.set_cell_formula(1, 12, formula)
    vm.set_cell_formula(1, 17, "=COUNTA(L1:O9)")  # a reader of the spilled block
    vm.recalculate()
    rows, cols = len(block), len(block[0])
    got = vm.get_range(f"L1:{chr(ord('L') + cols)}{rows + 1}")
    assert [r[:cols] for r in got[:rows]] == block
    assert all(v is None for v in got[rows]) and all(r[cols] is None for r in got)
    assert vm.get_cell(1, 17) == rows * cols


# formula in L1 -> its one value; the lifted array inside is consumed whole and nothing spills
CONSUMED = [
    ("=SUM(INDEX(A1:B5,,1))", 14),
    ("=SUM(INDEX(A1:B5,2,))", 21),
    ("=SUMPRODUCT(COUNTIF(A1:A5,A1:A5))", 7),
    ("=SUM(VLOOKUP(A1:A3,G1:G5,1,FALSE))", 8),
    ("=SUM(ROW(A1:A4))", 10),
    ("=MAX(MATCH(A1:A5,G1:G5,0))", 5),
    ("=CONCAT(XLOOKUP(A1:A2,G1:G5,H1:H5))", "threeone"),
    ("=SUM(MAP(A1:A3,LAMBDA(v,v*2)))", 16),
    # parameters that take ranges keep them whole
    ("=COUNTIF(A1:A5,1)", 2),
    ("=VLOOKUP(4,G1:H5,2,FALSE)", "four"),
    ("=INDEX(A1:B5,3,2)", 30),
    # a computed table is looked up as a range is
    ("=VLOOKUP(9,G1:H5*1,2,FALSE)", vorpane.ExcelError("#N/A")),
    ("=VLOOKUP(4,G1:H5*1,3,FALSE)", vorpane.ExcelError("#REF!")),
    ("=VLOOKUP(4,G1:H5*1,0,FALSE)", vorpane.ExcelError("#VALUE!")),
    ("=HLOOKUP(\"f*\",TRANSPOSE(H1:H5),1,FALSE)", "four"),
    ("=SUM(RANDBETWEEN(A1:A2,A1:A2))", 4),
    ("=SUM(IFERROR(1/(A1:A5-1),0))", pytest.approx(0.5 + 1 / 3 + 0.25)),
]


@pytest.mark.parametrize("formula,want", CONSUMED)
def test_a_lifted_array_inside_a_function_taking_arrays_does_not_spill(formula, want):
    vm = vorpane.Vm()
    for (row, col), value in DATA.items():
        vm.set_cell(row, col, value)
    vm.set_cell_formula(1, 12, formula)
    vm.recalculate()
    assert vm.get_range("L1:M2") == [[want, None], [None, None]]


def test_a_lifted_spill_follows_its_inputs():
    vm = vorpane.Vm()
    for (row, col), value in DATA.items():
        vm.set_cell(row, col, value)
    vm.set_cell_formula(1, 12, "=VLOOKUP(A1:A3,G1:H5,2,FALSE)")
    vm.set_cell_formula(1, 14, "=L2&\"!\"")
    vm.recalculate()
    vm.set_cell(2, 1, 5)
    vm.recalculate()
    assert vm.get_range("L1:L4") == [["three"], ["five"], ["four"], [None]]
    assert vm.get_cell(1, 14) == "five!"
    vm.set_cell(4, 12, "in the way")
    vm.set_cell_formula(1, 12, "=VLOOKUP(A1:A4,G1:H5,2,FALSE)")
    vm.recalculate()
    assert vm.get_cell(1, 12) == vorpane.ExcelError("#SPILL!")
