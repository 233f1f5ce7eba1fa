#include "parser/decl_stmt_parser.h"

#include "parser/comma_list.h"
#include "parser/control_stmt_parser.h"
#include "parser/expr_parser.h"
#include "parser/module.h"
#include "parser/object_expr_parser.h"
#include "parser/object_model_expr.h"
#include "parser/object_model_stmt_parser.h"
#include "parser/parse_try.h"
#include "parser/stmt_parser.h"

#include <fmt/format.h>

#include <algorithm>

#include <array>

namespace vorpane {

std::string bare_statement_message(std::string_view name) {
  return fmt::format(
      "'{}' as a bare statement (no Call keyword or parentheses) is not supported and was skipped",
      name);
}

std::string member_read_message(std::string_view name, std::string_view path) {
  return fmt::format("'{}.{}' read without assignment has no effect", name, path);
}

std::string element_field_read_message(std::string_view name, std::string_view field) {
  return fmt::format("'{}(...).{}' read without assignment has no effect", name, field);
}

std::string unmodeled_set_message(std::string_view name, std::string_view display) {
  return fmt::format("'Set {} = {} ...' targets an unmodeled object expression and was skipped",
                     name, display);
}

std::string sheets_member_message(std::string_view member) {
  return fmt::format("Sheets.{} is not implemented", member);
}

namespace {

Stmt named_stmt(SyntaxTree& tree, StmtKind kind, std::string_view name) {
  Stmt s = make_stmt(kind);
  s.t[0] = tree.exprs.add_text(name);
  return s;
}

// Skips what is left of a declarator: up to the next Comma, Colon, Newline or Eof.
void skip_declarator(ParserCursor& c) {
  while (!c.at(TokenKind::Comma) && !at_statement_end(c)) c.advance();
}

// Methods that, written alone on a variable, are calls without arguments.
bool is_argumentless_method(std::string_view m) {
  static constexpr std::array<std::string_view, 5> kMethods = {"clear", "select", "activate",
                                                               "removeall", "clearcontents"};
  for (std::string_view w : kMethods) {
    if (w == m) return true;
  }
  return false;
}

// Dim bounds separated by commas, at least one, up to (not including) the closing parenthesis.
Result<IdRange> parse_dim_bounds(ParserCursor& c, SyntaxTree& tree) {
  return parse_comma_list(c, tree.stmts.bound_list(), [&] { return parse_dim_bound(c, tree); });
}

// "(" arguments ")" when a parenthesis follows, otherwise an empty list.
Result<IdRange> parse_optional_parenthesised_args(ParserCursor& c, ExprPool& pool) {
  if (!c.at(TokenKind::LParen)) return IdRange{};
  return parse_parenthesised_arguments(c, pool);
}

// The object expression after "=" of Set v.m / Set .m / Set a(i); `missing` is the failure when the
// right side is not an object expression.
Result<ObjectId> parse_required_object(ParserCursor& c, ExprPool& pool, std::string_view missing) {
  VP_TRY(c.expect_token(TokenKind::Eq));
  VP_TRY_ASSIGN(std::optional<ObjectId> object, parse_object_expression(c, pool));
  if (!object) return fail(std::string(missing));
  return *object;
}

Stmt static_declare(SyntaxTree& tree, const Stmt& declaration) {
  auto& list = tree.stmts.statement_list();
  const size_t mark = list.mark();
  list.push(declaration);
  Stmt s = make_stmt(StmtKind::StaticDeclare);
  s.list = list.commit(mark);
  return s;
}

// At the "." after name(args): a path of members on the object name(args) gives, read as a chain
// as on an object variable: one with an argument list that is written or followed by a further
// member (.Item("k") = v, .Cells(1, 1).Value = v, .Offset(1).Select), or a longer path written
// (.Inner.X = v). One member alone stays the field write or method call it looks like, and a
// path without arguments that is not written the read it looks like.
bool member_chain_ahead(const ParserCursor& c) {
  const MemberPathAhead path = member_path_ahead(c);
  const bool written = c.peek_is(path.end, TokenKind::Eq);
  if (path.call) return path.steps >= 2 || written;
  return path.steps >= 2 && written;
}

// The token after name(...) when the parenthesis only opened the first argument of a call: a
// comma before the next argument, or an operator going on with the first.
bool argument_goes_on_after(const Token& t) {
  switch (t.kind()) {
    case TokenKind::Comma:
    case TokenKind::Plus:
    case TokenKind::Minus:
    case TokenKind::Star:
    case TokenKind::Slash:
    case TokenKind::Backslash:
    case TokenKind::Amp:
    case TokenKind::Caret:
      return true;
    default:
      return false;
  }
}

// x(args) ... after the name: plain expressions separated by commas (no named or empty arguments).
Result<Stmt> parse_indexed_statement(ParserCursor& c, SyntaxTree& tree, std::string_view name) {
  ExprPool& pool = tree.exprs;
  c.advance();  // (
  IdRange args = pool.commit_ids(pool.id_mark());  // x(): no arguments
  if (!c.at(TokenKind::RParen)) {
    VP_TRY_ASSIGN(args, parse_comma_list(c, ExprIdList(pool), [&] { return parse_expression(c, pool); }));
  }
  VP_TRY(c.expect_token(TokenKind::RParen));

  if (c.at(TokenKind::Eq)) {
    c.advance();
    Stmt s = named_stmt(tree, StmtKind::IndexedAssign, name);
    s.list = args;
    VP_TRY_ASSIGN(s.e[0], parse_expression(c, pool));
    return s;
  }
  if (c.at(TokenKind::Dot) && c.peek_is(1, TokenKind::Ident)) {
    if (member_chain_ahead(c)) {
      // F().Cells(2, 1).Value = v, D().Item("k") = v, a(1).Offset(1).Select: the members of the
      // object name(args) gives, one after another, as on an object variable.
      return parse_object_chain_statement(c, tree, element_object(pool, name, args));
    }
    c.advance();
    VP_TRY_ASSIGN(std::string_view field, c.expect_identifier());
    if (!c.at(TokenKind::Eq) && !c.at(TokenKind::Dot)) {
      // name(args).Method …: a method of the object name(args) gives (an element of an array of
      // objects, a Function's result), decided when it runs; on an array of records it stays the
      // field read it looks like.
      Stmt s;
      if (field == "add" || field == "remove") {
        VP_TRY_ASSIGN(s, parse_add_remove_statement(c, tree, name, field));
      } else {
        s = named_stmt(tree, StmtKind::ObjectMethodCall, name);
        s.t[1] = pool.add_text(field);
        VP_TRY_ASSIGN(s.list, parse_call_arguments(c, pool));
      }
      if (!at_statement_end(c)) {
        c.skip_to_statement_end();
        return unsupported_stmt(tree, element_field_read_message(name, field));
      }
      s.object_id = element_object(pool, name, args);
      return s;
    }
    if (!c.at(TokenKind::Eq)) {
      // A path of members without arguments, not written: the read it looks like.
      c.skip_to_statement_end();
      return unsupported_stmt(tree, element_field_read_message(name, field));
    }
    c.advance();
    Stmt s = named_stmt(tree, StmtKind::ArrayElementAssign, name);
    s.list = args;
    s.t[1] = pool.add_text(field);
    VP_TRY_ASSIGN(s.e[0], parse_expression(c, pool));
    return s;
  }
  if (c.at(TokenKind::LParen) && c.peek_is(past_argument_list(c, 0), TokenKind::Eq)) {
    // F()("k") = v: the default member Item of the object name(args) gives takes the value, as
    // F().Item("k") = v does.
    Stmt s = make_stmt(StmtKind::MemberLet);
    s.object_id = element_object(pool, name, args);
    s.t[1] = pool.add_text(kDefaultMemberName);
    s.f[0] = 1;
    VP_TRY_ASSIGN(s.list, parse_parenthesised_arguments(c, pool));
    VP_TRY(c.expect_token(TokenKind::Eq));
    VP_TRY_ASSIGN(s.e[0], parse_expression(c, pool));
    return s;
  }
  Stmt s = named_stmt(tree, StmtKind::ProcCall, name);
  s.list = args;
  // F (x) without Call: the parentheses make x an expression, passed by value.
  if (args.count == 1) s.f[0] = 1;
  return s;
}

// A word followed by nothing or by comma-separated arguments (named ones allowed) up to the end of
// the statement: kept as the warning statement, marked as a possible call of that word, which the
// run makes when the word names a procedure. Anything else after the word is skipped unread.
Stmt parse_bare_statement(ParserCursor& c, SyntaxTree& tree, std::string_view name) {
  ExprPool& pool = tree.exprs;
  Stmt s = unsupported_stmt(tree, bare_statement_message(name));
  const size_t mark = pool.id_mark();
  bool parsed = true;
  while (!at_statement_end(c)) {
    auto arg = parse_argument(c, pool);
    if (!arg) {
      parsed = false;
      break;
    }
    pool.push_id(*arg);
    if (!c.at(TokenKind::Comma)) {
      parsed = at_statement_end(c);
      break;
    }
    c.advance();
    if (at_statement_end(c)) parsed = false;  // a trailing comma
  }
  if (!parsed) {
    pool.drop_ids(mark);
    c.skip_to_statement_end();
    return s;
  }
  s.f[0] = 1;
  s.t[1] = pool.add_text(name);
  s.list = pool.commit_ids(mark);
  return s;
}

bool is_assignment(StmtKind kind) {
  switch (kind) {
    case StmtKind::Assign:
    case StmtKind::IndexedAssign:
    case StmtKind::ArrayElementAssign:
    case StmtKind::ObjectMemberWrite:
    case StmtKind::ElementFieldAssign:
    case StmtKind::MemberLet:
    case StmtKind::WithMemberWrite:
    case StmtKind::RangeWrite:
    case StmtKind::CellsWrite:
    case StmtKind::RangeOffsetWrite:
    case StmtKind::ObjectCellsWrite:
    case StmtKind::SheetRangeWrite:
    case StmtKind::SheetPropertyWrite:
    case StmtKind::ApplicationPropertyWrite:
    case StmtKind::CalculationWrite:
    case StmtKind::RangeNameWrite:
      return true;
    default:
      return false;
  }
}

// True when an "=" comes before the end of the statement.
bool assignment_follows(const ParserCursor& c) {
  for (size_t i = 1;; ++i) {
    const Token& t = c.peek(i);
    if (t.is(TokenKind::Eq)) return true;
    if (t.is(TokenKind::Colon) || t.is(TokenKind::Newline) || t.is(TokenKind::Eof)) return false;
  }
}

// v.member ... after the name, once the object-model shapes have declined.
Result<Stmt> parse_member_statement(ParserCursor& c, SyntaxTree& tree, std::string_view name) {
  ExprPool& pool = tree.exprs;
  c.advance();  // the dot
  VP_TRY_ASSIGN(std::string_view member, c.expect_identifier());

  if (at_statement_end(c)) {
    // obj.Method alone calls the method without arguments (a class Sub runs, a built-in method of a
    // sheet or range runs or names itself as not implemented).
    Stmt s = named_stmt(tree, StmtKind::ObjectMethodCall, name);
    s.t[1] = pool.add_text(member);
    if (!is_argumentless_method(member)) s.f[0] = 1;
    return s;
  }
  if (c.at(TokenKind::Eq) || c.at(TokenKind::Dot)) {
    std::string path(member);
    const size_t mark = pool.text_mark();
    pool.push_text(pool.add_text(member));
    push_member_steps(c, pool, &path);
    const size_t steps = pool.text_mark() - mark;
    if (!c.at(TokenKind::Eq) && steps > 1 && !at_statement_end(c)) {
      // v.a.b.Method args: the method of the object the members before it give (b.Items.Add "x"),
      // as Set it = b.Items: it.Add "x" calls it.
      std::vector<std::string> members;
      for (size_t start = 0; start <= path.size();) {
        const size_t dot = std::min(path.find('.', start), path.size());
        members.emplace_back(path.substr(start, dot - start));
        start = dot + 1;
      }
      pool.drop_texts(mark);
      ObjectId object = object_root(pool, ObjectExprKind::Variable, name);
      for (size_t i = 0; i + 1 < members.size(); ++i) object = sheet_member_object(pool, object, members[i]);
      const std::string& method = members.back();
      Stmt call;
      if (method == "add" || method == "remove") {
        VP_TRY_ASSIGN(call, parse_add_remove_statement(c, tree, name, method));
      } else {
        call = named_stmt(tree, StmtKind::ObjectMethodCall, name);
        call.t[1] = pool.add_text(method);
        VP_TRY_ASSIGN(call.list, parse_call_arguments(c, pool));
      }
      if (!at_statement_end(c)) {
        c.skip_to_statement_end();
        return unsupported_stmt(tree, member_read_message(name, path));
      }
      call.object_id = object;
      return call;
    }
    if (!c.at(TokenKind::Eq)) {
      pool.drop_texts(mark);
      c.skip_to_statement_end();
      return unsupported_stmt(tree, member_read_message(name, path));
    }
    c.advance();
    Stmt s = named_stmt(tree, StmtKind::ObjectMemberWrite, name);
    if (pool.text_mark() - mark == 1) {
      pool.drop_texts(mark);
      s.t[1] = pool.add_text(member);
    } else {
      s.kind = StmtKind::ElementFieldAssign;
      s.list = pool.commit_texts(mark);
    }
    VP_TRY_ASSIGN(s.e[0], parse_expression(c, pool));
    return s;
  }
  Stmt s = named_stmt(tree, StmtKind::ObjectMethodCall, name);
  s.t[1] = pool.add_text(member);
  const bool parenthesised = c.at(TokenKind::LParen);
  VP_TRY_ASSIGN(s.list, parse_call_arguments(c, pool));
  if (!c.at(TokenKind::Eq)) {
    // obj.M (x) without Call: the parentheses make x an expression, passed by value, as for a Sub.
    if (parenthesised && s.list.count == 1) pool.mark_parenthesised(pool.exprs(s.list).front());
    return s;
  }
  c.advance();
  s.kind = StmtKind::MemberLet;
  VP_TRY_ASSIGN(s.e[0], parse_expression(c, pool));
  return s;
}

}  // namespace

Result<Stmt> parse_generic_statement(ParserCursor& c, SyntaxTree& tree) {
  // Union(a, b).Value = v, Union(a, b).ClearContents: the members of the range Union gives.
  if (c.at_keyword("union") && c.peek_is(1, TokenKind::LParen)) {
    VP_TRY_ASSIGN(std::optional<ObjectId> joined, parse_object_expression(c, tree.exprs));
    if (joined) return parse_object_chain_statement(c, tree, *joined);
  }
  VP_TRY_ASSIGN(std::string_view name, c.expect_identifier());
  switch (c.current().kind()) {
    case TokenKind::Eq: {
      c.advance();
      Stmt s = named_stmt(tree, StmtKind::Assign, name);
      VP_TRY_ASSIGN(s.e[0], parse_expression(c, tree.exprs));
      return s;
    }
    case TokenKind::LParen:
      // Proc (a + 1), b: a call without Call whose first argument starts with a parenthesis.
      if (argument_goes_on_after(c.peek(past_argument_list(c, 0)))) return parse_bare_statement(c, tree, name);
      return parse_indexed_statement(c, tree, name);
    case TokenKind::Dot:
      // P .Cells(i, 1), 2 in a With block: a call whose first argument is a member of the With
      // object, told from a member of P by the blank before the dot, as VBA tells them.
      if (c.in_with_block() && c.blank_before(c.position()) && c.peek_is(1, TokenKind::Ident)) {
        return parse_bare_statement(c, tree, name);
      }
      if (auto shape = parse_object_variable_statement(c, tree, name)) return std::move(*shape);
      return parse_member_statement(c, tree, name);
    case TokenKind::Colon:
      // A label; the colon is left to end the statement.
      return named_stmt(tree, StmtKind::Label, name);
    default:
      return parse_bare_statement(c, tree, name);
  }
}

Result<Stmt> parse_let(ParserCursor& c, SyntaxTree& tree) {
  const bool target_follows = c.peek_is(1, TokenKind::Ident) || c.peek_is(1, TokenKind::Dot);
  if (!target_follows || !assignment_follows(c)) return parse_generic_statement(c, tree);
  c.advance();  // let: the optional keyword of an assignment
  auto assignment = c.at(TokenKind::Dot) ? parse_with_member_statement(c, tree) : parse_identifier_statement(c, tree);
  if (!assignment) return assignment;
  if (is_assignment(assignment->kind)) return assignment;
  c.skip_to_statement_end();
  return unsupported_stmt(tree, bare_statement_message("let"));
}

namespace {

// `first`, then one statement per comma-separated item read by `parse_item`, as one Sequence (a
// single item stands alone): the lists of Dim and Erase.
template <class ParseItem>
Result<Stmt> comma_list(ParserCursor& c, SyntaxTree& tree, Stmt first, ParseItem&& parse_item) {
  if (!c.at(TokenKind::Comma)) return first;
  auto& list = tree.stmts.statement_list();
  const size_t mark = list.mark();
  list.push(first);
  while (c.at(TokenKind::Comma)) {
    c.advance();
    Result<Stmt> next = parse_item();
    if (!next) {
      list.drop(mark);
      return fail(std::move(next.error()));
    }
    list.push(*next);
  }
  Stmt s = make_stmt(StmtKind::Sequence);
  s.list = list.commit(mark);
  return s;
}

}  // namespace

Result<Stmt> parse_dim(ParserCursor& c, SyntaxTree& tree) {
  VP_TRY(c.expect_keyword("dim"));
  VP_TRY_ASSIGN(Stmt first, parse_declarator(c, tree));
  return comma_list(c, tree, first, [&] { return parse_declarator(c, tree); });
}

ObjectId add_as_new_source(ExprPool& pool, std::string_view type) {
  ObjectNode source;
  if (type == "scripting.dictionary") {
    source.kind = ObjectExprKind::NewDictionary;
  } else if (type == "collection") {
    source.kind = ObjectExprKind::NewCollection;
  } else {
    source.kind = ObjectExprKind::NewClass;
    source.t[0] = pool.add_text(type);
  }
  return pool.add(source);
}

Result<Stmt> parse_declarator(ParserCursor& c, SyntaxTree& tree) {
  if (!c.at(TokenKind::Ident)) {
    skip_declarator(c);
    return make_stmt(StmtKind::NoOp);
  }
  VP_TRY(c.declare_in_procedure(c.position()));
  if (c.peek_is(1, TokenKind::LParen)) {
    Stmt s = named_stmt(tree, StmtKind::DimArray, c.advance().text());
    c.advance();
    if (!c.at(TokenKind::RParen)) {
      VP_TRY_ASSIGN(s.list, parse_dim_bounds(c, tree));
    }
    VP_TRY(c.expect_token(TokenKind::RParen));
    if (c.at_keyword("as")) {
      c.advance();
      VP_TRY_ASSIGN(std::string type, parse_type_name(c));
      if (type == "object" || !is_builtin_type_name(type)) {
        s.kind = StmtKind::DimTypedArray;
        s.t[1] = tree.exprs.add_text(type);
      } else if (type != "variant") {
        s.t[1] = tree.exprs.add_text(type);  // the elements' type
      }
    }
    return s;
  }
  const std::string_view name = c.advance().text();
  if (!c.at_keyword("as")) {
    skip_declarator(c);
    return named_stmt(tree, StmtKind::DimVariant, name);
  }
  c.advance();
  const bool is_new = c.at_keyword("new");
  if (is_new) c.advance();
  VP_TRY_ASSIGN(std::string type, parse_type_name(c));
  if (is_new) {
    Stmt s = named_stmt(tree, StmtKind::DimNew, name);
    s.t[1] = tree.exprs.add_text(type);
    s.object_id = add_as_new_source(tree.exprs, type);
    return s;
  }
  if (type == "object" || !is_builtin_type_name(type)) {
    Stmt s = named_stmt(tree, StmtKind::DimTyped, name);
    s.t[1] = tree.exprs.add_text(type);
    return s;
  }
  skip_declarator(c);  // As String * 10: the length goes with the type
  Stmt s = named_stmt(tree, StmtKind::DimVariant, name);
  if (type != "variant") s.t[1] = tree.exprs.add_text(type);
  return s;
}

Result<std::string> parse_type_name(ParserCursor& c) {
  VP_TRY_ASSIGN(std::string_view first, c.expect_identifier());
  if (c.at(TokenKind::Dot)) {
    c.advance();
    VP_TRY_ASSIGN(std::string_view second, c.expect_identifier());
    return canonical_type_name(first, second);
  }
  return std::string(first);
}

Result<DimBound> parse_dim_bound(ParserCursor& c, SyntaxTree& tree) {
  DimBound bound;
  VP_TRY_ASSIGN(ExprId first, parse_expression(c, tree.exprs));
  if (c.at_keyword("to")) {
    c.advance();
    bound.lower = first;
    VP_TRY_ASSIGN(bound.upper, parse_expression(c, tree.exprs));
  } else {
    bound.upper = first;
  }
  return bound;
}

Result<Stmt> parse_modifier_statement(ParserCursor& c, SyntaxTree& tree) {
  const bool is_static = c.advance().is_word("static");
  if (c.at_keyword("dim")) {
    VP_TRY_ASSIGN(Stmt dim, parse_dim(c, tree));
    return is_static ? static_declare(tree, dim) : dim;
  }
  if (is_static) {
    VP_TRY_ASSIGN(Stmt declaration, parse_declarator(c, tree));
    return static_declare(tree, declaration);
  }
  if (c.at_keyword("const")) return parse_const(c, tree);
  c.skip_to_statement_end();  // Private x As Long inside a procedure: nothing to do at run time
  return make_stmt(StmtKind::NoOp);
}

namespace {

// One `name [As type] = value` of a Const list.
Result<Stmt> parse_const_item(ParserCursor& c, SyntaxTree& tree) {
  VP_TRY(c.declare_in_procedure(c.position()));
  VP_TRY_ASSIGN(std::string_view name, c.expect_identifier());
  Stmt s = named_stmt(tree, StmtKind::ConstDeclare, name);
  if (c.at_keyword("as")) {
    c.advance();
    VP_TRY_ASSIGN(std::string type, parse_type_name(c));
    s.t[1] = tree.exprs.add_text(type);
  }
  VP_TRY(c.expect_token(TokenKind::Eq));
  VP_TRY_ASSIGN(s.e[0], parse_expression(c, tree.exprs));
  return s;
}

}  // namespace

Result<Stmt> parse_const(ParserCursor& c, SyntaxTree& tree) {
  VP_TRY(c.expect_keyword("const"));
  VP_TRY_ASSIGN(Stmt first, parse_const_item(c, tree));
  return comma_list(c, tree, first, [&] { return parse_const_item(c, tree); });
}

Result<Stmt> parse_redim(ParserCursor& c, SyntaxTree& tree) {
  VP_TRY(c.expect_keyword("redim"));
  Stmt s = make_stmt(StmtKind::ReDim);
  if (c.at_keyword("preserve")) {
    c.advance();
    s.f[0] = 1;
  }
  // ReDim rec.arr(...) and, inside With rec, ReDim .arr(...): the array field of a record.
  if (!c.at(TokenKind::Dot)) {
    VP_TRY_ASSIGN(std::string_view name, c.expect_identifier());
    s.t[0] = tree.exprs.add_text(name);
  }
  if (c.at(TokenKind::Dot)) {
    c.advance();
    VP_TRY_ASSIGN(std::string_view member, c.expect_identifier());
    s.kind = StmtKind::ReDimMember;
    s.t[1] = tree.exprs.add_text(member);
  }
  VP_TRY(c.expect_token(TokenKind::LParen));
  VP_TRY_ASSIGN(s.list, parse_dim_bounds(c, tree));
  VP_TRY(c.expect_token(TokenKind::RParen));
  if (s.kind == StmtKind::ReDimMember) {
    // The field's declaration in its Type gives the elements' type; an As clause may only repeat it.
    if (c.at_keyword("as")) {
      c.advance();
      VP_TRY(parse_type_name(c));
    }
    return s;
  }
  if (c.at_keyword("as")) {
    c.advance();
    VP_TRY_ASSIGN(std::string type, parse_type_name(c));
    // A built-in element type is kept for the elements' default; any other type is not.
    if (type != "object" && type != "variant" && is_builtin_type_name(type)) s.t[1] = tree.exprs.add_text(type);
  }
  return s;
}

// Erase a, b, ...: one Erase per array, in order, as one statement (as Dim's list is).
Result<Stmt> parse_erase(ParserCursor& c, SyntaxTree& tree) {
  VP_TRY(c.expect_keyword("erase"));
  VP_TRY_ASSIGN(std::string_view name, c.expect_identifier());
  return comma_list(c, tree, named_stmt(tree, StmtKind::Erase, name), [&]() -> Result<Stmt> {
    VP_TRY_ASSIGN(std::string_view next, c.expect_identifier());
    return named_stmt(tree, StmtKind::Erase, next);
  });
}

namespace {

// Set a.b.c = x: the member c of the object a.b gives takes x, as in With a.b: Set .c = x. At the
// name; the statement is that With, holding the one Set.
Result<std::optional<Stmt>> parse_set_through_chain(ParserCursor& c, SyntaxTree& tree, uint32_t start) {
  ExprPool& pool = tree.exprs;
  const size_t at = c.position();
  VP_TRY_ASSIGN(std::optional<ObjectId> chain, parse_object_expression(c, pool));
  const ObjectNode* last = chain ? &pool.object(*chain) : nullptr;
  if (last == nullptr || last->base() == kNoObject || !c.at(TokenKind::Eq) ||
      (last->kind != ObjectExprKind::Member && last->kind != ObjectExprKind::MethodCall)) {
    c.rewind_to(at);
    return std::optional<Stmt>();
  }
  Stmt set = make_stmt(StmtKind::MemberSet);
  set.t[1] = last->member();
  if (last->kind == ObjectExprKind::MethodCall) set.list = last->args();
  const ObjectId target = last->base();
  VP_TRY_ASSIGN(set.object_id, parse_required_object(c, pool, kPropertySetMessage));
  auto& entries = tree.stmts.entry_list();
  const size_t mark = entries.mark();
  entries.push(StmtEntry{set, start, c.current_span().start});
  Stmt with = make_stmt(StmtKind::With);
  with.f[0] = static_cast<uint8_t>(WithTargetKind::Object);
  with.object_id = target;
  with.b[0] = tree.stmts.commit_block(mark);
  return std::optional<Stmt>(with);
}

}  // namespace

Result<Stmt> parse_set(ParserCursor& c, SyntaxTree& tree) {
  const uint32_t start = c.current_span().start;
  VP_TRY(c.expect_keyword("set"));
  ExprPool& pool = tree.exprs;
  if (c.at(TokenKind::Ident) && c.peek_is(1, TokenKind::Dot)) {
    c.advance();
    const MemberPathAhead path = member_path_ahead(c);
    c.rewind_to(c.position() - 1);
    if (path.steps >= 2) {
      VP_TRY_ASSIGN(std::optional<Stmt> with, parse_set_through_chain(c, tree, start));
      if (with) return *with;
    }
  }

  if (c.at(TokenKind::Dot)) {  // Set .m = o inside With
    c.advance();
    VP_TRY_ASSIGN(std::string_view member, c.expect_identifier());
    Stmt s = make_stmt(StmtKind::MemberSet);
    s.t[1] = pool.add_text(member);
    VP_TRY_ASSIGN(s.list, parse_optional_parenthesised_args(c, pool));
    VP_TRY_ASSIGN(s.object_id, parse_required_object(c, pool, kPropertySetMessage));
    return s;
  }
  VP_TRY_ASSIGN(std::string_view name, c.expect_identifier());
  if (c.at(TokenKind::LParen)) {
    Stmt s = named_stmt(tree, StmtKind::ObjectArraySet, name);
    VP_TRY_ASSIGN(s.list, parse_parenthesised_arguments(c, pool));
    VP_TRY_ASSIGN(s.object_id, parse_required_object(c, pool, kObjectArraySetMessage));
    return s;
  }
  if (c.at(TokenKind::Dot)) {
    c.advance();
    VP_TRY_ASSIGN(std::string_view member, c.expect_identifier());
    Stmt s = named_stmt(tree, StmtKind::MemberSet, name);
    s.t[1] = pool.add_text(member);
    VP_TRY_ASSIGN(s.list, parse_optional_parenthesised_args(c, pool));
    VP_TRY_ASSIGN(s.object_id, parse_required_object(c, pool, kPropertySetMessage));
    return s;
  }
  VP_TRY(c.expect_token(TokenKind::Eq));
  const std::string_view display =
      c.at(TokenKind::Ident) ? c.current().text() : kSetExpressionDisplay;
  VP_TRY_ASSIGN(std::optional<ObjectId> object, parse_object_expression(c, pool));
  if (!object) {
    c.skip_to_statement_end();
    return unsupported_stmt(tree, unmodeled_set_message(name, display));
  }
  Stmt s = named_stmt(tree, StmtKind::SetVariable, name);
  s.object_id = *object;
  return s;
}

namespace {
Result<Stmt> parse_msgbox_arguments(ParserCursor& c, SyntaxTree& tree, bool parenthesised);
}  // namespace

Result<Stmt> parse_call(ParserCursor& c, SyntaxTree& tree) {
  VP_TRY(c.expect_keyword("call"));
  // Call .Add(x) inside With: the member's call, as written without Call.
  if (c.at(TokenKind::Dot)) return parse_with_member_statement(c, tree);
  VP_TRY_ASSIGN(std::string_view name, c.expect_identifier());
  ExprPool& pool = tree.exprs;
  // Call MsgBox("x", , "T") shows the message as the MsgBox statement does.
  if (name == "msgbox" && c.at(TokenKind::LParen)) {
    c.advance();
    VP_TRY_ASSIGN(Stmt s, parse_msgbox_arguments(c, tree, true));
    VP_TRY(c.expect_token(TokenKind::RParen));
    return s;
  }
  if (c.at(TokenKind::LParen)) {
    Stmt s = named_stmt(tree, StmtKind::ProcCall, name);
    VP_TRY_ASSIGN(s.list, parse_parenthesised_arguments(c, pool));
    return s;
  }
  if (c.at(TokenKind::Dot)) {
    c.advance();
    VP_TRY_ASSIGN(std::string_view member, c.expect_identifier());
    if (member == "add" || member == "remove") {
      return parse_add_remove_statement(c, tree, name, member);
    }
    Stmt s = named_stmt(tree, StmtKind::ObjectMethodCall, name);
    s.t[1] = pool.add_text(member);
    VP_TRY_ASSIGN(s.list, parse_call_arguments(c, pool));
    return s;
  }
  return named_stmt(tree, StmtKind::ProcCall, name);  // arguments without parentheses: not read
}

namespace {

// MsgBox's arguments, by position or by name (Prompt:=, Buttons:=, Title:=, HelpFile:=,
// Context:=), up to the statement's end or, when `parenthesised`, the closing parenthesis: the
// prompt in e[0], the others in the list, in the order written, evaluated when the statement runs
// and then unused; any but the prompt may be left out.
Result<Stmt> parse_msgbox_arguments(ParserCursor& c, SyntaxTree& tree, bool parenthesised) {
  static constexpr std::string_view kNames[] = {"prompt", "buttons", "title", "helpfile", "context"};
  Stmt s = make_stmt(StmtKind::MsgBox);
  const auto at_end = [&] { return parenthesised ? c.at(TokenKind::RParen) : at_statement_end(c); };
  bool named_seen = false;
  std::vector<ExprId> others;
  for (size_t position = 0; !at_end(); ++position) {
    if (c.at(TokenKind::Ident) && c.peek_is(1, TokenKind::ColonEq)) {
      const std::string name(c.current().text());
      if (std::find(std::begin(kNames), std::end(kNames), name) == std::end(kNames)) {
        return fail("Named argument not found: '" + name + "' (MsgBox)");
      }
      c.advance();
      c.advance();
      VP_TRY_ASSIGN(ExprId value, parse_expression(c, tree.exprs));
      if (name == "prompt") {
        s.e[0] = value;
      } else {
        others.push_back(value);
      }
      named_seen = true;
    } else if (named_seen) {
      return fail(std::string("MsgBox: a positional argument cannot follow a named one"));
    } else if (!c.at(TokenKind::Comma)) {
      VP_TRY_ASSIGN(ExprId value, parse_expression(c, tree.exprs));
      if (position == 0) {
        s.e[0] = value;
      } else {
        others.push_back(value);
      }
    }
    if (!c.at(TokenKind::Comma)) break;
    c.advance();
  }
  if (s.e[0] == kNoExpr) return fail(std::string("Argument not optional: MsgBox needs its Prompt"));
  const size_t mark = tree.exprs.id_mark();
  for (ExprId e : others) tree.exprs.push_id(e);
  s.list = tree.exprs.commit_ids(mark);
  return s;
}

}  // namespace

Result<Stmt> parse_msgbox(ParserCursor& c, SyntaxTree& tree) {
  VP_TRY(c.expect_keyword("msgbox"));
  return parse_msgbox_arguments(c, tree, false);
}

Result<Stmt> parse_debug_statement(ParserCursor& c, SyntaxTree& tree) {
  VP_TRY(c.expect_keyword("debug"));
  VP_TRY(c.expect_token(TokenKind::Dot));
  if (c.at_keyword("print")) {
    c.advance();
    Stmt s = make_stmt(StmtKind::DebugPrint);
    VP_TRY_ASSIGN(s.list, parse_debug_print_args(c, tree));
    return s;
  }
  if (c.at_keyword("assert")) {
    c.advance();
    Stmt s = make_stmt(StmtKind::DebugAssert);
    VP_TRY_ASSIGN(s.e[0], parse_expression(c, tree.exprs));
    return s;
  }
  c.skip_to_statement_end();
  return unsupported_stmt(tree, kUnknownDebugMemberMessage);
}

Result<IdRange> parse_debug_print_args(ParserCursor& c, SyntaxTree& tree) {
  ExprPool& pool = tree.exprs;
  const size_t mark = pool.id_mark();
  while (!at_statement_end(c)) {
    auto arg = parse_expression(c, pool);
    if (!arg) {
      pool.drop_ids(mark);
      return fail(std::move(arg.error()));
    }
    pool.push_id(*arg);
    // Items are separated by commas, or by semicolons (which the tokenizer drops) or nothing: such
    // an item prints right after the one before, which an omitted-argument mark before it says
    // (Debug.Print "Total:"; n).
    if (c.at(TokenKind::Comma)) {
      c.advance();
    } else if (!at_statement_end(c)) {
      pool.push_id(pool.leaf(ExprKind::OmittedArg));
    }
  }
  return pool.commit_ids(mark);
}

Result<Stmt> parse_sheets_statement(ParserCursor& c, SyntaxTree& tree) {
  c.advance();  // worksheets or sheets
  if (c.at(TokenKind::Dot)) {
    c.advance();
    if (c.at_keyword("add")) {
      VP_TRY_ASSIGN(ExprId added, parse_sheets_add(c, tree.exprs, true));
      // Worksheets.Add(...).Name = v and the like act on the new sheet.
      if (c.at(TokenKind::Dot)) return parse_sheet_statement(c, tree, added);
      Stmt s = make_stmt(StmtKind::SheetAdd);
      s.e[3] = added;
      return s;
    }
    VP_TRY_ASSIGN(std::string_view member, c.expect_identifier());
    c.skip_to_statement_end();
    return unsupported_stmt(tree, sheets_member_message(member));
  }
  VP_TRY_ASSIGN(ExprId sheet, parse_parenthesised_sheet_reference(c, tree.exprs));
  return parse_sheet_statement(c, tree, sheet);
}

Result<Stmt> parse_worksheet_function_statement(ParserCursor& c, SyntaxTree& tree) {
  Stmt s = named_stmt(tree, StmtKind::Assign, kWorksheetFunctionResultName);
  VP_TRY_ASSIGN(s.e[0], parse_worksheet_function_call(c, tree.exprs));
  return s;
}

}  // namespace vorpane
