// Recalculation in the VM: brings the stored values of formula cells up to date.
//
// Two paths, tried in this order. The workbook path (recalculate_workbook) recalculates all sheets
// in one combined cell space whenever a stored formula names a sheet or uses a defined name (the
// file's, a macro's, a sheet-local one). Otherwise every sheet is recalculated here on its own,
// with a plan per sheet (its formulas, their order and reverse dependencies) kept between runs:
// once a plan exists, a run evaluates only the formulas that tracked writes made pending. On both
// paths a formula on a reference cycle is not evaluated and holds 0.
#pragma once

#include "types/result.h"
#include "vm/vm_state.h"
#include "workbook/formula_records.h"

#include <cstddef>
#include <vector>

namespace vorpane {

inline constexpr char kMsgRecalcCanceled[] = "CANCELED: workbook recalculation was canceled";

// A problem of one formula is its cell's error value (formula/formula_failure.h) and every other
// formula is evaluated. Fails with "CANCELED: workbook recalculation was canceled" when the VM's
// cancellation handle is set (at the start; on the sheet-by-sheet path also before each formula),
// with the workbook path's failure unchanged, or with the first failure of an evaluation that ends
// a recalculation (a stop of the work, a budget, the stack, a size limit). Each pass stores an
// Array result whole in its cell and the spill pass that follows spreads it. A failure leaves the
// state of leave_formulas_to_recalculate (vm/workbook_ops/memory_recovery.h): single values written
// before it stay, cells given an Array that was not spread hold their old values again, and the
// next recalculation evaluates every formula.
Result<void> vm_recalculate(VmState& state);

// The order in which formulas entered together into the sheet are first evaluated: each after the
// others of them it reads (through a cell, a range, or a spill block's anchor), the volatile ones
// last, as the sheet's recalculation orders them. `nodes` (the formulas, none naming a sheet) come
// sorted by row, then column, each cell once; the result lists their indexes.
std::vector<size_t> entered_formulas_order(const VmState& state, const SheetKey& key, std::vector<RecalcNode> nodes);

// Whether the run's cancellation handle has been cancelled (checked before each formula).
bool recalc_canceled(const VmState& state);

// Application.Calculation from a macro: stores the flag; switching from suspended back to
// automatic recalculates at once and returns that outcome (the flag stays off when it fails).
Result<void> set_calculation_suspended(VmState& state, bool suspended);

}  // namespace vorpane
