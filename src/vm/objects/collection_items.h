// Items of Collections and Dictionaries read as values.
#pragma once

#include "types/object_ref.h"
#include "types/result.h"
#include "types/value.h"

#include <cstdint>

namespace vorpane {

struct VmState;

// The Collection's item at a 1-based index or under a key, as a value; an item that holds an
// object fails with "Object required Set assignment".
Result<Value> require_object_for_set(VmState& state, uint64_t collection, const Value& index);

// The Collection's item at a 1-based index or under a key, as an object: a value item fails with
// "Object required", Nothing with "Object variable or With block variable not set".
Result<ObjectRef> require_object(VmState& state, uint64_t collection, const Value& index);

// The Dictionary's item under the key, as a value.
Result<Value> dictionary_item(VmState& state, uint64_t dictionary, const Value& key);

// d(key) = item: replaces the item of the entry whose typed key text equals the key's (under the
// Dictionary's compare mode), or appends a new entry after the collection budget check. A
// Dictionary that no longer exists fails "Object variable or With block variable not set".
Result<void> dictionary_assign_item(VmState& state, uint64_t dictionary, Value key, Value item);

}  // namespace vorpane
