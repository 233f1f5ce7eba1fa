// Format(value[, format]): numbers written with the decimal count and the thousands grouping read
// from the format text. Every other character of the format (currency and percent signs, literal
// text, date codes, sections) is ignored, and the format text never causes a failure.
#include "vm/objects/builtin_families.h"

#include "types/ascii.h"
#include "vm/engine/vba_conversions.h"
#include "vm/objects/builtin_args.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace vorpane {
namespace {

constexpr char kMsgFormatArity[] = "Format requires at least 1 argument";
constexpr uint32_t kMaxDecimals = 65'535;

struct NumberFormat {
  bool grouping = false;
  uint32_t decimals = 0;  // the '#' and '0' after the first '.', at most kMaxDecimals
};

NumberFormat read_number_format(std::string_view format) {
  NumberFormat f;
  f.grouping = format.find(',') != std::string_view::npos;
  const size_t point = format.find('.');
  if (point == std::string_view::npos) return f;
  for (char c : format.substr(point + 1)) {
    if ((c == '#' || c == '0') && f.decimals < kMaxDecimals) ++f.decimals;
  }
  return f;
}

bool is_general(std::string_view format) {
  return format.empty() || ascii_iequals(format, "general") || ascii_iequals(format, "general number");
}

// x in positional notation with exactly `decimals` digits after the point, rounded to nearest with
// ties to even on the exact binary value; never an exponent. NaN and the infinities by name.
std::string fixed_text(double x, uint32_t decimals) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  // The C library writes the exact digits at any precision (fmt stops at 767 places); the point it
  // writes is the locale's, put back to '.' below.
  const int precision = static_cast<int>(decimals);
  const int size = std::snprintf(nullptr, 0, "%.*f", precision, x);
  std::string out(static_cast<size_t>(size), '\0');
  std::snprintf(out.data(), out.size() + 1, "%.*f", precision, x);
  if (decimals > 0) {
    const size_t point = out.find_first_not_of("-0123456789");
    const size_t digits = out.find_first_of("0123456789", point);
    if (point != std::string::npos && digits != std::string::npos) out.replace(point, digits - point, ".");
  }
  return out;
}

// A ',' before every group of three digits counted from the right.
void append_grouped(std::string& out, std::string_view digits) {
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
}

std::string format_integer(int64_t i, const NumberFormat& f) {
  if (!f.grouping) return f.decimals == 0 ? std::to_string(i) : fixed_text(static_cast<double>(i), f.decimals);
  const uint64_t magnitude = i < 0 ? 0 - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
  std::string out;
  if (i < 0) out.push_back('-');
  append_grouped(out, std::to_string(magnitude));
  if (f.decimals > 0) {
    out.push_back('.');
    out.append(f.decimals, '0');
  }
  return out;
}

// With grouping the whole part is truncated and the fraction rounded on its own; a fraction that
// rounds up to a whole unit is carried into the whole part (1234.999 at two places is 1,235.00).
std::string format_float(double x, const NumberFormat& f) {
  if (!f.grouping || !std::isfinite(x)) return fixed_text(x, f.decimals);
  const double magnitude = std::fabs(x);
  double whole = std::trunc(magnitude);
  std::string fraction;
  if (f.decimals > 0) {
    fraction = fixed_text(magnitude - whole, f.decimals);  // "0.dd" or, rounded up, "1.00"
    if (fraction.front() == '1') whole += 1;  // only below 2^53 has a fraction, so this is exact
    fraction.erase(0, 1);                      // keep ".dd"
  }
  std::string out;
  if (x < 0) out.push_back('-');
  append_grouped(out, fixed_text(whole, 0));
  out += fraction;
  return out;
}

}  // namespace

std::string vba_format_value(const Value& value, std::string_view format) {
  if (is_general(format) || !(value.is_integer() || value.is_float())) return vba_value_to_text(value);
  const NumberFormat f = read_number_format(format);
  return value.is_integer() ? format_integer(value.as_integer(), f) : format_float(value.as_float(), f);
}

namespace {

Result<Value> builtin_format(VmState&, BuiltinCall& call) {
  if (too_few(call, 1)) return fail(kMsgFormatArity);
  const std::string format = call.values.size() >= 2 ? vba_value_to_text(call.values[1]) : std::string();
  return Value::str(vba_format_value(call.values[0], format));
}

constexpr std::array<BuiltinEntry, 1> kFormat = {{
    {"format", builtin_format},
}};

}  // namespace

std::span<const BuiltinEntry> format_builtins() { return kFormat; }

}  // namespace vorpane
