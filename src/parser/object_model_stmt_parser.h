// Object-model statement shapes: the Range statement, statements on a sheet reference, Add and
// Remove on collections, the object-variable shapes (v.Copy, v.Add, v.Range(...), ...), and the
// A1 split used for a sort key.
//
// Each recogniser consumes exactly the tokens of the shape it accepts and returns a statement, an
// Unsupported statement carrying a warning (a known shape that is not modelled; the rest of the
// statement is skipped), or a syntax error.
#pragma once

#include "parser/parser_cursor.h"
#include "parser/stmt.h"
#include "types/result.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorpane {

// Failures.
std::string collection_add_unknown_argument_message(std::string_view name);  // "Collection.Add: unknown argument '{}'"
inline constexpr std::string_view kCollectionAddDuplicateMessage = "Collection.Add: duplicate argument";
inline constexpr std::string_view kCollectionAddTooManyMessage = "Collection.Add: too many arguments";
inline constexpr std::string_view kCollectionAddNoItemMessage = "Collection.Add requires an item";
// Warnings (Unsupported statements).
std::string range_member_message(std::string_view member);   // "Range property/method '{}' is not implemented"
std::string entire_member_message(std::string_view member);  // "EntireRow/EntireColumn.{} is not implemented"
std::string sheet_member_message(std::string_view member);   // "Sheets(...).{} is not implemented"

// The members Excel's object model and VBA's Err object have, whether or not this engine models
// them: a member named here that is not built is refused as not supported, while a name found
// nowhere is the trappable error 438 VBA raises for a typo.
// `object`: "Range", "Worksheet", "Workbook", "Application", "Collection", "Dictionary", "Err", or
// "Object" (an object the engine holds only as a look of the cells, such as Font, matched against
// every list). `member` in lower case; of a dotted path ("font.bold") the first step counts.
bool is_object_model_member(std::string_view object, std::string_view member);

// The text of the run-time error (438) a member the object model does not hold raises.
inline constexpr std::string_view kMsgMemberNotSupported = "Object doesn't support this property or method";
// "{object}.{member}: Object doesn't support this property or method" for a member the object
// does not have; "{object}.{member} is not supported" for one of Excel's that is not modelled.
std::string member_not_supported_message(std::string_view object, std::string_view member);

// True for the formatting members of a Range that the saved file carries (Font, Interior,
// HorizontalAlignment, VerticalAlignment, WrapText, IndentLevel, Locked, FormulaHidden, Borders): a write of
// one sets the cells' style, where the other screen-only members are skipped.
bool is_range_style_member(std::string_view member);

// At the "." of a chain of members: the chain's first formatting member is a style write, after
// members that lead to other cells (Range("A1").EntireColumn.Font.Bold = True). Such a chain is
// parsed by parse_object_chain_statement.
bool style_write_ahead(const ParserCursor& c);

// True for the members that only change what the screen shows or how cells look (Select, Font,
// ColumnWidth, AutoFit, ...): where the model holds none of that, skipping them loses nothing.
bool is_screen_only_member(std::string_view member);

// The statement standing for the unmodelled `member` of `object`, the rest of the statement
// skipped: a screen-only member becomes a skipped statement carrying `warning`, any other one a
// statement that raises member_not_supported_message when it runs, since skipping it would leave
// cell data unchanged while the macro goes on as if it had been changed.
Result<Stmt> unmodelled_member_stmt(ParserCursor& c, SyntaxTree& tree, std::string_view object,
                                    std::string_view member, std::string_view warning);
