#include "types/serial_date.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

namespace vorpane {
namespace {

// Serial 1 is 1900-01-01, which is this many days before 1970-01-01.
constexpr int64_t kDaysBefore1970OfSerial1 = 25567;
// The day the 1900 system counts that the Gregorian calendar does not have.
constexpr int64_t kLeapDay1900 = 60;

struct WideDate {
  __int128 year;
  uint32_t month;
  uint32_t day;
};

// The Gregorian date of a day count from 1970-01-01 (proleptic, any count). Computed in 128 bits
// so that every 64-bit serial gives its date.
WideDate civil_from_days(__int128 z) {
  z += 719468;
  const __int128 era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<uint32_t>(z - era * 146097);                 // [0, 146096]
  const uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);               // [0, 365]
  const uint32_t mp = (5 * doy + 2) / 153;                                    // [0, 11]
  const uint32_t day = doy - (153 * mp + 2) / 5 + 1;
  const uint32_t month = mp < 10 ? mp + 3 : mp - 9;
  const __int128 year = static_cast<__int128>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

// The walk of the 1900 system: a phantom 29 February 1900, serial 60 (serials above it lose a
// day), then days counted from 1900-01-01 as day 1. Serial 0 is "day 0 of January 1900"; earlier serials
// continue backwards through the proleptic calendar (-1 is 1899-12-30).
WideDate serial_to_wide(int64_t serial) {
  if (serial == 0) return {1900, 1, 0};
  if (serial == kLeapDay1900) return {1900, 2, 29};
  __int128 days = serial;
  if (days > kLeapDay1900) days -= 1;
  return civil_from_days(days - 1 - kDaysBefore1970OfSerial1);
}

struct MonthWord {
  std::string_view name;
  uint32_t month;
};

constexpr std::array<MonthWord, 23> kMonthWords{{
    {"jan", 1},  {"january", 1},  {"feb", 2},  {"february", 2}, {"mar", 3},  {"march", 3},
    {"apr", 4},  {"april", 4},    {"may", 5},  {"jun", 6},      {"june", 6},
    {"jul", 7},  {"july", 7},     {"aug", 8},  {"august", 8},   {"sep", 9},  {"september", 9},
    {"oct", 10}, {"october", 10}, {"nov", 11}, {"november", 11}, {"dec", 12}, {"december", 12},
}};

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_lower(std::string_view word, std::string_view lower) {
  if (word.size() != lower.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (lower_ascii(word[i]) != lower[i]) return false;
  }
  return true;
}

std::optional<uint32_t> month_of_word(std::string_view word) {
  if (word.ends_with('.')) word.remove_suffix(1);  // "Jan."
  for (const MonthWord& m : kMonthWords) {
    if (equals_lower(word, m.name)) return m.month;
  }
  return std::nullopt;
}

// One to four ASCII digits.
std::optional<uint32_t> small_number(std::string_view digits) {
  if (digits.empty() || digits.size() > 4) return std::nullopt;
  uint32_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  return v;
}

}  // namespace

uint32_t days_in_month(int64_t year, uint32_t month) {
  static constexpr std::array<uint32_t, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

namespace {

// A year as written: two digits or fewer take the century of the 1930-2029 window.
int64_t full_year(std::string_view written, uint32_t year) {
  if (written.size() > 2) return year;
  return year < 30 ? 2000 + year : 1900 + year;
}

std::optional<double> checked_serial(int64_t year, uint32_t month, uint32_t day) {
  if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) {
    return std::nullopt;
  }
  return static_cast<double>(calendar_to_serial(year, month, day));
}

// "2024-01-15", "2024/1/15", "1/15/2024", "15/1/2024" (a first number above 12 cannot be a month),
// "5-Jan-2024".
std::optional<double> numeric_date(std::string_view word) {
  const size_t first = word.find_first_of("/-");
  if (first == std::string_view::npos) return std::nullopt;
  const char sep = word[first];
  const size_t second = word.find(sep, first + 1);
  if (second == std::string_view::npos || word.find(sep, second + 1) != std::string_view::npos) return std::nullopt;
  const std::string_view a = word.substr(0, first);
  const std::string_view b = word.substr(first + 1, second - first - 1);
  const std::string_view c = word.substr(second + 1);
  const auto x = small_number(a);
  const auto y = small_number(b);
  const auto z = small_number(c);
  // "5-Jan-2024", "15/Mar/24": the day, the month's name, the year.
  if (x && !y && z) {
    if (auto month = month_of_word(b)) return checked_serial(full_year(c, *z), *month, *x);
  }
  if (!x || !y || !z) return std::nullopt;
  if (a.size() > 2) return checked_serial(*x, *y, *z);
  const int64_t year = full_year(c, *z);
  if (*x > 12 && *y <= 12) return checked_serial(year, *y, *x);
  return checked_serial(year, *x, *y);
}

// "January 15 2024" and "15 January 2024" (the comma already dropped).
std::optional<double> named_month_date(std::span<const std::string_view> words) {
  if (words.size() != 3) return std::nullopt;
  std::string_view day_word = words[1];
  auto month = month_of_word(words[0]);
  if (!month) {
    month = month_of_word(words[1]);
    day_word = words[0];
  }
  const auto day = small_number(day_word);
  const auto year = small_number(words[2]);
  if (!month || !day || !year) return std::nullopt;
  return checked_serial(full_year(words[2], *year), *month, *day);
}

// "10:30", "10:30:15", with the meridiem already split off (0 none, 1 AM, 2 PM).
std::optional<double> time_fraction(std::string_view word, int meridiem) {
  std::array<uint32_t, 3> parts{0, 0, 0};
  size_t count = 0;
  size_t start = 0;
  for (;;) {
    const size_t colon = word.find(':', start);
    const std::string_view piece = word.substr(start, colon == std::string_view::npos ? colon : colon - start);
    if (count == parts.size() || piece.size() > 2) return std::nullopt;
    const auto v = small_number(piece);
    if (!v) return std::nullopt;
    parts[count++] = *v;
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (count < 2 && meridiem == 0) return std::nullopt;
  uint32_t hour = parts[0];
  if (meridiem != 0) {
    if (hour < 1 || hour > 12) return std::nullopt;
    hour = hour % 12 + (meridiem == 2 ? 12 : 0);
  }
  if (hour > 23 || parts[1] > 59 || parts[2] > 59) return std::nullopt;
  return static_cast<double>(hour * 3600 + parts[1] * 60 + parts[2]) / 86'400.0;
}

}  // namespace

int64_t calendar_to_serial(int64_t year, uint32_t month, uint32_t day) {
  const int64_t serial = days_from_civil(year, month, day) + kDaysBefore1970OfSerial1 + 1;
  return serial >= 60 ? serial + 1 : serial;
}

std::optional<double> parse_date_text(std::string_view text) {
  std::vector<std::string_view> words;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    const bool separator = i == text.size() || text[i] == ' ' || text[i] == '\t' || text[i] == ',';
    if (!separator) continue;
    if (i > start) words.push_back(text.substr(start, i - start));
    start = i + 1;
  }
  if (words.empty()) return std::nullopt;
  // The time comes last: a word with ":" (or a bare hour) and its AM/PM, apart or attached.
  int meridiem = 0;
  std::string_view& last = words.back();
  for (std::string_view m : {std::string_view("am"), std::string_view("pm")}) {
    const bool pm = m == "pm";
    if (equals_lower(last, m) || equals_lower(last, pm ? "p" : "a")) {
      meridiem = pm ? 2 : 1;
      words.pop_back();
      break;
    }
    if (last.size() > 2 && equals_lower(last.substr(last.size() - 2), m)) {
      meridiem = pm ? 2 : 1;
      last.remove_suffix(2);
      break;
    }
  }
  if (words.empty()) return std::nullopt;
  double fraction = 0;
  bool has_time = false;
  if (words.back().find(':') != std::string_view::npos || meridiem != 0) {
    const auto t = time_fraction(words.back(), meridiem);
    if (!t) return std::nullopt;
    fraction = *t;
    has_time = true;
    words.pop_back();
  }
  if (words.empty()) return has_time ? std::optional<double>(fraction) : std::nullopt;
  std::optional<double> day;
  if (words.size() == 1) {
    day = numeric_date(words[0]);
  } else {
    day = named_month_date(words);
  }
  if (!day) return std::nullopt;
  return *day + fraction;
}

CalendarDate serial_to_calendar(int64_t serial) {
  const WideDate d = serial_to_wide(serial);
  // Years beyond 32 bits (serials far outside any real workbook) saturate; the text form is exact.
  int32_t year;
  if (d.year > std::numeric_limits<int32_t>::max()) {
    year = std::numeric_limits<int32_t>::max();
  } else if (d.year < std::numeric_limits<int32_t>::min()) {
    year = std::numeric_limits<int32_t>::min();
  } else {
    year = static_cast<int32_t>(d.year);
  }
  return {year, d.month, d.day};
}

WideCalendarDate serial_to_wide_calendar(int64_t serial) {
  const WideDate d = serial_to_wide(serial);
  return {static_cast<int64_t>(d.year), d.month, d.day};
}

int64_t days_from_civil(int64_t year, uint32_t month, uint32_t day) {
  // Years counted from March so that the leap day closes the year; whole 400-year eras of 146,097
  // days, then the year of the era, the day of the year and the day of the month.
  const int64_t y = month <= 2 ? year - 1 : year;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<uint32_t>(y - era * 400);                         // [0, 399]
  const uint32_t mp = month > 2 ? month - 3 : month + 9;                          // [0, 11]
  const uint32_t doy = (153 * mp + 2) / 5;                                        // [0, 334]
  const uint32_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;                     // [0, 146096]
  return era * 146097 + static_cast<int64_t>(doe) - 719468 + static_cast<int64_t>(day) - 1;
}

std::optional<ClockTime> serial_clock_time(double serial) {
  constexpr int64_t kSecondsPerDay = 86'400;
  if (!(serial >= 0) || !std::isfinite(serial)) return std::nullopt;
  const double fraction = serial - std::floor(serial);
  const int64_t seconds = std::llround(fraction * static_cast<double>(kSecondsPerDay)) % kSecondsPerDay;
  return ClockTime{static_cast<uint32_t>(seconds / 3600), static_cast<uint32_t>(seconds / 60 % 60),
                   static_cast<uint32_t>(seconds % 60)};
}

std::optional<int64_t> serial_whole_day(double serial) {
  if (!(serial >= 0)) return std::nullopt;
  const double day = std::trunc(serial);
  if (day >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(day);
}

std::string serial_to_date(int64_t serial) {
  const WideDate d = serial_to_wide(serial);
  // A 64-bit serial stays within about 2.6e16 years, so the year fits 64 bits.
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int64_t>(d.year), d.month, d.day);
}

namespace {

// Exactly `n` digits at text[at...]; none otherwise.
std::optional<uint32_t> iso_digits(std::string_view text, size_t at, size_t n) {
  if (at + n > text.size()) return std::nullopt;
  uint32_t v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    v = v * 10 + static_cast<uint32_t>(text[i] - '0');
  }
  return v;
}

// "HH:MM", "HH:MM:SS" or "HH:MM:SS.fff" filling the whole text, as a fraction of a day.
std::optional<double> iso_time_of_day(std::string_view text) {
  const auto hours = iso_digits(text, 0, 2);
  const auto minutes = iso_digits(text, 3, 2);
  if (!hours || !minutes || text.size() < 5 || text[2] != ':' || *hours > 23 || *minutes > 59) return std::nullopt;
  double seconds = 0;
  if (text.size() > 5) {
    const auto whole = iso_digits(text, 6, 2);
    if (text[5] != ':' || !whole || *whole > 59) return std::nullopt;
    seconds = *whole;
    if (text.size() > 8) {
      if (text[8] != '.' || text.size() == 9) return std::nullopt;
      double scale = 0.1;
      for (size_t i = 9; i < text.size(); ++i, scale /= 10) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        seconds += (text[i] - '0') * scale;
      }
    }
  }
  return (*hours * 3600.0 + *minutes * 60.0 + seconds) / 86400.0;
}

}  // namespace

std::optional<double> parse_iso_date_time(std::string_view text) {
  if (!text.empty() && text.back() == 'Z') text.remove_suffix(1);
  if (text.size() >= 3 && text[2] == ':') return iso_time_of_day(text);
  const auto year = iso_digits(text, 0, 4);
  const auto month = iso_digits(text, 5, 2);
  const auto day = iso_digits(text, 8, 2);
  if (!year || !month || !day || text[4] != '-' || text[7] != '-') return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1) return std::nullopt;
  // The day must exist in its month: the first of the next month comes after it.
  const int64_t next_year = *month == 12 ? int64_t{*year} + 1 : int64_t{*year};
  const uint32_t next_month = *month == 12 ? 1 : *month + 1;
  if (days_from_civil(*year, *month, *day) >= days_from_civil(next_year, next_month, 1)) return std::nullopt;
  double serial = static_cast<double>(calendar_to_serial(*year, *month, *day));
  if (text.size() == 10) return serial;
  if (text[10] != 'T') return std::nullopt;
  const std::optional<double> time = iso_time_of_day(text.substr(11));
  if (!time) return std::nullopt;
  return serial + *time;
}

}  // namespace vorpane
