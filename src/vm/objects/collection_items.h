// Items of Collections and Dictionaries read as values.
#pragma once

#include "types/result.h"
#include "types/value.h"

#include <cstdint>

namespace vorpane {

struct VmState;

// The Collection's item at a 1-based index or under a key, as a value; an item that holds an
// object fails with "Object required Set assignment".
Result<Value> require_object_for_set(VmState& state, uint64_t collection, const Value& index);

// The Dictionary's item under the key, as a value.
Result<Value> dictionary_item(VmState& state, uint64_t dictionary, const Value& key);

}  // namespace vorpane
