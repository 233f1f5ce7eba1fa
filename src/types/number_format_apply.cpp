// Applying a parsed number-format code (number_format_code.h) to a number or a text. Numbers are
// read as the 15-significant-digit decimal a cell shows and rounded half away from zero at the
// precision the code shows, in integer arithmetic (decimal_rounding.h).
#include "types/coercion.h"
#include "types/decimal_rounding.h"
#include "types/number_format_code.h"
#include "types/serial_date.h"
#include "types/unicode_case.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {
namespace {

using Kind = FormatTokenKind;

constexpr std::array<std::string_view, 12> kMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                                                          "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 7> kDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};

// The last day each date system can show, as a 1900-system serial: 31 December 9999.
constexpr int64_t kLastSerial = 2'958'465;
// VBA's first date: 1 January 100.
constexpr int64_t kFirstVbaSerial = -657'434;
// 1 January 1904 in the 1900 system.
constexpr int64_t kDays1904 = 1462;

// A magnitude as digits * 10^exponent (digits may be 0).
struct Decimal {
  uint64_t digits = 0;
  int64_t exponent = 0;
};

Decimal decimal_of(double magnitude, int32_t scale) {
  if (magnitude == 0) return {0, 0};
  const Decimal15 d = decimal15_of(magnitude);
  return {d.digits, d.exponent + scale};
}

// Rounded half away from zero at `decimals` places after the point.
Decimal round_at(Decimal d, int64_t decimals) {
  const int64_t dropped = -decimals - d.exponent;
  if (dropped <= 0 || d.digits == 0) return d;
  if (dropped >= static_cast<int64_t>(kPowersOf10.size())) return {0, -decimals};
  const uint64_t unit = kPowersOf10[static_cast<size_t>(dropped)];
  uint64_t kept = d.digits / unit;
  if (d.digits % unit >= unit / 2) ++kept;
  return {kept, -decimals};
}

// The number of decimal digits of v (1 for 0).
int digit_count(uint64_t v) {
  int n = 1;
  while (n < 20 && v >= kPowersOf10[static_cast<size_t>(n)]) ++n;
  return n;
}

// The whole part's digits (empty for 0) and exactly `decimals` fraction digits of a rounded decimal.
void split_decimal(Decimal d, int64_t decimals, std::string& whole, std::string& fraction) {
  whole.clear();
  fraction.clear();
  if (d.digits != 0) {
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, d.digits).ptr;
    const std::string_view s(buf, static_cast<size_t>(end - buf));
    if (d.exponent >= 0) {
      whole.assign(s);
      whole.append(static_cast<size_t>(d.exponent), '0');
    } else {
      const auto k = static_cast<size_t>(-d.exponent);
      if (s.size() > k) {
        whole.assign(s.substr(0, s.size() - k));
        fraction.assign(s.substr(s.size() - k));
      } else {
        fraction.assign(k - s.size(), '0');
        fraction.append(s);
      }
    }
  }
  if (fraction.size() < static_cast<size_t>(decimals)) fraction.append(static_cast<size_t>(decimals) - fraction.size(), '0');
}

void append_uint(std::string& out, uint64_t v, size_t width = 1) {
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  const auto len = static_cast<size_t>(end - buf);
  if (len < width) out.append(width - len, '0');
  out.append(buf, len);
}

// The whole part under `count` placeholders: token `index` shows its own position and, when it is
// the first, every digit the placeholders have no room for. A ? beyond the digits pads with a
// space, and so does the separator of its group, so that padded numbers line up.
void append_whole_digit(std::string& out, const FormatToken& t, uint32_t count, std::string_view whole, bool grouping) {
  const size_t len = whole.size();
  const size_t own = static_cast<size_t>(count - 1 - t.index);
  const size_t top = t.index == 0 && len > count ? len - 1 : own;
  for (size_t p = top + 1; p-- > own;) {
    char separator = ',';
    if (p < len) {
      out.push_back(whole[len - 1 - p]);
    } else if (t.placeholder == '0') {
      out.push_back('0');
    } else if (t.placeholder == '?') {
      out.push_back(' ');
      separator = ' ';
    } else {
      continue;
    }
    if (grouping && p > 0 && p % 3 == 0) out.push_back(separator);
  }
}

void append_fraction_digit(std::string& out, const FormatToken& t, std::string_view fraction, size_t significant) {
  if (t.index < significant) {
    out.push_back(fraction[t.index]);
  } else if (t.placeholder == '0') {
    out.push_back('0');
  } else if (t.placeholder == '?') {
    out.push_back(' ');
  }
}

