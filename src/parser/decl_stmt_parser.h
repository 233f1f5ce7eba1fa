// Statements that declare, assign, bind objects and call: the generic identifier statement
// (assignments, element and member writes, calls, labels), Dim and its declarators, the modifiers
// inside a procedure, Const, ReDim, Erase, Set, Call, MsgBox, Debug.Print / Debug.Assert, the
// Worksheets statement head and the WorksheetFunction statement.
#pragma once

#include "parser/parser_cursor.h"
#include "parser/stmt.h"
#include "types/result.h"

#include <string>
#include <string_view>

namespace vorpane {

// Failures.
inline constexpr std::string_view kPropertySetMessage = "Property Set requires an object expression";
inline constexpr std::string_view kObjectArraySetMessage =
    "object-array Set requires an object expression";
// Warnings (Unsupported statements).
// "'{}' as a bare statement (no Call keyword or parentheses) is not supported and was skipped"
std::string bare_statement_message(std::string_view name);
// "'{}.{}' read without assignment has no effect"
std::string member_read_message(std::string_view name, std::string_view path);
// "'{}(...).{}' read without assignment has no effect"
std::string element_field_read_message(std::string_view name, std::string_view field);
// "'Set {} = {} ...' targets an unmodeled object expression and was skipped"
std::string unmodeled_set_message(std::string_view name, std::string_view display);
inline constexpr std::string_view kUnknownDebugMemberMessage = "unknown Debug member";
// "Sheets.{} is not implemented"
std::string sheets_member_message(std::string_view member);
// The display text of a Set source that is not an identifier.
inline constexpr std::string_view kSetExpressionDisplay = "<expression>";
// The member an object's default member stands for in obj(args) = v.
inline constexpr std::string_view kDefaultMemberName = "item";
// The variable a WorksheetFunction statement stores its result in.
inline constexpr std::string_view kWorksheetFunctionResultName = "_";

// An identifier followed by anything: Assign, IndexedAssign, ArrayElementAssign, ProcCall,
// ObjectMethodCall, MemberLet, ObjectMemberWrite, ElementFieldAssign, Label, Unsupported, or one
// of the object-model statements on a variable.
Result<Stmt> parse_generic_statement(ParserCursor& c, SyntaxTree& tree);
// Let followed by an assignment: that assignment (Let is its optional keyword). Let followed by
// anything else is the generic statement of the word let.
Result<Stmt> parse_let(ParserCursor& c, SyntaxTree& tree);

// Dim d1, d2, ...: the one declarator's statement, or a Sequence of them.
Result<Stmt> parse_dim(ParserCursor& c, SyntaxTree& tree);
// DimVariant, DimArray, DimTyped, DimNew, DimTypedArray or NoOp.
Result<Stmt> parse_declarator(ParserCursor& c, SyntaxTree& tree);
// The type after As: one identifier, or two joined by a dot, as canonical_type_name gives them
// (VBA.Collection is "collection"; "scripting.dictionary").
Result<std::string> parse_type_name(ParserCursor& c);
// The object a declaration As New `type` makes (a type as parse_type_name gives it): a
// Collection, a Dictionary, or an instance of the class of that name.
ObjectId add_as_new_source(ExprPool& pool, std::string_view type);
// u, or l To u.
Result<DimBound> parse_dim_bound(ParserCursor& c, SyntaxTree& tree);
// Static, Public, Private or Friend inside a procedure.
Result<Stmt> parse_modifier_statement(ParserCursor& c, SyntaxTree& tree);

Result<Stmt> parse_const(ParserCursor& c, SyntaxTree& tree);
Result<Stmt> parse_redim(ParserCursor& c, SyntaxTree& tree);
Result<Stmt> parse_erase(ParserCursor& c, SyntaxTree& tree);
Result<Stmt> parse_set(ParserCursor& c, SyntaxTree& tree);
Result<Stmt> parse_call(ParserCursor& c, SyntaxTree& tree);
Result<Stmt> parse_msgbox(ParserCursor& c, SyntaxTree& tree);
// Debug.Print, Debug.Assert, or the warning for any other member.
Result<Stmt> parse_debug_statement(ParserCursor& c, SyntaxTree& tree);
// The list after Debug.Print (may be empty; a trailing comma is accepted).
Result<IdRange> parse_debug_print_args(ParserCursor& c, SyntaxTree& tree);
// At worksheets or sheets: Worksheets.Add, Worksheets.x, or Worksheets(s) and a sheet statement.
Result<Stmt> parse_sheets_statement(ParserCursor& c, SyntaxTree& tree);
// WorksheetFunction.F(args) as a statement: Assign {"_", Call "wsf_f"(args)}. Also entered at the
// dot after the word (Application.WorksheetFunction).
Result<Stmt> parse_worksheet_function_statement(ParserCursor& c, SyntaxTree& tree);

}  // namespace vorpane
