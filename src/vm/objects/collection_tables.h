// The Collection and Dictionary tables of a VM: each object's contents by identity. An item is a
// value or an object (an object is stored as the reference itself). Collection keys are plain texts
// compared without regard to ASCII case; Dictionary keys are typed key texts (dictionary_key_of_value)
// compared byte for byte.
//
// Both keep their elements in insertion order and beside them a hash index from the key to the
// position, so that finding a key costs O(1) on average instead of a walk of the list. Change the
// elements only through the functions below, which keep the index in step.
#pragma once

#include "types/array_meter.h"
#include "types/object_ref.h"
#include "types/value.h"

#include "types/flat_map.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorpane {

using CollectionItem = std::variant<Value, ObjectRef>;

struct CollectionElement {
  std::optional<std::string> key;
  CollectionItem item;
};

// Hashing and equality of Collection keys with ASCII letters folded (other bytes exact); usable
// with string_view lookups, so a lookup allocates nothing.
struct AsciiFoldHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const noexcept;
};
struct AsciiFoldEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept;
};

// Exact hashing of typed key texts, usable with string_view lookups.
struct TypedKeyHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
struct TypedKeyEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};

struct CollectionRecord {
  std::vector<CollectionElement> elements;  // position 1 is elements[0]
  // Key -> position of the first element holding it (ASCII case folded).
  FlatMap<std::string, size_t, AsciiFoldHash, AsciiFoldEq> key_index;
  // The bytes of the elements' keys (kept by the functions below).
  uint64_t key_bytes = 0;
  // The elements' share of the run's memory (kept by the functions below).
  ArrayCharge charge;
};

struct DictionaryEntry {
  std::string key;  // typed key text: a type letter, ':' and the key's text
  CollectionItem item;
  Value key_value;  // the key as it was added, its type and letter case kept (Keys, For Each)
};

struct DictionaryRecord {
  std::vector<DictionaryEntry> entries;  // in insertion order
  uint8_t compare_mode = 0;              // 0 binary, 1 text
  FlatMap<std::string, size_t, TypedKeyHash, TypedKeyEq> key_index;  // typed key text -> position
  uint64_t key_bytes = 0;  // the bytes of the entries' typed keys (kept by the functions below)
  // The entries' share of the run's memory (kept by the functions below).
  ArrayCharge charge;
};

// What the elements and entries count toward the run's memory (run_memory.h), which is kept in
// stored values: a Collection element its item, and its key when it has one; a Dictionary entry its
// key and its item; and the texts of the keys as the values their bytes would fill (the items'
// texts count by themselves, as every text a run holds does).
inline uint64_t run_memory_values(const CollectionRecord& collection) {
  return collection.elements.size() + collection.key_index.size() + collection.key_bytes / sizeof(Value);
}
inline uint64_t run_memory_values(const DictionaryRecord& dictionary) {
  return 2 * uint64_t{dictionary.entries.size()} + dictionary.key_bytes / sizeof(Value);
}

struct CollectionTables {
  FlatMap<uint64_t, CollectionRecord> collections;
  FlatMap<uint64_t, DictionaryRecord> dictionaries;
};

// The 0-based position of the first element whose key equals `key` ignoring ASCII case.
std::optional<size_t> collection_find_key(const CollectionRecord& collection, std::string_view key);
// Inserts the element at the 0-based position (at most the element count).
void collection_insert(CollectionRecord& collection, size_t position, CollectionElement element);
void collection_erase(CollectionRecord& collection, size_t position);

// The 0-based position of the entry with exactly this typed key text.
std::optional<size_t> dictionary_find(const DictionaryRecord& dictionary, std::string_view typed_key);
void dictionary_append(DictionaryRecord& dictionary, DictionaryEntry entry);
void dictionary_erase(DictionaryRecord& dictionary, size_t position);
void dictionary_clear(DictionaryRecord& dictionary);

}  // namespace vorpane
