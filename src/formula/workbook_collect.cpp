/*
 * Gathers formula cells, sheet names, ready nodes and report candidates in single passes that
 * leave their inputs unchanged. The set from formula_cell_set serves both candidate collectors:
 * precedents are looked up in it for inputs, and its cells are tested against the precedents for
 * outputs. Each lookup returns an empty optional for what drops out, so the collectors append only
 * the rest. Repeats stay in the lists, and same_report_candidate tells whether two entries match.
 */
#include "formula/workbook_collect.h"

#include "types/ascii.h"

#include "formula/sheet_bands.h"

namespace vorpane {
namespace {

}  // namespace

FormulaCellSet formula_cell_set(const PerSheet<SheetCells>& sheets) {
  FormulaCellSet out;
  size_t total = 0;
  // Counted first so that the set is sized once, before the inserts.
  for (const auto& entry : sheets) total += entry.second.formula_count();
  out.reserve(total);
  for (const auto& [key, cells] : sheets) {
    if (cells.formula_count() == 0) continue;
    const std::string sheet = normalize_formula_sheet_name(key, nullptr);
    cells.for_each_formula([&](uint32_t row, uint32_t col, std::string_view) { out.insert(FormulaNode{sheet, row, col}); });
  }
  return out;
}

TextSet known_sheet_set(const PerSheet<SheetCells>& sheets) {
  TextSet out;
  for (const auto& entry : sheets) out.insert(normalize_formula_sheet_name(entry.first, nullptr));
  return out;
}

std::vector<FormulaNode> collect_ready_nodes(const RecalcGraph& graph) {
  std::vector<FormulaNode> out;
  for (FormulaId id = 0; id < graph.formula_count(); ++id) {
    if (graph.in_degree(id) == 0) out.push_back(graph.node(id));
  }
  return out;
}

std::optional<DependencyCandidate> input_candidate_lookup(const FormulaDependency& precedent,
                                                          const FormulaCellSet& formula_cells) {
  // Only a single-cell target is looked up, so a range stays an input candidate even when formulas
  // lie inside it.
  if (precedent.target_kind == kTargetKindCell &&
      formula_cells.contains(FormulaNode{normalize_formula_sheet_name(precedent.target_sheet, nullptr),
                                         precedent.target_first_row, precedent.target_first_col})) {
    return std::nullopt;
  }
  // The sheet text goes out as the precedent spells it; the normalized form serves the lookup
  // only.
  return DependencyCandidate{precedent.target_sheet, precedent.target_kind, precedent.target_first_row,
                             precedent.target_first_col};
}

std::optional<DependencyCandidate> output_candidate_lookup(const FormulaNode& formula_cell,
                                                           std::span<const FormulaDependency> precedents) {
  for (const FormulaDependency& p : precedents) {
    if (p.target_sheet != formula_cell.sheet) continue;
    if (p.target_kind == kTargetKindCell) {
      if (p.target_first_row == formula_cell.row && p.target_first_col == formula_cell.col) return std::nullopt;
      continue;
    }
    // Both ends are inclusive: rows 2 to 5 cover a formula in row 5 but not one in row 6.
    if (formula_cell.row >= p.target_first_row && formula_cell.row <= p.target_last_row &&
        formula_cell.col >= p.target_first_col && formula_cell.col <= p.target_last_col) {
      return std::nullopt;
    }
  }
  return DependencyCandidate{formula_cell.sheet, kCandidateKindFormula, formula_cell.row, formula_cell.col};
}

std::vector<DependencyCandidate> collect_input_candidates(std::span<const FormulaDependency> precedents,
                                                          const FormulaCellSet& formula_cells) {
  std::vector<DependencyCandidate> out;
  for (const FormulaDependency& p : precedents) {
    if (auto c = input_candidate_lookup(p, formula_cells)) out.push_back(std::move(*c));
  }
  return out;
}

std::vector<DependencyCandidate> collect_output_candidates(const FormulaCellSet& formula_cells,
                                                           std::span<const FormulaDependency> precedents) {
  std::vector<DependencyCandidate> out;
  for (const FormulaNode& cell : formula_cells) {
    // Each cell may scan the whole precedent list: 200 cells against 50 precedents take up to
    // 10,000 tests.
    if (auto c = output_candidate_lookup(cell, precedents)) out.push_back(std::move(*c));
  }
  return out;
}

bool same_report_candidate(const DependencyCandidate& a, const DependencyCandidate& b) {
  // Candidates carry no last row or column, so two ranges of one kind starting at the same cell
  // match even when their ends differ.
  return ascii_iequals(a.sheet, b.sheet) && a.row == b.row && a.col == b.col && a.kind == b.kind;
}

}  // namespace vorpane
