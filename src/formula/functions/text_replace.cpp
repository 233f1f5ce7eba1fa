// Text functions that build new texts out of old ones and compare texts: REPLACE and REPLACEB
// (a span by characters or by bytes), SUBSTITUTE (occurrences of a text), REPT and EXACT. Results
// that grow with the product of their inputs (REPT, SUBSTITUTE) are measured before they are built
// and refused with #VALUE! past the characters a cell holds.
#include "formula/array_helpers.h"
#include "formula/formula_eval.h"
#include "formula/functions/families.h"
#include "formula/functions/math_args.h"
#include "formula/functions/text_args.h"
#include "types/coercion.h"
#include "types/unicode.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {
namespace {

constexpr std::string_view kMsgReplacebRange = "REPLACEB: invalid byte position or length";

uint64_t saturating_add(uint64_t a, uint64_t b) { return a > kCountMax - b ? kCountMax : a + b; }

FormulaResult fn_replace(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto old_text = text_arg(args[0], cells);
  if (!old_text) return fail(std::move(old_text.error()));
  auto start = eval_number_arg(args[1], cells);
  if (!start) return fail(std::move(start.error()));
  auto count = eval_number_arg(args[2], cells);
  if (!count) return fail(std::move(count.error()));
  auto new_text = text_arg(args[3], cells);
  if (!new_text) return fail(std::move(new_text.error()));
  // The start counts from 1 and the count from 0, fractions dropped; anything less is #VALUE!.
  if (!(std::trunc(*start) >= 1) || !(std::trunc(*count) >= 0)) return Value::error(ErrorCode::Value);
  const std::vector<char32_t> old_chars = text_chars(*old_text);
  const uint64_t length = old_chars.size();
  // A start past the end appends, as REPLACEB does.
  const uint64_t d = std::min(whole_count(*start) - 1, length);
  const uint64_t e = std::min(saturating_add(d, whole_count(*count)), length);
  const std::span<const char32_t> all(old_chars);
  std::string out;
  append_char_ranges(all.first(d), text_chars(*new_text), all.subspan(e), out);
  return Value::str(out);
}

// A finite whole number of at least `lowest`, as an unsigned count; nothing otherwise.
std::optional<uint64_t> strict_whole(double x, double lowest) {
  if (!std::isfinite(x) || std::trunc(x) != x || x < lowest) return std::nullopt;
  return whole_count(x);
}

FormulaResult fn_replaceb(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto old_text = text_arg(args[0], cells);
  if (!old_text) return fail(std::move(old_text.error()));
  auto start = eval_number_arg(args[1], cells);
  if (!start) return fail(std::move(start.error()));
  auto count = eval_number_arg(args[2], cells);
  if (!count) return fail(std::move(count.error()));
  const auto s1 = strict_whole(*start, 1);
  const auto n = strict_whole(*count, 0);
  if (!s1 || !n) return fail(std::string(kMsgReplacebRange));
  auto new_text = text_arg(args[3], cells);
  if (!new_text) return fail(std::move(new_text.error()));
  const uint64_t s = *s1 - 1;
  const uint64_t e = saturating_add(s, *n);
  // Characters wholly before the span form the prefix, those wholly after it the suffix; every
  // character that overlaps the span or straddles its start is dropped.
  std::string prefix;
  std::string suffix;
  const std::string_view text = *old_text;
  uint64_t offset = 0;
  for (size_t pos = 0; pos < text.size();) {
    const size_t begin = pos;
    const uint64_t w = byte_width(utf8_next(text, pos));
    if (offset + w <= s) {
      prefix.append(text.substr(begin, pos - begin));
    } else if (offset >= e) {
      suffix.append(text.substr(begin));
      break;
    }
    offset += w;
  }
  return Value::str(prefix + *new_text + suffix);
}

FormulaResult fn_substitute(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto text = text_arg(args[0], cells);
  if (!text) return fail(std::move(text.error()));
  auto old_text = text_arg(args[1], cells);
  if (!old_text) return fail(std::move(old_text.error()));
  auto new_text = text_arg(args[2], cells);
  if (!new_text) return fail(std::move(new_text.error()));
  // Which occurrence to replace, counted from 1 (its fraction dropped); 0 or less is #VALUE!.
  uint64_t instance = 0;
  if (args.size() == 4) {
    auto k = eval_number_arg(args[3], cells);
    if (!k) return fail(std::move(k.error()));
    if (!(std::trunc(*k) >= 1)) return Value::error(ErrorCode::Value);
    instance = whole_count(*k);
  }
  if (old_text->empty()) return Value::str(*text);
  // Whole UTF-8 sequences match only at character boundaries, so byte search finds exactly the
  // character-for-character occurrences.
  const std::string_view t = *text;
  const std::string_view from = *old_text;
  const std::string_view to = *new_text;
  if (instance != 0) {
    uint64_t seen = 0;
    // Overlapping occurrences count separately: the search resumes one byte on.
    for (size_t p = t.find(from); p != std::string_view::npos; p = t.find(from, p + 1)) {
      if (++seen < instance) continue;
      CellTextBuilder out;
      out.append(t.substr(0, p));
      out.append(to);
      out.append(t.substr(p + from.size()));
      return out.finish();
    }
    return Value::str(t);
  }
  std::vector<size_t> hits;
  for (size_t p = t.find(from); p != std::string_view::npos; p = t.find(from, p + from.size())) hits.push_back(p);
  // The result's length is known from the occurrences before anything is built.
  const long double length = static_cast<long double>(t.size()) +
                             static_cast<long double>(hits.size()) * (static_cast<long double>(to.size()) - static_cast<long double>(from.size()));
  if (length > static_cast<long double>(kMaxCellTextBytes)) return Value::error(ErrorCode::Value);
  CellTextBuilder out;
  size_t from_pos = 0;
  for (size_t p : hits) {
    out.append(t.substr(from_pos, p - from_pos));
    out.append(to);
    from_pos = p + from.size();
  }
  out.append(t.substr(from_pos));
  return out.finish();
}

FormulaResult fn_rept(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto text = text_arg(args[0], cells);
  if (!text) return fail(std::move(text.error()));
  auto number = eval_number_arg(args[1], cells);
  if (!number) return fail(std::move(number.error()));
  const int64_t times = truncate_to_i64(*number);
  if (times < 0) return Value::error(ErrorCode::Value);
  const uint64_t t = static_cast<uint64_t>(times);
  if (text->empty() || t == 0) return Value::str("");
  if (t > kMaxCellTextBytes / text->size()) return Value::error(ErrorCode::Value);
  CellTextBuilder out;
  for (uint64_t i = 0; i < t && !out.over(); ++i) out.append(*text);
  return out.finish();
}

FormulaResult fn_exact(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto a = text_arg(args[0], cells);
  if (!a) return fail(std::move(a.error()));
  auto b = text_arg(args[1], cells);
  if (!b) return fail(std::move(b.error()));
  return Value::boolean(*a == *b);
}

constexpr FunctionEntry kTextReplaceFunctions[] = {
    {"REPLACE", Arity::exactly(4), fn_replace},
    {"REPLACEB", Arity::exactly(4), fn_replaceb},
    {"SUBSTITUTE", Arity::between(3, 4), fn_substitute},
    {"REPT", Arity::exactly(2), fn_rept},
    {"EXACT", Arity::exactly(2), fn_exact},
};

}  // namespace

FunctionTable text_replace_functions() { return kTextReplaceFunctions; }

}  // namespace vorpane
