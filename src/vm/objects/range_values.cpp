#include "vm/objects/range_values.h"

#include "formula/formula_rewrite.h"
#include "types/coercion.h"
#include "types/error_code.h"
#include "types/number_format.h"
#include "types/serial_date.h"
#include "types/ascii.h"
#include "types/sheet_date_text.h"
#include "types/vba_array.h"
#include "types/work_meter.h"
#include "vm/engine/number_kinds.h"
#include "vm/engine/vba_conversions.h"
#include "vm/engine/vba_messages.h"
#include "vm/objects/occupancy_search.h"
#include "vm/value_budgets.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/cell_writes.h"
#include "vm/workbook_ops/edit_history.h"
#include "vm/workbook_ops/record_shifts.h"
#include "vm/workbook_ops/sheet_access.h"
#include "vm/workbook_ops/workbook_hooks.h"
#include "workbook/cell_grid.h"
#include "workbook/grid_limits.h"
#include "workbook/cell_styles.h"
#include "workbook/cell_walks.h"
#include "workbook/tile_cache.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <optional>
#include <vector>

namespace vorpane {
namespace {

constexpr char kMsgMultiAreaRead[] =
    "Range.Value: multi-area range has no single .Value — read through .Areas(n) instead";
constexpr char kMsgMultiAreaWrite[] =
    "Range.Value: multi-area range has no single .Value — write through .Areas(n) instead";
constexpr char kMsgMultiAreaFormula[] = "Range.Formula: a formula entered into several areas at once is not supported";

// A plain decimal number as a cell entry reads it: sign, digits, point, exponent; spaces around.
std::optional<double> entry_number(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  double number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(number)) return std::nullopt;
  return number;
}

// Digits with thousands separators as Excel's entry reads them: one to three digits, then groups of
// a comma and three digits, then an optional fraction. Plain digits pass too. The number, or
// nothing; `grouped` tells whether a separator was there and `fraction` whether a point was.
std::optional<double> grouped_number(std::string_view text, bool& grouped, bool& fraction) {
  grouped = false;
  fraction = false;
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view part = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (point != std::string_view::npos) fraction = true;
  std::string digits;
  size_t run = 0;
  for (size_t i = 0; i < whole.size(); ++i) {
    const char c = whole[i];
    if (c == ',') {
      if (run == 0 || (grouped && run != 3) || (!grouped && run > 3)) return std::nullopt;
      grouped = true;
      run = 0;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    digits += c;
    ++run;
  }
  if (grouped && run != 3) return std::nullopt;
  if (digits.empty() && part.empty()) return std::nullopt;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  if (digits.empty()) digits.push_back('0');
  if (!part.empty()) {
    digits += '.';
    digits += part;
  }
  double number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(number)) return std::nullopt;
  return number;
}

// A percentage, a number with thousands separators or a dollar amount, as typing it into a cell
// reads it (en-US): the number and the format the entry gives the cell. "25.6%" is 0.256 shown as
// 0.00%, "1,234" 1234 shown as #,##0, "$12.50" 12.5 shown as $#,##0.00, "-$5" and "($5)" -5.
std::optional<std::pair<double, std::string_view>> formatted_entry(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  bool negative = false;
  bool parens = false;
  if (text.size() > 2 && text.front() == '(' && text.back() == ')') {
    parens = true;
    text = text.substr(1, text.size() - 2);
  }
  auto take_sign = [&] {
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
      negative = text.front() == '-';
      text.remove_prefix(1);
      return true;
    }
    return false;
  };
  const bool signed_first = !parens && take_sign();
  bool currency = false;
  if (!text.empty() && text.front() == '$') {
    currency = true;
    text.remove_prefix(1);
    if (!parens && !signed_first) take_sign();
  }
  bool percent = false;
  if (!currency && !text.empty() && text.back() == '%') {
    percent = true;
    text.remove_suffix(1);
  }
  // A plain number in parentheses is its negation, as an accountant writes it: "(5)" is -5.
  const bool plain = !currency && !percent && text.find(',') == std::string_view::npos;
  if (plain && !parens) return std::nullopt;
  bool grouped = false;
  bool fraction = false;
  auto number = grouped_number(text, grouped, fraction);
  if (!number) return std::nullopt;
  double value = *number;
  if (negative || parens) value = -value;
  if (plain) return std::make_pair(value, std::string_view());
  if (percent) return std::make_pair(value / 100.0, std::string_view(fraction ? "0.00%" : "0%"));
  if (currency) return std::make_pair(value, std::string_view(fraction ? "$#,##0.00" : "$#,##0"));
  return std::make_pair(value, std::string_view(fraction ? "#,##0.00" : "#,##0"));
}

bool ascii_same(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'a' && x <= 'z' ? x - 32 : x) == (y >= 'a' && y <= 'z' ? y - 32 : y);
         });
}

constexpr char kMsgArrayRank[] = "Range.Value: only a 1-D or 2-D array can be written into a range";

uint64_t rect_rows(const CellRect& r) {
  return r.first_row > r.last_row ? 0 : uint64_t{r.last_row} - r.first_row + 1;
}
uint64_t rect_cols(const CellRect& r) {
  return r.first_col > r.last_col ? 0 : uint64_t{r.last_col} - r.first_col + 1;
}

