#include "vm/engine/element_store.h"

#include <string>

namespace vorpane {
namespace {

// Iterative, so a path of any length uses no stack: each level either descends into an existing
// Record entry or replaces the slot with a fresh Record and descends into its one entry.
template <class Name>
void store_along(Value& target, std::span<const Name> path, Value value) {
  Value* slot = &target;
  for (const Name& name : path) {
    if (!slot->is_record()) *slot = Value::record(Record{});
    Record& record = slot->record_mut();
    slot = &record.try_emplace(std::string(name)).first->second;
  }
  *slot = std::move(value);
}

}  // namespace

void store_nested_element(Value& target, std::span<const std::string_view> path, Value value) {
  store_along(target, path, std::move(value));
}

void store_nested_element(Value& target, std::span<const std::string> path, Value value) {
  store_along(target, path, std::move(value));
}

}  // namespace vorpane
