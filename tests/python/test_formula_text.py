"""Text worksheet functions through the public module: finding, replacing, case and character
codes, number text, TEXT and joining. Non-ASCII characters are written as explicit code points."""

import pytest

import vorpane
from vorpane import ExcelError


def evaluate(vm, formula, row=1, col=1):
    vm.set_cell_formula(row, col, "=" + formula)
    return vm.get_cell(row, col)


def message_of(vm, formula):
    with pytest.raises(ValueError) as info:
        evaluate(vm, formula)
    return str(info.value)


@pytest.fixture
def vm():
    vm = vorpane.Vm()
    vm.set_sheet("Sheet1")
    return vm


E_ACUTE = "\u00e9"
SHARP_S = "\u00df"


@pytest.mark.parametrize("formula, expected", [
    ('FIND("b", "abcb", 3)', 4),
    ('FIND("", "abc", 4)', 4),
    ('FIND("", "")', 1),
    ("FIND(1, 2.51)", 4),
    (f'FINDB("b", "{E_ACUTE}b", 2)', 3),
    (f'FINDB("{E_ACUTE}", "a{E_ACUTE}")', 2),
    (f'FINDB("", "a{E_ACUTE}", 4)', 4),
    ('SEARCH("B", "abc")', 2),
    ('SEARCH("a?c", "xabc")', 2),
    ('SEARCH("a*c", "abxxc")', 1),
    ('SEARCH("b*", "abc")', 2),
    ('SEARCH("a*b", "xxaxxab")', 3),
    ('SEARCH("*", "")', 1),
    ('SEARCH("", "abc", 4)', 4),
    (f'SEARCH("{SHARP_S}", "STRASSE")', 5),
    (f'SEARCHB("B", "{E_ACUTE}b")', 3),
    ('SEARCHB("", "abc", 3)', 3),
])
def test_find_and_search_positions(vm, formula, expected):
    got = evaluate(vm, formula)
    assert got == expected and type(got) is int


VALUE = ExcelError("#VALUE!")
NA = ExcelError("#N/A")


@pytest.mark.parametrize("formula, expected", [
    ('LEFT("abc", 0)', ""),
    ('LEFT("abc", 5)', "abc"),
    ('LEFT("abc", -1)', VALUE),
    ('LEFT("abc", -0.5)', ""),  # the count's fraction is dropped first
    ('RIGHT("abc", -1)', VALUE),
    ('LEFTB("abc", -1)', VALUE),
    ('RIGHTB("abc", -1)', VALUE),
    ('MID("abc", 1, 0)', ""),
    ('MID("abc", 4, 1)', ""),
    ('FIND("c", "abc", 0)', VALUE),  # a start below 1
    ('FIND("a", "abc", -5)', VALUE),
    ('MID("abc", 0, 1)', VALUE),
    ('MID("abc", 0.9, 1)', VALUE),
    ('MID("abc", 1, -1)', VALUE),
    ('MID("abc", -1, -1)', VALUE),
    ('MIDB("abc", 0, 1)', VALUE),
    ('MID(NA(), 0, 1)', NA),
])
def test_substring_counts_and_starts(vm, formula, expected):
    got = evaluate(vm, formula)
    assert got == expected and type(got) is type(expected)


@pytest.mark.parametrize("formula", [
    # Nothing found, or a start position outside the text: #VALUE!.
    'FIND("B", "abc")',
    'FIND("", "abc", 5)',
    'FIND("a", "abc", 4)',
    'FINDB("a", "abc", 1.5)',
    'FINDB("a", "abc",)',
    'FINDB("a", "abc", "x")',
    f'FINDB("", "a{E_ACUTE}", 5)',
    'SEARCH("~*", "abc")',
    'SEARCH("x", "abc", 4)',
    f'SEARCH("{SHARP_S}", "{SHARP_S}")',
    'SEARCHB("", "abc", 4)',
    'SEARCHB("", "")',
    'SEARCHB("a", "abc", 0)',
])
def test_find_and_search_failures(vm, formula):
    assert evaluate(vm, formula) == VALUE
    assert message_of(vm, 'SEARCH("a")') == "SEARCH requires 2 or 3 arguments"


