// FlatMap and FlatSet: abseil's flat hash map and set, made all-or-nothing when memory runs out.
//
// The abseil build in use is not safe against a throwing allocation: growing a table records the
// new capacity before it allocates the new arrays, and an insertion marks its slot full before it
// builds the element in it. A std::bad_alloc at either point leaves a table whose bookkeeping no
// longer matches its storage; the next lookup asserts ("full table!") and destroying it frees a
// pointer it does not own. Copying a table has the same two faults.
//
// These types keep the abseil layout and lookups and replace every member that grows or copies a
// table: elements are built outside the table first, room is made with a growth that puts the old
// capacity back when its allocation fails, and only then is the element moved in (moves of keys
// and values may not throw, which the types check). So a failed insert, reserve or copy leaves the
// table as it was, and the caller's all-or-nothing steps can rely on reserve_room(n): after it, n
// new elements go in without any allocation by the table.
#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/container/internal/hashtable_debug_hooks.h>

#include "types/heap_block.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

namespace vorpane {
struct FlatTableAccessTag;
}

// The one way to reach a table's bookkeeping: abseil befriends every specialisation of its debug
// access template, and the growth below needs the capacity and the room left.
namespace absl {
ABSL_NAMESPACE_BEGIN
namespace container_internal {
namespace hashtable_debug_internal {
template <>
struct HashtableDebugAccess<vorpane::FlatTableAccessTag, void> {
  template <class Raw>
  static size_t growth_left(const Raw& raw) {
    return const_cast<Raw&>(raw).growth_left();  // a read: abseil has no const accessor
  }
  template <class Raw>
  static size_t capacity(const Raw& raw) {
    return raw.capacity_;
  }
  template <class Raw>
  static void set_capacity(Raw& raw, size_t capacity) {
    raw.capacity_ = capacity;
  }
  template <class Raw>
  static const void* control(const Raw& raw) {
    return raw.ctrl_;
  }
};
}  // namespace hashtable_debug_internal
}  // namespace container_internal
ABSL_NAMESPACE_END
}  // namespace absl

namespace vorpane {
namespace flat_table {

using Access = absl::container_internal::hashtable_debug_internal::HashtableDebugAccess<FlatTableAccessTag, void>;

// The element count reserve_room asks the table to hold when `extra` more do not fit. Erased
// elements leave marks that use up the room a table grows by without counting as elements, so a
// table kept near its limit while elements come and go (the objects of a macro made and dropped)
// would be rebuilt at the same capacity every few inserts, each time moving all of it. As the
// table's own insert does, one whose elements would fill more than 25/32 of it grows to twice its
// capacity instead; below that, rebuilding at the same capacity leaves room for many.
template <class Raw>
size_t room_target(const Raw& raw, size_t extra) {
  const size_t capacity = Access::capacity(raw);
  const size_t needed = raw.size() + extra;
  if (capacity != 0 && static_cast<unsigned __int128>(needed) * 32 > static_cast<unsigned __int128>(capacity) * 25) {
    return std::max(needed, capacity - capacity / 8 + 1);
  }
  return needed;
}

// The capacity the table has once reserve_room(extra) has made room (what the room will cost).
template <class Raw>
size_t capacity_after_room(const Raw& raw, size_t extra) {
  if (Access::growth_left(raw) >= extra) return Access::capacity(raw);
  using absl::container_internal::GrowthToLowerboundCapacity;
  using absl::container_internal::NormalizeCapacity;
  return NormalizeCapacity(GrowthToLowerboundCapacity(room_target(raw, extra)));
}

// Makes room for `extra` new elements: afterwards they go in without the table allocating. A
// failed allocation leaves the table exactly as it was and throws std::bad_alloc.
template <class Raw>
void reserve_room(Raw& raw, size_t extra) {
  if (Access::growth_left(raw) >= extra) return;
  if (extra > raw.max_size() - raw.size()) throw std::bad_alloc();
  const size_t capacity = Access::capacity(raw);
  const void* control = Access::control(raw);
  try {
    raw.reserve(room_target(raw, extra));
  } catch (...) {
    // The growth failed at its allocation, after it had recorded the new capacity: the arrays are
    // still the old ones, so the old capacity is the whole repair.
    if (Access::control(raw) == control) Access::set_capacity(raw, capacity);
    throw;
  }
}

}  // namespace flat_table

// The bytes the one allocation of a table of `capacity` slots takes on the heap, as abseil lays it
// out: a control byte per slot, one more and a group's worth of copies after them, rounded up to
// the slots' alignment, then the slots. A table of no capacity allocates nothing. Memory bounds
// charge a table so: in a small table the control bytes weigh as much as the slots (a one-entry
// index of texts takes 80 bytes for its 40).
template <class Table>
constexpr uint64_t flat_table_bytes(size_t capacity) noexcept {
  if (capacity == 0) return 0;
  using Slot = typename Table::value_type;
  constexpr uint64_t kAlign = alignof(Slot);
  constexpr uint64_t kClonedControlBytes = absl::container_internal::NumClonedBytes();
  const uint64_t control = (uint64_t{capacity} + 1 + kClonedControlBytes + kAlign - 1) / kAlign * kAlign;
  return heap_block_bytes(control + uint64_t{capacity} * sizeof(Slot));
}

template <class K, class V, class Hash = absl::container_internal::hash_default_hash<K>,
          class Eq = absl::container_internal::hash_default_eq<K>>
class FlatMap : public absl::flat_hash_map<K, V, Hash, Eq> {
  using Base = absl::flat_hash_map<K, V, Hash, Eq>;
  using Raw = typename Base::raw_hash_set;
  static_assert(std::is_nothrow_move_constructible_v<K> && std::is_nothrow_move_constructible_v<V>,
                "a FlatMap moves built elements into the table, which must not throw");

