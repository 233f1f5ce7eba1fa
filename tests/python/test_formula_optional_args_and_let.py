"""Arguments as Excel 365 reads them, through set_cell_formula and recalculate(): UNIQUE's by_col
and exactly_once, the #N/A padding of the functions that pad, optional arguments left empty taking
their defaults, and LET binding its names in order (a LAMBDA bound to a name is callable by it).
Each case is a formula and the cells of its result (a spilled array as a row-major list)."""

import datetime

import pytest

import vorpane
from vorpane import ExcelError

from formula_checks import same, spilled

NA, VALUE, CALC, NAME = ExcelError("#N/A"), ExcelError("#VALUE!"), ExcelError("#CALC!"), ExcelError("#NAME?")


@pytest.fixture(scope="module")
def vm():
    """A1:A5 3,1,4,1,5; B1:B2 7,7; C1:C5 'a','b','A','c','b'; D1:F2 1,2,1 / 3,4,3;
    G1:G4 'x','y','z','w' with H1:H4 10,20,30,40; J1:K4 'p',2 / 'q',1 / 'r',2 / 's',1."""
    vm = vorpane.Vm()
    vm.set_sheet("Sheet1")
    columns = {1: [3, 1, 4, 1, 5], 2: [7, 7], 3: ["a", "b", "A", "c", "b"], 7: ["x", "y", "z", "w"],
               8: [10, 20, 30, 40], 10: ["p", "q", "r", "s"], 11: [2, 1, 2, 1]}
    for col, values in columns.items():
        for row, value in enumerate(values, start=1):
            vm.set_cell(row, col, value)
    for row, values in enumerate([[1, 2, 1], [3, 4, 3]], start=1):
        for col, value in enumerate(values, start=4):
            vm.set_cell(row, col, value)
    return vm


def result(vm, formula):
    vm.set_number_format("AD100", "General")  # the date format an earlier date formula gave it goes
    vm.set_cell_formula(100, 30, formula)
    vm.recalculate()
    got = spilled(vm, 100, 30)
    vm.set_cell(100, 30, None)
    return got


UNIQUE = [
    ("=UNIQUE(B1:B2,,TRUE)", CALC),                      # no value occurs exactly once
    ("=UNIQUE(A1:A5,,TRUE)", [3, 4, 5]),
    ("=UNIQUE(A1:A5)", [3, 1, 4, 5]),
    ("=UNIQUE(A1:A5,FALSE,FALSE)", [3, 1, 4, 5]),
    ("=UNIQUE(C1:C5)", ["a", "b", "c"]),                 # texts without regard to case
    ("=UNIQUE(C1:C5,,TRUE)", "c"),
    ("=UNIQUE(A1:A5,TRUE)", [3, 1, 4, 1, 5]),            # by_col: the one column is one item
    ("=UNIQUE(TRANSPOSE(A1:A5))", [3, 1, 4, 1, 5]),      # one row compared as a row
    ("=UNIQUE(TRANSPOSE(A1:A5),TRUE)", [3, 1, 4, 5]),    # its columns compared
    ("=UNIQUE(TRANSPOSE(A1:A5),TRUE,TRUE)", [3, 4, 5]),
    ("=UNIQUE(D1:F2)", [1, 2, 1, 3, 4, 3]),
    ("=UNIQUE(D1:F2,TRUE)", [1, 2, 3, 4]),               # columns D and F are equal
    ("=UNIQUE(D1:F2,TRUE,TRUE)", [2, 4]),
    ("=UNIQUE(D1:F2,,TRUE)", [1, 2, 1, 3, 4, 3]),
    ("=UNIQUE(A1:A5,,NA())", NA),
    ("=ROWS(UNIQUE(A1:A5,,TRUE))", 3),
    ("=COLUMNS(UNIQUE(D1:F2,TRUE))", 2),
]


@pytest.mark.parametrize("formula, expected", UNIQUE)
def test_unique_by_col_and_exactly_once(vm, formula, expected):
    got = result(vm, formula)
    assert same(got, expected), f"{formula}: {got!r}"


