#include "vm/engine/declared_types.h"

#include "vm/engine/unbuilt.h"

namespace vorpane {

Result<Value> coerce_to_declared_type(VmState&, Value value, std::optional<std::string_view> type_name) {
  if (!type_name || type_name->empty()) return value;
  return fail(msg_not_built("Declared-type conversion"));
}

}  // namespace vorpane
