/*
 * Checks how VBA source text is cut into tokens, mostly by comparing a compact debug text of the
 * token list with an expected string. A large table covers the token forms, and the tests after it
 * look at what that text cannot show: character spans, replaced bytes, the limits on source, word
 * and token count, and moving a list. Words come out in lower case, a list ends in Eof, and
 * positions count characters, whereas the limit on source length counts bytes.
 */
#include "parser/lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorpane {
namespace {

// Tokens in their debug text, space-separated, Eof included.
std::string token_texts(const TokenList& list) {
  std::string out;
  for (const Token& t : list.tokens()) {
    if (!out.empty()) out += ' ';
    out += token_debug_text(t);
  }
  return out;
}

// Puts success and failure into one string, so a row that unexpectedly fails to lex shows its
// message in the mismatch.
std::string lex_text(std::string_view source) {
  auto r = lex_vba_source(source);
  if (!r) return "error: " + r.error();
  return token_texts(*r);
}

struct LexCase {
  std::string source;
  std::string tokens;
};

// A number takes a dot or an exponent only when digits follow, so "1. " leaves a Dot and "2e+"
// leaves the name e and a Plus. An & directly after a number is dropped as a type character unless
// an operand touches it: "10& & x" keeps one Amp, and so does "1&x". Slash dates put the month
// first, so #1/2/2020# is the same day, 43832, as 2020-01-02, and noon adds 0.5. An integer too
// long even for a double becomes infinity.
TEST(VbaLexer, TokenForms) {
  // Consecutive line breaks, and lines holding just a comment, shrink to a single Newline. An
  // underscore standing alone disappears, together with a line break that follows it. Rem opens a
  // comment only where a statement can start, so in "x = rem" it remains a name. Square brackets
  // turn into a range call on their text, except around a name such as _First. Two-character
  // operators are matched first, which makes "<>=" an Ne and then an Eq.
  const std::vector<LexCase> cases = {
      {"x = 1", R"(Ident("x") Eq Int(1) Eof)"},
      {"MsgBox", R"(Ident("msgbox") Eof)"},
      {"caf\xC3\xA9", R"(Ident("caf") Eof)"},  // non-ASCII letters are dropped
      {"a_b1 _c", R"(Ident("a_b1") Ident("c") Eof)"},
      {"= <> < <= > >= + - * / & \\ ^ ( ) , . := :",
       "Eq Ne Lt Le Gt Ge Plus Minus Star Slash Amp Backslash Caret LParen RParen Comma Dot "
       "ColonEq Colon Eof"},
      {"<>=", "Ne Eq Eof"},
      {"9223372036854775807", "Int(9223372036854775807) Eof"},
      {"9223372036854775808", "Float(9.223372036854776e18) Eof"},
      {std::string(400, '9'), "Float(inf) Eof"},
      {"1.5", "Float(1.5) Eof"},
      {"1. ", "Int(1) Dot Eof"},
      {".5", "Dot Int(5) Eof"},
      {"1.5.3", "Float(1.5) Dot Int(3) Eof"},
      {"0.00001", "Float(1e-5) Eof"},
      {"12345678901234567.5", "Float(1.2345678901234568e16) Eof"},
      {"1E5", "Float(100000.0) Eof"},
      {"1.5e-3", "Float(0.0015) Eof"},
      {"2e+5", "Float(200000.0) Eof"},
      {"1e400 1e-400", "Float(inf) Float(0.0) Eof"},
      {"2e", R"(Int(2) Ident("e") Eof)"},
      {"2e+", R"(Int(2) Ident("e") Plus Eof)"},
      {"10&", "Int(10) Eof"},  // a type character: the Long 10
      {"10& & x", R"(Int(10) Amp Ident("x") Eof)"},
      {"1&x 2&\"a\"", R"(Int(1) Amp Ident("x") Int(2) Amp Str("a") Eof)"},
      {"1.5! 2# 3@ 4%", "Float(1.5) Int(2) Int(3) Int(4) Eof"},
      {"&H10", R"(Amp Ident("h10") Eof)"},
      {"#1/2/2020#", "Date(43832.0) Eof"},
      {"#2020-01-02 12:00#", "Date(43832.5) Eof"},
      {"#1/2/2020", "Int(1) Slash Int(2) Slash Int(2020) Eof"},  // no closing "#": no date
      {"Print #1, x", R"(Ident("print") Int(1) Comma Ident("x") Eof)"},
      {"#1/2\n/2020#", "Int(1) Slash Int(2) Newline Slash Int(2020) Eof"},
      {"Left$(s) n% a!b", R"(Ident("left") LParen Ident("s") RParen Ident("n") Ident("a") Ident("b") Eof)"},
      {"x ' comment = 1\ny", R"(Ident("x") Newline Ident("y") Eof)"},
      {"Rem x = 1\ny", R"(Newline Ident("y") Eof)"},  // Rem comments out its line where a statement starts
      {"a: Rem b\nremove Remx", R"(Ident("a") Colon Newline Ident("remove") Ident("remx") Eof)"},
      {"x = rem", R"(Ident("x") Eq Ident("rem") Eof)"},
      {"If a EndIf", R"(Ident("if") Ident("a") Ident("end") Ident("if") Eof)"},
      {"[_First] [_x", R"(Ident("_first") Ident("range") LParen Str("_x") Eof)"},
      {"\"ab\"\"cd\"", R"(Str("ab\"cd") Eof)"},
      {"\"abc", R"(Str("abc") Eof)"},
      {"\"a\nb\" x", R"(Str("a\nb") Ident("x") Eof)"},
      {"\"\"", R"(Str("") Eof)"},
      {"\"caf\xC3\xA9\"", "Str(\"caf\xC3\xA9\") Eof"},
      {"x = 1 _\n+ 2", "Ident(\"x\") Eq Int(1) Plus Int(2) Eof"},
      {"x _ \t\r\ny", R"(Ident("x") Ident("y") Eof)"},
      {"x _ y", R"(Ident("x") Ident("y") Eof)"},
      {"x _", R"(Ident("x") Eof)"},
      {"\na", R"(Newline Ident("a") Eof)"},
      {"a\r\n\r\n\nb", R"(Ident("a") Newline Ident("b") Eof)"},
      {"a\r\rb\n", R"(Ident("a") Newline Ident("b") Newline Eof)"},
      {"a\n' only a comment\nb", R"(Ident("a") Newline Ident("b") Eof)"},
      {"[x]; ?{y}|~@`", R"(Ident("range") LParen Str("x") RParen Ident("y") Eof)"},
      {"[Sheet1!a1:B2]", R"(Ident("range") LParen Str("Sheet1!a1:B2") RParen Eof)"},
      {"[A1\nx", R"(Ident("range") LParen Str("A1") Newline Ident("x") Eof)"},
      {"", "Eof"},
  };
  for (const auto& c : cases) EXPECT_EQ(lex_text(c.source), c.tokens) << c.source;
}

