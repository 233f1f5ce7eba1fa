#include "types/sheet_date_text.h"

#include "types/ascii.h"
#include "types/coercion.h"
#include "types/serial_date.h"
#include "types/unicode.h"
#include "types/wall_clock.h"

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {
namespace {

struct MonthName {
  std::string_view name;
  uint32_t month;
};

constexpr MonthName kSheetMonthNames[] = {
    {"jan", 1},  {"january", 1}, {"feb", 2},   {"february", 2}, {"mar", 3},        {"march", 3},
    {"apr", 4},  {"april", 4},   {"may", 5},   {"jun", 6},      {"june", 6},       {"jul", 7},
    {"july", 7}, {"aug", 8},     {"august", 8}, {"sep", 9},     {"sept", 9},       {"september", 9},
    {"oct", 10}, {"october", 10}, {"nov", 11}, {"november", 11}, {"dec", 12},      {"december", 12},
};

// The month of an English month name (trimmed, any ASCII letter case), or nothing.
std::optional<uint32_t> parse_month_name(std::string_view text) {
  const std::string word = ascii_lower(trim_unicode_whitespace(text));
  for (const MonthName& m : kSheetMonthNames) {
    if (m.name == word) return m.month;
  }
  return std::nullopt;
}

bool is_date_text_digit(char c) { return c >= '0' && c <= '9'; }

// The pieces of `text` between occurrences of `sep`, empty pieces kept.
std::vector<std::string_view> split_keeping_empty(std::string_view text, char sep) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (size_t pos = text.find(sep); pos != std::string_view::npos; pos = text.find(sep, start)) {
    pieces.push_back(text.substr(start, pos - start));
    start = pos + 1;
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

// A trimmed text cut into its date part and its time part: the time starts after the last space or
// "T" before the first ":" (none: the whole text is a time); without a ":" there is no time part.
struct DateTimeParts {
  std::string_view date;
  std::string_view time;
};

DateTimeParts split_date_time(std::string_view t) {
  const size_t colon = t.find(':');
  if (colon == std::string_view::npos) return {t, {}};
  size_t cut = std::string_view::npos;
  for (size_t i = 0; i < colon; ++i) {
    const char c = t[i];
    if (c == ' ' || c == '\t' || ((c == 'T' || c == 't') && i > 0 && is_date_text_digit(t[i - 1]))) cut = i;
  }
  if (cut == std::string_view::npos) return {{}, t};
  return {trim_unicode_whitespace(t.substr(0, cut)), trim_unicode_whitespace(t.substr(cut + 1))};
}

bool is_date_separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '-' || c == '/'; }

// A run of one to four ASCII digits as its number, or nothing.
std::optional<uint32_t> date_digits(std::string_view word) {
  if (word.empty() || word.size() > 4) return std::nullopt;
  uint32_t n = 0;
  for (char c : word) {
    if (!is_date_text_digit(c)) return std::nullopt;
    n = n * 10 + static_cast<uint32_t>(c - '0');
  }
  return n;
}

// A year written with four digits as it is (1900 to 9999), with one or two digits 00-29 as 20xx
// and 30-99 as 19xx.
std::optional<int32_t> date_year(std::string_view word) {
  const auto n = date_digits(word);
  if (!n) return std::nullopt;
  if (word.size() == 4) return *n >= 1900 ? std::optional<int32_t>(static_cast<int32_t>(*n)) : std::nullopt;
  if (word.size() > 2) return std::nullopt;
  return static_cast<int32_t>(*n < 30 ? 2000 + *n : 1900 + *n);
}

// The serial of a date that exists; 29 February 1900 is the serial scale's day 60.
std::optional<int64_t> existing_date_serial(std::optional<int32_t> year, std::optional<uint32_t> month,
                                            std::optional<uint32_t> day) {
  if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1) return std::nullopt;
  constexpr int64_t kLeapDay1900 = 60;
  if (*year == 1900 && *month == 2 && *day == 29) return kLeapDay1900;
  if (*day > days_in_month(*year, *month)) return std::nullopt;
  return calendar_to_serial(*year, *month, *day);
}

// A day and a month written without a year ("1/2", "Jan 2", "2-Jan"): that day of the clock's
// year when the day exists in the month; otherwise the second number may be a year, the month's
// first day then ("1/2024", "Jan 32" for 1932, "Mar-24" for 24 March but "Feb-30" for 1930).
std::optional<int64_t> read_day_month(std::optional<uint32_t> month, std::string_view day_word,
                                      std::string_view year_word) {
  if (!month || *month < 1 || *month > 12) return std::nullopt;
  const int64_t this_year = wall_clock_year();
  if (const auto day = date_digits(day_word); day && day_word.size() <= 2 && this_year >= 1900 && this_year <= 9999) {
    if (*day >= 1 && *day <= days_in_month(this_year, *month)) {
      return existing_date_serial(static_cast<int32_t>(this_year), month, day);
    }
  }
  if (year_word.empty()) return std::nullopt;
  return existing_date_serial(date_year(year_word), month, 1);
}

// The serial of a date part: three words (numbers, or one English month name first or second), a
// month name and a year, or a month and a day of the current year.
std::optional<int64_t> read_date_part(std::string_view date) {
  std::array<std::string_view, 3> words;
  size_t count = 0;
  size_t start = 0;
  for (size_t pos = 0; pos <= date.size(); ++pos) {
    if (pos < date.size() && !is_date_separator(date[pos])) continue;
    if (pos > start) {
      if (count == words.size()) return std::nullopt;
      words[count++] = date.substr(start, pos - start);
    }
    start = pos + 1;
  }
  const bool year_first = count > 0 && words[0].size() == 4;
  if (count == 2) {
    // "Mar 2024", "March-2024": the first of the month; "Jan 2", "2 Jan", "1/2": a day of this year.
    if (const auto month = parse_month_name(words[0])) {
      if (words[1].size() == 4) return existing_date_serial(date_year(words[1]), month, 1);
      return read_day_month(month, words[1], words[1]);
    }
    if (const auto month = parse_month_name(words[1])) return read_day_month(month, words[0], {});
    // Two numbers need a date separator between them: "1 2" is no date.
    const auto first = date_digits(words[0]);
    if (!first || words[0].size() > 2 || date.find_first_of("/-") == std::string_view::npos) return std::nullopt;
    if (words[1].size() == 4) return existing_date_serial(date_year(words[1]), first, 1);
    return read_day_month(first, words[1], words[1]);
  }
  if (count != 3) return std::nullopt;
  if (auto month = parse_month_name(words[0])) {
    return existing_date_serial(date_year(words[2]), month, date_digits(words[1]));
  }
  if (auto month = parse_month_name(words[1])) {
    if (year_first) return existing_date_serial(date_year(words[0]), month, date_digits(words[2]));
    return existing_date_serial(date_year(words[2]), month, date_digits(words[0]));
  }
  if (year_first) return existing_date_serial(date_year(words[0]), date_digits(words[1]), date_digits(words[2]));
  return existing_date_serial(date_year(words[2]), date_digits(words[0]), date_digits(words[1]));
}

// The fraction of a day of a time part: "h:mm", "h:mm:ss" (seconds may carry a fraction), with
// "AM" or "PM" a 12-hour clock.
std::optional<double> read_time_part(std::string_view time) {
  const std::string lowered = ascii_lower(time);
  std::string_view t = lowered;
  enum class Meridiem { None, Am, Pm } meridiem = Meridiem::None;
  if (t.size() >= 2 && (t.ends_with("am") || t.ends_with("pm"))) {
    meridiem = t.ends_with("am") ? Meridiem::Am : Meridiem::Pm;
    t = trim_unicode_whitespace(t.substr(0, t.size() - 2));
  }
  const auto pieces = split_keeping_empty(t, ':');
  if (pieces.size() != 2 && pieces.size() != 3) return std::nullopt;
  double parts[3] = {0, 0, 0};  // hour, minute, second
  for (size_t i = 0; i < pieces.size(); ++i) {
    const auto x = parse_float_strict(trim_unicode_whitespace(pieces[i]));
    if (!x || !std::isfinite(*x)) return std::nullopt;
    parts[i] = *x;
  }
  double& hour = parts[0];
  const double minute = parts[1];
  const double second = parts[2];
  if (minute < 0 || minute >= 60 || second < 0 || second >= 60) return std::nullopt;
  if (meridiem == Meridiem::None) {
    if (hour < 0 || hour >= 24) return std::nullopt;
  } else {
    if (hour < 1 || hour > 12) return std::nullopt;
    if (meridiem == Meridiem::Pm && hour < 12) hour += 12;
    if (meridiem == Meridiem::Am && hour == 12) hour = 0;
  }
  return (second + (minute * 60 + hour * 3600)) / 86'400.0;
}

}  // namespace

std::optional<SheetDateTime> read_sheet_date_time(std::string_view text) {
  const DateTimeParts parts = split_date_time(trim_unicode_whitespace(text));
  if (parts.date.empty() && parts.time.empty()) return std::nullopt;
  SheetDateTime out;
  if (!parts.date.empty()) {
    out.date = read_date_part(parts.date);
    if (!out.date) return std::nullopt;
  }
  if (!parts.time.empty()) {
    out.time = read_time_part(parts.time);
    if (!out.time) return std::nullopt;
  }
  return out;
}

}  // namespace vorpane
