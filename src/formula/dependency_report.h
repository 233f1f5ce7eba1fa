// The dependency report of a workbook, computed afresh from the formula texts stored in its cells:
// the precedents of every formula, the input candidates (cells that formulas read and that hold
// no formula, and every range they read), the output candidates (formula cells that no formula
// reads), whether the formulas depend on each other in a circle, and the problems found in them.
//
// It reads only the stored formula texts (no values, no recalculation state) and never changes the
// workbook: a text that does not parse contributes nothing but its diagnostic.
// Sheet texts are the sheet keys and the qualifiers lower-cased by the mapping of sheet keys, so a
// formula naming a sheet the way it is displayed ('Лист2'!A1, Übersicht!B3) finds it.
#pragma once

#include "formula/dependency_records.h"
#include "formula/structured_refs.h"
#include "types/result.h"
#include "workbook/cell_sets.h"
#include "workbook/sheet_cells.h"
#include "workbook/sheet_key.h"

#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

inline constexpr char kDetailParseError[] = "formula could not be parsed";
// The detail of a formula that does not parse: kDetailParseError, then the parser's message, which
// names the construct outside the formula language ("formula could not be parsed: the ^ operator
// is not supported; use POWER(B2,2)").
std::string parse_error_detail(std::string_view reason);
inline constexpr char kDetailCycle[] = "formula dependency graph contains a cycle";

// Every precedent of every formula cell, sorted and without duplicates.
std::vector<FormulaDependency> describe_formula_precedents(const PerSheet<SheetCells>& sheets);

struct DependencyCandidates {
  std::vector<DependencyCandidate> inputs;
  std::vector<DependencyCandidate> outputs;
};
// The input candidates, then the output candidates, each in its order.
DependencyCandidates describe_formulas(const PerSheet<SheetCells>& sheets);

// Whether the formulas that parse read each other in a circle (a formula reading its own cell,
// directly or through a range, is one). References to missing sheets make no edges.
bool build_dependency_graph(const PerSheet<SheetCells>& sheets);

// "parse_error" per formula that does not parse, "unresolved_sheet" per distinct missing sheet
// text per formula, and a "cycle" entry per formula that lies on a cycle (with its sheet and cell),
// all in the order of sheet, row, column.
std::vector<DependencyDiagnostic> dependency_diagnostics(const PerSheet<SheetCells>& sheets);

// All five entries at once, each formula parsed once.
struct DependencyReport {
  std::vector<FormulaDependency> dependencies;
  std::vector<DependencyDiagnostic> diagnostics;
  bool has_formula_cycle = false;
  std::vector<DependencyCandidate> input_candidates;
  std::vector<DependencyCandidate> output_candidates;
};
// `computed_cycles`: formula cells a recalculation found on a cycle through references computed at
// evaluation (INDIRECT, OFFSET), which the texts alone do not show; each is reported as on a cycle
// too (once), when it still holds a formula. `tables`: the workbook's table references with the
// ranges they stand for, put in before each formula is read. Its work, which follows the size of
// the formulas and of what they read, is charged to the calling thread's work meter: a stop of the
// meter (a deadline, a cancellation) fails it with the meter's message. The entries above, made
// for callers with no bounds, charge nothing.
Result<DependencyReport> dependency_report(const PerSheet<SheetCells>& sheets,
                                           const PerSheet<CellSet>* computed_cycles = nullptr,
                                           const StructuredReferenceMap* tables = nullptr);

}  // namespace vorpane