bool inside(const CellRect& r, uint32_t row, uint32_t col) {
  return row >= r.first_row && row <= r.last_row && col >= r.first_col && col <= r.last_col;
}

Result<void> check_protection(VmState& state, std::string_view sheet) {
  const SheetKey key = sheet_key_of(sheet);
  return check_sheet_not_protected(state, key, sheet_display_name(state.workbook, key));
}

// What a write or clear of the rectangle does to the spills it reaches, as every cell write does:
// those anchored in it are cleared, those it writes a value into are blocked (their anchors join
// the changed cells in `cleared`).
Result<void> settle_spills_in_rect(VmState& state, const SheetKey& key, const CellRect& rect, bool values,
                                   std::vector<CellAddress>& cleared) {
  if (!sheet_has_spill_records(state, key)) return {};
  std::vector<CellAddress> blocked;
  if (auto r = settle_spills_of_write(
          state, key, rect, [&](uint32_t row, uint32_t col) { return inside(rect, row, col); }, values, cleared,
          blocked);
      !r) {
    return r;
  }
  cleared.insert(cleared.end(), blocked.begin(), blocked.end());
  return {};
}

// Removes the parsed formulas of the rectangle's cells, by position or by entry, whichever is
// fewer.
void drop_parsed_formulas(VmState& state, const SheetKey& key, const CellRect& rect) {
  auto& parse_cache = state.workbook.formula.parse_cache;
  auto it = parse_cache.find(key);
  if (it == parse_cache.end() || it->second.empty()) return;
  if (rect_cell_count(rect) <= it->second.size()) {
    for (uint64_t r = rect.first_row; r <= rect.last_row; ++r) {
      for (uint64_t c = rect.first_col; c <= rect.last_col; ++c) {
        it->second.erase(static_cast<uint32_t>(r), static_cast<uint32_t>(c));
      }
    }
    return;
  }
  it->second.retain_if([&](uint32_t row, uint32_t col, const FormulaParseEntry&) { return !inside(rect, row, col); });
}

template <class Map>
void erase_cells_in_rect(Map& per_sheet, const SheetKey& key, const CellRect& rect) {
  auto it = per_sheet.find(key);
  if (it == per_sheet.end()) return;
  auto& cells = it->second;
  for (auto entry = cells.begin(); entry != cells.end();) {
    uint64_t cell_key = 0;
    if constexpr (requires { entry->first; }) {
      cell_key = entry->first;
    } else {
      cell_key = *entry;
    }
    if (inside(rect, cell_grid::cell_key_row(cell_key), cell_grid::cell_key_col(cell_key))) {
      cells.erase(entry++);
    } else {
      ++entry;
    }
  }
}

void set_noted_write_flags(VmState& state) {
  state.flags.formulas_changed = true;
  state.flags.recalc_maps_in_step = true;
}

void set_write_flags(VmState& state) {
  set_noted_write_flags(state);
  state.flags.occupancy_index_stale = true;
}

// The shape of an array as laid over cells: a 1-D array (a VbaArray of one dimension or a flat
// list) is one row.
struct ArrayShape {
  uint64_t rows = 0;
  uint64_t cols = 0;
};

Result<ArrayShape> array_shape(const Value& value) {
  if (value.is_array()) return ArrayShape{1, value.as_array().size()};
  const auto& bounds = value.as_vba_array().bounds;
  if (bounds.size() == 1) return ArrayShape{1, array_bound_len(bounds[0])};
  if (bounds.size() == 2) return ArrayShape{array_bound_len(bounds[0]), array_bound_len(bounds[1])};
  return fail(kMsgArrayRank);
}

// The array's elements laid over a rows x cols rectangle, row by row: one row or one column of the
// array repeats over the rectangle, a cell past its edge otherwise is #N/A. The elements move as
// they are when the shapes agree.
std::vector<Value> lay_array_over(Value array, const ArrayShape& shape, uint64_t rows, uint64_t cols) {
  std::vector<Value> elements = array.is_array() ? array.take_array() : array.take_vba_array().elements;
  if (shape.rows == rows && shape.cols == cols) return elements;
  std::vector<Value> laid;
  laid.reserve(rows * cols);
  for (uint64_t r = 0; r < rows; ++r) {
    const uint64_t from_row = shape.rows == 1 ? 0 : r;
    for (uint64_t c = 0; c < cols; ++c) {
      const uint64_t from_col = shape.cols == 1 ? 0 : c;
      if (from_row < shape.rows && from_col < shape.cols) {
        laid.push_back(elements[from_row * shape.cols + from_col]);
      } else {
        laid.push_back(Value::error(ErrorCode::NA));
      }
    }
  }
  return laid;
}

