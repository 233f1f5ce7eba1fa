#include "vm/objects/sheet_refs.h"

#include "types/unicode.h"
#include "types/unicode_case.h"
#include "vm/engine/expr_eval.h"
#include "vm/engine/failure_records.h"
#include "vm/engine/module_code.h"
#include "vm/engine/variables.h"
#include "vm/engine/vba_conversions.h"
#include "vm/engine/vba_messages.h"
#include "vm/objects/workbook_refs.h"
#include "vm/vm_state.h"
#include "workbook/sheet_registry.h"

#include <fmt/format.h>

#include <algorithm>
#include <type_traits>
#include <variant>

namespace vorpane {
namespace {

std::string msg_sheet_index_not_found(int64_t index) { return fmt::format("Sheet index {} not found", index); }

// What a worksheet variable holding something other than a Worksheet reports.
std::string msg_not_a_worksheet(std::string_view name, const ObjectRef& object) {
  return std::visit(
      [&](const auto& o) -> std::string {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, NothingRef>) {
          return kMsgObjectNotSet;
        } else if constexpr (std::is_same_v<T, RangeRef>) {
          return fmt::format("'{}' is a Range object, not a Worksheet", name);
        } else if constexpr (std::is_same_v<T, CollectionRef>) {
          return fmt::format("'{}' is a Collection object, not a Worksheet", name);
        } else if constexpr (std::is_same_v<T, DictionaryRef>) {
          return fmt::format("'{}' is a Dictionary object, not a Worksheet", name);
        } else if constexpr (std::is_same_v<T, ClassInstanceRef>) {
          return fmt::format("'{}' is a class-module object, not a Worksheet", name);
        } else if constexpr (std::is_same_v<T, WorkbookRef>) {
          return fmt::format(
              "'{}' is a Workbook object — use '{}.Worksheets(name)', not '.Range(...)'/'.Cells(...)' directly", name,
              name);
        } else {
          static_assert(std::is_same_v<T, WorksheetRef>);
          return {};  // not reached: a Worksheet is accepted by the caller
        }
      },
      object);
}

Result<SheetName> worksheet_var_name(VmState& state, const ModuleCode& code, const ExprNode& node) {
  const std::string_view name = code.text(node.name());
  const std::optional<ObjectRef> object =
      lookup_object_var(state, resolve_symbol(state.program.symbols, code, node.name()));
  if (!object) return fail(msg_never_set(name));
  if (const auto* sheet = std::get_if<WorksheetRef>(&*object)) return SheetName{sheet->sheet, sheet->sheet};
  return fail(msg_not_a_worksheet(name, *object));
}

// Any other expression: an Integer counts through the sorted sheet keys, every other value names
// the sheet by its text.
Result<SheetName> evaluated_sheet_name(VmState& state, const ModuleCode& code, ExprId expr) {
  auto value = vm_eval_expr(state, code, expr);
  if (!value) return fail(std::move(value.error()));
  if (value->is_integer()) {
    const int64_t index = value->as_integer();
    std::vector<SheetKey> keys = sorted_sheet_keys(state.workbook);
    if (index < 1 || static_cast<uint64_t>(index) > keys.size()) {
      WorksheetNotFound detail;
      detail.expression = fmt::format("Worksheets({})", index);
      detail.requested = std::to_string(index);
      detail.available = std::move(keys);
      record_failure_details(state, std::move(detail));
      return fail(msg_sheet_index_not_found(index));
    }
    return SheetName{std::move(keys[static_cast<size_t>(index - 1)]), std::to_string(index)};
  }
  std::string display = vba_value_to_text(*value);
  return SheetName{unicode_to_lower(display), std::move(display)};
}

}  // namespace

Result<SheetName> resolve_worksheet_name(VmState& state, const ModuleCode& code, ExprId sheet_expr) {
  const ExprNode& node = code.expr(sheet_expr);
  switch (node.kind) {
    case ExprKind::WorkbookSheetRef: {
      auto workbook = vm_eval_expr(state, code, node.workbook());
      if (!workbook) return fail(std::move(workbook.error()));
      if (!is_loaded_workbook_ref(state, *workbook)) {
        WorkbookNotFound detail;
        detail.requested = vba_value_to_text(*workbook);
        if (const auto& file = state.workbook.workbook_file_name) detail.available.push_back(*file);
        detail.expression = fmt::format("Workbooks({})", detail.requested);
        detail.suggested = sheet_name_suggestion(detail.requested, detail.available);
        std::string message = msg_workbook_not_found(detail.requested);
        record_failure_details(state, std::move(detail));
        return fail(std::move(message));
      }
      return evaluated_sheet_name(state, code, node.sheet());
    }
    case ExprKind::WorksheetVar:
      return worksheet_var_name(state, code, node);
    case ExprKind::ActiveSheetName:
      return SheetName{state.workbook.active_sheet, state.workbook.active_sheet};
    default:
      return evaluated_sheet_name(state, code, sheet_expr);
  }
}

Result<void> require_sheet(VmState& state, std::string_view display, std::string_view key) {
  if (state.workbook.sheets.contains(key)) return {};
  WorksheetNotFound detail;
  detail.expression = fmt::format("Worksheets(\"{}\")", display);
  detail.requested = std::string(display);
  detail.available = sorted_sheet_keys(state.workbook);
  detail.suggested = sheet_name_suggestion(display, detail.available);
  record_failure_details(state, std::move(detail));
  return fail(msg_sheet_not_found(display));
}

Result<void> require_sheet_when_checked(VmState& state, std::string_view display, std::string_view key) {
  if (!state.flags.strict_resolution) return {};
  return require_sheet(state, display, key);
}

std::optional<std::string> sheet_name_suggestion(std::string_view name, std::span<const std::string> candidates) {
  const std::string lowered = unicode_to_lower(name);
  const size_t length = utf8_length(lowered);
  const size_t threshold = length > 5 ? length / 2 : 2;
  const std::string* best = nullptr;
  size_t best_distance = 0;
  for (const std::string& candidate : candidates) {
    const size_t distance = edit_distance(lowered, unicode_to_lower(candidate));
    if (distance > threshold) continue;
    if (best == nullptr || distance < best_distance) {
      best = &candidate;
      best_distance = distance;
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

size_t edit_distance(std::string_view a, std::string_view b) {
  auto scalars = [](std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) out.push_back(utf8_next(text, pos));
    return out;
  };
  const std::u32string s = scalars(a);
  const std::u32string t = scalars(b);
  std::vector<size_t> previous(t.size() + 1);
  std::vector<size_t> current(t.size() + 1);
  for (size_t j = 0; j <= t.size(); ++j) previous[j] = j;
  for (size_t i = 1; i <= s.size(); ++i) {
    current[0] = i;
    for (size_t j = 1; j <= t.size(); ++j) {
      const size_t substitution = previous[j - 1] + (s[i - 1] == t[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
    }
    std::swap(previous, current);
  }
  return previous[t.size()];
}

std::string lookup_sheet_alias(const VmState& state, std::string_view key) { return sheet_display_name(state.workbook, key); }

}  // namespace vorpane
