"""REGEXTEST, REGEXEXTRACT and REGEXREPLACE through the public module: the engine matches in time
linear in the text (back-references and look-around are refused), \\d, \\w and \\s mean Unicode
digits, word characters and white space, and the replacement is expanded by the functions' own
rules."""

import pytest

import vorpane
from vorpane import ExcelError

from formula_checks import Msg, check

NA = ExcelError("#N/A")
VALUE = ExcelError("#VALUE!")


@pytest.fixture(scope="module")
def vm():
    vm = vorpane.Vm()
    vm.set_sheet("Sheet1")
    vm.set_cell(1, 1, "a" * 40)                       # A1: forty a's
    vm.set_cell(2, 1, "(" * 251 + "a" + ")" * 251)    # A2: 251 nested groups
    vm.set_cell(3, 1, "(" * 250 + "a" + ")" * 250)    # A3: 250 nested groups
    return vm


CASES = [
    ('=REGEXTEST("Apple","apple")', False), ('=REGEXTEST("Apple","apple",1)', True),
    ('=REGEXTEST("Apple","apple",TRUE)', True),
    ('=REGEXTEST("a","a",2)', VALUE),
    ('=REGEXTEST("a","a",-1)', VALUE),
    ('=REGEXEXTRACT("a","a",0,0.5)', VALUE),
    ('=REGEXTEST("a","a","x")', VALUE),
    ('=REGEXTEST(NA(),"N/A")', NA),
    ('=REGEXEXTRACT("abc","x")', NA), ('=REGEXEXTRACT("abc","x",1)', NA),
    ('=REGEXEXTRACT("a1b22","[0-9]+",1)', ["1", "22"]),
    ('=REGEXEXTRACT("a1b22","[0-9]+")', "1"),
    ('=REGEXEXTRACT("b","(a)|(b)",2)', ["", "b"]), ('=REGEXEXTRACT("abc","b",2)', NA),
    ('=REGEXEXTRACT("abc","(",3)', VALUE), ('=REGEXEXTRACT("abc","b",1.5)', VALUE),
    ('=REGEXEXTRACT("aB","b",,1)', "B"),
    ('=REGEXREPLACE("ab","","-")', "-a-b-"),
    ('=REGEXREPLACE("a-b","-","$$")', "a$b"),
    ('=REGEXREPLACE("ab","(a)","$1x")', "b"), ('=REGEXREPLACE("ab","(a)","${1}x")', "axb"),
    ('=REGEXREPLACE("ab","(?P<first>a)","[${first}]")', "[a]b"),
    ('=REGEXREPLACE("ab","(a)","$0$0")', "aab"), ('=REGEXREPLACE("ab","(a)","${1")', "${1b"),
    ('=REGEXREPLACE("ab","(a)","$")', "$b"), ('=REGEXREPLACE("ab","(a)|(z)","<$2>")', "<>b"),
    ('=REGEXREPLACE("abc","x","y")', "abc"),
    ('=REGEXREPLACE("a","a")', Msg("REGEXREPLACE requires 3 arguments")),
    ('=REGEXREPLACE("a","a","b",1)', Msg("REGEXREPLACE requires 3 arguments")),
    ('=REGEXTEST("x","a)|(b",1)', False),
    ('=REGEXTEST("x","a)|(b",0)', VALUE),
    ('=REGEXTEST("aa","(a)\\1")', VALUE),
    ('=REGEXTEST("ab","a(?=b)")', VALUE),
    ("=REGEXTEST(A2,A2)", VALUE),
    ("=REGEXTEST(\"a\",A3)", True),
    ('=REGEXTEST(A1,"(a+)+b")', False),                 # catastrophic for backtracking engines
    # Unicode classes: Arabic-Indic digits, accented letters, a no-break space.
    ('=REGEXTEST("\u0663\u0664","^\\d+$")', True), ('=REGEXTEST("\u00e9t\u00e9","^\\w+$")', True),
    ('=REGEXTEST("\u00a0","^\\s$")', True), ('=REGEXTEST("\u00e9","^\\W$")', False),
    ('=REGEXTEST("\u00e9","^[\\w]$")', True), ('=REGEXTEST("x","^[\\d]$")', False),
    ('=REGEXTEST("\\d","\\Q\\d\\E")', True),
    ('=REGEXEXTRACT("a\u00e9b","",1)', ["", "", "", ""]),   # empty matches between characters only
]


@pytest.mark.parametrize("formula, expected", CASES)
def test_regex_functions(vm, formula, expected):
    check(vm, formula, expected)


def test_replacement_results_are_bounded(vm):
    vm.set_cell(4, 1, "x" * 5000)
    vm.set_cell(5, 1, "y" * 5000)
    vm.set_cell_formula(6, 1, '=REGEXREPLACE(A4,"",A5)')
    assert vm.get_cell(6, 1) == VALUE
