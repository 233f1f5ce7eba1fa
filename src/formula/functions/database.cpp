// The database functions (DAVERAGE, DCOUNT, DCOUNTA, DGET, DMAX, DMIN, DPRODUCT, DSTDEV, DSTDEVP,
// DSUM, DVAR, DVARP) and GETPIVOTDATA, which reads a pivot report as it stands in the cells. A database is a range whose first row names the fields and whose other rows
// are records; a criteria range of the same form selects records (its rows OR-ed, the conditions of
// a row AND-ed) and the field argument names the column that is aggregated.
//
// All of them compile the criteria once per call, with the criteria of the conditional functions
// (">8", "<>bob", "a*"), and then read only the cells they need, one at a time, so a database of
// any size is never materialised.
#include "formula/arg_collect.h"
#include "formula/criteria.h"
#include "formula/formula_eval.h"
#include "formula/functions/families.h"
#include "formula/iteration_helpers.h"
#include "formula/numeric_folds.h"
#include "types/ascii.h"
#include "types/coercion.h"
#include "types/unicode.h"
#include "types/unicode_case.h"
#include "workbook/sheet_cells.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vorpane {
namespace {

constexpr char kMsgArity[] = "{} requires 3 arguments";
constexpr char kMsgNotRange[] = "{}: table argument must be a range";
constexpr char kMsgFieldIndex[] = "{}: field index must be >= 1";
constexpr char kMsgFieldKind[] = "{}: field argument must be a column number or field name string";
constexpr char kMsgFieldNotFound[] = "{}: field '{}' not found in database header";

struct DatabaseCondition {
  uint32_t column = 0;
  Criterion criterion;
};

struct DatabaseQuery {
  std::vector<std::vector<DatabaseCondition>> criteria_rows;
  uint32_t header_row = 0;
  uint32_t last_row = 0;
  uint32_t field_column = 0;
};

// What the argument checks leave: the database rectangle, the field column (nothing when it lies
// right of the database) and the criteria expression, still unread.
struct DatabaseArguments {
  RangeRect database{};
  std::optional<uint32_t> field_column;
};

bool database_header_equals(const SheetCells& cells, uint32_t header_row, uint32_t column, std::string_view field) {
  return ascii_iequals(formula_value_to_text(read_cell_value(cells, header_row, column)), field);
}

// The absolute column of the field, or a message. Only the left edge is checked here: a column
// past the sheet (or past uint32) comes back as UINT32_MAX + 1 clipped to the largest u32, which
// the caller compares with the last column and so reports as lying right of the database.
Result<uint64_t> resolve_database_field(const Value& field, const SheetCells& cells, uint32_t first_col,
                                        uint32_t last_col, uint32_t header_row, std::string_view name) {
  std::optional<int64_t> index;
  if (field.is_integer()) {
    index = field.as_integer();
  } else if (field.is_float()) {
    const double x = std::trunc(field.as_float());
    if (std::isnan(x)) {
      index = 0;
    } else if (x >= 9223372036854775807.0) {
      index = std::numeric_limits<int64_t>::max();
    } else if (x <= -9223372036854775808.0) {
      index = std::numeric_limits<int64_t>::min();
    } else {
      index = static_cast<int64_t>(x);
    }
  } else if (field.is_str()) {
    const std::string_view text = field.as_str();
    for (uint64_t col = first_col; col <= last_col; ++col) {
      if (database_header_equals(cells, header_row, static_cast<uint32_t>(col), text)) return col;
    }
    return fail(fmt::format(kMsgFieldNotFound, name, text));
  } else {
    return fail(fmt::format(kMsgFieldKind, name));
  }
  if (*index < 1) return fail(fmt::format(kMsgFieldIndex, name));
  return uint64_t{first_col} + static_cast<uint64_t>(*index) - 1;
}

// The argument checks shared by all twelve functions, up to and including the criteria argument's
// kind (which is not looked at when the field lies right of the database).
Result<DatabaseArguments> check_database_arguments(FormulaArgs args, const SheetCells& cells, std::string_view name) {
  if (args.size() != 3) return fail(fmt::format(kMsgArity, name));
  if (!args[0].is(FormulaExprKind::Range)) return fail(fmt::format(kMsgNotRange, name));
  DatabaseArguments out;
  out.database = range_rect(args[0]);
  auto field = eval_formula_expr(args[1], cells);
  if (!field) return fail(std::move(field.error()));
  auto column = resolve_database_field(*field, cells, out.database.first_col, out.database.last_col,
                                       out.database.first_row, name);
  if (!column) return fail(std::move(column.error()));
  if (*column > out.database.last_col) return out;
  if (!args[2].is(FormulaExprKind::Range)) return fail(fmt::format(kMsgNotRange, name));
  out.field_column = static_cast<uint32_t>(*column);
  return out;
}

// A message, nothing (the field lies right of the database: the caller's #REF!) or the compiled
// query.
Result<std::optional<DatabaseQuery>> resolve_database_arguments(FormulaArgs args, const SheetCells& cells,
                                                                std::string_view name) {
  auto checked = check_database_arguments(args, cells, name);
  if (!checked) return fail(std::move(checked.error()));
  if (!checked->field_column) return std::optional<DatabaseQuery>();
  const RangeRect& db = checked->database;
  const RangeRect criteria = range_rect(args[2]);
  DatabaseQuery query;
  query.header_row = db.first_row;
  query.last_row = db.last_row;
  query.field_column = *checked->field_column;
  if (criteria.rows() == 1) {
    query.criteria_rows.emplace_back();
    return std::optional<DatabaseQuery>(std::move(query));
  }
  const auto header_map = database_header_map(cells, db.first_row, db.first_col, db.last_col);
  query.criteria_rows.reserve(criteria.rows() - 1);
  for (uint64_t r = uint64_t{criteria.first_row} + 1; r <= criteria.last_row; ++r) {
    auto pairs = database_criteria_row(cells, criteria.first_row, static_cast<uint32_t>(r), criteria.first_col,
                                       criteria.last_col, header_map);
    std::vector<DatabaseCondition> row;
    row.reserve(pairs.size());
    for (auto& [column, criterion] : pairs) row.push_back({column, std::move(criterion)});
    query.criteria_rows.push_back(std::move(row));
  }
  return std::optional<DatabaseQuery>(std::move(query));
}

bool database_row_matches_criteria(const DatabaseQuery& query, const SheetCells& cells, uint32_t row) {
  for (const auto& conditions : query.criteria_rows) {
    bool passes = true;
    for (const DatabaseCondition& c : conditions) {
      if (!criterion_matches(read_cell_value(cells, row, c.column), c.criterion)) {
        passes = false;
        break;
      }
    }
    if (passes) return true;
  }
  return false;
}

std::vector<Value> database_matching_field_values(const DatabaseQuery& query, const SheetCells& cells) {
  std::vector<Value> out;
  for (uint64_t r = uint64_t{query.header_row} + 1; r <= query.last_row; ++r) {
    const auto row = static_cast<uint32_t>(r);
    if (database_row_matches_criteria(query, cells, row)) out.push_back(read_cell_value(cells, row, query.field_column));
  }
  return out;
}

// The field values of the passing records, or a message, or nothing for #REF!.
Result<std::optional<std::vector<Value>>> database_matching_values(FormulaArgs args, const SheetCells& cells,
                                                                   std::string_view name) {
  auto query = resolve_database_arguments(args, cells, name);
  if (!query) return fail(std::move(query.error()));
  if (!*query) return std::optional<std::vector<Value>>();
  return std::optional<std::vector<Value>>(database_matching_field_values(**query, cells));
}

// ---- The aggregates over the field values

using DatabaseAggregate = Value (*)(const std::vector<Value>& values);

Value count_numbers(const std::vector<Value>& values) {
  int64_t n = 0;
  for (const Value& v : values) n += (v.is_integer() || v.is_float() || v.is_date()) ? 1 : 0;
  return Value::integer(n);
}

Value count_non_empty(const std::vector<Value>& values) {
  int64_t n = 0;
  for (const Value& v : values) n += v.is_empty() ? 0 : 1;
  return Value::integer(n);
}

Value sum_numbers(const std::vector<Value>& values) {
  double sum = 0;
  for (double x : numbers_only(values)) sum += x;
  return formula_number_value(sum);
}

template <bool Max>
Value extreme_number(const std::vector<Value>& values) {
  const std::vector<double> xs = numbers_only(values);
  if (xs.empty()) return Value::integer(0);
  double best = xs.front();
  for (double x : xs) best = Max ? (x > best ? x : best) : (x < best ? x : best);
  return formula_number_value(best);
}

Value product_numbers(const std::vector<Value>& values) {
  double product = 1;
  for (double x : numbers_only(values)) product *= x;
  return formula_number_value(product);
}

Value average_numbers(const std::vector<Value>& values) {
  const std::vector<double> xs = numbers_only(values);
  if (xs.empty()) return Value::error(ErrorCode::DivZero);
  double sum = 0;
  for (double x : xs) sum += x;
  return Value::number(sum / static_cast<double>(xs.size()));
}

// Variance in two passes (mean, then squared deviations in record order); `sample` divides by
// n - 1 and needs two numbers, else by n and needs one. `root` takes the square root.
template <bool Sample, bool Root>
Value spread_numbers(const std::vector<Value>& values) {
  const std::vector<double> xs = numbers_only(values);
  const size_t n = xs.size();
  if (n < (Sample ? 2u : 1u)) return Value::error(ErrorCode::DivZero);
  double sum = 0;
  for (double x : xs) sum += x;
  const double mean = sum / static_cast<double>(n);
  double ss = 0;
  for (double x : xs) ss += (x - mean) * (x - mean);
  const double var = ss / static_cast<double>(Sample ? n - 1 : n);
  return Value::number(Root ? std::sqrt(var) : var);
}

template <DatabaseAggregate Aggregate>
FormulaResult fn_database_aggregate(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  auto values = database_matching_values(args, cells, selector.name);
  if (!values) return fail(std::move(values.error()));
  if (!*values) return Value::error(ErrorCode::Ref);
  return Aggregate(**values);
}

// ---- DGET

// The one field value the criteria select: none is #VALUE!, two or more #NUM!.
FormulaResult fn_dget(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto values = database_matching_values(args, cells, "DGET");
  if (!values) return fail(std::move(values.error()));
  if (!*values) return Value::error(ErrorCode::Ref);
  if ((*values)->empty()) return Value::error(ErrorCode::Value);
  if ((*values)->size() > 1) return Value::error(ErrorCode::Num);
  return std::move((*values)->front());
}

// ---- GETPIVOTDATA

constexpr char kMsgPivotDataArity[] = "GETPIVOTDATA requires 2 to 254 arguments with field/item pairs";
constexpr uint32_t kWindowRows = 256;
constexpr uint32_t kWindowCols = 64;

// The report is searched only within this many rows and columns from its anchor.
struct PivotWindow {
  uint32_t first_row, first_col, last_row, last_col;
};

uint32_t window_end(uint32_t start, uint32_t span) {
  const uint64_t end = uint64_t{start} + span - 1;
  return end > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(end);
}

// The text of a present Str cell; nothing for an absent cell or any other kind.
std::optional<std::string_view> present_text(const SheetCells& cells, uint32_t row, uint32_t col) {
  const Value* v = cells.find_value(row, col);
  if (v == nullptr || !v->is_str()) return std::nullopt;
  return std::string_view(v->as_str());
}

bool pivot_find_data_field_column(const SheetCells& cells, uint32_t row, uint32_t col, std::string_view data_field) {
  static constexpr std::string_view kPrefixes[] = {"sum of ", "count of ", "average of ",
                                                   "min of ", "max of ",   "product of "};
  const auto text = present_text(cells, row, col);
  if (!text) return false;
  const std::string h = ascii_lower(trim_unicode_whitespace(*text));
  if (h == data_field) return true;
  for (std::string_view prefix : kPrefixes) {
    if (h.size() == prefix.size() + data_field.size() && h.starts_with(prefix) && h.ends_with(data_field)) return true;
  }
  return false;
}

bool is_grand_total_cell(const SheetCells& cells, uint32_t row, uint32_t col) {
  const auto text = present_text(cells, row, col);
  return text && ascii_iequals(*text, "grand total");
}

bool item_matches(const SheetCells& cells, uint32_t row, uint32_t col, const Value& item) {
  const Value* v = cells.find_value(row, col);
  return v != nullptr && formula_values_equal(*v, item);
}

// A text argument whose trimmed text is not empty, or nothing (#VALUE!).
Result<std::optional<std::string>> pivot_text_argument(const FormulaExpr& arg, const SheetCells& cells) {
  auto v = eval_formula_expr(arg, cells);
  if (!v) return fail(std::move(v.error()));
  if (!v->is_str() || trim_unicode_whitespace(v->as_str()).empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::string(v->as_str()));
}

FormulaResult fn_getpivotdata(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  if (args.size() < 2 || args.size() > 254 || args.size() % 2 != 0) return fail(kMsgPivotDataArity);
  auto data_field = pivot_text_argument(args[0], cells);
  if (!data_field) return fail(std::move(data_field.error()));
  if (!*data_field) return Value::error(ErrorCode::Value);
  const FormulaExpr& table = args[1];
  if (!(table.is(FormulaExprKind::Range) || table.is(FormulaExprKind::CellRef)) || table.sheet() != nullptr) {
    return Value::error(ErrorCode::Ref);
  }
  PivotWindow w{};
  if (table.is(FormulaExprKind::Range)) {
    const RangeRect rect = range_rect(table);
    w.first_row = rect.first_row;
    w.first_col = rect.first_col;
  } else {
    w.first_row = table.row();
    w.first_col = table.col();
  }
  w.last_row = window_end(w.first_row, kWindowRows);
  w.last_col = window_end(w.first_col, kWindowCols);

  const std::string d = ascii_lower(trim_unicode_whitespace(**data_field));
  std::optional<uint32_t> data_col;
  for (uint64_t c = w.first_col; c <= w.last_col && !data_col; ++c) {
    if (pivot_find_data_field_column(cells, w.first_row, static_cast<uint32_t>(c), d)) data_col = static_cast<uint32_t>(c);
  }
  if (!data_col) return Value::error(ErrorCode::Ref);

  uint32_t current_col = *data_col;
  std::optional<uint32_t> fixed_row;
  for (size_t p = 2; p + 1 < args.size(); p += 2) {
    auto field = pivot_text_argument(args[p], cells);
    if (!field) return fail(std::move(field.error()));
    if (!*field) return Value::error(ErrorCode::Value);
    auto item = eval_formula_expr(args[p + 1], cells);
    if (!item) return fail(std::move(item.error()));
    std::optional<std::pair<uint32_t, uint32_t>> field_cell;
    for (uint64_t r = w.first_row; r <= w.last_row && !field_cell; ++r) {
      for (uint64_t c = w.first_col; c <= w.last_col; ++c) {
        const auto text = present_text(cells, static_cast<uint32_t>(r), static_cast<uint32_t>(c));
        if (text && ascii_iequals(*text, **field)) {
          field_cell = std::pair{static_cast<uint32_t>(r), static_cast<uint32_t>(c)};
          break;
        }
      }
    }
    if (!field_cell) return Value::error(ErrorCode::Ref);
    const auto [field_row, field_col] = *field_cell;
    std::optional<uint32_t> item_row;
    for (uint64_t r = uint64_t{field_row} + 1; r <= w.last_row && !item_row; ++r) {
      if (item_matches(cells, static_cast<uint32_t>(r), field_col, *item)) item_row = static_cast<uint32_t>(r);
    }
    std::optional<uint32_t> item_col;
    for (uint64_t c = uint64_t{field_col} + 1; c <= w.last_col && !item_col; ++c) {
      if (item_matches(cells, field_row, static_cast<uint32_t>(c), *item)) item_col = static_cast<uint32_t>(c);
    }
    if (!item_row && !item_col) return Value::error(ErrorCode::Ref);
    if (item_row) {
      if (fixed_row && *fixed_row != *item_row) return Value::error(ErrorCode::Ref);
      fixed_row = item_row;
    }
    if (item_col) {
      if (current_col != *item_col && current_col != *data_col) return Value::error(ErrorCode::Ref);
      current_col = *item_col;
    }
  }

  std::optional<uint32_t> total_row;
  for (uint64_t r = uint64_t{w.first_row} + 1; r <= w.last_row && !total_row; ++r) {
    if (is_grand_total_cell(cells, static_cast<uint32_t>(r), w.first_col)) total_row = static_cast<uint32_t>(r);
  }
  std::optional<uint32_t> total_col;
  for (uint64_t c = w.first_col; c <= w.last_col && !total_col; ++c) {
    if (is_grand_total_cell(cells, w.first_row, static_cast<uint32_t>(c))) total_col = static_cast<uint32_t>(c);
  }
  const std::optional<uint32_t> row = fixed_row ? fixed_row : total_row;
  if (!row) return Value::error(ErrorCode::Ref);  // no grand total shows the value
  const uint32_t col = (current_col != *data_col || fixed_row) ? current_col : total_col.value_or(*data_col);
  return read_cell_value(cells, *row, col);
}

constexpr FunctionEntry kDatabaseFunctions[] = {
    {"GETPIVOTDATA", Arity::any(), fn_getpivotdata, {}},
    {"DAVERAGE", Arity::exactly(3), fn_database_aggregate<average_numbers>, {.name = "DAVERAGE"}},
    {"DCOUNT", Arity::exactly(3), fn_database_aggregate<count_numbers>, {.name = "DCOUNT"}},
    {"DCOUNTA", Arity::exactly(3), fn_database_aggregate<count_non_empty>, {.name = "DCOUNTA"}},
    {"DGET", Arity::exactly(3), fn_dget, {}},
    {"DMAX", Arity::exactly(3), fn_database_aggregate<extreme_number<true>>, {.name = "DMAX"}},
    {"DMIN", Arity::exactly(3), fn_database_aggregate<extreme_number<false>>, {.name = "DMIN"}},
    {"DPRODUCT", Arity::exactly(3), fn_database_aggregate<product_numbers>, {.name = "DPRODUCT"}},
    {"DSTDEV", Arity::exactly(3), fn_database_aggregate<spread_numbers<true, true>>, {.name = "DSTDEV"}},
    {"DSTDEVP", Arity::exactly(3), fn_database_aggregate<spread_numbers<false, true>>, {.name = "DSTDEVP"}},
    {"DSUM", Arity::exactly(3), fn_database_aggregate<sum_numbers>, {.name = "DSUM"}},
    {"DVAR", Arity::exactly(3), fn_database_aggregate<spread_numbers<true, false>>, {.name = "DVAR"}},
    {"DVARP", Arity::exactly(3), fn_database_aggregate<spread_numbers<false, false>>, {.name = "DVARP"}},
};

}  // namespace

FunctionTable database_functions() { return kDatabaseFunctions; }

}  // namespace vorpane
