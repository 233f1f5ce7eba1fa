/*
 * Stores filter criteria for a sheet's own autofilter and for its tables, and works out which data
 * rows they hide. A setter opens a rollback, changes the criteria, re-evaluates the rows and
 * commits last, so an early return leaves the edit uncommitted. Both kinds of filter end in
 * reapply_autofilter_hide_state, which first derives the Top10 thresholds from whole columns and
 * then tests each row against all criteria. The first row of a filter's ref is the header and is
 * never tested.
 */
#include "vm/workbook_ops/autofilters.h"

#include "formula/criteria.h"
#include "types/unicode_case.h"
#include "vm/engine/vba_conversions.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/edit_history.h"
#include "workbook/grid_limits.h"
#include "workbook/hidden_lines.h"
#include "workbook/row_visibility.h"
#include "workbook/sheet_registry.h"
#include "workbook/tables.h"

#include "types/flat_map.h"
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <optional>
#include <type_traits>
#include <variant>

namespace vorpane {
namespace {

// Comparisons by name, with the operator a user writes for each; a name not listed makes the
// comparison false.
struct CustomOperator {
  std::string_view name;
  std::string_view symbol;
  // Receives the ordering of the cell against the filter value, in that order. An unordered
  // result, which NaN produces, satisfies only notEqual.
  bool (*holds)(std::partial_ordering);
};
constexpr CustomOperator kCustomOperators[] = {
    {"equal", "=", [](std::partial_ordering o) { return o == 0; }},
    {"notEqual", "<>", [](std::partial_ordering o) { return o != 0; }},
    {"lessThan", "<", [](std::partial_ordering o) { return o < 0; }},
    {"greaterThan", ">", [](std::partial_ordering o) { return o > 0; }},
    {"lessThanOrEqual", "<=", [](std::partial_ordering o) { return o <= 0; }},
    {"greaterThanOrEqual", ">=", [](std::partial_ordering o) { return o >= 0; }},
};

// Turns a failed conversion into an empty optional, so that callers treat a value that is no
// number as a cell failing the criterion, not as an error.
std::optional<double> autofilter_cell_number(const Value& v) {
  Result<double> n = vba_value_to_number(v);
  if (!n) return std::nullopt;
  return *n;
}

// Top10 keeps k of n numbers: `val` items, or `val` percent of n rounded up; truncated to a whole
// number (negative and NaN give 0, huge values saturate), at least 1 and at most n.
size_t top10_count(const Top10Criteria& c, size_t n) {
  // The percentage is rounded up before truncation: 25 percent of 10 numbers is 2.5 and keeps 3,
  // while a plain count of 2.5 keeps 2.
  double k = c.percent ? std::ceil(static_cast<double>(n) * c.val / 100.0) : c.val;
  size_t whole = 0;
  // Comparing with n before the cast keeps huge values out of an undefined conversion, and NaN
  // fails the first test. The clamp below needs n to be at least 1, which the caller ensures by
  // skipping empty lists.
  if (k >= 1.0) whole = k >= static_cast<double>(n) ? n : static_cast<size_t>(k);
  return std::clamp<size_t>(whole, 1, n);
}

// The last data row an evaluation walks: a ref may reach past the grid, whose rows hold no cells.
uint32_t last_data_row(const CellRect& ref) { return std::min(ref.last_row, kMaxSheetRows); }

// The thresholds of the Top10 columns, by offset; a later column with the same offset wins.
FlatMap<uint32_t, double> top_n_select(const SheetCells* cells, const CellRect& ref,
                                                   const std::vector<FilterColumn>& columns) {
  FlatMap<uint32_t, double> thresholds;
  for (const FilterColumn& column : columns) {
    const auto* top = std::get_if<Top10Criteria>(&column.criteria);
    if (top == nullptr) continue;
    // NaN (a text cell reading "NaN" converts to it) has no place in a ranking: it is left out here
    // and fails its row.
    std::vector<double> numbers;
    // Computed in 64 bits so that a large offset cannot wrap round to a column near the left edge.
    const uint64_t col = uint64_t{ref.first_col} + column.col_offset;
    const uint32_t last_row = last_data_row(ref);
    if (cells != nullptr && col <= std::numeric_limits<uint32_t>::max()) {
      // Starts below the header. The 64-bit counter keeps first_row + 1 from wrapping to 0 at the
      // largest 32-bit row.
      for (uint64_t row = uint64_t{ref.first_row} + 1; row <= last_row; ++row) {
        const Value* v = cells->find_value(static_cast<uint32_t>(row), static_cast<uint32_t>(col));
        // A cell that is not stored counts as Empty and so enters the ranking as 0, just as it
        // does when its row is tested.
        const std::optional<double> n = autofilter_cell_number(v != nullptr ? *v : Value());
        if (n && !std::isnan(*n)) numbers.push_back(*n);
      }
    } else if (last_row > ref.first_row) {
      // No stored cells: every data cell is Empty, which converts to 0.
      numbers.assign(last_row - ref.first_row, 0.0);
    }
    if (numbers.empty()) {
      // Removes the threshold of an earlier column with the same offset, so that the later column
      // wins even when it has nothing to rank.
      thresholds.erase(column.col_offset);
      continue;
    }
    std::sort(numbers.begin(), numbers.end());
    const size_t n = numbers.size();
    const size_t k = top10_count(*top, n);
    // The list is ascending, so the k-th largest number is at n - k and the k-th smallest at k -
    // 1. For 1, 3, 5, 7, 9 and k = 2 the top threshold is 7 and the bottom one 3. Cells equal to
    // the threshold pass too, so ties can keep more than k rows.
    thresholds.insert_or_assign(column.col_offset, top->top ? numbers[n - k] : numbers[k - 1]);
  }
  return thresholds;
}

struct CivilDateTime {
  int64_t year = 0;
  int64_t month = 0;
  int64_t day = 0;
  int64_t hour = 0;
  int64_t minute = 0;
  int64_t second = 0;
};

// Days since 1970-01-01 to a Gregorian date.
void civil_from_days(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
  // Moves day zero to 0000-03-01. Counting years from March puts the leap day at the end of a
  // year, which keeps the month arithmetic regular.
  z += 719468;
  // Picks the 400-year cycle of 146097 days. The adjustment for negative values makes the division
  // round down, so the day within the cycle stays between 0 and 146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing by 365. For 1970-01-01 the day of the cycle is 135080,
  // and (135080 - 92 + 3 - 0) / 365 gives year 369 of the cycle that starts at 1600.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and five of them span 153 days. Day 306 of such a year gives
  // 1532 / 153 = 10, which is January, and the last line adds 1 to the year for January and
  // February.
  const int64_t mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

// The date and time of a day serial: day 1 is 1900-01-01, serials above 60 count one day less (60
// and 61 are both 1900-03-01), serials below 1 are day 0 or less of January 1900. Nothing for
// numbers too large to be a day count.
std::optional<CivilDateTime> serial_date_time(double number) {
  constexpr double kMaxSerial = 1e12;
  // The bound also keeps the cast to a 64-bit integer within range.
  if (!std::isfinite(number) || std::fabs(number) > kMaxSerial) return std::nullopt;
  const double floor_serial = std::floor(number);
  int64_t serial = static_cast<int64_t>(floor_serial);
  CivilDateTime out;
  // Closes the gap of the nonexistent 1900-02-29 in day serials: 61 becomes 60, which lies 59 days
  // after 1900-01-01 and is therefore March 1.
  if (serial > 60) --serial;
  if (serial < 1) {
    out.year = 1900;
    out.month = 1;
    out.day = serial;
  } else {
    constexpr int64_t kDays1900To1970 = 25567;  // 1900-01-01 as days since 1970-01-01, negated
    civil_from_days(serial - 1 - kDays1900To1970, out.year, out.month, out.day);
  }
  const int64_t seconds = static_cast<int64_t>(std::round((number - floor_serial) * 86400.0));
  out.hour = seconds / 3600;
  out.minute = seconds % 3600 / 60;
  out.second = seconds % 60;
  return out;
}

bool date_item_matches(const DateGroupItem& item, const CivilDateTime& t) {
  // A field the item leaves unset matches anything, so an item with only year 2024 and month 3
  // accepts every moment of March 2024.
  auto field = [](const auto& want, int64_t have) { return !want || static_cast<int64_t>(*want) == have; };
  return field(item.year, t.year) && field(item.month, t.month) && field(item.day, t.day) &&
         field(item.hour, t.hour) && field(item.minute, t.minute) && field(item.second, t.second);
}

bool item_has_no_fields(const DateGroupItem& item) {
  return !item.year && !item.month && !item.day && !item.hour && !item.minute && !item.second;
}

// Whether one cell passes one column's criterion.
bool criterion_passes(const FilterColumn& column, const Value& v,
                      const FlatMap<uint32_t, double>& thresholds) {
  return std::visit(
      [&](const auto& c) -> bool {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, ValuesCriteria>) {
          const std::string text = vba_value_to_text(v);
          // The converted text must equal a listed value exactly, including case, unlike the
          // custom comparisons.
          return std::find(c.values.begin(), c.values.end(), text) != c.values.end();
        } else if constexpr (std::is_same_v<C, BlankCriteria>) {
          // A cell holding an empty text counts as blank, not just one with no value.
          return v.is_empty() || vba_value_to_text(v).empty();
        } else if constexpr (std::is_same_v<C, CustomCriteria>) {
          const bool first = custom_filter_matches(v, c.op, c.value);
          // The second condition counts only when both its operator and its value are present;
          // otherwise the first decides alone.
          if (!c.op2 || !c.value2) return first;
          const bool second = custom_filter_matches(v, *c.op2, *c.value2);
          return c.and_ ? (first && second) : (first || second);
        } else if constexpr (std::is_same_v<C, Top10Criteria>) {
          const std::optional<double> n = autofilter_cell_number(v);
          auto t = thresholds.find(column.col_offset);
          // A missing threshold means the column had no numbers to rank, so no row passes.
          if (!n || std::isnan(*n) || t == thresholds.end()) return false;
          return c.top ? *n >= t->second : *n <= t->second;
        } else {
          const std::optional<double> n = autofilter_cell_number(v);
          if (!n) return false;
          // A serial that is no day (NaN, infinite, out of range) has no date fields: only an item
          // that asks for none matches it.
          const std::optional<CivilDateTime> when = serial_date_time(*n);
          // One matching item is enough, and a criterion without items passes no row.
          return std::any_of(c.items.begin(), c.items.end(), [&](const DateGroupItem& item) {
            return when ? date_item_matches(item, *when) : item_has_no_fields(item);
          });
        }
      },
      column.criteria);
}


// Records edits to a sheet's own autofilter; table filters append to the table's `pending_edits`
// instead.
void mark_changed(VmState& state, std::string_view sheet_key) {
  state.workbook.autofilter_changed_sheets.insert(std::string(sheet_key));
}

// The criteria go to the first column with the offset (which then counts as edited), else to a
// new column at the end of the list.
void put_filter_column(std::vector<FilterColumn>& columns, uint32_t col_offset, FilterCriteria criteria) {
  auto column = std::find_if(columns.begin(), columns.end(),
                             [&](const FilterColumn& c) { return c.col_offset == col_offset; });
  if (column != columns.end()) {
    column->criteria = std::move(criteria);
    // The stored source XML is dropped because it describes the criteria that have just been
    // replaced.
    column->source_xml.reset();
    column->offset_changed = false;
  } else {
    columns.push_back(FilterColumn{std::nullopt, std::move(criteria), col_offset, false, true, false});
  }
}

// The table of the sheet called `name`, checked to have an autofilter.
Result<FoundTable> find_filtered_table(VmState& state, std::string_view sheet_key, std::string_view name) {
  Result<FoundTable> found = find_sheet_table(state.workbook, sheet_key, name);
  if (!found) return found;
  // The setters read `auto_filter_ref` without another check, so a table that lacks one must be
  // refused here.
  if (!found->table().auto_filter_ref) return fail(msg_table_has_no_autofilter(name));
  return found;
}

}  // namespace

EditRollback filter_rollback(VmState& state, std::string_view sheet_key) {
  WorkbookState& wb = state.workbook;
  // Names the three maps a filter edit can touch: sheet autofilters, tables with their criteria,
  // and the hidden rows that follow from both.
  return EditRollback(state, sheet_key, kKeepSheetRecords, {&wb.autofilters, &wb.sheet_tables, &wb.hidden_intervals});
}

std::string msg_no_autofilter(std::string_view sheet_key) {
  return fmt::format("sheet '{}' has no autofilter", sheet_key);
}

std::string msg_table_has_no_autofilter(std::string_view table) {
  return fmt::format("Table '{}' has no autoFilter", table);
}

// Accepts the name or the symbol and returns the name, so "<>" gives "notEqual".
// custom_filter_matches knows only names, so symbols must pass through here first. Matching is
// exact, including case.
std::optional<std::string_view> custom_filter_operator_name(std::string_view given) {
  for (const CustomOperator& o : kCustomOperators) {
    if (given == o.name || given == o.symbol) return o.name;
  }
  return std::nullopt;
}

// Compares as numbers when both sides are numeric and otherwise as text. Under greaterThan "5",
// the number 10 passes because 10 > 5, although the text "10" would sort before "5".
bool custom_filter_matches(const Value& cell, std::string_view op, std::string_view value) {
  const CustomOperator* found = nullptr;
  for (const CustomOperator& o : kCustomOperators) {
    if (o.name == op) found = &o;
  }
  if (found == nullptr) return false;
  // For a blank cell, equal passes only against the empty text and notEqual only against any other
  // text; the ordering operators fail.
  const bool equality = found->name == "equal" || found->name == "notEqual";
  // A blank cell is neither a number nor a text to compare: it equals only the empty text.
  if (cell.is_empty()) return equality && (value.empty() == (found->name == "equal"));
  // A text cell is never taken as a number, even if it reads "10". Against a numeric filter value
  // it can only be tested by = and <>, on its text.
  const std::optional<double> cell_number = cell.is_str() ? std::nullopt : autofilter_cell_number(cell);
  const Result<double> filter_number = vba_value_to_number(Value::str(value));
  if (cell_number && filter_number) return found->holds(*cell_number <=> *filter_number);
  // A number compared with a text, or a text with a number, is never equal nor in order.
  if (!equality && (cell_number.has_value() != filter_number.has_value())) return false;
  // Texts compare without regard to case; = and <> take the wildcards * and ?.
  const std::string text = unicode_to_upper(vba_value_to_text(cell));
  const std::string wanted = unicode_to_upper(value);
  // The comparison with the name inverts the match for notEqual: "Apple" matches "a*" after
  // uppercasing, so it passes equal and fails notEqual.
  if (equality) return wildcard_match(text, wanted) == (found->name == "equal");
  return found->holds(std::string_view(text).compare(wanted) <=> 0);
}

// The pointer leads into the workbook's map, so it must not be used after the sheet's entry is
// erased.
const AutoFilter* sheet_autofilter(const VmState& state, std::string_view sheet_key) {
  auto it = state.workbook.autofilters.find(sheet_key);
  return it == state.workbook.autofilters.end() ? nullptr : &it->second;
}

std::vector<std::pair<uint32_t, uint32_t>> filtered_out_rows(const VmState& state, std::string_view sheet_key) {
  return filtered_out_row_intervals(state.workbook, sheet_key);
}

void add_sheet_autofilter(VmState& state, std::string_view sheet_key, const CellRect& ref) {
  EditRollback rollback = filter_rollback(state, sheet_key);
  // Replaces any existing filter with an empty column list. No re-evaluation follows, so rows
  // hidden by the old criteria keep their state.
  state.workbook.autofilters.insert_or_assign(std::string(sheet_key), AutoFilter{ref, {}});
  mark_changed(state, sheet_key);
  rollback.commit();
}

void remove_sheet_autofilter(VmState& state, std::string_view sheet_key) {
  if (!state.workbook.autofilters.contains(sheet_key)) return;
  EditRollback rollback = filter_rollback(state, sheet_key);
  auto it = state.workbook.autofilters.find(sheet_key);
  if (it == state.workbook.autofilters.end()) return;
  // Copied because the erase below destroys the entry, while the row range is still needed.
  const CellRect ref = it->second.ref;
  state.workbook.autofilters.erase(it);
  if (const uint32_t last_row = last_data_row(ref); last_row > ref.first_row) {
    // Passes false for every data row of the old range, whichever criterion had hidden it. A range
    // from row 1 to row 4 clears three flags, starting at row 2.
    set_row_hidden_flags(state.workbook, sheet_key, ref.first_row + 1, std::vector<bool>(last_row - ref.first_row, false));
  }
  mark_changed(state, sheet_key);
  rollback.commit();
}

Result<void> set_autofilter_column_filter(VmState& state, std::string_view sheet_key, uint32_t col_offset,
                                          FilterCriteria criteria) {
  EditRollback rollback = filter_rollback(state, sheet_key);
  auto it = state.workbook.autofilters.find(sheet_key);
  if (it == state.workbook.autofilters.end()) return fail(msg_no_autofilter(sheet_key));
  AutoFilter& filter = it->second;
  // Signed 64-bit arithmetic keeps a reversed ref from wrapping; its negative span rejects every
  // offset. Columns 2 to 5 give a span of 3, so offsets 0 to 3 are accepted and the message speaks
  // of 4 columns.
  const int64_t span = int64_t{filter.ref.last_col} - filter.ref.first_col;
  if (int64_t{col_offset} > span) {
    return fail(fmt::format("col_offset {} out of range (autofilter ref spans {} column(s))", col_offset, span + 1));
  }
  put_filter_column(filter.columns, col_offset, std::move(criteria));
  mark_changed(state, sheet_key);
  // Must follow the change of criteria, because it reads them back from the workbook.
  reapply_sheet_autofilter(state, sheet_key);
  rollback.commit();
  return {};
}

Result<void> clear_autofilter_column(VmState& state, std::string_view sheet_key, uint32_t col_offset) {
  EditRollback rollback = filter_rollback(state, sheet_key);
  auto it = state.workbook.autofilters.find(sheet_key);
  if (it == state.workbook.autofilters.end()) return fail(msg_no_autofilter(sheet_key));
  // Removes every column with this offset, whereas setting criteria changes only the first. If
  // none matches, the call still succeeds, marks the sheet as changed and re-evaluates its rows.
  std::erase_if(it->second.columns, [&](const FilterColumn& c) { return c.col_offset == col_offset; });
  mark_changed(state, sheet_key);
  reapply_sheet_autofilter(state, sheet_key);
  rollback.commit();
  return {};
}

void reapply_sheet_autofilter(VmState& state, std::string_view sheet_key) {
  const AutoFilter* filter = sheet_autofilter(state, sheet_key);
  if (filter == nullptr) return;
  // The ref and columns are copied so that the evaluation, which changes the workbook, does not
  // depend on references into it.
  const CellRect ref = filter->ref;
  const std::vector<FilterColumn> columns = filter->columns;
  reapply_autofilter_hide_state(state, sheet_key, ref, columns);
}

Result<void> set_table_filter_column(VmState& state, std::string_view sheet_key, std::string_view table_name,
                                     uint32_t col_offset, FilterCriteria criteria) {
  EditRollback rollback = filter_rollback(state, sheet_key);
  Result<FoundTable> found = find_filtered_table(state, sheet_key, table_name);
  if (!found) return fail(std::move(found.error()));
  TableDef& table = found->table();
  const int64_t span = int64_t{table.auto_filter_ref->last_col} - table.auto_filter_ref->first_col;
  if (int64_t{col_offset} > span) {
    return fail(
        fmt::format("col_offset {} out of range (table autoFilter spans {} column(s))", col_offset, span + 1));
  }
  // The edit takes a copy of the criteria, so it has to be recorded before the next line moves
  // them into the column list.
  table.pending_edits.emplace_back(SetFilterColumn{col_offset, criteria});
  put_filter_column(table.autofilter_columns, col_offset, std::move(criteria));
  // Passes the table's index because the re-evaluation looks the table up again in the sheet's
  // list.
  reapply_table_filter(state, sheet_key, found->index);
  rollback.commit();
  return {};
}

Result<void> clear_table_filter_column(VmState& state, std::string_view sheet_key, std::string_view table_name,
                                       uint32_t col_offset) {
  EditRollback rollback = filter_rollback(state, sheet_key);
  Result<FoundTable> found = find_filtered_table(state, sheet_key, table_name);
  if (!found) return fail(std::move(found.error()));
  TableDef& table = found->table();
  std::erase_if(table.autofilter_columns, [&](const FilterColumn& c) { return c.col_offset == col_offset; });
  // The clear is recorded even when no column had this offset.
  table.pending_edits.emplace_back(ClearFilterColumn{col_offset});
  reapply_table_filter(state, sheet_key, found->index);
  rollback.commit();
  return {};
}

void reapply_table_filter(VmState& state, std::string_view sheet_key, size_t table_index) {
  auto it = state.workbook.sheet_tables.find(sheet_key);
  // An unknown sheet or an index past the end of its list leaves the rows as they are.
  if (it == state.workbook.sheet_tables.end() || table_index >= it->second.size()) return;
  const TableDef& table = it->second[table_index];
  if (!table.auto_filter_ref) return;
  const CellRect ref = *table.auto_filter_ref;
  const std::vector<FilterColumn> columns = table.autofilter_columns;
  reapply_autofilter_hide_state(state, sheet_key, ref, columns);
}

// Rebuilds the flags of all data rows from scratch, without reading which rows are hidden now. A
// row stays visible only if it passes every column, so an empty column list shows them all.
void reapply_autofilter_hide_state(VmState& state, std::string_view sheet_key, const CellRect& ref,
                                   const std::vector<FilterColumn>& columns) {
  const uint32_t last_row = last_data_row(ref);
  if (last_row <= ref.first_row) return;  // a header row alone has no data rows
  const SheetCells* cells = find_sheet_cells(state.workbook, sheet_key);
  // Thresholds need the whole column, so they are worked out once before any row is tested.
  const FlatMap<uint32_t, double> thresholds = top_n_select(cells, ref, columns);
  const uint32_t first_data_row = ref.first_row + 1;
  std::vector<bool> hidden(last_row - ref.first_row, false);
  for (uint32_t row = first_data_row; row <= last_row; ++row) {
    for (const FilterColumn& column : columns) {
      const uint64_t col = uint64_t{ref.first_col} + column.col_offset;
      // A missing sheet, a column beyond 32 bits and an unstored cell all lead to a null pointer,
      // which is tested as an empty value.
      const Value* v = cells != nullptr && col <= std::numeric_limits<uint32_t>::max()
                           ? cells->find_value(row, static_cast<uint32_t>(col))
                           : nullptr;
      static const Value kEmpty;
      if (!criterion_passes(column, v != nullptr ? *v : kEmpty, thresholds)) {
        // Index 0 is the first data row, and one failed criterion settles the row. With a header
        // in row 1, row 4 has index 2.
        hidden[row - first_data_row] = true;
        break;
      }
    }
  }
  // The false flags are passed along as well, so rows that pass now are shown again after an
  // earlier filter hid them.
  set_row_hidden_flags(state.workbook, sheet_key, first_data_row, hidden);
}

}  // namespace vorpane
