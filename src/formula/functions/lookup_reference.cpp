#include "formula/functions/lookup_reference.h"

#include "formula/arg_collect.h"
#include "formula/formula_cell_place.h"
#include "formula/formula_cells.h"
#include "formula/evaluation_limits.h"
#include "formula/formula_eval.h"
#include "formula/formula_failure.h"
#include "formula/functions/families.h"
#include "formula/functions/function_values.h"
#include "formula/formula_precedents.h"
#include "formula/reference_sheets.h"
#include "types/ascii.h"
#include "types/coercion.h"
#include "types/unicode.h"
#include "formula/sheet_bands.h"
#include "workbook/grid_limits.h"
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

std::vector<Value> read_rect(const SheetCells& cells, const CellRect& rect, uint64_t count) {
  std::vector<Value> out;
  out.reserve(count);
  visit_cells_row_major(cells, rect, [&](uint32_t, uint32_t, const Value* v) {
    out.push_back(v == nullptr ? Value() : *v);
    return true;
  });
  return out;
}

// The cells read, `cols` to a row: one value alone, more as a block.
Value list_value(std::vector<Value> values, size_t cols) {
  if (values.size() == 1) return std::move(values.front());
  return Value::array_grid(std::move(values), cols);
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
  uint64_t width = 0;
  auto values = resolve_offset_reference(args, cells, &width);
  if (!values) return fail(std::move(values.error()));
  return list_value(std::move(*values), static_cast<size_t>(width));
}

// One R1C1 coordinate after its letter: [n] relative to `origin`, digits absolute, nothing the
// origin itself; the rest of the text after it, or nothing when it is no coordinate.
std::optional<std::pair<uint32_t, std::string_view>> r1c1_coordinate(std::string_view text, uint32_t origin) {
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos || origin == 0) return std::nullopt;
    std::string_view inner = text.substr(1, close - 1);
    bool negative = false;
    if (!inner.empty() && (inner.front() == '-' || inner.front() == '+')) {
      negative = inner.front() == '-';
      inner.remove_prefix(1);
    }
    if (inner.empty() || inner.size() > 10) return std::nullopt;
    int64_t n = 0;
    for (char c : inner) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    const int64_t at = static_cast<int64_t>(origin) + (negative ? -n : n);
    if (at < 1 || at > static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) return std::nullopt;
    return std::pair{static_cast<uint32_t>(at), text.substr(close + 1)};
  }
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0) {
    if (origin == 0) return std::nullopt;
    return std::pair{origin, text};
  }
  auto n = r1c1_number(text.substr(0, digits));
  if (!n) return std::nullopt;
  return std::pair{*n, text.substr(digits)};
}

// An R1C1 cell, absolute (R2C3) or relative to the formula's cell (R[-1]C, RC[2]); either case.
std::optional<CellAddress> indirect_r1c1_cell(std::string_view text) {
  std::string upper(trim_unicode_whitespace(text));
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  const FormulaCellPlace origin = current_formula_cell();
  std::string_view rest = upper;
  if (rest.empty() || rest.front() != 'R') return std::nullopt;
  auto row = r1c1_coordinate(rest.substr(1), origin.row);
  if (!row || row->second.empty() || row->second.front() != 'C') return std::nullopt;
  auto col = r1c1_coordinate(row->second.substr(1), origin.col);
  if (!col || !col->second.empty()) return std::nullopt;
  return CellAddress{row->first, col->first};
}

// An INDIRECT text split into its sheet name (unquoted, doubled quotes reduced; none when the text
// names no sheet) and its address; nothing when a quoted name is not closed or no '!' follows it.
struct IndirectText {
  std::optional<std::string> sheet;
  std::string_view address;
};
std::optional<IndirectText> split_indirect_text(std::string_view text) {
  text = trim_unicode_whitespace(text);
  if (!text.empty() && text.front() == '\'') {
    std::string name;
    size_t i = 1;
    while (i < text.size()) {
      if (text[i] == '\'') {
        if (i + 1 < text.size() && text[i + 1] == '\'') {
          name.push_back('\'');
          i += 2;
          continue;
        }
        break;
      }
      name.push_back(text[i++]);
    }
    if (i + 1 >= text.size() || text[i] != '\'' || text[i + 1] != '!' || name.empty()) return std::nullopt;
    return IndirectText{std::move(name), text.substr(i + 2)};
  }
  const size_t bang = text.rfind('!');
  if (bang == std::string_view::npos) return IndirectText{std::nullopt, text};
  if (bang == 0) return std::nullopt;
  return IndirectText{std::string(text.substr(0, bang)), text.substr(bang + 1)};
}

