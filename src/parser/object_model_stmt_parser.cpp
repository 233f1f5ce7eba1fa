#include "parser/object_model_stmt_parser.h"

#include "parser/decl_stmt_parser.h"
#include "parser/expr_parser.h"
#include "parser/object_expr_parser.h"
#include "parser/object_model_expr.h"
#include "parser/parse_try.h"
#include "parser/refused_syntax.h"
#include "parser/stmt_parser.h"
#include "types/unicode.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <span>

namespace vorpane {

std::string collection_add_unknown_argument_message(std::string_view name) {
  return fmt::format("Collection.Add: unknown argument '{}'", name);
}

std::string range_member_message(std::string_view member) {
  return fmt::format("Range property/method '{}' is not implemented", member);
}

std::string entire_member_message(std::string_view member) {
  return fmt::format("EntireRow/EntireColumn.{} is not implemented", member);
}

std::string sheet_member_message(std::string_view member) {
  return fmt::format("Sheets(...).{} is not implemented", member);
}

namespace {

constexpr std::string_view kRangeMembers[] = {
    "activate", "addcomment", "addcommentthreaded", "address", "addresslocal", "advancedfilter", "allocatechanges",
    "applynames", "applyoutlinestyles", "areas", "autocomplete", "autofill", "autofilter", "autofit", "autoformat",
    "borderaround", "borders", "calculate", "calculaterowmajororder", "cells", "characters", "checkspelling",
    "clear", "clearcomments", "clearcontents", "clearformats", "clearhyperlinks", "clearnotes", "clearoutline",
    "column", "columndifferences", "columns", "columnwidth", "comment", "commentthreaded", "consolidate", "copy",
    "copyfromrecordset", "copypicture", "count", "countlarge", "createnames", "currentarray", "currentregion",
    "cut", "dataseries", "delete", "dependents", "dialogbox", "directdependents", "directprecedents", "dirty",
    "end", "entirecolumn", "entirerow", "errors", "exporttofixedformat", "filldown", "fillleft", "fillright",
    "fillup", "find", "findnext", "findprevious", "font", "formatconditions", "formula", "formula2",
    "formula2local", "formula2r1c1", "formula2r1c1local", "formulaarray", "formulahidden", "formulalocal",
    "formular1c1", "formular1c1local", "functionwizard", "goalseek", "group", "hasarray", "hasformula",
    "hasspill", "height", "hidden", "horizontalalignment", "hyperlinks", "id", "indentlevel", "insert",
    "insertindent", "interior", "item", "justify", "left", "listheaderrows", "listnames", "listobject",
    "locationinlayout", "locked", "merge", "mergearea", "mergecells", "name", "navigatearrow", "next",
    "notetext", "numberformat", "numberformatlocal", "offset", "orientation", "outlinelevel", "pagebreak",
    "parent", "parse", "pastespecial", "phonetic", "phonetics", "pivotcell", "pivotfield", "pivotitem",
    "pivottable", "precedents", "prefixcharacter", "previous", "printout", "printpreview", "querytable", "range",
    "readingorder", "removeduplicates", "removesubtotal", "replace", "resize", "row", "rowdifferences",
    "rowheight", "rows", "run", "select", "setphonetic", "show", "showdependents", "showdetail", "showerrors",
    "showprecedents", "shrinktofit", "sort", "sortspecial", "sparklinegroups", "speak", "specialcells",
    "spillingtorange", "spillparent", "style", "subtotal", "table", "text", "texttocolumns", "top", "ungroup",
    "unmerge", "usestandardheight", "usestandardwidth", "validation", "value", "value2", "verticalalignment",
    "width", "worksheet", "wraptext"};

constexpr std::string_view kWorksheetMembers[] = {
    "activate", "application", "autofilter", "autofiltermode", "calculate", "cells", "chartobjects",
    "checkspelling", "circleinvalid", "clearcircles", "codename", "columns", "comments", "commentsthreaded",
    "copy", "customproperties", "delete", "displaypagebreaks", "displayrighttoleft", "enableautofilter",
    "enablecalculation", "enableformatconditionscalculation", "enableoutlining", "enablepivottable",
    "enableselection", "evaluate", "exporttofixedformat", "hpagebreaks", "hyperlinks", "index", "listobjects",
    "move", "name", "names", "next", "oleobjects", "outline", "pagesetup", "parent", "paste", "pastespecial",
    "pivottables", "previous", "printout", "printpreview", "protect", "protectcontents", "protectdrawingobjects",
    "protection", "protectionmode", "protectscenarios", "querytables", "range", "resetallpagebreaks", "rows",
    "saveas", "scenarios", "scrollarea", "select", "setbackgroundpicture", "shapes", "showalldata",
    "showdatafor", "sort", "standardheight", "standardwidth", "tab", "type", "unprotect", "usedrange", "visible",
    "vpagebreaks"};

constexpr std::string_view kWorkbookMembers[] = {
    "activate", "activesheet", "charts", "close", "codename", "fullname", "name", "names", "path", "protect",
    "refreshall", "save", "saveas", "savecopyas", "saved", "sheets", "unprotect", "windows", "worksheets"};

constexpr std::string_view kApplicationMembers[] = {
    "activecell", "activesheet", "activewindow", "activeworkbook", "calculate", "calculatefull", "calculation",
    "caller", "cells", "columns", "cutcopymode", "decimalseparator", "displayalerts", "displayformulabar",
    "displaystatusbar", "enablecancelkey", "enableevents", "evaluate", "filedialog", "getopenfilename",
    "getsaveasfilename", "goto", "inputbox", "international", "intersect", "iteration", "maxchange",
    "maxiterations", "name", "ontime", "onkey", "operatingsystem", "path", "range", "rows", "run",
    "screenupdating", "selection", "sendkeys", "sheets", "statusbar", "thisworkbook", "undo", "union",
    "username", "version", "volatile", "wait", "windowstate", "workbooks", "worksheetfunction", "worksheets"};

constexpr std::string_view kCollectionMembers[] = {"add", "count", "item", "remove"};
constexpr std::string_view kDictionaryMembers[] = {"add", "comparemode", "count", "exists", "item",
                                                   "items", "key", "keys", "remove", "removeall"};
constexpr std::string_view kErrMembers[] = {"clear", "description", "helpcontext", "helpfile",
                                            "lastdllerror", "number", "raise", "source"};
// The looks of the cells, the page and the window the engine holds no model of.
constexpr std::string_view kLookMembers[] = {
    "bold", "color", "colorindex", "fontstyle", "italic", "linestyle", "name", "pattern", "patterncolor",
    "size", "strikethrough", "subscript", "superscript", "themecolor", "tintandshade", "underline", "weight",
    "zoom", "orientation", "freezepanes", "scrollrow", "scrollcolumn", "displaygridlines"};

struct ObjectMemberList {
  std::string_view object;
  std::span<const std::string_view> members;
};

constexpr std::array kObjectMemberLists = {
    ObjectMemberList{"Range", kRangeMembers},           ObjectMemberList{"Worksheet", kWorksheetMembers},
    ObjectMemberList{"Workbook", kWorkbookMembers},     ObjectMemberList{"Application", kApplicationMembers},
    ObjectMemberList{"Collection", kCollectionMembers}, ObjectMemberList{"Dictionary", kDictionaryMembers},
    ObjectMemberList{"Err", kErrMembers},
};

bool object_member_listed(std::span<const std::string_view> members, std::string_view member) {
  return std::find(members.begin(), members.end(), member) != members.end();
}

}  // namespace

bool is_object_model_member(std::string_view object, std::string_view member) {
  member = member.substr(0, member.find('.'));
  if (member.empty()) return false;
  if (object == "Object") {
    if (object_member_listed(kLookMembers, member)) return true;
    return std::any_of(kObjectMemberLists.begin(), kObjectMemberLists.end(), [&](const ObjectMemberList& l) { return object_member_listed(l.members, member); });
  }
  // Rows, Columns, EntireRow and the like are ranges.
  if (object == "Rows" || object == "Columns" || object == "EntireRow/EntireColumn" || object == "Cells") {
    object = "Range";
  }
  for (const ObjectMemberList& l : kObjectMemberLists) {
    if (l.object == object) return object_member_listed(l.members, member);
  }
  return false;
}

std::string member_not_supported_message(std::string_view object, std::string_view member) {
  // A member Excel has that is not built here must not pass for a typo: On Error would swallow it
  // and the macro would go on as if it had run.
  if (is_object_model_member(object, member)) return fmt::format("{}.{} is not supported", object, member);
  return fmt::format("{}.{}: {}", object, member, kMsgMemberNotSupported);
}

bool is_screen_only_member(std::string_view member) {
  // Borders and BorderAround are not here: the saved style would hold them, so skipping them would
  // lose what the macro asked for; they are refused instead.
  static constexpr std::array<std::string_view, 32> kScreenOnly = {
      "select",       "activate",     "show",          "font",         "interior",
      "horizontalalignment",          "verticalalignment",             "columnwidth",
      "rowheight",    "autofit",      "wraptext",      "orientation",  "indentlevel",   "shrinktofit",
      "style",        "locked",       "formulahidden", "characters",   "standardwidth", "scrollarea",
      "displaypagebreaks",            "tab",           "zoom",         "printout",      "printpreview",
      "pagesetup",    "group",        "ungroup",       "showdetail",   "outlinelevel",  "addindent",
      "numberformatlocal",
  };
  for (std::string_view m : kScreenOnly) {
    if (m == member) return true;
  }
  return false;
}

bool is_range_style_member(std::string_view member) {
  static constexpr std::array<std::string_view, 12> kStyle = {
      "font",        "interior",      "horizontalalignment", "verticalalignment", "wraptext", "indentlevel",
      "locked",      "formulahidden", "shrinktofit",         "orientation",       "style",    "borders",
  };
  return std::find(kStyle.begin(), kStyle.end(), member) != kStyle.end();
}

namespace {

// Members that only lead to other cells (Range("A:A").Columns.AutoFit): the member after them
// decides what the statement does.
bool is_navigation_member(std::string_view member) {
  static constexpr std::array<std::string_view, 14> kNavigation = {
      "columns", "rows",  "offset", "resize", "cells",     "entirerow",  "entirecolumn",
      "item",    "areas", "end",    "range",  "usedrange", "mergearea", "currentregion",
  };
  for (std::string_view m : kNavigation) {
    if (m == member) return true;
  }
  return false;
}

}  // namespace

Result<IdRange> parse_screen_only_operands(ParserCursor& c, ExprPool& pool) {
  const size_t mark = pool.id_mark();
  auto take = [&](Result<IdRange> read) -> Result<void> {
    if (!read) {
      pool.drop_ids(mark);
      return fail(std::move(read.error()));
    }
    // The list is committed already; its elements join the operands (a span of the pool's lists,
    // not of the scratch stack the operands are gathered on).
    for (ExprId e : pool.exprs(*read)) pool.push_id(e);
    return {};
  };
  while (!at_statement_end(c)) {
    if (c.at(TokenKind::Dot) && c.peek_is(1, TokenKind::Ident)) {
      c.advance();
      c.advance();
    } else if (c.at(TokenKind::LParen)) {
      VP_TRY(take(parse_parenthesised_arguments(c, pool)));
    } else if (c.at(TokenKind::Eq)) {
      c.advance();
      auto value = parse_expression(c, pool);
      if (!value) {
        pool.drop_ids(mark);
        return fail(std::move(value.error()));
      }
      pool.push_id(*value);
    } else {
      // A method's arguments written without parentheses (.BorderAround Weight:=xlThin).
      VP_TRY(take(parse_call_arguments(c, pool)));
      if (!at_statement_end(c)) {
        pool.drop_ids(mark);
        return fail(unexpected_statement_token_message(c.shown_current()));
      }
    }
  }
  return pool.commit_ids(mark);
}

Result<Stmt> unmodelled_member_stmt(ParserCursor& c, SyntaxTree& tree, std::string_view object,
                                    std::string_view member, std::string_view warning) {
  std::string path(member);
  // Follow navigation members (and their argument lists) to the member that acts.
  size_t ahead = 0;
  while (is_navigation_member(member)) {
    if (c.peek_is(ahead, TokenKind::LParen)) {
      int depth = 0;
      for (;; ++ahead) {
        const Token& t = c.peek(ahead);
        if (t.is(TokenKind::Newline) || t.is(TokenKind::Eof)) break;
        if (t.is(TokenKind::LParen)) ++depth;
        if (t.is(TokenKind::RParen) && --depth == 0) {
          ++ahead;
          break;
        }
      }
    }
    if (!c.peek_is(ahead, TokenKind::Dot) || !c.peek_is(ahead + 1, TokenKind::Ident)) break;
    member = c.peek(ahead + 1).text();
    path.append(".").append(member);
    ahead += 2;
  }
  // Select and Activate move the selection, which later statements read: on cells the model does
  // not reach (CurrentRegion.Select) they cannot be skipped.
  const bool moves_selection = (member == "select" || member == "activate") && path != member;
  if (is_screen_only_member(member) && !moves_selection) {
    Stmt s = unsupported_stmt(tree, warning);
    s.f[1] = static_cast<uint8_t>(UnsupportedRole::ScreenOnly);
    VP_TRY_ASSIGN(s.list, parse_screen_only_operands(c, tree.exprs));
    return s;
  }
  c.skip_to_statement_end();
  Stmt s = unsupported_stmt(tree, member_not_supported_message(object, path));
  s.f[1] = static_cast<uint8_t>(UnsupportedRole::MemberRaises);
  return s;
}

namespace {

bool is_value_member(std::string_view m) { return m == "value" || m == "value2"; }

// The optional arguments of Sort, AutoFilter, PasteSpecial, Protect and Unprotect: name := value
// pairs, read up to the end of the line (colons included: what follows one is swallowed).
// `keep(name)` reads the value of a name the statement keeps and returns true; for any other name
// it returns false and the value is read as an expression and dropped. Positional arguments and
// stray tokens are passed over.
template <class Keep>
Result<void> named_argument_loop(ParserCursor& c, ExprPool& pool, Keep keep) {
  for (;;) {
    if (c.at(TokenKind::Newline) || c.at(TokenKind::Eof)) return {};
    if (!c.at(TokenKind::Ident)) {
      c.advance();
      continue;
    }
    VP_TRY_ASSIGN(std::string_view name, c.expect_identifier());
    if (!c.at(TokenKind::ColonEq)) continue;
    c.advance();
    VP_TRY_ASSIGN(bool kept, keep(name));
    if (!kept) VP_TRY(parse_expression(c, pool));
    if (c.at(TokenKind::Comma)) c.advance();
  }
}

// Destination:=Range("d") after the name destination has been seen (not consumed yet).
Result<std::string_view> parse_destination(ParserCursor& c) {
  VP_TRY(c.expect_keyword("destination"));
  VP_TRY(c.expect_token(TokenKind::ColonEq));
  VP_TRY(c.expect_keyword("range"));
  return parse_range_literal(c);
}

Stmt address_stmt(SyntaxTree& tree, StmtKind kind, std::string_view address, uint8_t flag = 0) {
  Stmt s = make_stmt(kind);
  s.t[0] = tree.exprs.add_text(address);
  s.f[0] = flag;
  return s;
}

// Range("a").Sort and its arguments as written, bound when it runs.
Result<Stmt> parse_range_sort(ParserCursor& c, SyntaxTree& tree, std::string_view address) {
  Stmt s = address_stmt(tree, StmtKind::RangeSort, address);
  VP_TRY_ASSIGN(s.list, parse_call_arguments(c, tree.exprs));
  return s;
}

// A named argument whose value a statement keeps, and the expression slot it goes to.
struct KeptArgument {
  std::string_view name;
  int slot;
};

// The `keep` of named_argument_loop for arguments kept as whole expressions in `s`.
template <size_t N>
auto keep_arguments(ParserCursor& c, ExprPool& pool, Stmt& s, std::array<KeptArgument, N> kept) {
  return [&c, &pool, &s, kept](std::string_view name) -> Result<bool> {
    for (const KeptArgument& k : kept) {
      if (k.name != name) continue;
      VP_TRY_ASSIGN(s.e[k.slot], parse_expression(c, pool));
      return true;
    }
    return false;
  };
}

bool is_lines_property(std::string_view m) { return m == "hidden" || m == "numberformat"; }

// At the "=" after Range("a").NumberFormat, .Hidden (and the same after EntireRow or EntireColumn).
Result<Stmt> parse_range_property_write(ParserCursor& c, SyntaxTree& tree, std::string_view address,
                                        std::string_view property, uint8_t entire_lines) {
  VP_TRY(c.expect_token(TokenKind::Eq));
  Stmt s = address_stmt(tree, StmtKind::RangePropertyWrite, address, entire_lines);
  s.t[1] = tree.exprs.add_text(property);
  VP_TRY_ASSIGN(s.e[0], parse_expression(c, tree.exprs));
  return s;
}

// After Range("a").EntireRow / .EntireColumn.
Result<Stmt> parse_entire_statement(ParserCursor& c, SyntaxTree& tree, std::string_view address,
                                    uint8_t entire_column) {
  VP_TRY(c.expect_token(TokenKind::Dot));
  VP_TRY_ASSIGN(std::string_view n, c.expect_identifier());
  if (n == "clear") return address_stmt(tree, StmtKind::RangeClear, address, 0);
  if (n == "clearcontents") return address_stmt(tree, StmtKind::RangeClear, address, 1);
  if (n == "delete") return address_stmt(tree, StmtKind::RangeDelete, address, entire_column);
  if (n == "insert") {
    skip_to_line_end(c);  // Shift:= and the rest of the line
    return address_stmt(tree, StmtKind::RangeInsert, address, entire_column);
  }
  if (is_lines_property(n) && c.at(TokenKind::Eq)) {
    return parse_range_property_write(c, tree, address, n, entire_column != 0 ? 2 : 1);
  }
  return unmodelled_member_stmt(c, tree, "EntireRow/EntireColumn", n, entire_member_message(n));
}

// At the "." of a chain of members: the first member that only changes what the screen shows
// (Font, AutoFit, ...), other than Select or Activate as the last member, which move the selection.
std::optional<std::string_view> screen_only_step_ahead(const ParserCursor& c) {
  size_t at = 0;
  while (c.peek_is(at, TokenKind::Dot) && c.peek_is(at + 1, TokenKind::Ident)) {
    const std::string_view member = c.peek(at + 1).text();
    at += 2;
    if (c.peek_is(at, TokenKind::LParen)) at = past_argument_list(c, at);
    const bool last = !(c.peek_is(at, TokenKind::Dot) && c.peek_is(at + 1, TokenKind::Ident));
    const bool selects = member == "select" || member == "activate";
    if (is_screen_only_member(member) && !(selects && last)) return member;
  }
  return std::nullopt;
}

// At `at`, the "." of a formatting member written with "=": .Font.Bold = v, .Interior.Color = v,
// .HorizontalAlignment = v. The number of tokens before the "=", or 0.
size_t style_write_tokens_at(const ParserCursor& c, size_t at) {
  if (!c.peek_is(at, TokenKind::Dot) || !c.peek_is(at + 1, TokenKind::Ident)) return 0;
  const std::string_view member = c.peek(at + 1).text();
  if (!is_range_style_member(member)) return 0;
  if (member == "font" || member == "interior") {
    const bool field = c.peek_is(at + 2, TokenKind::Dot) && c.peek_is(at + 3, TokenKind::Ident) &&
                       c.peek_is(at + 4, TokenKind::Eq);
    return field ? 4 : 0;
  }
  return c.peek_is(at + 2, TokenKind::Eq) ? 2 : 0;
}

}  // namespace

bool style_write_ahead(const ParserCursor& c) {
  size_t at = 0;
  while (c.peek_is(at, TokenKind::Dot) && c.peek_is(at + 1, TokenKind::Ident)) {
    const std::string_view member = c.peek(at + 1).text();
    if (is_screen_only_member(member)) return style_write_tokens_at(c, at) != 0;
    at += 2;
    if (c.peek_is(at, TokenKind::LParen)) at = past_argument_list(c, at);
  }
  return false;
}

namespace {

// At the "." of a formatting member the style write ahead names: the write as a MemberLet on
// `object` whose member is the dotted path ("font.bold"), run as that Range property.
Result<Stmt> parse_style_write(ParserCursor& c, SyntaxTree& tree, ObjectId object) {
  ExprPool& pool = tree.exprs;
  const size_t tokens = style_write_tokens_at(c, 0);
  std::string path;
  for (size_t i = 0; i < tokens; ++i) {
    const Token& t = c.advance();
    if (t.is(TokenKind::Ident)) path.append(path.empty() ? "" : ".").append(t.text());
  }
  VP_TRY(c.expect_token(TokenKind::Eq));
  Stmt s = make_stmt(StmtKind::MemberLet);
  s.object_id = object;
  s.t[1] = pool.add_text(path);
  s.list = pool.commit_ids(pool.id_mark());
  VP_TRY_ASSIGN(s.e[0], parse_expression(c, pool));
  return s;
}

bool statement_end_at(const ParserCursor& c, size_t at) {
  return c.peek_is(at, TokenKind::Colon) || c.peek_is(at, TokenKind::Newline) || c.peek_is(at, TokenKind::Eof);
}

// At `at`, past Copy: nothing, or Destination:=Range("a") with a literal address, which the copy
// statement of its own takes; any other destination (by position, on another sheet, a variable)
// is an argument of the Range object's Copy.
bool own_copy_destination_at(const ParserCursor& c, size_t at) {
  if (statement_end_at(c, at)) return true;
  return c.keyword_at(at, "destination") && c.peek_is(at + 1, TokenKind::ColonEq) && c.keyword_at(at + 2, "range") &&
         c.peek_is(at + 3, TokenKind::LParen) && c.peek_is(at + 4, TokenKind::Str) &&
         c.peek_is(at + 5, TokenKind::RParen) && statement_end_at(c, at + 6);
}

// At the "." after Range("a"): a member that leads to other cells (Offset other than
// .Offset(r, c).Value = v of one cell, Resize, Cells, Rows, Columns, Item, Range) starts a chain of
// members.
bool range_chain_follows(const ParserCursor& c, std::string_view address) {
  if (!c.at(TokenKind::Dot) || !c.peek_is(1, TokenKind::Ident)) return false;
  // The cells SpecialCells or Areas select, whatever follows (a formatting member included).
  if ((c.keyword_at(1, "specialcells") || c.keyword_at(1, "areas")) && c.peek_is(2, TokenKind::LParen)) return true;
  if (screen_only_step_ahead(c)) return false;  // a formatting member: the skip below handles it
  const std::string_view m = c.peek(1).text();
  if (m == "offset" && c.peek_is(2, TokenKind::LParen)) {
    const size_t after = past_argument_list(c, 2);
    const bool value_write = two_positional_arguments_ahead(c, 2) && c.peek_is(after, TokenKind::Dot) &&
                             c.keyword_at(after + 1, "value") && c.peek_is(after + 2, TokenKind::Eq);
    // The offset write of its own takes one cell at two offsets written by position; a block's
    // offset, an omitted or a named offset is a chain.
    return !value_write || address.find_first_of(":,") != std::string_view::npos;
  }
  if (m == "end" && c.peek_is(2, TokenKind::LParen)) return true;  // .End(xlDown).Offset(1, 0).Value = v
  if ((m == "entirecolumn" || m == "entirerow") && c.peek_is(2, TokenKind::Dot) &&
      (c.keyword_at(3, "borders") || c.keyword_at(3, "borderaround"))) {
    return true;  // .EntireColumn.Borders(xlEdgeLeft).LineStyle = v
  }
  if (m == "copy") return !own_copy_destination_at(c, 2);
  // Range("A1").EntireColumn.Copy, .EntireRow.PasteSpecial: the Range methods of the whole lines.
  if ((m == "entirerow" || m == "entirecolumn") && c.peek_is(2, TokenKind::Dot) &&
      (c.keyword_at(3, "copy") || c.keyword_at(3, "pastespecial"))) {
    return true;
  }
  // Range("A1").Borders(xlEdgeBottom).LineStyle = v, Range("A1").BorderAround xlContinuous: the
  // cells' borders, written through the chain.
  return m == "resize" || m == "cells" || m == "rows" || m == "columns" || m == "item" || m == "range" ||
         m == "currentregion" || m == "borders" || m == "borderaround";
}

// At the "." after a name: a path of at least two members in which one takes arguments
// (r.Offset(1, 0).Select, coll.Item(1).Salary = 5).
bool chain_with_call_ahead(const ParserCursor& c) {
  const MemberPathAhead path = member_path_ahead(c);
  return path.steps >= 2 && path.call;
}

}  // namespace

Result<Stmt> parse_object_chain_statement(ParserCursor& c, SyntaxTree& tree, ObjectId base) {
  ExprPool& pool = tree.exprs;
  if (style_write_ahead(c)) {
    // Cells(1, 1).Font.Bold = True, Columns("B").EntireColumn.Interior.Color = c: the cells reached,
    // then the formatting member they take.
    VP_TRY_ASSIGN(ObjectId object, parse_member_steps(c, pool, base, true));
    return parse_style_write(c, tree, object);
  }
  if (auto member = screen_only_step_ahead(c)) {
    // Range("A:A").Columns.AutoFit, Cells(1, 1).Font.Bold = True: only what the screen shows, once
    // the object and the values are evaluated.
    Stmt s = unsupported_stmt(tree, range_member_message(*member));
    s.f[1] = static_cast<uint8_t>(UnsupportedRole::ScreenOnly);
    s.object_id = base;
    VP_TRY_ASSIGN(s.list, parse_screen_only_operands(c, pool));
    return s;
  }
  VP_TRY_ASSIGN(ObjectId chain, parse_member_steps(c, pool, base));
  const ObjectNode last = pool.object(chain);  // by value: the pool grows below
  if (chain == base || (last.kind != ObjectExprKind::Member && last.kind != ObjectExprKind::MethodCall)) {
    VP_TRY(c.expect_token(TokenKind::Dot));
    VP_TRY(c.expect_identifier());
    return fail(unexpected_statement_token_message(c.shown_current()));
  }
  Stmt s = make_stmt(StmtKind::ObjectMethodCall);
  s.object_id = last.base();
  s.t[1] = last.member();
  s.list = last.kind == ObjectExprKind::MethodCall ? last.args() : pool.commit_ids(pool.id_mark());
  if (c.at(TokenKind::Eq)) {
    c.advance();
    s.kind = StmtKind::MemberLet;
    VP_TRY_ASSIGN(s.e[0], parse_expression(c, pool));
    return s;
  }
  if (last.kind == ObjectExprKind::Member && !at_statement_end(c)) {
    VP_TRY_ASSIGN(s.list, parse_call_arguments(c, pool));
  }
  return s;
}

bool chain_member_follows(const ParserCursor& c) {
  if (!c.at(TokenKind::Dot) || !c.peek_is(1, TokenKind::Ident)) return false;
  const std::string_view m = c.peek(1).text();
  const bool write_member = is_value_member(m) || m == "formula" || m == "formula2";
  return !write_member || c.peek_is(2, TokenKind::Dot) || c.peek_is(2, TokenKind::LParen);
}

namespace {
std::string range_insert_unknown_argument_message(std::string_view name) {
  return fmt::format("Range.Insert: named argument '{}' not found", name);
}
}  // namespace

Result<Stmt> parse_range_statement(ParserCursor& c, SyntaxTree& tree) {
  ExprPool& pool = tree.exprs;
  VP_TRY(c.expect_keyword("range"));
  VP_TRY_ASSIGN(std::string_view a, parse_range_literal(c));

  if (c.at(TokenKind::Eq)) {
    c.advance();
    Stmt s = address_stmt(tree, StmtKind::RangeWrite, a, 0);
    VP_TRY_ASSIGN(s.e[0], parse_expression(c, pool));
    return s;
  }
  if (range_chain_follows(c, a) || style_write_ahead(c)) {
    return parse_object_chain_statement(c, tree, object_root(pool, ObjectExprKind::Range, range_address_text(a)));
  }
  VP_TRY(c.expect_token(TokenKind::Dot));
  VP_TRY_ASSIGN(std::string_view m, c.expect_identifier());

  if (is_value_member(m) || m == "formula" || m == "formula2") {
    VP_TRY(c.expect_token(TokenKind::Eq));
    Stmt s = address_stmt(tree, StmtKind::RangeWrite, a, m == "formula" ? 1 : m == "formula2" ? 2 : 0);
    VP_TRY_ASSIGN(s.e[0], parse_expression(c, pool));
    return s;
  }
  if (m == "copy") {
    Stmt s = address_stmt(tree, StmtKind::RangeCopy, a);
    if (c.at_keyword("destination")) {
      VP_TRY_ASSIGN(std::string_view d, parse_destination(c));
      s.t[1] = pool.add_text(d);
    }
    return s;
  }
  if (m == "paste") return address_stmt(tree, StmtKind::RangePaste, a);
  if (m == "pastespecial") {
    // Paste, Operation, SkipBlanks, Transpose, by position or by name: Transpose in e[0], the
    // others in e[1..3].
    Stmt s = address_stmt(tree, StmtKind::RangePaste, a);
    static constexpr std::string_view kNames[] = {"paste", "operation", "skipblanks", "transpose"};
    static constexpr int kSlots[] = {1, 2, 3, 0};
    for (size_t position = 0; !at_statement_end(c);) {
      if (c.at(TokenKind::Comma)) {
        c.advance();
        ++position;
        continue;
      }
      size_t at = position;
      if (c.at(TokenKind::Ident) && c.peek_is(1, TokenKind::ColonEq)) {
        const std::string_view name = c.advance().text();
        c.advance();
        at = 0;
        while (at < 4 && kNames[at] != name) ++at;
      }
      VP_TRY_ASSIGN(ExprId value, parse_expression(c, pool));
      if (at < 4) s.e[kSlots[at]] = value;  // an unknown name is read and left, as before
    }
    return s;
  }
  if (m == "clear") return address_stmt(tree, StmtKind::RangeClear, a, 0);
  if (m == "clearcontents") return address_stmt(tree, StmtKind::RangeClear, a, 1);
  if (m == "delete") {
    // The cells alone go, the rest of their rows or columns shifting in: Shift:= (or the one
    // positional argument) says which way, Excel's choice by the range's shape otherwise.
    Stmt s = address_stmt(tree, StmtKind::RangeDelete, a, 0);
    s.f[1] = 1;
    if (c.at_keyword("shift") && c.peek_is(1, TokenKind::ColonEq)) {
      c.advance();
      c.advance();
    }
    if (!at_statement_end(c)) {
      VP_TRY_ASSIGN(s.e[0], parse_expression(c, pool));
    }
    return s;
  }
  if (m == "insert") {
    // Blank cells in place of the range's cells alone, the rest of their rows or columns moving
    // on: Shift:= (or the first positional argument) says which way, Excel's choice by the range's
    // shape otherwise. CopyOrigin names only where the new cells' formats come from.
    Stmt s = address_stmt(tree, StmtKind::RangeInsert, a, 0);
    s.f[1] = 1;
    static constexpr std::string_view kSlotNames[] = {"shift", "copyorigin"};
    static constexpr SlotArgumentMessages kMessages{range_insert_unknown_argument_message,
                                                    "Range.Insert: only Shift and CopyOrigin are supported",
                                                    "Range.Insert: duplicate argument"};
    VP_TRY(parse_slot_arguments(c, pool, false, kSlotNames, s, kMessages));
    return s;
  }
  if (m == "entirerow" || m == "entirecolumn") {
    return parse_entire_statement(c, tree, a, m == "entirecolumn" ? 1 : 0);
  }
  if (is_lines_property(m) && c.at(TokenKind::Eq)) return parse_range_property_write(c, tree, a, m, 0);
  if (m == "offset") {
    Stmt s = address_stmt(tree, StmtKind::RangeOffsetWrite, range_address_text(a));
    VP_TRY_ASSIGN(CellArgs offset, parse_cell_args(c, pool));
    s.e[1] = offset.row;
    s.e[2] = offset.col;
    VP_TRY(c.expect_token(TokenKind::Dot));
    VP_TRY(c.expect_keyword("value"));
    VP_TRY(c.expect_token(TokenKind::Eq));
    VP_TRY_ASSIGN(s.e[0], parse_expression(c, pool));
    return s;
  }
  if (m == "name") {
    VP_TRY(c.expect_token(TokenKind::Eq));
    VP_TRY_ASSIGN(std::string_view name, c.expect_string_literal());
    Stmt s = address_stmt(tree, StmtKind::RangeNameWrite, a);
    s.t[1] = pool.add_text(name);
    return s;
  }
  if (m == "sort") return parse_range_sort(c, tree, a);
  if (m == "autofilter") {
    // The arguments as written, bound when it runs.
    Stmt s = address_stmt(tree, StmtKind::RangeAutoFilter, a);
    VP_TRY_ASSIGN(s.list, parse_call_arguments(c, tree.exprs));
    return s;
  }
  if ((m == "select" || m == "activate") && at_statement_end(c)) {
    // Moves the selection and the active cell, which ActiveCell and Selection read back.
    Stmt s = unsupported_stmt(tree, range_member_message(m));
    s.f[1] = static_cast<uint8_t>(m == "select" ? UnsupportedRole::SelectsRange : UnsupportedRole::ActivatesRange);
    s.t[1] = pool.add_text(a);
    return s;
  }
  return unmodelled_member_stmt(c, tree, "Range", m, range_member_message(m));
}

Result<Stmt> parse_sheet_statement(ParserCursor& c, SyntaxTree& tree, ExprId sheet) {
  ExprPool& pool = tree.exprs;
  VP_TRY(c.expect_token(TokenKind::Dot));
  VP_TRY_ASSIGN(std::string_view m, c.expect_identifier());
  Stmt s;
  s.e[3] = sheet;

  if (m == "cells" && one_argument_ahead(c, 0)) {
    // r.Cells(3).Value = v: the third cell of the range.
    if (auto object = sheet_object(pool, sheet)) {
      VP_TRY_ASSIGN(IdRange args, parse_parenthesised_arguments(c, pool));
      return parse_object_chain_statement(c, tree, sheet_member_call_object(pool, *object, m, args));
    }
  }
  if (m == "cells" && c.at(TokenKind::Dot)) {
    // The failure points at the member after Cells.
    c.advance();
    return fail(sheet_cells_without_index_message(c.at(TokenKind::Ident) ? c.name_as_written(c.position()) : "Clear"));
  }
  if (m == "cells") {
    s.kind = StmtKind::ObjectCellsWrite;
    VP_TRY_ASSIGN(CellArgs at, parse_cell_args(c, pool));
    if (chain_member_follows(c)) {
      if (auto object = sheet_object(pool, sheet)) {
        return parse_object_chain_statement(c, tree, sheet_cells_object(pool, *object, at.row, at.col));
      }
    }
    s.e[1] = at.row;
    s.e[2] = at.col;
    if (c.at(TokenKind::Dot)) {
      c.advance();
      // .Formula writes as .Value does: a text starting with = is entered as a formula either way.
      if (c.at(TokenKind::Ident) && !is_value_member(c.current().text()) && !c.at_keyword("formula")) {
        return fail(cells_property_message(c.current().text()));  // the error points at the member
      }
      VP_TRY(c.expect_identifier());
    }
    VP_TRY(c.expect_token(TokenKind::Eq));
    VP_TRY_ASSIGN(s.e[0], parse_expression(c, pool));
    return s;
  }
  if (m == "range") {
    s.kind = StmtKind::SheetRangeWrite;
    VP_TRY_ASSIGN(std::string_view a, parse_range_literal(c));
    if (chain_member_follows(c)) {
      if (auto object = sheet_object(pool, sheet)) {
        return parse_object_chain_statement(c, tree, sheet_range_object(pool, *object, range_address_text(a)));
      }
    }
    s.t[0] = pool.add_text(a);
    if (c.at(TokenKind::Dot)) {
      c.advance();
      const bool ident = c.at(TokenKind::Ident);
      const std::string_view p = ident ? c.current().text() : std::string_view();
      if (ident && p != "formula" && p != "formula2" && !is_value_member(p)) {
        return fail(range_property_message(p));  // the error points at the member
      }
      VP_TRY(c.expect_identifier());
      s.f[0] = p == "formula" ? 1 : p == "formula2" ? 2 : 0;
    }
    VP_TRY(c.expect_token(TokenKind::Eq));
    VP_TRY_ASSIGN(s.e[0], parse_expression(c, pool));
    return s;
  }
  if (m == "usedrange" && c.at(TokenKind::Dot)) {
    // ws.UsedRange.Select, ws.UsedRange.ClearContents: members of the used range.
    if (auto object = sheet_object(pool, sheet)) {
      return parse_object_chain_statement(c, tree, sheet_member_object(pool, *object, m));
    }
  }
  if ((m == "rows" || m == "columns") && c.at(TokenKind::LParen)) {
    // ws.Rows(2).Delete, ActiveSheet.Columns("B").Insert: members of the sheet's lines.
    if (auto object = sheet_object(pool, sheet)) {
      VP_TRY_ASSIGN(IdRange args, parse_parenthesised_arguments(c, pool));
      return parse_object_chain_statement(c, tree, sheet_member_call_object(pool, *object, m, args));
    }
  }
  if (m == "paste") {
    s.kind = StmtKind::SheetPaste;
    if (at_statement_end(c)) return s;  // ActiveSheet.Paste: onto the selection
    VP_TRY_ASSIGN(std::string_view d, parse_destination(c));
    s.t[1] = pool.add_text(d);
    return s;
  }
  if (m == "activate" || m == "select") {
    s.kind = StmtKind::SheetActivate;
    return s;
  }
  if (m == "delete") {
    s.kind = StmtKind::SheetDelete;
    return s;
  }
  if (m == "showalldata" && at_statement_end(c)) {
    // ActiveSheet.ShowAllData: a method of the sheet object.
    if (auto object = sheet_object(pool, sheet)) {
      Stmt call = make_stmt(StmtKind::ObjectMethodCall);
      call.object_id = *object;
      call.t[1] = pool.add_text(m);
      call.list = pool.commit_ids(pool.id_mark());
      return call;
    }
  }
  if (m == "move") {
    // Worksheets("A").Move After:=Worksheets("C"): a method of the sheet object, with its arguments.
    if (auto object = sheet_object(pool, sheet)) {
      Stmt call = make_stmt(StmtKind::ObjectMethodCall);
      call.object_id = *object;
      call.t[1] = pool.add_text(m);
      VP_TRY_ASSIGN(call.list, parse_call_arguments(c, pool));
      return call;
    }
  }
  if (m == "visible" || m == "name" || m == "autofiltermode") {
    s.kind = StmtKind::SheetPropertyWrite;
    s.t[0] = pool.add_text(m);
    VP_TRY(c.expect_token(TokenKind::Eq));
    VP_TRY_ASSIGN(s.e[0], parse_expression(c, pool));
    return s;
  }
  if (m == "protect" || m == "unprotect") {
    s.kind = StmtKind::SheetProtect;
    s.f[0] = m == "protect" ? 1 : 0;
    VP_TRY(named_argument_loop(c, pool, keep_arguments<1>(c, pool, s, {{{"userinterfaceonly", 0}}})));
    return s;
  }
  return unmodelled_member_stmt(c, tree, "Worksheet", m, sheet_member_message(m));
}

Result<uint8_t> parse_slot_arguments(ParserCursor& c, ExprPool& pool, bool parenthesised,
                                     std::span<const std::string_view> slot_names, Stmt& s,
                                     const SlotArgumentMessages& messages) {
  uint8_t named = 0;
  size_t position = 0;
  for (;;) {
    if (parenthesised && c.at(TokenKind::RParen)) break;
    if (at_statement_end(c)) break;
    size_t slot = slot_names.size();
    if (c.at(TokenKind::Ident) && c.peek_is(1, TokenKind::ColonEq)) {
      const std::string_view name = c.current().text();
      for (size_t i = 0; i < slot_names.size(); ++i) {
        if (slot_names[i] == name) slot = i;
      }
      if (slot == slot_names.size()) return fail(messages.unknown_name(name));  // points at it
      named = static_cast<uint8_t>(named | (1u << slot));
      c.advance();
      c.advance();
    } else if (c.at(TokenKind::Comma)) {
      c.advance();
      ++position;
      continue;
    } else {
      if (position >= slot_names.size()) return fail(std::string(messages.too_many));
      slot = position;
    }
    if (s.e[slot] != kNoExpr) return fail(std::string(messages.duplicate));
    VP_TRY_ASSIGN(s.e[slot], parse_expression(c, pool));
    if (!c.at(TokenKind::Comma)) break;
    c.advance();
    ++position;
  }
  return named;
}

Result<Stmt> parse_add_remove_statement(ParserCursor& c, SyntaxTree& tree,
                                        std::optional<std::string_view> object,
                                        std::string_view member) {
  ExprPool& pool = tree.exprs;
  Stmt s;
  if (object) s.t[0] = pool.add_text(*object);
  const bool parenthesised = c.at(TokenKind::LParen);
  if (parenthesised) c.advance();

  if (member == "remove") {
    s.kind = StmtKind::CollectionRemove;
    if (c.at_keyword("index") && c.peek_is(1, TokenKind::ColonEq)) {
      c.advance();
      c.advance();
    }
    VP_TRY_ASSIGN(s.e[1], parse_expression(c, pool));
    if (parenthesised) VP_TRY(c.expect_token(TokenKind::RParen));
    return s;
  }

  // Add: Item, Key, Before, After, by position or by name; empty positions leave a slot absent.
  s.kind = StmtKind::CollectionAdd;
  // The slots in order are the expression slots 0-3 of CollectionAdd.
  static constexpr std::string_view kSlotNames[4] = {"item", "key", "before", "after"};
  static constexpr SlotArgumentMessages kMessages{collection_add_unknown_argument_message, kCollectionAddTooManyMessage,
                                                  kCollectionAddDuplicateMessage};
  VP_TRY_ASSIGN(const uint8_t named, parse_slot_arguments(c, pool, parenthesised, kSlotNames, s, kMessages));
  s.f[0] = static_cast<uint8_t>(s.f[0] | named);
  if (parenthesised) VP_TRY(c.expect_token(TokenKind::RParen));
  if (s.e[0] == kNoExpr) return fail(std::string(kCollectionAddNoItemMessage));
  return s;
}



std::optional<Result<Stmt>> parse_object_variable_statement(ParserCursor& c, SyntaxTree& tree,
                                                            std::string_view name) {
  const Token& m = c.peek(1);
  if (!m.is(TokenKind::Ident)) return std::nullopt;
  const std::string_view member = m.text();
  const bool call_follows = c.peek_is(2, TokenKind::LParen);

  if (member == "add" || member == "remove") {
    c.advance();
    c.advance();
    return parse_add_remove_statement(c, tree, name, member);
  }
  const bool own_shape = (member == "range" || member == "cells" || member == "worksheets" || member == "sheets") &&
                         call_follows;
  // r.EntireRow.Delete, Selection.EntireColumn.Hidden = True: members of the rows or columns.
  const bool lines_chain = (member == "entirerow" || member == "entirecolumn") && c.peek_is(2, TokenKind::Dot);
  if ((chain_with_call_ahead(c) || lines_chain) && !own_shape) {
    // r.Offset(1, 0).Select, coll.Item(1).Salary = 5: members of what each member gives.
    c.advance();
    const std::string_view first = c.advance().text();
    ExprPool& pool = tree.exprs;
    ObjectId root = kNoObject;
    if (c.at(TokenKind::LParen)) {
      auto args = parse_parenthesised_arguments(c, pool);
      if (!args) return fail(std::move(args.error()));
      root = object_root(pool, ObjectExprKind::MethodCall, first, name, *args);
    } else {
      root = object_root(pool, ObjectExprKind::Member, first, name);
    }
    return parse_object_chain_statement(c, tree, root);
  }
  if (member == "copy" && !own_copy_destination_at(c, 2)) {
    // r.Copy Range("H1"), r.Copy Destination:=ws.Range("A1"): the Range object's Copy.
    return parse_object_chain_statement(c, tree, object_root(tree.exprs, ObjectExprKind::Variable, name));
  }
  if (member == "copy") {
    c.advance();
    c.advance();
    Stmt s = make_stmt(StmtKind::ObjectRangeCopy);
    s.t[0] = tree.exprs.add_text(name);
    if (c.at_keyword("destination")) {
      auto d = parse_destination(c);
      if (!d) return fail(std::move(d.error()));
      s.t[1] = tree.exprs.add_text(*d);
    }
    return s;
  }
  if ((member == "range" || member == "cells") && call_follows) {
    return parse_sheet_statement(c, tree, tree.exprs.named(ExprKind::WorksheetVar, name));
  }
  if ((member == "worksheets" || member == "sheets") && call_follows) {
    c.advance();  // the dot; the workbook variable itself is not kept
    return parse_sheets_statement(c, tree);
  }
  if (member == "offset" && call_follows) {
    // r.Offset(i, j)[.Value] = v, ActiveCell.Offset(-1, 0).Select: the cells the offset reaches.
    return parse_object_chain_statement(c, tree, object_root(tree.exprs, ObjectExprKind::Variable, name));
  }
  return std::nullopt;
}

std::optional<A1Reference> split_a1_reference(std::string_view text) {
  text = trim_unicode_whitespace(text);
  size_t digits = 0;
  while (digits < text.size() && !(text[digits] >= '0' && text[digits] <= '9')) ++digits;
  if (digits == 0 || digits == text.size()) return std::nullopt;

  A1Reference ref;
  for (size_t i = 0; i < digits; ++i) {
    char ch = text[i];
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    // Only letters make a column; "$B$1" and the like give nothing, so a sort key stays as it is.
    if (ch < 'A' || ch > 'Z') return std::nullopt;
    ref.column = ref.column * 26u + static_cast<uint32_t>(ch - 64);
  }
  uint64_t row = 0;
  for (size_t i = digits; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch < '0' || ch > '9') return std::nullopt;
    row = row * 10 + static_cast<uint64_t>(ch - '0');
    if (row > UINT32_MAX) return std::nullopt;
  }
  ref.row = static_cast<uint32_t>(row);
  return ref;
}

}  // namespace vorpane
