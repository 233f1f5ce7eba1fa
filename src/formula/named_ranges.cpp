#include "formula/named_ranges.h"

#include "formula/formula_parser.h"
#include "types/address.h"
#include "types/stack_guard.h"
#include "types/work_meter.h"
#include "workbook/grid_limits.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace vorpane {
namespace {

constexpr char kMsgInvalidNamedRange[] = "named range has an invalid address: {}";

// The tree of a name's text; nothing when the text does not parse. `out_of_stack` is set when the
// parse failed for want of stack (met deep inside other names), which says nothing of the text.
std::optional<FormulaExpr> parse_name_text(const std::string& text, bool& out_of_stack) {
  auto parsed = formula_parse(text);
  if (!parsed) {
    out_of_stack = parsed.error() == kMsgNotEnoughStack;
    return std::nullopt;
  }
  FormulaExpr tree = std::move(parsed->expr);
  tree.mark_from_defined_name();
  return tree;
}

}  // namespace

std::string msg_named_range_invalid(std::string_view tree_name) { return fmt::format(kMsgInvalidNamedRange, tree_name); }

Result<FormulaExpr> resolve_named_ranges(FormulaExpr tree, const NameMap& names, const NameMap* sheet_names) {
  return resolve_named_ranges(std::move(tree), NameScope(sheet_names, {&names}));
}

Result<FormulaExpr> resolve_named_ranges(FormulaExpr tree, const NameScope& scope) {
  if (scope.empty()) return tree;
  NamedRangeResolver resolver(scope);
  return resolver.resolve(tree);
}

ErrorCode named_range_failure_code(const std::string& message) {
  return message == kMsgNamedTreeTooLarge || message == kMsgNotEnoughStack ? ErrorCode::Calc : ErrorCode::Name;
}

Result<FormulaExpr> NamedRangeResolver::resolve(const FormulaExpr& tree) {
  copied_nodes_ = 0;
  tree_height_ = 0;
  return resolve_at(tree, 0);
}

const NamedRangeResolver::Replacement& NamedRangeResolver::replacement(std::string_view lower_name,
                                                                       const std::string& text) {
  if (auto it = cache_.find(lower_name); it != cache_.end()) return it->second;
  Replacement out;
  std::optional<FormulaExpr>& made = out.tree;
  bool out_of_stack = false;
  if (text.find('!') != std::string::npos) {
    made = parse_name_text(text, out_of_stack);
  } else if (auto corners = parse_range_a1(text);
             corners && rect_within_grid(CellRect{std::min(corners->first.row, corners->second.row),
                                                  std::min(corners->first.col, corners->second.col),
                                                  std::max(corners->first.row, corners->second.row),
                                                  std::max(corners->first.col, corners->second.col)})) {
    made = FormulaExpr::range(std::nullopt, corners->first.col, corners->first.row, corners->second.col,
                              corners->second.row, false, false, false, false);
    made->mark_from_defined_name();
  } else {
    made = parse_name_text(text, out_of_stack);
  }
  if (out_of_stack) {
    // Not the name's fault: a use of it met with more stack reads it, so nothing is kept.
    out.failure = kMsgNotEnoughStack;
    unkept_ = std::move(out);
    return unkept_;
  }
  out.height = 1;
  out.nodes = 1;
  // A name's formula may use other names (Total = SUM(Sales), Net = Total*Rate): those are put in
  // too, so the formula evaluates and the graph sees the cells they reach. The names being put in
  // make the path; a name met again on its own path is circular and stays a name (#NAME?). The name
  // is resolved once here and copied wherever it is used, so its size and height are kept to bound
  // every tree it goes into without walking the copy.
  if (made && !made->is(FormulaExprKind::Range)) {
    const uint32_t outer_nodes = std::exchange(copied_nodes_, 0);
    const uint32_t outer_height = std::exchange(tree_height_, 0);
    resolving_.emplace_back(lower_name);
    auto inner = resolve_at(*made, 0);
    resolving_.pop_back();
    out.nodes = copied_nodes_;
    out.height = tree_height_;
    copied_nodes_ = outer_nodes;
    tree_height_ = outer_height;
    if (inner) {
      made = std::move(*inner);
      made->mark_from_defined_name();
    } else {
      made.reset();
      // A name that does not parse inside this one makes this one invalid too; a bound passed
      // inside it is passed wherever this one is used.
      if (named_range_failure_code(inner.error()) == ErrorCode::Calc) out.failure = std::move(inner.error());
      // Want of stack depends on where the name was met, not on the name: it is not kept.
      if (out.failure == kMsgNotEnoughStack) {
        unkept_ = std::move(out);
        return unkept_;
      }
    }
  }
  return cache_.insert_or_assign(std::string(lower_name), std::move(out)).first->second;
}

