// SheetKey and the maps keyed by text.
//
// The abseil build in use has its own string_view type, so lookups with std::string_view need a
// hash and equality that accept it; these give every text-keyed map of the workbook transparent
// lookup (no std::string is built to find a key).
#pragma once

#include "types/flat_map.h"
#include <absl/hash/hash.h>
#include <absl/strings/string_view.h>

#include <string>
#include <string_view>

namespace vorpane {

// A sheet's name lower-cased by the Unicode lower-case mapping; the key of every per-sheet map.
using SheetKey = std::string;

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const {
    return absl::Hash<absl::string_view>{}(absl::string_view(s.data(), s.size()));
  }
};
struct TextEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

template <class T>
using TextMap = FlatMap<std::string, T, TextHash, TextEq>;
using TextSet = FlatSet<std::string, TextHash, TextEq>;

// A per-sheet record map: SheetKey to T; a sheet without an entry has no such record.
template <class T>
using PerSheet = TextMap<T>;

// The entry of a sheet key, or nullptr.
template <class T>
const T* find_in(const PerSheet<T>& map, std::string_view key) {
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

using SheetKeySet = TextSet;

}  // namespace vorpane