def test_search_over_a_long_text_that_matches_late(vm):
    # Every start position is tried in one pass: a pattern that only matches at the very end of a
    # long text answers promptly.
    vm.set_cell(1, 2, "a" * 32_766 + "b")  # as long as a cell holds
    assert evaluate(vm, 'SEARCH("a*?b", B1)') == 1
    assert evaluate(vm, 'SEARCH("*ab", B1)') == 1
    assert evaluate(vm, 'SEARCH("a?b", B1)') == 32_765
    assert evaluate(vm, 'SEARCH("a*c", B1)') == VALUE


@pytest.mark.parametrize("formula, expected", [
    ('REPLACE("abcdef", 3, 2, "X")', "abXef"),
    ('REPLACE("abc", 2, -1, "X")', VALUE),  # a negative count
    ('REPLACE("abc", 2, 99, "X")', "aX"),
    ('REPLACE("abc", 0, 1, "X")', VALUE),  # the start counts from 1
    ('REPLACE("abc", 4, 1, "X")', "abcX"),
    ('REPLACE("abc", 9, 1, "X")', "abcX"),  # a start further out appends too
    ('REPLACE("abcdef", 3, POWER(10, 30), "X")', "abX"),
    (f'REPLACE("{E_ACUTE}{E_ACUTE}c", 2, 1, "X")', f"{E_ACUTE}Xc"),
    (f'REPLACEB("a{E_ACUTE}b", 2, 1, "X")', "aXb"),  # one byte of a wide character drops it whole
    (f'REPLACEB("{E_ACUTE}a", 2, 0, "X")', "Xa"),  # straddling the start drops it as well
    ('REPLACEB("abc", 10, 1, "X")', "abcX"),
    ('SUBSTITUTE("a-b-c", "-", "+")', "a+b+c"),
    ('SUBSTITUTE("a-b-c", "-", "+", 2)', "a-b+c"),
    ('SUBSTITUTE("aaa", "aa", "X")', "Xa"),
    ('SUBSTITUTE("aaa", "aa", "X", 2)', "aX"),  # overlapping occurrences count
    ('SUBSTITUTE("abc", "", "X", NA())', NA),  # the instance is read before the empty text
    ('SUBSTITUTE("abc", "b", "X", 0)', VALUE),
    ('SUBSTITUTE("abc", "b", "X", 1.9)', "aXc"),
    ('SUBSTITUTE("Abc", "a", "X")', "Abc"),
    ('REPT("ab", 2.9)', "abab"),
    ('REPT("ab", -0.5)', ""),
    ('REPT("ab", -1)', ExcelError("#VALUE!")),
    ('REPT("ab", POWER(10, 10))', ExcelError("#VALUE!")),
    ('REPT("", POWER(10, 18))', ""),
    ('EXACT(1, "1")', True),
    ('EXACT(NA(), "#N/A")', NA),
    ('EXACT(Z9, "")', True),
    ('EXACT("a", "A")', False),
])
def test_replacing_repeating_and_comparing(vm, formula, expected):
    got = evaluate(vm, formula)
    assert got == expected and type(got) is type(expected)


def test_replaceb_checks_its_span_before_reading_new_text(vm):
    for span in ("0, 1", "1, -1", "1.5, 1"):
        assert evaluate(vm, f'REPLACEB("abc", {span}, NA())') == VALUE  # the span refused first


@pytest.mark.parametrize("formula, expected", [
    # B1 holds 32,766 characters, one short of what a cell holds.
    ('LEN(B1&"x")', 32_767), ('B1&"xy"', VALUE), ('"xy"&B1', VALUE),
    ('LEN(CONCAT(B1,"x"))', 32_767), ('CONCAT(B1,"xy")', VALUE), ('LEN(CONCAT(B1:B2))', 32_767), ('CONCAT(B1:B3)', VALUE),
    ('CONCAT(B1,"xy",NA())', NA),  # an error is the result even past the limit
    ('LEN(CONCATENATE(B1,"x"))', 32_767), ('CONCATENATE(B1,"xy")', VALUE),
    ('LEN(TEXTJOIN(",",TRUE,B1,""))', 32_766), ('LEN(TEXTJOIN(",",FALSE,B1,""))', 32_767),
    ('TEXTJOIN(",",FALSE,B1,"","")', VALUE),
    ('TEXTJOIN(",",TRUE,IF(SEQUENCE(100000),B1))', VALUE),  # stops long before 3 GB
    ('LEN(REPT("ab",16383))', 32_766), ('REPT("ab",16384)', VALUE),
    (f'LEN(REPT("{E_ACUTE}",32767))', 32_767), (f'REPT("{E_ACUTE}",32768)', VALUE),  # characters, not bytes
    ('LEN(SUBSTITUTE(B1,"a","b"))', 32_766), ('SUBSTITUTE(B1,"a","aa")', VALUE),
    ('SUBSTITUTE(B1,"a","aa",1)', "aa" + "a" * 32_765),
    (f'LEN(SUBSTITUTE(B1,"a","{E_ACUTE}"))', 32_766),
    ('REPLACE(B1,1,0,"xy")', VALUE), ('LEN(REPLACE(B1,1,1,"xy"))', 32_767),
    ('ARRAYTOTEXT(B1:B3)', VALUE),
])
def test_text_results_longer_than_a_cell_holds_are_value_errors(vm, formula, expected):
    vm.set_cell(1, 2, "a" * 32_766)
    vm.set_cell(2, 2, "b")
    vm.set_cell(3, 2, "c")
    assert evaluate(vm, formula) == expected