namespace {

// The nodes and height of a tree put in whole (a LAMBDA applied in place): parsed text, so its
// depth is within the parser's bound.
std::pair<uint32_t, uint32_t> named_subtree_extent(const FormulaExpr& e) {
  uint32_t nodes = 1;
  uint32_t height = 0;
  for (const FormulaExpr& child : e.children()) {
    const auto [n, h] = named_subtree_extent(child);
    nodes += n;
    height = std::max(height, h);
  }
  return {nodes, height + 1};
}

}  // namespace

Result<FormulaExpr> NamedRangeResolver::resolve_at(const FormulaExpr& e, uint32_t depth) {
  if (native_stack_low()) return fail(kMsgNotEnoughStack);
  // Counted as the tree grows, so that a formula past the bounds stops before it is built.
  const auto grow = [&](uint32_t nodes, uint32_t height) -> bool {
    if (depth + height > kNamedTreeMaxDepth || nodes > kNamedTreeMaxNodes - std::min(copied_nodes_, kNamedTreeMaxNodes)) {
      return false;
    }
    copied_nodes_ += nodes;
    tree_height_ = std::max(tree_height_, depth + height);
    return true;
  };
  switch (e.kind()) {
    case FormulaExprKind::Binary: {
      if (!grow(1, 1)) return fail(kMsgNamedTreeTooLarge);
      auto left = resolve_at(e.left(), depth + 1);
      if (!left) return left;
      auto right = resolve_at(e.right(), depth + 1);
      if (!right) return right;
      return FormulaExpr::binary(e.op(), std::move(*left), std::move(*right));
    }
    case FormulaExprKind::Negate: {
      if (!grow(1, 1)) return fail(kMsgNamedTreeTooLarge);
      auto operand = resolve_at(e.operand(), depth + 1);
      if (!operand) return operand;
      return FormulaExpr::negate(std::move(*operand));
    }
    case FormulaExprKind::Call: {
      if (e.args().empty()) {
        const std::string lower = fold_defined_name(e.name());
        const std::string* text = scope_.find(lower);
        if (text == nullptr || std::find(resolving_.begin(), resolving_.end(), lower) != resolving_.end()) {
          if (!grow(1, 1)) return fail(kMsgNamedTreeTooLarge);
          return e;
        }
        const Replacement& made = replacement(lower, *text);
        if (!made.tree) return fail(made.failure.empty() ? msg_named_range_invalid(e.name()) : made.failure);
        if (!grow(made.nodes, made.height)) return fail(kMsgNamedTreeTooLarge);
        // The copy is charged as it is made: every cell using a large name copies it whole.
        if (work_must_stop(uint64_t{made.nodes} * sizeof(FormulaExpr))) return fail(work_stop_message());
        return *made.tree;
      }
      if (!grow(1, 1)) return fail(kMsgNamedTreeTooLarge);
      std::vector<FormulaExpr> args;
      args.reserve(e.args().size());
      for (const FormulaExpr& arg : e.args()) {
        auto resolved = resolve_at(arg, depth + 1);
        if (!resolved) return resolved;
        args.push_back(std::move(*resolved));
      }
      return FormulaExpr::call(e.name(), std::move(args));
    }
    case FormulaExprKind::LambdaCall: {
      const auto [nodes, height] = named_subtree_extent(e);
      if (!grow(nodes, height)) return fail(kMsgNamedTreeTooLarge);
      if (work_must_stop(uint64_t{nodes} * sizeof(FormulaExpr))) return fail(work_stop_message());
      return e;
    }
    default:
      // Literals and references.
      if (!grow(1, 1)) return fail(kMsgNamedTreeTooLarge);
      return e;
  }
}

}  // namespace vorpane
