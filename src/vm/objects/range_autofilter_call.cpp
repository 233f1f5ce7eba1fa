/*
 * Carries out Range.AutoFilter calls and the sheet-level switches that go with them. A call sorts
 * its argument expressions into fixed slots, works out the rectangle the filter covers from the
 * sheet's present filter and table, and builds the column's FilterCriteria before it edits
 * anything. What the functions share is the sheet's AutoFilter record, looked up by sheet key
 * through sheet_autofilter and changed through the add, remove, set and clear operations. Setting
 * a field and showing all data take several edits, so they run under an EditRollback that has to
 * be committed at the end.
 */
#include "vm/objects/range_autofilter_call.h"

#include "vm/engine/expr_eval.h"
#include "vm/engine/module_code.h"
#include "vm/engine/vba_conversions.h"
#include "vm/engine/vba_messages.h"
#include "vm/objects/object_messages.h"
#include "vm/objects/occupancy_search.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/autofilters.h"
#include "vm/workbook_ops/edit_history.h"
#include "vm/workbook_ops/sheet_access.h"
#include "workbook/sheet_registry.h"
#include "workbook/sheet_key.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorpane {
namespace {

// Excel's parameters of Range.AutoFilter, in their positional order.
constexpr std::array<std::string_view, 6> kAutoFilterParameters = {
    "field", "criteria1", "operator", "criteria2", "visibledropdown", "subfield",
};
// The values index the slots filled by bind_autofilter_arguments, so they must follow the order of
// kAutoFilterParameters.
enum AutoFilterSlot : size_t { kFilterField = 0, kFilterCriteria1 = 1, kFilterOperator = 2, kFilterCriteria2 = 3 };

// Excel's XlAutoFilterOperator values the filter models.
enum AutoFilterOperator : int64_t {
  kFilterOpAnd = 1, kFilterOpOr = 2, kFilterOpTop10Items = 3, kFilterOpBottom10Items = 4, kFilterOpTop10Percent = 5, kFilterOpBottom10Percent = 6,
  kFilterOpValues = 7,
};

constexpr char kMsgAutoFilterFailed[] = "AutoFilter method of Range class failed";
constexpr char kMsgShowAllDataFailed[] = "ShowAllData method of Worksheet class failed";

// Sorts the arguments into one slot per parameter without evaluating them; a slot nobody filled
// stays kNoExpr. A named argument goes to the slot of its name and does not move the position. The
// name is compared exactly, so it has to arrive in the lower case of the table.
Result<std::array<ExprId, kAutoFilterParameters.size()>> bind_autofilter_arguments(const ModuleCode& code,
                                                                                    std::span<const ExprId> args) {
  std::array<ExprId, kAutoFilterParameters.size()> slots;
  slots.fill(kNoExpr);
  size_t position = 0;
  for (ExprId arg : args) {
    const ExprNode& node = code.expr(arg);
    if (node.kind == ExprKind::NamedArg) {
      const std::string_view name = code.text(node.name());
      size_t slot = 0;
      while (slot < kAutoFilterParameters.size() && kAutoFilterParameters[slot] != name) ++slot;
      if (slot == kAutoFilterParameters.size()) return fail(msg_range_named_argument("autofilter", name));
      slots[slot] = node.value();
      continue;
    }
    if (position >= kAutoFilterParameters.size()) return fail(msg_range_argument_count("autofilter"));
    // An omitted argument leaves its slot empty but still uses up its position: in `AutoFilter 1,
    // , 2` the 2 lands in the operator slot, not in criteria1.
    if (node.kind != ExprKind::OmittedArg) slots[position] = arg;
    ++position;
  }
  return slots;
}

// The comparison a criterion text starts with ("<>", "<=", ">=", "<", ">", "="), split off; a text
// without one compares for equality.
std::pair<std::string_view, std::string_view> split_filter_criterion(std::string_view text) {
  // The two-character operators have to be tried first. With "<" ahead of "<=", the text "<=5"
  // would split into "<" and "=5" instead of "<=" and "5".
  for (std::string_view op : {"<>", "<=", ">=", "<", ">", "="}) {
    if (text.starts_with(op)) return {op, text.substr(op.size())};
  }
  return {"=", text};
}

// One criterion as Excel reads it: "=" alone keeps the blank cells, "<>" alone the others.
struct FilterComparison {
  std::string op;  // the file format's name
  std::string value;
};

// Turns ">=10" into the file format's name for ">=" and the value "10". The views returned by the
// split point into the local `text`, so both parts are copied into strings before it goes away.
// The dereference relies on custom_filter_operator_name knowing each of the six operators the
// split can return.
FilterComparison filter_comparison_of(const Value& criterion) {
  const std::string text = vba_value_to_text(criterion);
  const auto [op, value] = split_filter_criterion(text);
  return FilterComparison{std::string(*custom_filter_operator_name(op)), std::string(value)};
}

Result<int64_t> autofilter_whole_argument(VmState& state, const ModuleCode& code, ExprId e) {
  auto value = vm_eval_expr(state, code, e);
  if (!value) return fail(std::move(value.error()));
  auto number = vba_value_to_number(*value);
  if (!number) return fail(std::move(number.error()));
  // llround has no defined result for an infinity or a NaN, so these are refused before rounding.
  if (!std::isfinite(*number)) return fail(std::string(kMsgAutoFilterFailed));
  return static_cast<int64_t>(std::llround(*number));
}

// The criteria of one column from Criteria1, Operator and Criteria2 as given.
Result<FilterCriteria> autofilter_column_criteria(VmState& state, const ModuleCode& code, ExprId criteria1, ExprId op_expr,
                                       ExprId criteria2) {
  // 0 stands for an Operator that was not given; it takes the comparison path below and joins like
  // kFilterOpAnd.
  int64_t op = 0;
  if (op_expr != kNoExpr) {
    auto number = autofilter_whole_argument(state, code, op_expr);
    if (!number) return fail(std::move(number.error()));
    op = *number;
  }
  auto first = vm_eval_expr(state, code, criteria1);
  if (!first) return fail(std::move(first.error()));
  // The values and ranking paths return before Criteria2 is looked at, so its expression is not
  // evaluated there.
  if (op == kFilterOpValues) {
    // Array("a", "b"): the rows whose cell reads as one of the values.
    ValuesCriteria values;
    if (first->is_vba_array()) {
      for (const Value& v : first->as_vba_array().elements) values.values.push_back(vba_value_to_text(v));
    } else if (first->is_array()) {
      for (const Value& v : first->as_array()) values.values.push_back(vba_value_to_text(v));
    } else {
      values.values.push_back(vba_value_to_text(*first));
    }
    return FilterCriteria(std::move(values));
  }
  // The range test relies on the four ranking operators being the consecutive values 3 to 6. The
  // two flags say "from the top" and "in percent": operator 6 gives false and true, operator 3
  // gives true and false.
  if (op >= kFilterOpTop10Items && op <= kFilterOpBottom10Percent) {
    auto count = vba_value_to_number(*first);
    if (!count) return fail(std::move(count.error()));
    return FilterCriteria(Top10Criteria{*count, op == kFilterOpTop10Items || op == kFilterOpTop10Percent,
                                        op == kFilterOpTop10Percent || op == kFilterOpBottom10Percent});
  }
  if (op != 0 && op != kFilterOpAnd && op != kFilterOpOr) {
    return fail(fmt::format("Range.AutoFilter: Operator:={} is not supported", op));
  }
  // A comparison needs a single value; an array is meaningful only with kFilterOpValues, handled
  // above.
  if (first->is_array() || first->is_vba_array()) return fail(std::string(kMsgAutoFilterFailed));
  const FilterComparison one = filter_comparison_of(*first);
  // The last field is true when both comparisons must hold. With a single criterion it has no
  // second comparison to join, and op2 and value2 stay empty.
  CustomCriteria custom{one.op, one.value, std::nullopt, std::nullopt, op != kFilterOpOr};
  if (criteria2 != kNoExpr) {
    auto second = vm_eval_expr(state, code, criteria2);
    if (!second) return fail(std::move(second.error()));
    const FilterComparison two = filter_comparison_of(*second);
    custom.op2 = two.op;
    custom.value2 = two.value;
  }
  return FilterCriteria(std::move(custom));
}

// Both ends are inclusive, so a rectangle holds itself.
bool filter_rect_holds(const CellRect& inner, const CellRect& outer) {
  return inner.first_row >= outer.first_row && inner.last_row <= outer.last_row &&
         inner.first_col >= outer.first_col && inner.last_col <= outer.last_col;
}

// The rectangle a filter set through `given` covers: the sheet's filter when the cells lie in it;
// else the table around one cell, the rows of the table below one row, or the cells themselves.
CellRect filter_rect_for(const VmState& state, const std::string& sheet, const CellRect& given) {
  // This test comes first so that one cell or one row inside the present filter selects that
  // filter, instead of being measured again as a table of its own.
  if (const AutoFilter* existing = sheet_autofilter(state, sheet); existing && filter_rect_holds(given, existing->ref)) {
    return existing->ref;
  }
  const SheetCells* cells = find_sheet_cells(state.workbook, sheet);
  if (given.is_single_cell()) return current_region(cells, given);
  if (given.first_row == given.last_row) {
    const CellRect region = current_region(cells, given);
    // The columns stay as given and only the bottom row is taken from the region: A1:C1 above data
    // that reaches row 20 gives A1:C20. The max keeps the given row when the region ends no lower.
    return CellRect{given.first_row, given.first_col, std::max(region.last_row, given.last_row), given.last_col};
  }
  return given;
}

}  // namespace

