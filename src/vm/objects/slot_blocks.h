// SlotBlocks: the slots of a Collection or Dictionary, kept in blocks of a power-of-two count.
// Growing at either end never moves the slots of a whole block to a larger buffer (only the small
// table of block pointers is ever copied), so an Add costs the same small work at a million
// elements as at ten; and finding slot i is a shift and a mask, as cheap as a vector's index, which
// the removal and lookup paths do several times per call.
//
// The first block made starts with one slot and doubles until it is whole, as a vector grows, so
// that the many small Collections of a macro (one per record, say) each hold, and make and free,
// only about the slots they use rather than a block. While there is only that block it is held
// directly, with no table of block pointers: a small Collection is then one allocation, and reading
// it (a traversal of every object a macro holds, its release) costs one step from the record to
// the slots, as a vector's would. Each later block is whole from the start.
//
// A slot past the end keeps what was left in it (a moved-from or default T) until it is used again,
// when it is assigned afresh: shrinking costs nothing per slot, as the packing of a Collection
// emptied from the front shrinks it again and again. An empty SlotBlocks holds no memory; moving
// one never throws; an allocation that fails leaves it as it was.
#pragma once

#include "types/heap_block.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace vorpane {

// A whole block is about kBlockBytes. 32 KiB keeps the table of block pointers of a Collection of
// a million small enough to stay in the processor's cache (a removal or lookup reads the table, then
// the slot, and a table that misses the cache doubles the misses of a scattered walk), while a
// Collection charged against the run's bound as it grows passes the bound by at most one block, and
// a doubling of the first block moves at most half a block's slots.
template <class T, size_t kBlockBytes = 32 * 1024>
class SlotBlocks {
  static constexpr size_t kCount = std::bit_floor(std::max<size_t>(1, kBlockBytes / sizeof(T)));
  static constexpr unsigned kShift = std::countr_zero(kCount);
  static constexpr size_t kMask = kCount - 1;
  static constexpr size_t kFirstSlots = 1;

 public:
  SlotBlocks() noexcept = default;
  SlotBlocks(const SlotBlocks& other)
      : first_(other.first_),
        size_(other.size_),
        whole_(other.whole_),
        small_(other.small_),
        small_slots_(other.small_slots_) {
    if (other.single_) {
      const size_t slots = other.slots_of(0);
      single_ = std::make_unique<T[]>(slots);
      std::copy(other.single_.get(), other.single_.get() + slots, single_.get());
    }
    blocks_.resize(other.blocks_.size());
    for (size_t b = 0; b < other.blocks_.size(); ++b) {
      if (!other.blocks_[b]) continue;
      const size_t slots = other.slots_of(b);
      blocks_[b] = std::make_unique<T[]>(slots);
      std::copy(other.blocks_[b].get(), other.blocks_[b].get() + slots, blocks_[b].get());
    }
  }
  SlotBlocks(SlotBlocks&& other) noexcept { take(other); }
  SlotBlocks& operator=(const SlotBlocks& other) {
    if (this != &other) *this = SlotBlocks(other);
    return *this;
  }
  SlotBlocks& operator=(SlotBlocks&& other) noexcept {
    if (this != &other) take(other);
    return *this;
  }

  [[nodiscard]] size_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  T& operator[](size_t i) { return at_physical(first_ + i); }
  const T& operator[](size_t i) const {
    const size_t p = first_ + i;
    return block(p >> kShift)[p & kMask];
  }
  T& back() { return (*this)[size_ - 1]; }

  // Calls f(i, slot) for each slot i in [from, to), in order, a block at a time: a walk over many
  // slots (a packing, a rebuilt count) looks each block up once rather than once per slot.
  template <class F>
  void for_each_in(size_t from, size_t to, F&& f) {
    while (from < to) {
      const size_t p = first_ + from;
      T* slots = block(p >> kShift) + (p & kMask);
      const size_t run = std::min(to - from, kCount - (p & kMask));
      for (size_t k = 0; k < run; ++k) f(from + k, slots[k]);
      from += run;
    }
  }

  void push_back(T&& item) {
    room_at_back();
    (*this)[size_] = std::move(item);
    ++size_;
  }
  void emplace_back() {
    room_at_back();
    (*this)[size_] = T{};
    ++size_;
  }
  void emplace_front() {
    room_at_front();
    at_physical(first_ - 1) = T{};
    --first_;
    ++size_;
  }
  void pop_back() {
    --size_;
    release_back();
  }
  void resize(size_t n) {
    while (size_ < n) emplace_back();
    // Shrinking keeps the blocks, as a vector keeps its capacity: a Collection packed or emptied
    // by its removals keeps its memory until it is cleared or goes away, rather than giving it back
    // block by block while the macro runs.
    size_ = n;
  }
  void clear() noexcept {
    single_.reset();
    std::vector<std::unique_ptr<T[]>>().swap(blocks_);
    first_ = size_ = whole_ = small_ = small_slots_ = 0;
  }