// Stores the value (each array element in turn, or a copy of the one value) in every cell of the
// rectangle, row by row, as cells without formula, and marks them changed. Each row is charged to
// the work meter: false when the work must stop (the rows before it are stored).
bool store_rect(SheetCells& cells, CellSet& changed, const CellRect& rect, Value value, bool as_text) {
  const uint64_t cols = rect_cols(rect);
  if (rect_rows(rect) == 0 || cols == 0) return true;
  const bool spread = value.is_array();
  std::vector<Value> elements;
  if (spread) {
    elements = value.take_array();
  } else if (!as_text) {
    value = cell_entry_value(std::move(value));
  }
  std::vector<Value> row_values;
  row_values.reserve(cols);
  size_t next = 0;
  for (uint64_t r = rect.first_row; r <= rect.last_row; ++r) {
    if (work_must_stop(cols * kWorkUnitsPerCell)) return false;
    row_values.clear();
    for (uint64_t c = 0; c < cols; ++c) row_values.push_back(spread ? cell_entry_value(std::move(elements[next++])) : value);
    const auto row = static_cast<uint32_t>(r);
    for (const Value& v : row_values) check_scalar_cell_value(v);
    cells.store_row(row, rect.first_col, row_values);
    changed.insert_row_run(row, rect.first_col, static_cast<uint32_t>(cols));
  }
  return true;
}

// The steps of a block write, the undo point first.
Result<void> write_rect_steps(VmState& state, const SheetKey& key, std::string_view sheet, const CellRect& rect,
                              Value value, bool as_text) {
  push_undo_snapshot(state);
  // The rectangle and the spills it cleared are all that changes: a small write lets the
  // occupancy index look at those cells again instead of rebuilding.
  const uint64_t version_before = sheet_cells_version(state, key);
  std::vector<CellAddress> cleared;
  const auto not_empty = [](const Value& v) { return !v.is_empty(); };
  const bool values = value.is_array() ? std::any_of(value.as_array().begin(), value.as_array().end(), not_empty)
                                       : not_empty(value);
  if (auto r = settle_spills_in_rect(state, key, rect, values, cleared); !r) return r;
  drop_recalc_plan(state.workbook, key);
  auto cells = find_sheet_cells_for_noted_write(state, sheet);
  if (!cells) return fail(std::move(cells.error()));
  if (*cells == nullptr) return fail(msg_write_sheet_not_found(sheet));
  CellSet& changed = state.workbook.formula.changed_cells[key];
  if (!store_rect(**cells, changed, rect, std::move(value), as_text)) return fail(work_stop_message());
  drop_parsed_formulas(state, key, rect);
  for (const CellAddress& a : cleared) changed.insert(a.row, a.col);
  note_rect_written(state, key, version_before, **cells, rect, cleared);
  return {};
}

// The steps of a clear of the rectangle's cells, the undo point first.
Result<void> clear_rect_steps(VmState& state, const SheetKey& key, std::string_view sheet, const CellRect& rect) {
  push_undo_snapshot(state);
  std::vector<CellAddress> cleared;
  if (auto r = settle_spills_in_rect(state, key, rect, false, cleared); !r) return r;
  drop_recalc_plan(state.workbook, key);
  auto cells = find_sheet_cells_mut(state, sheet);
  if (!cells) return fail(std::move(cells.error()));
  if (*cells == nullptr) return fail(msg_write_sheet_not_found(sheet));

  // Only stored cells can change: the positions of the rectangle that hold nothing stay as they
  // are, so a clear of a whole sheet costs its stored cells, not its 17 billion positions.
  std::vector<CellAddress> removed;
  (*cells)->for_each_in_rect(rect, [&](uint32_t r, uint32_t c, const Value&, const std::string_view*) {
    removed.push_back({r, c});
  });
  // The cells found and their sort are charged before the sort, the erasures a few thousand at a
  // time: a clear of millions of cells stops near the deadline.
  if (work_must_stop(removed.size() * kWorkUnitsPerCell)) return fail(work_stop_message());
  std::sort(removed.begin(), removed.end(), [](const CellAddress& a, const CellAddress& b) {
    return a.row != b.row ? a.row < b.row : a.col < b.col;
  });
  constexpr size_t kClearChunk = 4096;
  for (size_t i = 0; i < removed.size(); ++i) {
    if (i % kClearChunk == 0 && work_must_stop(std::min(removed.size() - i, kClearChunk) * kWorkUnitsPerCell)) {
      return fail(work_stop_message());
    }
    (*cells)->erase(removed[i].row, removed[i].col);
  }
  drop_parsed_formulas(state, key, rect);
  if (!removed.empty() || !cleared.empty()) {
    CellSet& changed = state.workbook.formula.changed_cells[key];
    for (const CellAddress& a : removed) changed.insert(a.row, a.col);
    for (const CellAddress& a : cleared) changed.insert(a.row, a.col);
  }
  return drop_sheet_tiles(state.workbook, key);
}

}  // namespace