 public:
  using typename Base::const_iterator;
  using typename Base::iterator;
  using typename Base::key_type;
  using typename Base::mapped_type;
  using typename Base::value_type;

  FlatMap() = default;
  FlatMap(std::initializer_list<std::pair<K, V>> items) { insert(items.begin(), items.end()); }
  template <class It>
  FlatMap(It first, It last) {
    insert(first, last);
  }
  FlatMap(const FlatMap& other) : Base() {
    reserve_room(other.size());
    for (const auto& [k, v] : other) insert_built(K(k), V(v));
  }
  FlatMap(FlatMap&&) noexcept = default;
  FlatMap& operator=(const FlatMap& other) {
    if (this != &other) {
      FlatMap copy(other);
      this->swap(copy);
    }
    return *this;
  }
  FlatMap& operator=(FlatMap&&) noexcept = default;

  void reserve_room(size_t extra) { flat_table::reserve_room(static_cast<Raw&>(*this), extra); }
  // The capacity once reserve_room(extra) has made room.
  [[nodiscard]] size_t capacity_after_room(size_t extra) const {
    return flat_table::capacity_after_room(static_cast<const Raw&>(*this), extra);
  }
  // The bytes of the table reserve_room(extra) builds beside this one (which is freed only once
  // every element has moved over); none while there is room, when it builds nothing.
  [[nodiscard]] uint64_t bytes_built_for_room(size_t extra) const {
    if (flat_table::Access::growth_left(static_cast<const Raw&>(*this)) >= extra) return 0;
    return flat_table_bytes<Base>(capacity_after_room(extra));
  }
  void reserve(size_t n) {
    if (n > this->size()) reserve_room(n - this->size());
  }

  V& operator[](const K& key) { return try_emplace(key).first->second; }
  V& operator[](K&& key) { return try_emplace(std::move(key)).first->second; }
  template <class Key>
  V& operator[](Key&& key) {
    return try_emplace(std::forward<Key>(key)).first->second;
  }

  template <class... A>
  std::pair<iterator, bool> try_emplace(const K& key, A&&... args) {
    return try_emplace<const K&, A...>(key, std::forward<A>(args)...);
  }
  template <class... A>
  std::pair<iterator, bool> try_emplace(K&& key, A&&... args) {
    return try_emplace<K, A...>(std::move(key), std::forward<A>(args)...);
  }
  template <class Key, class... A>
  std::pair<iterator, bool> try_emplace(Key&& key, A&&... args) {
    auto it = this->find(key);
    if (it != this->end()) return {it, false};
    return insert_built(K(std::forward<Key>(key)), V(std::forward<A>(args)...));
  }
  template <class Key, class... A>
  iterator try_emplace(const_iterator, Key&& key, A&&... args) {
    return try_emplace(std::forward<Key>(key), std::forward<A>(args)...).first;
  }

  // Keys written as braced lists ({"a", "b"}) come through these two.
  template <class M>
  std::pair<iterator, bool> insert_or_assign(const K& key, M&& value) {
    return insert_or_assign<const K&, M>(key, std::forward<M>(value));
  }
  template <class M>
  std::pair<iterator, bool> insert_or_assign(K&& key, M&& value) {
    return insert_or_assign<K, M>(std::move(key), std::forward<M>(value));
  }
  template <class Key, class M>
  std::pair<iterator, bool> insert_or_assign(Key&& key, M&& value) {
    auto it = this->find(key);
    if (it != this->end()) {
      it->second = std::forward<M>(value);
      return {it, false};
    }
    return insert_built(K(std::forward<Key>(key)), V(std::forward<M>(value)));
  }

