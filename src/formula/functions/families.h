// The tables of the worksheet-function families. A family lists its functions as
// (exact name, arity, implementation, selector) and adds its table to all_function_tables();
// the dispatcher serves every listed name and nothing else changes.
#pragma once

#include "formula/function_table.h"

#include <span>

namespace vorpane {

// Text: lengths and substrings (LEN, LENB, LEFT, LEFTB, RIGHT, RIGHTB, MID, MIDB).
FunctionTable text_substring_functions();
// Math: sums and products (SUM, PRODUCT, SUMSQ, SUMPRODUCT, SUMX2MY2, SUMX2PY2, SUMXMY2, SERIESSUM).
FunctionTable math_sum_functions();
// Dates: construction and parts (DATE, TIME, TODAY, NOW, YEAR, MONTH, DAY, HOUR, MINUTE, SECOND,
// DAYS, EDATE, EOMONTH).
FunctionTable date_time_functions();
// Dates: reading date and time text (DATEVALUE, TIMEVALUE).
FunctionTable date_text_functions();
// Dates: weekdays and week numbers (WEEKDAY, WEEKNUM, ISOWEEKNUM).
FunctionTable week_number_functions();
// Dates: working days (WORKDAY, WORKDAY.INTL, NETWORKDAYS).
FunctionTable workday_functions();
// Dates: differences and year fractions (DATEDIF, DAYS360, YEARFRAC).
FunctionTable date_difference_functions();

std::span<const FunctionTable> all_function_tables();

}  // namespace vorpane
