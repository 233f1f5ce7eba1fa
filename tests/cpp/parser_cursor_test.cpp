#include "parser/lexer.h"
#include "parser/parser_cursor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorpane {
namespace {

TokenList lex(std::string_view source) {
  auto r = lex_vba_source(source);
  EXPECT_TRUE(r) << r.error();
  return std::move(*r);
}

TEST(ParserCursor, LookaheadAndAdvanceStopAtEof) {
  TokenList list = lex("a b");
  ParserCursor c(list);
  EXPECT_TRUE(c.at_keyword("a"));
  EXPECT_TRUE(c.keyword_at(1, "b"));
  EXPECT_EQ(c.peek(2), Token::punct(TokenKind::Eof));
  EXPECT_EQ(c.advance(), Token::ident("a"));
  // At the last token before Eof, one and two ahead are both Eof.
  EXPECT_TRUE(c.peek_is(1, TokenKind::Eof));
  EXPECT_TRUE(c.peek_is(2, TokenKind::Eof));
  c.advance();
  EXPECT_EQ(c.position(), 2u);
  EXPECT_EQ(c.advance(), Token::punct(TokenKind::Eof));
  EXPECT_EQ(c.position(), 2u);
  // The span past the end is the Eof span.
  EXPECT_EQ(c.span_at(99), (TokenSpan{3, 3}));
}

TEST(ParserCursor, ExpectOperationsAndTheirMessages) {
  TokenList list = lex(", 5 x \"s\"");
  ParserCursor c(list);

  auto r = c.expect_token(TokenKind::RParen);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "expected ')', found ','");
  EXPECT_EQ(c.position(), 0u);  // nothing consumed

  auto k = c.expect_keyword("end");
  ASSERT_FALSE(k);
  EXPECT_EQ(k.error(), "expected 'End', found ','");
  EXPECT_EQ(c.position(), 0u);

  ASSERT_TRUE(c.expect_token(TokenKind::Comma));
  auto ident = c.expect_identifier();  // consumes the offending Int
  ASSERT_FALSE(ident);
  EXPECT_EQ(ident.error(), "expected a name, found '5'");
  EXPECT_EQ(c.position(), 2u);

  auto s = c.expect_string_literal();  // consumes the offending Ident
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "expected a text literal, found 'x'");
  auto text = c.expect_string_literal();
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "s");

  auto eof = c.expect_keyword("end");
  ASSERT_FALSE(eof);
  EXPECT_EQ(eof.error(), "expected 'End', found end of the module");

  // Payload tokens must match their payload too.
  TokenList nums = lex("5");
  ParserCursor n(nums);
  auto wrong = n.expect_token(Token::integer(6));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "expected '6', found '5'");
  EXPECT_TRUE(n.expect_token(Token::integer(5)));
}

// With its source the cursor shows a token as it was typed (a word in its own case, a literal in its
// quotes), counting multi-byte characters before it as one each; a failing consuming expect points
// at the token it took until the cursor moves on.
TEST(ParserCursor, MessagesShowTokensAsWritten) {
  const std::string source = "\"\xC3\xA9\" = MyName \"a\"\"b\" 1.50 #1/2/2024#";
  TokenList list = lex(source);
  ParserCursor c(list);
  c.set_source(source);
  const std::vector<std::string> shown = {"\"\xC3\xA9\"", "'='", "'MyName'", "\"a\"\"b\"", "'1.50'", "'#1/2/2024#'",
                                          "end of the module"};
  for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(c.shown(i), shown[i]) << i;
  EXPECT_EQ(c.name_as_written(2), "MyName");

  c.advance();
  auto name = c.expect_identifier();  // takes the '='
  ASSERT_FALSE(name);
  EXPECT_EQ(name.error(), "expected a name, found '='");
  EXPECT_EQ(c.failure_position(), 1u);
  c.advance();
  EXPECT_EQ(c.failure_position(), 3u);  // moved on: the current token again
}

TEST(ParserCursor, EndOfStatement) {
  TokenList list = lex("a : : :\nb\nc\nd x");
  ParserCursor c(list);
  c.advance();
  ASSERT_TRUE(c.expect_end_of_statement());  // three colons, all consumed
  EXPECT_TRUE(c.at(TokenKind::Newline));
  ASSERT_TRUE(c.expect_end_of_statement());  // one Newline, only
  EXPECT_TRUE(c.at_keyword("b"));
  c.advance();
  ASSERT_TRUE(c.expect_end_of_statement());
  EXPECT_TRUE(c.at_keyword("c"));
  c.advance();
  c.advance();
  c.advance();
  auto r = c.expect_end_of_statement();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "expected end of statement, found 'x'");
  c.advance();
  EXPECT_TRUE(c.expect_end_of_statement());  // Eof: accepted, not consumed
  EXPECT_TRUE(c.at(TokenKind::Eof));
}

TEST(ParserCursor, SkipsAndCompoundKeywords) {
  TokenList list = lex("\n a : b\nelse if\nelseif end select end x");
  ParserCursor c(list);
  c.skip_newlines();
  EXPECT_TRUE(c.at_keyword("a"));
  c.skip_to_statement_end();
  EXPECT_TRUE(c.at(TokenKind::Colon));
  c.skip_line();  // a Colon does not end the line
  EXPECT_TRUE(c.at_else_if());
  c.skip_line();
  EXPECT_TRUE(c.at_else_if());
  c.advance();
  EXPECT_TRUE(c.at_end_select());
  ASSERT_TRUE(c.expect_end_keyword("select"));
  auto r = c.expect_end_keyword("if");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "expected 'If', found 'x'");
  c.skip_line();  // stops before Eof
  EXPECT_TRUE(c.at(TokenKind::Eof));
}

TEST(ParserCursor, NestingLimit) {
  TokenList list = lex("");
  ParserCursor c(list);
  for (uint32_t i = 0; i < kMaxParseNesting; ++i) ASSERT_TRUE(c.enter_nesting());
  auto r = c.enter_nesting();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "VBA source is nested too deeply (maximum depth is 200)");
  c.leave_nesting();
  EXPECT_TRUE(c.enter_nesting());
}

}  // namespace
}  // namespace vorpane
