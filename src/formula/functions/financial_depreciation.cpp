// Financial functions: depreciation of an asset (SLN, SYD, DB, DDB, VDB). DB, DDB and VDB walk
// whole periods from the first, lowering a book value that never goes below salvage. The walk
// stops as soon as the later periods can no longer change the result (the book value stops
// moving, or has reached salvage), so a period or life of 10^15 costs no more than the periods
// that matter; a walk that would still have to pass kMaxFinancialWalkPeriods periods gives #NUM!.
#include "formula/functions/families.h"
#include "formula/functions/financial_args.h"
#include "formula/functions/function_values.h"

#include <algorithm>
#include <cmath>

namespace vorpane {
namespace {

double round_half_away(double x) { return std::round(x); }

FormulaResult fn_sln(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[3] = {0, 0, 0};  // cost, salvage, life
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  if (a[2] <= 0) return Value::error(ErrorCode::DivZero);
  return money((a[0] - a[1]) / a[2]);
}

FormulaResult fn_syd(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[4] = {0, 0, 0, 0};  // cost, salvage, life, per
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const double cost = a[0], salvage = a[1], life = a[2], per = a[3];
  if (per > life || life <= 0 || per <= 0) return num_error();
  return money((cost - salvage) * (life - per + 1) * 2 / ((life + 1) * life));
}

// The depreciation of period `last` (a whole number, possibly huge) of a declining-balance
// schedule whose period j takes depreciation(j, book). When a period from `steady_from` on leaves
// the book value unchanged, every later period repeats its amount, which is then the answer.
template <typename Depreciation>
FormulaResult declining_balance_period(double cost, double last, uint64_t steady_from, Depreciation depreciation) {
  double book = cost;
  for (uint64_t j = 1;; ++j) {
    const double d = depreciation(j, book);
    if (static_cast<double>(j) >= last) return money(d);
    const double next = book - d;
    if (j >= steady_from && next == book) return money(d);
    book = next;
    if (j >= kMaxFinancialWalkPeriods) return num_error();
  }
}

FormulaResult fn_db(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[5] = {0, 0, 0, 0, 12};  // cost, salvage, life, period, month
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const double cost = a[0], salvage = a[1], life = a[2], period = a[3], month = a[4];
  if (args.size() > 4 && month > 12) return num_error();
  if (cost < 0 || salvage < 0 || life <= 0 || period <= 0 || month <= 0) return num_error();
  const double rate = round_half_away((1 - std::pow(salvage / cost, 1 / life)) * 1000) / 1000;
  // The first period takes month/12 of a year, so the amounts settle only from the second on.
  return declining_balance_period(cost, std::ceil(period), 2, [&](uint64_t j, double book) {
    return std::min(rate * book * (j == 1 ? month : 12.0) / 12, std::max(book - salvage, 0.0));
  });
}

FormulaResult fn_ddb(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[5] = {0, 0, 0, 0, 2};  // cost, salvage, life, period, factor
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const double cost = a[0], salvage = a[1], life = a[2], period = a[3], factor = a[4];
  if (life < period || cost < 0 || salvage < 0 || life <= 0 || period <= 0 || factor <= 0) return num_error();
  return declining_balance_period(cost, std::ceil(period), 1, [&](uint64_t, double book) {
    return std::min(factor * book / life, std::max(book - salvage, 0.0));
  });
}

FormulaResult fn_vdb(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  double a[7] = {0, 0, 0, 0, 0, 2, 0};  // cost, salvage, life, start, end, factor, no_switch
  if (auto ok = read_number_args(args, cells, a); !ok) return fail(std::move(ok.error()));
  const double cost = a[0], salvage = a[1], life = a[2], start = a[3], end = a[4], factor = a[5];
  if (args.size() > 6 && (!std::isfinite(a[6]) || (a[6] != 0 && a[6] != 1))) return num_error();
  const bool switching = a[6] != 1;
  for (int i = 0; i < 6; ++i) {
    if (!std::isfinite(a[i])) return num_error();
  }
  if (factor <= 0 || life < end || start >= end || start < 0 || life <= 0 || cost < salvage || salvage < 0 ||
      cost < 0) {
    return num_error();
  }
  const double periods = std::ceil(end);
  double total = 0;
  double book = cost;
  for (uint64_t i = 0; static_cast<double>(i) < periods; ++i) {
    const double rest = std::max(book - salvage, 0.0);
    // At salvage every later period depreciates nothing (the declining amount is never negative).
    if (rest == 0) break;
    if (i >= kMaxFinancialWalkPeriods) return num_error();
    const double di = static_cast<double>(i);
    const double share = std::max(std::min(end, di + 1) - std::max(start, di), 0.0);
    const double declining = factor * book / life;
    if (switching && share != 0) {
      const double straight = life > di ? rest / (life - di) : 0.0;
      const double d = std::min(std::max(declining, straight), rest);
      total += share * d;
      book -= d;
    } else if (switching) {
      book -= std::min(declining, rest);
    } else {
      const double d = std::min(declining, rest);
      if (share != 0) total += share * d;
      book -= d;
    }
  }
  if (!std::isfinite(total)) return num_error();
  return money(total);
}

constexpr FunctionEntry kDepreciationFunctions[] = {
    {"SLN", Arity::exactly(3), fn_sln},
    {"SYD", Arity::exactly(4), fn_syd},
    {"DB", Arity::between(4, 5), fn_db},
    {"DDB", Arity::between(4, 5), fn_ddb},
    {"VDB", Arity::between(5, 7), fn_vdb},
};

}  // namespace

FunctionTable depreciation_functions() { return kDepreciationFunctions; }

}  // namespace vorpane
