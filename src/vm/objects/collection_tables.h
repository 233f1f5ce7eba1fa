// The Collection and Dictionary tables of a VM: each object's contents by identity. An item is a
// value or an object (an object is stored as the reference itself). Collection keys are plain texts
// compared without regard to ASCII case; Dictionary keys are typed key texts (dictionary_key_of_value)
// compared byte for byte.
//
// Both keep their elements in insertion order in slots that do not move when another element comes
// or goes, and beside them a hash index from the key to the slot, so that adding, finding and
// removing under a key cost O(1) on average whatever the size. A removal leaves an empty slot that
// is passed over (the slots are packed again once the empty ones outnumber the rest), so a removal
// never walks the elements after it. A Collection also answers positions: in O(1) while it has no
// empty slot among its elements, else through a count tree in O(log n). Only an insertion between
// two elements (Add with Before or After, not at either end) moves elements, and it moves the fewer
// side. The slots are kept in blocks (SlotBlocks), so that a Collection or Dictionary of millions
// grows without ever moving its elements to a larger buffer: each Add costs the same small work,
// which the run's deadline sees statement by statement. Change the contents only through the
// functions below, which keep the index in step.
#pragma once

#include "types/array_meter.h"
#include "types/object_ref.h"
#include "types/value.h"

#include "types/flat_map.h"
#include "vm/objects/slot_blocks.h"

#include <cstdint>
#include <functional>
#include <memory>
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

class CollectionRecord {
 public:
  [[nodiscard]] size_t size() const noexcept { return live_; }
  [[nodiscard]] bool empty() const noexcept { return live_ == 0; }
  [[nodiscard]] size_t key_count() const noexcept { return key_index_.size(); }

  // The element at a 0-based position below size().
  [[nodiscard]] const CollectionElement& at(size_t position) const { return slots_[slot_of(position)].element; }
  // The element under the key (ASCII case folded), if any.
  [[nodiscard]] const CollectionElement* find(std::string_view key) const;
  // The 0-based position of the element under the key.
  [[nodiscard]] std::optional<size_t> position_of_key(std::string_view key) const;

  // Inserts the element at the 0-based position (at most size()). The caller has made sure that
  // the key, if any, is not in the Collection yet.
  void insert(size_t position, CollectionElement element);
  void erase(size_t position) { erase_slot(slot_of(position)); }
  // Removes the element under the key; false when there is none.
  bool erase_key(std::string_view key);

  // Calls f with each element in order.
  template <class F>
  void for_each(F&& f) const {
    for (size_t s = head_; s < slots_.size(); ++s) {
      if (slots_[s].live) f(slots_[s].element);
    }
  }
  template <class F>
  void for_each(F&& f) {
    for (size_t s = head_; s < slots_.size(); ++s) {
      if (slots_[s].live) f(slots_[s].element);
    }
  }

  // The bytes the elements' keys hold outside their strings (kept by the functions of this file).
  uint64_t key_bytes = 0;
  // The elements' share of the run's memory (kept by the functions of this file).
  ArrayCharge charge;

  // The bytes the elements take: their slots, the key index and the keys' bytes; with `key` given,
  // the most they take while an element under that key (or, with an empty optional, one without
  // a key) is inserted: an index that grows is built beside the old one.
  [[nodiscard]] uint64_t storage_bytes() const noexcept;
  [[nodiscard]] uint64_t storage_bytes_after_insert(std::optional<std::string_view> key) const noexcept;

 private:
  struct Slot {
    CollectionElement element;
    bool live = false;
  };

  [[nodiscard]] size_t holes() const noexcept { return slots_.size() - head_ - live_; }
  [[nodiscard]] size_t slot_of(size_t position) const;
  [[nodiscard]] size_t position_of_slot(size_t slot) const;
  [[nodiscard]] size_t slot_of_id(int64_t id) const { return static_cast<size_t>(id + origin_); }
  [[nodiscard]] int64_t id_of_slot(size_t slot) const { return static_cast<int64_t>(slot) - origin_; }
  void append(CollectionElement&& element);
  void prepend(CollectionElement&& element);
  void insert_between(size_t position, CollectionElement&& element);
  void erase_slot(size_t slot);
  void pack();
  void set_id(const Slot& slot, size_t at);
  void tree_build();
  void tree_add(size_t slot, int32_t delta);
  [[nodiscard]] size_t tree_prefix(size_t slot) const;
  [[nodiscard]] size_t tree_select(size_t rank) const;

  SlotBlocks<Slot> slots_;  // in order; the ones before head_, and the holes, hold nothing
  size_t head_ = 0;
  size_t live_ = 0;
  // A key maps to an id that stays when slots are added at the front: its slot is id + origin_.
  int64_t origin_ = 0;
  FlatMap<std::string, int64_t, AsciiFoldHash, AsciiFoldEq> key_index_;
  // Fenwick counts of the live slots (1-based, tree_[0] unused); kept only while there are holes.
  std::vector<uint32_t> tree_;
};