// The rest of a statement whose member only changes the screen, read for what VBA evaluates on the
// way to that member: the argument lists along the path, the value after "=" and a method's
// arguments. Running the statement evaluates them (their failures and the side effects of the
// functions they call are the statement's) and then does nothing more.
Result<IdRange> parse_screen_only_operands(ParserCursor& c, ExprPool& pool);
// What an Unsupported statement does when it runs (its f[1]): by default it fails with its own
// text; the others are the unmodelled members named below.
enum class UnsupportedRole : uint8_t {
  Refused = 0,         // fails, naming the statement's text
  MemberRaises = 1,    // fails with member_not_supported_message (438)
  ScreenOnly = 2,      // a member that only changes what the screen shows: its object (object_id,
                       // when there is one) and its operands (list) are evaluated, nothing more
  SelectsRange = 3,    // Range("a").Select: address in t[1]
  ActivatesRange = 4,  // Range("a").Activate: address in t[1]
};
inline UnsupportedRole unsupported_role(const Stmt& s) { return static_cast<UnsupportedRole>(s.f[1]); }
// True for the statement unmodelled_member_stmt makes to raise.
inline bool raises_unsupported_member(const Stmt& s) {
  return s.kind == StmtKind::Unsupported && unsupported_role(s) == UnsupportedRole::MemberRaises;
}

// At the "." after the object expression `base`: its member steps, the last of which the statement
// acts on: "= e" writes it (MemberLet), anything else calls it (ObjectMethodCall) with the arguments
// in its list or, when it has none, those written after it. The statement's object expression is
// the chain before the last step.
Result<Stmt> parse_object_chain_statement(ParserCursor& c, SyntaxTree& tree, ObjectId base);
// True at a "." whose member is not `value`/`value2`/`formula`/`formula2` alone: the statement is a
// chain of members rather than a write of the cells.
bool chain_member_follows(const ParserCursor& c);

// At the identifier range: Range("a") = e, Range("a").member ...
Result<Stmt> parse_range_statement(ParserCursor& c, SyntaxTree& tree);
// At the Dot after a sheet reference; `sheet` is the reference (ActiveSheetName, WorksheetVar,
// StrLiteral, IntLiteral or WorkbookSheetRef).
Result<Stmt> parse_sheet_statement(ParserCursor& c, SyntaxTree& tree, ExprId sheet);
// After the member name add or remove; `object` absent means the object of the innermost With.
// The messages of a statement whose arguments fill named slots (Collection.Add, Names.Add).
struct SlotArgumentMessages {
  std::string (*unknown_name)(std::string_view name);  // a Name:= that names no slot
  std::string_view too_many;                            // a positional argument past the last slot
  std::string_view duplicate;                           // a slot given twice
};
// Reads arguments by position or as `Name:=value` (the slots' names in lower case, in slot order)
// into s.e[0..], an empty position leaving its slot absent, up to the closing parenthesis (when
// `parenthesised`) or the statement's end, which it leaves to the caller. Returns the slots given
// by name, one bit each.
Result<uint8_t> parse_slot_arguments(ParserCursor& c, ExprPool& pool, bool parenthesised,
                                     std::span<const std::string_view> slot_names, Stmt& s,
                                     const SlotArgumentMessages& messages);

Result<Stmt> parse_add_remove_statement(ParserCursor& c, SyntaxTree& tree,
                                        std::optional<std::string_view> object,
                                        std::string_view member);
// At the Dot after a variable `name`: the object-model shapes on a variable (Add, Remove, Copy,
// Range(, Cells(, Worksheets(, Sheets(); nothing when the tokens are none of them (nothing is
// consumed then).
std::optional<Result<Stmt>> parse_object_variable_statement(ParserCursor& c, SyntaxTree& tree,
                                                            std::string_view name);

// A one-cell A1 text as (column, row), both 1-based: white space around the text is ignored,
// letters may be of either case; "$B$1" and other texts whose part before the first digit is not
// all letters, texts without letters or digits, and rows beyond 32 bits give nothing. The column
// is computed in 32 bits (it wraps for absurdly long letter runs).
struct A1Reference {
  uint32_t column = 0;
  uint32_t row = 0;
  friend bool operator==(const A1Reference&, const A1Reference&) = default;
};
std::optional<A1Reference> split_a1_reference(std::string_view text);

}  // namespace vorpane
