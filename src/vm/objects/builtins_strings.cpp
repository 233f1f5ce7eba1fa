// String builtins that measure, cut, search, compare, convert and repeat texts: Len, Left, Right,
// Mid, Trim, LTrim, RTrim, UCase, LCase, InStr, InStrRev, StrComp, Chr, Asc, String and Space. Lengths and positions count
// characters (Unicode scalar values), never bytes; an ASCII text takes byte-wise paths. Null in
// gives Null out, as the Variant forms of these functions do.
#include "vm/objects/builtin_families.h"

#include "types/unicode.h"
#include "types/unicode_case.h"
#include "vm/engine/module_code.h"
#include "vm/engine/number_kinds.h"
#include "vm/engine/vba_conversions.h"
#include "vm/engine/vba_messages.h"
#include "vm/engine/vba_number_rules.h"
#include "vm/engine/vba_operators.h"
#include "vm/engine/variables.h"
#include "vm/objects/builtin_args.h"
#include "vm/objects/text_search.h"
#include "vm/vm_state.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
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
constexpr char kMsgInStrRevArity[] = "InStrRev requires at least 2 arguments";
constexpr char kMsgStrCompArity[] = "StrComp requires at least 2 arguments";
constexpr char kMsgChrArity[] = "Chr requires 1 argument";
constexpr char kMsgAscArity[] = "Asc requires 1 argument";
constexpr char kMsgStringArity[] = "String requires 2 arguments";
constexpr char kMsgSpaceArity[] = "Space requires 1 argument";

// Chr takes a character of the code page: 0 to 255.
constexpr int64_t kMaxChrCode = 255;

// A length or position argument: a number at least `least` once rounded (VBA refuses Left(s, -1),
// Mid(s, 0) and InStr(0, ...) with error 5), as a count.
Result<uint64_t> arg_at_least(const BuiltinCall& call, size_t i, int64_t least) {
  auto n = arg_number(call, i);
  if (!n) return fail(std::move(n.error()));
  if (*n >= static_cast<double>(least)) [[likely]] return saturating_count(*n);
  if (std::isnan(*n) || vba_round_to_int(*n) < least) return fail(kMsgInvalidProcedureCall);
  return saturating_count(*n);
}

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The bytes a variable declared with a number, date or Boolean type takes, by ScalarType: Len gives
// them for such a variable (Len(n) with n As Long is 4), not the length of its value's text.
constexpr std::array<int64_t, kScalarTypeCount> kDeclaredStorageBytes = {0, 1, 2, 4, 8, 4, 8, 14, 8, 8, 0, 2};

std::optional<int64_t> declared_storage_bytes(const VmState& state, const BuiltinCall& call) {
  if (call.args.exprs.size() != 1) return std::nullopt;
  const ExprNode& arg = call.args.code->expr(call.args.exprs.front());
  if (arg.kind != ExprKind::Name) return std::nullopt;
  const Symbol name = call.args.code->symbol(arg.name());
  if (name == kNoSymbol) return std::nullopt;
  const DeclaredType declared = state.run.vars.locals.find(name) != nullptr ? state.run.vars.locals.declared(name)
                                                                             : module_declared_type(state, name);
  if (!declared.of_variable()) return std::nullopt;
  const int64_t bytes = kDeclaredStorageBytes[static_cast<uint8_t>(declared.scalar)];
  if (bytes == 0) return std::nullopt;
  return bytes;
}

Result<Value> builtin_len(VmState& state, BuiltinCall& call) {
  if (too_few(call, 1)) return fail(kMsgLenArity);
  const Value& v = call.values[0];
  if (!v.is_str()) {
    if (auto bytes = declared_storage_bytes(state, call)) return Value::integer(*bytes);
  }
  if (v.is_str()) return Value::integer(static_cast<int64_t>(utf8_length(v.as_str())));
  if (v.is_empty()) return Value::integer(0);
  if (v.is_null()) return Value::null();
  return Value::integer(static_cast<int64_t>(utf8_length(value_display(v))));
}

Result<Value> builtin_left(VmState&, BuiltinCall& call) {
  if (too_few(call, 2)) return fail(kMsgLeftArity);
  auto n = arg_at_least(call, 1, 0);
  if (!n) return fail(std::move(n.error()));
  if (call.values[0].is_null()) return Value::null();
  const ArgText text(call.values[0]);
  uint64_t count = *n;
  return Value::str(text.view().substr(0, utf8_skip(text.view(), 0, count)));
}

Result<Value> builtin_right(VmState&, BuiltinCall& call) {
  if (too_few(call, 2)) return fail(kMsgRightArity);
  auto n = arg_at_least(call, 1, 0);
  if (!n) return fail(std::move(n.error()));
  if (call.values[0].is_null()) return Value::null();
  const ArgText text(call.values[0]);
  const uint64_t length = is_ascii(text.view()) ? text.view().size() : utf8_length(text.view());
  if (*n >= length) return Value::str(text.view());
  uint64_t skip = length - *n;
  return Value::str(text.view().substr(utf8_skip(text.view(), 0, skip)));
}

