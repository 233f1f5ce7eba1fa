#include "vm/objects/collection_tables.h"

#include "types/ascii.h"
#include "types/heap_block.h"

#include <algorithm>
#include <bit>
#include <utility>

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

// The characters a std::string holds inside itself.
constexpr size_t kStringInlineChars = 15;

// What a key adds to key_bytes: nothing for a key short enough to sit inside its strings, else the
// heap blocks of its two copies (the element's and the index's), each its bytes and terminator.
uint64_t key_charge_bytes(std::string_view key) {
  if (key.size() <= kStringInlineChars) return 0;
  return 2 * heap_block_bytes(uint64_t{key.size()} + 1);
}

void drop_key_bytes(uint64_t& key_bytes, std::string_view key) {
  key_bytes -= std::min(key_bytes, key_charge_bytes(key));
}

void recharge(CollectionRecord& collection) { collection.charge.resize(run_memory_values(collection)); }

void recharge(DictionaryRecord& dictionary) { dictionary.charge.resize(run_memory_values(dictionary)); }

// Empty slots are packed away once they outnumber the elements by more than this.
constexpr size_t kSlack = 16;

}  // namespace

// --- Collection ---------------------------------------------------------------------------------

uint64_t CollectionRecord::storage_bytes() const noexcept {
  return slots_.bytes() + flat_table_bytes<decltype(key_index_)>(key_index_.capacity()) + key_bytes;
}

uint64_t CollectionRecord::storage_bytes_after_insert(std::optional<std::string_view> key) const noexcept {
  const uint64_t bytes = storage_bytes() + sizeof(Slot);
  if (!key) return bytes;
  // Making room may grow the index, or rebuild it smaller when erased keys' marks filled it; the
  // old index is held until the new one is built.
  return bytes + key_index_.bytes_built_for_room(1) + key_charge_bytes(*key);
}

const CollectionElement* CollectionRecord::find(std::string_view key) const {
  auto it = key_index_.find(key);
  if (it == key_index_.end()) return nullptr;
  return &slots_[slot_of_id(it->second)].element;
}

std::optional<size_t> CollectionRecord::position_of_key(std::string_view key) const {
  auto it = key_index_.find(key);
  if (it == key_index_.end()) return std::nullopt;
  return position_of_slot(slot_of_id(it->second));
}

size_t CollectionRecord::slot_of(size_t position) const {
  if (tree_.empty()) return head_ + position;
  return tree_select(position + 1);
}

size_t CollectionRecord::position_of_slot(size_t slot) const {
  if (tree_.empty()) return slot - head_;
  return tree_prefix(slot) - 1;
}

void CollectionRecord::tree_build() {
  const size_t n = slots_.size();
  std::vector<uint32_t> tree(n + 1, 0);
  slots_.for_each_in(0, n, [&](size_t slot, const Slot& at) {
    const size_t i = slot + 1;
    tree[i] += at.live ? 1 : 0;
    const size_t parent = i + (i & (~i + 1));
    if (parent <= n) tree[parent] += tree[i];
  });
  tree_ = std::move(tree);
}