  template <class... A>
  std::pair<iterator, bool> emplace(A&&... args) {
    std::pair<K, V> item(std::forward<A>(args)...);
    auto it = this->find(item.first);
    if (it != this->end()) return {it, false};
    return insert_built(std::move(item.first), std::move(item.second));
  }
  template <class... A>
  iterator emplace_hint(const_iterator, A&&... args) {
    return emplace(std::forward<A>(args)...).first;
  }

  std::pair<iterator, bool> insert(const value_type& item) { return emplace(item.first, item.second); }
  std::pair<iterator, bool> insert(value_type&& item) { return emplace(item.first, std::move(item.second)); }
  template <class P, class = std::enable_if_t<std::is_constructible_v<std::pair<K, V>, P&&>>>
  std::pair<iterator, bool> insert(P&& item) {
    return emplace(std::forward<P>(item));
  }
  iterator insert(const_iterator, const value_type& item) { return insert(item).first; }
  template <class It>
  void insert(It first, It last) {
    for (; first != last; ++first) emplace(*first);
  }
  void insert(std::initializer_list<std::pair<K, V>> items) { insert(items.begin(), items.end()); }

  // Puts an element built by the caller in with one probe of the table (emplace looks the key up
  // before it makes room, and again to insert); a key already present keeps its element. Filling a
  // table with keys known to be distinct after reserve_room(n) takes no allocation at all.
  std::pair<iterator, bool> emplace_built(K&& key, V&& value) { return insert_built(std::move(key), std::move(value)); }

 private:
  std::pair<iterator, bool> insert_built(K&& key, V&& value) {
    reserve_room(1);
    return Base::emplace(std::move(key), std::move(value));  // moves only: nothing left to throw
  }
};

template <class K, class Hash = absl::container_internal::hash_default_hash<K>,
          class Eq = absl::container_internal::hash_default_eq<K>>
class FlatSet : public absl::flat_hash_set<K, Hash, Eq> {
  using Base = absl::flat_hash_set<K, Hash, Eq>;
  using Raw = typename Base::raw_hash_set;
  static_assert(std::is_nothrow_move_constructible_v<K>,
                "a FlatSet moves built elements into the table, which must not throw");

 public:
  using typename Base::const_iterator;
  using typename Base::iterator;
  using typename Base::value_type;

  FlatSet() = default;
  FlatSet(std::initializer_list<K> items) { insert(items.begin(), items.end()); }
  template <class It>
  FlatSet(It first, It last) {
    insert(first, last);
  }
  FlatSet(const FlatSet& other) : Base() {
    reserve_room(other.size());
    for (const K& k : other) insert_built(K(k));
  }
  FlatSet(FlatSet&&) noexcept = default;
  FlatSet& operator=(const FlatSet& other) {
    if (this != &other) {
      FlatSet copy(other);
      this->swap(copy);
    }
    return *this;
  }
  FlatSet& operator=(FlatSet&&) noexcept = default;

  void reserve_room(size_t extra) { flat_table::reserve_room(static_cast<Raw&>(*this), extra); }
  // The capacity once reserve_room(extra) has made room.
  [[nodiscard]] size_t capacity_after_room(size_t extra) const {
    return flat_table::capacity_after_room(static_cast<const Raw&>(*this), extra);
  }
  // The bytes of the table reserve_room(extra) builds beside this one (which is freed only once
  // every element has moved over); none while there is room, when it builds nothing.
  [[nodiscard]] uint64_t bytes_built_for_room(size_t extra) const {
    if (flat_table::Access::growth_left(static_cast<const Raw&>(*this)) >= extra) return 0;
    return flat_table_bytes<Base>(capacity_after_room(extra));
  }
  void reserve(size_t n) {
    if (n > this->size()) reserve_room(n - this->size());
  }

  template <class... A>
  std::pair<iterator, bool> emplace(A&&... args) {
    K key(std::forward<A>(args)...);
    auto it = this->find(key);
    if (it != this->end()) return {it, false};
    return insert_built(std::move(key));
  }
  template <class... A>
  iterator emplace_hint(const_iterator, A&&... args) {
    return emplace(std::forward<A>(args)...).first;
  }
  template <class Key>
  std::pair<iterator, bool> insert(Key&& key) {
    auto it = this->find(key);
    if (it != this->end()) return {it, false};
    return insert_built(K(std::forward<Key>(key)));
  }
  template <class Key>
  iterator insert(const_iterator, Key&& key) {
    return insert(std::forward<Key>(key)).first;
  }
  template <class It>
  void insert(It first, It last) {
    for (; first != last; ++first) insert(*first);
  }
  void insert(std::initializer_list<K> items) { insert(items.begin(), items.end()); }

 private:
  std::pair<iterator, bool> insert_built(K&& key) {
    reserve_room(1);
    return Base::emplace(std::move(key));
  }
};

}  // namespace vorpane