// The largest signed 64-bit value ends in 807, so this is the first integer that no longer fits.
// It equals 2 to the power 63, which a double holds exactly. The comparison checks the kind as
// well, because an integer token never equals a float token.
TEST(VbaLexer, IntegersTooLargeForSixtyFourBitsBecomeFloats) {
  auto r = lex_vba_source("9223372036854775808");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->tokens()[0], Token::number(9223372036854775808.0));
}

// A span runs from its first character up to, but not including, its end. Eof has an empty span
// just past the last character, which is {5, 5} for the five characters of "x = 1".
TEST(VbaLexer, SpansCountCharactersNotBytes) {
  auto r = lex_vba_source("x = 1");
  ASSERT_TRUE(r);
  EXPECT_EQ(std::vector<TokenSpan>(r->spans().begin(), r->spans().end()),
            (std::vector<TokenSpan>{{0, 1}, {2, 3}, {4, 5}, {5, 5}}));

  // The Newline covers the first break only (both characters of the CR LF pair).
  r = lex_vba_source("a\r\n\r\n\nb");
  ASSERT_TRUE(r);
  EXPECT_EQ(std::vector<TokenSpan>(r->spans().begin(), r->spans().end()),
            (std::vector<TokenSpan>{{0, 1}, {1, 3}, {6, 7}, {7, 7}}));

  // "é" is two bytes and one character; "€" three bytes and one character; a four-byte character
  // and an invalid byte also count one each.
  r = lex_vba_source("\"\xC3\xA9\" \xE2\x82\xAC x \xF0\x9F\x98\x80\xFF y");
  ASSERT_TRUE(r);
  EXPECT_EQ(token_texts(*r), "Str(\"\xC3\xA9\") Ident(\"x\") Ident(\"y\") Eof");
  // The literal takes characters 0 to 2, the euro sign is 4, x is 6, the four-byte character is 8,
  // the invalid byte is 9 and y is 11. Characters that yield no token still move the position on,
  // otherwise later spans would point too far left.
  EXPECT_EQ(std::vector<TokenSpan>(r->spans().begin(), r->spans().end()),
            (std::vector<TokenSpan>{{0, 3}, {6, 7}, {11, 12}, {12, 12}}));
  EXPECT_EQ(r->source_chars(), 12u);

  // A comment with multi-byte characters is counted too.
  r = lex_vba_source("'\xC3\xA9\xC3\xA9\nz");
  ASSERT_TRUE(r);
  // The apostrophe and two accented letters are characters 0 to 2, so the line feed is at 3;
  // counted in bytes it would be at 5.
  EXPECT_EQ(r->spans()[0], (TokenSpan{3, 4}));
  EXPECT_EQ(r->spans()[1], (TokenSpan{4, 5}));
}

// A bad byte is dropped between tokens but kept visible inside a literal, as U+FFFD. The text then
// grows by two bytes, while the span still counts the byte as one character: quote, a, the byte,
// b, quote make five.
TEST(VbaLexer, InvalidUtf8InsideStringsBecomesReplacementCharacters) {
  // The literal is split after \xFF because b is a hex digit and would otherwise be read as part
  // of the escape.
  auto r = lex_vba_source("\"a\xFF" "b\"");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->tokens()[0].text(), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(r->spans()[0], (TokenSpan{0, 5}));
}

