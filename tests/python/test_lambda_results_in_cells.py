"""The LAMBDA-applying functions as Excel 365 computes them: one value per element where one is
wanted (#CALC! for an array there, so no cell ever holds a list), rows and columns read alike from
ranges, computed arrays and LET names, one argument per parameter, and a LAMBDA left as a value
shown as #CALC!. Each case is a formula and the block of values it leaves, row by row."""

import pytest

import vorpane

E = vorpane.ExcelError
CALC, VALUE = E("#CALC!"), E("#VALUE!")


@pytest.fixture
def vm():
    """A1:C2 = 1..6 row by row; E1:E3 = 1, 2, 3."""
    vm = vorpane.Vm()
    vm.set_sheet("Sheet1")
    for row, values in enumerate(([1, 2, 3], [4, 5, 6]), start=1):
        for col, v in enumerate(values, start=1):
            vm.set_cell(row, col, v)
    for row in (1, 2, 3):
        vm.set_cell(row, 5, row)
    return vm


def block(vm, formula, row=40, col=10):
    """The formula entered at (row, col), recalculated, and the block it fills: a list of rows,
    or one value when it fills its cell alone."""
    vm.set_cell_formula(row, col, formula)
    vm.recalculate()
    rows = []
    r = row
    while vm.get_cell(r, col) is not None and (r == row or vm.get_cell_formula(r, col) is None):
        c = col
        line = []
        while vm.get_cell(r, c) is not None and (c == col or vm.get_cell_formula(r, c) is None):
            line.append(vm.get_cell(r, c))
            c += 1
        rows.append(line)
        r += 1
    return rows[0][0] if rows == [[rows[0][0]]] else rows


NO_ARRAY_IN_A_CELL = [
    # An application giving several values where one is wanted: #CALC! in that place.
    ("=MAP(E1:E3,LAMBDA(v,SEQUENCE(1,2)))", [[CALC], [CALC], [CALC]]),
    ("=MAP(E1:E3,LAMBDA(v,IF(v=2,SEQUENCE(2),v*10)))", [[10], [CALC], [30]]),
    ("=MAP(E1:E3,LAMBDA(v,SEQUENCE(1,1)*v))", [[1], [2], [3]]),  # one element is that value
    ("=BYROW(A1:C2,LAMBDA(r,r*2))", [[CALC], [CALC]]),
    ("=BYCOL(A1:C2,LAMBDA(c,c))", [[CALC, CALC, CALC]]),
    ("=SCAN(0,E1:E3,LAMBDA(a,x,SEQUENCE(x)))", [[1], [CALC], [CALC]]),
    ("=MAKEARRAY(2,2,LAMBDA(r,c,SEQUENCE(r)))", [[1, 1], [CALC, CALC]]),
    ("=MAP(E1:E3,LAMBDA(v,LAMBDA(y,y)))", [[CALC], [CALC], [CALC]]),
    ("=SUM(MAP(E1:E3,LAMBDA(v,SEQUENCE(2))))", CALC),
    # SCAN's accumulator goes on as the array it is; only its place in the result is #CALC!.
    ("=SCAN(0,E1:E3,LAMBDA(a,x,IF(x=2,SEQUENCE(2),SUM(a)+x)))", [[1], [CALC], [6]]),
    # A GROUPBY LAMBDA gives one value per group likewise (one element is that value).
    ("=GROUPBY(E1:E3,E1:E3,LAMBDA(v,SEQUENCE(2)),0,0)", [[1, CALC], [2, CALC], [3, CALC]]),
    ("=GROUPBY(MOD(E1:E3,2),E1:E3,LAMBDA(v,v),0,0)", [[0, 2], [1, CALC]]),
    # REDUCE's accumulator may be an array: the result spills.
    ("=REDUCE(0,E1:E3,LAMBDA(a,x,VSTACK(a,x)))", [[0], [1], [2], [3]]),
    ("=ROWS(REDUCE(0,E1:E3,LAMBDA(a,x,VSTACK(a,x))))", 4),
]


@pytest.mark.parametrize("formula, expected", NO_ARRAY_IN_A_CELL)
def test_an_array_where_one_value_is_wanted_is_calc(vm, formula, expected):
    assert block(vm, formula) == expected


