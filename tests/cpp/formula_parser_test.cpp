/*
 * Checks the formula parser by turning each text into a tree, printing the tree and comparing the
 * print with the expected one. Most tests are tables run through parse_text, which parses a text
 * twice, once with and once without the list of references, and so holds the two entry points to
 * the same trees, messages and limits. Further tests read the reference positions, scan texts for
 * links to other workbooks and renumber such links without comparing trees. The last ones check
 * that trees can be copied, moved and released independently, at depths far beyond what the parser
 * accepts.
 */
#include "formula/formula_parser.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorpane {
namespace {

// The tree or the message of a text; the tree-only parse, which keeps no reference list, must give
// the same.
std::string parse_text(const std::string& text) {
  auto parsed = formula_parse(text);
  // A failure becomes a text with the prefix "error: ", so one table can expect trees and messages
  // side by side.
  const std::string full = parsed ? formula_expr_debug_text(parsed->expr) : "error: " + parsed.error();
  auto expr = formula_parse_expr(text);
  EXPECT_EQ(expr ? formula_expr_debug_text(*expr) : "error: " + expr.error(), full) << text;
  return full;
}

// In the printed trees a bare name is a call without arguments, the same as a name with empty
// parentheses: MyName gives Call(MYNAME; ) and PI() gives Call(PI; ). Names and column letters are
// printed in upper case, while sheet names keep their spelling. Parentheses and leading plus signs
// leave no node.
TEST(FormulaParser, TextsGiveTrees) {
  // Several rows turn on what follows a token that looks like a cell. LOG10 alone is column LOG,
  // row 10, but before a parenthesis, even after a blank, it is a function, and before "!" such a
  // token is a sheet name. XFE is one column past the last one, XFD. A row of 4294967296, which is
  // 2^32, has to be refused as a cell rather than wrap round to a small row.
  struct Case {
    const char* text;
    // Numbers are doubles, so 12345678901234567, which is above 2^53, prints as the nearest
    // double, ending in 568.
    const char* tree;
  } cases[] = {
      {"1+2", "Binary(+, Number(1), Number(2))"},
      {"=SUM(A1:B2, 3)", "Call(SUM; Range(A1:B2), Number(3))"},
      {"==1", "Number(1)"},
      {"=+1", "Number(1)"},
      {"= 1", "Number(1)"},
      {"  =A1\n", "CellRef(A1)"},
      {"1-2-3", "Binary(-, Binary(-, Number(1), Number(2)), Number(3))"},
      {"1+2*3", "Binary(+, Number(1), Binary(*, Number(2), Number(3)))"},
      {"-2*3", "Binary(*, Negate(Number(2)), Number(3))"},
      {"1--2", "Binary(-, Number(1), Negate(Number(2)))"},
      {"2*-3", "Binary(*, Number(2), Negate(Number(3)))"},
      {"1&2=3", "Binary(=, Binary(&, Number(1), Number(2)), Number(3))"},
      {"1<>2", "Binary(<>, Number(1), Number(2))"},
      {"1<=2", "Binary(<=, Number(1), Number(2))"},
      {"1>=2", "Binary(>=, Number(1), Number(2))"},
      {"1<2", "Binary(<, Number(1), Number(2))"},
      {"1 > 2", "Binary(>, Number(1), Number(2))"},
      {"(((1)))", "Number(1)"},
      {"1.", "Number(1)"},
      {"1.25", "Number(1.25)"},
      {"\"a\"\"b\"", "Text(\"a\"b\")"},
      {"\"line\nbreak\"", "Text(\"line\nbreak\")"},
      {"A1 : B2", "Range(A1:B2)"},
      {"B5:A1", "Range(B5:A1)"},
      {"$A$1", "CellRef($A$1)"},
      {"$A1", "CellRef($A1)"},
      {"A$1", "CellRef(A$1)"},
      // Past the last column or row a cell is the name it reads as, in a range or after a sheet #NAME?.
      {"XFE1", "Call(XFE1; )"},
      {"a1048577", "Call(A1048577; )"},
      {"A4294967296", "Call(A4294967296; )"},
      {"A1:XFE1", "Error(#NAME?)"},
      {"Sheet2!A1048577", "Error(#NAME?)"},
      {"$XFE$1", "Error(#NAME?)"},
      {"A0", "Error(#NAME?)"},  // row 0 is no row
      {"A0:B3", "Error(#NAME?)"},
      {"B1:$B$0", "Error(#NAME?)"},
      {"true", "Boolean(TRUE)"},
      {"True", "Boolean(TRUE)"},
      {"FALSE", "Boolean(FALSE)"},
      {"TRUE()", "Call(TRUE; )"},
      {"TRUE1", "Call(TRUE1; )"},  // column TRUE is past XFD
      {"sum(1)", "Call(SUM; Number(1))"},
      {"norm.s.dist(1,TRUE)", "Call(NORM.S.DIST; Number(1), Boolean(TRUE))"},
      {"T.DIST.2T(1,2)", "Call(T.DIST.2T; Number(1), Number(2))"},
      {"LOG10(100)", "Call(LOG10; Number(100))"},
      {"LOG10", "CellRef(LOG10)"},
      {"ATAN2 (1,2)", "Call(ATAN2; Number(1), Number(2))"},
      {"dec2bin(5)", "Call(DEC2BIN; Number(5))"},
      {"F1_x(1)", "Call(F1_X; Number(1))"},
      {"A1 (2)", "Call(A1; Number(2))"},
      {"AB12\t( 3 )", "Call(AB12; Number(3))"},
      {"A1!B2", "CellRef(A1!B2)"},
      {"B2_x!C3", "CellRef(B2_x!C3)"},
      {"B2é!C3", "CellRef(B2é!C3)"},
      {"ab12:c3 + b3", "Binary(+, Range(AB12:C3), CellRef(B3))"},
      {"ABCDEFG1", "Call(ABCDEFG1; )"},
      {"A1234567890", "Call(A1234567890; )"},
      {"B$2:$C3+$D$4", "Binary(+, Range(B$2:$C3), CellRef($D$4))"},
      {"$ABCDEFG$1", "Error(#NAME?)"},
      {"MyName", "Call(MYNAME; )"},
      {"PI()", "Call(PI; )"},
      {"F( )", "Call(F; )"},
      {"F(,)", "Call(F; Missing, Missing)"},
      {"F(1,)", "Call(F; Number(1), Missing)"},
      {"F(,1)", "Call(F; Missing, Number(1))"},
      {"F(1,,2)", "Call(F; Number(1), Missing, Number(2))"},
      {"LAMBDA(x, x+1)(5)", "LambdaCall(Call(LAMBDA; Call(X; ), Binary(+, Call(X; ), Number(1))); Number(5))"},
      {"lambda(x,x) (5)", "LambdaCall(Call(LAMBDA; Call(X; ), Call(X; )); Number(5))"},
      {"Sheet2!$B$7+A1", "Binary(+, CellRef(Sheet2!$B$7), CellRef(A1))"},
      {"'My Sheet'!A1", "CellRef('My Sheet'!A1)"},
      {"''!A1", "CellRef(''!A1)"},
      {"Données!B2", "CellRef(Données!B2)"},
      {"sheet1!a1:b$2", "Range(sheet1!A1:B$2)"},
      {"xfd1048576-ab$12", "Binary(-, CellRef(XFD1048576), CellRef(AB$12))"},
      {"0+007", "Binary(+, Number(0), Number(7))"},
      {"123456789012345", "Number(123456789012345)"},
      {"12345678901234567", "Number(12345678901234568)"},
      // Names may hold '_' anywhere; the token is never a reference then.
      {"MY_NAME", "Call(MY_NAME; )"},
      {"date_cell*2", "Binary(*, Call(DATE_CELL; ), Number(2))"},
      {"_Total+1", "Binary(+, Call(_TOTAL; ), Number(1))"},
      {"Q1_Sales", "Call(Q1_SALES; )"},
      {"Rate_2024.x", "Call(RATE_2024.X; )"},
      {"Data.Set_2", "Call(DATA.SET_2; )"},
      {"TRUE_X", "Call(TRUE_X; )"},
      {"_xlfn.XLOOKUP(1)", "Call(_XLFN.XLOOKUP; Number(1))"},
      {"a1b2", "Call(A1B2; )"},
      {"_Data!A1", "CellRef(_Data!A1)"},
      // #REF! where a reference was deleted, with a qualifier or the address Excel keeps behind it.
      {"#REF!", "Error(#REF!)"},
      {"SUM(#ref!)+1", "Binary(+, Call(SUM; Error(#REF!)), Number(1))"},
      {"Sheet2!#REF!*2", "Binary(*, Error(#REF!), Number(2))"},
      {"'My Sheet'!#REF!", "Error(#REF!)"},
      {"#REF!A1+#REF!$A$1:$B$2", "Binary(+, Error(#REF!), Error(#REF!))"},
      // Every error value may be written, in any letter case.
      {"IF(A1,#n/a,#DIV/0!)&#Value!&#NAME?&#NUM!&#NULL!",
       "Binary(&, Binary(&, Binary(&, Binary(&, Call(IF; CellRef(A1), Error(#N/A), Error(#DIV/0!)), Error(#VALUE!)), "
       "Error(#NAME?)), Error(#NUM!)), Error(#NULL!))"},
      // Line breaks between the parts of a formula are white space; inside a text they stay.
      {"1\n+2", "Binary(+, Number(1), Number(2))"},
      {"SUM(A1,\r\n  A2)", "Call(SUM; CellRef(A1), CellRef(A2))"},
      {"A1\r\n:\nB2", "Range(A1:B2)"},
      {"\"a\nb\"", "Text(\"a\nb\")"},
  };
  // The text is added to the output so that a failing row can be found in the table.
  for (const auto& c : cases) EXPECT_EQ(parse_text(c.text), c.tree) << c.text;
}

// Positions in the messages count from 0 and leave out a leading "=": in "=1 2" the second number
// is reported at 2. The quoted input is what is left from that position on.
TEST(FormulaParser, FailuresGiveTheirMessages) {
  // Two-character operators have to be written in their one order and without a blank, so "=>",
  // "=<" and "< >" fail at their second character. A number without digits after its "e" ends
  // before the "e", which is then left over as unexpected input.
  struct Case {
    std::string text;
    // Written without the "error: " prefix, which is added in the comparison below.
    const char* message;
  } cases[] = {
      {"", "Unexpected end of formula"},
      {"=", "Unexpected end of formula"},
      {"1+", "Unexpected end of formula"},
      {"SUM(", "Unexpected end of formula"},
      {"=1 2", "Unexpected input at position 2: '2'"},
      {"1==2", "Unexpected character: '='"},
      {"1=>2", "Unexpected character: '>'"},
      {"1=<2", "Unexpected character: '<'"},
      {"1< >2", "Unexpected character: '>'"},
      {".5", "Unexpected character: '.'"},
      {"#N/", "Unexpected character: '#'"},
      {"#REF", "Unexpected character: '#'"},
      {"#REF!A", "Expected row number after 'A' in range"},
      {"Sheet1!#N/A", "Unexpected character: '#'"},
      {"A1\v+1", "Unexpected input at position 2: '\v+1'"},
      {"A1.5", "Unexpected input at position 2: '.5'"},
      {"$a$1(2)", "Unexpected input at position 4: '(2)'"},
      {"A$1!B2", "Unexpected input at position 3: '!B2'"},
      {"A$1 (2)", "Expected row number after 'A1'"},
      {"$A1x", "Unexpected input at position 3: 'x'"},
      {"é+1", "Unexpected character: 'é'"},
      {"\"abc", "Unterminated string literal"},
      {"'My Sheet", "Unterminated sheet name (missing closing ')"},
      {"'My''", "Unterminated sheet name (missing closing ')"},
      {"'My Sheet'A1", "Unexpected character: '''"},
      {"'My Sheet'", "Unexpected character: '''"},
      {"Sheet1! A1", "Expected column letters in range"},
      {"Sheet1!MyName", "Expected row number after 'MYNAME' in range"},
      {"(1", "Expected ')'"},
      {"F(1 2)", "Expected ')' after arguments"},
      {"F(1;2)", "Expected ')' after arguments"},
      {"F(1", "Expected ')' after arguments"},
      {"$1", "Expected column letters after '$'"},
      {"$A", "Expected row number after 'A'"},
      {"A$", "Expected row number after 'A'"},
      {"A$1(", "Expected row number after 'A1'"},
      {"A1:", "Expected column letters in range"},
      {"A1:B", "Expected row number after 'B' in range"},
      {"LAMBDA(x,x)(1)(2)", "Unexpected input at position 14: '(2)'"},
      {"1e", "Unexpected input at position 1: 'e'"},
      {"1e+", "Unexpected input at position 1: 'e+'"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_text(c.text), std::string("error: ") + c.message) << c.text;
}

// What the language leaves out is refused naming the construct, wherever in the formula it stands.
TEST(FormulaParser, LeftOutConstructsAreRefusedByName) {
  // The braces are filled with the reference as it was typed, dollar signs included but without
  // its sheet: Sheet1!A:A is reported as A:A.
  const std::string column = "whole-column references such as {} are not supported";
  const std::string row = "whole-row references such as {} are not supported";
  // The example in this message is fixed. It names Sheet1 and Sheet3 even when the formula says
  // Jan:Mar.
  const std::string three_d = "3-D references such as Sheet1:Sheet3!A1 are not supported";
  const std::string colon =
      "the : operator between function results or names, as in INDEX(A1:A5,2):INDEX(A1:A5,4), is not supported";
  // An unquoted sheet name with a blank in it, as in My Sheet!A1, also reads as two names side by
  // side and gets this message. Two numbers side by side do not, as "=1 2" in the test above
  // shows.
  const std::string intersection =
      "the intersection operator (a space between references, as in A1:B2 B1:C3) is not supported";
  // fmt::runtime is needed because the pattern is not a compile-time constant. The messages about
  // array constants are written out whole below, since fmt would take their braces for a field to
  // fill.
  const auto with = [](const std::string& pattern, std::string_view text) { return fmt::format(fmt::runtime(pattern), text); };
  // Where the message proposes a replacement, it is built from the operands next to the operator:
  // in 1+A1 ^ -B2*4 these are A1 and -B2, not the whole formula. When the right operand is
  // missing, as in 2^, the message falls back to the words number and power.
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"2^3", "the ^ operator is not supported; use POWER(2,3)"},
      {"1+A1 ^ -B2*4", "the ^ operator is not supported; use POWER(A1,-B2)"},
      {"2^", "the ^ operator is not supported; use POWER(number,power)"},
      {"50%", "the % operator is not supported; use 50/100"},
      {"SUM(A1%)", "the % operator is not supported; use A1/100"},
      {"SUM(A:A)", with(column, "A:A")},
      {"SUM($B:$D)+1", with(column, "$B:$D")},
      {"A:$C", with(column, "A:$C")},
      {"Sheet1!A:A", with(column, "A:A")},
      {"SUM(1:1)", with(row, "1:1")},
      {"$2:$5", with(row, "$2:$5")},
      {"SUM(Sheet1:Sheet3!A1)", three_d},
      {"SUM(Jan:Mar!B2:C3)", three_d},
      {"SUM('Jan 1:Mar 1'!A1)", three_d},
      {"SUM((A1,B1))", "the union operator (a comma between references, as in (A1,B1)) is not supported"},
      {"SUM(A1:B2 B1:C3)", intersection},
      {"Sales Q1", intersection},
      {"My Sheet!A1", intersection},
      {"SUM({1,2,3})", "array constants such as {1,2,3} are not supported"},
      {"{1,2", "array constants such as {1,2 are not supported"},
      {"@A1:A3", "the implicit-intersection operator @ is not supported"},
      {"SUM(A1#)", "spill references such as A1# are not supported"},
      {"SUM(Table1[Qty])", "structured references such as Table1[Qty] are not supported in a formula typed in"},
      {"SUM(Sales[Qty])", "structured references such as Table1[Qty] are not supported in a formula typed in"},
      {"SUM(INDEX(A1:A5,2):INDEX(A1:A5,4))", colon},
      {"SUM(A1:INDEX(A1:A5,4))", colon},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_text(c.text), "error: " + c.message) << c.text;
}

