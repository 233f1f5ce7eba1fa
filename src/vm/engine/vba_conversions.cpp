#include "vm/engine/vba_conversions.h"

#include "types/ascii.h"
#include "types/coercion.h"
#include "types/unicode.h"
#include "types/serial_date.h"
#include "vm/engine/number_kinds.h"
#include "vm/engine/vba_messages.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace vorpane {

static_assert(kKindSingle == kSingleNumberKind, "a Single is shown with seven digits by its kind byte");
namespace {

// Texts of the scalars; arrays are walked by the caller.
void append_scalar_text(const Value& v, std::string& out) {
  switch (v.tag()) {
    case ValueTag::Integer: {
      // A whole number made as a Double (2 ^ 53, a Variant sum past a Long) shows fifteen
      // significant digits as a Double does; the integer types and Decimal show every digit.
      char digits[kFormulaNumberTextMaxSize];
      const uint8_t kind = v.number_kind() & kKindMask;
      if (kind == kKindLongLong || kind == kKindDecimal || kind == kKindCurrency) {
        fmt::format_to(std::back_inserter(out), "{}", v.as_integer());
      } else {
        out.append(digits, write_formula_integer_text(digits, v.as_integer()));
      }
      return;
    }
    case ValueTag::Float: {
      char digits[kFormulaNumberTextMaxSize];
      out.append(digits, v.number_kind() == kSingleNumberKind ? write_single_number_text(digits, v.as_float())
                                                               : write_vba_number_text(digits, v.as_float()));
      return;
    }
    case ValueTag::Str:
      out += v.as_str();
      return;
    case ValueTag::Boolean:
      out += v.as_boolean() ? "True" : "False";
      return;
    case ValueTag::Date:
      out += serial_to_date(v.as_date());
      return;
    case ValueTag::Error:
      out += error_code_text(v.as_error());
      return;
    case ValueTag::Record:
      out += "[Record]";
      return;
    case ValueTag::Empty:
    case ValueTag::Null:
    case ValueTag::Array:
    case ValueTag::VbaArray:
      return;
  }
}

int radix_digit(char c, int radix) {
  int d = 99;
  if (c >= '0' && c <= '9') d = c - '0';
  if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
  return d < radix ? d : -1;
}

// "True" or "False" in any case, nothing else.
std::optional<bool> boolean_word(std::string_view text) {
  if (ascii_iequals(text, "true")) return true;
  if (ascii_iequals(text, "false")) return false;
  return std::nullopt;
}

std::span<const Value> elements_of(const Value& v) {
  return v.is_array() ? std::span<const Value>(v.as_array()) : std::span<const Value>(v.as_vba_array().elements);
}

bool is_list(const Value& v) { return v.is_array() || v.is_vba_array(); }

}  // namespace

std::optional<RadixPrefix> vba_read_radix_prefix(std::string_view text) {
  if (text.size() < 3 || text[0] != '&') return std::nullopt;
  const char kind = text[1];
  const int radix = kind == 'h' || kind == 'H' ? 16 : kind == 'o' || kind == 'O' ? 8 : 0;
  if (radix == 0) return std::nullopt;
  size_t pos = 2;
  uint64_t value = 0;
  size_t digits = 0;
  for (; pos < text.size(); ++pos) {
    const int d = radix_digit(text[pos], radix);
    if (d < 0) break;
    if (value != 0 || d != 0) ++digits;  // significant digits only
    value = value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(d);
    if (value > 0xFFFF'FFFFULL) return std::nullopt;  // beyond a Long
  }
  if (pos == 2) return std::nullopt;
  // Up to &HFFFF (four hexadecimal digits) or &O177777 the number is an Integer, beyond it a Long:
  // the top bit of either is its sign.
  const bool short_form = radix == 16 ? digits <= 4 : value <= 0177777;
  double number = static_cast<double>(value);
  if (short_form && value >= 0x8000) number -= 65536.0;
  if (!short_form && value >= 0x8000'0000ULL) number -= 4294967296.0;
  return RadixPrefix{number, pos};
}

std::optional<double> vba_text_to_number(std::string_view text) {
  const std::string_view body = trim_unicode_whitespace(text);
  if (body.empty()) return std::nullopt;
  if (body[0] == '&') {
    auto radix = vba_read_radix_prefix(body);
    if (radix && radix->length == body.size()) return radix->value;
    return std::nullopt;
  }
  if (auto number = parse_float_strict(body)) {
    // "inf" and "nan" are no numbers to VBA; digits past the range ("1e400") read as an infinity,
    // which a conversion reports as an overflow.
    if (!std::isfinite(*number) && body.find_first_of("iInN") != std::string_view::npos) return std::nullopt;
    return number;
  }
  // The currency symbol (en-US), first or after the sign: "$12.50", "-$5", "$-5", "$1,234".
  const size_t sign = body[0] == '-' || body[0] == '+' ? 1 : 0;
  if (body.size() > sign + 1 && body[sign] == '$' && body[sign + 1] != ' ') {
    std::string unsigned_text(body.substr(0, sign));
    unsigned_text += body.substr(sign + 1);
    if (unsigned_text[sign] == '$' || (sign == 1 && (unsigned_text[1] == '-' || unsigned_text[1] == '+'))) {
      return std::nullopt;
    }
    return vba_text_to_number(unsigned_text);
  }
  // Thousands separators (1,234.5): commas between digits of the whole part, as VBA's conversions
  // read them; Val stops at the first comma instead.
  const size_t comma = body.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const size_t whole_end = std::min(body.find_first_of(".eEdD"), body.size());
  if (comma > whole_end) return std::nullopt;
  std::string packed;
  packed.reserve(body.size());
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] != ',') {
      packed += body[i];
      continue;
    }
    if (i >= whole_end || i == 0 || i + 1 >= body.size() || !digit(body[i - 1]) || !digit(body[i + 1])) {
      return std::nullopt;
    }
  }
  return parse_float_strict(packed);
}

