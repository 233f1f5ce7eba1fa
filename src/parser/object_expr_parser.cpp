/*
 * Reads expressions that denote an object, such as a variable, a Range, a sheet or a New instance,
 * and stores them as ObjectNodes in an ExprPool. parse_object_expression guards the nesting depth,
 * parse_object_at picks a form by the leading token, and the root node then usually goes to
 * parse_member_steps or parse_range_suffixes. Those two wrap the base in a new node for each step,
 * linked through base_id, so the id returned is the last step of the chain. An empty optional
 * means the tokens form no object expression here, while an error means a form was begun and is
 * malformed.
 */
#include "parser/object_expr_parser.h"

#include "types/ascii.h"

#include "parser/expr_parser.h"
#include "parser/object_model_expr.h"
#include "parser/object_model_stmt_parser.h"
#include "parser/parse_try.h"

namespace vorpane {

namespace {

using MaybeObject = std::optional<ObjectId>;

constexpr MaybeObject kNone = std::nullopt;

// Slot t[0] takes the node's own name and t[1] the name of the object it is read from. An empty
// name leaves t[0] at its default.
ObjectId object_node(ExprPool& pool, ObjectExprKind kind, std::string_view name = {},
                     std::optional<std::string_view> object = std::nullopt) {
  ObjectNode n;
  n.kind = kind;
  if (!name.empty()) n.t[0] = pool.add_text(name);
  if (object) n.t[1] = pool.add_text(*object);
  return pool.add(n);
}

// At the "(" of "v(" or "v.Item(": one argument is the item v(k), any other count a call
// (`method` empty) or a method call.
Result<ObjectId> parse_item_or_call(ParserCursor& c, ExprPool& pool, std::string_view v,
                                    std::string_view method) {
  VP_TRY_ASSIGN(IdRange args, parse_parenthesised_arguments(c, pool));
  ObjectNode n;
  // v(3) gives an Item with the argument in e[0] and no list. v(1, 2) and v() keep their arguments
  // in list instead, with counts 2 and 0.
  if (args.count == 1) {
    n.kind = ObjectExprKind::Item;
    n.t[1] = pool.add_text(v);
    n.e[0] = pool.exprs(args)[0];
  } else if (method.empty()) {
    n.kind = ObjectExprKind::Call;
    n.t[0] = pool.add_text(v);
    n.list = args;
  } else {
    n.kind = ObjectExprKind::MethodCall;
    n.t[0] = pool.add_text(method);
    n.t[1] = pool.add_text(v);
    n.list = args;
  }
  return pool.add(n);
}

// "m" or "m(args)" after a dot, on the object `v` (absent: the With object).
Result<ObjectId> parse_member_or_method(ParserCursor& c, ExprPool& pool,
                                        std::optional<std::string_view> v) {
  // The current token must already be the identifier after the dot: it is consumed here without a
  // test, so callers check it first.
  std::string_view m = c.advance().text();
  ObjectNode n;
  n.t[0] = pool.add_text(m);
  if (v) n.t[1] = pool.add_text(*v);
  // A single argument stays a MethodCall here, unlike in parse_item_or_call.
  if (c.at(TokenKind::LParen)) {
    VP_TRY_ASSIGN(IdRange args, parse_parenthesised_arguments(c, pool));
    n.kind = ObjectExprKind::MethodCall;
    n.list = args;
  } else {
    n.kind = ObjectExprKind::Member;
  }
  return pool.add(n);
}

Result<MaybeObject> parse_union(ParserCursor& c, ExprPool& pool) {
  c.advance();
  VP_TRY(c.expect_token(TokenKind::LParen));
  // The parts gather on the pool's pending ids from this mark on, which lets a Union inside a part
  // use the same pool. After the mark, every way out must drop or commit the ids, or they would
  // leak into an enclosing list.
  const size_t mark = pool.id_mark();
  for (;;) {
    auto part = parse_object_expression(c, pool);
    if (!part || !*part) {
      pool.drop_ids(mark);
      if (!part) return fail(std::move(part.error()));
      return kNone;  // the tokens read so far stay consumed
    }
    pool.push_id(**part);
    if (c.at(TokenKind::Comma)) {
      c.advance();
      continue;
    }
    if (auto r = c.expect_token(TokenKind::RParen); !r) {
      pool.drop_ids(mark);
      return fail(std::move(r.error()));
    }
    break;
  }
  ObjectNode n;
  n.kind = ObjectExprKind::Union;
  n.list = pool.commit_ids(mark);
  // Only Areas and SpecialCells are read after a Union; any other member is left to the caller.
  return parse_range_suffixes(c, pool, pool.add(n));
}

// An identifier that is none of the words with forms of their own: a variable, its item, member
// or method result, or a call.
Result<MaybeObject> parse_variable_object(ParserCursor& c, ExprPool& pool) {
  std::string_view v = c.advance().text();
  if (c.at(TokenKind::Dot)) {
    const Token& next = c.peek(1);
    // This has to come before the general identifier test, which would turn both words into plain
    // Member or MethodCall nodes.
    if (next.is_word("areas") || next.is_word("specialcells")) {
      return parse_range_suffixes(c, pool, object_node(pool, ObjectExprKind::Variable, v));
    }
    // v.Item(k) gives the same node as v(k), but no further steps are read here, so a dot after
    // the closing parenthesis is left to the caller.
    if (next.is_word("item") && c.peek_is(2, TokenKind::LParen)) {
      c.advance();
      c.advance();
      return parse_item_or_call(c, pool, v, "item");
    }
    if (next.is(TokenKind::Ident)) {
      c.advance();
      if (is_screen_only_member(next.text())) return parse_member_or_method(c, pool, v);
      // The first member holds the variable by name in t[1], and later steps hang on it by
      // base_id. In ws.Range("A1").Offset(1, 0), the range node names ws and the offset node has
      // the range node as its base.
      VP_TRY_ASSIGN(ObjectId first, parse_member_or_method(c, pool, v));
      return parse_member_steps(c, pool, first, true);
    }
  }
  if (c.at(TokenKind::LParen)) {
    VP_TRY_ASSIGN(ObjectId element, parse_item_or_call(c, pool, v, {}));
    return parse_member_steps(c, pool, element, true);
  }
  return parse_range_suffixes(c, pool, object_node(pool, ObjectExprKind::Variable, v));
}

Result<MaybeObject> parse_object_at(ParserCursor& c, ExprPool& pool) {
  const Token& t = c.current();

  if (t.is(TokenKind::Dot)) {  // a member of the innermost With object
    // Nothing has been consumed yet, so the caller finds the cursor where it was.
    if (!c.peek_is(1, TokenKind::Ident)) return kNone;
    c.advance();
    if (c.at_keyword("item") && c.peek_is(1, TokenKind::LParen)) {
      c.advance();
      c.advance();
      VP_TRY_ASSIGN(ExprId index, parse_expression(c, pool));
      VP_TRY(c.expect_token(TokenKind::RParen));
      // With t[1] left unset, the Item belongs to the With object. Just one index is read, so a
      // comma after it fails at the closing parenthesis above.
      ObjectNode n;
      n.kind = ObjectExprKind::Item;
      n.e[0] = index;
      return pool.add(n);
    }
    // .Range("A1").Offset(1, 0): the steps after the With object's member, as after a variable's.
    if (is_screen_only_member(c.current().text())) return parse_member_or_method(c, pool, std::nullopt);
    VP_TRY_ASSIGN(ObjectId first, parse_member_or_method(c, pool, std::nullopt));
    return parse_member_steps(c, pool, first, true);
  }
  if (!t.is(TokenKind::Ident)) return kNone;

  const std::string_view w = t.text();
  if (w == "new") {
    c.advance();
    if (c.at_keyword("scripting") && c.peek_is(1, TokenKind::Dot) && c.keyword_at(2, "dictionary")) {
      c.advance();
      c.advance();
      c.advance();
      return object_node(pool, ObjectExprKind::NewDictionary);
    }
    // New VBA.Collection is the Collection.
    if (c.at_keyword("vba") && c.peek_is(1, TokenKind::Dot) && c.keyword_at(2, "collection")) {
      // Stepping over the qualifier leaves the cursor on "collection", which the next test then
      // takes.
      c.advance();
      c.advance();
    }
    if (c.at_keyword("collection")) {
      c.advance();
      return object_node(pool, ObjectExprKind::NewCollection);
    }
    // Any other name is taken as a class, so an unqualified New Dictionary gives a NewClass named
    // "dictionary".
    VP_TRY_ASSIGN(std::string_view class_name, c.expect_identifier());
    return object_node(pool, ObjectExprKind::NewClass, class_name);
  }
  if (w == "range") {
    c.advance();
    VP_TRY_ASSIGN(std::string address, parse_range_address(c));
    // Suffixes are read before the "(" test, so in Range("A1:B4").Areas(1)(2) the index 2 applies
    // to the area and not to the whole range.
    VP_TRY_ASSIGN(ObjectId range, parse_range_suffixes(c, pool, object_node(pool, ObjectExprKind::Range, address)));
    if (c.at(TokenKind::LParen)) {
      // Set r = Range("A1")(2), With Range("B2:D4")(2, 1): the range's default member, Item.
      VP_TRY_ASSIGN(IdRange args, parse_parenthesised_arguments(c, pool));
      range = sheet_member_call_object(pool, range, "item", args);
    }
    return parse_member_steps(c, pool, range, true);
  }
  if (w == "union") return parse_union(c, pool);
  // Set wf = Application.WorksheetFunction: the object itself, which a variable then holds.
  if (w == "application" && c.peek_is(1, TokenKind::Dot) && c.keyword_at(2, "worksheetfunction") &&
      !c.peek_is(3, TokenKind::Dot)) {
    // The cursor moves to "worksheetfunction" while w still holds "application". The word tests
    // below therefore do not match, and parse_variable_object makes a Variable of that name.
    c.advance();
    c.advance();
  }
  // Application.Union(...) is the Union every module reaches without the qualifier.
  if (w == "application" && c.peek_is(1, TokenKind::Dot) && c.keyword_at(2, "union") && c.peek_is(3, TokenKind::LParen)) {
    c.advance();
    c.advance();
    return parse_union(c, pool);
  }
  if (w == "cells" && c.peek_is(1, TokenKind::LParen)) {
    // Set r = Cells(2, 3)[.Offset(...)]: the cell of the active sheet.
    c.advance();
    // The count has to be known before anything is consumed, because a lone index and a row and
    // column pair go to different parsers.
    if (one_argument_ahead(c)) {
      // Set r = Cells(5): the fifth cell of the active sheet, counted along the rows.
      VP_TRY_ASSIGN(IdRange args, parse_parenthesised_arguments(c, pool));
      const ObjectId sheet = object_root(pool, ObjectExprKind::Member, "activesheet", std::string_view("thisworkbook"));
      return parse_member_steps(c, pool, sheet_member_call_object(pool, sheet, "cells", args), true);
    }
    VP_TRY_ASSIGN(CellArgs at, parse_cell_args(c, pool));
    return parse_member_steps(c, pool, active_sheet_cells_object(pool, at.row, at.col), true);
  }
  if (w == "cells") {
    // Set r = Cells, Set f = Cells.Find(...): every cell of the active sheet.
    c.advance();
    return parse_member_steps(c, pool, active_sheet_all_cells_object(pool), true);
  }
  if ((w == "rows" || w == "columns") && c.peek_is(1, TokenKind::LParen)) {
    // Set r = Columns(2): the line of the active sheet, as ActiveSheet.Columns(2) is.
    c.advance();
    VP_TRY_ASSIGN(IdRange args, parse_parenthesised_arguments(c, pool));
    return parse_member_steps(c, pool, active_sheet_line_object(pool, w, args), true);
  }
  // ThisWorkbook.Worksheets.Add is Worksheets.Add: there is one workbook.
  if ((w == "thisworkbook" || w == "activeworkbook") && c.peek_is(1, TokenKind::Dot) &&
      (c.keyword_at(2, "worksheets") || c.keyword_at(2, "sheets")) && c.peek_is(3, TokenKind::Dot) &&
      c.keyword_at(4, "add")) {
    c.advance();
    c.advance();
  }
  // The cursor is asked rather than w, which still holds the workbook word when the branch above
  // has stepped over it.
  if (c.at_keyword("worksheets") || c.at_keyword("sheets")) {
    VP_TRY_ASSIGN(std::string_view method, c.expect_identifier());
    ExprId sheet = kNoExpr;
    if (c.at(TokenKind::Dot) && c.keyword_at(1, "add")) {
      // The sheet Add makes, as Worksheets(...) of it.
      c.advance();
      VP_TRY_ASSIGN(sheet, parse_sheets_add(c, pool, false));
      // Sheets.Add and Worksheets.Add end up as the same node, whichever word was written.
      method = "worksheets";
    } else {
      VP_TRY_ASSIGN(sheet, parse_parenthesised_sheet_reference(c, pool));
    }
    // ThisWorkbook.Worksheets("Data") without Add comes through parse_variable_object as a
    // MethodCall with these same two names, so both spellings share one shape.
    ObjectNode n;
    n.kind = ObjectExprKind::MethodCall;
    n.t[0] = pool.add_text(method);
    n.t[1] = pool.add_text("thisworkbook");
    size_t mark = pool.id_mark();
    pool.push_id(sheet);
    n.list = pool.commit_ids(mark);
    // Worksheets("Data").Range("A1") is reached as ActiveSheet.Range("A1") is.
    return parse_member_steps(c, pool, pool.add(n), true);
  }
  // CreateObject("Scripting.Dictionary") makes an in-process Dictionary like New; every other
  // ProgID (and GetObject) reaches outside the VM and is left to the external-effect refusal.
  if (w == "createobject" && c.peek_is(1, TokenKind::LParen) && c.peek_is(2, TokenKind::Str) &&
      ascii_iequals(c.peek(2).text(), "scripting.dictionary") && c.peek_is(3, TokenKind::RParen)) {
    // The four tokens are the word, the "(", the string and the ")".
    for (int i = 0; i < 4; ++i) c.advance();
    return object_node(pool, ObjectExprKind::NewDictionary);
  }
  // Without this test, parse_variable_object would read CreateObject("X") as item "X" of a
  // variable called createobject.
  if ((w == "createobject" || w == "getobject") && c.peek_is(1, TokenKind::LParen)) return kNone;
  return parse_variable_object(c, pool);
}

// A chain of members grows in a loop, not by recursion, so the nesting guard does not limit it;
// the node's height does. A height equal to the limit still passes.
Result<ObjectId> bounded(const ExprPool& pool, ObjectId id) {
  if (pool.object(id).height > kMaxExprHeight) return fail(expr_too_deep_message());
  return id;
}

}  // namespace

Result<std::optional<ObjectId>> parse_object_expression(ParserCursor& c, ExprPool& pool) {
  VP_TRY(c.enter_nesting());  // Union parts recurse
  NestingScope scope(c);
  VP_TRY_ASSIGN(MaybeObject result, parse_object_at(c, pool));
  // This also covers roots that went through no step loop, such as a call with deeply built
  // arguments.
  if (result) VP_TRY(bounded(pool, *result));
  return result;
}

ObjectId object_root(ExprPool& pool, ObjectExprKind kind, std::string_view name, std::optional<std::string_view> object,
                     IdRange args) {
  ObjectNode n;
  n.kind = kind;
  if (!name.empty()) n.t[0] = pool.add_text(name);
  if (object) n.t[1] = pool.add_text(*object);
  n.list = args;
  return pool.add(n);
}

// For a name and arguments already read, this follows the rule of parse_item_or_call: one argument
// makes an Item, any other count a Call.
ObjectId element_object(ExprPool& pool, std::string_view name, IdRange args) {
  if (args.count == 1) {
    ObjectNode n;
    n.kind = ObjectExprKind::Item;
    n.t[1] = pool.add_text(name);
    n.e[0] = pool.exprs(args)[0];
    return pool.add(n);
  }
  return object_root(pool, ObjectExprKind::Call, name, std::nullopt, args);
}

Result<ObjectId> parse_member_steps(ParserCursor& c, ExprPool& pool, ObjectId base, bool stop_at_screen_members) {
  while (c.at(TokenKind::Dot) && c.peek_is(1, TokenKind::Ident)) {
    // The test looks past the dot without consuming it, so the caller can still read the
    // screen-only member itself.
    if (stop_at_screen_members && is_screen_only_member(c.peek(1).text())) break;
    // Areas and SpecialCells keep their own nodes.
    if (c.keyword_at(1, "areas") || c.keyword_at(1, "specialcells")) {
      // The loop in parse_range_suffixes starts on the same words tested here, so it consumes at
      // least one suffix and this loop moves on.
      VP_TRY_ASSIGN(base, parse_range_suffixes(c, pool, base));
      continue;
    }
    c.advance();
    ObjectNode n;
    n.t[0] = pool.add_text(c.advance().text());
    n.base_id = base;
    if (c.at(TokenKind::LParen)) {
      VP_TRY_ASSIGN(n.list, parse_parenthesised_arguments(c, pool));
      n.kind = ObjectExprKind::MethodCall;
    } else {
      n.kind = ObjectExprKind::Member;
    }
    // Checking at each step makes an overlong chain fail as soon as it passes the limit.
    VP_TRY_ASSIGN(base, bounded(pool, pool.add(n)));
  }
  return base;
}

Result<ExprId> parse_object_member_read(ParserCursor& c, ExprPool& pool, ObjectId base) {
  VP_TRY_ASSIGN(ObjectId chain, parse_member_steps(c, pool, base));
  // With no step after it, the chain is the base itself.
  return pool.object_member(chain);
}

Result<ObjectId> parse_range_suffixes(ParserCursor& c, ExprPool& pool, ObjectId base) {
  while (c.at(TokenKind::Dot) && (c.keyword_at(1, "areas") || c.keyword_at(1, "specialcells"))) {
    c.advance();
    // The loop condition admits just two words, so anything but "areas" is "specialcells".
    const bool areas = c.advance().is_word("areas");
    VP_TRY(c.expect_token(TokenKind::LParen));
    ObjectNode n;
    n.base_id = base;
    if (areas) {
      VP_TRY_ASSIGN(n.e[0], parse_expression(c, pool));
      n.kind = ObjectExprKind::Areas;
    } else {
      // Argument names are skipped and position decides: SpecialCells(Type:=2, Value:=1) and
      // SpecialCells(2, 1) both put 2 in e[0] and 1 in e[1]. Without a second argument, e[1] keeps
      // its default.
      if (c.at_keyword("type") && c.peek_is(1, TokenKind::ColonEq)) {
        c.advance();
        c.advance();
      }
      VP_TRY_ASSIGN(n.e[0], parse_expression(c, pool));
      if (c.at(TokenKind::Comma)) {
        c.advance();
        if (c.at_keyword("value") && c.peek_is(1, TokenKind::ColonEq)) {
          c.advance();
          c.advance();
        }
        VP_TRY_ASSIGN(n.e[1], parse_expression(c, pool));
      }
      n.kind = ObjectExprKind::SpecialCells;
    }
    VP_TRY(c.expect_token(TokenKind::RParen));
    VP_TRY_ASSIGN(base, bounded(pool, pool.add(n)));
  }
  return base;
}

}  // namespace vorpane
