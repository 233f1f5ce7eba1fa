#include "vm/objects/collection_tables.h"

#include "types/ascii.h"

#include <algorithm>

namespace vorpane {

size_t AsciiFoldHash::operator()(std::string_view text) const noexcept {
  uint64_t h = 14695981039346656037ull;  // FNV-1a over the folded bytes
  for (char c : text) {
    h ^= static_cast<unsigned char>(ascii_lower(c));
    h *= 1099511628211ull;
  }
  // Spread the bits: the table uses both the high and the low ones.
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return static_cast<size_t>(h);
}

bool AsciiFoldEq::operator()(std::string_view a, std::string_view b) const noexcept { return ascii_iequals(a, b); }

namespace {

// What a key adds to key_bytes: nothing for a key short enough to sit inside a value, else its bytes
// rounded up to whole values, so that a key counts as a text of its length held by a value would.
uint64_t key_charge_bytes(std::string_view key) {
  if (key.size() <= Value::kInlineStrCapacity) return 0;
  return (uint64_t{key.size()} + sizeof(Value) - 1) / sizeof(Value) * sizeof(Value);
}

void recharge(CollectionRecord& collection) { collection.charge.resize(run_memory_values(collection)); }

void recharge(DictionaryRecord& dictionary) { dictionary.charge.resize(run_memory_values(dictionary)); }

void reindex_collection(CollectionRecord& collection, size_t from) {
  // Positions from `from` on moved: drop their entries, then record each key's first holder again.
  for (auto it = collection.key_index.begin(); it != collection.key_index.end();) {
    if (it->second >= from) {
      collection.key_index.erase(it++);
    } else {
      ++it;
    }
  }
  for (size_t i = from; i < collection.elements.size(); ++i) {
    if (const auto& key = collection.elements[i].key) collection.key_index.try_emplace(*key, i);
  }
}

void reindex_dictionary(DictionaryRecord& dictionary, size_t from) {
  for (size_t i = from; i < dictionary.entries.size(); ++i) dictionary.key_index[dictionary.entries[i].key] = i;
}

}  // namespace

std::optional<size_t> collection_find_key(const CollectionRecord& collection, std::string_view key) {
  auto it = collection.key_index.find(key);
  if (it == collection.key_index.end()) return std::nullopt;
  return it->second;
}

void collection_insert(CollectionRecord& collection, size_t position, CollectionElement element) {
  if (element.key) collection.key_bytes += key_charge_bytes(*element.key);
  if (position >= collection.elements.size()) {
    const size_t at = collection.elements.size();
    if (element.key) collection.key_index.try_emplace(*element.key, at);
    collection.elements.push_back(std::move(element));
    recharge(collection);
    return;
  }
  collection.elements.insert(collection.elements.begin() + static_cast<std::ptrdiff_t>(position), std::move(element));
  reindex_collection(collection, position);
  recharge(collection);
}

void collection_erase(CollectionRecord& collection, size_t position) {
  if (position >= collection.elements.size()) return;
  if (const auto& key = collection.elements[position].key) {
    collection.key_bytes -= std::min(collection.key_bytes, key_charge_bytes(*key));
  }
  collection.elements.erase(collection.elements.begin() + static_cast<std::ptrdiff_t>(position));
  reindex_collection(collection, position);
  recharge(collection);
}

std::optional<size_t> dictionary_find(const DictionaryRecord& dictionary, std::string_view typed_key) {
  auto it = dictionary.key_index.find(typed_key);
  if (it == dictionary.key_index.end()) return std::nullopt;
  return it->second;
}

void dictionary_append(DictionaryRecord& dictionary, DictionaryEntry entry) {
  dictionary.key_index.insert_or_assign(entry.key, dictionary.entries.size());
  dictionary.key_bytes += key_charge_bytes(entry.key);
  dictionary.entries.push_back(std::move(entry));
  recharge(dictionary);
}

void dictionary_erase(DictionaryRecord& dictionary, size_t position) {
  if (position >= dictionary.entries.size()) return;
  dictionary.key_index.erase(dictionary.entries[position].key);
  dictionary.key_bytes -= std::min(dictionary.key_bytes, key_charge_bytes(dictionary.entries[position].key));
  dictionary.entries.erase(dictionary.entries.begin() + static_cast<std::ptrdiff_t>(position));
  recharge(dictionary);
  reindex_dictionary(dictionary, position);
}

void dictionary_clear(DictionaryRecord& dictionary) {
  dictionary.entries.clear();
  dictionary.key_index.clear();
  dictionary.key_bytes = 0;
  recharge(dictionary);
}

}  // namespace vorpane
