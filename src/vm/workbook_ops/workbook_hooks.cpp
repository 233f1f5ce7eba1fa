#include "vm/workbook_ops/workbook_hooks.h"

#include "formula/formula_eval.h"
#include "formula/formula_parser.h"
#include "formula/function_dispatch.h"
#include "formula/formula_precedents.h"
#include "formula/named_ranges.h"
#include "types/serial_date.h"
#include "vm/engine/failure_records.h"
#include "vm/engine/trace.h"
#include "vm/workbook_ops/defined_names.h"

#include <memory>

namespace vorpane {
namespace {

// Formula services: the formula engine's parser, sheet-qualifier test and active-sheet evaluator.
// A formula entered is refused for its syntax and for a call with a wrong number of arguments.
Result<FormulaExprPtr> parse_formula(std::string_view text) {
  auto expr = formula_parse_expr(text);
  if (!expr) return fail(std::move(expr.error()));
  if (auto arities = check_formula_call_arities(*expr); !arities) return fail(std::move(arities.error()));
  return std::make_shared<const FormulaExpr>(std::move(*expr));
}
Result<Value> eval_active_sheet(const VmState& state, const FormulaExpr& expr, size_t sheet_position,
                                size_t sheet_count) {
  const Date1904Scope dates(state.flags.workbook_date1904);
  return eval_in_active_sheet(sheet_position, sheet_count, expr, state.workbook);
}

FormulaExprPtr resolve_names(const VmState& state, std::string_view sheet_key, const FormulaExprPtr& expr) {
  const NameScope scope = vm_name_scope(state, sheet_key);
  if (!formula_uses_defined_name(*expr, scope)) return expr;
  auto resolved = resolve_named_ranges(*expr, scope);
  // A name whose text does not parse is left to the evaluator, which knows no such name; names that
  // nest too deep or expand too far give the error recalculation gives.
  if (!resolved) {
    const ErrorCode code = named_range_failure_code(resolved.error());
    return code == ErrorCode::Name ? expr : std::make_shared<const FormulaExpr>(FormulaExpr::error(code));
  }
  return std::make_shared<const FormulaExpr>(std::move(*resolved));
}

// Engine services. A cell write is traced under the span of the statement being run; a refused
// write to a protected sheet leaves its detail for the diagnosis. Worksheet_Change runs only once a
// run with events installs its handler (event_dispatch.cpp); until then a write raises nothing.
Result<void> no_worksheet_change(VmState&, std::string_view, const CellRect&) { return {}; }
void trace_cell_change(VmState& state, std::string detail) {
  if (trace_enabled(state)) trace_push(state, "cell_change", state.run.current_span, detail);
}
void record_sheet_protected(VmState& state, std::string display_name) {
  record_failure_details(state, SheetProtected{std::move(display_name)});
}

constexpr FormulaHooks kDefaultFormulaHooks{parse_formula, formula_expr_has_sheet_prefix, eval_active_sheet,
                                            resolve_names};
constexpr EngineHooks kDefaultEngineHooks{no_worksheet_change, trace_cell_change, record_sheet_protected};

EngineHooks g_engine_hooks = kDefaultEngineHooks;

}  // namespace

const FormulaHooks& formula_hooks() { return kDefaultFormulaHooks; }
const EngineHooks& engine_hooks() { return g_engine_hooks; }
void install_engine_hooks(const EngineHooks& hooks) { g_engine_hooks = hooks; }
const EngineHooks& default_engine_hooks() { return kDefaultEngineHooks; }

}  // namespace vorpane
