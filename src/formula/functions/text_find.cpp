// Text functions: finding one text inside another. FIND and SEARCH answer a character position,
// FINDB and SEARCHB a byte position (1 byte up to U+007F, 2 for every other character). FIND and
// FINDB compare exactly; SEARCH and SEARCHB ignore letter case and read * and ? as wildcards, ~*,
// ~? and ~~ standing for the character itself. A text that is not found is a message, not an
// error value.
#include "formula/criteria.h"
#include "formula/formula_eval.h"
#include "formula/functions/families.h"
#include "formula/formula_failure.h"
#include "formula/functions/text_args.h"
#include "types/coercion.h"
#include "types/unicode_case.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vorpane {
namespace {

constexpr size_t kNoStart = static_cast<size_t>(-1);

// The wildcards of a search pattern, outside the range of characters so that an escaped * or ?
// in the pattern is only itself.
constexpr char32_t kAnyRun = 0x110000;
constexpr char32_t kAnyChar = 0x110001;

// The find_text and within_text arguments as characters, evaluated in that order.
struct FindTexts {
  std::vector<char32_t> find;
  std::vector<char32_t> within;
};

Result<FindTexts> find_texts(FormulaArgs args, const SheetCells& cells) {
  auto find = text_arg(args[0], cells);
  if (!find) return fail(std::move(find.error()));
  auto within = text_arg(args[1], cells);
  if (!within) return fail(std::move(within.error()));
  return FindTexts{text_chars(*find), text_chars(*within)};
}

// The character start offset of FIND and SEARCH: start_num truncated, less one. A start below 1
// finds nothing: #VALUE!, as a text that is not there.
Result<uint64_t> char_start_offset(FormulaArgs args, const SheetCells& cells) {
  if (args.size() < 3) return uint64_t{0};
  auto n = bounded_count_arg(args[2], cells, 1);
  if (!n) return fail(std::move(n.error()));
  if (!*n) return error_failure(ErrorCode::Value);
  return **n - 1;
}

// The byte start offset of FINDB and SEARCHB: start_num must be finite, whole and at least 1.
Result<uint64_t> byte_start_offset(FormulaArgs args, const SheetCells& cells, std::string_view name) {
  if (args.size() < 3) return uint64_t{0};
  auto v = eval_formula_expr(args[2], cells);
  if (!v) return fail(std::move(v.error()));
  auto n = formula_value_to_number(*v);
  if (!n) return fail(std::move(n.error()));
  if (!std::isfinite(*n) || std::trunc(*n) != *n || *n < 1) return fail(std::string(name) + ": invalid start position");
  return whole_count(*n - 1);
}

std::string not_found(std::string_view name) { return std::string(name) + ": value not found"; }

// The first start p in [first, limit) at which the pattern (kAnyRun any run, kAnyChar one
// character, everything else itself) matches some beginning of text[p..], or kNoStart. All starts are tried in one pass
// over the text: row[j] holds the earliest start from which the first j pattern characters match
// up to the current position, so the cost is text length times pattern length, however late or
// never the pattern matches. The pass stops once no pending partial match began before the best
// start found.
size_t first_wildcard_start(std::span<const char32_t> text, std::span<const char32_t> pattern, size_t first,
                            size_t limit) {
  if (first >= limit || first > text.size()) return kNoStart;
  const size_t m = pattern.size();
  std::vector<size_t> row(m + 1, kNoStart);
  std::vector<size_t> next(m + 1, kNoStart);
  row[0] = first;
  for (size_t j = 1; j <= m && pattern[j - 1] == kAnyRun; ++j) row[j] = first;
  size_t best = row[m];
  size_t row_min = first;
  for (size_t i = first + 1; i <= text.size(); ++i) {
    // Once a start has matched, only partial matches that began before it can still improve it.
    if (best != kNoStart && row_min >= best) break;
    if (row_min == kNoStart && i >= limit) break;
    const char32_t c = text[i - 1];
    next[0] = (best == kNoStart && i < limit) ? i : kNoStart;
    row_min = next[0];
    for (size_t j = 1; j <= m; ++j) {
      const char32_t p = pattern[j - 1];
      if (p == kAnyRun) {
        next[j] = std::min(next[j - 1], row[j]);
      } else {
        next[j] = (p == kAnyChar || p == c) ? row[j - 1] : kNoStart;
      }
      row_min = std::min(row_min, next[j]);
    }
    best = std::min(best, next[m]);
    row.swap(next);
  }
  return best;
}

// SEARCH's pattern: the text to find upper-cased whole (one character may become several), its
// * and ? made wildcards unless a ~ escapes them (a ~ before any other character is itself); the
// searched text is folded one character to one, so positions stay those of the argument.
std::vector<char32_t> search_pattern(const std::vector<char32_t>& find) {
  const std::vector<char32_t> upper = text_chars(unicode_to_upper(chars_text(find)));
  std::vector<char32_t> pattern;
  pattern.reserve(upper.size());
  for (size_t i = 0; i < upper.size(); ++i) {
    const char32_t c = upper[i];
    if (c == U'~' && i + 1 < upper.size() && (upper[i + 1] == U'*' || upper[i + 1] == U'?' || upper[i + 1] == U'~')) {
      pattern.push_back(upper[++i]);
    } else if (c == U'*') {
      pattern.push_back(kAnyRun);
    } else if (c == U'?') {
      pattern.push_back(kAnyChar);
    } else {
      pattern.push_back(c);
    }
  }
  return pattern;
}

FormulaResult fn_find(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto t = find_texts(args, cells);
  if (!t) return fail(std::move(t.error()));
  auto start = char_start_offset(args, cells);
  if (!start) return fail(std::move(start.error()));
  const uint64_t d = *start;
  const size_t m = t->find.size();
  const size_t w = t->within.size();
  if (m == 0) return d <= w ? FormulaResult(Value::integer(static_cast<int64_t>(d + 1))) : fail(not_found("FIND"));
  if (d >= w || m > w) return fail(not_found("FIND"));
  const auto hit = std::search(t->within.begin() + static_cast<ptrdiff_t>(d), t->within.end(), t->find.begin(), t->find.end());
  if (hit == t->within.end()) return fail(not_found("FIND"));
  return Value::integer(hit - t->within.begin() + 1);
}

FormulaResult fn_findb(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto t = find_texts(args, cells);
  if (!t) return fail(std::move(t.error()));
  auto start = byte_start_offset(args, cells, "FINDB");
  if (!start) return fail(std::move(start.error()));
  const uint64_t s = *start;
  const size_t m = t->find.size();
  const std::vector<char32_t>& w = t->within;
  if (m == 0) {
    uint64_t bytes = 0;
    for (char32_t c : w) bytes += byte_width(c);
    return s <= bytes ? FormulaResult(Value::integer(static_cast<int64_t>(s + 1))) : fail(not_found("FINDB"));
  }
  uint64_t offset = 0;
  for (size_t p = 0; p < w.size(); offset += byte_width(w[p]), ++p) {
    if (offset >= s && w.size() - p >= m && std::equal(t->find.begin(), t->find.end(), w.begin() + static_cast<ptrdiff_t>(p))) {
      return Value::integer(static_cast<int64_t>(offset + 1));
    }
  }
  return fail(not_found("FINDB"));
}

FormulaResult fn_search(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto t = find_texts(args, cells);
  if (!t) return fail(std::move(t.error()));
  auto start = char_start_offset(args, cells);
  if (!start) return fail(std::move(start.error()));
  const size_t w = t->within.size();
  if (*start > w) return fail(not_found("SEARCH"));
  const std::vector<char32_t> folded = fold_chars_case(t->within);
  const size_t p = first_wildcard_start(folded, search_pattern(t->find), static_cast<size_t>(*start), w + 1);
  if (p == kNoStart) return fail(not_found("SEARCH"));
  return Value::integer(static_cast<int64_t>(p + 1));
}

FormulaResult fn_searchb(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto t = find_texts(args, cells);
  if (!t) return fail(std::move(t.error()));
  auto start = byte_start_offset(args, cells, "SEARCHB");
  if (!start) return fail(std::move(start.error()));
  const std::vector<char32_t>& w = t->within;
  // Byte offsets of the unfolded characters; the first character at or after the start byte is
  // the first start tried, and the end of the text is never tried.
  std::vector<uint64_t> offsets(w.size());
  uint64_t offset = 0;
  size_t first = w.size();
  for (size_t p = 0; p < w.size(); ++p) {
    offsets[p] = offset;
    if (first == w.size() && offset >= *start) first = p;
    offset += byte_width(w[p]);
  }
  const std::vector<char32_t> folded = fold_chars_case(w);
  const size_t p = first_wildcard_start(folded, search_pattern(t->find), first, w.size());
  if (p == kNoStart) return fail(not_found("SEARCHB"));
  return Value::integer(static_cast<int64_t>(offsets[p] + 1));
}

constexpr FunctionEntry kTextFindFunctions[] = {
    {"FIND", Arity::between(2, 3), fn_find},
    {"FINDB", Arity::between(2, 3), fn_findb},
    {"SEARCH", Arity::between(2, 3), fn_search},
    {"SEARCHB", Arity::between(2, 3), fn_searchb},
};

}  // namespace

FunctionTable text_find_functions() { return kTextFindFunctions; }

}  // namespace vorpane