ROWS_AND_COLUMNS = [
    # Computed arrays and LET names go by their rows and columns, as a range does.
    ("=BYCOL(SEQUENCE(3,2),LAMBDA(c,SUM(c)))", [[9, 12]]),
    ("=BYROW(SEQUENCE(3,2),LAMBDA(r,SUM(r)))", [[3], [7], [11]]),
    ("=BYROW(SEQUENCE(1,3),LAMBDA(r,SUM(r)))", 6),
    ("=BYCOL(SEQUENCE(3),LAMBDA(c,SUM(c)))", 6),
    ("=BYROW(5,LAMBDA(r,r+1))", 6),
    ("=LET(d,A1:C2,BYROW(d,LAMBDA(r,SUM(r))))", [[6], [15]]),
    ("=LET(d,A1:C2,BYCOL(d,LAMBDA(c,SUM(c))))", [[5, 7, 9]]),
    ("=BYROW(A1:C2*1,LAMBDA(r,MAX(r)))", [[3], [6]]),
    # Each row is a row and each column a column, from a range or not.
    ("=BYCOL(A1:C2,LAMBDA(c,ROWS(c)&\"x\"&COLUMNS(c)))", [["2x1", "2x1", "2x1"]]),
    ("=BYROW(A1:C2,LAMBDA(r,ROWS(r)&\"x\"&COLUMNS(r)))", [["1x3"], ["1x3"]]),
    ("=LET(d,A1:C2,BYCOL(d,LAMBDA(c,ROWS(c)&\"x\"&COLUMNS(c))))", [["2x1", "2x1", "2x1"]]),
    ("=BYROW(SEQUENCE(2,3),LAMBDA(r,ROWS(r)&\"x\"&COLUMNS(r)))", [["1x3"], ["1x3"]]),
    # MAP and SCAN keep their array's rows and columns, whatever its form.
    ("=MAP(SEQUENCE(2,2),LAMBDA(v,v*10))", [[10, 20], [30, 40]]),
    ("=LET(d,A1:C2,MAP(d,LAMBDA(v,-v)))", [[-1, -2, -3], [-4, -5, -6]]),
    ("=SCAN(0,SEQUENCE(2,2),LAMBDA(a,x,a+x))", [[1, 3], [6, 10]]),
    ("=LET(d,SEQUENCE(1,3),SCAN(0,d,LAMBDA(a,x,a+x)))", [[1, 3, 6]]),
    ("=REDUCE(0,LET(d,SEQUENCE(3,2),d),LAMBDA(a,x,a+x))", 21),
    ("=MAKEARRAY(3,1,LAMBDA(r,c,r))", [[1], [2], [3]]),
]


@pytest.mark.parametrize("formula, expected", ROWS_AND_COLUMNS)
def test_rows_and_columns_of_every_argument_form(vm, formula, expected):
    assert block(vm, formula) == expected


ARITY_AND_LAMBDA_VALUES = [
    ("=LAMBDA(x,y,x+y)(1)", VALUE),  # too few arguments
    ("=LAMBDA(x,y,x+y)(1,2)", 3),
    ("=LAMBDA(x,x)(1,2)", VALUE),  # too many
    ("=LAMBDA(x,y,IF(ISOMITTED(y),x,x+y))(4,)", 4),  # an empty argument is one: omitted
    ("=LET(f,LAMBDA(x,y,x*y),f(2))", VALUE),
    ("=LET(f,LAMBDA(x,y,x*y),f(2,3))", 6),
    ("=MAP(E1:E3,LAMBDA(a,b,a))", VALUE),
    ("=MAP(E1:E3,E1:E3,LAMBDA(a,a))", VALUE),
    ("=MAKEARRAY(2,2,LAMBDA(r,r))", VALUE),
    ("=REDUCE(0,E1:E3,LAMBDA(a,a))", VALUE),
    ("=BYROW(A1:C2,LAMBDA(r,x,1))", VALUE),
    # A LAMBDA as the final value.
    ("=LAMBDA(x,x+1)", CALC),
    ("=LET(f,LAMBDA(x,x*2),f)", CALC),
    ("=IF(TRUE,LAMBDA(x,x))", CALC),
]


@pytest.mark.parametrize("formula, expected", ARITY_AND_LAMBDA_VALUES)
def test_lambda_arity_and_lambda_values(vm, formula, expected):
    assert block(vm, formula) == expected


def test_macros_and_events_store_no_array_in_a_cell():
    # The same formula through .Formula2 (spills) and .Formula (keeps its first value): every cell
    # holds one value, on entry and after a recalculation.
    vm = vorpane.Vm()
    vm.set_sheet("Sheet1")
    for row in (1, 2, 3):
        vm.set_cell(row, 1, row)
    vm.run("""
Sub T()
    Range("C1").Formula2 = "=MAP(A1:A3,LAMBDA(v,SEQUENCE(1,2)))"
    Range("D1").Formula = "=MAP(A1:A3,LAMBDA(v,SEQUENCE(1,2)))"
End Sub
""", "T")
    assert [vm.get_cell(r, 3) for r in (1, 2, 3)] == [CALC] * 3
    assert vm.get_cell(1, 4) == CALC
    vm.recalculate()
    assert [vm.get_cell(r, 3) for r in (1, 2, 3)] == [CALC] * 3
    assert vm.get_cell(1, 4) == CALC


def test_a_macro_writing_an_array_into_one_cell_is_refused():
    vm = vorpane.Vm()
    vm.set_sheet("Sheet1")
    with pytest.raises(RuntimeError, match="Type mismatch"):
        vm.run('Sub T()\n    Range("A1:B1").Value = Array(Array(1, 2), 3)\nEnd Sub\n', "T")
    assert vm.get_range("A1:B1") == [[None, None]]
