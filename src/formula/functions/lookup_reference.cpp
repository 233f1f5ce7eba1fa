#include "formula/functions/lookup_reference.h"

#include "formula/formula_cells.h"
#include "formula/evaluation_limits.h"
#include "formula/formula_eval.h"
#include "formula/formula_failure.h"
#include "formula/functions/families.h"
#include "formula/functions/function_values.h"
#include "types/coercion.h"
#include "types/unicode.h"
#include "workbook/sheet_cells.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace vorpane {
namespace {

constexpr char kMsgOffsetArity[] = "OFFSET requires 3 to 5 arguments";
constexpr char kMsgOffsetBase[] = "OFFSET: first argument must be a cell or range reference";
constexpr char kMsgOffsetNotInteger[] = "OFFSET: {} must be an integer";

constexpr char kMsgIndirectArity[] = "INDIRECT requires 1 or 2 arguments";

constexpr int64_t kMaxCoordinate = std::numeric_limits<uint32_t>::max();

std::vector<Value> read_rect(const SheetCells& cells, const CellRect& rect, uint64_t count) {
  std::vector<Value> out;
  out.reserve(count);
  visit_cells_row_major(cells, rect, [&](uint32_t, uint32_t, const Value* v) {
    out.push_back(v == nullptr ? Value() : *v);
    return true;
  });
  return out;
}

Value list_value(std::vector<Value> values) {
  if (values.size() == 1) return std::move(values.front());
  return Value::array(std::move(values));
}

// Digits with an optional leading "+", fitting 32 bits and not zero.
std::optional<uint32_t> r1c1_number(std::string_view part) {
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
    if (n > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  }
  if (n == 0) return std::nullopt;
  return static_cast<uint32_t>(n);
}

FormulaResult fn_offset(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto values = resolve_offset_reference(args, cells);
  if (!values) return fail(std::move(values.error()));
  return list_value(std::move(*values));
}

// The two corners of an INDIRECT text, or nothing when it is no reference.
std::optional<std::pair<CellAddress, CellAddress>> indirect_corners(std::string_view text, bool a1_style) {
  // INDIRECT knows no other sheet: a sheet-qualified text is refused rather than misread.
  if (text.find('!') != std::string_view::npos) return std::nullopt;
  std::string plain;
  plain.reserve(text.size());
  for (char c : text) {
    if (c != '$') plain.push_back(c);
  }
  const std::string_view trimmed = trim_unicode_whitespace(plain);
  if (a1_style) return parse_range_a1(trimmed);
  const size_t colon = trimmed.find(':');
  if (colon == std::string_view::npos) {
    auto cell = parse_r1c1_reference(trimmed);
    if (!cell) return std::nullopt;
    return std::pair{*cell, *cell};
  }
  auto first = parse_r1c1_reference(trimmed.substr(0, colon));
  auto second = parse_r1c1_reference(trimmed.substr(colon + 1));
  if (!first || !second) return std::nullopt;
  return std::pair{*first, *second};
}

FormulaResult fn_indirect(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto ref = eval_formula_expr(args[0], cells);
  if (!ref || ref->is_error()) return ref;
  // Anything that is no reference text refers to nothing: #REF!.
  if (!ref->is_str()) return Value::error(ErrorCode::Ref);
  bool a1_style = true;
  if (args.size() == 2) {
    auto a1 = eval_formula_expr(args[1], cells);
    if (!a1) return a1;
    a1_style = formula_value_is_truthy(*a1);
  }
  const std::string_view text = ref->as_str();
  const auto corners = indirect_corners(text, a1_style);
  if (!corners) return Value::error(ErrorCode::Ref);
  const auto [a, b] = *corners;
  const CellRect rect{std::min(a.row, b.row), std::min(a.col, b.col), std::max(a.row, b.row), std::max(a.col, b.col)};
  const uint64_t count = (uint64_t{rect.last_row} - rect.first_row + 1) * (uint64_t{rect.last_col} - rect.first_col + 1);
  if (count > kMaxReferenceCells) return fail(fmt::format(kMsgReferenceTooLarge, "INDIRECT"));
  return list_value(read_rect(cells, rect, count));
}

constexpr FunctionEntry kReferenceFunctions[] = {
    {"OFFSET", Arity::custom(3, 5, kMsgOffsetArity), fn_offset},
    {"INDIRECT", Arity::custom(1, 2, kMsgIndirectArity), fn_indirect},
};

}  // namespace