// The two corners of an INDIRECT address, or nothing when it is no reference.
std::optional<std::pair<CellAddress, CellAddress>> indirect_corners(std::string_view text, bool a1_style) {
  if (a1_style) {
    std::string plain;
    plain.reserve(text.size());
    for (char c : text) {
      if (c != '$') plain.push_back(c);
    }
    return parse_range_a1(trim_unicode_whitespace(plain));
  }
  const std::string_view trimmed = trim_unicode_whitespace(text);
  const size_t colon = trimmed.find(':');
  if (colon == std::string_view::npos) {
    auto cell = indirect_r1c1_cell(trimmed);
    if (!cell) return std::nullopt;
    return std::pair{*cell, *cell};
  }
  auto first = indirect_r1c1_cell(trimmed.substr(0, colon));
  auto second = indirect_r1c1_cell(trimmed.substr(colon + 1));
  if (!first || !second) return std::nullopt;
  return std::pair{*first, *second};
}

// The rectangle an INDIRECT call names and the cells it lies in; #REF! (error_failure) for anything
// that is no reference or names no sheet the evaluation can read, the argument's own error for an
// error argument.
Result<DesignatedReference> indirect_reference(FormulaArgs args, const SheetCells& cells) {
  auto ref = eval_formula_expr(args[0], cells);
  if (!ref) return fail(std::move(ref.error()));
  if (ref->is_error()) return error_failure(ref->as_error());
  if (!ref->is_str()) return error_failure(ErrorCode::Ref);
  bool a1_style = true;
  if (args.size() == 2 && !args[1].is(FormulaExprKind::Missing)) {
    auto a1 = eval_formula_expr(args[1], cells);
    if (!a1) return fail(std::move(a1.error()));
    if (a1->is_error()) return error_failure(a1->as_error());
    a1_style = formula_value_is_truthy(*a1);
  }
  const auto text = split_indirect_text(ref->as_str());
  if (!text) return error_failure(ErrorCode::Ref);
  const auto corners = indirect_corners(text->address, a1_style);
  if (!corners) return error_failure(ErrorCode::Ref);
  // A corner past the grid (XFE1, A1048577, R1048577C1) is no reference.
  for (const CellAddress& at : {corners->first, corners->second}) {
    if (at.row < 1 || at.row > kMaxSheetRows || at.col < 1 || at.col > kMaxSheetCols) return error_failure(ErrorCode::Ref);
  }
  const auto sheet = reference_sheet_cells(
      text->sheet ? std::optional<std::string_view>(*text->sheet) : std::nullopt, cells);
  if (!sheet) return error_failure(ErrorCode::Ref);
  const auto [a, b] = *corners;
  const uint64_t first_row = uint64_t{std::min(a.row, b.row)} + sheet->row_offset;
  const uint64_t last_row = uint64_t{std::max(a.row, b.row)} + sheet->row_offset;
  if (last_row > std::numeric_limits<uint32_t>::max()) return error_failure(ErrorCode::Ref);
  return DesignatedReference{sheet->cells, CellRect{static_cast<uint32_t>(first_row), std::min(a.col, b.col),
                                                 static_cast<uint32_t>(last_row), std::max(a.col, b.col)}};
}