// How many leading fraction digits must show: up to the last one that is not 0.
size_t significant_fraction(std::string_view fraction) {
  const size_t last = fraction.find_last_not_of('0');
  return last == std::string_view::npos ? 0 : last + 1;
}

void append_literal_tokens_of(std::string& out, const FormatToken& t) {
  if (t.kind == Kind::Literal) out.append(t.text);
}

// Positional notation: the digits rounded at the shown fraction places.
void append_positional(std::string& out, const FormatSection& s, double magnitude, bool general_in_vba) {
  const Decimal d = round_at(decimal_of(magnitude, s.scale), s.fraction_digits);
  std::string whole;
  std::string fraction;
  split_decimal(d, s.fraction_digits, whole, fraction);
  const size_t significant = significant_fraction(fraction);
  for (const FormatToken& t : s.tokens) {
    switch (t.kind) {
      case Kind::Digit:
        if (t.role == DigitRole::Whole) {
          append_whole_digit(out, t, s.whole_digits, whole, s.grouping);
        } else {
          append_fraction_digit(out, t, fraction, significant);
        }
        break;
      case Kind::Point:
        out.push_back('.');
        break;
      case Kind::General:
        if (general_in_vba) {
          char buf[kFormulaNumberTextMaxSize];
          out.append(buf, write_vba_number_text(buf, magnitude));
        } else {
          append_general_number(out, magnitude);
        }
        break;
      default:
        append_literal_tokens_of(out, t);
        break;
    }
  }
}

// Scientific notation: the exponent puts the first digit in the first whole place (or, with # in
// the whole part, is a multiple of the whole places), the mantissa rounded at the fraction places.
void append_scientific(std::string& out, const FormatSection& s, double magnitude) {
  const Decimal d = decimal_of(magnitude, s.scale);
  const int64_t places = std::max<int64_t>(s.whole_digits, 1);
  int64_t exponent = 0;
  Decimal mantissa{0, 0};
  if (d.digits != 0) {
    int64_t lead = d.exponent + digit_count(d.digits) - 1;  // the power of ten of the first digit
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (s.engineering) {
        exponent = lead >= 0 ? lead / places * places : -((-lead + places - 1) / places) * places;
      } else {
        exponent = lead - (places - 1);
      }
      mantissa = round_at({d.digits, d.exponent - exponent}, s.fraction_digits);
      // Rounding may carry into a new digit (9.99 at one place is 10.0): place it again.
      const int64_t new_lead = mantissa.exponent + digit_count(mantissa.digits) - 1 + exponent;
      if (mantissa.digits == 0 || new_lead == lead) break;
      lead = new_lead;
    }
  }
  std::string whole;
  std::string fraction;
  split_decimal(mantissa, s.fraction_digits, whole, fraction);
  const size_t significant = significant_fraction(fraction);
  // The exponent's digits fill its own placeholders, wherever literal text puts them.
  char exponent_buf[24];
  const auto exponent_end =
      std::to_chars(exponent_buf, exponent_buf + sizeof exponent_buf, static_cast<uint64_t>(exponent < 0 ? -exponent : exponent)).ptr;
  const std::string_view exponent_digits(exponent_buf, static_cast<size_t>(exponent_end - exponent_buf));
  for (const FormatToken& t : s.tokens) {
    switch (t.kind) {
      case Kind::Digit:
        if (t.role == DigitRole::Whole) {
          append_whole_digit(out, t, s.whole_digits, whole, s.grouping);
        } else if (t.role == DigitRole::Fraction) {
          append_fraction_digit(out, t, fraction, significant);
        } else if (t.role == DigitRole::Exponent) {
          append_whole_digit(out, t, s.exponent_digits, exponent_digits, false);
        }
        break;
      case Kind::Point:
        out.push_back('.');
        break;
      case Kind::Exponent:
        out.push_back(t.text[0]);
        if (t.width == 1) break;  // the sign has a place of its own further on
        if (exponent < 0) {
          out.push_back('-');
        } else if (t.text.size() == 2 && t.text[1] == '+') {
          out.push_back('+');
        }
        break;
      case Kind::ExponentSign:
        if (exponent < 0) {
          out.push_back('-');
        } else if (t.text[0] == '+') {
          out.push_back('+');
        }
        break;
      default:
        append_literal_tokens_of(out, t);
        break;
    }
  }
}

