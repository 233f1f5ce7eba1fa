"""Text functions that split and cut texts, web, language and Thai baht text through the public
module. Arrays compare element by element in row-major order; non-ASCII texts are written with
explicit code points where they are delimiters or results."""

import time

import pytest

import vorpane
from vorpane import ExcelError

from formula_checks import Msg, check, evaluate

NA = ExcelError("#N/A")
VALUE = ExcelError("#VALUE!")
NUM = ExcelError("#NUM!")


@pytest.fixture(scope="module")
def vm():
    vm = vorpane.Vm()
    vm.set_sheet("Sheet1")
    vm.set_cell(1, 1, ",")        # A1:A2 = "," and an empty cell
    return vm


SPLIT = [
    ('=TEXTSPLIT("a,b,c",",")', ["a", "b", "c"]),
    ('=TEXTSPLIT("abc",",")', "abc"),
    ('=TEXTSPLIT("a,b;c",",",";")', ["a", "b", "c", NA]),
    ('=TEXTSPLIT("a,,b",",")', ["a", "", "b"]),
    ('=TEXTSPLIT("a,,b",",",,TRUE)', ["a", "b"]),
    ('=TEXTSPLIT("a,b,",",")', ["a", "b", ""]),
    ('=TEXTSPLIT("a,b,",",",,TRUE)', ["a", "b"]),
    ('=TEXTSPLIT("",",")', ""),
    ('=TEXTSPLIT("",",",,TRUE)', ExcelError("#CALC!")),
    ('=TEXTSPLIT("a,b;,;c",",",";",TRUE)', ["a", "b", NA, NA, "c", NA]),
    ('=TEXTSPLIT("aXbxc","x")', ["aXb", "c"]),
    ('=TEXTSPLIT("aXbxc","x",,,1)', ["a", "b", "c"]),
    ('=TEXTSPLIT("a;b",,";")', ["a", "b"]),
    ('=TEXTSPLIT("ab","")', VALUE),
    ('=TEXTSPLIT("a,b",A1:A2)', VALUE),
    ('=TEXTSPLIT("a,b;c",",",";",,,0)', ["a", "b", "c", 0]),
    ('=TEXTSPLIT("a,b;c",",",";",,,)', ["a", "b", "c", NA]),
    ('=TEXTSPLIT("a,b",",",,,2)', VALUE),
    ('=TEXTSPLIT("a,b",",",,,0.5)', VALUE),
    ('=TEXTSPLIT("aXbxc","x",,,TRUE)', ["a", "b", "c"]),
    ('=TEXTSPLIT("a")', Msg("TEXTSPLIT requires 2 to 6 arguments")),
    # Case ignored where the lower-case form is longer (U+0130 lower-cases to two characters): the
    # cuts still fall between characters of the text itself.
    ('=TEXTSPLIT("x\u0130y\u0130z","\u0130",,,1)', ["x", "y", "z"]),
]

BEFORE_AFTER = [
    ('=TEXTBEFORE("a-b-c","-")', "a"), ('=TEXTBEFORE("a-b-c","-",-1)', "a-b"), ('=TEXTBEFORE("a-b-c","-",2)', "a-b"),
    ('=TEXTAFTER("a-b-c","-")', "b-c"), ('=TEXTAFTER("a-b-c","-",-1)', "c"), ('=TEXTAFTER("a-b-c","-",3)', NA),
    ('=TEXTAFTER("a-b-c","-",3,0,0,"none")', "none"),
    ('=TEXTBEFORE("a-b-c","-",0)', VALUE), ('=TEXTBEFORE("abc","",0)', VALUE),
    ('=TEXTBEFORE("abc","")', ""), ('=TEXTBEFORE("abc","",-1)', "abc"),
    ('=TEXTAFTER("abc","")', "abc"), ('=TEXTAFTER("abc","",-1)', ""),
    ('=TEXTBEFORE("abc","-",1,0,1)', "abc"), ('=TEXTAFTER("abc","-",1,0,1)', ""),
    ('=TEXTBEFORE("a-b","-",2,0,1)', "a-b"),
    ('=TEXTBEFORE("aaa","aa")', ""), ('=TEXTBEFORE("aaa","aa",-1)', ""),
    ('=TEXTBEFORE("ABC","b")', NA), ('=TEXTBEFORE("ABC","b",1,1)', "A"),
    ('=TEXTBEFORE("a-b","-",1.5)', VALUE), ('=TEXTBEFORE("a-b","-",1,2)', VALUE),
    ('=TEXTBEFORE("a-b","-",1,0,0.5)', VALUE),
    ('=TEXTBEFORE("a-b","-","x")', VALUE),
    ('=TEXTBEFORE(NA(),"/")', NA),
    ('=TEXTBEFORE("a/b","/",1,0,0,1,99)', "a"),
    ('=TEXTBEFORE("a/b","-",1,0,0,)', NA),
    ('=TEXTAFTER("a")', Msg("TEXTAFTER requires at least 2 arguments")),
    ('=TEXTAFTER("x\u0130Y","\u0130y",1,1)', ""),
    ('=TEXTBEFORE("x\u0130Y","Y",1,1)', "x\u0130"),
]

