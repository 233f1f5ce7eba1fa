// Reading a date or a time of day out of text the way a worksheet reads it in an English locale
// (DATEVALUE, TIMEVALUE, VALUE and every text a formula turns into a number): "3/15/2024" (month
// first), "2024-03-15" (a four-digit year first), "15-Mar-2024", "March 15, 2024", "15 March
// 2024", "Mar 2024" (the 1st), "1/2", "Jan 2" and "2-Jan" (that day of the clock's year,
// types/wall_clock.h), two-digit years 00-29 as 20xx and 30-99 as 19xx, each optionally
// followed by a time ("10:30", "2:15:00 PM") after a space or a "T". A date must exist; 29
// February 1900 is serial 60, as the serial scale has it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vorpane {

// The parts a text holds, each checked: the serial of the date (1900 system) and the fraction of a
// day of the time. At least one is present.
struct SheetDateTime {
  std::optional<int64_t> date;
  std::optional<double> time;
};

// Nothing when the text holds neither part or a part it holds does not read.
std::optional<SheetDateTime> read_sheet_date_time(std::string_view text);

}  // namespace vorpane
