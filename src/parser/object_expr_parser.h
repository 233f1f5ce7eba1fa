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

}  // namespace vorpane
