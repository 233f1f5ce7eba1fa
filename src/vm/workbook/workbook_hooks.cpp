#include "vm/workbook/workbook_hooks.h"

namespace vorpane {
namespace {

// Formula services. The formula engine replaces these three with its parser
// (formula_parse_expr), formula_expr_has_sheet_prefix and eval_in_vm_active_sheet.
Result<FormulaExprPtr> parse_unavailable(std::string_view) { return fail(kMsgNoFormulaEngine); }
bool no_sheet_prefix(const FormulaExpr&) { return false; }
Result<Value> eval_unavailable(const VmState&, const FormulaExpr&, size_t, size_t) {
  return fail(kMsgNoFormulaEngine);
}

// Engine services. Without a loaded VBA program there is no Worksheet_Change handler, tracing is
// off and there is no diagnosis to inform, so these change nothing; the VBA engine replaces them
// with queue_worksheet_change, its trace push and its failure-detail record.
Result<void> no_worksheet_change(VmState&, std::string_view, const CellRect&) { return {}; }
void no_trace(VmState&, std::string) {}
void no_failure_detail(VmState&, std::string) {}

constexpr FormulaHooks kDefaultFormulaHooks{parse_unavailable, no_sheet_prefix, eval_unavailable};
constexpr EngineHooks kDefaultEngineHooks{no_worksheet_change, no_trace, no_failure_detail};

FormulaHooks g_formula_hooks = kDefaultFormulaHooks;
EngineHooks g_engine_hooks = kDefaultEngineHooks;

}  // namespace

const FormulaHooks& formula_hooks() { return g_formula_hooks; }
const EngineHooks& engine_hooks() { return g_engine_hooks; }
void install_formula_hooks(const FormulaHooks& hooks) { g_formula_hooks = hooks; }
void install_engine_hooks(const EngineHooks& hooks) { g_engine_hooks = hooks; }
const FormulaHooks& default_formula_hooks() { return kDefaultFormulaHooks; }
const EngineHooks& default_engine_hooks() { return kDefaultEngineHooks; }

}  // namespace vorpane
