// Keeping one entry of a FlatMap or FlatSet keyed by text while an edit runs, to put it back when
// the edit fails halfway: keep_table_entry copies the entry aside (allocating there only), and
// put_table_entry_back restores the table to it -- the kept value, or no entry -- without
// allocating and without having made room in the live table beforehand.
#pragma once

#include "types/flat_map.h"

#include <string>
#include <utility>

namespace vorpane {
namespace entry_keep {

template <class Map>
inline constexpr bool kIsSet = !requires(typename Map::iterator it) { it->second; };

// The abseil table under a FlatMap or FlatSet, for moving elements as nodes (no key is copied).
template <class Map>
auto& table_of(Map& map) {
  if constexpr (kIsSet<Map>) {
    return static_cast<absl::flat_hash_set<typename Map::key_type, typename Map::hasher, typename Map::key_equal>&>(
        map);
  } else {
    return static_cast<absl::flat_hash_map<typename Map::key_type, typename Map::mapped_type, typename Map::hasher,
                                           typename Map::key_equal>&>(map);
  }
}

// Keeps the entry of `live` under `key` in `kept`, which gets room for every entry of `live` besides:
// should the edit erase the entry, the others join it there and the two tables swap, so putting it
// back neither allocates nor makes room in `live` now (which would move its elements under the
// callers' references).
template <class Map>
void keep_table_entry(Map& live, Map& kept, const std::string& key) {
  auto it = live.find(key);
  if (it == live.end()) return;
  kept.reserve_room(live.size());
  if constexpr (kIsSet<Map>) {
    kept.insert(key);
  } else {
    kept.try_emplace(key, it->second);
  }
}

template <class Map>
void put_table_entry_back(Map& live, Map& kept, const std::string& key) noexcept {
  auto it = live.find(key);
  auto before = kept.find(key);
  if (before == kept.end()) {
    if (it != live.end()) live.erase(it);
    return;
  }
  if (it == live.end()) {
    auto& from = table_of(live);
    auto& into = table_of(kept);
    while (!from.empty()) into.insert(from.extract(from.begin()));
    live.swap(kept);
    return;
  }
  if constexpr (!kIsSet<Map>) it->second = std::move(before->second);
}

}  // namespace entry_keep

using entry_keep::keep_table_entry;
using entry_keep::put_table_entry_back;

}  // namespace vorpane
