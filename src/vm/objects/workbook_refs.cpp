#include "vm/objects/workbook_refs.h"

#include "types/unicode_case.h"
#include "vm/engine/unbuilt.h"
#include "vm/engine/vba_conversions.h"
#include "vm/vm_state.h"

namespace vorpane {

bool is_loaded_workbook_ref(const VmState& state, const Value& value) {
  const auto& file_name = state.workbook.workbook_file_name;
  if (!file_name) return false;
  if (value.is_integer()) return value.as_integer() == 1;
  return unicode_to_lower(vba_value_to_text(value)) == unicode_to_lower(*file_name);
}

Result<Value> worksheet_property_get(VmState&, const ModuleCode&, ExprId, std::string_view) {
  return fail(msg_not_built("Worksheet property reads"));
}

}  // namespace vorpane
