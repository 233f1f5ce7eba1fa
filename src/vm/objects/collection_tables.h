// The Collection and Dictionary tables of a VM: each object's contents by identity. An item is a
// value or an object (an object is stored as the reference itself). Collection keys are plain texts
// compared without regard to ASCII case; Dictionary keys are typed key texts (dictionary_key_of_value)
// compared byte for byte.
#pragma once

#include "types/object_ref.h"
#include "types/value.h"

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vorpane {

using CollectionItem = std::variant<Value, ObjectRef>;

struct CollectionElement {
  std::optional<std::string> key;
  CollectionItem item;
};

struct CollectionRecord {
  std::vector<CollectionElement> elements;  // position 1 is elements[0]
};

struct DictionaryEntry {
  std::string key;  // typed key text: a type letter, ':' and the key's text
  CollectionItem item;
};

struct DictionaryRecord {
  std::vector<DictionaryEntry> entries;  // in insertion order
  uint8_t compare_mode = 0;              // 0 binary, 1 text
};

struct CollectionTables {
  absl::flat_hash_map<uint64_t, CollectionRecord> collections;
  absl::flat_hash_map<uint64_t, DictionaryRecord> dictionaries;
};

}  // namespace vorpane
