// Format(value[, format]): the value through the number formatter (types/number_format.h) in
// VBA's dialect, which adds the named formats ("Currency", "Short Date", "Yes/No" ...) and "n" for
// minutes. Dates count days as VBA's Date does.
#include "vm/objects/builtin_families.h"

#include "types/ascii.h"
#include "types/number_format.h"
#include "types/serial_date.h"
#include "vm/engine/vba_conversions.h"
#include "vm/engine/vba_messages.h"
#include "vm/objects/builtin_args.h"

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

namespace vorpane {
namespace {

constexpr char kMsgFormatArity[] = "Format requires at least 1 argument";

bool is_general_number(std::string_view format) {
  return format.empty() || ascii_iequals(format, "general") || ascii_iequals(format, "general number");
}

// The number a value shows through a code: numbers and Dates as themselves, texts that read as a
// number or a date as that; none for other texts. Booleans are numbers (-1, 0) only to the named
// formats that test truth.
std::optional<double> format_number_of(const Value& value, bool truth_format) {
  if (value.is_integer()) return static_cast<double>(value.as_integer());
  if (value.is_float()) return value.as_float();
  if (value.is_date()) return static_cast<double>(value.as_date());
  if (value.is_boolean()) return truth_format ? std::optional<double>(value.as_boolean() ? -1.0 : 0.0) : std::nullopt;
  if (value.is_str()) {
    if (auto n = vba_text_to_number(value.as_str())) return n;
    return parse_date_text(value.as_str());
  }
  return std::nullopt;
}

}  // namespace

Result<std::string> vba_format_value(const Value& value, std::string_view format, WeekRule week) {
  const bool plain = value.is_integer() || value.is_float();
  if (format.empty() || (plain && is_general_number(format)) || value.is_null() || value.is_empty()) {
    return vba_value_to_text(value);
  }
  auto parsed = parsed_number_format(format, FormatDialect::Vba);
  if (!parsed) return fail(kMsgInvalidProcedureCall);
  const bool truth_format =
      ascii_iequals(format, "yes/no") || ascii_iequals(format, "true/false") || ascii_iequals(format, "on/off");
  std::string out;
  if (auto number = format_number_of(value, truth_format)) {
    if (!append_formatted_number(out, **parsed, *number, DateSystem::Vba, week)) return fail(kMsgInvalidProcedureCall);
    return out;
  }
  append_formatted_text(out, **parsed, vba_value_to_text(value));
  return out;
}

namespace {

// Argument `i`, when given, as a whole number from 0 to `most`, where 0 (the system's setting)
// means `fallback`; anything else is VBA's Invalid procedure call.
Result<uint8_t> format_week_arg(const BuiltinCall& call, size_t i, int64_t most, uint8_t fallback) {
  if (call.values.size() <= i || call.values[i].is_empty()) return fallback;
  auto n = arg_number(call, i);
  if (!n) return fail(std::move(n.error()));
  const double rounded = std::nearbyint(*n);
  if (!(rounded >= 0 && rounded <= static_cast<double>(most))) return fail(kMsgInvalidProcedureCall);
  return rounded == 0 ? fallback : static_cast<uint8_t>(rounded);
}

Result<Value> builtin_format(VmState&, BuiltinCall& call) {
  if (too_few(call, 1)) return fail(kMsgFormatArity);
  const std::string format = call.values.size() >= 2 ? vba_value_to_text(call.values[1]) : std::string();
  // FirstDayOfWeek (vbSunday 1 to vbSaturday 7) and FirstWeekOfYear (vbFirstJan1 1,
  // vbFirstFourDays 2, vbFirstFullWeek 3), for w and ww; the system's are Sunday and 1 January.
  auto first_day = format_week_arg(call, 2, 7, 1);
  if (!first_day) return fail(std::move(first_day.error()));
  auto first_week = format_week_arg(call, 3, 3, 1);
  if (!first_week) return fail(std::move(first_week.error()));
  auto text = vba_format_value(call.values[0], format, WeekRule{*first_day, *first_week});
  if (!text) return fail(std::move(text.error()));
  return Value::str(std::move(*text));
}

constexpr std::array<BuiltinEntry, 1> kFormat = {{
    {"format", builtin_format},
}};

}  // namespace

std::span<const BuiltinEntry> format_builtins() { return kFormat; }

}  // namespace vorpane
