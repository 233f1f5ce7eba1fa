#include "vm/objects/sheet_refs.h"

#include "vm/engine/unbuilt.h"
#include "vm/vm_state.h"

namespace vorpane {

Result<SheetName> resolve_worksheet_name(VmState&, const ModuleCode&, ExprId) {
  return fail(msg_not_built("Worksheet references"));
}
Result<void> require_sheet(VmState&, std::string_view, std::string_view) { return fail(msg_not_built("Worksheet references")); }
Result<void> require_sheet_when_checked(VmState&, std::string_view, std::string_view) {
  return fail(msg_not_built("Worksheet references"));
}
std::optional<std::string> sheet_name_suggestion(std::string_view, std::span<const std::string>) { return std::nullopt; }
size_t edit_distance(std::string_view, std::string_view) { return 0; }
std::string lookup_sheet_alias(const VmState&, std::string_view key) { return std::string(key); }

}  // namespace vorpane