// The start counts from 1; no length means the rest of the text.
Result<Value> builtin_mid(VmState&, BuiltinCall& call) {
  if (too_few(call, 2)) return fail(kMsgMidArity);
  auto start = arg_at_least(call, 1, 1);
  if (!start) return fail(std::move(start.error()));
  std::optional<uint64_t> length;
  if (call.values.size() >= 3) {
    auto n = arg_at_least(call, 2, 0);
    if (!n) return fail(std::move(n.error()));
    length = *n;
  }
  if (call.values[0].is_null()) return Value::null();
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
  if (call.values[0].is_null()) return Value::null();
  const ArgText text(call.values[0]);
  // Only spaces: VBA keeps tabs, line breaks and other white space.
  std::string_view inner = text.view();
  while (!inner.empty() && inner.front() == ' ') inner.remove_prefix(1);
  while (!inner.empty() && inner.back() == ' ') inner.remove_suffix(1);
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
  if (call.values[0].is_null()) return Value::null();
  return Value::str(unicode_to_upper(ArgText(call.values[0]).view()));
}

Result<Value> builtin_lcase(VmState&, BuiltinCall& call) {
  if (too_few(call, 1)) return fail(kMsgLCaseArity);
  if (call.values[0].is_null()) return Value::null();
  return Value::str(unicode_to_lower(ArgText(call.values[0]).view()));
}

// The 1-based character position of a byte offset.
int64_t char_position(std::string_view text, size_t byte) {
  const std::string_view head = text.substr(0, byte);
  return static_cast<int64_t>((is_ascii(head) ? head.size() : utf8_length(head)) + 1);
}

// InStr([start,] searched, sought[, compare]): the character position of the first match at or
// after `start`, 0 when there is none; Null when either text is Null. Without a compare argument
// the module's Option Compare decides.
Result<Value> builtin_instr(VmState& state, BuiltinCall& call) {
  if (too_few(call, 2)) return fail(kMsgInStrArity);
  uint64_t start = 1;
  size_t first_text = 0;
  if (call.values.size() >= 3) {
    auto n = arg_at_least(call, 0, 1);
    if (!n) return fail(std::move(n.error()));
    start = *n;
    first_text = 1;
  }
  auto ignore_case = arg_ignore_case(state, call, first_text + 2, /*absent_follows_option=*/true);
  if (!ignore_case) return fail(std::move(ignore_case.error()));
  if (call.values[first_text].is_null() || call.values[first_text + 1].is_null()) return Value::null();
  const ArgText searched(call.values[first_text]);
  const ArgText sought(call.values[first_text + 1]);
  if (sought.view().empty()) return Value::integer(static_cast<int64_t>(start));
  uint64_t skip = start == 0 ? 0 : start - 1;
  const size_t from = utf8_skip(searched.view(), 0, skip);
  if (skip > 0 || from >= searched.view().size()) return Value::integer(0);
  auto match = TextSearcher(sought.view(), *ignore_case).find(searched.view(), from);
  if (!match) return fail(std::move(match.error()));
  return Value::integer(*match ? char_position(searched.view(), (*match)->begin) : 0);
}

// InStrRev(searched, sought[, start[, compare]]): the character position of the last match lying
// within the first `start` characters (-1, the default: the whole text), 0 when there is none; an
// empty sought text gives `start`. A start of 0 or below -1 is refused; the compare argument
// defaults to binary.
Result<Value> builtin_instrrev(VmState& state, BuiltinCall& call) {
  if (too_few(call, 2)) return fail(kMsgInStrRevArity);
  int64_t start = -1;
  if (call.values.size() >= 3) {
    auto n = arg_number(call, 2);
    if (!n) return fail(std::move(n.error()));
    const double rounded = std::nearbyint(*n);
    if (std::isnan(rounded) || rounded == 0 || rounded < -1) return fail(kMsgInvalidProcedureCall);
    start = rounded >= 9.2e18 ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(rounded);
  }
  auto ignore_case = arg_ignore_case(state, call, 3, /*absent_follows_option=*/false);
  if (!ignore_case) return fail(std::move(ignore_case.error()));
  if (call.values[0].is_null() || call.values[1].is_null()) return Value::null();
  const ArgText searched(call.values[0]);
  const ArgText sought(call.values[1]);
  const auto length = static_cast<int64_t>(utf8_length(searched.view()));
  if (start == -1) start = length;
  if (start > length) return Value::integer(0);
  if (sought.view().empty()) return Value::integer(start);
  uint64_t keep = static_cast<uint64_t>(start);
  const size_t limit = utf8_skip(searched.view(), 0, keep);
  auto match = TextSearcher(sought.view(), *ignore_case).find_last(searched.view(), limit);
  if (!match) return fail(std::move(match.error()));
  return Value::integer(*match ? char_position(searched.view(), (*match)->begin) : 0);
}

