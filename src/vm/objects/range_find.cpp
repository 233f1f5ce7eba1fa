#include "vm/objects/range_find.h"

#include "formula/criteria.h"
#include "parser/object_model_expr.h"
#include "types/unicode_case.h"
#include "vm/engine/expr_eval.h"
#include "vm/engine/module_code.h"
#include "vm/engine/sheet_expr_eval.h"
#include "vm/engine/vba_conversions.h"
#include "vm/engine/vba_messages.h"
#include "vm/objects/object_messages.h"
#include "vm/engine/vba_number_rules.h"
#include "vm/engine/number_kinds.h"
#include "vm/vm_state.h"
#include "types/work_meter.h"
#include "workbook/sheet_registry.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <initializer_list>

namespace vorpane {
namespace {

// Excel's values for Find's options.
constexpr int64_t kXlValues = -4163;
constexpr int64_t kXlFormulas = -4123;
constexpr int64_t kXlWhole = 1;
constexpr int64_t kXlPart = 2;
constexpr int64_t kXlByRows = 1;
constexpr int64_t kXlByColumns = 2;
constexpr int64_t kXlNext = 1;
constexpr int64_t kXlPrevious = 2;

bool absent(const ModuleCode& code, ExprId id) { return id == kNoExpr || code.expr(id).kind == ExprKind::OmittedArg; }

// An option given as a whole number, or its default when absent; a value Excel does not take is
// not modelled.
Result<int64_t> find_option(VmState& state, const ModuleCode& code, ExprId id, std::string_view object,
                            std::string_view name, int64_t fallback, std::initializer_list<int64_t> allowed) {
  if (absent(code, id)) return fallback;
  auto value = vm_eval_expr(state, code, id);
  if (!value) return fail(std::move(value.error()));
  auto number = vba_value_to_number(*value);
  if (!number) return fail(std::move(number.error()));
  const int64_t option = vba_trunc_to_int(*number);
  if (std::find(allowed.begin(), allowed.end(), option) == allowed.end()) {
    return fail(fmt::format("{}.Find {}:={} is not supported", object, name, option));
  }
  return option;
}

Result<bool> find_flag(VmState& state, const ModuleCode& code, ExprId id) {
  if (absent(code, id)) return false;
  return eval_truthy(state, code, id);
}

bool inside(const RangeRef& range, uint32_t row, uint32_t col) {
  return std::any_of(range.areas.begin(), range.areas.end(), [&](const CellRect& a) {
    return row >= a.first_row && row <= a.last_row && col >= a.first_col && col <= a.last_col;
  });
}

// The After cell: one cell of the range searched (Excel refuses any other).
Result<std::optional<CellAddress>> after_cell(VmState& state, const ModuleCode& code, ExprId id,
                                              const RangeRef& within) {
  if (absent(code, id)) return std::optional<CellAddress>();
  auto range = range_of_expression(state, code, id);
  if (!range) return fail(kMsgTypeMismatch);
  if (!*range) return fail(std::move(range->error()));
  const RangeRef& after = **range;
  if (after.areas.empty() || after.sheet != within.sheet) return fail(kMsgApplicationDefinedError);
  const CellRect& first = after.areas.front();
  const uint32_t row = std::min(first.first_row, first.last_row);
  const uint32_t col = std::min(first.first_col, first.last_col);
  if (!inside(within, row, col)) return fail(kMsgApplicationDefinedError);
  return std::optional<CellAddress>(CellAddress{row, col});
}

// The cell found as a Range of the sheet searched, or Nothing.
ObjectRef found_range(const RangeRef& range, std::optional<CellAddress> found) {
  if (!found) return ObjectRef(NothingRef{});
  return range_object_single_area(range.sheet, CellRect{found->row, found->col, found->row, found->col});
}

// Find's arguments evaluated into a request; `after` receives the After cell when one is given.
Result<FindRequest> eval_find_request(VmState& state, const ModuleCode& code, std::span<const ExprId> slots,
                                      std::string_view object, const RangeRef& within,
                                      std::optional<CellAddress>& after) {
  auto sought = vm_eval_expr(state, code, slots[0]);
  if (!sought) return fail(std::move(sought.error()));
  auto after_given = after_cell(state, code, slots[1], within);
  if (!after_given) return fail(std::move(after_given.error()));
  after = *after_given;
  auto look_in = find_option(state, code, slots[2], object, "LookIn", kXlFormulas, {kXlValues, kXlFormulas});
  if (!look_in) return fail(std::move(look_in.error()));
  auto look_at = find_option(state, code, slots[3], object, "LookAt", kXlPart, {kXlWhole, kXlPart});
  if (!look_at) return fail(std::move(look_at.error()));
  auto order = find_option(state, code, slots[4], object, "SearchOrder", kXlByRows, {kXlByRows, kXlByColumns});
  if (!order) return fail(std::move(order.error()));
  auto direction = find_option(state, code, slots[5], object, "SearchDirection", kXlNext, {kXlNext, kXlPrevious});
  if (!direction) return fail(std::move(direction.error()));
  auto match_case = find_flag(state, code, slots[6]);
  if (!match_case) return fail(std::move(match_case.error()));
  // MatchByte only matters to double-byte languages; it is evaluated and has no effect. A format
  // search has no formats to search.
  if (auto match_byte = find_flag(state, code, slots[7]); !match_byte) return fail(std::move(match_byte.error()));
  auto by_format = find_flag(state, code, slots[8]);
  if (!by_format) return fail(std::move(by_format.error()));
  if (*by_format) return fail(fmt::format("{}.Find SearchFormat:=True is not supported", object));
  FindRequest request;
  request.what = vba_value_to_text(*sought);
  request.look_in_formulas = *look_in == kXlFormulas;
  request.whole = *look_at == kXlWhole;
  request.by_columns = *order == kXlByColumns;
  request.forward = *direction == kXlNext;
  request.match_case = *match_case;
  return request;
}

// As Excel searches: from the cell after After in the search order, wrapping round to it, for a
// cell whose text (its formula's text under xlFormulas) matches What as a whole or in part, with
// * ? ~ as wildcards. An empty What finds a stored cell whose text is empty, not every cell.
// Each cell looked at is charged to the work meter with its text's bytes times the pattern's (a
// wildcard match may try each place of the text against each character of the pattern), so a
// search over a million long texts stops near the deadline and on cancellation.
Result<std::optional<CellAddress>> find_in_range(const VmState& state, const RangeRef& within,
                                                 const FindRequest& request, std::optional<CellAddress> after) {
  const SheetCells* cells = find_sheet_cells(state.workbook, within.sheet);
  if (cells == nullptr || within.areas.empty()) return std::optional<CellAddress>();
  const std::string& what = request.what;
  std::string pattern = what.empty() || request.whole ? what : "*" + what + "*";
  if (!request.match_case) pattern = unicode_to_upper(pattern);
  bool stopped = false;
  const auto matches = [&](std::string_view text) {
    const uint64_t work = kWorkUnitsPerCell + uint64_t{text.size()} * (pattern.size() + 1);
    if (work_must_stop(work)) {
      stopped = true;
      return false;
    }
    if (what.empty()) return text.empty();
    return request.match_case ? wildcard_match(text, pattern) : wildcard_match_upper(text, pattern);
  };
  const auto key_of = [&](uint32_t row, uint32_t col) {
    return request.by_columns ? (uint64_t{col} << 32 | row) : (uint64_t{row} << 32 | col);
  };
  // Without After the search starts after the range's first cell, which is looked at last.
  const CellRect& first = within.areas.front();
  const CellAddress start = after ? *after
                                  : CellAddress{std::min(first.first_row, first.last_row),
                                                std::min(first.first_col, first.last_col)};
  const uint64_t after_key = key_of(start.row, start.col);
  const bool forward = request.forward;
  // Forward: the first match past After, else (wrapping) the first of all; backward: the last
  // match before After, else the last of all.
  std::optional<uint64_t> past, wrapped;
  const auto visit = [&](uint32_t row, uint32_t col, const Value& v, const std::string_view* formula) {
    if (stopped) return;
    const uint64_t key = key_of(row, col);
    const bool on_side = forward ? key > after_key : key < after_key;
    if (on_side && past && (forward ? *past <= key : *past >= key)) return;
    if (!on_side && wrapped && (forward ? *wrapped <= key : *wrapped >= key)) return;
    const bool hit = formula != nullptr && request.look_in_formulas ? matches(*formula)
                                                                    : matches(vba_value_to_text(cell_value_for_vba(v)));
    if (!hit) return;
    (on_side ? past : wrapped) = key;
  };
  for (const CellRect& area : within.areas) {
    cells->for_each_in_rect(CellRect{std::min(area.first_row, area.last_row), std::min(area.first_col, area.last_col),
                                     std::max(area.first_row, area.last_row), std::max(area.first_col, area.last_col)},
                            visit);
  }
  if (stopped) return fail(work_stop_message());
  const std::optional<uint64_t> found = past ? past : wrapped;
  if (!found) return std::optional<CellAddress>();
  const auto high = static_cast<uint32_t>(*found >> 32);
  const auto low = static_cast<uint32_t>(*found & 0xFFFFFFFFu);
  return std::optional<CellAddress>(request.by_columns ? CellAddress{low, high} : CellAddress{high, low});
}

}  // namespace

Result<std::optional<CellAddress>> find_cell(VmState& state, const ModuleCode& code, std::span<const ExprId> slots,
                                             std::string_view object, const RangeRef& within) {
  std::optional<CellAddress> after;
  auto request = eval_find_request(state, code, slots, object, within, after);
  if (!request) return fail(std::move(request.error()));
  state.run.last_find = *request;
  return find_in_range(state, within, *request, after);
}

Result<ObjectRef> range_find(VmState& state, const ModuleCode& code, const RangeRef& range,
                             std::span<const ExprId> args) {
  auto slots = find_argument_slots(code.exprs(), args, "Range");
  if (!slots) return fail(std::move(slots.error()));
  auto found = find_cell(state, code, *slots, "Range", range);
  if (!found) return fail(std::move(found.error()));
  return found_range(range, *found);
}

Result<ObjectRef> range_find_again(VmState& state, const ModuleCode& code, const RangeRef& range,
                                   std::span<const ExprId> args, bool previous) {
  const std::string_view method = previous ? "FindPrevious" : "FindNext";
  if (args.size() > 1 || (args.size() == 1 && code.expr(args[0]).kind == ExprKind::NamedArg &&
                          code.text(code.expr(args[0]).t[0]) != "after")) {
    return fail(fmt::format("Range.{} takes one argument, After", method));
  }
  if (!state.run.last_find) return fail(fmt::format("Range.{} without a Find before it in the run is not supported", method));
  const ExprId given = args.empty() ? kNoExpr
                       : code.expr(args[0]).kind == ExprKind::NamedArg ? code.expr(args[0]).value()
                                                                       : args[0];
  auto after = after_cell(state, code, given, range);
  if (!after) return fail(std::move(after.error()));
  FindRequest request = *state.run.last_find;
  if (previous) request.forward = !request.forward;
  auto found = find_in_range(state, range, request, *after);
  if (!found) return fail(std::move(found.error()));
  return found_range(range, *found);
}

}  // namespace vorpane
