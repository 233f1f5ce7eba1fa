/*
 * Adds expression and object nodes to an ExprPool and copies subtrees of them. Trees grow from the
 * leaves up: a builder fills one node and passes it to add, which reads the heights of children
 * already in the pool, so child ids must exist and lists must be committed before their parent is
 * added. The copy functions follow the same order, calling each other where an expression holds an
 * object or an object holds expressions.
 */
#include "parser/expr.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace vorpane {

namespace {

// Indexed by the number of the kind, so the order must follow ExprKind: CellsEnd is 20 and stands
// at index 20. A missing entry at the end would still compile and leave an empty name.
constexpr std::array<std::string_view, kExprKindCount> kExprKindNames = {
    "IntLiteral",     "FloatLiteral",  "StrLiteral",   "BoolLiteral",     "Name",
    "NamedArg",       "OmittedArg",    "Binary",       "Neg",             "Not",
    "CellsRead",      "Call",          "RangeRead",    "RangeOffsetRead", "CellsFind",
    "SheetCellsRead", "SheetRangeRead", "WorkbookSheetRef", "RowsCount",  "ColumnsCount",
    "CellsEnd",       "ActiveSheetName", "WorksheetVar", "IsNothing",     "MemberRead",
    "MethodCall",     "WithMember",    "PropertyRead", "MemberChain",     "IndexedField",
    "ErrNumber",      "ErrDescription", "ErrSource",   "ErrHelpFile",     "ErrHelpContext",
    "Index",          "DateLiteral",   "ObjectMember",
};

constexpr std::array<std::string_view, kBinaryOpCount> kBinaryOpNames = {
    "Add", "Sub", "Mul", "Div", "Mod", "IntDiv", "Pow", "Eq", "Ne",
    "Lt",  "Le",  "Gt",  "Ge",  "Concat", "And", "Or", "Xor",
};

constexpr std::array<std::string_view, kObjectExprKindCount> kObjectKindNames = {
    "NewCollection", "NewDictionary", "NewClass", "Item",  "Call",  "Range",
    "Variable",      "Member",        "MethodCall", "Union", "Areas", "SpecialCells",
};

// Which kinds keep an expression list, which a text list, in their list slot.
bool has_expr_list(ExprKind k) {
  // The list slot shares a union with the literal and object fields, so it may be read only for
  // kinds that store a list there. A kind left out here would keep its children out of the height
  // and uncopied by copy_expr.
  return k == ExprKind::Call || k == ExprKind::MethodCall || k == ExprKind::IndexedField || k == ExprKind::Index ||
         k == ExprKind::CellsFind;
}
bool has_text_list(ExprKind k) { return k == ExprKind::WithMember || k == ExprKind::MemberChain; }

}  // namespace

std::string expr_too_deep_message() {
  return fmt::format("VBA expression is nested too deeply (maximum depth is {})", kMaxExprHeight);
}

std::string_view expr_kind_name(ExprKind kind) {
  auto i = static_cast<size_t>(kind);
  return i < kExprKindNames.size() ? kExprKindNames[i] : std::string_view("?");
}

std::string_view binary_op_name(BinaryOp op) {
  auto i = static_cast<size_t>(op);
  return i < kBinaryOpNames.size() ? kBinaryOpNames[i] : std::string_view("?");
}

std::string_view object_expr_kind_name(ObjectExprKind kind) {
  auto i = static_cast<size_t>(kind);
  return i < kObjectKindNames.size() ? kObjectKindNames[i] : std::string_view("?");
}

// The reference holds an offset, not a pointer, so it stays valid when chars_ reallocates. With 10
// characters stored, "abc" gives {10, 3}. Equal texts are stored again each time, and an empty
// text is present with size 0, unlike an absent one.
TextRef ExprPool::add_text(std::string_view text) {
  TextRef ref{static_cast<uint32_t>(chars_.size()), static_cast<uint32_t>(text.size())};
  chars_.append(text);
  return ref;
}