// A rectangle of the whole grid would otherwise be stored cell by cell until memory runs
// out, long before the budget is looked at after the statement. Without a budget, a write whose
// new cells could never fit in memory is refused as well: one allocation of their size is asked for
// (never touched, so it costs no memory) and given back at once.
Result<void> check_rect_cell_budget(const VmState& state, std::string_view key, const CellRect& rect) {
  const RectWriteCount count = count_rect_write(state, key, rect);
  if (count.added == 0) return {};
  if (const auto& max = state.budgets.max_cells; max) {
    if (count.total_after <= *max) return {};
    return fail(msg_cell_budget(count.total_after, *max));
  }
  if (count.added > std::numeric_limits<size_t>::max() / sizeof(Value)) return fail(kMsgOutOfMemory);
  // Called through a volatile pointer so that the allocation is really made.
  void* (*volatile allocate)(size_t) = std::malloc;
  void* probe = allocate(static_cast<size_t>(count.added) * sizeof(Value));
  if (probe == nullptr) return fail(kMsgOutOfMemory);
  std::free(probe);
  return {};
}


RectWriteCount count_rect_write(const VmState& state, std::string_view key, const CellRect& rect) {
  const uint64_t area = rect_cell_count(rect);
  uint64_t stored_inside = 0;
  if (auto it = state.workbook.sheets.find(key); it != state.workbook.sheets.end()) {
    it->second.for_each_in_rect(rect, [&](uint32_t, uint32_t, const Value&, const std::string_view*) {
      ++stored_inside;
    });
  }
  RectWriteCount count;
  count.added = area - stored_inside;
  const uint64_t total = total_stored_cells(state.workbook);
  count.total_after = count.added > std::numeric_limits<uint64_t>::max() - total
                          ? std::numeric_limits<uint64_t>::max()
                          : total + count.added;
  return count;
}

namespace {

// cell_value_shown over the formats of the cell's sheet, found once for a block.
Value shown_through(const SheetNumberFormats& formats, uint32_t row, uint32_t col, Value v) {
  if ((!v.is_float() && !v.is_integer()) || formats.empty()) return v;
  const std::string* code = formats.find(row, col);
  if (code == nullptr) return v;
  const double serial = v.is_integer() ? static_cast<double>(v.as_integer()) : v.as_float();
  // A Date holds whole days: a time of day stays the Double it is.
  if (serial != std::floor(serial) || serial < 0 || serial > 2958465) return v;
  auto format = parsed_number_format(*code, FormatDialect::Worksheet);
  if (!format || !number_format_is_date(**format)) return v;
  return Value::date(static_cast<int64_t>(serial));
}

}  // namespace

Value cell_value_shown(const WorkbookState& wb, std::string_view sheet_key, uint32_t row, uint32_t col, Value v) {
  if (!v.is_float() && !v.is_integer()) return v;
  return shown_through(SheetNumberFormats(wb, sheet_key), row, col, std::move(v));
}

void show_block_values(const WorkbookState& wb, std::string_view sheet_key, const CellRect& rect,
                       std::vector<Value>& values) {
  const SheetNumberFormats formats(wb, sheet_key);
  if (formats.empty()) return;
  const uint64_t cols = rect_cols(rect);
  for (size_t i = 0; i < values.size(); ++i) {
    const auto row = static_cast<uint32_t>(rect.first_row + i / cols);
    const auto col = static_cast<uint32_t>(rect.first_col + i % cols);
    values[i] = shown_through(formats, row, col, std::move(values[i]));
  }
}

Result<Value> range_value2_read(const VmState& state, const RangeRef& range) {
  auto value = range_value_read(state, range);
  if (!value) return value;
  const auto as_double = [](Value& v) {
    if (v.is_date()) v = Value::number(static_cast<double>(v.as_date()), kKindDouble);
  };
  if (value->is_array()) {
    std::vector<Value> items = value->take_array();
    for (Value& item : items) as_double(item);
    const Value grid = range_block_array(rect_rows(range.areas.front()), rect_cols(range.areas.front()), std::move(items));
    return grid;
  }
  if (value->is_vba_array()) {
    VbaArray array = value->take_vba_array();
    for (Value& item : array.elements) as_double(item);
    return Value::vba_array(std::move(array));
  }
  as_double(*value);
  return value;
}

Result<Value> range_value_read(const VmState& state, const RangeRef& range) {
  // A range of several areas reads as its first area, as Excel reads it.
  if (range.areas.empty()) return fail(kMsgMultiAreaRead);
  const CellRect& a = range.areas.front();
  // The key as stored in the reference, not lower-cased again.
  const SheetCells* cells = nullptr;
  if (auto it = state.workbook.sheets.find(range.sheet); it != state.workbook.sheets.end()) cells = &it->second;
  if (a.is_single_cell()) {
    if (cells == nullptr) return Value();
    return cell_value_shown(state.workbook, range.sheet, a.first_row, a.first_col,
                            cell_value_for_vba(cells->value_at(a.first_row, a.first_col)));
  }
  // The read becomes one array value: one beyond the element budget is refused before it is built.
  const uint64_t count = rect_cell_count(a);
  if (const auto& max = state.budgets.max_array_elements; max && count > *max) {
    return fail(msg_array_budget(count, *max));
  }
  auto values = sheet_rect_values(cells, a);
  if (!values) return fail(std::move(values.error()));
  show_block_values(state.workbook, range.sheet, a, *values);
  return range_block_array(rect_rows(a), rect_cols(a), std::move(*values));
}