struct Ratio {
  uint64_t numerator = 0;
  uint64_t denominator = 1;
};

// The fraction in [0, 1] nearest to x with a denominator up to `max_denominator`: the last
// continued-fraction convergent that fits, or the best semiconvergent after it.
Ratio best_ratio(double x, uint64_t max_denominator) {
  uint64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  double y = x;
  for (int i = 0; i < 64; ++i) {
    const double a_real = std::floor(y);
    if (a_real > 1e18) break;
    const auto a = static_cast<uint64_t>(a_real);
    const uint64_t q2 = a * q1 + q0;
    if (q2 > max_denominator) {
      const uint64_t k = q1 == 0 ? 0 : (max_denominator - q0) / q1;
      const Ratio semi{p0 + k * p1, q0 + k * q1};
      if (q1 == 0) return semi;
      const double e_semi = std::fabs(x - static_cast<double>(semi.numerator) / static_cast<double>(semi.denominator));
      const double e_conv = std::fabs(x - static_cast<double>(p1) / static_cast<double>(q1));
      return e_semi < e_conv ? semi : Ratio{p1, q1};
    }
    const uint64_t p2 = a * p1 + p0;
    p0 = p1, q0 = q1, p1 = p2, q1 = q2;
    const double rest = y - a_real;
    if (rest < 1e-12) break;
    y = 1 / rest;
  }
  return q1 == 0 ? Ratio{0, 1} : Ratio{p1, q1};
}

// Fractions: "# ?/?" splits off the whole part, "?/?" does not; the denominator is the best one
// that fits its placeholders, or the fixed one written ("# ??/16").
void append_fraction_format(std::string& out, const FormatSection& s, double magnitude) {
  magnitude = std::fabs(magnitude * std::pow(10.0, s.scale));
  const bool has_whole = s.fraction_whole_digits > 0;
  double whole_part = has_whole ? std::floor(magnitude) : 0;
  const double rest = magnitude - whole_part;
  Ratio r;
  if (s.fixed_denominator > 0) {
    r.denominator = static_cast<uint64_t>(s.fixed_denominator);
    r.numerator = static_cast<uint64_t>(std::floor(rest * static_cast<double>(r.denominator) + 0.5));
  } else {
    const uint64_t max_den = kPowersOf10[std::min<size_t>(s.denominator_digits, 9)] - 1;
    r = best_ratio(rest, max_den);
  }
  if (has_whole && r.numerator >= r.denominator) {
    whole_part += 1;
    r.numerator = 0;
  }
  std::string whole;
  if (whole_part >= 1) {
    std::string unused;
    split_decimal(round_at(decimal_of(whole_part, 0), 0), 0, whole, unused);
  }
  // A whole number shows no fraction: its place is kept blank where ? or 0 placeholders hold it,
  // and is left out where only # do.
  const bool blank_fraction = has_whole && r.numerator == 0;
  if (blank_fraction && whole.empty()) whole = "0";
  // The fraction's span: from its first numerator placeholder to its last denominator token.
  size_t first_numerator = s.tokens.size();
  size_t fraction_end = 0;
  bool fraction_pads = false;   // a 0 or ? of the numerator or denominator
  for (size_t i = 0; i < s.tokens.size(); ++i) {
    const FormatToken& t = s.tokens[i];
    if (t.kind == Kind::Denominator || t.kind == Kind::FractionBar) fraction_end = i;
    if (t.kind != Kind::Digit) continue;
    if (t.role != DigitRole::FractionWhole) {
      if (t.role == DigitRole::Numerator) first_numerator = std::min(first_numerator, i);
      if (t.role == DigitRole::Denominator) fraction_end = i;
      fraction_pads = fraction_pads || t.placeholder != '#';
    }
  }
  // Text between the whole part and the numerator shows whatever the parts beside it show (0.25
  // under "# ?/?" is " 1/4", 2 is "2    ").
  const bool drop_fraction = blank_fraction && !fraction_pads;
  char num_buf[24];
  const std::string_view num(num_buf, static_cast<size_t>(std::to_chars(num_buf, num_buf + 24, r.numerator).ptr - num_buf));
  char den_buf[24];
  const std::string_view den(den_buf, static_cast<size_t>(std::to_chars(den_buf, den_buf + 24, r.denominator).ptr - den_buf));
  bool in_fraction = false;
  for (size_t i = 0; i < s.tokens.size(); ++i) {
    const FormatToken& t = s.tokens[i];
    const bool in_span = has_whole && i >= first_numerator && i <= fraction_end;
    if (in_span && drop_fraction) continue;
    const size_t before = out.size();
    switch (t.kind) {
      case Kind::Digit:
        if (t.role == DigitRole::FractionWhole) {
          append_whole_digit(out, t, s.fraction_whole_digits, whole, s.grouping);
        } else if (t.role == DigitRole::Numerator) {
          in_fraction = true;
          append_whole_digit(out, t, s.numerator_digits, num, false);
        } else {
          // The denominator starts at its first placeholder; the rest pad it on the right.
          const size_t i = t.index;
          if (i == 0) {
            out.append(den);
          } else if (i >= den.size()) {
            if (t.placeholder == '0') out.push_back('0');
            if (t.placeholder == '?') out.push_back(' ');
          }
        }
        break;
      case Kind::FractionBar:
        in_fraction = true;
        out.push_back('/');
        break;
      case Kind::Denominator:
        out.append(den);
        break;
      default:
        append_literal_tokens_of(out, t);
        break;
    }
    if (blank_fraction && in_fraction && in_span) {
      for (size_t k = before; k < out.size(); ++k) out[k] = ' ';
    }
  }
}

