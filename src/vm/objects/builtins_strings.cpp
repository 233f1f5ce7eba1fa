// String builtins that measure, cut, search and convert texts: Len, Left, Right, Mid, Trim, LTrim,
// RTrim, UCase, LCase, InStr, Chr and Asc. Lengths and positions count characters (Unicode scalar
// values), never bytes; an ASCII text takes byte-wise paths.
#include "vm/objects/builtin_families.h"

#include "types/unicode.h"
#include "types/unicode_case.h"
#include "vm/engine/vba_conversions.h"
#include "vm/objects/builtin_args.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <string>
#include <string_view>

namespace vorpane {
namespace {

constexpr char kMsgLenArity[] = "Len requires 1 argument";
constexpr char kMsgLeftArity[] = "Left requires 2 arguments";
constexpr char kMsgRightArity[] = "Right requires 2 arguments";
constexpr char kMsgMidArity[] = "Mid requires at least 2 arguments";
constexpr char kMsgTrimArity[] = "Trim requires 1 argument";
constexpr char kMsgLTrimArity[] = "LTrim requires 1 argument";
constexpr char kMsgRTrimArity[] = "RTrim requires 1 argument";
constexpr char kMsgUCaseArity[] = "UCase requires 1 argument";
constexpr char kMsgLCaseArity[] = "LCase requires 1 argument";
constexpr char kMsgInStrArity[] = "InStr requires at least 2 arguments";
constexpr char kMsgChrArity[] = "Chr requires 1 argument";
constexpr char kMsgAscArity[] = "Asc requires 1 argument";
constexpr char kMsgAscEmpty[] = "Asc: empty string";

constexpr double kMaxChrCode = 4'294'967'295.0;

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

Result<Value> builtin_len(VmState&, BuiltinCall& call) {
  if (too_few(call, 1)) return fail(kMsgLenArity);
  const Value& v = call.values[0];
  if (v.is_str()) return Value::integer(static_cast<int64_t>(utf8_length(v.as_str())));
  if (v.is_empty()) return Value::integer(0);
  return Value::integer(static_cast<int64_t>(utf8_length(value_display(v))));
}

Result<Value> builtin_left(VmState&, BuiltinCall& call) {
  if (too_few(call, 2)) return fail(kMsgLeftArity);
  auto n = arg_count(call, 1);
  if (!n) return fail(std::move(n.error()));
  const ArgText text(call.values[0]);
  uint64_t count = *n;
  return Value::str(text.view().substr(0, utf8_skip(text.view(), 0, count)));
}

Result<Value> builtin_right(VmState&, BuiltinCall& call) {
  if (too_few(call, 2)) return fail(kMsgRightArity);
  auto n = arg_count(call, 1);
  if (!n) return fail(std::move(n.error()));
  const ArgText text(call.values[0]);
  const uint64_t length = is_ascii(text.view()) ? text.view().size() : utf8_length(text.view());
  if (*n >= length) return Value::str(text.view());
  uint64_t skip = length - *n;
  return Value::str(text.view().substr(utf8_skip(text.view(), 0, skip)));
}

// A start of 0 behaves like 1; no length means the rest of the text.
Result<Value> builtin_mid(VmState&, BuiltinCall& call) {
  if (too_few(call, 2)) return fail(kMsgMidArity);
  auto start = arg_count(call, 1);
  if (!start) return fail(std::move(start.error()));
  std::optional<uint64_t> length;
  if (call.values.size() >= 3) {
    auto n = arg_count(call, 2);
    if (!n) return fail(std::move(n.error()));
    length = *n;
  }
  const ArgText text(call.values[0]);
  uint64_t skip = *start == 0 ? 0 : *start - 1;
  const size_t from = utf8_skip(text.view(), 0, skip);
  if (!length) return Value::str(text.view().substr(from));
  uint64_t take = *length;
  return Value::str(text.view().substr(from, utf8_skip(text.view(), from, take) - from));
}

enum class TrimSide { Both, Start, End };

template <TrimSide Side>
Result<Value> trim_builtin(const BuiltinCall& call, const char* arity) {
  if (too_few(call, 1)) return fail(arity);
  const ArgText text(call.values[0]);
  const std::string_view inner = trim_unicode_whitespace(text.view());
  if (inner.empty()) return Value::str("");
  const size_t begin = static_cast<size_t>(inner.data() - text.view().data());
  const size_t end = begin + inner.size();
  switch (Side) {
    case TrimSide::Both:
      return Value::str(inner);
    case TrimSide::Start:
      return Value::str(text.view().substr(begin));
    case TrimSide::End:
      return Value::str(text.view().substr(0, end));
  }
  return Value::str(inner);
}

Result<Value> builtin_trim(VmState&, BuiltinCall& call) { return trim_builtin<TrimSide::Both>(call, kMsgTrimArity); }
Result<Value> builtin_ltrim(VmState&, BuiltinCall& call) { return trim_builtin<TrimSide::Start>(call, kMsgLTrimArity); }
Result<Value> builtin_rtrim(VmState&, BuiltinCall& call) { return trim_builtin<TrimSide::End>(call, kMsgRTrimArity); }

Result<Value> builtin_ucase(VmState&, BuiltinCall& call) {
  if (too_few(call, 1)) return fail(kMsgUCaseArity);
  return Value::str(unicode_to_upper(ArgText(call.values[0]).view()));
}

Result<Value> builtin_lcase(VmState&, BuiltinCall& call) {
  if (too_few(call, 1)) return fail(kMsgLCaseArity);
  return Value::str(unicode_to_lower(ArgText(call.values[0]).view()));
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Two characters are equal when the first characters of their upper-case mappings are.
char32_t case_key(char32_t c) {
  if (c < 0x80) return static_cast<char32_t>(ascii_upper(static_cast<char>(c)));
  char32_t mapped[3];
  unicode_upper_char(c, mapped);
  return mapped[0];
}

bool chars_equal_ignoring_case(char32_t a, char32_t b) { return a == b || case_key(a) == case_key(b); }

// The 1-based character position of the first window of `sought` in `searched` after `skip`
// characters, compared without case; 0 when there is none.
uint64_t instr_find_position(std::string_view searched, std::string_view sought, uint64_t skip) {
  uint64_t missing = skip;
  const size_t from = utf8_skip(searched, 0, missing);
  if (missing > 0 || from >= searched.size()) return 0;
  const std::string_view rest = searched.substr(from);
  if (is_ascii(rest) && is_ascii(sought)) {
    if (sought.size() > rest.size()) return 0;
    for (size_t i = 0; i + sought.size() <= rest.size(); ++i) {
      size_t k = 0;
      while (k < sought.size() && ascii_upper(rest[i + k]) == ascii_upper(sought[k])) ++k;
      if (k == sought.size()) return skip + i + 1;
    }
    return 0;
  }
  uint64_t index = 0;
  for (size_t at = 0; at < rest.size(); ++index) {
    size_t h = at;
    size_t s = 0;
    bool equal = true;
    while (s < sought.size()) {
      if (h >= rest.size()) return 0;  // the window runs past the end, and so would every later one
      if (!chars_equal_ignoring_case(utf8_next(rest, h), utf8_next(sought, s))) {
        equal = false;
        break;
      }
    }
    if (equal) return skip + index + 1;
    utf8_next(rest, at);
  }
  return 0;
}

// InStr([start,] searched, sought[, compare]): always without case, whatever the compare says.
Result<Value> builtin_instr(VmState&, BuiltinCall& call) {
  if (too_few(call, 2)) return fail(kMsgInStrArity);
  uint64_t start = 1;
  size_t first_text = 0;
  if (call.values.size() >= 3) {
    auto n = arg_count(call, 0);
    if (!n) return fail(std::move(n.error()));
    start = *n;
    first_text = 1;
  }
  const ArgText searched(call.values[first_text]);
  const ArgText sought(call.values[first_text + 1]);
  if (sought.view().empty()) return Value::integer(static_cast<int64_t>(start));
  const uint64_t skip = start == 0 ? 0 : start - 1;
  return Value::integer(static_cast<int64_t>(instr_find_position(searched.view(), sought.view(), skip)));
}

bool is_scalar_value(uint64_t code) { return code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF); }

Result<Value> builtin_chr(VmState&, BuiltinCall& call) {
  if (too_few(call, 1)) return fail(kMsgChrArity);
  auto n = arg_number(call, 0);
  if (!n) return fail(std::move(n.error()));
  const double clamped = std::isnan(*n) ? 0 : std::fmin(std::fmax(*n, 0.0), kMaxChrCode);
  const auto code = static_cast<uint64_t>(clamped);
  if (!is_scalar_value(code)) return fail(fmt::format("Chr: invalid code {}", code));
  std::string text;
  append_utf8(text, static_cast<char32_t>(code));
  return Value::str(text);
}

Result<Value> builtin_asc(VmState&, BuiltinCall& call) {
  if (too_few(call, 1)) return fail(kMsgAscArity);
  const ArgText text(call.values[0]);
  if (text.view().empty()) return fail(kMsgAscEmpty);
  size_t pos = 0;
  return Value::integer(static_cast<int64_t>(utf8_next(text.view(), pos)));
}

constexpr std::array<BuiltinEntry, 12> kStrings = {{
    {"len", builtin_len},
    {"left", builtin_left},
    {"right", builtin_right},
    {"mid", builtin_mid},
    {"trim", builtin_trim},
    {"ltrim", builtin_ltrim},
    {"rtrim", builtin_rtrim},
    {"ucase", builtin_ucase},
    {"lcase", builtin_lcase},
    {"instr", builtin_instr},
    {"chr", builtin_chr},
    {"asc", builtin_asc},
}};

}  // namespace

std::span<const BuiltinEntry> string_builtins() { return kStrings; }

}  // namespace vorpane
