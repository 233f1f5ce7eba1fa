// Parsing one expression or object expression straight from source text, through the real
// tokenizer, cursor and parsers: for tests and tools that look at a single expression.
#pragma once

#include "parser/expr.h"
#include "types/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace vorpane {

struct ParsedExpression {
  ExprPool pool;
  ExprId root = kNoExpr;
  std::string stopped_at;  // debug text of the token the parser stopped at, e.g. Ident("b") or Eof
};

struct ParsedObjectExpression {
  ExprPool pool;
  std::optional<ObjectId> root;  // nothing: the text does not start an object expression
  std::string stopped_at;
};

// Tokenizes `source` and runs parse_expression at its first token.
Result<ParsedExpression> parse_expression_source(std::string_view source);
// Tokenizes `source` and runs parse_object_expression at its first token.
Result<ParsedObjectExpression> parse_object_expression_source(std::string_view source);

}  // namespace vorpane