struct DateParts {
  int64_t year = 1900;
  uint32_t month = 1;
  uint32_t day = 1;
  uint32_t weekday = 0;  // 0 is Sunday
  uint64_t ticks = 0;    // of the day, in units of 10^-second_decimals seconds
  uint64_t elapsed_ticks = 0;
};

Result<DateParts> date_parts(const FormatSection& s, double x, DateSystem dates) {
  const uint64_t per_second = kPowersOf10[s.second_decimals];
  const uint64_t per_day = 86'400 * per_second;
  if (!std::isfinite(x) || std::fabs(x) > 1e10) return fail(kMsgFormatDateOutOfRange);
  DateParts out;
  int64_t day = 0;
  if (dates == DateSystem::Vba) {
    // A negative Date counts its days back from 30 December 1899 and its time forward from midnight.
    day = static_cast<int64_t>(std::trunc(x));
    auto ticks = static_cast<uint64_t>(std::llround(std::fabs(x - static_cast<double>(day)) * static_cast<double>(per_day)));
    if (ticks >= per_day) {
      ticks -= per_day;
      day += x < 0 ? -1 : 1;
    }
    out.ticks = ticks;
    out.elapsed_ticks = static_cast<uint64_t>(std::llround(std::fabs(x) * static_cast<double>(per_day)));
    if (!s.elapsed_only && (day < kFirstVbaSerial || day > kLastSerial)) return fail(kMsgFormatDateOutOfRange);
  } else {
    if (x < 0) return fail(kMsgFormatDateOutOfRange);
    const auto total = static_cast<uint64_t>(std::llround(x * static_cast<double>(per_day)));
    day = static_cast<int64_t>(total / per_day);
    out.ticks = total % per_day;
    out.elapsed_ticks = total;
    if (dates == DateSystem::Excel1904) day += kDays1904;
    if (!s.elapsed_only && day > kLastSerial) return fail(kMsgFormatDateOutOfRange);
  }
  CalendarDate c;
  if (dates == DateSystem::Vba && day < 61) {
    // VBA has no phantom 29 February 1900: its day 1 is 31 December 1899.
    c = day == 1 ? CalendarDate{1899, 12, 31} : serial_to_calendar(day - 1);
  } else {
    c = serial_to_calendar(day);
  }
  out.year = c.year;
  out.month = c.month;
  out.day = c.day;
  out.weekday = static_cast<uint32_t>(((day + 6) % 7 + 7) % 7);
  return out;
}

