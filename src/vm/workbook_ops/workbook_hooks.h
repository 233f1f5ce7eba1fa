// The services of other subsystems that the workbook's cell writes call: the formula engine
// (parsing and evaluating a formula as it is entered) and the VBA engine (Worksheet_Change, the
// execution trace, failure details). They are reached through these tables so that the cell
// writes depend on no engine internals; each subsystem puts its functions into the default table
// in workbook_hooks.cpp. The engine's table can be replaced: the event dispatch installs its
// Worksheet_Change handler there, and tests install recorders.
#pragma once

#include "types/address.h"
#include "types/result.h"
#include "types/value.h"
#include "workbook/formula_records.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace vorpane {

struct VmState;

struct FormulaHooks {
  // The formula parser: text (leading "=" signs and surrounding white space allowed) to its tree,
  // or the message it is refused with when entered: the parser's, or the arity message of a call
  // with a wrong number of arguments.
  Result<FormulaExprPtr> (*parse)(std::string_view text);
  // Whether a cell or range reference anywhere in the tree carries a sheet qualifier.
  bool (*has_sheet_prefix)(const FormulaExpr& expr);
  // Evaluates the tree against the active sheet's cells as they are, with the active sheet's
  // 1-based position and the number of sheets as the evaluator's sheet position: the value the
  // cell holds (a problem of the formula is its error value), or a failure that ends the work.
  Result<Value> (*eval_active_sheet)(const VmState& state, const FormulaExpr& expr, size_t sheet_position,
                                     size_t sheet_count);
  // The tree with the defined names it uses (the sheet's own, the macros', the workbook's) put in
  // their place, as recalculation resolves them; the tree itself when it uses none or a name's text
  // does not parse.
  FormulaExprPtr (*resolve_names)(const VmState& state, std::string_view sheet_key, const FormulaExprPtr& expr);
};

struct EngineHooks {
  // Hands a written rectangle of a sheet to the Worksheet_Change event: runs the handler at once,
  // queues the target while a handler runs, or does nothing when no handler applies.
  Result<void> (*queue_worksheet_change)(VmState& state, std::string_view sheet_key, const CellRect& target);
  // Records a "cell_change" trace event with the given detail when tracing is on.
  void (*trace_cell_change)(VmState& state, std::string detail);
  // Records the sheet-protected failure detail that the macro diagnosis reports.
  void (*record_sheet_protected)(VmState& state, std::string display_name);
  // Whether queue_worksheet_change would do nothing for any write of this state, so that a write
  // may leave the call out; null where only the default hand-off (which never does anything) is
  // known to.
  bool (*worksheet_change_idle)(const VmState& state) = nullptr;
};

const FormulaHooks& formula_hooks();
const EngineHooks& engine_hooks();
// Replaces the engine's table (process-wide; meant for start-up and tests, not for concurrent use).
void install_engine_hooks(const EngineHooks& hooks);
const EngineHooks& default_engine_hooks();

}  // namespace vorpane
