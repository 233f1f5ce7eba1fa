// Small collection passes of the formula engine's workbook view: the formula cells and the sheet
// names of a workbook, the formulas ready to start the recalculation order, and the candidate lists
// of the dependency report with the test that drops repeated candidates.
//
// Sheet texts are compared as lower-cased keys (the mapping of sheet keys, under which a sheet key
// is its own lower-cased form).
#pragma once

#include "formula/dependency_records.h"
#include "formula/formula_node.h"
#include "formula/recalc_graph.h"
#include "workbook/sheet_cells.h"
#include "workbook/sheet_key.h"

#include "types/flat_map.h"

#include <optional>
#include <span>
#include <vector>

namespace vorpane {

using FormulaCellSet = FlatSet<FormulaNode>;

// Every stored cell whose formula text is present (an empty text counts), keyed by its sheet key.
FormulaCellSet formula_cell_set(const PerSheet<SheetCells>& sheets);
// The keys of all sheets.
TextSet known_sheet_set(const PerSheet<SheetCells>& sheets);

// The formulas whose in-degree is 0, in the graph's own order (not sorted: callers sort).
std::vector<FormulaNode> collect_ready_nodes(const RecalcGraph& graph);

// Nothing for a "cell" precedent that is a formula cell; otherwise the precedent's target as a
// candidate (sheet, kind, first row, first column).
std::optional<DependencyCandidate> input_candidate_lookup(const FormulaDependency& precedent,
                                                          const FormulaCellSet& formula_cells);
// Nothing when some precedent on the same sheet (byte for byte) covers the formula cell (a "cell"
// precedent at it, or a rectangle containing it); otherwise the cell as a "formula" candidate.
std::optional<DependencyCandidate> output_candidate_lookup(const FormulaNode& formula_cell,
                                                           std::span<const FormulaDependency> precedents);

// input_candidate_lookup over the precedents, in order.
std::vector<DependencyCandidate> collect_input_candidates(std::span<const FormulaDependency> precedents,
                                                          const FormulaCellSet& formula_cells);
// output_candidate_lookup over the formula cells, in the set's own order (callers sort).
std::vector<DependencyCandidate> collect_output_candidates(const FormulaCellSet& formula_cells,
                                                           std::span<const FormulaDependency> precedents);

// Same sheet (equal length, equal after ASCII lower-casing), row, column and kind.
bool same_report_candidate(const DependencyCandidate& a, const DependencyCandidate& b);

}  // namespace vorpane
