// Object expressions: the object source of Set, With and Dim As New (New, Range, Union, items,
// members, method results, Areas, SpecialCells).
#pragma once

#include "parser/expr.h"
#include "parser/parser_cursor.h"
#include "types/result.h"

#include <optional>

namespace vorpane {

// An ObjectExpr; nothing ("none") when the tokens at the cursor do not start an object expression
// (the cursor is then where it was, except inside Union, whose consumed tokens stay consumed); or
// an error message. The caller decides what "none" means for its statement.
Result<std::optional<ObjectId>> parse_object_expression(ParserCursor& c, ExprPool& pool);

// The range-object suffixes after a Range, Union or Variable object expression `base`: while the
// tokens are ".Areas(" or ".SpecialCells(", wraps the result in Areas {base, k} or
// SpecialCells {base, [Type:=] t, [, [Value:=] v]}. Without a suffix `base` is returned unchanged.
Result<ObjectId> parse_range_suffixes(ParserCursor& c, ExprPool& pool, ObjectId base);

// The member steps after the object expression `base`: while the tokens are "." and a name, each
// step becomes a Member (base.m) or, with a parenthesised list after the name, a MethodCall
// (base.m(args)) whose base is the step before. `base` is returned unchanged when none follows.
// With `stop_at_screen_members` the steps end before a member that only changes what the screen
// shows (.Font, .Interior): the object of Set and With is the range, not its formatting.
Result<ObjectId> parse_member_steps(ParserCursor& c, ExprPool& pool, ObjectId base,
                                    bool stop_at_screen_members = false);

// At the "." after an object `base`: its member steps as the value expression ObjectMember (the
// last step names the value read).
Result<ExprId> parse_object_member_read(ParserCursor& c, ExprPool& pool, ObjectId base);

// An object node with an optional name and object text, for the roots of member chains.
ObjectId object_root(ExprPool& pool, ObjectExprKind kind, std::string_view name,
                     std::optional<std::string_view> object = std::nullopt, IdRange args = {});

// The element name(args) as an object: an Item for one argument (an element of an array of
// objects, or a one-argument call), a Call otherwise; which it is the run decides by the name.
ObjectId element_object(ExprPool& pool, std::string_view name, IdRange args);

}  // namespace vorpane