Result<Value> range_formula_read(const VmState& state, const RangeRef& range) {
  if (range.areas.size() != 1) return fail(kMsgMultiAreaRead);
  const CellRect& a = range.areas.front();
  const SheetCells* cells = nullptr;
  if (auto it = state.workbook.sheets.find(range.sheet); it != state.workbook.sheets.end()) cells = &it->second;
  // Formula is always a text, as in VBA: a constant's is the value as typed ("5", "TRUE"), an
  // empty cell's "".
  auto formula_or_value = [&](uint32_t row, uint32_t col) {
    if (cells == nullptr) return Value::str("");
    if (auto text = cells->formula_at(row, col)) return Value::str(*text);
    const Value held = cells->value_at(row, col);
    return held.is_str() ? held : Value::str(formula_value_to_text(held));
  };
  if (a.is_single_cell()) return formula_or_value(a.first_row, a.first_col);
  const uint64_t count = rect_cell_count(a);
  if (const auto& max = state.budgets.max_array_elements; max && count > *max) {
    return fail(msg_array_budget(count, *max));
  }
  auto values = sheet_rect_values(cells, a);
  if (!values) return fail(std::move(values.error()));
  for (Value& v : *values) {
    if (!v.is_str()) v = Value::str(formula_value_to_text(v));
  }
  if (cells != nullptr && cells->formula_count() != 0) {
    const uint64_t cols = rect_cols(a);
    cells->for_each_in_rect(a, [&](uint32_t r, uint32_t c, const Value&, const std::string_view* text) {
      if (text != nullptr) (*values)[(r - a.first_row) * cols + (c - a.first_col)] = Value::str(*text);
    });
  }
  return range_block_array(rect_rows(a), rect_cols(a), std::move(*values));
}

namespace {

// What a cell shows: its value through its number format (General when it has none; a Date
// written by a macro shows as the short date a cell gets for it), on the workbook's date system.
// A date the format cannot show fills the cell with "#", as a worksheet does.
std::string cell_shown_text(const Value& v, const std::string* code, DateSystem dates) {
  constexpr std::string_view kUnshowable = "########";
  if (v.is_empty() || v.is_error() || v.is_boolean() || v.is_array() || v.is_record()) return formula_value_to_text(v);
  const std::string_view used = code != nullptr ? std::string_view(*code) : v.is_date() ? "m/d/yyyy" : "General";
  auto parsed = parsed_number_format(used, FormatDialect::Worksheet);
  if (!parsed) parsed = parsed_number_format("General", FormatDialect::Worksheet);
  std::string out;
  if (v.is_str()) {
    append_formatted_text(out, **parsed, v.as_str());
    return out;
  }
  auto number = formula_value_to_number(v);
  if (!number || !append_formatted_number(out, **parsed, *number, dates)) return std::string(kUnshowable);
  return out;
}

}  // namespace

Result<Value> range_text_read(const VmState& state, const RangeRef& range) {
  const SheetCells* cells = nullptr;
  if (auto it = state.workbook.sheets.find(range.sheet); it != state.workbook.sheets.end()) cells = &it->second;
  const SheetNumberFormats formats(state.workbook, range.sheet);
  const DateSystem dates = state.flags.workbook_date1904 ? DateSystem::Excel1904 : DateSystem::Excel1900;
  auto shown = [&](uint32_t row, uint32_t col, const Value& v) { return cell_shown_text(v, formats.find(row, col), dates); };
  std::optional<std::string> common;
  bool differ = false;
  for (const CellRect& area : range.areas) {
    // Every position counts, the empty ones showing "": stored cells alone cannot tell whether
    // an empty position is among them.
    const bool has_gap = cells == nullptr || count_rect_write(state, range.sheet, area).added != 0;
    if (has_gap) {
      if (common && !common->empty()) differ = true;
      if (!common) common = std::string();
    }
    if (cells == nullptr) continue;
    cells->for_each_in_rect(area, [&](uint32_t row, uint32_t col, const Value& v, const std::string_view*) {
      std::string text = shown(row, col, v);
      if (!common) {
        common = std::move(text);
      } else if (*common != text) {
        differ = true;
      }
    });
  }
  if (differ) return Value::null();
  return Value::str(common ? *common : std::string());
}

