// Malformed VBA: the exact failure message of tokenize and the line and column (1-based, counted
// in characters) of the token the parser stopped at.
#include "parser/lexer.h"
#include "parser/parser_cursor.h"
#include "parser/stmt_print.h"
#include "parser/tokenize.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorpane {
namespace {

struct ErrorCase {
  std::string source;
  std::string message;
  uint32_t line;
  uint32_t column;
};

// Takes the full text separately from the case, because only the caller knows how c.source was
// wrapped; c.source itself is not read here. The ASSERT lines guard the reads after them, since
// error() and location must exist before they are used. A failed ASSERT returns from this helper
// only, so the loop in the calling test still goes on to its next case.
void check_error(const std::string& source, const ErrorCase& c) {
  auto r = tokenize_with_location(source);
  ASSERT_FALSE(r.has_value()) << source;
  EXPECT_EQ(r.error().message, c.message) << source;
  ASSERT_TRUE(r.error().location.has_value()) << source;
  EXPECT_EQ(r.error().location->file, "<vba>");
  EXPECT_EQ(r.error().location->line, c.line) << source;
  EXPECT_EQ(r.error().location->column, c.column) << source;
  // The plain entry fails with the same text.
  auto plain = tokenize(source);
  ASSERT_FALSE(plain.has_value());
  EXPECT_EQ(plain.error(), c.message);
}

// Each source is the body of `Sub t()` (so its first line is line 2).
TEST(ParseErrors, StatementsInsideAProcedure) {
  const std::vector<ErrorCase> cases = {
      {": x = 1", "unexpected ':' at the start of a statement", 2, 1},
      {"1.5 x = 1", "unexpected '1.5' at the start of a statement", 2, 1},
      {"10& x = 1", "unexpected '10&' at the start of a statement", 2, 1},
      {"If a Then\nEnd If: x = 1", "unexpected ':' at the start of a statement", 3, 7},
      {"Do\nx = 1", "Do without Loop", 2, 1},
      {"With x\n", "Expected End With", 2, 1},
      {"Exit Loop", "expected Do, For, Sub, Function or Property after Exit, found 'Loop'", 2, 6},
      {"Exit", "expected Do, For, Sub, Function or Property after Exit, found end of line", 2, 5},
      {"On Error Foo", "expected GoTo or Resume Next after On Error, found 'Foo'", 2, 10},
      {"Resume 10 20", "expected end of statement, found '20'", 2, 11},
      {"If a Then\nElseIf c Then x = 1\nEnd If", "expected end of statement, found 'x'", 3, 15},
      {"If a Then\nElse x = 1\nEnd If", "expected end of statement, found 'x'", 3, 6},
      {"If x > Then y = 1", "expected 'Then', found 'y'", 2, 13},
      {"Select Case x\n  y = 1\nEnd Select", "Statements and labels invalid between Select Case and first Case", 3, 3},
      {"Select Case x\nCase Is Like 3\nEnd Select", "expected a comparison operator after Is, found 'Like'", 3, 9},
      {"For i = 1 To\nNext", "expected an expression, found end of line", 2, 13},
      {"With Worksheets()\nEnd With", "expected a sheet name or index, found ')'", 2, 17},
      {"DoSomething(a:=1)", "expected ')', found ':='", 2, 14},
      {"Call DoSomething 1", "expected end of statement, found '1'", 2, 18},
      {"x = ", "expected an expression, found end of line", 2, 5},
      {"Dim a(5) As New Foo", "expected end of statement, found 'Foo'", 2, 17},
      {"Static a, b", "expected end of statement, found ','", 2, 9},
      {"ReDim a()", "expected an expression, found ')'", 2, 9},
      {"GoTo 1.5", "expected a name, found '1.5'", 2, 6},
      {"Set x", "expected '=', found end of line", 2, 6},
      {"Set x.m = 5", "Property Set requires an object expression", 2, 11},
      {"Set a(1) = 5", "object-array Set requires an object expression", 2, 12},
      {"Set r = rng.Areas", "expected '(', found end of line", 2, 18},
      {"Err.Raise 1, 2, 3, 4, 5, 6", "Err.Raise takes at most 5 arguments", 2, 26},
      {"Err.Raise Source:=\"s\"", "Argument not optional: Err.Raise needs its Number", 2, 22},
      {"Err.Raise Numbr:=5", "Named argument not found: 'numbr' (Err.Raise)", 2, 11},
      {"Rows.Count = 5", "expected '(', found '.'", 2, 5},
      {"Rows(3).Delete Shift:=xlUp", "expected end of statement, found 'Shift'", 2, 16},
      {"Workbooks().Worksheets(1).Range(\"A1\").Value = 1", "expected a sheet name or index, found ')'", 2, 11},
      {"Sheets().Delete", "expected a sheet name or index, found ')'", 2, 8},
      {"Worksheets(\"a\")", "expected '.', found end of line", 2, 16},
      {"Range(\"A1\")", "expected '.', found end of line", 2, 12},
      {"Range(addr).Value = 1", "Range(...) takes a text literal: use Cells(i, 4) or a literal address", 2, 7},
      {"Range(\"A1\").Delete Shift:=xlUp, 1", "expected end of statement, found ','", 2, 31},
      // The expression parser refuses Columns(n), so a sort key written that way fails.
      {"c.Add , \"k\"", "Collection.Add requires an item", 2, 12},
      {"c.Add 1, 2, 3, 4, 5", "Collection.Add: too many arguments", 2, 19},
      {"c.Add x, Item:=y", "Collection.Add: duplicate argument", 2, 16},
      {"c.Add Key:=\"k\", x", "Collection.Add: duplicate argument", 2, 17},
      {"c.Add Value:=1", "Collection.Add: unknown argument 'value'", 2, 7},
      // Positions count characters, not bytes: two multi-byte characters precede the z.
      {"y = \"\xC3\xA9\xE2\x82\xAC\" z", "expected end of statement, found 'z'", 2, 10},
  };
  // The header line shifts each body down by one. The line feed before End Sub is what makes an
  // unfinished statement end with "found end of line" instead of running into the end of the
  // module.
  for (const ErrorCase& c : cases) check_error("Sub t()\n" + c.source + "\nEnd Sub\n", c);
}

TEST(ParseErrors, ModuleLevel) {
  const std::vector<ErrorCase> cases = {
      {"Sub Main\nEnd Sub", "expected '(', found end of line", 1, 9},
      {"Sub S() As Long\nEnd Sub", "expected end of statement, found 'As'", 1, 9},
      {"Property Put X()\nEnd Property", "expected Get, Let, or Set after Property", 1, 10},
      {"Sub S()\nx = 1\n", "Expected End Sub", 1, 1},
      {"Function F(a(1))\nEnd Function", "expected a name, found '('", 1, 13},
      {"Sub F(ParamArray a)\nEnd Sub", "expected '(', found ')'", 1, 19},
      {"Sub F(n As Long = 5)\nEnd Sub", "expected a name, found '='", 1, 17},
      {"Sub F(a As 5)\nEnd Sub", "expected a name, found '5'", 1, 12},
      {"Implements\nSub S()\nEnd Sub", "expected a name, found end of line", 1, 11},
      {"Const X 5", "expected '=', found '5'", 1, 9},
      {"Type T\n  x As Long\n", "Expected End Type", 1, 1},
      {"Private Type\nEnd Type", "expected a name, found end of line", 1, 13},
      {"Dim a(1 To )", "expected an expression, found ')'", 1, 12},
      {"Sub A()\nEnd Sub\nSub B() x\nEnd Sub", "expected end of statement, found 'x'", 3, 9},
      // A carriage return is a character of the line it ends; the line feed starts the next.
      {"Sub t()\r\n  x = = 1\r\nEnd Sub", "expected an expression, found '='", 2, 7},
  };
  // These sources are complete modules and are passed unwrapped, so the expected line numbers
  // count from their own first line.
  for (const ErrorCase& c : cases) check_error(c.source, c);
}

// The lexer itself raises these two limits, so no token exists for the parser to point at. That is
// why this test does not go through check_error, which insists on a location.
TEST(ParseErrors, LimitsHaveNoPosition) {
  // One character over the 1024 limit, so the message has to quote 1025.
  const std::string word(1025, 'a');
  auto r = tokenize_with_location("Sub t()\n" + word + " = 1\nEnd Sub\n");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "VBA identifier is too long (1025 characters; maximum is 1024)");
  EXPECT_FALSE(r.error().span.has_value());
  EXPECT_FALSE(r.error().location.has_value());

