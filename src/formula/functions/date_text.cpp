// Date and time text: DATEVALUE and TIMEVALUE read a few fixed forms with no locale. English month
// names; the numeric date form is always year, month, day whatever the separator, and goes
// through DATE's normalising core. Text that fits no form is a message quoting the text as given.
#include "formula/formula_eval.h"
#include "formula/functions/families.h"
#include "formula/functions/serial_calendar.h"
#include "types/ascii.h"
#include "types/coercion.h"
#include "types/unicode.h"

#include <fmt/format.h>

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

constexpr MonthName kMonthNames[] = {
    {"jan", 1},  {"january", 1}, {"feb", 2},   {"february", 2}, {"mar", 3},        {"march", 3},
    {"apr", 4},  {"april", 4},   {"may", 5},   {"jun", 6},      {"june", 6},       {"jul", 7},
    {"july", 7}, {"aug", 8},     {"august", 8}, {"sep", 9},     {"sept", 9},       {"september", 9},
    {"oct", 10}, {"october", 10}, {"nov", 11}, {"november", 11}, {"dec", 12},      {"december", 12},
};

// The month of an English month name (trimmed, any ASCII letter case), or nothing.
std::optional<uint32_t> parse_month_name(std::string_view text) {
  const std::string word = ascii_lower(trim_unicode_whitespace(text));
  for (const MonthName& m : kMonthNames) {
    if (m.name == word) return m.month;
  }
  return std::nullopt;
}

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

// The date part of a trimmed text: the text before the first "T", "t" or space (tried in that
// order) that has a ":" somewhere after it, or the whole text.
std::string_view cut_time_part(std::string_view t) {
  for (char c : {'T', 't', ' '}) {
    const size_t pos = t.find(c);
    if (pos != std::string_view::npos && t.find(':', pos + 1) != std::string_view::npos) return t.substr(0, pos);
  }
  return t;
}

// "March 15, 2024" and "15 March 2024": three words, a month name first or second, the year last.
std::optional<FormulaResult> month_name_form(std::string_view date) {
  std::array<std::string_view, 3> words;
  size_t count = 0;
  size_t start = 0;
  auto is_separator = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == ','; };
  for (size_t pos = 0; pos <= date.size(); ++pos) {
    if (pos < date.size() && !is_separator(date[pos])) continue;
    if (pos > start) {
      if (count == words.size()) return std::nullopt;
      words[count++] = date.substr(start, pos - start);
    }
    start = pos + 1;
  }
  if (count != 3) return std::nullopt;
  std::string_view day_word = words[1];
  auto month = parse_month_name(words[0]);
  if (!month) {
    month = parse_month_name(words[1]);
    day_word = words[0];
  }
  if (!month) return std::nullopt;
  const auto day = parse_float_strict(day_word);
  const auto year = parse_float_strict(words[2]);
  if (!day || !year) return std::nullopt;
  return date_serial_from_parts(*year, static_cast<double>(*month), *day);
}

// The argument's text, untrimmed (the failure messages quote it so).
Result<std::string> eval_text_arg(const FormulaExpr& arg, const SheetCells& cells) {
  auto v = eval_formula_expr(arg, cells);
  if (!v) return fail(std::move(v.error()));
  return formula_value_to_text(*v);
}

FormulaResult fn_datevalue(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto raw = eval_text_arg(args[0], cells);
  if (!raw) return fail(std::move(raw.error()));
  auto cannot_parse = [&] { return fail(fmt::format("DATEVALUE: cannot parse '{}'", *raw)); };
  const std::string_view date = cut_time_part(trim_unicode_whitespace(*raw));
  if (auto by_name = month_name_form(date)) return std::move(*by_name);
  char sep = 0;
  for (char c : {'/', '-', '.'}) {
    if (date.find(c) != std::string_view::npos) {
      sep = c;
      break;
    }
  }
  if (sep == 0) return cannot_parse();
  const auto pieces = split_keeping_empty(date, sep);
  if (pieces.size() != 3) return cannot_parse();
  double parts[3];
  for (size_t i = 0; i < 3; ++i) {
    const auto x = parse_float_strict(trim_unicode_whitespace(pieces[i]));
    if (!x) return cannot_parse();
    parts[i] = *x;
  }
  return date_serial_from_parts(parts[0], parts[1], parts[2]);
}

FormulaResult fn_timevalue(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto raw = eval_text_arg(args[0], cells);
  if (!raw) return fail(std::move(raw.error()));
  auto cannot_parse = [&] { return fail(fmt::format("TIMEVALUE: cannot parse '{}'", *raw)); };
  const std::string lowered = ascii_lower(trim_unicode_whitespace(*raw));
  std::string_view t = lowered;
  enum class Meridiem { None, Am, Pm } meridiem = Meridiem::None;
  if (t.size() >= 2 && (t.ends_with("am") || t.ends_with("pm"))) {
    meridiem = t.ends_with("am") ? Meridiem::Am : Meridiem::Pm;
    t = trim_unicode_whitespace(t.substr(0, t.size() - 2));
  }
  const auto pieces = split_keeping_empty(t, ':');
  if (pieces.size() != 2 && pieces.size() != 3) return cannot_parse();
  double parts[3] = {0, 0, 0};  // hour, minute, second
  for (size_t i = 0; i < pieces.size(); ++i) {
    const auto x = parse_float_strict(trim_unicode_whitespace(pieces[i]));
    if (!x || !std::isfinite(*x)) return cannot_parse();
    parts[i] = *x;
  }
  double& hour = parts[0];
  const double minute = parts[1];
  const double second = parts[2];
  if (minute < 0 || minute >= 60 || second < 0 || second >= 60) return cannot_parse();
  if (meridiem == Meridiem::None) {
    if (hour < 0 || hour >= 24) return cannot_parse();
  } else {
    if (hour < 1 || hour > 12) return cannot_parse();
    if (meridiem == Meridiem::Pm && hour < 12) hour += 12;
    if (meridiem == Meridiem::Am && hour == 12) hour = 0;
  }
  return Value::number((second + (minute * 60 + hour * 3600)) / 86'400.0);
}

constexpr FunctionEntry kDateTextFunctions[] = {
    {"DATEVALUE", Arity::exactly(1), fn_datevalue},
    {"TIMEVALUE", Arity::exactly(1), fn_timevalue},
};

}  // namespace

FunctionTable date_text_functions() { return kDateTextFunctions; }

}  // namespace vorpane
