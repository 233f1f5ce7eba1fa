/*
 * Carries out a macro's Range.Sort call: it turns the argument expressions into a list of sort
 * keys and a header flag, then hands them to sort_range_rows_by. The arguments are first bound to
 * fixed slots, and each slot is then evaluated against the VmState and checked, with kNoExpr
 * standing for one left out. The range must be settled before the keys are read, since each key is
 * reduced to a column that has to lie inside it. The first failure ends the call and is passed
 * back, and the sort itself comes last, after every check.
 */
#include "vm/objects/range_sort_call.h"

#include "vm/engine/expr_eval.h"
#include "vm/engine/module_code.h"
#include "vm/engine/sheet_expr_eval.h"
#include "vm/engine/vba_conversions.h"
#include "vm/engine/vba_messages.h"
#include "vm/objects/object_expr_eval.h"
#include "vm/objects/method_arguments.h"
#include "vm/objects/occupancy_search.h"
#include "vm/objects/range_addressing.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/range_sort.h"
#include "vm/workbook_ops/sheet_access.h"
#include "workbook/cell_reads.h"
#include "workbook/sheet_registry.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace vorpane {
namespace {

// Excel's parameters of Range.Sort, in their positional order.
constexpr std::array<std::string_view, 15> kSortParameters = {
    "key1",      "order1",      "key2",       "type",        "order2",      "key3",        "order3",      "header",
    "ordercustom", "matchcase", "orientation", "sortmethod", "dataoption1", "dataoption2", "dataoption3",
};
// Each value is the index of its name in kSortParameters, so the two must change together: kOrder2
// is 4, not 3, because "type" sits between key2 and order2.
enum Slot : size_t {
  kKey1 = 0, kOrder1 = 1, kKey2 = 2, kOrder2 = 4, kKey3 = 5, kOrder3 = 6, kHeader = 7,
  kMatchCase = 9, kOrientation = 10, kDataOption1 = 12,
};

constexpr char kMsgSortReference[] = "Range.Sort: the sort key is not within the range being sorted";

Result<std::array<ExprId, kSortParameters.size()>> bind_sort_arguments(const ModuleCode& code,
                                                                        std::span<const ExprId> args) {
  // Left unset here and filled by the binder, so it is handed on only once the binding has
  // succeeded.
  std::array<ExprId, kSortParameters.size()> slots;
  if (auto bound = bind_method_arguments(code, args, kSortParameters, slots, "Range.Sort"); !bound) {
    return fail(std::move(bound.error()));
  }
  return slots;
}

Result<int64_t> whole_number(VmState& state, const ModuleCode& code, ExprId e) {
  auto value = vm_eval_expr(state, code, e);
  if (!value) return fail(std::move(value.error()));
  auto number = vba_value_to_number(*value);
  if (!number) return fail(std::move(number.error()));
  return static_cast<int64_t>(*number);
}

// The absolute column a key names.
Result<uint32_t> key_column(VmState& state, const ModuleCode& code, ExprId e, const RangeRef& range) {
  // The expression is tried as a range, then as an object, then as a plain value, which must be a
  // text naming a range, such as "B1". The first two tests only ask whether the expression is of
  // that kind; an error within that kind ends the call instead of falling through to the next.
  std::optional<RangeRef> key;
  if (auto cells = range_of_expression(state, code, e)) {
    // Cells(1, 2), ws.Range("B1"), r.Columns(2), .Cells(1, 2) in a With block.
    if (!*cells) return fail(std::move(cells->error()));
    key = std::move(**cells);
  } else if (auto object = object_of_expression(state, code, e)) {
    if (!*object) return fail(std::move(object->error()));
    if (const auto* r = std::get_if<RangeRef>(&**object)) key = *r;
    if (!key) return fail(kMsgTypeMismatch);
  } else {
    auto value = vm_eval_expr(state, code, e);
    if (!value) return fail(std::move(value.error()));
    if (!value->is_str()) return fail(kMsgTypeMismatch);
    key = resolve_range_object(state, value->as_str());
    if (!key) return fail(kMsgSortReference);
  }
  const CellRect& area = range.areas.front();
  if (key->areas.empty()) return fail(kMsgSortReference);
  // Only the first column of the key's first area counts, and its row is not checked: for a sort
  // of B2:D10, a key of C1 gives column C, while E2 is refused.
  const uint32_t column = key->areas.front().first_col;
  if (column < area.first_col || column > area.last_col) return fail(kMsgSortReference);
  return column;
}

// True for 2 (descending), false for 1 or an order left out; any other number is an invalid
// procedure call.
Result<bool> descending_order(VmState& state, const ModuleCode& code, ExprId e) {
  if (e == kNoExpr) return false;
  auto order = whole_number(state, code, e);
  if (!order) return fail(std::move(order.error()));
  if (*order != 1 && *order != 2) return fail(kMsgInvalidProcedureCall);
  return *order == 2;
}

// xlGuess: the first row is a header when, in any column, it holds a text over a row below that
// holds a number, a date or a truth value.
bool guess_header(const VmState& state, const RangeRef& range) {
  const CellRect& area = range.areas.front();
  if (area.first_row >= area.last_row) return false;
  // Two rows are enough for the guess, so the cost does not grow with the height of the range. A
  // failed read counts as no header.
  auto rows = read_value_block(state.workbook, range.sheet, area.first_row, area.first_col, area.first_row + 1,
                               area.last_col);
  if (!rows || rows->size() < 2) return false;
  const size_t columns = std::min((*rows)[0].size(), (*rows)[1].size());
  for (size_t at = 0; at < columns; ++at) {
    const Value& top = (*rows)[0][at];
    const Value& below = (*rows)[1][at];
    // One such column decides it: "Name", "Age" over "Ann", 30 is a header through the second
    // column, though the first has text over text. An empty cell below proves nothing.
    if (top.is_str() && !below.is_str() && !below.is_empty()) return true;
  }
  return false;
}

}  // namespace