// INDIRECT: the cells a reference text names, on the formula's sheet or the sheet the text names.
FormulaResult fn_indirect(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto reference = indirect_reference(args, cells);
  if (!reference) {
    if (auto code = parse_error_literal(reference.error())) return Value::error(*code);
    return fail(std::move(reference.error()));
  }
  const CellRect& rect = reference->rect;
  const uint64_t width = uint64_t{rect.last_col} - rect.first_col + 1;
  const uint64_t count = (uint64_t{rect.last_row} - rect.first_row + 1) * width;
  if (count > kMaxReferenceCells) return fail(fmt::format(kMsgReferenceTooLarge, "INDIRECT"));
  note_computed_read(*reference->cells, rect);
  return list_value(read_rect(*reference->cells, rect, count), static_cast<size_t>(width));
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

namespace {

// The rectangle an OFFSET designates; a #REF! base, or a rectangle with no cells or off the base's
// sheet, fails as error_failure(Ref).
Result<CellRect> offset_reference_rect(FormulaArgs args, const SheetCells& cells) {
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
    return error_failure(base.error_code());  // the #REF! of a deleted reference
  } else {
    return fail(kMsgOffsetBase);
  }
  auto rows = offset_integer_arg(args[1], cells, "row offset");
  if (!rows) return fail(std::move(rows.error()));
  auto cols = offset_integer_arg(args[2], cells, "column offset");
  if (!cols) return fail(std::move(cols.error()));
  // A height or width left empty (OFFSET(A1:B2,0,0,1,)) keeps the base's own.
  if (args.size() >= 4 && !args[3].is(FormulaExprKind::Missing)) {
    auto h = offset_integer_arg(args[3], cells, "height");
    if (!h) return fail(std::move(h.error()));
    height = *h;
  }
  if (args.size() >= 5 && !args[4].is(FormulaExprKind::Missing)) {
    auto w = offset_integer_arg(args[4], cells, "width");
    if (!w) return fail(std::move(w.error()));
    width = *w;
  }
  // A reference with no cells, or one that leaves the sheet, is #REF!: what reads it gives #REF!.
  const auto no_reference = [] { return error_failure(ErrorCode::Ref); };
  if (height < 1 || width < 1) return no_reference();
  // The base's sheet starts at row 1, or at its band's first row in the combined cells of a
  // workbook-wide recalculation: the rectangle must stay within that sheet's grid.
  const int64_t sheet_start = row - row % kSheetBandHeight;
  const int64_t last_row = sheet_start + kMaxSheetRows;
  int64_t top = 0;
  int64_t left = 0;
  if (__builtin_add_overflow(row, *rows, &top) || __builtin_add_overflow(col, *cols, &left)) return no_reference();
  if (top <= sheet_start || left < 1 || top > last_row || left > kMaxSheetCols) return no_reference();
  int64_t bottom = 0;
  int64_t right = 0;
  if (__builtin_add_overflow(top, height - 1, &bottom) || __builtin_add_overflow(left, width - 1, &right)) {
    return no_reference();
  }
  // Off the sheet before its size counts: every rectangle on it fits the size limits' arithmetic.
  if (bottom > last_row || right > kMaxSheetCols) return no_reference();
  const int64_t count = height * width;
  if (count > static_cast<int64_t>(kMaxReferenceCells)) return fail(fmt::format(kMsgReferenceTooLarge, "OFFSET"));
  const CellRect rect{static_cast<uint32_t>(top), static_cast<uint32_t>(left), static_cast<uint32_t>(bottom),
                      static_cast<uint32_t>(right)};
  return rect;
}

}  // namespace

Result<std::vector<Value>> resolve_offset_reference(FormulaArgs args, const SheetCells& cells, uint64_t* width_out) {
  auto rect = offset_reference_rect(args, cells);
  if (!rect) {
    // A base that is an error value is that value, not a failure of the call.
    if (!args.empty() && args[0].is(FormulaExprKind::Error)) return std::vector<Value>{Value::error(args[0].error_code())};
    return fail(std::move(rect.error()));
  }
  const uint64_t width = uint64_t{rect->last_col} - rect->first_col + 1;
  const uint64_t count = (uint64_t{rect->last_row} - rect->first_row + 1) * width;
  if (width_out != nullptr) *width_out = width;
  note_computed_read(cells, *rect);
  return read_rect(cells, *rect, count);
}

bool formula_gives_reference(const FormulaExpr& expr, const SheetCells& cells) {
  if (expr.is(FormulaExprKind::CellRef) || expr.is(FormulaExprKind::Range)) return true;
  if (!expr.is(FormulaExprKind::Call)) return false;
  const std::string& name = expr.name();
  const FormulaArgs args = expr.args();
  if (ascii_iequals(name, "OFFSET") || ascii_iequals(name, "INDIRECT")) return true;
  if (ascii_iequals(name, "INDEX")) return !args.empty() && formula_gives_reference(args[0], cells);
  if (ascii_iequals(name, "XLOOKUP")) return args.size() >= 3 && formula_gives_reference(args[2], cells);
  if (ascii_iequals(name, "CHOOSE") && args.size() >= 2) {
    auto index = eval_formula_expr(args[0], cells);
    if (!index || index->is_array() || index->is_vba_array()) return false;
    auto x = formula_value_to_number(*index);
    if (!x || !std::isfinite(*x)) return false;
    const double position = std::trunc(*x);
    if (position < 1 || position >= static_cast<double>(args.size())) return false;
    return formula_gives_reference(args[static_cast<size_t>(position)], cells);
  }
  return false;
}

// A whole-number position (INDEX's row or column, CHOOSE's index) from one value, its fraction
// dropped as Excel drops it (INDEX(A1:C3, 2.9, 1) is A2); a numeric text counts as its number and a
// blank as 0. Nothing for an array, which designates several positions.
Result<std::optional<int64_t>> index_position_arg(const FormulaExpr& expr, const SheetCells& cells) {
  auto v = eval_formula_expr(expr, cells);
  if (!v) return fail(std::move(v.error()));
  if (v->is_array() || v->is_vba_array()) return std::optional<int64_t>{};
  if (v->is_error()) return error_failure(v->as_error());
  if (v->is_empty()) return std::optional<int64_t>{0};
  auto x = formula_value_to_number(*v);
  if (!x) return fail(std::move(x.error()));
  if (!std::isfinite(*x) || std::fabs(*x) >= kTwoTo63) return error_failure(ErrorCode::Ref);
  return std::optional<int64_t>{static_cast<int64_t>(std::trunc(*x))};
}

