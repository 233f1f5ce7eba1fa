/*
 * Resolves the sheet of a sheet-qualified cell to a key the workbook itself holds. The kind of the
 * FrameSheet picks the source of the name: the active sheet, a worksheet variable, an already
 * evaluated value or the innermost With block. Each source that yields a name ends in the same
 * lookup among the existing sheets, and a step that fails gives null.
 */
#include "vm/procedures/frame_cells.h"

#include "vm/engine/variables.h"
#include "vm/objects/sheet_refs.h"
#include "vm/objects/with_targets.h"

#include <optional>
#include <string_view>
#include <variant>

namespace vorpane {
namespace {

// The workbook's own key of a sheet that exists, else null.
const SheetKey* existing_sheet_key(const VmState& state, std::string_view key) {
  const auto it = state.workbook.sheets.find(key);
  // Points at the map's own key, not at the argument, which may come from a local such as `named`
  // that ends with the calling function.
  return it == state.workbook.sheets.end() ? nullptr : &it->first;
}

}  // namespace

const SheetKey* frame_sheet_key(const VmState& state, const FrameSheet& sheet, const Value* name) {
  const RunState& run = state.run;
  switch (sheet.kind) {
    case FrameSheet::Kind::Active:
      return existing_sheet_key(state, state.workbook.active_sheet);
    case FrameSheet::Kind::Variable: {
      if (!run.me_stack.empty()) return nullptr;
      const VbaVariables& vars = run.vars;
      // `outside` is set for a procedure's frame, whose own locals live in slots, so a local found
      // here is a caller's. A loop region leaves it false, since these locals are its own
      // procedure's.
      if (sheet.outside && ((!vars.local_objects.empty() && vars.local_objects.contains(sheet.name)) ||
                            vars.locals.find(sheet.name) != nullptr)) {
        return nullptr;
      }
      const ObjectRef* object = find_object_var(state, sheet.name);
      const auto* held = object == nullptr ? nullptr : std::get_if<WorksheetRef>(object);
      return held == nullptr ? nullptr : existing_sheet_key(state, held->sheet);
    }
    case FrameSheet::Kind::Named: {
      if (name == nullptr) return nullptr;
      const std::optional<SheetName> named = sheet_name_of_value(state, *name);
      return named ? existing_sheet_key(state, named->key) : nullptr;
    }
    case FrameSheet::Kind::With: {
      if (run.with_stack.empty()) return nullptr;
      const WithTarget& target = run.with_stack.back();
      if (target.screen_only || target.application || target.worksheet_function ||
          target.record_variable != kNoSymbol) {
        return nullptr;
      }
      const auto* held = std::get_if<WorksheetRef>(&target.object);
      return held == nullptr ? nullptr : existing_sheet_key(state, held->sheet);
    }
  }
  return nullptr;
}

}  // namespace vorpane