Result<void> range_sort_call(VmState& state, const ModuleCode& code, const RangeRef& given,
                             std::span<const ExprId> args) {
  if (given.areas.size() != 1) return fail(kMsgSortReference);
  // One cell sorts the block of data around it, as Excel takes its current region.
  RangeRef range = given;
  // Done before the arguments are evaluated, so keys are checked against the whole block and not
  // the single cell.
  if (range.areas.front().is_single_cell()) {
    range.areas.front() = current_region(find_sheet_cells(state.workbook, range.sheet), range.areas.front());
  }
  auto slots = bind_sort_arguments(code, args);
  if (!slots) return fail(std::move(slots.error()));
  const auto& at = *slots;
  std::vector<SortKey> keys;
  const std::pair<size_t, size_t> pairs[] = {{kKey1, kOrder1}, {kKey2, kOrder2}, {kKey3, kOrder3}};
  for (const auto& [key_slot, order_slot] : pairs) {
    // The order is evaluated even when its key is left out, so a bad Order2 fails without a Key2.
    auto descending = descending_order(state, code, at[order_slot]);
    if (!descending) return fail(std::move(descending.error()));
    if (at[key_slot] == kNoExpr) {
      // Key1 left out sorts by the first column; a later key left out is no key.
      if (key_slot == kKey1) keys.push_back(SortKey{range.areas.front().first_col, *descending});
      // Later keys close up: with Key1 and Key3 only, Key3 becomes the second key.
      continue;
    }
    auto column = key_column(state, code, at[key_slot], range);
    if (!column) return fail(std::move(column.error()));
    keys.push_back(SortKey{*column, *descending});
  }
  // 0 guesses, 1 means a header and 2 means none; an argument left out stays 0 and is guessed too.
  int64_t header = 0;
  if (at[kHeader] != kNoExpr) {
    auto h = whole_number(state, code, at[kHeader]);
    if (!h) return fail(std::move(h.error()));
    if (*h != 0 && *h != 1 && *h != 2) return fail(kMsgInvalidProcedureCall);
    header = *h;
  }
  // What the sort does not model is refused rather than sorted some other way.
  if (at[kOrientation] != kNoExpr) {
    auto o = whole_number(state, code, at[kOrientation]);
    if (!o) return fail(std::move(o.error()));
    if (*o == 2) return fail("Range.Sort: sorting left to right (Orientation:=xlLeftToRight) is not supported");
  }
  if (at[kMatchCase] != kNoExpr) {
    auto value = vm_eval_expr(state, code, at[kMatchCase]);
    if (!value) return fail(std::move(value.error()));
    auto truth = vba_value_to_boolean(*value);
    if (!truth) return fail(std::move(truth.error()));
    if (*truth) return fail("Range.Sort: case-sensitive sorting (MatchCase:=True) is not supported");
  }
  // Relies on the three data options being the last parameters, slots 12 to 14.
  for (size_t slot = kDataOption1; slot < kSortParameters.size(); ++slot) {
    if (at[slot] == kNoExpr) continue;
    auto d = whole_number(state, code, at[slot]);
    if (!d) return fail(std::move(d.error()));
    if (*d != 0) return fail("Range.Sort: sorting texts as numbers (DataOption:=xlSortTextAsNumbers) is not supported");
  }
  const std::string display = sheet_display_name(state.workbook, range.sheet);
  if (auto ok = check_sheet_not_protected(state, range.sheet, display); !ok) return ok;
  // The cells are read for a guess only when the header value is 0.
  const bool has_header = header == 1 || (header == 0 && guess_header(state, range));
  return sort_range_rows_by(state, range.sheet, range.areas.front(), keys, has_header);
}

}  // namespace vorpane