PADDING = [
    ('=TEXTSPLIT("a,b;c",",",";")', ["a", "b", "c", NA]),
    ('=ISNA(TEXTSPLIT("a,b;c",",",";"))', [False, False, False, True]),
    ('=TEXTSPLIT("a,b;c",",",";",,,"-")', ["a", "b", "c", "-"]),
    ('=TEXTSPLIT("a,b;c",",",";",,,0)', ["a", "b", "c", 0]),         # pad_with as it is given
    ('=TEXTSPLIT("a,b;c",",",";",,,)', ["a", "b", "c", NA]),         # left empty: #N/A
    ("=WRAPROWS(A1:A5,2)", [3, 1, 4, 1, 5, NA]),
    ("=WRAPROWS(A1:A5,2,)", [3, 1, 4, 1, 5, NA]),
    ('=WRAPROWS(A1:A5,2,"")', [3, 1, 4, 1, 5, ""]),
    ("=WRAPCOLS(A1:A5,2)", [3, 4, 5, 1, 1, NA]),
    ("=WRAPCOLS(A1:A5,2,0)", [3, 4, 5, 1, 1, 0]),
    ("=EXPAND(B1:B2,2,2)", [7, NA, 7, NA]),
    ("=EXPAND(B1:B2,2,2,)", [7, NA, 7, NA]),
    ('=EXPAND(B1:B2,2,2,"x")', [7, "x", 7, "x"]),
    ("=EXPAND(B1:B2,,2)", [7, NA, 7, NA]),                          # rows left out: the data's
    ("=EXPAND(B1:B2,3)", [7, 7, NA]),
    ("=VSTACK(B1:B2,D1:E1)", [7, NA, 7, NA, 1, 2]),
    ("=HSTACK(B1:B2,A1)", [7, 3, 7, NA]),
]


@pytest.mark.parametrize("formula, expected", PADDING)
def test_padding_is_the_error_na_unless_given(vm, formula, expected):
    got = result(vm, formula)
    assert same(got, expected), f"{formula}: {got!r}"


EMPTY_ARGUMENTS = [
    ('=TEXTBEFORE("aXb","x",,1)', "a"),                   # instance left empty: 1
    ('=TEXTBEFORE("abc","x",,,1)', "abc"),                # match_end: the end of the text matches
    ('=TEXTAFTER("a-b-c","-",,)', "b-c"),
    ('=TEXTAFTER("a-b-c","-",,,,"none")', "b-c"),
    ('=TEXTAFTER("abc","x",,,,)', NA),                    # if_not_found left empty: #N/A
    ('=TEXTBEFORE("abc","x",,,,"none")', "none"),
    ('=TEXTSPLIT("aXbxc","x",,,)', ["aXb", "c"]),
    ('=TEXTSPLIT("a,b;c",",",,)', ["a", "b;c"]),
    ('=XLOOKUP("z",G1:G4,H1:H4,,)', 30),
    ('=XLOOKUP("v",G1:G4,H1:H4,,)', NA),                  # if_not_found left empty: #N/A
    ('=XLOOKUP("v",G1:G4,H1:H4,"none",,)', "none"),
    ('=XLOOKUP("?",G1:G4,H1:H4,,2)', 10),                 # wildcards, first to last
    ('=XLOOKUP(2,K1:K4,J1:J4,,,)', "p"),                  # search_mode left empty: first to last
    ('=XLOOKUP(2,K1:K4,J1:J4,,,-1)', "r"),
    ('=XMATCH(1,K1:K4,,)', 2),
    ('=SORTBY(J1:J4,K1:K4,)', ["q", "s", "p", "r"]),       # sort_order left empty: ascending
    ('=SORTBY(J1:J4,K1:K4,,H1:H4,-1)', ["s", "q", "r", "p"]),
    ('=SORT(K1:K4,,)', [1, 1, 2, 2]),
    ("=FILTER(A1:A5,A1:A5>9,)", CALC),                     # if_empty left empty: #CALC!
    ("=FILTER(A1:A5,A1:A5>4,)", 5),
    ("=SEQUENCE(2,,5,)", [5, 6]),
    ("=EXPAND(B1,,2,)", [7, NA]),
    ("=TAKE(A1:A5,,1)", [3, 1, 4, 1, 5]),
    ("=NETWORKDAYS.INTL(DATE(2024,1,1),DATE(2024,1,7),,)", 5),   # weekend left empty: Saturday, Sunday
    ("=WORKDAY.INTL(DATE(2024,1,5),1,,)", datetime.date(2024, 1, 8)),  # Friday to Monday
]


@pytest.mark.parametrize("formula, expected", EMPTY_ARGUMENTS)
def test_an_empty_argument_is_its_default(vm, formula, expected):
    got = result(vm, formula)
    assert same(got, expected), f"{formula}: {got!r}"