  // The bytes held on the heap: the blocks of slots made and the table of block pointers, each
  // with what the allocator adds to it (a one-slot block of 120 bytes takes 128).
  [[nodiscard]] uint64_t bytes() const noexcept {
    return uint64_t{whole_} * heap_block_bytes(uint64_t{kCount} * sizeof(T)) +
           heap_block_bytes(uint64_t{small_slots_} * sizeof(T)) +
           heap_block_bytes(uint64_t{blocks_.capacity()} * sizeof(blocks_[0]));
  }

 private:
  T& at_physical(size_t p) { return block(p >> kShift)[p & kMask]; }

  // Block b, which is made; while there is no table the single block is block 0.
  [[nodiscard]] T* block(size_t b) const noexcept { return blocks_.empty() ? single_.get() : blocks_[b].get(); }
  // The blocks counted in the table, or the single block.
  [[nodiscard]] size_t block_count() const noexcept { return blocks_.empty() ? (single_ ? 1 : 0) : blocks_.size(); }

  // Puts the single block into a table, before a second block comes. A failed allocation leaves
  // the single block where it was.
  void to_table() {
    if (!single_) return;
    blocks_.reserve(2);
    blocks_.push_back(std::move(single_));
  }

  // The slots block b holds (it is made).
  [[nodiscard]] size_t slots_of(size_t b) const noexcept {
    return b == small_ && small_slots_ != 0 ? small_slots_ : kCount;
  }

  void take(SlotBlocks& other) noexcept {
    single_ = std::move(other.single_);
    blocks_ = std::move(other.blocks_);
    first_ = std::exchange(other.first_, 0);
    size_ = std::exchange(other.size_, 0);
    whole_ = std::exchange(other.whole_, 0);
    small_ = std::exchange(other.small_, 0);
    small_slots_ = std::exchange(other.small_slots_, 0);
  }

  // Makes block b whole, if it is not made yet.
  void make_whole_block(size_t b) {
    if (blocks_[b]) return;
    blocks_[b] = std::make_unique<T[]>(kCount);
    ++whole_;
  }

  // Doubles the small block, moving its slots; whole once it reaches kCount.
  void grow_small() {
    const size_t slots = std::min(kCount, small_slots_ * 2);
    auto grown = std::make_unique<T[]>(slots);
    std::unique_ptr<T[]>& small = blocks_.empty() ? single_ : blocks_[small_];
    std::move(small.get(), small.get() + small_slots_, grown.get());
    small = std::move(grown);
    if (slots == kCount) {
      small_slots_ = 0;
      ++whole_;
    } else {
      small_slots_ = slots;
    }
  }

  void room_at_back() {
    const size_t end = first_ + size_;
    const size_t b = end >> kShift;
    if (b < block_count()) {
      if (block(b) == nullptr) {
        make_whole_block(b);
      } else if (b == small_ && small_slots_ != 0 && (end & kMask) >= small_slots_) {
        grow_small();
      }
      return;
    }
    if (block_count() == 0) {
      const size_t slots = std::min(kFirstSlots, kCount);
      single_ = std::make_unique<T[]>(slots);
      if (slots < kCount) {
        small_ = 0;
        small_slots_ = slots;
      } else {
        ++whole_;
      }
      return;
    }
    // A later block at the back is whole from the start: a Collection that large grows a block at
    // a time, each made once and its slots never moved, rather than doubling its last block up to a
    // whole one, which makes, fills and moves its slots several times over. The block before it is
    // whole: the end has passed it.
    to_table();
    blocks_.push_back(std::make_unique<T[]>(kCount));  // a failed growth leaves the table and frees the block
    ++whole_;
  }

  // Room for one slot before the first: the table gains as many empty block pointers in front as
  // it has blocks, so that adding at the front costs O(1) amortized like adding at the back. The
  // slots in front always fill whole blocks (the small block is only ever filled from its start).
  void room_at_front() {
    if (first_ == 0) {
      to_table();
      const size_t lead = std::max<size_t>(blocks_.size(), 1);
      std::vector<std::unique_ptr<T[]>> grown(lead + blocks_.size());
      std::move(blocks_.begin(), blocks_.end(), grown.begin() + static_cast<std::ptrdiff_t>(lead));
      blocks_ = std::move(grown);
      first_ = lead * kCount;
      small_ += lead;
    }
    make_whole_block((first_ - 1) >> kShift);
  }

  // Frees the blocks past the last slot, keeping one spare so that adding and removing at a block's
  // edge does not make and free a block each time.
  void release_back() {
    if (blocks_.empty()) return;  // the single block stays until the object is cleared
    const size_t used = (first_ + size_ + kMask) >> kShift;
    while (blocks_.size() > used + 1) {
      const size_t b = blocks_.size() - 1;
      if (blocks_[b]) {
        if (b == small_ && small_slots_ != 0) {
          small_slots_ = 0;
        } else {
          --whole_;
        }
      }
      blocks_.pop_back();
    }
  }

  std::unique_ptr<T[]> single_;               // the only block, while there is no table
  std::vector<std::unique_ptr<T[]>> blocks_;  // null: front room not used yet
  size_t first_ = 0;                          // the physical slot of slot 0
  size_t size_ = 0;
  size_t whole_ = 0;        // whole blocks made
  size_t small_ = 0;        // the index of the small block in blocks_, while small_slots_ is not 0
  size_t small_slots_ = 0;  // the slots of the small block; 0 when there is none
};

}  // namespace vorpane