@pytest.mark.parametrize("formula, expected", [
    ('LOWER("\u039f\u0394\u039f\u03a3")', "\u03bf\u03b4\u03bf\u03c2"),  # final sigma
    ('LOWER("\u0130")', "i\u0307"),
    (f'UPPER("stra{SHARP_S}e")', "STRASSE"),
    ("LOWER(NA())", NA),
    ('PROPER("hello WORLD")', "Hello World"),
    ('PROPER("o\'neil-smith")', "O'Neil-Smith"),
    # A letter after any character that is not a letter starts a word, digits included.
    ('PROPER("2nd place")', "2Nd Place"),
    ('PROPER("o\'neil\'s 2nd")', "O'Neil'S 2Nd"),
    ('PROPER("ab12cd e-f")', "Ab12Cd E-F"),
    (f'PROPER("{SHARP_S}a")', "Sa"),
    ('CLEAN("a"&CHAR(9)&CHAR(10)&CHAR(127)&CHAR(133))', "a\x7f\x85"),
    ('TRIM("  a \t\n b  ")', "a \t\n b"),  # only the space character 32 is trimmed
    ('TRIM("a\u00a0\u3000b")', "a\u00a0\u3000b"),
    ('TRIM("   ")', ""),
    ('TRIM(" a   b ")', "a b"),
    ('LEN(TRIM(CHAR(160)&"a"))', 2),
    ("CHAR(65.9)", "A"),
    ("CHAR(-3)", ExcelError("#VALUE!")),
    # Codes of the one-byte set only: 1 to 255.
    ("CHAR(255)", "\u00ff"), ("CHAR(256)", ExcelError("#VALUE!")), ("CHAR(0)", ExcelError("#VALUE!")),
    ("CODE(TRUE)", 84),
    ('CODE("\u20ac")', 8364),
    ("UNICODE(12)", 49),
    ("UNICHAR(1114111)", "\U0010ffff"),
    *[(f"UNICHAR({arg})", ExcelError("#VALUE!")) for arg in ("0", "1.5", "55296", "1114112", '"x"')],
    ("UNICHAR(NA())", NA),
    ('UNICODE("")', ExcelError("#VALUE!")),
    ('ASC("\uff21\uff22\uff23\u3000\uff11")', "ABC 1"),
    ('ASC("\u30ab\u30f3\u30ac\u30c3")', "\uff76\uff9d\u30ac\u30c3"),  # voiced and small kana stay
    ('JIS("A b")', "\uff21\u3000\uff42"),
    ('DBCS("\uff76")', "\uff76"),
    ("PHONETIC(Z9)", ""),
    ('PHONETIC("x")', "x"),
    ("PHONETIC(12)", ExcelError("#VALUE!")),
    ("PHONETIC(NA())", NA),
])
def test_case_cleaning_and_character_codes(vm, formula, expected):
    got = evaluate(vm, formula)
    assert got == expected and type(got) is type(expected)


@pytest.mark.parametrize("formula", [
    "CHAR(55296)", "CHAR(POWER(10, 12))", 'CHAR("x")', 'CODE("")',
])
def test_character_code_failures(vm, formula):
    assert evaluate(vm, formula) == VALUE
    assert message_of(vm, 'DBCS("a", "b")') == "DBCS requires 1 argument"