Result<int64_t> offset_integer_arg(const FormulaExpr& expr, const SheetCells& cells, std::string_view name) {
  auto v = eval_formula_expr(expr, cells);
  if (!v) return fail(std::move(v.error()));
  auto x = formula_value_to_number(*v);
  if (!x) return fail(std::move(x.error()));
  // A fraction is cut off toward zero; a count past 64 bits saturates, which leaves any sheet.
  const double n = std::trunc(*x);
  if (std::isnan(n)) return fail(fmt::format(kMsgOffsetNotInteger, name));
  if (n >= kTwoTo63) return std::numeric_limits<int64_t>::max();
  if (n <= -kTwoTo63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(n);
}

Result<std::vector<Value>> resolve_offset_reference(FormulaArgs args, const SheetCells& cells) {
  if (args.size() < 3 || args.size() > 5) return fail(kMsgOffsetArity);
  const FormulaExpr& base = args[0];
  int64_t row = 0;
  int64_t col = 0;
  int64_t height = 1;
  int64_t width = 1;
  if (base.is(FormulaExprKind::CellRef)) {
    row = base.row();
    col = base.col();
  } else if (base.is(FormulaExprKind::Range)) {
    row = base.row1();
    col = base.col1();
    height = std::llabs(int64_t{base.row2()} - int64_t{base.row1()}) + 1;
    width = std::llabs(int64_t{base.col2()} - int64_t{base.col1()}) + 1;
  } else if (base.is(FormulaExprKind::Error)) {
    return std::vector<Value>{Value::error(base.error_code())};  // the #REF! of a deleted reference
  } else {
    return fail(kMsgOffsetBase);
  }
  auto rows = offset_integer_arg(args[1], cells, "row offset");
  if (!rows) return fail(std::move(rows.error()));
  auto cols = offset_integer_arg(args[2], cells, "column offset");
  if (!cols) return fail(std::move(cols.error()));
  if (args.size() >= 4) {
    auto h = offset_integer_arg(args[3], cells, "height");
    if (!h) return fail(std::move(h.error()));
    height = *h;
  }
  if (args.size() >= 5) {
    auto w = offset_integer_arg(args[4], cells, "width");
    if (!w) return fail(std::move(w.error()));
    width = *w;
  }
  // A reference with no cells, or one that leaves the sheet, is #REF!: what reads it gives #REF!.
  const auto no_reference = [] { return error_failure(ErrorCode::Ref); };
  if (height < 1 || width < 1) return no_reference();
  int64_t top = 0;
  int64_t left = 0;
  if (__builtin_add_overflow(row, *rows, &top) || __builtin_add_overflow(col, *cols, &left)) return no_reference();
  if (top < 1 || left < 1 || top > kMaxCoordinate || left > kMaxCoordinate) return no_reference();
  int64_t count = 0;
  if (__builtin_mul_overflow(height, width, &count)) return fail(fmt::format(kMsgReferenceCountOverflow, "OFFSET"));
  if (count > static_cast<int64_t>(kMaxReferenceCells)) return fail(fmt::format(kMsgReferenceTooLarge, "OFFSET"));
  int64_t bottom = 0;
  int64_t right = 0;
  if (__builtin_add_overflow(top, height - 1, &bottom) || __builtin_add_overflow(left, width - 1, &right)) {
    return no_reference();
  }
  if (bottom > kMaxCoordinate || right > kMaxCoordinate) return no_reference();
  const CellRect rect{static_cast<uint32_t>(top), static_cast<uint32_t>(left), static_cast<uint32_t>(bottom),
                      static_cast<uint32_t>(right)};
  return read_rect(cells, rect, static_cast<uint64_t>(count));
}

std::optional<CellAddress> parse_r1c1_reference(std::string_view text) {
  const std::string_view trimmed = trim_unicode_whitespace(text);
  if (trimmed.empty()) return std::nullopt;
  std::string upper(trimmed);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (upper.front() != 'R') return std::nullopt;
  const std::string_view rest = std::string_view(upper).substr(1);
  const size_t c_at = rest.find('C');
  if (c_at == std::string_view::npos) return std::nullopt;
  const std::string_view row_part = rest.substr(0, c_at);
  const std::string_view col_part = rest.substr(c_at + 1);
  if (row_part.empty() || col_part.empty() || row_part.front() == '[' || col_part.front() == '[') return std::nullopt;
  const auto r = r1c1_number(row_part);
  const auto c = r1c1_number(col_part);
  if (!r || !c) return std::nullopt;
  return CellAddress{*r, *c};
}

FunctionTable lookup_reference_functions() { return kReferenceFunctions; }

}  // namespace vorpane
