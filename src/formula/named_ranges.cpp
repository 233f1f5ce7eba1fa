#include "formula/named_ranges.h"

#include "formula/formula_parser.h"
#include "types/address.h"
#include "workbook/grid_limits.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace vorpane {
namespace {

constexpr char kMsgInvalidNamedRange[] = "named range has an invalid address: {}";

std::optional<FormulaExpr> parse_name_text(const std::string& text) {
  auto parsed = formula_parse(text);
  if (!parsed) return std::nullopt;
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

const std::optional<FormulaExpr>& NamedRangeResolver::replacement(std::string_view lower_name,
                                                                   const std::string& text) {
  if (auto it = cache_.find(lower_name); it != cache_.end()) return it->second;
  std::optional<FormulaExpr> made;
  if (text.find('!') != std::string::npos) {
    made = parse_name_text(text);
  } else if (auto corners = parse_range_a1(text);
             corners && rect_within_grid(CellRect{std::min(corners->first.row, corners->second.row),
                                                  std::min(corners->first.col, corners->second.col),
                                                  std::max(corners->first.row, corners->second.row),
                                                  std::max(corners->first.col, corners->second.col)})) {
    made = FormulaExpr::range(std::nullopt, corners->first.col, corners->first.row, corners->second.col,
                              corners->second.row, false, false, false, false);
    made->mark_from_defined_name();
  } else {
    made = parse_name_text(text);
  }
  // A name's formula may use other names (Total = SUM(Sales), Net = Total*Rate): those are put in
  // too, so the formula evaluates and the graph sees the cells they reach. The names being put in
  // make the path; a name met again on its own path is circular and stays a name (#NAME?).
  if (made && !made->is(FormulaExprKind::Range)) {
    resolving_.emplace_back(lower_name);
    auto inner = resolve(*made);
    resolving_.pop_back();
    if (inner) {
      made = std::move(*inner);
      made->mark_from_defined_name();
    } else {
      made.reset();
    }
  }
  return cache_.insert_or_assign(std::string(lower_name), std::move(made)).first->second;
}

Result<FormulaExpr> NamedRangeResolver::resolve(const FormulaExpr& e) {
  switch (e.kind()) {
    case FormulaExprKind::Binary: {
      auto left = resolve(e.left());
      if (!left) return left;
      auto right = resolve(e.right());
      if (!right) return right;
      return FormulaExpr::binary(e.op(), std::move(*left), std::move(*right));
    }
    case FormulaExprKind::Negate: {
      auto operand = resolve(e.operand());
      if (!operand) return operand;
      return FormulaExpr::negate(std::move(*operand));
    }
    case FormulaExprKind::Call: {
      if (e.args().empty()) {
        const std::string lower = fold_defined_name(e.name());
        const std::string* text = scope_.find(lower);
        if (text == nullptr || std::find(resolving_.begin(), resolving_.end(), lower) != resolving_.end()) return e;
        const std::optional<FormulaExpr>& made = replacement(lower, *text);
        if (!made) return fail(msg_named_range_invalid(e.name()));
        return *made;
      }
      std::vector<FormulaExpr> args;
      args.reserve(e.args().size());
      for (const FormulaExpr& arg : e.args()) {
        auto resolved = resolve(arg);
        if (!resolved) return resolved;
        args.push_back(std::move(*resolved));
      }
      return FormulaExpr::call(e.name(), std::move(args));
    }
    default:
      // Literals, references and LAMBDA applied in place (with everything inside it).
      return e;
  }
}

}  // namespace vorpane