// The limit is in bytes and inclusive. The two messages tell the cases apart: an error about the
// word proves that scanning began, an error about the source proves that it did not.
TEST(VbaLexer, SourceLengthLimitIsCheckedBeforeScanning) {
  // Exactly the limit is scanned (here an over-long word fails during the scan) ...
  std::string source(kMaxVbaSourceBytes, 'a');
  auto r = lex_vba_source(source);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "VBA identifier is too long (4194304 characters; maximum is 1024)");
  // ... one byte more fails before anything is looked at.
  source += 'a';
  r = lex_vba_source(source);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "VBA source is too long (4194305 bytes; maximum is 4194304)");
}

TEST(VbaLexer, IdentifierLengthLimit) {
  auto r = lex_vba_source(std::string(1024, 'A'));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->tokens()[0].text(), std::string(1024, 'a'));
  // The tokens before the long word do not matter, and neither does the unterminated literal after
  // it; the message is about the word alone.
  r = lex_vba_source("x = 1\n" + std::string(1025, 'b') + " \"" + std::string(2000, 'c'));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "VBA identifier is too long (1025 characters; maximum is 1024)");
}

// The limit of 1,000,000 includes Eof. At two bytes for each "x " the source is about 2 million
// bytes, well below the length limit, so only the token count can fail.
TEST(VbaLexer, TokenCountLimit) {
  // "x " is one token: 999,999 tokens plus Eof pass, 1,000,000 plus Eof fail.
  std::string source;
  for (int i = 0; i < 999'999; ++i) source += "x ";
  auto r = lex_vba_source(source);
  ASSERT_TRUE(r);
  // size() counts Eof, so 999,999 words fill the list exactly.
  EXPECT_EQ(r->size(), 1'000'000u);
  source += "x ";
  r = lex_vba_source(source);
  ASSERT_FALSE(r);
  // The message leaves Eof out of its count, which is why the number it reports can equal the
  // maximum.
  EXPECT_EQ(r.error(), "VBA source has too many tokens (1000000; maximum is 1000000)");
  // Tokens past the limit are still counted for the message.
  for (int i = 0; i < 5; ++i) source += "+";
  r = lex_vba_source(source);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "VBA source has too many tokens (1000005; maximum is 1000000)");
}

// Passing the token limit does not end the scan, so an error found later in the text still takes
// precedence over the count. The source stays at about 2 million bytes, so the length limit plays
// no part.
TEST(VbaLexer, OverlongWordAfterTheTokenLimitStillReportsTheWord) {
  std::string source;
  for (int i = 0; i < 1'000'001; ++i) source += ". ";
  source += std::string(1025, 'q');
  auto r = lex_vba_source(source);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "VBA identifier is too long (1025 characters; maximum is 1024)");
}

// The text of a token must stay readable when its list changes hands. Two moves in a row, first
// out of the result and then between lists, would expose a token that still refers to the storage
// of a list it was moved from.
TEST(VbaLexer, TokenListMovesKeepTextViews) {
  auto r = lex_vba_source("ab \"cd\"");
  ASSERT_TRUE(r);
  TokenList moved = std::move(*r);
  TokenList again = std::move(moved);
  EXPECT_EQ(again.tokens()[0].text(), "ab");
  EXPECT_EQ(again.tokens()[1].text(), "cd");
}

// The debug text is what the tables above compare, so it has to be unambiguous: quotes,
// backslashes and tabs are escaped, and a whole float keeps its ".0" to stay distinct from an
// integer.
TEST(VbaToken, DebugTextAndEquality) {
  EXPECT_EQ(token_debug_text(Token::ident("x")), R"(Ident("x"))");
  EXPECT_EQ(token_debug_text(Token::str("a \"b\"\\\t")), R"(Str("a \"b\"\\\t"))");
  EXPECT_EQ(token_debug_text(Token::integer(-5)), "Int(-5)");
  EXPECT_EQ(token_debug_text(Token::punct(TokenKind::RParen)), "RParen");
  EXPECT_EQ(token_debug_text(Token::punct(TokenKind::Eof)), "Eof");

  EXPECT_EQ(token_debug_text(Token::number(1.0)), "Float(1.0)");
  EXPECT_EQ(token_debug_text(Token::number(0.5)), "Float(0.5)");
  EXPECT_EQ(token_debug_text(Token::number(1e19)), "Float(1e19)");

  EXPECT_EQ(Token::integer(1), Token::integer(1));
  // Equality takes the kind into account, so an integer 1 differs from a float 1.0, and the name a
  // differs from the string "a".
  EXPECT_FALSE(Token::integer(1) == Token::number(1.0));
  EXPECT_EQ(Token::ident("a"), Token::ident("a"));
  EXPECT_FALSE(Token::ident("a") == Token::str("a"));
  EXPECT_EQ(Token::punct(TokenKind::Comma), Token::punct(TokenKind::Comma));
}

}  // namespace
}  // namespace vorpane