bool format_leap_year(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The day's place in its year, 1 for 1 January.
uint32_t calendar_day_of_year(const DateParts& p) {
  static constexpr std::array<uint32_t, 12> kDaysBefore = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  return kDaysBefore[(p.month + 11) % 12] + p.day + (format_leap_year(p.year) && p.month > 2 ? 1 : 0);
}

// The weekday (0 Sunday) a week starts on.
uint32_t format_week_start(WeekRule week) { return week.first_day >= 1 && week.first_day <= 7 ? week.first_day - 1u : 0u; }

// The week of the year of a day (its place in the year from 1, its weekday from 0 Sunday). A day
// before the first week belongs to the last week of the year before; under the four-day rule the
// last days of a year whose week has four days in the next year are its week 1.
uint32_t format_week_of_year(int64_t year, uint32_t day_of_year, uint32_t weekday, WeekRule week) {
  const uint32_t start = format_week_start(week);
  // Where 1 January falls in its week, 0 for the week's first day.
  const uint32_t jan1 = (weekday + 7 * 53 - (day_of_year - 1) + 7 - start) % 7;
  const uint32_t weeks_before = (day_of_year - 1 + jan1) / 7;  // whole weeks begun before this day's
  uint32_t first_counts = 1;                                    // whether 1 January's week is week 1
  if (week.first_week == 2) first_counts = jan1 <= 3 ? 1 : 0;
  if (week.first_week == 3) first_counts = jan1 == 0 ? 1 : 0;
  const uint32_t n = weeks_before + first_counts;
  if (n == 0) {
    const uint32_t last_day = format_leap_year(year - 1) ? 366 : 365;
    return format_week_of_year(year - 1, last_day, (weekday + 7 * 53 - day_of_year) % 7, week);
  }
  if (week.first_week == 2) {
    const uint32_t days_in_year = format_leap_year(year) ? 366 : 365;
    const uint32_t offset = (weekday + 7 - start) % 7;  // this day's place in its week
    // The week runs into the next year and holds at least four of its days.
    if (day_of_year + (6 - offset) > days_in_year && day_of_year + (6 - offset) - days_in_year >= 4) return 1;
  }
  return n;
}

Result<void> append_date_section(std::string& out, const FormatSection& s, double x, DateSystem dates, WeekRule week) {
  auto parts = date_parts(s, x, dates);
  if (!parts) return fail(std::move(parts.error()));
  const DateParts& p = *parts;
  const uint64_t per_second = kPowersOf10[s.second_decimals];
  const uint64_t seconds_of_day = p.ticks / per_second;
  const uint64_t hour = seconds_of_day / 3600;
  const uint64_t minute = seconds_of_day / 60 % 60;
  const uint64_t second = seconds_of_day % 60;
  const uint64_t shown_hour = s.twelve_hour ? (hour % 12 == 0 ? 12 : hour % 12) : hour;
  const uint64_t elapsed_seconds = p.elapsed_ticks / per_second;
  const std::string_view month_name = kMonthNames[(p.month + 11) % 12];
  const std::string_view day_name = kDayNames[p.weekday];
  for (const FormatToken& t : s.tokens) {
    switch (t.kind) {
      case Kind::Year2:
        append_uint(out, static_cast<uint64_t>((p.year % 100 + 100) % 100), 2);
        break;
      case Kind::Year4:
        append_uint(out, static_cast<uint64_t>(p.year), 4);
        break;
      case Kind::Month:
      case Kind::Month2:
        append_uint(out, p.month, t.kind == Kind::Month2 ? 2 : 1);
        break;
      case Kind::MonthAbbr:
        out.append(month_name.substr(0, 3));
        break;
      case Kind::MonthName:
        out.append(month_name);
        break;
      case Kind::MonthLetter:
        out.push_back(month_name[0]);
        break;
      case Kind::Day:
      case Kind::Day2:
        append_uint(out, p.day, t.kind == Kind::Day2 ? 2 : 1);
        break;
      case Kind::DayAbbr:
        out.append(day_name.substr(0, 3));
        break;
      case Kind::DayName:
        out.append(day_name);
        break;
      case Kind::Quarter:
        append_uint(out, (p.month + 2) / 3);
        break;
      case Kind::WeekdayNumber:
        append_uint(out, (p.weekday + 7 - format_week_start(week)) % 7 + 1);
        break;
      case Kind::WeekOfYear:
        append_uint(out, format_week_of_year(p.year, calendar_day_of_year(p), p.weekday, week));
        break;
      case Kind::DayOfYear:
        append_uint(out, calendar_day_of_year(p));
        break;
      case Kind::Hour:
      case Kind::Hour2:
        append_uint(out, shown_hour, t.kind == Kind::Hour2 ? 2 : 1);
        break;
      case Kind::Minute:
      case Kind::Minute2:
        append_uint(out, minute, t.kind == Kind::Minute2 ? 2 : 1);
        break;
      case Kind::Second:
      case Kind::Second2:
        append_uint(out, second, t.kind == Kind::Second2 ? 2 : 1);
        break;
      case Kind::SecondFraction: {
        out.push_back('.');
        const uint64_t part = p.ticks % per_second;
        std::string digits;
        append_uint(digits, part, s.second_decimals);
        out.append(digits.substr(0, t.width));
        break;
      }
      case Kind::AmPm: {
        const size_t slash = t.text.find('/');
        out.append(hour < 12 ? std::string_view(t.text).substr(0, slash) : std::string_view(t.text).substr(slash + 1));
        break;
      }
      case Kind::ElapsedHours:
        append_uint(out, elapsed_seconds / 3600, t.width);
        break;
      case Kind::ElapsedMinutes:
        append_uint(out, elapsed_seconds / 60, t.width);
        break;
      case Kind::ElapsedSeconds:
        append_uint(out, elapsed_seconds, t.width);
        break;
      default:
        append_literal_tokens_of(out, t);
        break;
    }
  }
  return {};
}

bool condition_holds(const FormatSection& s, double x) {
  switch (s.condition) {
    case ConditionOp::None:
      return true;
    case ConditionOp::Less:
      return x < s.condition_value;
    case ConditionOp::LessEqual:
      return x <= s.condition_value;
    case ConditionOp::Greater:
      return x > s.condition_value;
    case ConditionOp::GreaterEqual:
      return x >= s.condition_value;
    case ConditionOp::Equal:
      return x == s.condition_value;
    case ConditionOp::NotEqual:
      return x != s.condition_value;
  }
  return true;
}

struct Chosen {
  const FormatSection* section = nullptr;  // none: no condition holds, and General shows the number
  bool minus = false;      // the section shows the magnitude, and a minus sign goes in front
  bool magnitude = false;  // a section for negative numbers: it shows the magnitude, no sign
};

Chosen choose_section(const ParsedNumberFormat& f, double x) {
  const auto& ss = f.sections;
  if (f.has_conditions) {
    // Conditions pick the first section whose test holds; a section without one takes the rest.
    for (const FormatSection& s : ss) {
      if (s.condition != ConditionOp::None && !condition_holds(s, x)) continue;
      const bool negative_section =
          (s.condition == ConditionOp::Less || s.condition == ConditionOp::LessEqual) && s.condition_value <= 0;
      return {&s, x < 0 && !negative_section, x < 0 && negative_section};
    }
    return {};
  }
  if (ss.size() >= 3 && x == 0) return {&ss[2], false, false};
  if (ss.size() >= 2 && x < 0) return {&ss[1], false, true};
  return {&ss[0], x < 0, false};
}

// A number no section takes: the worksheet's General, or VBA's own text of the number.
void append_plain_number(std::string& out, double x, bool vba) {
  if (vba) {
    char buf[kFormulaNumberTextMaxSize];
    out.append(buf, write_vba_number_text(buf, x));
  } else {
    append_general_number(out, x);
  }
}

// VBA's character codes: each @ or & takes one character of the text, from the right unless !
// says from the left; characters beyond the placeholders go before the first (from the right) or
// after the last (from the left), so nothing of the text is lost. A placeholder without a character
// shows a space (@) or nothing (&). A code with no placeholder shows the whole text where its first
// character code stands.
void append_text_by_characters(std::string& out, const FormatSection& s, std::string_view text) {
  std::string cased;
  if (s.text_case != 0) {
    cased = s.text_case == '>' ? unicode_to_upper(text) : unicode_to_lower(text);
    text = cased;
  }
  std::vector<std::string_view> chars;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t len = std::min<size_t>(lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1, text.size() - i);
    chars.push_back(text.substr(i, len));
    i += len;
  }
  size_t placeholders = 0;
  for (const FormatToken& t : s.tokens) placeholders += t.kind == Kind::TextValue ? 1 : 0;
  const size_t count = chars.size();
  // The index into chars of the first placeholder's character (it may stand before the text).
  const int64_t first = s.fill_from_left ? 0 : static_cast<int64_t>(count) - static_cast<int64_t>(placeholders);
  size_t seen = 0;
  bool whole_text_shown = false;
  for (const FormatToken& t : s.tokens) {
    if (t.kind == Kind::TextCase || t.kind == Kind::TextFillLeft) {
      if (placeholders == 0 && !whole_text_shown) out.append(text);
      whole_text_shown = true;
      continue;
    }
    if (t.kind != Kind::TextValue) {
      append_literal_tokens_of(out, t);
      continue;
    }
    const int64_t k = first + static_cast<int64_t>(seen);
    if (seen == 0 && first > 0) {
      for (int64_t j = 0; j < first; ++j) out.append(chars[static_cast<size_t>(j)]);
    }
    if (k >= 0 && k < static_cast<int64_t>(count)) {
      out.append(chars[static_cast<size_t>(k)]);
    } else if (t.placeholder == '@') {
      out.push_back(' ');
    }
    ++seen;
    if (seen == placeholders && s.fill_from_left) {
      for (size_t j = placeholders; j < count; ++j) out.append(chars[j]);
    }
  }
}

}  // namespace