# Classic functions keep reading an empty argument as 0 or FALSE, as Excel does.
CLASSIC_EMPTY_ARGUMENTS = [
    ('=MATCH(1,K1:K4,)', 2),                              # match_type 0: exact
    ('=VLOOKUP("z",G1:H4,2,)', 30),                       # range_lookup FALSE
    ('=IF(FALSE,1,)', 0),
    ('=LEFT("abc",)', ""),
]


@pytest.mark.parametrize("formula, expected", CLASSIC_EMPTY_ARGUMENTS)
def test_classic_functions_read_an_empty_argument_as_zero(vm, formula, expected):
    got = result(vm, formula)
    assert same(got, expected), f"{formula}: {got!r}"


LET = [
    ("=LET(x,5,y,x*2,x+y)", 15),                          # each value sees the names before it
    ("=LET(f,LAMBDA(v,v*2),f(4))", 8),                    # a LAMBDA callable by its name
    ("=LET(x,1,x,x+1,x*10)", 20),                         # bound twice: the later value goes on
    ("=LET(x,1,y,x,x,5,x+y)", 6),
    ("=LET(x,1,f,LAMBDA(v,v+x),LET(x,10,f(1)))", 2),      # a LAMBDA keeps the names where it was written
    ("=LET(v,100,f,LAMBDA(x,x+v),SUM(MAP(D1:D2,LAMBDA(v,f(v)))))", 204),
    ("=LET(f,LAMBDA(v,v*2),MAP(A1:A3,f))", [6, 2, 8]),    # passed by name to MAP
    ("=LET(add,LAMBDA(a,b,a+b),REDUCE(0,A1:A5,add))", 14),
    ("=LET(s,LAMBDA(r,SUM(r)),BYROW(D1:F2,s))", [4, 10]),
    ("=LET(tot,LAMBDA(v,SUM(v)*10),GROUPBY(K1:K4,H1:H4,tot,0,0))", [1, 600, 2, 400]),
    ("=LET(f,LAMBDA(v,v*2),g,f,g(5))", 10),               # a name bound to a named LAMBDA
    ("=LET(k,7,ap,LAMBDA(g,x,g(x)),ap(LAMBDA(y,y*k),2))", 14),   # a LAMBDA as an argument
    ("=LET(fact,LAMBDA(me,n,IF(n<=1,1,n*me(me,n-1))),fact(fact,5))", 120),
    ("=LET(round,LAMBDA(v,v*2),round(4))", 8),            # a bound name before a function's name
    ("=LET(f,LAMBDA(a,b,IF(ISOMITTED(b),a,a+b)),f(1,)+f(1,2))", 4),
    ("=LET(f,LAMBDA(a,b,a),f(1))", VALUE),                # fewer arguments than parameters
    ("=LET(f,LAMBDA(a,a),f(1,2))", VALUE),                # more arguments than parameters
    ("=LET(f,LAMBDA(v,f(v)),f(1))", NAME),                # not bound inside its own value
    ("=LET(y,x,x,1,y)", NAME),                            # nor before its own binding
    ("=LET(a,A1:A5,SUM(a)+ROWS(a))", 19),                 # a range bound as its values
    ("=LET(a,D1:F2,INDEX(a,2,2))", 4),
    ("=LET(f,LAMBDA(r,SUM(r)),f(A1:A5))", 14),
    ("=LET(x,3,LAMBDA(y,x+y)(4))", 7),
    ("=MAP(D1:D2,LAMBDA(v,LET(w,v*10,f,LAMBDA(z,z+w),f(1))))", [11, 31]),
    ("=LET(x,2,f,LAMBDA(v,LET(x,v,x*10)),f(5)+x)", 52),
]


@pytest.mark.parametrize("formula, expected", LET)
def test_let_binds_in_order_and_names_lambdas(vm, formula, expected):
    got = result(vm, formula)
    assert same(got, expected), f"{formula}: {got!r}"


def test_a_named_lambda_is_saved_and_read_back(tmp_path):
    vm = vorpane.Vm()
    vm.set_sheet("Sheet1")
    vm.set_cell(1, 1, 4)
    vm.set_cell_formula(1, 2, "=LET(f,LAMBDA(v,v*A1),f(2)+f(1))")
    vm.recalculate()
    assert vm.get_cell(1, 2) == 12
    path = tmp_path / "let.xlsx"
    vm.save_workbook(str(path))
    loaded = vorpane.load_workbook(str(path))
    loaded.recalculate()
    assert loaded.get_cell(1, 2) == 12