@pytest.mark.parametrize("formula, expected", [
    ('VALUE("1,234.5")', 1234.5),
    ('VALUE("1,2,3")', 123),
    ('VALUE("1e3")', 1000),
    ('VALUE("inf")', VALUE),  # no finite number
    ('VALUE(" 12")', 12),
    ('VALUE("12%")', 0.12),
    ("VALUE(5)", 5),
    ('NUMBERVALUE("1.234,5", ",", ".")', 1234.5),
    ('NUMBERVALUE("1 000", ".", " ")', 1000),
    ('NUMBERVALUE("   ")', 0),
    ('NUMBERVALUE(" 12 ")', 12),  # white space anywhere is ignored
    ('NUMBERVALUE("3", ".", ".")', ExcelError("#VALUE!")),
    ('NUMBERVALUE("1,5", )', ExcelError("#VALUE!")),
    ("FIXED(1234.567)", "1,234.57"),
    ("FIXED(1234.567, 1, TRUE)", "1234.6"),
    ("FIXED(-1234.5, 0)", "-1,235"),
    ("FIXED(1234567, -3)", "1,235,000"),
    ("FIXED(0.125, 2)", "0.13"),
    ("FIXED(1.005, 2)", "1.01"),  # rounded as the 15-digit decimal reads
    ("FIXED(1.5, , TRUE)", "2"),
    ("FIXED(-0.001)", "-0.00"),
    ("FIXED(5, 100.9)", "5." + "0" * 100),
    ("FIXED(-POWER(10, 300), 10)", "-1" + ",000" * 100 + "." + "0" * 10),
    ("DOLLAR(-1234.567)", "($1,234.57)"),
    ("DOLLAR(1234.567, 0)", "$1,235"),
    ("DOLLAR(-0.001)", "($0.00)"),
])
def test_number_text(vm, formula, expected):
    got = evaluate(vm, formula)
    assert got == expected and type(got) is type(expected)


@pytest.mark.parametrize("formula, expected", [
    ("VALUE(TRUE)", VALUE),
    ("VALUE(Z9)", VALUE),
    ("FIXED(5, 101)", VALUE),  # too many decimals
    ("FIXED(5, POWER(10, 10))", VALUE),
    ("FIXED(NA())", NA),
    ("DOLLAR(5, 200)", VALUE),
])
def test_number_text_failures(vm, formula, expected):
    assert evaluate(vm, formula) == expected
    assert message_of(vm, "FIXED(1, 2, 3, 4)") == "FIXED requires 1 to 3 arguments"


@pytest.mark.parametrize("value, fmt, expected", [
    ("0.1234", "0.0%", "12.3%"),
    ("0.5", "0%%", "5000%%"),
    ("0.256", "#,##0.00%", "25.60%"),
    ("45306", "yyyy-mm-dd", "2024-01-15"),
    ("45306", "DD/MM/YYYY", "15/01/2024"),
    ("45306.9", "dd", "15"),
    ("60", "yyyy-mm-dd", "1900-02-29"),
    ("61", "yyyy-mm-dd", "1900-03-01"),
    ("59", "yyyy-mm-dd", "1900-02-28"),
    ("0", "yyyy-mm-dd", "1900-01-00"),
    ("-5", "dd", VALUE),
    ("45306.5", "mm/dd/yyyy hh:mm", "01/15/2024 12:00"),
    ("45306", "Yyyy dddd mmm", "2024 Monday Jan"),
    ("1234.567", "#,##0.00", "1,234.57"),
    ("2.5", "0.", "3."),
    ("1", "0.00E+00", "1.00E+00"),
    ("-2.7", "0", "-3"),
    ("0.75", "hh:mm", "18:00"),
    ("5", "", ""),
    ("POWER(10, 30)", "0", "1" + "0" * 30),
])
def test_text_formats(vm, value, fmt, expected):
    assert evaluate(vm, f'TEXT({value}, "{fmt}")') == expected


def test_text_edges(vm):
    assert evaluate(vm, "TEXT(1, NA())") == NA
    assert evaluate(vm, 'TEXT("abc", "0")') == "abc"
    assert evaluate(vm, 'TEXT(POWER(10, 30), "yyyy")') == ExcelError("#VALUE!")
    assert evaluate(vm, 'TEXT(1, "0."&REPT("0", 32766))') == ExcelError("#VALUE!")  # the format is too long
    assert evaluate(vm, 'LEN(TEXT(1, "0."&REPT("0", 32765)))') == 32_767


