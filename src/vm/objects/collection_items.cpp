#include "vm/objects/collection_items.h"

#include "vm/engine/unbuilt.h"

namespace vorpane {

// Collections and Dictionaries have no store yet, so no variable can hold one.

Result<Value> require_object_for_set(VmState&, uint64_t, const Value&) { return fail(msg_not_built("Collection items")); }

Result<ObjectRef> require_object(VmState&, uint64_t, const Value&) { return fail(msg_not_built("Collection items")); }

Result<Value> dictionary_item(VmState&, uint64_t, const Value&) { return fail(msg_not_built("Dictionary items")); }

Result<void> dictionary_assign_item(VmState&, uint64_t, Value, Value) { return fail(msg_not_built("Dictionary items")); }

}  // namespace vorpane