Result<std::optional<DesignatedReference>> formula_reference(const FormulaExpr& expr, const SheetCells& cells) {
  using Found = std::optional<DesignatedReference>;
  if (expr.is(FormulaExprKind::CellRef)) {
    return Found{DesignatedReference{&cells, CellRect{expr.row(), expr.col(), expr.row(), expr.col()}}};
  }
  if (expr.is(FormulaExprKind::Range)) {
    const RangeRect r = range_rect(expr);
    return Found{DesignatedReference{&cells, CellRect{r.first_row, r.first_col, r.last_row, r.last_col}}};
  }
  if (expr.is(FormulaExprKind::Error)) return error_failure(expr.error_code());
  if (!expr.is(FormulaExprKind::Call)) return Found{};
  const std::string& name = expr.name();
  const FormulaArgs args = expr.args();
  // Each position argument is looked at before the reference is built: an array of them designates
  // several references, which is no one reference.
  const auto all_single = [&](size_t from) -> Result<bool> {
    for (size_t i = from; i < args.size(); ++i) {
      if (args[i].is(FormulaExprKind::Missing)) continue;
      auto v = eval_formula_expr(args[i], cells);
      if (!v) return fail(std::move(v.error()));
      if (v->is_array() || v->is_vba_array()) return false;
    }
    return true;
  };
  if (ascii_iequals(name, "OFFSET")) {
    if (args.size() < 3 || args.size() > 5) return Found{};
    auto single = all_single(1);
    if (!single) return fail(std::move(single.error()));
    if (!*single) return Found{};
    auto rect = offset_reference_rect(args, cells);
    if (!rect) return fail(std::move(rect.error()));
    return Found{DesignatedReference{&cells, *rect}};
  }
  if (ascii_iequals(name, "INDIRECT")) {
    if (args.empty() || args.size() > 2) return Found{};
    auto single = all_single(0);
    if (!single) return fail(std::move(single.error()));
    if (!*single) return Found{};
    auto reference = indirect_reference(args, cells);
    if (!reference) return fail(std::move(reference.error()));
    return Found{*reference};
  }
  if (ascii_iequals(name, "INDEX")) {
    // INDEX of a reference with one row and one column number (0 for the whole row or column).
    if (args.size() < 2 || args.size() > 4) return Found{};
    auto source = formula_reference(args[0], cells);
    if (!source || !*source) return source;
    const CellRect area = (*source)->rect;
    const uint64_t rows = uint64_t{area.last_row} - area.first_row + 1;
    const uint64_t cols = uint64_t{area.last_col} - area.first_col + 1;
    auto row = index_position_arg(args[1], cells);
    if (!row) return fail(std::move(row.error()));
    if (!*row) return Found{};
    int64_t r = **row;
    int64_t c = 1;
    if (args.size() == 2 && rows == 1 && cols > 1) {
      c = r;  // the single index into one row counts along the row
      r = 1;
    } else if (args.size() >= 3 && !args[2].is(FormulaExprKind::Missing)) {
      auto col = index_position_arg(args[2], cells);
      if (!col) return fail(std::move(col.error()));
      if (!*col) return Found{};
      c = **col;
    }
    if (args.size() == 4) {
      auto n = index_position_arg(args[3], cells);
      if (!n) return fail(std::move(n.error()));
      if (!*n) return Found{};
      if (**n != 1) return error_failure(ErrorCode::Ref);
    }
    if (r < 0 || c < 0) return error_failure(ErrorCode::Value);
    if (static_cast<uint64_t>(r) > rows || static_cast<uint64_t>(c) > cols) return error_failure(ErrorCode::Ref);
    CellRect out = area;
    if (r > 0) out.first_row = out.last_row = area.first_row + static_cast<uint32_t>(r - 1);
    if (c > 0) out.first_col = out.last_col = area.first_col + static_cast<uint32_t>(c - 1);
    return Found{DesignatedReference{(*source)->cells, out}};
  }
  if (ascii_iequals(name, "CHOOSE")) {
    if (args.size() < 2) return Found{};
    auto index = index_position_arg(args[0], cells);
    if (!index) return fail(std::move(index.error()));
    if (!*index) return Found{};
    if (**index < 1 || **index >= static_cast<int64_t>(args.size())) return error_failure(ErrorCode::Value);
    return formula_reference(args[static_cast<size_t>(**index)], cells);
  }
  return Found{};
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
