// The spreadsheet-side conversions every worksheet function uses. VBA has its own conversions
// (True is -1 there, 1 here).
#pragma once

#include "types/result.h"
#include "types/value.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

// The failure of an ordering comparison that meets NaN, in formulas and in VBA alike.
inline constexpr char kMsgCompareNaN[] = "Cannot compare NaN values";

// A text read as a number the way a worksheet reads one typed into a cell (VALUE, and every
// operand or argument of a formula that wants a number): spaces around it, thousands commas, a
// leading "$", a trailing "%" (a hundredth), a sign or parentheses for a negative, the digits in
// the strict decimal syntax; a mixed fraction ("3 1/2", "-1 1/4"); failing that a date or time text
// (types/sheet_date_text.h, a day and month without a year falling in the current year) as a serial
// of the thread's date system (thread_date1904), the time as the fraction. Nothing for any other
// text, for a number that is not finite, and in a 1904 workbook for a date before 1904.
std::optional<double> read_number_text(std::string_view text);

// A text reads as read_number_text reads it. Fails with "Cannot convert '{}' to a number", the error's own text, "Cannot convert array to
// number" or "Cannot convert record to number".
Result<double> formula_value_to_number(const Value& v);
// The text of a value in formulas: numbers and dates (their serial) as formula_number_text shows
// them, TRUE and FALSE, texts and error texts as they are, Empty and Null as "", the elements of an
// array joined with ", ", a record as "[Record]".
std::string formula_value_to_text(const Value& v);
bool formula_value_is_truthy(const Value& v);
// Loose, symmetric equality for matching and lookups.
bool formula_values_equal(const Value& a, const Value& b);
std::vector<Value> value_into_values(Value v);
Value values_into_value(std::vector<Value> values);
// As values_into_value, an Array laid out as rows of `cols` values (Value::array_grid); no values
// at all is #CALC!, the error an array result with no elements shows.
Value grid_into_value(std::vector<Value> values, size_t cols);

// Shortest round-trip decimal in plain positional notation ("3", "2.5", "1e20" as twenty-one
// digits, "NaN", "inf", "-inf", "-0").
std::string float_text(double v);
// The most bytes that text takes: "-0." and 323 zeros before the 17 digits of the smallest
// subnormal, or the 309 digits of the largest double.
inline constexpr size_t kFloatTextMaxSize = 352;
// The same text written at `out`, which must have kFloatTextMaxSize bytes of room, without
// allocating; returns the end of the text.
char* write_float_text(char* out, double v);
// The same digits as a diagnostic shows them: always a fractional part or an exponent ("1.0",
// "2.5", "-0.0"), the exponent form from 1e16 upward and below 1e-4 ("1e16", "1.5e-5").
std::string float_debug_text(double v);
// A number as formulas turn it into text (joined with &, read by a text function): at most fifteen
// significant digits with trailing zeros dropped, in positional notation from 1E-5 up to below 1E15
// and in scientific notation outside ("0.3", "123456789012345", "1.23456789012346E+15", "0.00001",
// "1E-06");
// -0 shows as "0", NaN and the infinities as float_text shows them.
std::string formula_number_text(double v);
// The most bytes that text takes: "-1.23456789012345E-308", or float_text's "-inf".
inline constexpr size_t kFormulaNumberTextMaxSize = 32;
// The same text written at `out` (kFormulaNumberTextMaxSize bytes of room) without allocating;
// returns the end of the text.
char* write_formula_number_text(char* out, double v);
// A Double as VBA shows it: the same digits, but positional only from 1E-4 ("1E-05").
char* write_vba_number_text(char* out, double v);
// The same with seven significant digits, as VBA shows a Single ("0.3333333", "1.234568E+07"):
// the kind byte the VBA interpreter gives a Single's number (Value::number_kind()) is kSingleNumberKind.
char* write_single_number_text(char* out, double v);
inline constexpr uint8_t kSingleNumberKind = 5;
// An integer the same way: exact while it has at most fifteen digits, else as formula_number_text
// shows it as a double.
char* write_formula_integer_text(char* out, int64_t v);
// The standard decimal floating-point syntax, whole text, no trimming; nothing when it does not read.
std::optional<double> parse_float_strict(std::string_view text);

}  // namespace vorpane
