// Text functions that cut texts at delimiters: TEXTSPLIT (rows and columns of pieces) and
// TEXTBEFORE / TEXTAFTER (the text before or after one occurrence). With case ignored, the search
// runs in a lower-cased copy whose every byte knows the start of its source character, so a cut
// never falls inside a character whatever the byte lengths of the lower-case forms.
#include "formula/arg_collect.h"
#include "formula/formula_eval.h"
#include "formula/formula_failure.h"
#include "formula/functions/array.h"
#include "formula/functions/families.h"
#include "formula/functions/function_values.h"
#include "formula/functions/text_split.h"
#include "formula/iteration_helpers.h"
#include "types/coercion.h"

#include <cmath>
#include <string>
#include <vector>

namespace vorpane {

namespace {

// Cuts texts at delimiters in two ways. TEXTSPLIT collects its delimiter lists, splits the text
// into rows and each row into columns, then pads the rows to one width and hands them on as a flat
// list, row after row. TEXTBEFORE and TEXTAFTER share one function that lists the delimiter
// positions, picks one by its number from either end and cuts there. When case is ignored,
// positions belong to the lower-cased copy and must be mapped back before the source text is cut.
constexpr const char* kEmptyDelimiter = "TEXTSPLIT: delimiter cannot be empty";
constexpr const char* kNoDelimiter = "TEXTSPLIT: at least one delimiter is required";

}  // namespace

// Only the delimiter is lowered here, so with ignore_case the caller must pass `searched` already
// lowered. The position and length returned count bytes of `searched`, and the length is that of
// the lowered delimiter, which can differ from the one given.
DelimiterHit textsplit_find_delimiter(std::string_view searched, size_t start, std::string_view delimiter,
                                      bool ignore_case) {
  if (start > searched.size()) return std::nullopt;
  const std::string lowered = ignore_case ? lower_with_positions(delimiter).text : std::string();
  const std::string_view wanted = ignore_case ? std::string_view(lowered) : delimiter;
  // An empty text would be found at every position with length 0, and a splitter could not advance
  // past it.
  if (wanted.empty()) return std::nullopt;
  const size_t at = searched.find(wanted, start);
  if (at == std::string_view::npos) return std::nullopt;
  return std::pair{at, wanted.size()};
}

// An empty list means that this direction is not split, which is how a lone empty text is read. An
// empty text among several delimiters is a failure, and so is an error value.
Result<std::vector<std::string>> textsplit_collect_delimiters(const FormulaExpr& arg, const SheetCells& cells) {
  auto values = eval_arg_values(arg, cells);
  if (!values) return fail(std::move(values.error()));
  std::vector<std::string> out;
  for (const Value& v : *values) {
    if (v.is_error()) return error_failure(v.as_error());
    std::string text = formula_value_to_text(v);
    if (text.empty()) {
      if (values->size() == 1) return out;
      return fail(kEmptyDelimiter);
    }
    out.push_back(std::move(text));
  }
  return out;
}

namespace {

std::vector<std::vector<std::string>> split_texts(std::span<const std::string> texts,
                                                  std::span<const std::string> delimiters, bool ignore_case,
                                                  bool ignore_empty) {
  return textsplit_split_texts(texts, delimiters, ignore_case, ignore_empty, textsplit_find_delimiter);
}

// A flag argument of TEXTSPLIT and TEXTBEFORE/TEXTAFTER: 0 or 1, anything else #VALUE!.
std::expected<bool, FormulaResult> eval_zero_one(const FormulaExpr& arg, const SheetCells& cells) {
  auto v = eval_formula_expr(arg, cells);
  if (!v) return std::unexpected(FormulaResult(fail(std::move(v.error()))));
  auto x = formula_value_to_number(*v);
  if (!x) return std::unexpected(FormulaResult(fail(std::move(x.error()))));
  if (*x != 0 && *x != 1) return std::unexpected(FormulaResult(value_error()));
  return *x == 1;
}

// With "," for columns and ";" for rows, "a,b;c" gives the rows "a,b" and "c", then the pieces a,
// b and c. The width is 2, so the second row gets one pad value and the result has 4 cells.
FormulaResult fn_textsplit(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto text_value = eval_formula_expr(args[0], cells);
  if (!text_value || text_value->is_error()) return text_value;
  const std::string text = formula_value_to_text(*text_value);
  auto columns = textsplit_collect_delimiters(args[1], cells);
  if (!columns) return fail(std::move(columns.error()));
  std::vector<std::string> rows_by;
  if (arg_given(args, 2)) {
    auto r = textsplit_collect_delimiters(args[2], cells);
    if (!r) return fail(std::move(r.error()));
    rows_by = std::move(*r);
  }
  // Either list may be empty, but with both empty there is nothing to split at.
  if (columns->empty() && rows_by.empty()) return fail(kNoDelimiter);
  bool ignore_empty = false;
  if (arg_given(args, 3)) {
    auto v = eval_formula_expr(args[3], cells);
    if (!v) return fail(std::move(v.error()));
    ignore_empty = formula_value_is_truthy(*v);
  }
  bool ignore_case = false;
  if (arg_given(args, 4)) {
    auto mode = eval_zero_one(args[4], cells);
    if (!mode) return std::move(mode.error());
    ignore_case = *mode;
  }
  // Short rows are padded with pad_with as it is given (a number stays a number), #N/A unless given.
  Value pad = Value::error(ErrorCode::NA);
  if (arg_given(args, 5)) {
    auto v = eval_formula_expr(args[5], cells);
    if (!v) return fail(std::move(v.error()));
    pad = std::move(*v);
  }
  std::vector<std::string> rows;
  if (rows_by.empty()) {
    rows.push_back(text);
  } else {
    // One text goes in, so the front entry holds all the rows; it is moved out before the
    // temporary result is destroyed.
    rows = std::move(split_texts(std::span(&text, 1), rows_by, ignore_case, ignore_empty).front());
  }
  std::vector<std::vector<std::string>> grid;
  // Without column delimiters each row is a single cell. An empty row that is to be ignored keeps
  // its place in the grid with no pieces, and padding fills it if other rows are wider.
  if (columns->empty()) {
    grid.reserve(rows.size());
    for (std::string& row : rows) {
      std::vector<std::string> cells_of_row;
      if (!(row.empty() && ignore_empty)) cells_of_row.push_back(std::move(row));
      grid.push_back(std::move(cells_of_row));
    }
  } else {
    grid = split_texts(rows, *columns, ignore_case, ignore_empty);
  }
  size_t width = 0;
  for (const auto& row : grid) width = std::max(width, row.size());
  // Measured before any padded row is built: every row is filled to the widest.
  const uint64_t total = static_cast<uint64_t>(grid.size()) * width;
  if (total > array_result_limit()) return fail(array_result_limit_message("TEXTSPLIT", total));
  std::vector<Value> out;
  out.reserve(total);
  for (auto& row : grid) {
    for (std::string& piece : row) out.push_back(Value::str(std::move(piece)));
    for (size_t i = row.size(); i < width; ++i) out.push_back(pad);
  }
  // The list is flat and row by row, so the width is needed to recover the rows; the padding above
  // makes its size an exact multiple of the width.
  return grid_into_value(std::move(out), width);
}

}  // namespace

// TEXTBEFORE (selector.flag false) and TEXTAFTER (true).
FormulaResult eval_text_before_after(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  // The flag only matters once a position is known and for an empty delimiter; the argument
  // handling and the search are the same for both functions.
  const bool after = selector.flag;
  auto text_value = eval_formula_expr(args[0], cells);
  if (!text_value || text_value->is_error()) return text_value;
  const std::string text = formula_value_to_text(*text_value);
  auto delimiter_value = eval_formula_expr(args[1], cells);
  if (!delimiter_value || delimiter_value->is_error()) return delimiter_value;
  const std::string delimiter = formula_value_to_text(*delimiter_value);
  int64_t instance = 1;
  if (arg_given(args, 2)) {
    auto v = eval_formula_expr(args[2], cells);
    if (!v) return fail(std::move(v.error()));
    auto x = formula_value_to_number(*v);
    if (!x) return fail(std::move(x.error()));
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (!std::isfinite(*x) || std::trunc(*x) != *x || std::fabs(*x) > kTwoTo63) return value_error();
    // 2^63 as a double passes the check above but does not fit int64_t, and converting it would be
    // undefined, so both ends are clamped first.
    instance = *x >= kTwoTo63 ? INT64_MAX : *x <= -kTwoTo63 ? INT64_MIN : static_cast<int64_t>(*x);
    // There is no 0th delimiter from either end.
    if (instance == 0) return value_error();
  }
  bool ignore_case = false;
  if (arg_given(args, 3)) {
    auto mode = eval_zero_one(args[3], cells);
    if (!mode) return std::move(mode.error());
    ignore_case = *mode;
  }
  bool match_end = false;
  if (arg_given(args, 4)) {
    auto end = eval_zero_one(args[4], cells);
    if (!end) return std::move(end.error());
    match_end = *end;
  }
  // An empty delimiter is taken to match at the start when counting forwards and at the end when
  // counting backwards. TEXTAFTER with 1 and TEXTBEFORE with -1 therefore give the whole text, the
  // other two cases an empty one.
  if (delimiter.empty()) {
    const bool whole = (instance > 0) == after;
    return Value::str(whole ? text : std::string());
  }
  // Declared outside the branch because `searched` and `wanted` may view these strings until the
  // end of the function.
  LoweredText lowered;
  std::string lowered_delimiter;
  if (ignore_case) {
    lowered = lower_with_positions(text);
    lowered_delimiter = lower_with_positions(delimiter).text;
  }
  const std::string_view searched = ignore_case ? std::string_view(lowered.text) : std::string_view(text);
  const std::string_view wanted = ignore_case ? std::string_view(lowered_delimiter) : std::string_view(delimiter);
  // Maps a position in `searched` to one in `text`. It is also called with searched.size(), so
  // input_position needs an entry one past the last lowered byte.
  const auto cut = [&](size_t p) { return ignore_case ? lowered.input_position[p] : p; };
  std::vector<size_t> hits;
  for (size_t pos = 0;;) {
    const size_t at = searched.find(wanted, pos);
    if (at == std::string_view::npos) break;
    hits.push_back(at);
    // Resumes after the whole delimiter, so occurrences do not overlap: "aa" is found once in
    // "aaa".
    pos = at + wanted.size();
  }
  // The end of the text counts as one more delimiter. For "a-b" and "-" the hits are 1 and 3, so
  // TEXTBEFORE with instance 2 gives "a-b" and TEXTAFTER gives an empty text.
  if (match_end && (hits.empty() || hits.back() != searched.size())) hits.push_back(searched.size());
  const auto count = static_cast<int64_t>(hits.size());
  std::optional<size_t> chosen;
  if (instance > 0 && instance <= count) chosen = static_cast<size_t>(instance - 1);
  // Counts from the back: with 2 hits, -1 picks index 1 and -2 picks index 0. INT64_MIN is
  // excluded first because negating it would overflow.
  if (instance < 0 && instance != INT64_MIN && -instance <= count) chosen = static_cast<size_t>(count + instance);
  if (!chosen) {
    // The fallback argument is evaluated only when no occurrence was chosen, so an error in it
    // stays unnoticed otherwise.
    if (arg_given(args, 5)) {
      auto v = eval_formula_expr(args[5], cells);
      if (!v) return fail(std::move(v.error()));
      return std::move(*v);
    }
    return Value::error(ErrorCode::NA);
  }
  const size_t start = hits[*chosen];
  if (!after) return Value::str(text.substr(0, cut(start)));
  // The hit at the end has no delimiter text behind it, and adding its length would go past the
  // end of `searched`.
  if (start == searched.size()) return Value::str(std::string());
  const size_t from = cut(start + wanted.size());
  return Value::str(text.substr(from));
}

namespace {

// TEXTSPLIT's limits match the six arguments it reads. The other two entries differ only in the
// flag that tells the shared function which side to return.
constexpr FunctionEntry kTextSplitFunctions[] = {
    {"TEXTSPLIT", Arity::between(2, 6), fn_textsplit},
    {"TEXTBEFORE", Arity::at_least(2), eval_text_before_after, {.flag = false}},
    {"TEXTAFTER", Arity::at_least(2), eval_text_before_after, {.flag = true}},
};

}  // namespace

FunctionTable text_split_functions() { return kTextSplitFunctions; }

}  // namespace vorpane
