// The working-day calendar: weekends as a set of weekdays, holidays as a set of serials, and the
// count of working days in a range of serials. WORKDAY, WORKDAY.INTL and NETWORKDAYS use it, and
// so does the evaluator's NETWORKDAYS.INTL.
#pragma once

#include "formula/formula_ast.h"
#include "types/result.h"
#include "types/value.h"

#include "types/flat_map.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vorpane {

class SheetCells;

// Weekend flags, Monday first and Sunday last; a serial is looked up by its Monday-based weekday.
struct WeekendMask {
  std::array<bool, 7> weekend{};
  [[nodiscard]] bool is_weekend(int64_t serial) const;
  [[nodiscard]] int working_days_per_week() const;
};

// Saturday and Sunday.
WeekendMask default_weekend_mask();

// A text of seven "0"/"1" characters (Monday first, "1" a weekend day), or a weekend code
// (1 to 7: two days from Saturday-Sunday on; 11 to 17: one day from Sunday on). A text of any
// other form fails with "NETWORKDAYS.INTL: weekend mask must contain seven 0/1 characters"
// (#VALUE!, whoever calls), a number that is no weekend code as #NUM! (error_failure); a value that
// does not convert to a number passes its own message on.
Result<WeekendMask> parse_weekend_mask(const Value& value);
// The weekend argument evaluated and read by parse_weekend_mask; the evaluation's failure first.
Result<WeekendMask> eval_weekend_mask_arg(const FormulaExpr& arg, const SheetCells& cells);

using HolidaySet = FlatSet<int64_t>;

// The serials of the values that convert to numbers (truncated, saturated, NaN 0); the others are
// passed over. An empty cell counts as serial 0.
HolidaySet collect_holiday_set(const std::vector<Value>& values);

// The serials from first to last inclusive that are neither weekend days nor holidays (0 when
// first is after last), counted by whole weeks. Nothing when the count leaves 64 bits.
std::optional<int64_t> count_workdays(const WeekendMask& mask, const HolidaySet& holidays, int64_t first, int64_t last);

}  // namespace vorpane
