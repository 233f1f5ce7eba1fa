// The VBA expression parser: one operation per precedence level, over the shared cursor, building
// nodes into an ExprPool. Every operation returns the new node (or list) or the first error message.
//
// Precedence, loosest first: Xor, Or, And, comparison (prefix Not, = <> < <= > >=, Is Nothing), &,
// + -, Mod, \, * /, ^ (with prefix -), prefix -, primary. Every binary level is left-associative.
#pragma once

#include "parser/expr.h"
#include "parser/parser_cursor.h"
#include "types/result.h"

#include <string>
#include <string_view>

namespace vorpane {

// "unexpected token in expression: {:?}"
std::string unexpected_token_in_expression_message(std::string_view found);  // "expected an expression, found ','"

// A whole expression (the Xor level). Fails when parentheses and argument lists nest deeper than
// kMaxParseNesting or the tree is higher than kMaxExprHeight.
Result<ExprId> parse_expression(ParserCursor& c, ExprPool& pool);
Result<ExprId> parse_or(ParserCursor& c, ExprPool& pool);
Result<ExprId> parse_and(ParserCursor& c, ExprPool& pool);
Result<ExprId> parse_comparison(ParserCursor& c, ExprPool& pool);
Result<ExprId> parse_concat(ParserCursor& c, ExprPool& pool);
Result<ExprId> parse_additive(ParserCursor& c, ExprPool& pool);
Result<ExprId> parse_mod(ParserCursor& c, ExprPool& pool);
Result<ExprId> parse_int_div(ParserCursor& c, ExprPool& pool);
Result<ExprId> parse_multiplicative(ParserCursor& c, ExprPool& pool);
Result<ExprId> parse_power(ParserCursor& c, ExprPool& pool);
Result<ExprId> parse_negation(ParserCursor& c, ExprPool& pool);
// Literals, parentheses, With members, names, calls, member access and the object-model words.
Result<ExprId> parse_primary(ParserCursor& c, ExprPool& pool);

// The arguments after an opening parenthesis, up to (not including) the closing one; an empty
// list when the current token is RParen. The range indexes pool.exprs().
Result<IdRange> parse_argument_list(ParserCursor& c, ExprPool& pool);
// At "(": the argument list and its closing parenthesis.
Result<IdRange> parse_parenthesised_arguments(ParserCursor& c, ExprPool& pool);
// One argument: NamedArg for name := value, otherwise an expression.
Result<ExprId> parse_argument(ParserCursor& c, ExprPool& pool);
// The arguments of a call statement: "(" list ")", nothing at the end of the statement, or
// comma-separated arguments without parentheses (named ones and empty positions allowed in both).
Result<IdRange> parse_call_arguments(ParserCursor& c, ExprPool& pool);
// Zero or more ".name" steps; the range indexes pool.texts().
IdRange parse_member_path(ParserCursor& c, ExprPool& pool);
// `first` (already read) and the ".name" steps after it, as one text list. With `display`, each
// step is also appended to it as ".name".
IdRange parse_dotted_names(ParserCursor& c, ExprPool& pool, std::string_view first, std::string* display = nullptr);
// The ".name" steps pushed onto a text list the caller has open (pool.text_mark()); with
// `display`, each also appended to it as ".name".
void push_member_steps(ParserCursor& c, ExprPool& pool, std::string* display = nullptr);

}  // namespace vorpane