void CollectionRecord::tree_add(size_t slot, int32_t delta) {
  for (size_t i = slot + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += static_cast<uint32_t>(delta);
}

size_t CollectionRecord::tree_prefix(size_t slot) const {
  size_t sum = 0;
  for (size_t i = slot + 1; i > 0; i -= i & (~i + 1)) sum += tree_[i];
  return sum;
}

size_t CollectionRecord::tree_select(size_t rank) const {
  // The lowest slot whose live count from the start reaches `rank`.
  const size_t n = tree_.size() - 1;
  size_t at = 0;
  for (size_t step = std::bit_floor(n); step != 0; step >>= 1) {
    if (at + step <= n && tree_[at + step] < rank) {
      at += step;
      rank -= tree_[at];
    }
  }
  return at;  // the 1-based node at + 1 is slot `at`
}

void CollectionRecord::set_id(const Slot& slot, size_t at) {
  if (slot.element.key) key_index_.find(*slot.element.key)->second = id_of_slot(at);
}

void CollectionRecord::pack() {
  // Moves the elements down to slot 0 in order. Without holes this is one shift, which origin_
  // absorbs; with holes each keyed element that moved gets its new slot in the index.
  const bool had_holes = !tree_.empty();
  const int64_t old_origin = origin_;
  size_t to = 0;
  slots_.for_each_in(head_, slots_.size(), [&](size_t from, Slot& at) {
    if (!at.live) return;
    if (to != from) slots_[to] = std::move(at);
    ++to;
  });
  slots_.resize(to);
  origin_ = old_origin - static_cast<int64_t>(head_);
  head_ = 0;
  tree_.clear();
  if (had_holes) {
    origin_ = 0;
    slots_.for_each_in(0, slots_.size(), [&](size_t slot, Slot& at) { set_id(at, slot); });
  }
}

void CollectionRecord::append(CollectionElement&& element) {
  const size_t slot = slots_.size();
  if (!tree_.empty()) tree_.reserve(tree_.size() + 1);
  slots_.push_back(Slot{std::move(element), true});
  if (!tree_.empty()) {
    // The new node counts its own slot and the nodes below it that it covers.
    const size_t i = slot + 1;
    uint32_t sum = 1;
    for (size_t j = i - 1; j > i - (i & (~i + 1)); j -= j & (~j + 1)) sum += tree_[j];
    tree_.push_back(sum);
  }
}

void CollectionRecord::prepend(CollectionElement&& element) {
  if (head_ == 0) {
    if (!tree_.empty()) pack();
    // One slot more in front: every slot moves up by one, which origin_ absorbs.
    slots_.emplace_front();
    head_ = 1;
    origin_ += 1;
  }
  --head_;
  slots_[head_] = Slot{std::move(element), true};
  if (!tree_.empty()) tree_add(head_, 1);
}

void CollectionRecord::insert_between(size_t position, CollectionElement&& element) {
  if (!tree_.empty()) pack();
  // Slots [head_, end) are all live: move the shorter side by one.
  const size_t tail = live_ - position;
  if (head_ > 0 && position < tail) {
    for (size_t s = head_; s < head_ + position; ++s) {
      slots_[s - 1] = std::move(slots_[s]);
      set_id(slots_[s - 1], s - 1);
    }
    --head_;
    slots_[head_ + position] = Slot{std::move(element), true};
    return;
  }
  slots_.emplace_back();
  const size_t at = head_ + position;
  for (size_t s = slots_.size() - 1; s > at; --s) {
    slots_[s] = std::move(slots_[s - 1]);
    set_id(slots_[s], s);
  }
  slots_[at] = Slot{std::move(element), true};
}

void CollectionRecord::insert(size_t position, CollectionElement element) {
  position = std::min(position, live_);
  // Everything that can fail for memory comes first, so that a failure leaves the record as it was.
  std::optional<std::string> key_copy = element.key;
  if (key_copy) key_index_.reserve_room(1);
  if (position == live_) {
    append(std::move(element));
  } else if (position == 0) {
    prepend(std::move(element));
  } else {
    insert_between(position, std::move(element));
  }
  ++live_;
  if (key_copy) {
    key_bytes += key_charge_bytes(*key_copy);
    const size_t slot = position + 1 == live_ ? slots_.size() - 1 : slot_of(position);
    key_index_.emplace_built(std::move(*key_copy), id_of_slot(slot));
  }
}

bool CollectionRecord::erase_key(std::string_view key) {
  auto it = key_index_.find(key);
  if (it == key_index_.end()) return false;
  erase_slot(slot_of_id(it->second));
  return true;
}

void CollectionRecord::erase_slot(size_t slot) {
  if (slot < head_ || slot >= slots_.size()) return;
  Slot& at = slots_[slot];
  if (!at.live) return;
  if (at.element.key) {
    key_index_.erase(*at.element.key);
    drop_key_bytes(key_bytes, *at.element.key);
  }
  at = Slot{};
  --live_;
  if (!tree_.empty()) tree_add(slot, -1);
  if (live_ == 0) {
    slots_.resize(0);
    tree_.clear();
    head_ = 0;
    origin_ = 0;
    return;
  }
  // The ends close up on their own; a hole in the middle is counted by the tree.
  while (!slots_[head_].live) ++head_;
  while (!slots_.back().live) {
    slots_.pop_back();
    if (!tree_.empty()) tree_.pop_back();
  }
  if (holes() == 0) {
    tree_.clear();
  } else if (tree_.empty()) {
    tree_build();
  }
  if (slots_.size() - live_ > live_ + kSlack) pack();
}

std::optional<size_t> collection_find_key(const CollectionRecord& collection, std::string_view key) {
  return collection.position_of_key(key);
}

void collection_insert(CollectionRecord& collection, size_t position, CollectionElement element) {
  collection.insert(position, std::move(element));
  recharge(collection);
}

void collection_erase(CollectionRecord& collection, size_t position) {
  if (position >= collection.size()) return;
  collection.erase(position);
  recharge(collection);
}

bool collection_erase_key(CollectionRecord& collection, std::string_view key) {
  if (!collection.erase_key(key)) return false;
  recharge(collection);
  return true;
}

// --- Dictionary ---------------------------------------------------------------------------------

uint64_t DictionaryRecord::storage_bytes() const noexcept {
  return entries_.bytes() + flat_table_bytes<decltype(key_index_)>(key_index_.capacity()) + key_bytes;
}

uint64_t DictionaryRecord::storage_bytes_after_append(std::string_view typed_key) const noexcept {
  // Making room may grow the index, or rebuild it smaller when erased keys' marks filled it; the
  // old index is held until the new one is built.
  return storage_bytes() + key_index_.bytes_built_for_room(1) + sizeof(DictionaryEntry) + key_charge_bytes(typed_key);
}

void DictionaryRecord::pack() {
  size_t to = 0;
  entries_.for_each_in(0, entries_.size(), [&](size_t from, DictionaryEntry& at) {
    if (at.key.empty()) return;
    key_index_.find(at.key)->second = to;
    if (to != from) entries_[to] = std::move(at);
    ++to;
  });
  entries_.resize(to);
}

std::optional<size_t> dictionary_find(const DictionaryRecord& dictionary, std::string_view typed_key) {
  auto it = dictionary.key_index_.find(typed_key);
  if (it == dictionary.key_index_.end()) return std::nullopt;
  return it->second;
}

void dictionary_append(DictionaryRecord& dictionary, DictionaryEntry entry) {
  // What can fail for memory comes first, so that a failure leaves the record as it was.
  std::string key_copy = entry.key;
  dictionary.key_index_.reserve_room(1);
  auto& entries = dictionary.entries_;
  entries.push_back(std::move(entry));  // leaves the entries as they were when it fails
  dictionary.key_bytes += key_charge_bytes(key_copy);
  dictionary.key_index_.emplace_built(std::move(key_copy), entries.size() - 1);
  ++dictionary.live_;
  recharge(dictionary);
}

void dictionary_erase(DictionaryRecord& dictionary, size_t slot) {
  auto& entries = dictionary.entries_;
  if (slot >= entries.size() || entries[slot].key.empty()) return;
  DictionaryEntry& at = entries[slot];
  dictionary.key_index_.erase(at.key);
  drop_key_bytes(dictionary.key_bytes, at.key);
  at = DictionaryEntry{};
  --dictionary.live_;
  while (!entries.empty() && entries.back().key.empty()) entries.pop_back();
  if (entries.size() - dictionary.live_ > dictionary.live_ + kSlack) dictionary.pack();
  recharge(dictionary);
}

void dictionary_rekey(DictionaryRecord& dictionary, size_t slot, std::string typed_key, Value key_value) {
  auto& entries = dictionary.entries_;
  if (slot >= entries.size() || entries[slot].key.empty()) return;
  DictionaryEntry& entry = entries[slot];
  if (typed_key == entry.key) {
    entry.key_value = std::move(key_value);  // the same key in another letter case (text compare)
    return;
  }
  // What can fail for memory comes first, so that a failure leaves the record as it was.
  std::string key_copy = typed_key;
  dictionary.key_index_.reserve_room(1);
  entry.key_value = std::move(key_value);
  dictionary.key_index_.erase(entry.key);
  drop_key_bytes(dictionary.key_bytes, entry.key);
  entry.key = std::move(typed_key);
  dictionary.key_bytes += key_charge_bytes(key_copy);
  dictionary.key_index_.emplace_built(std::move(key_copy), size_t{slot});
  recharge(dictionary);
}

void dictionary_clear(DictionaryRecord& dictionary) {
  dictionary.entries_.clear();
  dictionary.key_index_.clear();
  dictionary.live_ = 0;
  dictionary.key_bytes = 0;
  recharge(dictionary);
}

}  // namespace vorpane