// Overwrites whatever height the caller set. For 1 + 2 both literals have height 1 and the Binary
// gets 2. The height is recorded here, not compared with kMaxExprHeight.
ExprId ExprPool::add(ExprNode node) {
  uint32_t h = 0;
  for (ExprId c : node.e) {
    if (c != kNoExpr) h = std::max(h, exprs_[c].height);
  }
  if (has_expr_list(node.kind)) {
    for (ExprId c : exprs(node.list)) h = std::max(h, exprs_[c].height);
  }
  if (node.kind == ExprKind::ObjectMember) h = std::max(h, objects_[node.object_member()].height);
  // Saturating: a hostile chain must not wrap around to a small height.
  node.height = h == UINT32_MAX ? h : h + 1;
  exprs_.push_back(node);
  return static_cast<ExprId>(exprs_.size() - 1);
}

ObjectId ExprPool::add(ObjectNode node) {
  uint32_t h = 0;
  for (ExprId c : node.e) {
    if (c != kNoExpr) h = std::max(h, exprs_[c].height);
  }
  if (node.base_id != kNoObject) h = std::max(h, objects_[node.base_id].height);
  // Expression and object lists share ids_, so the kind alone tells which vector an id points
  // into: Union parts are objects, call arguments are expressions.
  if (node.kind == ObjectExprKind::Union) {
    for (ObjectId c : objects(node.list)) h = std::max(h, objects_[c].height);
  } else if (node.kind == ObjectExprKind::Call || node.kind == ObjectExprKind::MethodCall) {
    for (ExprId c : exprs(node.list)) h = std::max(h, exprs_[c].height);
  }
  node.height = h == UINT32_MAX ? h : h + 1;
  objects_.push_back(node);
  return static_cast<ObjectId>(objects_.size() - 1);
}

// Moves the entries above the mark into ids_. With mark 2, five scratch entries and ten committed
// ids, the result is {10, 3} and the scratch returns to two entries, which belong to the enclosing
// list. An inner list must therefore be committed or dropped before the outer one goes on.
IdRange ExprPool::commit_ids(size_t mark) {
  IdRange r{static_cast<uint32_t>(ids_.size()), static_cast<uint32_t>(id_scratch_.size() - mark)};
  ids_.insert(ids_.end(), id_scratch_.begin() + static_cast<ptrdiff_t>(mark), id_scratch_.end());
  id_scratch_.resize(mark);
  return r;
}

// Works as commit_ids does, on a separate stack, so text marks and id marks are not
// interchangeable.
IdRange ExprPool::commit_texts(size_t mark) {
  IdRange r{static_cast<uint32_t>(text_lists_.size()),
            static_cast<uint32_t>(text_scratch_.size() - mark)};
  text_lists_.insert(text_lists_.end(), text_scratch_.begin() + static_cast<ptrdiff_t>(mark),
                     text_scratch_.end());
  text_scratch_.resize(mark);
  return r;
}

// A given suffix is stored whatever the size of the value. Without one, 40000 gets 3 and
// 3000000000 gets 6, though the value itself stays an integer in int_bits.
ExprId ExprPool::int_literal(int64_t v, uint8_t suffix) {
  ExprNode n;
  n.kind = ExprKind::IntLiteral;
  // Without a type character a whole number is an Integer when it fits one (2), else a Long (3),
  // else a Double (6): kept here so that evaluation reads the type instead of working it out.
  if (suffix == 0) suffix = v >= -32'768 && v <= 32'767 ? 2 : v >= -2'147'483'648LL && v <= 2'147'483'647LL ? 3 : 6;
  n.direction = suffix;
  n.int_bits = v;
  return add(n);
}

// Unlike int_literal, a suffix of 0 is kept as 0.
ExprId ExprPool::float_literal(double v, uint8_t suffix) {
  ExprNode n;
  n.kind = ExprKind::FloatLiteral;
  n.direction = suffix;
  n.float_bits = v;
  return add(n);
}

ExprId ExprPool::date_literal(double serial) {
  ExprNode n;
  n.kind = ExprKind::DateLiteral;
  n.float_bits = serial;
  return add(n);
}

ExprId ExprPool::str_literal(std::string_view text) {
  ExprNode n;
  n.kind = ExprKind::StrLiteral;
  n.t[0] = add_text(text);
  return add(n);
}

// Uses the same flag that marks parentheses on other kinds; parenthesised() checks the kind first,
// so True is not taken for a parenthesised place.
ExprId ExprPool::bool_literal(bool v) {
  ExprNode n;
  n.kind = ExprKind::BoolLiteral;
  n.flag = v;
  return add(n);
}