Result<bool> vba_value_to_boolean(const Value& v) {
  if (v.is_boolean()) return v.as_boolean();
  if (v.is_str()) {
    const std::string_view body = trim_unicode_whitespace(v.as_str());
    if (auto word = boolean_word(body)) return *word;
    if (auto number = vba_text_to_number(body)) return *number != 0;  // NaN is True
    return fail(kMsgTypeMismatch);
  }
  auto number = vba_value_to_number(v);
  if (!number) return fail(std::move(number.error()));
  return *number != 0;
}

Result<bool> vba_condition_truth(const Value& v) {
  if (v.is_boolean()) return v.as_boolean();
  if (v.is_str()) return vba_value_to_boolean(v);
  if (v.is_null()) return false;
  // An array has no truth: If Array() Then is a type mismatch, as in VBA.
  if (v.is_array() || v.is_vba_array() || v.is_record()) return fail(kMsgTypeMismatch);
  return vba_value_is_truthy(v);
}

Result<double> vba_value_to_number(const Value& v) {
  switch (v.tag()) {
    case ValueTag::Integer:
      return static_cast<double>(v.as_integer());
    case ValueTag::Float:
      return v.as_float();
    case ValueTag::Str:
      if (auto number = vba_text_to_number(v.as_str())) return *number;
      return fail(kMsgTypeMismatch);
    case ValueTag::Boolean:
      return v.as_boolean() ? -1.0 : 0.0;
    case ValueTag::Date:
      return static_cast<double>(v.as_date());
    case ValueTag::Error:
      return fail(std::string(error_code_text(v.as_error())));
    case ValueTag::Empty:
      return 0.0;
    case ValueTag::Null:
      return fail(kMsgInvalidUseOfNull);
    case ValueTag::Array:
    case ValueTag::VbaArray:
    case ValueTag::Record:
      return fail(kMsgTypeMismatch);
  }
  return fail(kMsgTypeMismatch);
}

void append_vba_text(const Value& v, std::string& out) {
  if (is_list(v) || v.is_null() || v.tag() == ValueTag::Record) {
    out += value_display(v);
    return;
  }
  append_scalar_text(v, out);
}

std::string vba_value_to_text(const Value& v) {
  std::string out;
  if (!is_list(v)) {
    append_scalar_text(v, out);
    return out;
  }
  // Arrays nest without limit: walk them with an explicit stack, never the thread's.
  struct Open {
    std::span<const Value> items;
    size_t next = 0;
  };
  std::vector<Open> stack;
  stack.push_back({elements_of(v)});
  while (!stack.empty()) {
    Open& top = stack.back();
    if (top.next == top.items.size()) {
      stack.pop_back();
      continue;
    }
    if (top.next != 0) out += ", ";
    const Value& item = top.items[top.next++];
    if (is_list(item)) {
      stack.push_back({elements_of(item)});  // `top` is not used after this
    } else {
      append_scalar_text(item, out);
    }
  }
  return out;
}

std::optional<std::string> formula_value_text_upper(const Value& v) {
  switch (v.tag()) {
    case ValueTag::Integer:
      return fmt::format("{}", v.as_integer());
    case ValueTag::Float:
      if (!std::isfinite(v.as_float())) return std::nullopt;
      return float_text(v.as_float());
    case ValueTag::Str:
      return std::string(v.as_str());
    case ValueTag::Boolean:
      return std::string(v.as_boolean() ? "TRUE" : "FALSE");
    case ValueTag::Empty:
      return std::string();
    default:
      return std::nullopt;
  }
}

// The spreadsheet rule and VBA's agree on what is true.
bool vba_value_is_truthy(const Value& v) { return formula_value_is_truthy(v); }

std::vector<std::string> vba_textjoin_collect_texts(std::span<const Value> values, bool ignore_empty) {
  std::vector<std::string> texts;
  texts.reserve(values.size());
  for (const Value& v : values) {
    std::string text = vba_value_to_text(v);
    if (ignore_empty && text.empty()) continue;
    texts.push_back(std::move(text));
  }
  return texts;
}

}  // namespace vorpane