WEB_LANGUAGE_BAHT = [
    ('=ENCODEURL("a b&c")', "a%20b%26c"), ('=ENCODEURL("\u00e9")', "%C3%A9"), ('=ENCODEURL("-._~")', "-._~"),
    ("=ENCODEURL(NA())", NA),
    ('=FILTERXML("<a><b>1</b><b>2</b></a>","/a/b")', ["1", "2"]),
    ('=FILTERXML("<a><b>1</b><b>2</b></a>","//b")', ["1", "2"]),
    ('=FILTERXML("<a><b>1</b><b>2</b></a>","/a/b[1]")', NA),
    ('=FILTERXML("<a><b>1</b></a>","/a")', ""),
    ('=FILTERXML("<a><b>x<b>y</b></b></a>","//b")', ["y", "x"]),
    ("=FILTERXML(\"<a x='1'/>\",\"/a/@x\")", "1"), ("=FILTERXML(\"<a x='1'/>\",\"/a/@y\")", ""),
    ('=FILTERXML("<a>t</a>","/a/@y")', "t"),
    ('=FILTERXML("<a>1</a>","a")', VALUE), ('=FILTERXML("<a>1</a>","/")', VALUE), ('=FILTERXML("<a>1</a>","/@x")', VALUE),
    ("=FILTERXML(\"<a x='1 2'/>\",\"/a/@x\")", VALUE),
    ('=FILTERXML("<a><!-- a > b --></a>","/a")', "b -->"),
    ('=FILTERXML("<a>&lt;</a>","/a")', "&lt;"),
    ('=FILTERXML("<a><b></a>","/a")', VALUE), ('=FILTERXML("<a>","/a")', VALUE), ('=FILTERXML("text","/a")', NA),
    ('=DETECTLANGUAGE("hello world")', "en"), ('=DETECTLANGUAGE("hola mundo")', "es"),
    ('=DETECTLANGUAGE("bonjour monde")', "fr"), ('=DETECTLANGUAGE("hallo welt")', "de"),
    ('=DETECTLANGUAGE("ciao mondo")', "it"), ('=DETECTLANGUAGE("The cat")', NA),
    ('=DETECTLANGUAGE("la casa de la playa")', NA),
    ('=DETECTLANGUAGE("\u4e2d\u3042")', "ja"), ('=DETECTLANGUAGE("a \u4e2d\u6587 b")', "zh"),
    ('=DETECTLANGUAGE("\u03b1\u0436")', "el"),
    ("=DETECTLANGUAGE(42)", VALUE), ("=DETECTLANGUAGE(NA())", NA), ('=DETECTLANGUAGE("")', NA),
    ('=TRANSLATE("Hola"," EN ","en")', "Hola"), ('=TRANSLATE("Hola","es","en")', NA),
    ('=TRANSLATE("Hola"," ","  ")', NA), ('=TRANSLATE("Hola","es")', NA),
    ("=BAHTTEXT(1)", "\u0e2b\u0e19\u0e36\u0e48\u0e07\u0e1a\u0e32\u0e17\u0e16\u0e49\u0e27\u0e19"),
    ("=BAHTTEXT(0)", "ศูนย์บาทถ้วน"), ("=BAHTTEXT(11)", "สิบเอ็ดบาทถ้วน"), ("=BAHTTEXT(21)", "ยี่สิบเอ็ดบาทถ้วน"),
    ("=BAHTTEXT(20)", "ยี่สิบบาทถ้วน"), ("=BAHTTEXT(101)", "หนึ่งร้อยเอ็ดบาทถ้วน"),
    ("=BAHTTEXT(0.5)", "ศูนย์บาทห้าสิบสตางค์"), ("=BAHTTEXT(1.25)", "หนึ่งบาทยี่สิบห้าสตางค์"),
    ("=BAHTTEXT(-1)", "ลบหนึ่งบาทถ้วน"), ("=BAHTTEXT(1000000)", "หนึ่งล้านบาทถ้วน"),
    ("=BAHTTEXT(1000001)", "หนึ่งล้านหนึ่งบาทถ้วน"), ("=BAHTTEXT(1000000000000)", "หนึ่งล้านล้านบาทถ้วน"),
    ("=BAHTTEXT(0.004)", "ศูนย์บาทถ้วน"), ("=BAHTTEXT(-0.004)", "ลบศูนย์บาทถ้วน"),
    ("=BAHTTEXT(1000000000000000)", NUM), ('=BAHTTEXT("12")', "สิบสองบาทถ้วน"),
    ('=BAHTTEXT("abc")', VALUE),
]


@pytest.mark.parametrize("formula, expected", SPLIT + BEFORE_AFTER + WEB_LANGUAGE_BAHT)
def test_text_functions(vm, formula, expected):
    check(vm, formula, expected)


def test_bahttext_of_large_whole_amounts_has_no_satang(vm):
    # 999,999,999,999,999 × 100 as a double is ...904: whole amounts must not gain satang.
    assert evaluate(vm, "=BAHTTEXT(999999999999999)").endswith("เก้าบาทถ้วน")
    assert evaluate(vm, "=BAHTTEXT(123456789012.34)").endswith("บาทสามสิบสี่สตางค์")


def test_textsplit_refuses_a_result_too_large_before_building_it(vm):
    vm.set_cell_formula(1, 2, '=REPT(";", 16383)&REPT(",", 16383)')  # as long as a cell holds
    with pytest.raises(ValueError) as failure:
        evaluate(vm, '=TEXTSPLIT(B1,",",";")')
    assert str(failure.value) == "TEXTSPLIT: result too large (268435456 values; maximum is 16,777,216)"
