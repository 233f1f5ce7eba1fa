// Text functions: lengths and substrings, by characters (LEN, LEFT, RIGHT, MID) and by bytes
// (LENB, LEFTB, RIGHTB, MIDB). A character is one Unicode scalar value; the byte functions count
// 1 byte for a character up to U+007F and 2 for every other. A negative count or a start below 1
// is #VALUE!.
#include "formula/formula_eval.h"
#include "formula/functions/families.h"
#include "formula/functions/text_args.h"
#include "types/coercion.h"
#include "types/unicode.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace vorpane {
namespace {

// The text and count of LEFT, RIGHT, LEFTB and RIGHTB (the count 1 when absent), and of MID and
// MIDB with their start: nothing when the count is negative or the start below 1.
struct Substring {
  std::string text;
  uint64_t start = 1;
  uint64_t count = 1;
};
using SubstringArgs = Result<std::optional<Substring>>;

SubstringArgs substring_args(FormulaArgs args, const SheetCells& cells, bool with_start) {
  auto text = text_arg(args[0], cells);
  if (!text) return fail(std::move(text.error()));
  Substring out{std::move(*text)};
  // Both arguments are read before either is judged, so an error in the count is the answer
  // whatever the start.
  std::optional<uint64_t> start = 1;
  if (with_start) {
    auto read = bounded_count_arg(args[1], cells, 1);
    if (!read) return fail(std::move(read.error()));
    start = *read;
  }
  std::optional<uint64_t> count = 1;
  if (const size_t at = with_start ? 2 : 1; args.size() > at) {
    auto read = bounded_count_arg(args[at], cells, 0);
    if (!read) return fail(std::move(read.error()));
    count = *read;
  }
  if (!start || !count) return std::optional<Substring>();
  out.start = *start;
  out.count = *count;
  return out;
}

// The answer of a call whose arguments gave no substring: their failure, or #VALUE!.
FormulaResult no_substring(SubstringArgs& read) {
  if (!read) return fail(std::move(read.error()));
  return Value::error(ErrorCode::Value);
}

// The byte offset just after the first n characters (the whole text when it has fewer).
size_t skip_chars(std::string_view text, uint64_t n) {
  size_t pos = 0;
  for (uint64_t i = 0; i < n && pos < text.size(); ++i) utf8_next(text, pos);
  return pos;
}

FormulaResult fn_len(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto text = text_arg(args[0], cells);
  if (!text) return fail(std::move(text.error()));
  return Value::integer(static_cast<int64_t>(utf8_length(*text)));
}

FormulaResult fn_lenb(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto text = text_arg(args[0], cells);
  if (!text) return fail(std::move(text.error()));
  uint64_t width = 0;
  for (size_t pos = 0; pos < text->size();) width += byte_width(utf8_next(*text, pos));
  return Value::integer(static_cast<int64_t>(width));
}

FormulaResult fn_left(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto read = substring_args(args, cells, false);
  if (!read || !*read) return no_substring(read);
  const std::string_view text = (*read)->text;
  const uint64_t count = (*read)->count;
  return Value::str(text.substr(0, skip_chars(text, count)));
}

FormulaResult fn_right(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto read = substring_args(args, cells, false);
  if (!read || !*read) return no_substring(read);
  const std::string_view text = (*read)->text;
  const uint64_t count = (*read)->count;
  const uint64_t length = utf8_length(text);
  if (count >= length) return Value::str(text);
  return Value::str(text.substr(skip_chars(text, length - count)));
}

FormulaResult fn_mid(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto read = substring_args(args, cells, true);
  if (!read || !*read) return no_substring(read);
  const std::string_view text = (*read)->text;
  const uint64_t start = (*read)->start;
  const uint64_t count = (*read)->count;
  const std::string_view rest = text.substr(skip_chars(text, start - 1));
  return Value::str(rest.substr(0, skip_chars(rest, count)));
}

// The longest run of whole characters from the start whose byte length is at most n.
std::string_view left_bytes(std::string_view text, uint64_t n) {
  uint64_t total = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t next = pos;
    total += byte_width(utf8_next(text, next));
    if (total > n) break;
    pos = next;
  }
  return text.substr(0, pos);
}

FormulaResult fn_leftb(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto read = substring_args(args, cells, false);
  if (!read || !*read) return no_substring(read);
  const std::string_view text = (*read)->text;
  const uint64_t count = (*read)->count;
  return Value::str(left_bytes(text, count));
}

FormulaResult fn_rightb(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto read = substring_args(args, cells, false);
  if (!read || !*read) return no_substring(read);
  const std::string_view text = (*read)->text;
  const uint64_t count = (*read)->count;
  // The longest suffix of whole characters whose byte length is at most n starts at the first
  // character where what remains is narrow enough.
  uint64_t total = 0;
  for (size_t pos = 0; pos < text.size();) total += byte_width(utf8_next(text, pos));
  uint64_t before = 0;
  size_t pos = 0;
  while (pos < text.size() && total - before > count) before += byte_width(utf8_next(text, pos));
  return Value::str(text.substr(pos));
}

FormulaResult fn_midb(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto read = substring_args(args, cells, true);
  if (!read || !*read) return no_substring(read);
  const std::string_view text = (*read)->text;
  const uint64_t start = (*read)->start;
  const uint64_t count = (*read)->count;
  const uint64_t skip_bytes = start - 1;
  // Characters that begin before the start offset are skipped whole, never split.
  uint64_t offset = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t next = pos;
    const uint64_t w = byte_width(utf8_next(text, next));
    if (offset >= skip_bytes) break;
    offset += w;
    pos = next;
  }
  return Value::str(left_bytes(text.substr(pos), count));
}

constexpr FunctionEntry kTextSubstringFunctions[] = {
    {"LEN", Arity::exactly(1), fn_len},
    {"LENB", Arity::exactly(1), fn_lenb},
    {"LEFT", Arity::between(1, 2), fn_left},
    {"LEFTB", Arity::between(1, 2), fn_leftb},
    {"RIGHT", Arity::between(1, 2), fn_right},
    {"RIGHTB", Arity::between(1, 2), fn_rightb},
    {"MID", Arity::exactly(3), fn_mid},
    {"MIDB", Arity::exactly(3), fn_midb},
};

}  // namespace

FunctionTable text_substring_functions() { return kTextSubstringFunctions; }

}  // namespace vorpane