Result<Value> range_property_value(const VmState& state, const RangeRef& range, RangeReadProperty property) {
  switch (property) {
    case RangeReadProperty::Value:
      return range_value_read(state, range);
    case RangeReadProperty::Formula:
      return range_formula_read(state, range);
    case RangeReadProperty::Text:
      return range_text_read(state, range);
    case RangeReadProperty::Count: {
      uint64_t count = 0;
      for (const CellRect& area : range.areas) count += rect_cell_count(area);
      // Count is a Long: the cells of a whole sheet (or of many of its columns) overflow it.
      if (count > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return fail(kMsgOverflow);
      return Value::integer(static_cast<int64_t>(count));
    }
  }
  return Value::empty();
}

bool is_formula_entry(const Value& value) { return value.is_str() && value.as_str().size() > 1 && value.as_str()[0] == '='; }

namespace {

// A whole number stays whole, as a whole number written by the macro is.
Value entered_number(double number) {
  constexpr double kExact = 9007199254740992.0;  // 2^53
  if (number == std::trunc(number) && std::fabs(number) < kExact) return Value::integer(static_cast<int64_t>(number));
  return Value::number(number);
}

}  // namespace

namespace {

// The format Excel gives a cell a text with a time of day is entered in: the time as written (its
// seconds, its AM/PM), after the date when there is one. Empty for a text the entry does not read
// as a time.
std::string_view entered_time_format(std::string_view text) {
  if (text.find(':') == std::string_view::npos || text.front() == '\'') return {};
  const std::optional<SheetDateTime> read = read_sheet_date_time(text);
  if (!read || !read->time) return {};
  if (read->date) return default_date_format_code(DateFormatKind::DateTime);
  const bool seconds = std::count(text.begin(), text.end(), ':') > 1;
  std::string lower = ascii_lower(text);
  while (!lower.empty() && lower.back() == ' ') lower.pop_back();
  const bool half_day = lower.ends_with("am") || lower.ends_with("pm") || lower.ends_with(" a") ||
                        lower.ends_with(" p") || lower.ends_with("0a") || lower.ends_with("0p");
  if (half_day) return seconds ? "h:mm:ss AM/PM" : "h:mm AM/PM";
  return seconds ? "h:mm:ss" : "h:mm";
}

}  // namespace

std::string_view cell_entry_format(const Value& value) {
  // A Date written to a cell shows as a date, as Excel formats a cell a date is entered in.
  if (value.is_date()) return default_date_format_code(DateFormatKind::Date);
  if (!value.is_str()) return {};
  const std::string_view text = value.as_str();
  if (entry_number(text)) return {};
  if (auto entry = formatted_entry(text)) return entry->second;
  // A time of day ("3:30", "3:30:15 PM", "1/15/2024 3:30") shows as one.
  if (const std::string_view time = entered_time_format(text); !time.empty()) return time;
  // A text the entry reads as a date ("1/15/2024", "15-Jan-2024") shows as one.
  if (!text.empty() && text.front() != '\'' && cell_entry_value(value).is_date()) return default_date_format_code(DateFormatKind::Date);
  return {};
}

Result<void> apply_entry_format(VmState& state, std::string_view sheet_key, const CellRect& rect,
                                std::string_view format) {
  if (format.empty()) return {};
  // A format the cell already has (other than General) stays, as Excel keeps it on entry; so does
  // the one it takes from its row or column.
  if (const std::string* code = SheetNumberFormats(state.workbook, sheet_key).find(rect.first_row, rect.first_col);
      code != nullptr && !ascii_same(*code, "General")) {
    return {};
  }
  return set_number_format_codes(state.workbook, sheet_key, rect, format);
}

bool cell_takes_text(const VmState& state, std::string_view sheet_key, uint32_t row, uint32_t col) {
  const std::string* code = SheetNumberFormats(state.workbook, sheet_key).find(row, col);
  return code != nullptr && *code == "@";
}

Value cell_entry_value(Value value) {
  if (!value.is_str()) return value;
  const std::string_view text = value.as_str();
  // An empty text leaves the cell empty, as Excel stores it (IsEmpty is True afterwards).
  if (text.empty()) return Value::empty();
  // A leading apostrophe keeps the rest as text, as typing it into the cell does.
  if (text.front() == '\'') return Value::str(text.substr(1));
  // An error's text (#N/A, #DIV/0!) is that error value.
  if (text.front() == '#') {
    if (auto code = parse_error_literal(text)) return Value::error(*code);
  }
  if (auto number = entry_number(text)) return entered_number(*number);
  if (auto entry = formatted_entry(text)) return entered_number(entry->first);
  if (ascii_same(text, "TRUE")) return Value::boolean(true);
  if (ascii_same(text, "FALSE")) return Value::boolean(false);
  // A mixed fraction ("3 1/2", "-1 1/4"), which the worksheet's reader of typed numbers takes
  // before the date forms that would read its three numbers as a date.
  if (text.find('/') != std::string_view::npos && text.find(' ') != std::string_view::npos) {
    if (auto number = read_number_text(text)) {
      const auto read = read_sheet_date_time(text);
      double as_date = read ? static_cast<double>(read->date.value_or(0)) + read->time.value_or(0.0) : -1;
      if (read && thread_date1904()) as_date -= static_cast<double>(kDays1900To1904);
      if (!read || *number != as_date) return entered_number(*number);
    }
  }
  if (auto serial = parse_date_text(text)) {
    if (*serial == std::floor(*serial)) return Value::date(static_cast<int64_t>(*serial));
    return Value::number(*serial);
  }
  // A day and a month of the current year ("1/2", "Jan 2"), as the worksheet's reader takes them:
  // two words before any time, the other date forms being parse_date_text's.
  size_t words = 0;
  for (size_t i = 0; i < text.size() && text[i] != ':'; ++i) {
    const bool separator = std::string_view(" \t,-/").find(text[i]) != std::string_view::npos;
    if (!separator && (i == 0 || std::string_view(" \t,-/").find(text[i - 1]) != std::string_view::npos)) ++words;
  }
  if (auto read = words == 2 || (words == 3 && text.find(':') != std::string_view::npos) ? read_sheet_date_time(text)
                                                                                          : std::nullopt;
      read && read->date) {
    if (!read->time) return Value::date(*read->date);
    return Value::number(static_cast<double>(*read->date) + *read->time);
  }
  return value;
}

Value range_block_array(uint64_t rows, uint64_t cols, std::vector<Value> values) {
  VbaArray block;
  block.bounds = {ArrayBound{1, static_cast<int64_t>(rows)}, ArrayBound{1, static_cast<int64_t>(cols)}};
  block.elements = std::move(values);
  for (Value& v : block.elements) v = cell_value_for_vba(std::move(v));
  return Value::vba_array(std::move(block));
}

Result<void> range_value_write(VmState& state, const RangeRef& range, bool formula, Value value, bool spills) {
  if (range.areas.empty()) return fail(kMsgMultiAreaWrite);
  if (range.areas.size() > 1) {
    // Each area takes the value as a range of its own. A formula would have its relative
    // references moved across the areas as well, which is not modelled: refused before any write.
    if (is_formula_entry(value)) return fail(kMsgMultiAreaFormula);
    if (auto r = check_protection(state, range.sheet); !r) return r;
    for (const CellRect& area : range.areas) {
      if (auto r = range_value_write(state, RangeRef{range.sheet, {area}}, formula, value, spills); !r) return r;
    }
    return {};
  }
  if (auto r = check_protection(state, range.sheet); !r) return r;
  const CellRect& area = range.areas.front();
  // A text that is no formula given as .Formula is entered as typed, as .Value takes it
  // (.Formula = "25%" is 0.25, .Formula = "abc" the text).
  if (!formula || (value.is_str() && !is_formula_entry(value))) {
    return range_write_array(state, range.sheet, area, std::move(value));
  }

  const std::string text = vba_value_to_text(value);
  const SheetKey key = sheet_key_of(range.sheet);
  if (auto r = check_rect_cell_budget(state, key, area); !r) return r;

  // Each cell is written as a formula of the active sheet, so the range's sheet is made active for
  // the duration; the per-cell Worksheet_Change hand-offs are held back and one is made for the
  // whole rectangle.
  const SheetKey previous = state.workbook.active_sheet;
  ++state.run.change_event_suppression;
  auto restore = [&] {
    state.workbook.active_sheet = previous;
    state.flags.occupancy_index_stale = true;
  };
  Result<void> written;
  {
    // The rectangle is one statement: memory running out at any cell takes back the cells before
    // it too. A cell refused with a message keeps the cells written before it. One cell needs no
    // guard beyond its write's own.
    std::optional<CellEditRollback> rollback;
    try {
      if (!area.is_single_cell()) rollback.emplace(state, key);
      // Inside the try: memory running out while the sheet is made active brings the previous back.
      written = activate_sheet(state, key);
      // As Excel fills a block: each cell's relative references move by its distance from the
      // block's first cell (Range("B1:B3").Formula = "=A1*2" gives =A2*2 in B2). A formula with
      // none to move, or one that does not parse, is entered as written everywhere.
      bool moves = !area.is_single_cell();
      std::string moved_text;
      for (uint64_t r = area.first_row; r <= area.last_row && written; ++r) {
        for (uint64_t c = area.first_col; c <= area.last_col && written; ++c) {
          const std::string* cell_text = &text;
          if (moves && (r != area.first_row || c != area.first_col)) {
            auto moved = rewrite_formula_offset(text, static_cast<int64_t>(r - area.first_row),
                                                static_cast<int64_t>(c - area.first_col), kMaxSheetRows, kMaxSheetCols);
            if (moved && *moved) {
              moved_text = formula_text_starts_with_equals(text) ? "=" + **moved : std::move(**moved);
              cell_text = &moved_text;
            } else if (!moved) {
              moves = false;
            }
          }
          written = set_active_cell_formula(state, static_cast<uint32_t>(r), static_cast<uint32_t>(c), *cell_text,
                                            spills ? FormulaEntryKind::Spilling : FormulaEntryKind::OneCell);
        }
        if (written && work_must_stop(rect_cols(area) * kWorkUnitsPerCell)) written = fail(work_stop_message());
      }
      // A deadline or cancellation takes the whole rectangle back: it is one statement.
      if (rollback && (written || !work_stopped())) rollback->commit();
    } catch (const std::bad_alloc&) {
      written = fail(kMsgOutOfMemory);
    }
  }
  --state.run.change_event_suppression;
  if (!written) {
    restore();
    return written;
  }
  Result<void> queued;
  try {
    queued = engine_hooks().queue_worksheet_change(state, key, area);
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return queued;
}

Result<void> range_write_array(VmState& state, std::string_view sheet, const CellRect& rect, Value value) {
  const bool as_text = value.is_str() && cell_takes_text(state, sheet_key_of(sheet), rect.first_row, rect.first_col);
  if (!as_text && is_formula_entry(value)) {
    return range_value_write(state, RangeRef{sheet_key_of(sheet), {rect}}, true, std::move(value));
  }
  if (auto r = check_protection(state, sheet); !r) return r;
  if (auto r = check_value_budgets(state, value); !r) return r;
  if (auto r = check_cell_text_fits(value); !r) return r;
  // A record (a user-defined type) has no cell value either: VBA refuses to turn one into a Variant.
  if (value.is_record()) [[unlikely]] return fail(kMsgTypeMismatch);
  const bool spread = value.is_array() || value.is_vba_array();
  std::optional<ArrayShape> shape;
  if (spread) {
    auto found = array_shape(value);
    if (!found) return fail(std::move(found.error()));
    shape = *found;
    for (const Value& element : value.is_array() ? value.as_array() : value.as_vba_array().elements) {
      if (auto r = check_value_budgets(state, element); !r) return r;
      // A cell holds one value: an array among the elements (Array(Array(1, 2), 3)) has no cell
      // to go to, and is refused before anything is written.
      if (element.is_array() || element.is_vba_array() || element.is_record()) return fail(kMsgTypeMismatch);
    }
  }
  const SheetKey key = sheet_key_of(sheet);
  if (auto r = check_rect_cell_budget(state, key, rect); !r) return r;
  // A text the entry reads with a format (25%, 1,234, $5) gives the cells that format too.
  const std::string entry_format(spread || as_text ? std::string_view() : cell_entry_format(value));

  engine_hooks().trace_cell_change(
      state, fmt::format("{}!R{}C{}:R{}C{}", key, rect.first_row, rect.first_col, rect.last_row, rect.last_col));
  // The budget check above bounds the rectangle only while a cell budget is set; without one a
  // write larger than memory comes back as a failure with the content as it was before the write,
  // spills it cleared and its undo point included. A failure with a message keeps what was done
  // before it, as a cell write does.
  CellEditRollback rollback(state, key);
  Result<void> written;
  try {
    if (shape) value = Value::array(lay_array_over(std::move(value), *shape, rect_rows(rect), rect_cols(rect)));
    written = write_rect_steps(state, key, sheet, rect, std::move(value), as_text);
  } catch (const std::bad_alloc&) {
    return fail(kMsgOutOfMemory);
  }
  // A deadline or cancellation reached halfway takes the block back, as memory running out does.
  if (!written && work_stopped()) return written;
  rollback.commit();
  if (!written) return written;
  if (auto formatted = apply_entry_format(state, key, rect, entry_format); !formatted) return formatted;
  set_noted_write_flags(state);
  return engine_hooks().queue_worksheet_change(state, key, rect);
}

Result<void> range_clear_areas(VmState& state, const RangeRef& range, bool contents_only) {
  for (const CellRect& area : range.areas) {
    if (auto r = range_clear(state, range.sheet, area, contents_only); !r) return r;
  }
  return {};
}

Result<void> range_clear(VmState& state, std::string_view sheet, const CellRect& rect, bool contents_only) {
  if (auto r = check_protection(state, sheet); !r) return r;
  const SheetKey key = sheet_key_of(sheet);
  {
    // Memory running out at any step puts the cells, the spills and the undo point back; another
    // failure with a message keeps what was done before it, as a cell write does.
    CellEditRollback rollback(state, key);
    Result<void> cleared_cells = clear_rect_steps(state, key, sheet, rect);
    // A deadline or cancellation reached halfway takes the clear back whole.
    if (!cleared_cells && work_stopped()) return cleared_cells;
    rollback.commit();
    if (!cleared_cells) return cleared_cells;
  }
  set_write_flags(state);

  // Erasing from these maps allocates nothing, so past this point the clear cannot fail halfway.
  if (!contents_only) {
    WorkbookState& wb = state.workbook;
    erase_cells_in_rect(wb.resolved_number_formats, key, rect);
    erase_cells_in_rect(wb.number_format_edits, key, rect);
    erase_cells_in_rect(wb.cell_style_indexes, key, rect);
    erase_cells_in_rect(wb.style_copies, key, rect);
    erase_cells_in_rect(wb.cell_style_overrides, key, rect);
    erase_cells_in_rect(wb.comment_cells, key, rect);
    // Whole lines lose their default styles too, so cells made there later are plain again (the
    // whole sheet both its columns' and its rows').
    const auto forget_defaults = [&](PerSheet<FlatMap<uint32_t, StyleOverride>>& defaults, uint32_t first,
                                     uint32_t last) {
      const auto it = defaults.find(key);
      if (it == defaults.end()) return;
      for (auto line = it->second.begin(); line != it->second.end();) {
        if (line->first >= first && line->first <= last) {
          it->second.erase(line++);
        } else {
          ++line;
        }
      }
    };
    if (rect.first_row == 1 && rect.last_row >= kMaxSheetRows) {
      forget_defaults(wb.column_default_styles, rect.first_col, rect.last_col);
    }
    if (rect.first_col == 1 && rect.last_col >= kMaxSheetCols) {
      forget_defaults(wb.row_default_styles, rect.first_row, rect.last_row);
    }
  }
  return engine_hooks().queue_worksheet_change(state, key, rect);
}

}  // namespace vorpane