Result<void> range_autofilter_call(VmState& state, const ModuleCode& code, const RangeRef& range,
                                   std::span<const ExprId> args) {
  if (range.areas.size() != 1) return fail(std::string(kMsgAutoFilterFailed));
  auto slots = bind_autofilter_arguments(code, args);
  if (!slots) return fail(std::move(slots.error()));
  const auto& at = *slots;
  const std::string& key = range.sheet;
  // Checked ahead of both paths, so a protected sheet refuses switching the filter off as well as
  // setting a criterion.
  if (auto ok = check_sheet_not_protected(state, key, sheet_display_name(state.workbook, key)); !ok) return ok;
  const CellRect rect = filter_rect_for(state, key, range.areas.front());
  const AutoFilter* existing = sheet_autofilter(state, key);
  if (at[kFilterField] == kNoExpr) {
    // No field: the filter goes off when the sheet has one, else on over the cells.
    if (existing != nullptr) {
      remove_sheet_autofilter(state, key);
    } else {
      add_sheet_autofilter(state, key, rect);
    }
    return {};
  }
  auto field = autofilter_whole_argument(state, code, at[kFilterField]);
  if (!field) return fail(std::move(field.error()));
  // Field counts from the filter's first column, not from column A. A filter over B2:D10 has
  // columns 2 to 4, so 4 - 2 + 1 = 3 is the highest field accepted.
  if (*field < 1 || *field > int64_t{rect.last_col} - rect.first_col + 1) return fail(std::string(kMsgAutoFilterFailed));
  std::optional<FilterCriteria> criteria;
  if (at[kFilterCriteria1] != kNoExpr) {
    // The criteria are evaluated before the first edit, so an argument that fails leaves the
    // present filter as it was.
    auto made = autofilter_column_criteria(state, code, at[kFilterCriteria1], at[kFilterOperator], at[kFilterCriteria2]);
    if (!made) return fail(std::move(made.error()));
    criteria = std::move(*made);
  } else if (at[kFilterOperator] != kNoExpr || at[kFilterCriteria2] != kNoExpr) {
    return fail(std::string(kMsgAutoFilterFailed));
  }
  // The filter and its criteria are one statement: memory running out while the criteria are set
  // takes the new filter back too.
  EditRollback rollback = filter_rollback(state, key);
  // When the range lies in the present filter, rect equals its ref and this step is skipped, so
  // criteria on the other columns are not dropped. `rect` is a copy and stays valid after the
  // removal.
  if (existing == nullptr || existing->ref != rect) {
    // A filter elsewhere on the sheet gives way to the new one, showing its rows again.
    remove_sheet_autofilter(state, key);
    add_sheet_autofilter(state, key, rect);
  }
  // Columns are stored by their zero-based offset from the filter's left edge: Field 1 is offset
  // 0.
  const uint32_t offset = static_cast<uint32_t>(*field - 1);
  Result<void> done = criteria ? set_autofilter_column_filter(state, key, offset, std::move(*criteria))
                               : clear_autofilter_column(state, key, offset);
  rollback.commit();
  return done;
}