ExprId ExprPool::leaf(ExprKind kind) {
  ExprNode n;
  n.kind = kind;
  return add(n);
}

ExprId ExprPool::named(ExprKind kind, std::string_view name) {
  ExprNode n;
  n.kind = kind;
  n.t[0] = add_text(name);
  return add(n);
}

ExprId ExprPool::unary(ExprKind kind, ExprId operand) {
  ExprNode n;
  n.kind = kind;
  n.e[0] = operand;
  return add(n);
}

ExprId ExprPool::object_member(ObjectId object) {
  ExprNode n;
  n.kind = ExprKind::ObjectMember;
  n.object_bits = object;
  return add(n);
}

ExprId ExprPool::binary(BinaryOp op, ExprId lhs, ExprId rhs) {
  ExprNode n;
  n.kind = ExprKind::Binary;
  n.op = op;
  n.e[0] = lhs;
  n.e[1] = rhs;
  return add(n);
}

namespace {

// An absent reference must stay absent, since add_text would turn it into a present empty text.
TextRef copy_text(const ExprPool& from, TextRef ref, ExprPool& to) {
  if (&from == &to || ref.absent()) return ref;  // texts never change: a pool may share its own
  return to.add_text(from.text(ref));
}

}  // namespace

// Children are copied first, so add can compute the height again from their new ids. Within one
// pool the nodes are still duplicated; only the texts are shared.
ExprId copy_expr(const ExprPool& from, ExprId id, ExprPool& to) {
  ExprNode n = from.expr(id);  // by value: `to` may be `from` and grow while we copy
  for (ExprId& c : n.e) {
    if (c != kNoExpr) c = copy_expr(from, c, to);
  }
  for (TextRef& t : n.t) t = copy_text(from, t, to);
  if (has_expr_list(n.kind)) {
    IdRange src = n.list;
    size_t mark = to.id_mark();
    for (uint32_t i = 0; i < src.count; ++i) {
      // The span is fetched anew for each element because copying a child may grow ids_ when both
      // pools are the same. Nested lists commit above this mark and leave the ids pushed so far in
      // place.
      ExprId child = copy_expr(from, from.exprs(src)[i], to);
      to.push_id(child);
    }
    n.list = to.commit_ids(mark);
  } else if (has_text_list(n.kind)) {
    IdRange src = n.list;
    size_t mark = to.text_mark();
    for (uint32_t i = 0; i < src.count; ++i) {
      TextRef t = copy_text(from, from.texts(src)[i], to);
      to.push_text(t);
    }
    n.list = to.commit_texts(mark);
  } else if (n.kind == ExprKind::ObjectMember) {
    n.object_bits = copy_object_expr(from, n.object_member(), to);
  }
  return to.add(n);
}

// Also copies the chain of base objects, so the result refers to nothing outside the target pool.
ObjectId copy_object_expr(const ExprPool& from, ObjectId id, ExprPool& to) {
  ObjectNode n = from.object(id);
  for (ExprId& c : n.e) {
    if (c != kNoExpr) c = copy_expr(from, c, to);
  }
  for (TextRef& t : n.t) t = copy_text(from, t, to);
  // Must precede the final add, which looks up the base's height in the target pool.
  if (n.base_id != kNoObject) n.base_id = copy_object_expr(from, n.base_id, to);
  IdRange src = n.list;
  if (n.kind == ObjectExprKind::Union) {
    size_t mark = to.id_mark();
    for (uint32_t i = 0; i < src.count; ++i) {
      ObjectId part = copy_object_expr(from, from.objects(src)[i], to);
      to.push_id(part);
    }
    n.list = to.commit_ids(mark);
  } else if (n.kind == ObjectExprKind::Call || n.kind == ObjectExprKind::MethodCall) {
    size_t mark = to.id_mark();
    for (uint32_t i = 0; i < src.count; ++i) {
      ExprId arg = copy_expr(from, from.exprs(src)[i], to);
      to.push_id(arg);
    }
    n.list = to.commit_ids(mark);
  }
  return to.add(n);
}

}  // namespace vorpane
