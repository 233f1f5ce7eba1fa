/*
 * Lexes a source string, runs one parser over its tokens and returns the root together with the
 * pool it was built in; a lexing or parsing error ends the call early.
 */
#include "parser/parse_source.h"

#include "parser/expr_parser.h"
#include "parser/lexer.h"
#include "parser/object_expr_parser.h"
#include "parser/parse_try.h"
#include "parser/parser_cursor.h"

namespace vorpane {

Result<ParsedExpression> parse_expression_source(std::string_view source) {
  VP_TRY_ASSIGN(TokenList tokens, lex_vba_source(source));
  ParserCursor cursor(tokens);
  cursor.set_source(source);
  ParsedExpression out;
  VP_TRY_ASSIGN(out.root, parse_expression(cursor, out.pool));
  // Leftover tokens raise no error here, so a caller that needs the whole text consumed must check
  // for Eof.
  out.stopped_at = token_debug_text(cursor.current());
  return out;
}

Result<ParsedObjectExpression> parse_object_expression_source(std::string_view source) {
  VP_TRY_ASSIGN(TokenList tokens, lex_vba_source(source));
  ParserCursor cursor(tokens);
  cursor.set_source(source);
  ParsedObjectExpression out;
  // Success can still leave root empty; stopped_at is filled in either way.
  VP_TRY_ASSIGN(out.root, parse_object_expression(cursor, out.pool));
  out.stopped_at = token_debug_text(cursor.current());
  return out;
}

}  // namespace vorpane