  // Spaces alone would lex without error, which leaves the length as the only possible reason for
  // failure.
  auto big = tokenize(std::string(kMaxVbaSourceBytes + 1, ' '));
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error(), "VBA source is too long (4194305 bytes; maximum is 4194304)");
}

// Joins n copies with nothing between them, so each block opener passed in has to bring its own
// line feed. Zero or a negative n gives an empty string.
std::string repeat(std::string_view text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

// Parsing nested blocks uses a bounded depth, so deep input must come back as an ordinary error.
// The test looks at both sides of the bound: what must still parse and what must be refused.
TEST(ParseErrors, NestingIsBoundedNotAStackOverflow) {
  // Blocks nested deeply enough for real macros parse.
  const std::string ok = "Sub t()\n" + repeat("If a Then\n", 150) + repeat("End If\n", 150) + "End Sub\n";
  // 150 nested blocks stay under the maximum depth of 200.
  EXPECT_TRUE(tokenize(ok).has_value());

  // Hostile nesting of every compound form ends in a syntax error.
  for (std::string_view opener : {"If a Then\n", "Do\n", "For i = 1 To 2\n", "With x\n",
                                  "While a\n", "Select Case a\nCase 1\n", "For Each v In c\n"}) {
    // None of the openers is closed, yet the nesting message has to win over the missing End or
    // Loop, because the limit is met on the way down. The Select Case opener carries its own Case
    // line, since a statement placed before the first Case is a different error and would be
    // reported first.
    auto r = tokenize("Sub t()\n" + repeat(opener, 50'000) + "End Sub\n");
    ASSERT_FALSE(r.has_value()) << opener;
    EXPECT_EQ(r.error(), parse_nesting_message()) << opener;
  }

  // An ElseIf chain is flat: its clauses nest no deeper than their If, however many there are.
  const std::string long_chain =
      "Sub t()\nIf a Then\n" + repeat("ElseIf b Then\n", 50'000) + "End If\nEnd Sub\n";
  // If each clause opened a level of its own, this chain would run into the limit after about 200
  // of its 50,000 clauses.
  EXPECT_TRUE(tokenize(long_chain).has_value());
}


// Source stitched together from VBA fragments in random order: whatever comes out, tokenize
// returns (a module or a message) and a module prints and copies.
TEST(ParseErrors, RandomFragmentsNeverCrash) {
  // Some fragments end in a space and others do not, so neighbours may fuse into a new word, as
  // "Sub" and "x" become Subx, or combine into a real construct, as "End " and "Sub" do. Both
  // kinds are wanted, because they reach different paths in the lexer and parser.
  static constexpr std::string_view kFragments[] = {
      "Sub ", "Function ", "Property Get ", "End ", "Sub", "If ", "Then", "Else", "ElseIf ",
      "End If", "For ", "Each ", "In ", "Next", "Do ", "Loop", "While ", "Wend", "Select Case ",
      "Case ", "Is ", "With ", "End With", "x", "y", "(", ")", ",", ".", "=", ":", ":=", "\n",
      "1", "2.5", "\"s\"", " _\n", "' c\n", "Range(\"A1\")", "Cells(1, 2)", ".Value", "Set ",
      "Dim ", "As ", "New ", "Collection", "On Error ", "GoTo ", "Resume ", "Next ", "Err.Raise ",
      "Worksheets(1)", "Workbooks(\"b\")", "Application.", "Rows(1)", ".Delete", ".Add ", "Call ",
      "MsgBox ", "Debug.Print ", "Type ", "End Type", "Const ", "Private ", "Option Base 1",
      "VERSION 1.0 CLASS", "BEGIN", "Attribute VB_Name = ", "Implements ", " To ", " Step ",
      "Key1:=", ".Sort ", "Union(", "+", "-", "Not ", "\xC3\xA9", "#", "ReDim Preserve ",
  };
  // A fixed start makes each run produce the same sources, so a failing round can be repeated. It
  // must not be zero: shifting and xoring zero gives zero again, and the same fragment would then
  // be picked each time.
  uint64_t state = 0x9E3779B97F4A7C15u;
  // Captures state by reference, so each call moves the sequence on. The arithmetic is unsigned,
  // and bits shifted out at the top are simply dropped.
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  // Taken from the array, so the index stays in range when fragments are added or removed. Such a
  // change also alters the sources that the fixed start produces.
  constexpr size_t kCount = sizeof(kFragments) / sizeof(kFragments[0]);
  size_t parsed = 0;
  // Even rounds put the fragments inside a procedure and odd rounds leave them at module level, so
  // both statement and declaration parsing are exercised.
  for (int round = 0; round < 3000; ++round) {
    std::string source = round % 2 == 0 ? "Sub t()\n" : "";
    // The remainder is 0 to 59, which gives 5 to 64 fragments in a source.
    const int pieces = 5 + static_cast<int>(next() % 60);
    for (int i = 0; i < pieces; ++i) source += kFragments[next() % kCount];
    if (round % 2 == 0) source += "\nEnd Sub\n";
    auto r = tokenize_with_location(source);
    // Failing is a legitimate outcome here, but it must come with a message.
    if (!r) {
      EXPECT_FALSE(r.error().message.empty());
      continue;
    }
    ++parsed;
    // The copy and the original are both alive when printed, so the comparison covers the printer
    // as well as the copy.
    ParsedModule copy = *r;
    EXPECT_EQ(module_text(copy), module_text(*r));
  }
  // Without this, a run in which no source parsed would pass without copying or printing a single
  // module.
  EXPECT_GT(parsed, 0u);
}

}  // namespace
}  // namespace vorpane