bool sheet_autofilter_mode(const VmState& state, std::string_view sheet_key) {
  return sheet_autofilter(state, sheet_key) != nullptr;
}

// Relies on `columns` listing just the columns that have a criterion, so a filter with an empty
// list hides nothing.
bool sheet_filter_mode(const VmState& state, std::string_view sheet_key) {
  const AutoFilter* filter = sheet_autofilter(state, sheet_key);
  return filter != nullptr && !filter->columns.empty();
}

// Switching on never creates a filter: it succeeds without a change when one exists and fails
// otherwise.
Result<void> set_sheet_autofilter_mode(VmState& state, std::string_view sheet_key, bool on) {
  if (on) {
    if (sheet_autofilter_mode(state, sheet_key)) return {};
    return fail(kMsgApplicationDefinedError);
  }
  remove_sheet_autofilter(state, sheet_key);
  return {};
}

Result<void> sheet_show_all_data(VmState& state, std::string_view sheet_key) {
  const AutoFilter* filter = sheet_autofilter(state, sheet_key);
  // Without a criterion there is nothing to show (FilterMode is False): Excel fails it (1004).
  if (filter == nullptr || filter->columns.empty()) return fail(std::string(kMsgShowAllDataFailed));
  // The offsets are copied out first because clearing a column edits the filter whose list would
  // otherwise be walked in the loop.
  std::vector<uint32_t> offsets;
  for (const FilterColumn& column : filter->columns) offsets.push_back(column.col_offset);
  EditRollback rollback = filter_rollback(state, sheet_key);
  for (uint32_t offset : offsets) {
    // A failure leaves before the commit, so the columns cleared so far are not kept as a finished
    // edit.
    if (auto cleared = clear_autofilter_column(state, sheet_key, offset); !cleared) return cleared;
  }
  rollback.commit();
  return {};
}

}  // namespace vorpane
