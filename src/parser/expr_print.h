// A compact one-line text of an expression or object-expression tree, for tests and diagnostics.
//
// Literals print as themselves (1, 1.5, "a", True, False), a Name as its name, a named argument as
// name:=value, a binary node as its operator name with both operands, Add(1, Mul(2, 3)), and every
// other node as its kind name with its fields in order, CellsRead(1, 2), MethodCall(v, m, [1]).
// Identifier texts print bare, string and address texts quoted, lists in brackets, an absent
// optional field as "-", flags as true/false, CellsEnd's direction as its number. Kinds without
// fields print their name alone (RowsCount, NewCollection).
#pragma once

#include "parser/expr.h"

#include <string>

namespace vorpane {

std::string expr_text(const ExprPool& pool, ExprId id);
std::string object_expr_text(const ExprPool& pool, ObjectId id);

// `items` in brackets, separated by ", ", each written by `write`: the list form of the expression
// and statement printers.
template <class Items, class Write>
void append_bracketed(std::string& out, const Items& items, Write&& write) {
  out += '[';
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ", ";
    first = false;
    write(item);
  }
  out += ']';
}

}  // namespace vorpane
