/*
 * Turns references to the Excel object model inside a value expression (Cells, Range, Worksheets,
 * Workbooks, Application, Err, New) into nodes of the expression pool. parse_object_model_primary
 * picks a reader by the current word. Readers such as those of Cells and Range peek ahead to
 * choose between a compact node for a few fixed shapes and a chain of object nodes that
 * parse_object_member_read finishes. Peeking comes before consuming because the readers never move
 * the cursor back. Argument lists share the pool's pending id list: take a mark, push the ids,
 * then commit them, or drop them on failure.
 */
#include "parser/object_model_expr.h"

#include "parser/expr_parser.h"
#include "parser/object_expr_parser.h"
#include "parser/parse_try.h"
#include "parser/refused_syntax.h"
#include "types/unicode_case.h"

#include <fmt/format.h>

#include <algorithm>

namespace vorpane {

std::string sheet_reference_message(std::string_view found) {
  return fmt::format("expected a sheet name or index, found {}", found);
}

std::string unknown_xl_dir_message(std::string_view word) {
  return fmt::format("unknown xl_dir: {}", word);
}

std::string cells_property_message(std::string_view property) {
  return fmt::format("unexpected property after Cells(...): {}", property);
}

std::string range_property_message(std::string_view property) {
  return fmt::format("unexpected property after Range(...): {}", property);
}

std::string sheet_property_message(std::string_view property) {
  return fmt::format("unexpected property after sheet reference: {}", property);
}

std::string workbooks_member_message(std::string_view found) {
  return fmt::format("expected Worksheets(...)/Sheets(...) after Workbooks(...), found {}", found);
}

// Upper-cases the address, so that Range("a1") and Range("A1") leave the same text in their nodes.
std::string range_address_text(std::string_view address) { return unicode_to_upper(address); }

namespace {

// The words are compared in lower case here and throughout the parsers below, so they need the
// token's folded text; messages that show the source spelling take it from name_as_written
// instead.
bool is_value_property(std::string_view p) { return p == "value" || p == "value2"; }

// The property a Range(...) read names, if it is one the read supports; Value2, which reads a Date
// as its serial, is read as a member of the range object.
std::optional<RangeReadProperty> range_read_property(std::string_view p) {
  if (p == "value") return RangeReadProperty::Value;
  if (p == "formula") return RangeReadProperty::Formula;
  if (p == "text") return RangeReadProperty::Text;
  if (p == "count") return RangeReadProperty::Count;
  return std::nullopt;
}

// `args` has to be committed already: the node stores the range, not the ids. Built-in reads with
// no node kind of their own also go through here, told apart by the call's name.
ExprId call_node(ExprPool& pool, std::string_view name, IdRange args) {
  ExprNode n;
  n.kind = ExprKind::Call;
  n.t[0] = pool.add_text(name);
  n.list = args;
  return pool.add(n);
}

// A call with at most one argument (`arg` may be kNoExpr).
ExprId synthetic_call(ExprPool& pool, std::string_view name, ExprId arg = kNoExpr) {
  // Mark and commit enclose the push, so with kNoExpr the committed range is empty and the call
  // has no arguments.
  size_t mark = pool.id_mark();
  if (arg != kNoExpr) pool.push_id(arg);
  return call_node(pool, name, pool.commit_ids(mark));
}

// Serves both as a lookahead test and as the conversion, so parse_cells_read cannot accept a
// direction word while peeking that it then fails to convert.
std::optional<uint8_t> xl_direction(std::string_view word) {
  if (word == "xlup") return static_cast<uint8_t>(XlDirection::Up);
  if (word == "xldown") return static_cast<uint8_t>(XlDirection::Down);
  if (word == "xltoleft") return static_cast<uint8_t>(XlDirection::ToLeft);
  if (word == "xltoright") return static_cast<uint8_t>(XlDirection::ToRight);
  return std::nullopt;
}

}  // namespace

// Sorts the arguments of a Find call into one slot per entry of kCellsFindParameters, whatever
// order they were written in; a slot left at kNoExpr was not given. What is slot 0 and is
// required. In Find("x", What:="y") the first argument fills slot 0 by position and the second
// finds slot 0 taken, which is the "given twice" error.
Result<std::array<ExprId, kCellsFindParameters.size()>> find_argument_slots(const ExprPool& pool,
                                                                           std::span<const ExprId> args,
                                                                           std::string_view object) {
  std::array<ExprId, kCellsFindParameters.size()> slots;
  slots.fill(kNoExpr);
  for (size_t i = 0; i < args.size(); ++i) {
    const ExprNode& node = pool.expr(args[i]);
    // The position counts the arguments before it, named ones included: an unnamed argument at
    // index 2 goes to slot 2 even if index 1 was named.
    size_t slot = i;
    ExprId value = args[i];
    if (node.kind == ExprKind::NamedArg) {
      const std::string_view name = pool.text(node.t[0]);
      const auto* at = std::find(kCellsFindParameters.begin(), kCellsFindParameters.end(), name);
      if (at == kCellsFindParameters.end()) return fail(fmt::format("{}.Find has no argument named '{}'", object, name));
      slot = static_cast<size_t>(at - kCellsFindParameters.begin());
      value = node.value();
    } else if (i >= kCellsFindParameters.size()) {
      return fail(fmt::format("{}.Find takes at most {} arguments", object, kCellsFindParameters.size()));
    }
    // An omitted argument leaves its slot free, so a later named argument may still fill it. The
    // limit on the number of arguments was tested before this, so an omitted one beyond the last
    // parameter is still an error.
    if (pool.expr(value).kind == ExprKind::OmittedArg) continue;
    if (slots[slot] != kNoExpr) return fail(fmt::format("{}.Find: argument '{}' given twice", object, kCellsFindParameters[slot]));
    slots[slot] = value;
  }
  // Tested after the loop because What may be given by name at a later position.
  if (slots[0] == kNoExpr) return fail(fmt::format("{}.Find requires its What argument", object));
  return slots;
}

namespace {

// Cells.Find(...).Row or .Column and nothing after it, at the Dot after cells: the search's own
// read, its arguments kept in Find's order (an absent one as an omitted argument) so that every one
// Excel takes is honoured rather than dropped. Any other use of Cells.Find reads the Range it gives.
bool cells_find_line_ahead(const ParserCursor& c) {
  if (!c.keyword_at(1, "find") || !c.peek_is(2, TokenKind::LParen)) return false;
  // Offsets count from the dot. In .Find("x").Row the list opens at 2 and closes at 4, so `past`
  // is 5, the second dot; Row is at 6, and the token at 7 must be neither a dot nor "(".
  const size_t past = past_argument_list(c, 2);
  return c.peek_is(past, TokenKind::Dot) && (c.keyword_at(past + 1, "row") || c.keyword_at(past + 1, "column")) &&
         !c.peek_is(past + 2, TokenKind::Dot) && !c.peek_is(past + 2, TokenKind::LParen);
}

// Relies on cells_find_line_ahead having accepted the tokens: the word after the list is then Row
// or Column, so testing for "row" alone settles which one it is.
Result<ExprId> parse_cells_find(ParserCursor& c, ExprPool& pool) {
  c.advance();  // the dot
  VP_TRY(c.expect_keyword("find"));
  VP_TRY_ASSIGN(IdRange given, parse_parenthesised_arguments(c, pool));
  VP_TRY_ASSIGN(auto slots, find_argument_slots(pool, pool.exprs(given), "Cells"));
  VP_TRY(c.expect_token(TokenKind::Dot));
  VP_TRY_ASSIGN(std::string_view q, c.expect_identifier());
  // A second list is built because the given arguments are committed in source order, while the
  // node keeps one entry per parameter in slot order. Its length is therefore the same for every
  // search.
  const size_t mark = pool.id_mark();
  for (const ExprId slot : slots) pool.push_id(slot == kNoExpr ? pool.leaf(ExprKind::OmittedArg) : slot);
  ExprNode n;
  n.kind = ExprKind::CellsFind;
  n.list = pool.commit_ids(mark);
  // Set for Row. CellsEnd uses the same field the other way round, set for Column, so a reader of
  // `flag` has to know the node's kind first.
  n.flag = q == "row";
  return pool.add(n);
}

// At a Dot: a name follows with neither a further member nor an argument list after it.
bool property_alone_follows(const ParserCursor& c) {
  return c.peek_is(1, TokenKind::Ident) && !c.peek_is(2, TokenKind::Dot) && !c.peek_is(2, TokenKind::LParen);
}

// At the Dot after Range("a"): .Value/.Formula/.Text/.Count alone, or .Offset(r, c).Value alone,
// which have reads of their own; anything else is a member chain.
bool range_read_shape_follows(const ParserCursor& c) {
  // The word is looked at only after property_alone_follows, so Range("a").Value.X or
  // Range("a").Value(1) does not count as a plain read.
  if (property_alone_follows(c) && range_read_property(c.peek(1).text())) return true;
  if (!c.keyword_at(1, "offset") || !c.peek_is(2, TokenKind::LParen)) return false;
  // The offset read of its own takes both offsets by position; Offset(1), Offset(, 2) and
  // Offset(RowOffset:=1) are read as a member chain, which binds them as Excel does.
  if (!two_positional_arguments_ahead(c, 2)) return false;
  // In .Offset(1, 2).Value the list runs from 2 to 6, so `at` is 7, the second dot, and Value is
  // at 8. A dot or "(" at 9 makes it a longer chain.
  const size_t at = past_argument_list(c, 2);
  return c.peek_is(at, TokenKind::Dot) && c.keyword_at(at + 1, "value") && !c.peek_is(at + 2, TokenKind::Dot) &&
         !c.peek_is(at + 2, TokenKind::LParen);
}

// A step of a member chain: `member` of the object `base`, with `args` for a MethodCall.
ObjectId step_node(ExprPool& pool, ObjectExprKind kind, std::string_view member, ObjectId base, IdRange args = {}) {
  ObjectNode n;
  n.kind = kind;
  n.t[0] = pool.add_text(member);
  n.base_id = base;
  n.list = args;
  return pool.add(n);
}

// The one place that spells out the active sheet as an object. Unqualified Cells and Rows and an
// explicit ActiveSheet all come through here, so they produce the same root.
ObjectId active_sheet_object(ExprPool& pool) {
  return object_root(pool, ObjectExprKind::Member, "activesheet", std::string_view("thisworkbook"));
}

// Cells(r, c) of the sheet object `sheet`.
ObjectId cells_object(ExprPool& pool, ObjectId sheet, const CellArgs& at) {
  // Row goes before column, as the arguments of a Cells(r, c) call stand; both expressions are in
  // the pool already and just their ids are listed.
  const size_t mark = pool.id_mark();
  pool.push_id(at.row);
  pool.push_id(at.col);
  return step_node(pool, ObjectExprKind::MethodCall, "cells", sheet, pool.commit_ids(mark));
}

}  // namespace

// Cells without a list is a Member step, whereas Cells with arguments is a MethodCall; the two
// differ by kind and not by an empty list.
ObjectId active_sheet_all_cells_object(ExprPool& pool) {
  return step_node(pool, ObjectExprKind::Member, "cells", active_sheet_object(pool));
}

ObjectId active_sheet_line_object(ExprPool& pool, std::string_view member, IdRange args) {
  return sheet_member_call_object(pool, active_sheet_object(pool), member, args);
}

ObjectId active_sheet_cells_object(ExprPool& pool, ExprId row, ExprId col) {
  return cells_object(pool, active_sheet_object(pool), CellArgs{row, col});
}

ObjectId sheet_cells_object(ExprPool& pool, ObjectId sheet, ExprId row, ExprId col) {
  return cells_object(pool, sheet, CellArgs{row, col});
}

ObjectId sheet_member_object(ExprPool& pool, ObjectId sheet, std::string_view member) {
  return step_node(pool, ObjectExprKind::Member, member, sheet);
}

ObjectId sheet_member_call_object(ExprPool& pool, ObjectId sheet, std::string_view member, IdRange args) {
  return step_node(pool, ObjectExprKind::MethodCall, member, sheet, args);
}

// The address becomes a string literal argument of a "range" call on the sheet. An unqualified
// range differs: object_root with kind Range carries the address as the node's name.
ObjectId sheet_range_object(ExprPool& pool, ObjectId sheet, std::string_view address) {
  const size_t mark = pool.id_mark();
  pool.push_id(pool.str_literal(address));
  return step_node(pool, ObjectExprKind::MethodCall, "range", sheet, pool.commit_ids(mark));
}

// Converts a sheet held as a value expression into the root of a member chain. The active sheet
// and a worksheet variable have roots of their own; whatever else comes in, such as the 2 of
// Worksheets(2) or the call made for Sheets.Add, becomes the argument of a "worksheets" call on
// thisworkbook.
std::optional<ObjectId> sheet_object(ExprPool& pool, ExprId sheet) {
  const ExprNode& n = pool.expr(sheet);
  if (n.kind == ExprKind::ActiveSheetName) return active_sheet_object(pool);
  if (n.kind == ExprKind::WorksheetVar) {
    const std::string name(pool.text(n.name()));  // the pool's texts move as it grows
    return object_root(pool, ObjectExprKind::Variable, name);
  }
  // A sheet reached through Workbooks(...) gets no object form. Callers must handle the empty
  // result; parse_sheet_property then goes on with the reads it has node kinds for and fails on
  // the rest.
  if (n.kind == ExprKind::WorkbookSheetRef) return std::nullopt;
  const size_t mark = pool.id_mark();
  pool.push_id(sheet);
  return object_root(pool, ObjectExprKind::MethodCall, "worksheets", std::string_view("thisworkbook"),
                     pool.commit_ids(mark));
}

Result<ExprId> parse_sheet_reference(ParserCursor& c, ExprPool& pool) {
  const Token& t = c.current();
  // Tested before parsing, so that Worksheets() is reported as a missing sheet name or index and
  // not as a general expression error.
  if (t.is(TokenKind::RParen) || t.is(TokenKind::Comma) || at_statement_end(c)) return fail(sheet_reference_message(c.shown_current()));
  // A name, a position, or any expression giving one (Worksheets(i), Sheets(prefix & n)).
  return parse_expression(c, pool);
}

Result<ExprId> parse_parenthesised_sheet_reference(ParserCursor& c, ExprPool& pool) {
  VP_TRY(c.expect_token(TokenKind::LParen));
  VP_TRY_ASSIGN(ExprId sheet, parse_sheet_reference(c, pool));
  VP_TRY(c.expect_token(TokenKind::RParen));
  return sheet;
}

Result<std::string_view> parse_parenthesised_text(ParserCursor& c) {
  VP_TRY(c.expect_token(TokenKind::LParen));
  VP_TRY_ASSIGN(std::string_view text, c.expect_string_literal());
  VP_TRY(c.expect_token(TokenKind::RParen));
  return text;
}

Result<std::string_view> parse_range_literal(ParserCursor& c) {
  VP_TRY(c.expect_token(TokenKind::LParen));
  // The string token's source text separates the two spellings: the bracket form starts with '[',
  // the quoted form does not. This check must precede the general one below, which would otherwise
  // answer with the message about text literals.
  if (c.at(TokenKind::Str) && !c.peek_is(1, TokenKind::RParen) && c.written(c.position()).starts_with('[')) {
    // [A1 without its "]": the short form's tokens stop after the text.
    c.advance();
    return fail(fmt::format("expected ']', found {}", c.shown_current()));
  }
  // Looks at the string and the ")" together, so Range("A" & n) is refused for not being a plain
  // literal and not for a missing parenthesis.
  if (!c.at(TokenKind::Str) || !c.peek_is(1, TokenKind::RParen)) return fail(std::string(kRangeTextLiteralMessage));
  const std::string_view text = c.advance().text();
  c.advance();
  return text;
}

// Returns an owned string, because upper-casing makes new text instead of a view of the token.
Result<std::string> parse_range_address(ParserCursor& c) {
  VP_TRY_ASSIGN(std::string_view address, parse_range_literal(c));
  return range_address_text(address);
}

// Requires both arguments. Where a shorter list is legal, callers test with one_argument_ahead or
// two_positional_arguments_ahead first, since Cells(5) would fail here at the missing comma.
Result<CellArgs> parse_cell_args(ParserCursor& c, ExprPool& pool) {
  VP_TRY(c.expect_token(TokenKind::LParen));
  VP_TRY_ASSIGN(ExprId row, parse_expression(c, pool));
  VP_TRY(c.expect_token(TokenKind::Comma));
  VP_TRY_ASSIGN(ExprId col, parse_expression(c, pool));
  VP_TRY(c.expect_token(TokenKind::RParen));
  return CellArgs{row, col};
}

// Expects the cursor at Rows or Columns: a word other than "rows" is handled as "columns". With an
// argument list it becomes an object of the active sheet; without one, .Count is the accepted
// member and yields a leaf with no operands.
Result<ExprId> parse_rows_columns_count(ParserCursor& c, ExprPool& pool) {
  const bool rows = c.at_keyword("rows");
  if (c.peek_is(1, TokenKind::LParen)) {
    // Rows(2).Address, Columns("B:C").Hidden: the members of the active sheet's lines.
    const std::string_view member = c.advance().text();
    VP_TRY_ASSIGN(IdRange args, parse_parenthesised_arguments(c, pool));
    return parse_object_member_read(c, pool, sheet_member_call_object(pool, active_sheet_object(pool), member, args));
  }
  VP_TRY(c.expect_keyword(rows ? "rows" : "columns"));
  VP_TRY(c.expect_token(TokenKind::Dot));
  VP_TRY(c.expect_keyword("count"));
  return pool.leaf(rows ? ExprKind::RowsCount : ExprKind::ColumnsCount);
}

// Called at the "(" that follows a range object. The list is passed whatever its length, so
// Range("A1:C3")(2, 1) becomes item(2, 1) and Cells(5) becomes item(5), each with the range as its
// base.
Result<ExprId> parse_default_item_read(ParserCursor& c, ExprPool& pool, ObjectId range) {
  ObjectNode item;
  item.kind = ObjectExprKind::MethodCall;
  item.t[0] = pool.add_text("item");
  item.base_id = range;
  VP_TRY_ASSIGN(item.list, parse_parenthesised_arguments(c, pool));
  return parse_object_member_read(c, pool, pool.add(item));
}

Result<ExprId> parse_cells_read(ParserCursor& c, ExprPool& pool) {
  VP_TRY(c.expect_keyword("cells"));
  // Has to come before parse_cell_args, which insists on a second argument.
  if (one_argument_ahead(c)) {
    // Cells(n): the n-th cell of the sheet, counted along the rows (Cells.Item(n)).
    return parse_default_item_read(c, pool, active_sheet_all_cells_object(pool));
  }
  if (c.at(TokenKind::Dot)) {
    if (cells_find_line_ahead(c)) return parse_cells_find(c, pool);
    // Cells.Find(...).Address, Cells.Find(...) Is Nothing, Cells.Count: members of every cell of
    // the active sheet as a Range.
    return parse_object_member_read(c, pool, active_sheet_all_cells_object(pool));
  }

  // The arguments are parsed before the node kind is known; the two ids then go either into this
  // node or into a Cells object. Nothing after this may parse them again, as the cursor is past
  // the list.
  VP_TRY_ASSIGN(CellArgs at, parse_cell_args(c, pool));
  ExprNode n;
  n.e[0] = at.row;
  n.e[1] = at.col;
  if (!c.at(TokenKind::Dot)) {
    // Cells(r, c) read as a value is its default member, Value.
    n.kind = ExprKind::CellsRead;
    return pool.add(n);
  }
  // Cells(r, c).Value: the same read, marked as naming the value (TypeName sees the value, not
  // the Range); Value2 is read as a member of the cell.
  const bool value_alone = c.keyword_at(1, "value") && !c.peek_is(2, TokenKind::Dot) &&
                           !c.peek_is(2, TokenKind::LParen);
  // Cells(r, c).End(xlUp).Row or .Column and nothing after: the edge search's own read. Any other
  // chain through End (.Offset, .Address, ...) reads the landing cell as a Range.
  const bool end_line_alone = c.keyword_at(1, "end") && c.peek_is(2, TokenKind::LParen) &&
                              c.peek_is(3, TokenKind::Ident) && xl_direction(c.peek(3).text()) &&
                              c.peek_is(4, TokenKind::RParen) && c.peek_is(5, TokenKind::Dot) &&
                              (c.keyword_at(6, "row") || c.keyword_at(6, "column")) &&
                              !c.peek_is(7, TokenKind::Dot) && !c.peek_is(7, TokenKind::LParen);
  // In .End(xlUp).Row the direction is at 3, Row at 6, and 7 must not continue the chain.
  // .End(d).Row with a variable d fails the direction test and goes this way, as do .Value2 and
  // .Value followed by a further member.
  if (!value_alone && !end_line_alone) {
    // Any other member: the cell as a Range object of the active sheet, then its members.
    return parse_object_member_read(c, pool, cells_object(pool, active_sheet_object(pool), at));
  }
  // Just the two accepted shapes get this far, so the next word is Value or End. The failures
  // below are a backstop that keeps this part in step with the lookahead: a shape added above
  // needs its own branch here.
  c.advance();
  VP_TRY_ASSIGN(std::string_view p, c.expect_identifier());
  if (p == "value") {
    n.kind = ExprKind::CellsRead;
    // CellsRead has no direction, so the field carries the mark that .Value was written; a bare
    // Cells(r, c) leaves it at its initial value.
    n.direction = kCellsReadValueNamed;
    return pool.add(n);
  }
  if (p != "end") return fail(cells_property_message(p));
  VP_TRY(c.expect_token(TokenKind::LParen));
  VP_TRY_ASSIGN(std::string_view d, c.expect_identifier());
  std::optional<uint8_t> direction = xl_direction(d);
  if (!direction) return fail(unknown_xl_dir_message(d));
  VP_TRY(c.expect_token(TokenKind::RParen));
  VP_TRY(c.expect_token(TokenKind::Dot));
  VP_TRY_ASSIGN(std::string_view q, c.expect_identifier());
  n.kind = ExprKind::CellsEnd;
  n.direction = *direction;
  // Set for Column, the reverse of CellsFind.
  n.flag = q != "row";
  return pool.add(n);
}

// Accepts a literal address. From there the next token decides: "(" reads an item, no dot gives a
// plain range call, and a dot leads to a compact read or to a member chain.
Result<ExprId> parse_range_read(ParserCursor& c, ExprPool& pool) {
  VP_TRY(c.expect_keyword("range"));
  VP_TRY_ASSIGN(std::string address, parse_range_address(c));
  if (c.at(TokenKind::LParen)) {
    // Range("A1:C3")(2, 1): the range's default member, Item(2, 1).
    return parse_default_item_read(c, pool, object_root(pool, ObjectExprKind::Range, address));
  }
  if (!c.at(TokenKind::Dot)) return synthetic_call(pool, kRangeCall, pool.str_literal(address));
  // The offset read of its own takes one cell; the offset of a block is the block's values.
  const bool offset_of_block = c.keyword_at(1, "offset") && address.find_first_of(":,") != std::string::npos;
  // A ':' or ',' in the address means more than one cell. Range("A1").Offset(1, 0).Value gets the
  // compact node, while Range("A1:B2").Offset(1, 0).Value goes through the member chain although
  // its tokens have the same shape.
  if (!range_read_shape_follows(c) || offset_of_block) {
    return parse_object_member_read(c, pool, object_root(pool, ObjectExprKind::Range, address));
  }
  c.advance();
  VP_TRY_ASSIGN(std::string_view p, c.expect_identifier());
  // Range("a1").Formula ends here as a RangeRead whose text is "A1" and whose `direction` holds
  // RangeReadProperty::Formula. The field is the property for this node kind, not a direction.
  if (const auto property = range_read_property(p)) {
    ExprNode n;
    n.kind = ExprKind::RangeRead;
    n.direction = static_cast<uint8_t>(*property);
    n.t[0] = pool.add_text(address);
    return pool.add(n);
  }
  if (p != "offset") return fail(range_property_message(p));
  VP_TRY_ASSIGN(CellArgs offset, parse_cell_args(c, pool));
  VP_TRY(c.expect_token(TokenKind::Dot));
  VP_TRY(c.expect_keyword("value"));  // only .Value may follow an offset
  ExprNode n;
  n.kind = ExprKind::RangeOffsetRead;
  n.e[0] = offset.row;
  n.e[1] = offset.col;
  n.t[0] = pool.add_text(address);
  return pool.add(n);
}

// `bare_arguments` allows a list without parentheses that runs to the end of the statement. In an
// expression it must be false, as there the tokens after Add may belong to what surrounds it.
Result<ExprId> parse_sheets_add(ParserCursor& c, ExprPool& pool, bool bare_arguments) {
  VP_TRY(c.expect_keyword("add"));
  const bool parenthesised = c.at(TokenKind::LParen);
  // Add with no list at all, also when a member follows as in Add.Name: the call gets an empty
  // argument range.
  if (!parenthesised && (!bare_arguments || c.at(TokenKind::Dot) || at_statement_end(c))) {
    return call_node(pool, kSheetAddCall, pool.commit_ids(pool.id_mark()));
  }
  if (parenthesised) c.advance();
  // Arguments by position may be left out: Add(, After).
  const auto at_list_end = [&] { return parenthesised ? c.at(TokenKind::RParen) : at_statement_end(c); };
  const size_t mark = pool.id_mark();
  // Add() skips the loop and stays without arguments, instead of gaining one omitted argument.
  if (!at_list_end()) {
    for (;;) {
      // A comma or the list's end where an argument should start means it was left out. Add(, x)
      // gives omitted, x; Add(x, ) gives x, omitted. Keeping the gap preserves the position of the
      // arguments after it.
      if (c.at(TokenKind::Comma) || at_list_end()) {
        pool.push_id(pool.leaf(ExprKind::OmittedArg));
      } else {
        auto arg = parse_argument(c, pool);
        if (!arg) {
          // The ids pushed since `mark` are not committed yet and must be taken off before
          // returning, or they would stay in the pending list and could end up in another call's
          // arguments. This is why the error is handled by hand and not with VP_TRY_ASSIGN.
          pool.drop_ids(mark);
          return fail(std::move(arg.error()));
        }
        pool.push_id(*arg);
      }
      if (!c.at(TokenKind::Comma)) break;
      c.advance();
    }
  }
  if (parenthesised) {
    // The ids are still pending here too, so a missing ")" needs the same cleanup.
    if (auto closed = c.expect_token(TokenKind::RParen); !closed) {
      pool.drop_ids(mark);
      return fail(std::move(closed.error()));
    }
  }
  return call_node(pool, kSheetAddCall, pool.commit_ids(mark));
}

// The first word is consumed without a check because callers have already matched Worksheets or
// Sheets; the two are treated alike from here on. A sheet made by Add is then read like one named
// in parentheses.
Result<ExprId> parse_worksheets_reference(ParserCursor& c, ExprPool& pool) {
  VP_TRY(c.expect_identifier());
  ExprId sheet = kNoExpr;
  if (c.at(TokenKind::Dot) && c.keyword_at(1, "add")) {
    c.advance();
    VP_TRY_ASSIGN(sheet, parse_sheets_add(c, pool, false));
  } else {
    VP_TRY_ASSIGN(sheet, parse_parenthesised_sheet_reference(c, pool));
  }
  // With no member after it the reference is the sheet object itself, as in TypeName(Worksheets(1)).
  if (!c.at(TokenKind::Dot)) return synthetic_call(pool, kSheetObjectCall, sheet);
  return parse_sheet_property(c, pool, sheet);
}

// Measures a member path without moving the cursor. For .Areas(1).Count, `end` moves by 2 for the
// dot and name, by 3 for the list and by 2 again, and `steps` grows by two. `call` tells that some
// step had a list, not which one.
MemberPathAhead member_path_ahead(const ParserCursor& c) {
  MemberPathAhead path;
  while (c.peek_is(path.end, TokenKind::Dot) && c.peek_is(path.end + 1, TokenKind::Ident)) {
    path.end += 2;
    ++path.steps;
    if (c.peek_is(path.end, TokenKind::LParen)) {
      path.call = true;
      path.end = past_argument_list(c, path.end);
    }
  }
  return path;
}

// Counts commas at depth 1 alone: Cells(f(1, 2)) has one argument, Cells(1, 2) does not. An empty
// list and one not closed before the end of the line both give false.
bool one_argument_ahead(const ParserCursor& c) {
  if (!c.at(TokenKind::LParen) || c.peek_is(1, TokenKind::RParen)) return false;
  int depth = 0;
  for (size_t at = 0;; ++at) {
    const Token& t = c.peek(at);
    if (t.is(TokenKind::Newline) || t.is(TokenKind::Eof)) return false;
    if (t.is(TokenKind::LParen)) ++depth;
    if (t.is(TokenKind::Comma) && depth == 1) return false;
    if (t.is(TokenKind::RParen) && --depth == 0) return true;
  }
}

// The token at `at` must be "(", which callers check first. Returns the offset just after the
// matching ")", counting nested pairs. In an unclosed list it returns the offset of the newline or
// end of input, so a caller's test for a following dot fails and the scan never runs past the
// line.
size_t past_argument_list(const ParserCursor& c, size_t at) {
  int depth = 0;
  for (;; ++at) {
    const Token& t = c.peek(at);
    if (t.is(TokenKind::Newline) || t.is(TokenKind::Eof)) return at;
    if (t.is(TokenKind::LParen)) ++depth;
    if (t.is(TokenKind::RParen) && --depth == 0) return at + 1;
  }
}

// True for (1, 2). False for (1), with no comma; for (, 2), caught at once; for (1, ), caught at
// its comma; and for a list with a named argument.
bool two_positional_arguments_ahead(const ParserCursor& c, size_t at) {
  if (!c.peek_is(at, TokenKind::LParen) || c.peek_is(at + 1, TokenKind::Comma)) return false;
  int commas = 0;
  int depth = 0;
  for (;; ++at) {
    const Token& t = c.peek(at);
    if (t.is(TokenKind::Newline) || t.is(TokenKind::Eof)) return false;
    if (t.is(TokenKind::LParen)) ++depth;
    if (t.is(TokenKind::RParen) && --depth == 0) return commas == 1;
    // Commas and ":=" inside nested parentheses belong to inner calls, so (f(1, 2), 3) still
    // counts as two arguments.
    if (depth != 1) continue;
    if (t.is(TokenKind::ColonEq)) return false;
    if (t.is(TokenKind::Comma)) {
      ++commas;
      if (c.peek_is(at + 1, TokenKind::RParen) || c.peek_is(at + 1, TokenKind::Comma)) return false;
    }
  }
}

// The same test as the overload without an offset, for a list that starts `at` tokens ahead; with
// 0 the two agree.
bool one_argument_ahead(const ParserCursor& c, size_t at) {
  if (!c.peek_is(at, TokenKind::LParen) || c.peek_is(at + 1, TokenKind::RParen)) return false;
  int depth = 0;
  for (;; ++at) {
    const Token& t = c.peek(at);
    if (t.is(TokenKind::Newline) || t.is(TokenKind::Eof)) return false;
    if (t.is(TokenKind::LParen)) ++depth;
    if (t.is(TokenKind::RParen) && --depth == 0) return true;
    if (t.is(TokenKind::Comma) && depth == 1) return false;
  }
}

// Reads what follows a sheet expression, with the cursor at the dot. Name, Index, Visible, Range
// and Cells have reads of their own; other members go to a chain on the sheet object. Each detour
// to a chain depends on sheet_object giving a root, and none of them consumes tokens before that
// is known, so a sheet without one continues with the reads below.
Result<ExprId> parse_sheet_property(ParserCursor& c, ExprPool& pool, ExprId sheet) {
  const bool own_read = c.keyword_at(1, "name") || c.keyword_at(1, "index") || c.keyword_at(1, "visible") ||
                        c.keyword_at(1, "range") || c.keyword_at(1, "cells");
  if (c.at(TokenKind::Dot) && c.peek_is(1, TokenKind::Ident) && !own_read) {
    // ActiveSheet.UsedRange.Rows.Count: the other members of the sheet object.
    if (auto object = sheet_object(pool, sheet)) return parse_object_member_read(c, pool, *object);
  }
  VP_TRY(c.expect_token(TokenKind::Dot));
  VP_TRY_ASSIGN(std::string_view p, c.expect_identifier());
  if (p == "name" || p == "index" || p == "visible") {
    // The property is part of the call's name and the sheet is its single argument.
    return synthetic_call(pool, fmt::format("{}{}", kWorksheetCallPrefix, p), sheet);
  }
  if (p == "range") {
    VP_TRY_ASSIGN(std::string address, parse_range_address(c));
    // One of the four readable properties standing alone stays here; a longer chain or another
    // member moves to the sheet's range object. A sheet with no object form falls through, and an
    // unsupported property then fails below.
    if (c.at(TokenKind::Dot) && !(property_alone_follows(c) && range_read_property(c.peek(1).text()))) {
      if (auto object = sheet_object(pool, sheet)) {
        return parse_object_member_read(c, pool, sheet_range_object(pool, *object, address));
      }
    }
    ExprNode n;
    if (c.at(TokenKind::Dot)) {
      c.advance();
      VP_TRY_ASSIGN(std::string_view q, c.expect_identifier());
      const auto property = range_read_property(q);
      if (!property) return fail(range_property_message(q));
      n.direction = static_cast<uint8_t>(*property);
    }
    n.kind = ExprKind::SheetRangeRead;
    // Slot 2 holds the sheet in SheetRangeRead, SheetCellsRead and WorkbookSheetRef alike, which
    // leaves 0 and 1 free for row and column.
    n.e[2] = sheet;
    n.t[0] = pool.add_text(address);
    return pool.add(n);
  }
  if (p == "cells" && one_argument_ahead(c, 0)) {
    // r.Cells(3): the third cell of the range, row by row.
    if (auto object = sheet_object(pool, sheet)) {
      // Parsed once the object is known to exist; otherwise the cursor has to stay at "(" for
      // parse_cell_args.
      VP_TRY_ASSIGN(IdRange args, parse_parenthesised_arguments(c, pool));
      return parse_object_member_read(c, pool, sheet_member_call_object(pool, *object, "cells", args));
    }
  }
  if (p == "cells" && !c.at(TokenKind::LParen)) {
    // ActiveSheet.Cells.Find(...), ws.Cells.Count: every cell of the sheet, as a Range.
    if (auto object = sheet_object(pool, sheet)) {
      return parse_object_member_read(c, pool, sheet_member_object(pool, *object, "cells"));
    }
  }
  if (p == "cells") {
    VP_TRY_ASSIGN(CellArgs at, parse_cell_args(c, pool));
    uint8_t named = 0;
    // .Value alone keeps the compact node. .Value2 on a sheet that has an object form leaves here
    // as a member of the cell.
    if (c.at(TokenKind::Dot) && !(property_alone_follows(c) && c.keyword_at(1, "value"))) {
      if (auto object = sheet_object(pool, sheet)) return parse_object_member_read(c, pool, cells_object(pool, *object, at));
    }
    if (c.at(TokenKind::Dot)) {
      c.advance();
      VP_TRY_ASSIGN(std::string_view q, c.expect_identifier());
      if (!is_value_property(q)) return fail(cells_property_message(q));
      // Value2 arrives here just for a sheet of a named workbook, since other sheets took the
      // member chain above.
      named = q == "value2" ? kSheetCellsReadValue2 : kCellsReadValueNamed;
    }
    ExprNode n;
    n.kind = ExprKind::SheetCellsRead;
    n.direction = named;
    n.e[0] = at.row;
    n.e[1] = at.col;
    n.e[2] = sheet;
    return pool.add(n);
  }
  return fail(sheet_property_message(p));
}

Result<ExprId> parse_workbooks_read(ParserCursor& c, ExprPool& pool) {
  VP_TRY(c.expect_keyword("workbooks"));
  if (c.at(TokenKind::Dot) && c.peek_is(1, TokenKind::Ident)) {
    // Members of the collection itself, such as Workbooks.Count, are refused with a message of
    // their own before a "(" is demanded.
    return fail(workbooks_collection_member_message(c.name_as_written(c.position() + 1)));
  }
  // A workbook is given as a name or an index just as a sheet is, so the same parser serves for
  // both.
  VP_TRY_ASSIGN(ExprId workbook, parse_parenthesised_sheet_reference(c, pool));
  VP_TRY(c.expect_token(TokenKind::Dot));
  if (c.at_keyword("name")) {
    c.advance();
    return synthetic_call(pool, kWorkbookNameCall, workbook);
  }
  if (c.at_keyword("worksheets") || c.at_keyword("sheets")) {
    c.advance();
    VP_TRY_ASSIGN(ExprId sheet, parse_parenthesised_sheet_reference(c, pool));
    ExprNode n;
    n.kind = ExprKind::WorkbookSheetRef;
    n.e[0] = workbook;
    n.e[2] = sheet;
    // As sheet_object gives nothing for this node, the reads with node kinds of their own are what
    // parse_sheet_property can offer here.
    return parse_sheet_property(c, pool, pool.add(n));
  }
  return fail(workbooks_member_message(c.shown_current()));
}

Result<ExprId> parse_application_expression(ParserCursor& c, ExprPool& pool) {
  VP_TRY(c.expect_keyword("application"));
  VP_TRY(c.expect_token(TokenKind::Dot));
  // Application.ActiveCell, Application.Selection, ...: the object named alone.
  static constexpr std::string_view kObjects[] = {"activecell", "selection", "activesheet", "activeworkbook",
                                                  "thisworkbook", "worksheets", "sheets", "range", "cells"};
  for (std::string_view w : kObjects) {
    // The prefix adds nothing for these words: with the cursor on the word, parse_primary reads
    // Application.Range("A1") exactly as Range("A1").
    if (c.at_keyword(w)) return parse_primary(c, pool);
  }
  // A property read (x = Application.Calculation); Application.F(...) calls stay refused.
  if (c.at(TokenKind::Ident) && !c.at_keyword("worksheetfunction") && !c.peek_is(1, TokenKind::LParen) &&
      !c.peek_is(1, TokenKind::Dot)) {
    const std::string_view property = c.advance().text();
    return synthetic_call(pool, fmt::format("{}{}", kApplicationPropertyCallPrefix, property));
  }
  if (c.at(TokenKind::Ident) && !c.at_keyword("worksheetfunction") && c.peek_is(1, TokenKind::LParen)) {
    // Tested ahead of the expectation below, so that a function called directly on Application
    // gets a message naming it.
    return fail(application_function_message(c.name_as_written(c.position())));
  }
  // What remains is WorksheetFunction or an error, for instance when a property is followed by a
  // further member.
  VP_TRY(c.expect_keyword("worksheetfunction"));
  return parse_worksheet_function_call(c, pool);
}

Result<ExprId> parse_worksheet_function_call(ParserCursor& c, ExprPool& pool) {
  // Reached either at the word itself or, from parse_application_expression, just past it; both
  // arrive at the dot.
  if (c.at_keyword("worksheetfunction")) c.advance();
  VP_TRY(c.expect_token(TokenKind::Dot));
  VP_TRY_ASSIGN(std::string_view f, c.expect_identifier());
  VP_TRY_ASSIGN(IdRange args, parse_parenthesised_arguments(c, pool));
  return call_node(pool, fmt::format("{}{}", kWorksheetFunctionCallPrefix, f), args);
}

// Tries to read a primary that starts with an object-model word. An empty result means the word is
// not one handled here, and the cursor has then not moved, so the caller can try another reading.
// Once a token is consumed the outcome is a node or an error.
std::optional<Result<ExprId>> parse_object_model_primary(ParserCursor& c, ExprPool& pool) {
  const size_t word_at = c.position();
  const std::string_view w = c.current().text();
  const bool dot_next = c.peek_is(1, TokenKind::Dot);

  if (w == "true" || w == "false") {
    c.advance();
    return pool.bool_literal(w == "true");
  }
  if (w == "err") {
    static constexpr std::pair<std::string_view, ExprKind> kErrProperties[] = {
        {"number", ExprKind::ErrNumber},     {"description", ExprKind::ErrDescription},
        {"source", ExprKind::ErrSource},     {"helpfile", ExprKind::ErrHelpFile},
        {"helpcontext", ExprKind::ErrHelpContext},
    };
    for (const auto& [property, kind] : kErrProperties) {
      // The property is matched two tokens ahead without checking what lies between; expect_token
      // below makes sure that it is a dot.
      if (!c.keyword_at(2, property)) continue;
      c.advance();
      if (auto r = c.expect_token(TokenKind::Dot); !r) return fail(std::move(r.error()));
      c.advance();
      return pool.leaf(kind);
    }
    // Err alone reads its default member, Number (If Err Then, x = Err).
    if (!dot_next && !c.peek_is(1, TokenKind::LParen)) {
      c.advance();
      return pool.leaf(ExprKind::ErrNumber);
    }
    // Err with another member or an argument list is left to the caller.
    return std::nullopt;
  }
  // New Collection, New Scripting.Dictionary, New Class as an operand (c.Add New Collection,
  // Foo New Counter): the object made, as the source of Set x = New ... makes it.
  if (w == "new") {
    auto object = parse_object_expression(c, pool);
    // Two layers are unwrapped: the outer one is a parse error, the inner one says that no object
    // expression starts here. As New cannot be read as anything else, the second is reported as an
    // unexpected token too.
    if (!object) return fail(std::move(object.error()));
    if (!*object) return fail(unexpected_token_in_expression_message(c.shown(word_at)));
    return pool.object_member(**object);
  }
  // Rows and Columns alone are no object here: a variable of that name (Dim rows As Long).
  if ((w == "rows" || w == "columns") && (dot_next || c.peek_is(1, TokenKind::LParen))) {
    return parse_rows_columns_count(c, pool);
  }
  if (w == "cells") return parse_cells_read(c, pool);
  if (w == "range") return parse_range_read(c, pool);
  if (w == "worksheets" || w == "sheets") {
    if (dot_next && c.keyword_at(2, "count")) {
      c.advance();
      c.advance();
      c.advance();
      return synthetic_call(pool, kWorksheetsCountCall);
    }
    return parse_worksheets_reference(c, pool);
  }
  if (w == "workbooks") return parse_workbooks_read(c, pool);
  if (w == "application") return parse_application_expression(c, pool);
  if (w == "worksheetfunction") return parse_worksheet_function_call(c, pool);
  if (w == "activesheet") {
    if (!dot_next) return std::nullopt;
    const Token& p = c.peek(2);
    // Gives the same node that parse_sheet_property would build for these three properties.
    if (p.is_word("name") || p.is_word("index") || p.is_word("visible")) {
      c.advance();
      c.advance();
      std::string_view property = c.advance().text();
      return synthetic_call(pool, fmt::format("{}{}", kWorksheetCallPrefix, property),
                            pool.leaf(ExprKind::ActiveSheetName));
    }
    // Just the word is consumed, as parse_sheet_property starts at the dot.
    c.advance();
    return parse_sheet_property(c, pool, pool.leaf(ExprKind::ActiveSheetName));
  }
  if (w == "thisworkbook" || w == "activeworkbook") {
    if (!dot_next) return std::nullopt;
    if (c.keyword_at(2, "name")) {
      c.advance();
      c.advance();
      c.advance();
      // Made without an argument, unlike Workbooks(x).Name, which passes the workbook.
      // ThisWorkbook and ActiveWorkbook give the same node.
      return synthetic_call(pool, kWorkbookNameCall);
    }
    // Other members of the workbook are left to the caller, which is why this test stands before
    // the first advance.
    if (!c.keyword_at(2, "worksheets") && !c.keyword_at(2, "sheets")) return std::nullopt;
    c.advance();  // the workbook word
    c.advance();  // the dot
    // Now at worksheets or sheets: ".Count" after it is the sheet count, anything else a reference.
    if (c.peek_is(1, TokenKind::Dot) && c.keyword_at(2, "count")) {
      c.advance();
      c.advance();
      c.advance();
      return synthetic_call(pool, kWorksheetsCountCall);
    }
    return parse_worksheets_reference(c, pool);
  }
  return std::nullopt;
}

}  // namespace vorpane