struct DictionaryEntry {
  std::string key;  // typed key text: a type letter, ':' and the key's text; empty in a freed slot
  CollectionItem item;
  Value key_value;  // the key as it was added, its type and letter case kept (Keys, For Each)
};

class DictionaryRecord {
 public:
  uint8_t compare_mode = 0;  // 0 binary, 1 text
  uint64_t key_bytes = 0;    // the bytes of the entries' typed keys (kept by the functions below)
  // The entries' share of the run's memory (kept by the functions below).
  ArrayCharge charge;

  // The bytes the entries take: their slots, the key index and the keys' bytes; and the most they
  // take while an entry under the typed key is appended (an index that grows is built beside the
  // old one).
  [[nodiscard]] uint64_t storage_bytes() const noexcept;
  [[nodiscard]] uint64_t storage_bytes_after_append(std::string_view typed_key) const noexcept;

  [[nodiscard]] size_t size() const noexcept { return live_; }
  [[nodiscard]] bool empty() const noexcept { return live_ == 0; }

  // The entry in a slot dictionary_find gave (valid until the next change of the entries).
  [[nodiscard]] const DictionaryEntry& entry(size_t slot) const { return entries_[slot]; }
  [[nodiscard]] DictionaryEntry& entry(size_t slot) { return entries_[slot]; }

  // Calls f with each entry in insertion order.
  template <class F>
  void for_each(F&& f) const {
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (!entries_[i].key.empty()) f(entries_[i]);
    }
  }
  template <class F>
  void for_each(F&& f) {
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (!entries_[i].key.empty()) f(entries_[i]);
    }
  }

 private:
  friend std::optional<size_t> dictionary_find(const DictionaryRecord&, std::string_view);
  friend void dictionary_append(DictionaryRecord&, DictionaryEntry);
  friend void dictionary_erase(DictionaryRecord&, size_t);
  friend void dictionary_rekey(DictionaryRecord&, size_t, std::string, Value);
  friend void dictionary_clear(DictionaryRecord&);
  void pack();

  SlotBlocks<DictionaryEntry> entries_;  // in insertion order, freed slots among them
  size_t live_ = 0;
  FlatMap<std::string, size_t, TypedKeyHash, TypedKeyEq> key_index_;  // typed key text -> slot
};

// What the elements and entries count toward the run's memory (run_memory.h), which is kept in
// stored values: the bytes they take (storage_bytes) as the values those bytes would fill. The
// items' texts count by themselves, as every text a run holds does.
inline uint64_t storage_values(uint64_t bytes) { return (bytes + sizeof(Value) - 1) / sizeof(Value); }
inline uint64_t run_memory_values(const CollectionRecord& collection) {
  return storage_values(collection.storage_bytes());
}
inline uint64_t run_memory_values(const DictionaryRecord& dictionary) {
  return storage_values(dictionary.storage_bytes());
}

struct CollectionTables {
  FlatMap<uint64_t, CollectionRecord> collections;
  FlatMap<uint64_t, DictionaryRecord> dictionaries;
  // The tables' own slots: each holds a record in place, in use or not, so that a run making a
  // million small Collections (nested one in the next, say) holds far more in the slots than in
  // the elements. Their share of the run's memory, kept as the tables grow (new_collection,
  // new_dictionary) and shrink (release_run_memory).
  ArrayCharge collection_slots;
  ArrayCharge dictionary_slots;
};

// The values the slots of a table of `capacity` fill: the table's whole allocation.
template <class Table>
uint64_t table_slot_values(size_t capacity) {
  return storage_values(flat_table_bytes<Table>(capacity));
}

// The 0-based position of the element whose key equals `key` ignoring ASCII case.
std::optional<size_t> collection_find_key(const CollectionRecord& collection, std::string_view key);
// Inserts the element at the 0-based position (at most the element count); its key, if any, must
// not be in the Collection yet.
void collection_insert(CollectionRecord& collection, size_t position, CollectionElement element);
void collection_erase(CollectionRecord& collection, size_t position);
// Removes the element under the key (ASCII case folded); false when there is none.
bool collection_erase_key(CollectionRecord& collection, std::string_view key);

// The slot of the entry with exactly this typed key text (DictionaryRecord::entry reads it).
std::optional<size_t> dictionary_find(const DictionaryRecord& dictionary, std::string_view typed_key);
// Appends the entry; its typed key must not be in the Dictionary yet.
void dictionary_append(DictionaryRecord& dictionary, DictionaryEntry entry);
// Removes the entry in the slot dictionary_find gave.
void dictionary_erase(DictionaryRecord& dictionary, size_t slot);
// Gives the entry in the slot another key, keeping its item and its place; the typed key must not
// be another entry's.
void dictionary_rekey(DictionaryRecord& dictionary, size_t slot, std::string typed_key, Value key_value);
void dictionary_clear(DictionaryRecord& dictionary);

}  // namespace vorpane