void append_general_number(std::string& out, double x) {
  if (!std::isfinite(x)) {
    out.append(float_text(x));
    return;
  }
  if (x == 0) {
    out.push_back('0');
    return;
  }
  if (x < 0) out.push_back('-');
  const Decimal15 d = decimal15_of(std::fabs(x));
  const int64_t lead = d.exponent + 14;
  if (lead >= -5 + 1 && lead <= 10) {
    const int64_t decimals = lead >= 0 ? std::max<int64_t>(0, 9 - lead) : 9;
    const Decimal r = round_at({d.digits, d.exponent}, decimals);
    if (r.exponent + digit_count(r.digits) - 1 <= 10) {
      std::string whole;
      std::string fraction;
      split_decimal(r, decimals, whole, fraction);
      out.append(whole.empty() ? "0" : whole);
      const size_t shown = significant_fraction(fraction);
      if (shown > 0) {
        out.push_back('.');
        out.append(fraction, 0, shown);
      }
      return;
    }
  }
  // Six significant digits in scientific notation, trailing zeros dropped.
  uint64_t kept = d.digits / kPowersOf10[9];
  if (d.digits % kPowersOf10[9] >= kPowersOf10[9] / 2) ++kept;
  int64_t exponent = lead;
  if (kept >= 1'000'000) {
    kept /= 10;
    ++exponent;
  }
  char buf[8];
  std::to_chars(buf, buf + sizeof buf, kept);
  out.push_back(buf[0]);
  size_t last = 5;
  while (last > 0 && buf[last] == '0') --last;
  if (last > 0) {
    out.push_back('.');
    out.append(buf + 1, last);
  }
  out.push_back('E');
  out.push_back(exponent < 0 ? '-' : '+');
  append_uint(out, static_cast<uint64_t>(exponent < 0 ? -exponent : exponent), 2);
}