ROW_1_2_3 = "MAKEARRAY(1, 3, LAMBDA(r, c, c))"


@pytest.mark.parametrize("formula, expected", [
    ('CONCATENATE("a", 1, TRUE)', "a1TRUE"),
    ('CONCAT("a", NA())', NA),
    ('TEXTJOIN("-", TRUE, 1, NA())', NA),
    ('TEXTJOIN(0, TRUE, "a", "b")', "a0b"),
    ('TEXTJOIN(",", TRUE, "", "")', ""),
    ('TEXTJOIN(",", "FALSE", "a", "")', "a"),  # the text FALSE is truthy
    (f'TEXTJOIN("-", FALSE, {ROW_1_2_3}, "x")', "1-2-3-x"),
    (f"ARRAYTOTEXT({ROW_1_2_3})", "1, 2, 3"),
    (f"ARRAYTOTEXT({ROW_1_2_3}, 1)", "{1,2,3}"),
    ('ARRAYTOTEXT(MAKEARRAY(1, 2, LAMBDA(r, c, IF(c=1, "a""b", 1))), 1)', '{"a""b",1}'),
    ('ARRAYTOTEXT("x", 1)', '"x"'),
    # Over a range (E1:F2 holds "a", 1 / TRUE, #DIV/0!): concise joins every cell by ", ", strict writes
    # an array constant, rows split by ';'; an error inside is written as its text.
    ("ARRAYTOTEXT(E1:F2)", "a, 1, TRUE, #DIV/0!"),
    ("ARRAYTOTEXT(E1:F2, 1)", '{"a",1;TRUE,#DIV/0!}'),
    ("ARRAYTOTEXT(E1:E2, 1)", '{"a";TRUE}'),
    ("ARRAYTOTEXT(MAKEARRAY(2, 2, LAMBDA(r, c, r*c)), 1)", "{1,2;2,4}"),
    ("ARRAYTOTEXT(OFFSET(E1, 0, 0, 1, 2))", "a, 1"),
    ("ARRAYTOTEXT(NA())", ExcelError("#N/A")),
    *[(f"ARRAYTOTEXT(1, {f})", ExcelError("#VALUE!")) for f in ("2", "0.5", "-1")],
    ("ARRAYTOTEXT(NA(), 2)", ExcelError("#VALUE!")),
    ('VALUETOTEXT("x", 1)', '"x"'),
    ('VALUETOTEXT("x", 1.9)', '"x"'),
    ('VALUETOTEXT("x", 2)', "x"),
    ("VALUETOTEXT(NA())", "#N/A"),
    ('VALUETOTEXT(1, 1, 1+"q")', "1"),  # arguments after the second are never evaluated
])
def test_joining_and_value_text(vm, formula, expected):
    vm.set_range("E1:F2", [["a", 1], [True, None]])
    vm.set_cell_formula(2, 6, "=1/0")
    got = evaluate(vm, formula)
    assert got == expected and type(got) is type(expected)


def test_concat_joins_every_cell_of_its_ranges(vm):
    for row, value in enumerate(("x", 1, "z"), start=1):
        vm.set_cell(row, 2, value)
    vm.set_cell(2, 3, True)
    vm.set_cell(1, 4, ExcelError("#N/A"))
    assert evaluate(vm, "CONCAT(B1:B3)") == "x1z"
    assert evaluate(vm, 'CONCAT(B1:C3, "-", B5:B6)') == "x1TRUEz-"  # row by row; blanks add nothing
    assert evaluate(vm, "CONCAT(B1:D1)") == NA
    assert evaluate(vm, "CONCATENATE(B1, B2)") == "x1"


def test_textjoin_reads_ranges_with_their_empty_cells(vm):
    vm.set_cell(1, 2, "a")
    vm.set_cell(3, 2, "c")
    assert evaluate(vm, 'TEXTJOIN(",", TRUE, B1:B3)') == "a,c"
    assert evaluate(vm, 'TEXTJOIN(",", FALSE, B1:B3)') == "a,,c"
    assert evaluate(vm, 'ARRAYTOTEXT(1, "x")') == VALUE
    assert message_of(vm, "CONCAT()") == "CONCAT requires at least 1 argument"
