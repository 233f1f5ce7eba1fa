// Reading a date or a time of day out of text, as DATEVALUE and TIMEVALUE read it (date_text.cpp
// lists the forms); VALUE reads a text that is no plain number with it.
#pragma once

#include <optional>
#include <string_view>

namespace vorpane {

// The serial of a date text, plus the fraction of a day of a time written after it; a time alone
// is its fraction. Nothing for text that reads as neither.
std::optional<double> read_date_time_text(std::string_view text);

}  // namespace vorpane