Result<void> append_formatted_number(std::string& out, const ParsedNumberFormat& f, double x, DateSystem dates,
                                     WeekRule week) {
  using Named = ParsedNumberFormat::Named;
  const bool vba = dates == DateSystem::Vba;
  switch (f.named) {
    case Named::YesNo:
      out.append(x != 0 ? "Yes" : "No");
      return {};
    case Named::TrueFalse:
      out.append(x != 0 ? "True" : "False");
      return {};
    case Named::OnOff:
      out.append(x != 0 ? "On" : "Off");
      return {};
    case Named::GeneralDate: {
      // The date alone at midnight, the time alone on day 0, else both.
      const double day = std::trunc(x);
      std::string_view code = "m/d/yyyy h:mm:ss AM/PM";
      if (x == day) {
        code = "m/d/yyyy";
      } else if (day == 0) {
        code = "h:mm:ss AM/PM";
      }
      auto parsed = parsed_number_format(code, FormatDialect::Vba);
      if (!parsed) return fail(std::move(parsed.error()));
      return append_formatted_number(out, **parsed, x, dates, week);
    }
    case Named::None:
      break;
  }
  if (!std::isfinite(x)) {
    out.append(float_text(x));
    return {};
  }
  if (f.sections.empty()) {
    if (vba && f.text_section && f.text_section->char_placeholders) {
      // VBA lays a number's text out through character codes too ("@@@-@@").
      std::string plain;
      append_plain_number(plain, x, vba);
      append_formatted_text(out, f, plain);
      return {};
    }
    append_plain_number(out, x, vba);
    return {};
  }
  const Chosen chosen = choose_section(f, x);
  if (chosen.section == nullptr) {
    append_plain_number(out, x, vba);
    return {};
  }
  const FormatSection& s = *chosen.section;
  if (s.is_date) {
    // A section for negative numbers shows the time or date of the magnitude; a negative duration
    // ([h], [m], [s]) shows a minus before it. Any other negative is no date on a worksheet, and
    // in VBA a day before 30 December 1899.
    if (chosen.magnitude) return append_date_section(out, s, -x, dates, week);
    if (chosen.minus && s.has_elapsed && s.elapsed_only) {
      out.push_back('-');
      return append_date_section(out, s, -x, dates, week);
    }
    return append_date_section(out, s, x, dates, week);
  }
  if (chosen.minus) out.push_back('-');
  const double magnitude = std::fabs(x);
  if (s.scientific) {
    append_scientific(out, s, magnitude);
  } else if (s.fraction) {
    append_fraction_format(out, s, magnitude);
  } else {
    append_positional(out, s, magnitude, vba);
  }
  return {};
}