// StrComp(a, b[, compare]): -1, 0 or 1 as a sorts before, with or after b; Null when either is
// Null. Without a compare argument the module's Option Compare decides.
Result<Value> builtin_strcomp(VmState& state, BuiltinCall& call) {
  if (too_few(call, 2)) return fail(kMsgStrCompArity);
  auto ignore_case = arg_ignore_case(state, call, 2, /*absent_follows_option=*/true);
  if (!ignore_case) return fail(std::move(ignore_case.error()));
  if (call.values[0].is_null() || call.values[1].is_null()) return Value::null();
  const ArgText a(call.values[0]);
  const ArgText b(call.values[1]);
  const auto order = vba_compare_texts(a.view(), b.view(), *ignore_case ? kCompareText : kCompareBinary);
  return Value::integer(order < 0 ? -1 : order > 0 ? 1 : 0);
}


// The character of a code as Chr gives it: the code rounded as a Long is, 0 to 255 (any other is
// error 5, as in VBA).
Result<std::string> chr_text(double number) {
  if (std::isnan(number) || vba_round_to_int(number) < 0 || vba_round_to_int(number) > kMaxChrCode) {
    return fail(kMsgInvalidProcedureCall);
  }
  std::string text;
  append_utf8(text, static_cast<char32_t>(vba_round_to_int(number)));
  return text;
}

Result<Value> builtin_chr(VmState&, BuiltinCall& call) {
  if (too_few(call, 1)) return fail(kMsgChrArity);
  auto n = arg_number(call, 0);
  if (!n) return fail(std::move(n.error()));
  auto text = chr_text(*n);
  if (!text) return fail(std::move(text.error()));
  return Value::str(std::move(*text));
}

// The count of String and Space: a Long (rounded half to even) of 0 or more; a negative count is
// error 5, one past a Long error 6.
Result<uint64_t> repeat_count(const BuiltinCall& call) {
  auto n = arg_number(call, 0);
  if (!n) return fail(std::move(n.error()));
  if (std::isnan(*n)) return fail(kMsgInvalidProcedureCall);
  const double rounded = std::nearbyint(*n);
  if (rounded > static_cast<double>(std::numeric_limits<int32_t>::max())) return fail(kMsgOverflow);
  if (rounded < static_cast<double>(std::numeric_limits<int32_t>::min())) return fail(kMsgOverflow);
  if (rounded < 0) return fail(kMsgInvalidProcedureCall);
  return static_cast<uint64_t>(rounded);
}

// `count` copies of `unit`, within the run's bound on one text.
Result<Value> repeated_text(const VmState& state, std::string_view unit, uint64_t count) {
  if (unit.empty() || count == 0) return Value::str("");
  const uint64_t bytes =
      count > std::numeric_limits<uint64_t>::max() / unit.size() ? std::numeric_limits<uint64_t>::max() : count * unit.size();
  if (auto room = check_result_text_bytes(state, bytes); !room) return fail(std::move(room.error()));
  std::string text;
  text.reserve(bytes);
  for (uint64_t i = 0; i < count; ++i) text.append(unit);
  return Value::str(std::move(text));
}

// String(number, character): the character repeated; a text gives its first character (an empty
// one is error 5), a number is a character code taken Mod 256 as VBA takes it; Null gives Null.
Result<Value> builtin_string(VmState& state, BuiltinCall& call) {
  if (too_few(call, 2)) return fail(kMsgStringArity);
  auto count = repeat_count(call);
  if (!count) return fail(std::move(count.error()));
  const Value& character = call.values[1];
  if (character.is_null()) return Value::null();
  if (character.is_str()) {
    const std::string_view text = character.as_str();
    if (text.empty()) return fail(kMsgInvalidProcedureCall);
    size_t end = 0;
    utf8_next(text, end);
    return repeated_text(state, text.substr(0, end), *count);
  }
  auto code = arg_number(call, 1);
  if (!code) return fail(std::move(code.error()));
  const double rounded = std::nearbyint(*code);
  if (std::isnan(rounded) || rounded < 0) return fail(kMsgInvalidProcedureCall);
  auto unit = chr_text(std::fmod(rounded, 256.0));
  if (!unit) return fail(std::move(unit.error()));
  return repeated_text(state, *unit, *count);
}

Result<Value> builtin_space(VmState& state, BuiltinCall& call) {
  if (too_few(call, 1)) return fail(kMsgSpaceArity);
  auto count = repeat_count(call);
  if (!count) return fail(std::move(count.error()));
  return repeated_text(state, " ", *count);
}

Result<Value> builtin_asc(VmState&, BuiltinCall& call) {
  if (too_few(call, 1)) return fail(kMsgAscArity);
  const ArgText text(call.values[0]);
  if (text.view().empty()) return fail(kMsgInvalidProcedureCall);
  size_t pos = 0;
  const auto code = static_cast<int64_t>(utf8_next(text.view(), pos));
  return Value::integer(code, code <= 32767 ? kKindInteger : kKindLong);
}

constexpr std::array<BuiltinEntry, 16> kStrings = {{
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
    {"instrrev", builtin_instrrev},
    {"strcomp", builtin_strcomp},
    {"chr", builtin_chr},
    {"asc", builtin_asc},
    {"string", builtin_string},
    {"space", builtin_space},
}};

}  // namespace

std::span<const BuiltinEntry> string_builtins() { return kStrings; }

}  // namespace vorpane
