// The number formatter: a format code of the worksheet's number-format language ("#,##0.00",
// "0%", "yyyy-mm-dd", "[Red]0.0;(0.0);\"zero\";@") read once into a parsed code, kept in a cache
// keyed by its text, then applied to numbers and texts. TEXT, FIXED, DOLLAR, Range.Text and VBA's
// Format all write through it, so a code reads the same everywhere.
#pragma once

#include "types/result.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vorpane {

// The failure of a code that does not read ("0.00\"", "[abc]0", five sections).
inline constexpr char kMsgInvalidFormatCode[] = "invalid number format code";
// The failure of a date or time code applied to a number outside the calendar.
inline constexpr char kMsgFormatDateOutOfRange[] = "number is outside the date range of the format";

// Who reads the code: VBA also knows "n"/"nn" as minutes and the named formats ("Currency",
// "Short Date", "Yes/No" ...).
enum class FormatDialect : uint8_t { Worksheet, Vba };

// How a serial number counts days: the worksheet's 1900 system (serial 1 is 1 January 1900, with
// the phantom 29 February 1900), the 1904 system (serial 0 is 1 January 1904), or VBA's Date
// (serial 0 is 30 December 1899, no phantom day).
enum class DateSystem : uint8_t { Excel1900, Excel1904, Vba };

struct ParsedNumberFormat;

// How VBA's w and ww count: the first day of the week (1 Sunday to 7 Saturday) and which week is
// the first of the year (1: the one holding 1 January; 2: the first with four days of the year;
// 3: the first whole week). Format's third and fourth arguments.
struct WeekRule {
  uint8_t first_day = 1;
  uint8_t first_week = 1;
};

// The parsed code for `code`, from this thread's cache or parsed now (and kept). Fails with
// kMsgInvalidFormatCode. The result stays valid while the caller holds it.
Result<std::shared_ptr<const ParsedNumberFormat>> parsed_number_format(std::string_view code, FormatDialect dialect);

// Writes x through the code onto `out`. Fails with kMsgFormatDateOutOfRange for a date or time
// section given a number no calendar date has.
Result<void> append_formatted_number(std::string& out, const ParsedNumberFormat& format, double x, DateSystem dates,
                                     WeekRule week = {});
// A text through the code's text section (its "@" standing for the text); the text unchanged when
// the code has none.
void append_formatted_text(std::string& out, const ParsedNumberFormat& format, std::string_view text);

// Whether the code shows its numbers as dates or times (its first section has a date or time code).
bool number_format_is_date(const ParsedNumberFormat& format);

// What a date or time code shows of a number: a day (Date), a day and its time (DateTime), or a
// time of day or a duration alone (Time); None for a code that shows no date or time. Decided by
// the first section, as number_format_is_date is; VBA's "General Date" is DateTime.
enum class DateFormatKind : uint8_t { None, Date, DateTime, Time };
DateFormatKind number_format_date_kind(const ParsedNumberFormat& format);
// The same for a worksheet code, parsed (cached) on the way; None for a code that does not read.
DateFormatKind worksheet_code_date_kind(std::string_view code);
// The code a cell gets when a date, a date with its time or a time is stored in it and its format
// shows none: the built-in formats 14, 22 and 21 ("m/d/yyyy", "m/d/yyyy h:mm", "h:mm:ss"), which
// Excel shows in the reader's own date order. Empty for None.
std::string_view default_date_format_code(DateFormatKind kind);

// Parse (cached) and apply in one call.
Result<std::string> format_number(double x, std::string_view code, FormatDialect dialect, DateSystem dates);
Result<std::string> format_text(std::string_view text, std::string_view code, FormatDialect dialect);

// The worksheet's General format: at most eleven characters besides the sign, in positional
// notation from 1E-5 up to below 1E11 and with six significant digits in scientific notation
// outside ("0.333333333", "1.23457E+11", "1E-05").
void append_general_number(std::string& out, double x);

}  // namespace vorpane
