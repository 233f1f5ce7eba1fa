#include "parser/expr_parser.h"

#include "parser/comma_list.h"
#include "parser/object_expr_parser.h"
#include "parser/object_model_expr.h"
#include "parser/parse_try.h"
#include "parser/refused_syntax.h"

#include <fmt/format.h>

#include <optional>

namespace vorpane {

std::string unexpected_token_in_expression_message(std::string_view found) {
  return fmt::format("expected an expression, found {}", found);
}

namespace {

// Each parenthesised list after an expression indexes what it gives (F(x)(i), d.Items()(1)).
Result<ExprId> parse_trailing_indexes(ParserCursor& c, ExprPool& pool, ExprId result) {
  while (c.at(TokenKind::LParen)) {
    VP_TRY_ASSIGN(IdRange subscripts, parse_parenthesised_arguments(c, pool));
    ExprNode index;
    index.kind = ExprKind::Index;
    index.e[0] = result;
    index.list = subscripts;
    result = pool.add(index);
    if (pool.expr(result).height > kMaxExprHeight) return fail(expr_too_deep_message());
  }
  return result;
}

// One left-associative binary level: operands by `next`, operators recognised by `op_at`.
template <class Next, class OpAt>
Result<ExprId> binary_level(ParserCursor& c, ExprPool& pool, Next next, OpAt op_at) {
  VP_TRY_ASSIGN(ExprId lhs, next(c, pool));
  while (std::optional<BinaryOp> op = op_at(c)) {
    c.advance();
    VP_TRY_ASSIGN(ExprId rhs, next(c, pool));
    lhs = pool.binary(*op, lhs, rhs);
    // Operator chains grow the tree without recursion: stop as soon as one is too high.
    if (pool.expr(lhs).height > kMaxExprHeight) return fail(expr_too_deep_message());
  }
  return lhs;
}

std::optional<BinaryOp> keyword_op(const ParserCursor& c, std::string_view word, BinaryOp op) {
  if (c.at_keyword(word)) return op;
  return std::nullopt;
}

std::optional<BinaryOp> token_op(const ParserCursor& c, TokenKind kind, BinaryOp op) {
  if (c.at(kind)) return op;
  return std::nullopt;
}

// Prefix operators are counted and applied after their operand: the same tree as recursing once
// per prefix, without one stack frame per prefix (the height check bounds the tree).
Result<ExprId> wrap(ExprPool& pool, ExprKind kind, ExprId operand, uint32_t times) {
  if (times >= kMaxExprHeight) return fail(expr_too_deep_message());
  for (uint32_t i = 0; i < times; ++i) operand = pool.unary(kind, operand);
  return operand;
}

ExprId expr_with_object(ExprPool& pool, ExprKind kind, ExprId e0, std::string_view object,
                        IdRange list = {}) {
  ExprNode n;
  n.kind = kind;
  n.e[0] = e0;
  n.t[1] = pool.add_text(object);
  n.list = list;
  return pool.add(n);
}

// A "." and a name: a further member.
bool member_follows(const ParserCursor& c) { return c.at(TokenKind::Dot) && c.peek_is(1, TokenKind::Ident); }

// At the Dot after name.first: true when a later member of the dotted path takes arguments.
bool call_in_member_path(const ParserCursor& c) {
  for (size_t i = 0; c.peek_is(i, TokenKind::Dot) && c.peek_is(i + 1, TokenKind::Ident); i += 2) {
    if (c.peek_is(i + 2, TokenKind::LParen)) return true;
  }
  return false;
}

// `.` at the start of a primary: a member of the innermost With object.
Result<ExprId> parse_with_member(ParserCursor& c, ExprPool& pool) {
  c.advance();  // the dot
  if (c.at_keyword("item") && c.peek_is(1, TokenKind::LParen)) {
    c.advance();
    c.advance();
    VP_TRY_ASSIGN(ExprId index, parse_expression(c, pool));
    VP_TRY(c.expect_token(TokenKind::RParen));
    ExprNode n;
    n.kind = ExprKind::MemberRead;
    n.e[0] = index;
    return pool.add(n);
  }
  if (c.at(TokenKind::Ident) && c.peek_is(1, TokenKind::LParen)) {
    std::string_view method = c.advance().text();
    VP_TRY_ASSIGN(IdRange args, parse_parenthesised_arguments(c, pool));
    if (member_follows(c)) {
      // .Offset(1, 0).Value: the With object's member, then the members of what it gives.
      return parse_object_member_read(c, pool, object_root(pool, ObjectExprKind::MethodCall, method, std::nullopt, args));
    }
    ExprNode n;
    n.kind = ExprKind::MethodCall;
    n.t[0] = pool.add_text(method);
    n.list = args;
    return pool.add(n);
  }
  VP_TRY_ASSIGN(std::string_view first, c.expect_identifier());
  ExprNode n;
  n.kind = ExprKind::WithMember;
  n.list = parse_dotted_names(c, pool, first);
  return pool.add(n);
}

// An identifier that no object-model recogniser took: a name, a call or element read, or member
// access on a variable.
Result<ExprId> parse_generic_identifier(ParserCursor& c, ExprPool& pool) {
  // Union(r1, r2).Address: members of the union of the ranges, as of a Range("...").
  if (c.at_keyword("union") && c.peek_is(1, TokenKind::LParen)) {
    const size_t start = c.position();
    VP_TRY_ASSIGN(std::optional<ObjectId> object, parse_object_expression(c, pool));
    if (!object) return fail(unexpected_token_in_expression_message(c.shown(start)));
    return parse_object_member_read(c, pool, *object);
  }
  std::string_view name = c.advance().text();

  if (c.at(TokenKind::LParen)) {
    VP_TRY_ASSIGN(IdRange args, parse_parenthesised_arguments(c, pool));
    // Intersect(r1, r2).Address reads a member of the object Intersect gives.
    if (member_follows(c) && (c.peek_is(2, TokenKind::Dot) || c.peek_is(2, TokenKind::LParen) || name == "intersect")) {
      // coll(1).Item(2).Name, Cells-like calls of object Functions: members of the element.
      return parse_object_member_read(c, pool, element_object(pool, name, args));
    }
    ExprNode n;
    n.t[0] = pool.add_text(name);
    n.list = args;
    if (c.at(TokenKind::Dot) && c.peek_is(1, TokenKind::Ident)) {
      c.advance();
      n.kind = ExprKind::IndexedField;
      n.t[1] = pool.add_text(c.advance().text());
    } else {
      n.kind = ExprKind::Call;
    }
    // F(x)(i): each further parenthesised list indexes what the call before it gives.
    if (n.kind == ExprKind::Call) return parse_trailing_indexes(c, pool, pool.add(n));
    return pool.add(n);
  }

  if (c.at(TokenKind::Dot)) {
    const Token& next = c.peek(1);
    const bool call_follows = c.peek_is(2, TokenKind::LParen);
    if (next.is_word("item") && call_follows) {
      c.advance();
      c.advance();
      VP_TRY_ASSIGN(IdRange args, parse_parenthesised_arguments(c, pool));
      if (member_follows(c)) return parse_object_member_read(c, pool, element_object(pool, name, args));
      if (args.count == 1) {
        return expr_with_object(pool, ExprKind::MemberRead, pool.exprs(args)[0], name);
      }
      ExprNode n;
      n.kind = ExprKind::MethodCall;
      n.t[0] = pool.add_text("item");
      n.t[1] = pool.add_text(name);
      n.list = args;
      return pool.add(n);
    }
    if ((next.is_word("range") || next.is_word("cells")) && call_follows) {
      ExprId sheet = pool.named(ExprKind::WorksheetVar, name);
      return parse_sheet_property(c, pool, sheet);
    }
    if ((next.is_word("worksheets") || next.is_word("sheets")) && call_follows) {
      c.advance();  // the dot; the variable itself is not kept
      return parse_worksheets_reference(c, pool);
    }
    if (next.is(TokenKind::Ident) && call_follows) {
      c.advance();
      std::string_view method = c.advance().text();
      VP_TRY_ASSIGN(IdRange args, parse_parenthesised_arguments(c, pool));
      if (member_follows(c)) {
        // r.Offset(1, 0).Address: the members of what the method gives.
        return parse_object_member_read(c, pool, object_root(pool, ObjectExprKind::MethodCall, method, name, args));
      }
      ExprNode n;
      n.kind = ExprKind::MethodCall;
      n.t[0] = pool.add_text(method);
      n.t[1] = pool.add_text(name);
      n.list = args;
      // d.Items()(i): a further parenthesised list indexes what the method gives.
      return parse_trailing_indexes(c, pool, pool.add(n));
    }
    c.advance();
    VP_TRY_ASSIGN(std::string_view first, c.expect_identifier());
    if (call_in_member_path(c)) {
      // r.EntireRow.Cells(1, 1).Value: a path with an argument list is a chain of object members.
      return parse_object_member_read(c, pool, object_root(pool, ObjectExprKind::Member, first, name));
    }
    if (!(c.at(TokenKind::Dot) && c.peek_is(1, TokenKind::Ident))) {
      ExprNode n;
      n.kind = ExprKind::PropertyRead;
      n.t[0] = pool.add_text(first);
      n.t[1] = pool.add_text(name);
      return pool.add(n);
    }
    ExprNode n;
    n.kind = ExprKind::MemberChain;
    n.list = parse_dotted_names(c, pool, first);
    n.t[0] = pool.add_text(name);
    return pool.add(n);
  }

  return pool.named(ExprKind::Name, name);
}

}  // namespace

Result<ExprId> parse_expression(ParserCursor& c, ExprPool& pool) {
  VP_TRY(c.enter_nesting());
  NestingScope scope(c);
  VP_TRY_ASSIGN(ExprId root, binary_level(c, pool, parse_or, [](const ParserCursor& cur) {
                  return keyword_op(cur, "xor", BinaryOp::Xor);
                }));
  if (pool.expr(root).height > kMaxExprHeight) return fail(expr_too_deep_message());
  return root;
}

Result<ExprId> parse_or(ParserCursor& c, ExprPool& pool) {
  return binary_level(c, pool, parse_and,
                      [](const ParserCursor& cur) { return keyword_op(cur, "or", BinaryOp::Or); });
}

Result<ExprId> parse_and(ParserCursor& c, ExprPool& pool) {
  return binary_level(c, pool, parse_comparison,
                      [](const ParserCursor& cur) { return keyword_op(cur, "and", BinaryOp::And); });
}

Result<ExprId> parse_comparison(ParserCursor& c, ExprPool& pool) {
  // Not takes a whole comparison as its operand: Not a = b is Not (a = b).
  uint32_t nots = 0;
  while (c.at_keyword("not")) {
    c.advance();
    ++nots;
  }
  const size_t start = c.position();
  VP_TRY_ASSIGN(ExprId lhs, parse_concat(c, pool));
  if (c.at_keyword("is") && c.keyword_at(1, "nothing")) {
    ExprNode n;
    n.kind = ExprKind::IsNothing;
    if (pool.expr(lhs).kind == ExprKind::Name) {
      n.t[0] = pool.expr(lhs).name();
    } else {
      // F(x) Is Nothing, ws.Range("A1").Comment Is Nothing: the operand read again as an object
      // expression when it is one; any other operand is tested as the value it gives.
      const size_t end = c.position();
      c.rewind_to(start);
      auto object = parse_object_expression(c, pool);
      if (object && *object && c.position() == end) {
        n.e[0] = pool.object_member(**object);
      } else {
        c.rewind_to(end);
        n.e[0] = lhs;
      }
    }
    c.advance();
    c.advance();
    lhs = pool.add(n);
  }
  for (;;) {
    const TokenKind k = c.current().kind();
    if (k < TokenKind::Eq || k > TokenKind::Ge) break;
    c.advance();
    VP_TRY_ASSIGN(ExprId rhs, parse_concat(c, pool));
    lhs = pool.binary(static_cast<BinaryOp>(static_cast<uint8_t>(k) + 3), lhs, rhs);
  }
  if (std::optional<std::string> refused = refused_operator_message(c)) return fail(std::move(*refused));
  return wrap(pool, ExprKind::Not, lhs, nots);
}

Result<ExprId> parse_concat(ParserCursor& c, ExprPool& pool) {
  return binary_level(c, pool, parse_additive, [](const ParserCursor& cur) {
    return token_op(cur, TokenKind::Amp, BinaryOp::Concat);
  });
}

Result<ExprId> parse_additive(ParserCursor& c, ExprPool& pool) {
  return binary_level(c, pool, parse_mod, [](const ParserCursor& cur) -> std::optional<BinaryOp> {
    if (cur.at(TokenKind::Plus)) return BinaryOp::Add;
    if (cur.at(TokenKind::Minus)) return BinaryOp::Sub;
    return std::nullopt;
  });
}

Result<ExprId> parse_mod(ParserCursor& c, ExprPool& pool) {
  return binary_level(c, pool, parse_int_div,
                      [](const ParserCursor& cur) { return keyword_op(cur, "mod", BinaryOp::Mod); });
}

Result<ExprId> parse_int_div(ParserCursor& c, ExprPool& pool) {
  return binary_level(c, pool, parse_multiplicative, [](const ParserCursor& cur) {
    return token_op(cur, TokenKind::Backslash, BinaryOp::IntDiv);
  });
}

Result<ExprId> parse_multiplicative(ParserCursor& c, ExprPool& pool) {
  return binary_level(c, pool, parse_power, [](const ParserCursor& cur) -> std::optional<BinaryOp> {
    if (cur.at(TokenKind::Star)) return BinaryOp::Mul;
    if (cur.at(TokenKind::Slash)) return BinaryOp::Div;
    return std::nullopt;
  });
}

Result<ExprId> parse_power(ParserCursor& c, ExprPool& pool) {
  // A leading minus covers the whole power: -2 ^ 2 is -(2 ^ 2).
  uint32_t negs = 0;
  while (c.at(TokenKind::Minus)) {
    c.advance();
    ++negs;
  }
  VP_TRY_ASSIGN(ExprId lhs, binary_level(c, pool, parse_negation, [](const ParserCursor& cur) {
                  return token_op(cur, TokenKind::Caret, BinaryOp::Pow);
                }));
  return wrap(pool, ExprKind::Neg, lhs, negs);
}

Result<ExprId> parse_negation(ParserCursor& c, ExprPool& pool) {
  uint32_t negs = 0;
  while (c.at(TokenKind::Minus)) {
    c.advance();
    ++negs;
  }
  VP_TRY_ASSIGN(ExprId operand, parse_primary(c, pool));
  return wrap(pool, ExprKind::Neg, operand, negs);
}

Result<ExprId> parse_primary(ParserCursor& c, ExprPool& pool) {
  const Token& t = c.current();
  switch (t.kind()) {
    case TokenKind::Int: {
      const Token& literal = c.advance();
      return pool.int_literal(literal.int_value(), literal.suffix());
    }
    case TokenKind::Float: {
      const Token& literal = c.advance();
      return pool.float_literal(literal.float_value(), literal.suffix());
    }
    case TokenKind::Date:
      return pool.date_literal(c.advance().float_value());
    case TokenKind::Str:
      return pool.str_literal(c.advance().text());
    case TokenKind::LParen: {
      c.advance();
      VP_TRY_ASSIGN(ExprId inner, parse_expression(c, pool));
      VP_TRY(c.expect_token(TokenKind::RParen));
      pool.mark_parenthesised(inner);
      return inner;
    }
    case TokenKind::Dot:
      return parse_with_member(c, pool);
    case TokenKind::Ident:
      if (std::optional<std::string> refused = refused_operand_message(c)) return fail(std::move(*refused));
      if (auto r = parse_object_model_primary(c, pool)) return std::move(*r);
      return parse_generic_identifier(c, pool);
    default:
      if (std::optional<std::string> refused = refused_operand_message(c)) return fail(std::move(*refused));
      return fail(unexpected_token_in_expression_message(c.shown_current()));
  }
}

Result<IdRange> parse_argument_list(ParserCursor& c, ExprPool& pool) {
  if (c.at(TokenKind::RParen)) return pool.commit_ids(pool.id_mark());
  return parse_comma_list(c, ExprIdList(pool), [&] { return parse_argument(c, pool); });
}

Result<IdRange> parse_parenthesised_arguments(ParserCursor& c, ExprPool& pool) {
  VP_TRY(c.expect_token(TokenKind::LParen));
  VP_TRY_ASSIGN(IdRange args, parse_argument_list(c, pool));
  VP_TRY(c.expect_token(TokenKind::RParen));
  return args;
}

Result<ExprId> parse_argument(ParserCursor& c, ExprPool& pool) {
  // f(1, , 3): a position left empty before a comma takes the parameter's default.
  if (c.at(TokenKind::Comma)) return pool.leaf(ExprKind::OmittedArg);
  if (c.at(TokenKind::Ident) && c.peek_is(1, TokenKind::ColonEq)) {
    std::string_view name = c.advance().text();
    c.advance();
    VP_TRY_ASSIGN(ExprId value, parse_expression(c, pool));
    ExprNode n;
    n.kind = ExprKind::NamedArg;
    n.e[0] = value;
    n.t[0] = pool.add_text(name);
    return pool.add(n);
  }
  return parse_expression(c, pool);
}

Result<IdRange> parse_call_arguments(ParserCursor& c, ExprPool& pool) {
  if (c.at(TokenKind::LParen)) return parse_parenthesised_arguments(c, pool);
  if (at_statement_end(c)) return pool.commit_ids(pool.id_mark());
  return parse_comma_list(c, ExprIdList(pool), [&] { return parse_argument(c, pool); });
}

void push_member_steps(ParserCursor& c, ExprPool& pool, std::string* display) {
  while (c.at(TokenKind::Dot) && c.peek_is(1, TokenKind::Ident)) {
    c.advance();
    const std::string_view step = c.advance().text();
    if (display != nullptr) {
      *display += '.';
      *display += step;
    }
    pool.push_text(pool.add_text(step));
  }
}

IdRange parse_member_path(ParserCursor& c, ExprPool& pool) {
  const size_t mark = pool.text_mark();
  push_member_steps(c, pool);
  return pool.commit_texts(mark);
}

IdRange parse_dotted_names(ParserCursor& c, ExprPool& pool, std::string_view first, std::string* display) {
  const size_t mark = pool.text_mark();
  pool.push_text(pool.add_text(first));
  push_member_steps(c, pool, display);
  return pool.commit_texts(mark);
}

}  // namespace vorpane