void append_formatted_text(std::string& out, const ParsedNumberFormat& f, std::string_view text) {
  if (!f.text_section) {
    out.append(text);
    return;
  }
  if (f.text_section->char_placeholders) {
    append_text_by_characters(out, *f.text_section, text);
    return;
  }
  for (const FormatToken& t : f.text_section->tokens) {
    if (t.kind == Kind::TextValue) {
      out.append(text);
    } else {
      append_literal_tokens_of(out, t);
    }
  }
}

bool number_format_is_date(const ParsedNumberFormat& f) {
  return f.named == ParsedNumberFormat::Named::GeneralDate || (!f.sections.empty() && f.sections.front().is_date);
}

DateFormatKind number_format_date_kind(const ParsedNumberFormat& f) {
  if (f.named == ParsedNumberFormat::Named::GeneralDate) return DateFormatKind::DateTime;
  if (f.sections.empty() || !f.sections.front().is_date) return DateFormatKind::None;
  bool day = false, time = false;
  for (const FormatToken& t : f.sections.front().tokens) {
    switch (t.kind) {
      case FormatTokenKind::Year2: case FormatTokenKind::Year4: case FormatTokenKind::Month:
      case FormatTokenKind::Month2: case FormatTokenKind::MonthAbbr: case FormatTokenKind::MonthName:
      case FormatTokenKind::MonthLetter: case FormatTokenKind::Day: case FormatTokenKind::Day2:
      case FormatTokenKind::DayAbbr: case FormatTokenKind::DayName: case FormatTokenKind::Quarter:
      case FormatTokenKind::WeekdayNumber: case FormatTokenKind::WeekOfYear: case FormatTokenKind::DayOfYear:
        day = true;
        break;
      case FormatTokenKind::Hour: case FormatTokenKind::Hour2: case FormatTokenKind::Minute:
      case FormatTokenKind::Minute2: case FormatTokenKind::Second: case FormatTokenKind::Second2:
      case FormatTokenKind::SecondFraction: case FormatTokenKind::AmPm: case FormatTokenKind::ElapsedHours:
      case FormatTokenKind::ElapsedMinutes: case FormatTokenKind::ElapsedSeconds:
        time = true;
        break;
      default:
        break;
    }
  }
  if (day) return time ? DateFormatKind::DateTime : DateFormatKind::Date;
  return time ? DateFormatKind::Time : DateFormatKind::None;
}

DateFormatKind worksheet_code_date_kind(std::string_view code) {
  auto parsed = parsed_number_format(code, FormatDialect::Worksheet);
  return parsed ? number_format_date_kind(**parsed) : DateFormatKind::None;
}

std::string_view default_date_format_code(DateFormatKind kind) {
  switch (kind) {
    case DateFormatKind::Date: return "m/d/yyyy";
    case DateFormatKind::DateTime: return "m/d/yyyy h:mm";
    case DateFormatKind::Time: return "h:mm:ss";
    case DateFormatKind::None: break;
  }
  return {};
}

Result<std::string> format_number(double x, std::string_view code, FormatDialect dialect, DateSystem dates) {
  auto parsed = parsed_number_format(code, dialect);
  if (!parsed) return fail(std::move(parsed.error()));
  std::string out;
  if (auto r = append_formatted_number(out, **parsed, x, dates); !r) return fail(std::move(r.error()));
  return out;
}

Result<std::string> format_text(std::string_view text, std::string_view code, FormatDialect dialect) {
  auto parsed = parsed_number_format(code, dialect);
  if (!parsed) return fail(std::move(parsed.error()));
  std::string out;
  append_formatted_text(out, **parsed, text);
  return out;
}

}  // namespace vorpane