// A reference into another workbook, as a file numbers its links, keeps the "[n]" in its qualifier; a
// name of that workbook is the bare name "[n]!NAME".
TEST(FormulaParser, ExternalReferencesByLinkNumber) {
  // The brackets must hold digits, and a sheet name or "!" must follow them. After a sheet name
  // only a reference or #REF! may stand, so [1]Other!Rate fails, while a name of the workbook is
  // written straight after the brackets, as in [1]!Rate.
  struct Case {
    const char* text;
    // Holds either a tree or a message, the latter with its "error: " prefix.
    const char* tree;
  } cases[] = {
      {"[1]Other!$A$1", "CellRef([1]Other!$A$1)"},
      {"SUM([12]Data!A1:B3)", "Call(SUM; Range([12]Data!A1:B3))"},
      {"'[1]My data'!A1*2", "Binary(*, CellRef('[1]My data'!A1), Number(2))"},
      {"[1]!Rate+1", "Binary(+, Call([1]!RATE; ), Number(1))"},
      {"[1]Other!#REF!", "Error(#REF!)"},
      {"[1]", "error: Unexpected end of formula"},
      {"[x]Other!A1", "error: Unexpected character: '['"},
      {"[1]Other", "error: Unexpected character: 'O'"},
      {"[1]Other!Rate", "error: Expected row number after 'RATE' in range"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_text(c.text), c.tree) << c.text;

  auto parsed = formula_parse("1+[2]Data!B7");
  ASSERT_TRUE(parsed);
  // Has to hold before the first element is read, hence ASSERT and not EXPECT.
  ASSERT_EQ(parsed->references.size(), 1u);
  const FormulaReference& r = parsed->references[0];
  ASSERT_TRUE(r.sheet.has_value());
  EXPECT_EQ(r.sheet->text, "[2]Data");
  EXPECT_EQ(r.sheet->name, "[2]Data");
  // Ends are exclusive. "1+" takes 0 and 1, the qualifier [2]Data takes 2 to 8, the "!" at 9
  // belongs to neither span, and B7 takes 10 and 11.
  EXPECT_EQ(r.sheet->start, 2u);
  EXPECT_EQ(r.sheet->end, 9u);
  EXPECT_EQ(r.start, 10u);
  EXPECT_EQ(r.end, 12u);
}

// A bracketed number counts as a link only where a qualifier can start. Directly after a name, or
// nested in further brackets, it is a table column. Within a quoted sheet name it counts at the
// very beginning only, and inside a text literal not at all. The scan goes on after such a part,
// so a link further along is still found.
TEST(FormulaParser, TextsThatReferToAnotherWorkbook) {
  struct Case {
    const char* text;
    bool external;
  } cases[] = {
      {"[1]Other!A1", true},
      {"=SUM([1]Other!A1:B2)", true},
      {"'[2]My data'!A1", true},
      {"[1]!Rate", true},
      {"A1+Sales[2024]", false},               // a table's column
      {"SUM(T[[#This Row],[12]])", false},
      {"T[[x]]+[3]S!A1", true},
      {"\"[1]Other!A1\"", false},              // inside a text
      {"'It''s [1]'!A1", false},
      {"INDIRECT(\"[1]x\")&[1]!N", true},
      {"A1+1", false},
      {"[]S!A1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(formula_refers_to_external_link(c.text), c.external) << c.text;
  // The numbers are compared as numbers, so 10 is above 3, and plain, quoted and name references
  // are all looked at.
  EXPECT_EQ(formula_highest_external_link("[2]A!A1+'[10]B c'!B2+[3]!N"), 10u);
  // The result 0 is what a text without any link gives, so a link written as [0] is reported as 1.
  EXPECT_EQ(formula_highest_external_link("[0]A!A1"), 1u);
  EXPECT_EQ(formula_highest_external_link("SUM(A1:B2)"), 0u);
}

// A text kept as text in a saved file whose first link is left out: the others move down a number,
// and a whole reference to the one left out becomes #REF!; under a drop of every link, every one does.
TEST(FormulaParser, LinkNumbersOfATextSavedWithLinksLeftOut) {
  // The entry at index i is the new number of link i+1, and 0 marks a link left out: here [1] is
  // gone, [2] becomes [1] and [3] becomes [2].
  const SavedLinkNumbers first_left_out{{0, 1, 2}, false};
  // With the flag set the list may be empty: [2] and [7] both become #REF!, while [0], the
  // workbook itself, stays. Without the flag a number past the end of the list is left as it is.
  const SavedLinkNumbers all_dropped{{}, true};
  // A replaced reference goes as a whole, with its qualifier and both corners, so
  // [1]Other!$A$1:$B$2*2 becomes #REF!*2. A renumbered one changes only the digits in its
  // brackets. Bracketed numbers in text literals and table columns are copied unchanged.
  struct Case {
    const SavedLinkNumbers* links;
    const char* text;
    const char* saved;  // nullptr: unchanged
  } cases[] = {
      {&first_left_out, "[2]A!A1+[3]B!$B$2", "[1]A!A1+[2]B!$B$2"},
      {&first_left_out, "[1]Other!$A$1:$B$2*2", "#REF!*2"},
      {&first_left_out, "'[1]My ''x'' data'!A1+'[2]Q 1'!A1", "#REF!+'[1]Q 1'!A1"},
      {&first_left_out, "[1]!Rate+[3]!Rate", "#REF!+[2]!Rate"},
      {&first_left_out, "SUM([1]S!A1:B2,[1]S!#REF!)", "SUM(#REF!,#REF!)"},
      {&first_left_out, "\"[1]S!A1\"&[2]A!A1", "\"[1]S!A1\"&[1]A!A1"},
      {&first_left_out, "Sales[[#This Row],[2]]+[3]B!C1", "Sales[[#This Row],[2]]+[2]B!C1"},
      {&first_left_out, "[0]!Own+[4]X!A1", nullptr},  // the workbook itself, and a link the source never listed
      {&first_left_out, "A1+B1", nullptr},
      {&all_dropped, "[2]A!A1+[0]!N", "#REF!+[0]!N"},
      {&all_dropped, "[7]A!A1:C3", "#REF!"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> saved = formula_with_saved_links(c.text, *c.links);
    // Rows that expect no change are tested apart, because no std::string may be made from a null
    // pointer.
    if (c.saved == nullptr) {
      // An unchanged text gives no value rather than a copy of itself.
      EXPECT_FALSE(saved.has_value()) << c.text;
    } else {
      EXPECT_EQ(saved, std::optional<std::string>(c.saved)) << c.text;
    }
  }
  // Default link numbers change nothing, even for a text that does refer to a link.
  EXPECT_FALSE(formula_with_saved_links("[1]A!A1", SavedLinkNumbers{}).has_value());
}

// Any run of signs before an operand, and numbers with an exponent, read as a worksheet reads them.
TEST(FormulaParser, SignRunsAndExponents) {
  // Plus signs vanish and minus signs are reduced in pairs, but one pair is kept: three minus
  // signs give one Negate, four give two. Dropping the last pair would change results, since in a
  // worksheet --A1 turns a text or a logical value into a number. In 1---2 the first sign is the
  // subtraction and the other two belong to the operand.
  struct Case {
    const char* text;
    const char* tree;
  } cases[] = {
      {"--1", "Negate(Negate(Number(1)))"},
      {"- -A1", "Negate(Negate(CellRef(A1)))"},
      {"+-1", "Negate(Number(1))"},
      {"-+1", "Negate(Number(1))"},
      {"---1", "Negate(Number(1))"},
      {"----1", "Negate(Negate(Number(1)))"},
      {"++1", "Number(1)"},
      {"1---2", "Binary(-, Number(1), Negate(Negate(Number(2))))"},
      {"1e3", "Number(1000)"},
      {"1E+20", "Number(100000000000000000000)"},
      {"1.5E-3", "Number(0.0015)"},
      {"2.e2", "Number(200)"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_text(c.text), c.tree) << c.text;
}

// All spans are half-open and count from 0. The sheet's span covers its quotes but not the "!",
// and the span of a reference includes its dollar signs, so in this text $B$7 runs from 7 to 11.
TEST(FormulaParser, ReferenceListCarriesPositions) {
  auto parsed = formula_parse("Sheet2!$B$7+A1");
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->references.size(), 2u);
  const FormulaReference& first = parsed->references[0];
  ASSERT_TRUE(first.sheet.has_value());
  EXPECT_EQ(first.sheet->text, "Sheet2");
  EXPECT_EQ(first.sheet->name, "Sheet2");
  EXPECT_EQ(first.sheet->start, 0u);
  EXPECT_EQ(first.sheet->end, 6u);
  EXPECT_EQ(first.start, 7u);
  EXPECT_EQ(first.end, 11u);
  EXPECT_TRUE(first.col1_absolute && first.row1_absolute);
  EXPECT_EQ(parsed->references[1].start, 12u);
  EXPECT_EQ(parsed->references[1].end, 14u);
  EXPECT_FALSE(parsed->references[1].sheet.has_value());

  auto quoted = formula_parse("'It''s'!A1:B2");
  ASSERT_TRUE(quoted);
  ASSERT_EQ(quoted->references.size(), 1u);
  const FormulaReference& r = quoted->references[0];
  EXPECT_EQ(r.kind, FormulaReference::Kind::Range);
  // The text keeps the quotes and the doubled apostrophe as typed, while the name is the sheet's
  // real name. That is why the span is 7 characters long although the name has 4.
  EXPECT_EQ(r.sheet->text, "'It''s'");
  EXPECT_EQ(r.sheet->name, "It's");
  EXPECT_EQ(r.sheet->start, 0u);
  EXPECT_EQ(r.sheet->end, 7u);
  EXPECT_EQ(r.start, 8u);
  EXPECT_EQ(r.end, 13u);
  // A range also carries a span for each corner: A1 at 8 to 10 and B2 at 11 to 13, with the colon
  // at 10 in neither.
  EXPECT_EQ(r.first_start, 8u);
  EXPECT_EQ(r.first_end, 10u);
  EXPECT_EQ(r.second_start, 11u);
  EXPECT_EQ(r.second_end, 13u);

  // Positions count characters, not bytes; the range span includes blanks around ':'.
  auto spaced = formula_parse("\"é\"&Données!B2 : C3");
  ASSERT_TRUE(spaced);
  const FormulaReference& s = spaced->references[0];
  // The quoted é and the "&" take the positions 0 to 3. In UTF-8 bytes the sheet name would start
  // at 5 and end at 13 instead of 11, as each é takes two bytes.
  EXPECT_EQ(s.sheet->start, 4u);
  EXPECT_EQ(s.sheet->end, 11u);
  EXPECT_EQ(s.start, 12u);
  EXPECT_EQ(s.end, 19u);
  EXPECT_EQ(s.second_start, 17u);

  auto reversed = formula_parse("B5:A1");
  ASSERT_TRUE(reversed);
  // The corners stay in the order typed, B5 before A1, so code reading them must not assume that
  // the first is the smaller.
  EXPECT_EQ(reversed->references[0].col1, 2u);
  EXPECT_EQ(reversed->references[0].row1, 5u);
  EXPECT_EQ(reversed->references[0].col2, 1u);
  EXPECT_EQ(reversed->references[0].row2, 1u);
}

// Gives n items with n-1 separators between them, and an empty string for 0.
std::string repeat_joined(const std::string& item, const std::string& sep, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    if (i) out += sep;
    out += item;
  }
  return out;
}

// Most limits are tested on both sides, with the largest input accepted and the next one refused.
// They are separate counters: 256 parentheses nest as deep as is allowed and still leave a tree of
// a single node.
TEST(FormulaParser, LimitsOfLengthNestingDepthNodesAndReferences) {
  EXPECT_EQ(parse_text(std::string(256, '(') + "1" + std::string(256, ')')), "Number(1)");
  EXPECT_EQ(parse_text(std::string(257, '(') + "1" + std::string(257, ')')),
            "error: Formula nesting exceeds the maximum depth of 256");
  // Argument lists count as nesting too.
  std::string calls;
  // The calls are left open here and closed in the comparison, 257 deep, one more than allowed.
  for (int i = 0; i < 257; ++i) calls += "F(";
  EXPECT_EQ(parse_text(calls + "1" + std::string(257, ')')),
            "error: Formula nesting exceeds the maximum depth of 256");

  // The operators group to the left, so 257 numbers make a chain of 256 Binary nodes above the
  // first number, which is just allowed. One more number adds one more level.
  EXPECT_TRUE(formula_parse(repeat_joined("1", "+", 257)));
  EXPECT_EQ(parse_text(repeat_joined("1", "+", 258)), "error: Formula AST exceeds the maximum depth of 256");
  // A chain far deeper than the limit is refused and released without exhausting the stack.
  EXPECT_EQ(parse_text(repeat_joined("1", "+", 500'000)), "error: Formula AST exceeds the maximum depth of 256");

  EXPECT_TRUE(formula_parse("F(" + repeat_joined("1", ",", 199'999) + ")"));
  EXPECT_EQ(parse_text("F(" + repeat_joined("1", ",", 200'000) + ")"),
            "error: Formula AST is too large (maximum is 200000 nodes)");

  // With the call this makes 100,001 nodes, well below the node limit, so the next line can fail
  // only by its number of references. As parse_text shows, the tree-only parse has the same limit
  // although it keeps no list.
  auto refs = formula_parse("F(" + repeat_joined("A1", ",", 100'000) + ")");
  ASSERT_TRUE(refs);
  EXPECT_EQ(refs->references.size(), 100'000u);
  EXPECT_EQ(parse_text("F(" + repeat_joined("A1", ",", 100'001) + ")"),
            "error: Formula has too many references (maximum is 100000)");

  // With the two quotes this is 1,048,576 bytes, which is 2^20 and the longest text allowed.
  const std::string exact = "\"" + std::string(1'048'574, 'x') + "\"";
  // The leading "=" does not count towards the length: the text passed here has 1,048,577 bytes
  // and is accepted.
  EXPECT_TRUE(formula_parse("=" + exact));
  EXPECT_EQ(parse_text(exact + "+"), "error: Formula is too long (1048577 bytes; maximum is 1048576)");
  // The length is checked before the content. Otherwise the first "#" would be reported as an
  // unexpected character.
  EXPECT_EQ(parse_text(std::string(1'048'577, '#')), "error: Formula is too long (1048577 bytes; maximum is 1048576)");
}

TEST(FormulaParser, ParseExprKeepsTheTreeAndCopiesAreDeep) {
  auto expr = formula_parse_expr("SUM(A1, 'x y'!B2)");
  ASSERT_TRUE(expr);
  FormulaExpr copy = *expr;
  EXPECT_EQ(copy, *expr);
  // The copy compares equal but holds a sheet prefix of its own, so the pointers have to differ.
  EXPECT_NE(copy.args()[1].sheet(), expr->args()[1].sheet());
  EXPECT_EQ(copy.args()[1].sheet()->name, "x y");
}

TEST(FormulaParser, TreesMadeByHandAreCopiedAndReleasedWithoutRecursion) {
  // Far deeper than any parse keeps: copying and destroying must not recurse.
  constexpr int kDepth = 200'000;
  std::vector<FormulaExpr> args;
  args.push_back(FormulaExpr::text_literal("deep"));
  // The last four arguments are column 2, row 3, a relative column and an absolute row, which
  // print as B$3.
  args.push_back(FormulaExpr::cell_ref(SheetPrefix{"'S t'", "S t", 0, 5}, 2, 3, false, true));
  FormulaExpr tree = FormulaExpr::call("F", std::move(args));
  // Negate and Add nodes take turns so that nodes with one child and with two are both covered.
  // The old tree becomes the first child each time, which makes the chain deep and not wide.
  for (int i = 0; i < kDepth; ++i) {
    tree = i % 2 == 0 ? FormulaExpr::negate(std::move(tree))
                      : FormulaExpr::binary(FormulaBinaryOp::Add, std::move(tree), FormulaExpr::number(i));
  }
  FormulaExpr copy = tree;
  // Releases the original at its full depth. The walk below then reads the copy alone, which must
  // not depend on it.
  tree = FormulaExpr();
  const FormulaExpr* e = &copy;
  int depth = 0;
  // The call at the bottom has children too, so the walk has to stop at its kind as well.
  while (!e->children().empty() && !e->is(FormulaExprKind::Call)) {
    e = &e->children()[0];
    ++depth;
  }
  EXPECT_EQ(depth, kDepth);
  EXPECT_EQ(formula_expr_debug_text(*e), "Call(F; Text(\"deep\"), CellRef('S t'!B$3))");
  EXPECT_EQ(e->args()[1].sheet()->name, "S t");
}

// Texts, sheet names and child nodes belong to one tree alone. A subtree may therefore be copied
// out, and its source then changed or destroyed, without any effect on the copy.
TEST(FormulaParser, CopiesAndMovesOfParsedTreesStandAlone) {
  auto parsed = formula_parse_expr("SUM(\"t\", 'S'!A1, -B2, LAMBDA(x, x)(1))");
  ASSERT_TRUE(parsed);
  const std::string text = formula_expr_debug_text(*parsed);
  FormulaExpr moved = std::move(*parsed);
  // A tree that was moved from is a Missing node without children and can be assigned to again, as
  // happens further down.
  EXPECT_TRUE(parsed->is(FormulaExprKind::Missing));
  EXPECT_TRUE(parsed->children().empty());
  EXPECT_EQ(formula_expr_debug_text(moved), text);

  // A subtree copied out lives on after its tree; a node assigned one of its own subtrees takes it.
  FormulaExpr sub = moved.args()[2];
  FormulaExpr lambda = moved.args()[3];
  *parsed = moved;
  // The source lies inside the tree being replaced, so the assignment has to take the subtree
  // before it releases the old nodes.
  moved = moved.args()[0];
  EXPECT_EQ(formula_expr_debug_text(moved), "Text(\"t\")");
  EXPECT_EQ(formula_expr_debug_text(sub), "Negate(CellRef(B2))");
  EXPECT_EQ(formula_expr_debug_text(lambda), "LambdaCall(Call(LAMBDA; Call(X; ), Call(X; )); Number(1))");
  // This copy was made before the assignment above and still shows the whole formula.
  EXPECT_EQ(formula_expr_debug_text(*parsed), text);
  const FormulaExpr again = *parsed;
  // Equal texts are not enough here: the addresses show that two copies share no storage.
  EXPECT_NE(&again.args()[0].text(), &parsed->args()[0].text());
  EXPECT_NE(again.args()[1].sheet(), parsed->args()[1].sheet());

  // A parse that fails half-way leaves nothing behind for the next one.
  EXPECT_FALSE(formula_parse_expr("F(1, \"a\", 'S'!A1, G(2,"));
  // The text before it broke off inside two open calls, with arguments already read. The call H
  // must end up with its single argument and none of those.
  EXPECT_EQ(parse_text("H(3)&\"b\""), "Binary(&, Call(H; Number(3)), Text(\"b\"))");
}

}  // namespace
}  // namespace vorpane
