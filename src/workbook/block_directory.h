// BlockDirectory<B>: the 32x32 blocks of one sheet-sized grid, found by their packed block key
// (block row, block column), in three copy-on-write levels: a map of groups, each group holding
// the chunks of a 32x4 rectangle of chunks (8,192 rows x 1,024 columns), each chunk holding the
// blocks of an 8x8 square of blocks (256 x 256 cells).
//
// Copying a directory is O(1). The first write after a copy clones the top map (one pointer per
// group: 13 for a column of 100,000 rows), the group (128 pointers), the chunk (64 pointers) and
// the one block it touches, so the cost of an edit after an undo point stays small however many
// cells the sheet holds.
#pragma once

#include "workbook/cell_grid.h"
#include "workbook/cow.h"

#include "types/flat_map.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace vorpane {

template <class B>
class BlockDirectory {
 public:
  [[nodiscard]] size_t block_count() const { return top_ ? top_->blocks : 0; }

  // The bytes of storage this directory stopped sharing while another holder (an undo point, a
  // fork) kept it: blocks, chunks and groups copied on a write, blocks removed. It only grows, and a
  // copy starts from its source's count, so the difference between a holder's count and a later
  // copy's is what the holder alone keeps of the storage in between. A block counts its own storage
  // (B::storage_bytes(), where B has it), not out-of-line texts it shares with its copy.
  [[nodiscard]] uint64_t unshared_bytes() const { return unshared_bytes_; }
  [[nodiscard]] bool empty() const { return block_count() == 0; }

  [[nodiscard]] const B* find(uint64_t key) const {
    const Chunk* chunk = find_chunk(chunk_key(key));
    return chunk == nullptr ? nullptr : chunk->slots[slot(key)].get();
  }

  // find() for a run of nearby keys: `hint` keeps the chunk last looked up, so the blocks of one
  // chunk cost one map lookup between them. A hint is good while this directory is unchanged.
  struct FindHint {
    uint64_t chunk_key = ~uint64_t{0};
    const void* chunk = nullptr;
  };
  [[nodiscard]] const B* find(uint64_t key, FindHint& hint) const {
    if (!top_) return nullptr;
    const uint64_t ck = chunk_key(key);
    if (ck != hint.chunk_key) {
      hint.chunk_key = ck;
      hint.chunk = find_chunk(ck);
    }
    const auto* chunk = static_cast<const Chunk*>(hint.chunk);
    return chunk == nullptr ? nullptr : chunk->slots[slot(key)].get();
  }

  // The block for writing, created empty when missing when `create` is set (else nullptr when
  // missing). Unshares the path to it first.
  B* find_mut(uint64_t key, bool create) {
    if (!create && find(key) == nullptr) return nullptr;  // leave shared storage shared
    Top& top = top_.mut();
    Chunk& chunk = chunk_mut(top, chunk_key(key));
    Cow<B>& cell = chunk.slots[slot(key)];
    if (!cell) {
      cell = Cow<B>::make();  // before the counts: running out of memory leaves them right
      ++chunk.used;
      ++top.blocks;
    }
    note_unshared(cell);
    return &cell.mut();
  }

  // The block for writing when it exists and `wanted(const B&)` accepts it, else nullptr with
  // nothing unshared: find() and find_mut() in one look for the group while the top level is this
  // directory's own (after its first write, so for every further write of a run).
  template <class P>
  B* find_mut_if(uint64_t key, P&& wanted) {
    if (!top_) return nullptr;
    const Top* top_before = top_.get();
    const uint64_t ck = chunk_key(key);
    auto it = top_before->groups.find(group_key(ck));
    if (it == top_before->groups.end()) return nullptr;
    const Chunk* chunk = it->second->slots[group_slot(ck)].get();
    if (chunk == nullptr) return nullptr;
    const B* found = chunk->slots[slot(key)].get();
    if (found == nullptr || !wanted(*found)) return nullptr;
    Top& top = top_.mut();
    // Unshared, the top level is the same object and `it` still names the group's entry (nothing
    // was added or removed); a top level just cloned from a shared one is looked at again.
    Cow<Group>& group = &top == top_before ? const_cast<Cow<Group>&>(it->second) : top.groups.find(group_key(ck))->second;
    if (group.shared()) unshared_bytes_ += sizeof(Group);
    Cow<Chunk>& chunk_handle = group.mut().slots[group_slot(ck)];
    if (chunk_handle.shared()) unshared_bytes_ += sizeof(Chunk);
    Cow<B>& cell = chunk_handle.mut().slots[slot(key)];
    note_unshared(cell);
    return &cell.mut();
  }

  // Removes a block; the chunk goes with its last block, the group with its last chunk.
  void erase(uint64_t key) {
    if (find(key) == nullptr) return;
    Top& top = top_.mut();
    const uint64_t ck = chunk_key(key);
    auto it = top.groups.find(group_key(ck));
    if (it->second.shared()) unshared_bytes_ += sizeof(Group);
    Group& group = it->second.mut();
    Cow<Chunk>& chunk_handle = group.slots[group_slot(ck)];
    if (chunk_handle.shared()) unshared_bytes_ += sizeof(Chunk);
    Chunk& chunk = chunk_handle.mut();
    note_unshared(chunk.slots[slot(key)]);
    chunk.slots[slot(key)].reset();
    --top.blocks;
    if (--chunk.used != 0) return;
    chunk_handle.reset();
    --top.chunks;
    if (--group.used == 0) top.groups.erase(it);
  }

  void clear() {
    if (top_) {
      // What another holder keeps: every group, chunk and block of a shared level.
      const bool top_shared = top_.shared();
      for (const auto& [gk, group] : top_->groups) {
        const bool group_shared = top_shared || group.shared();
        if (group_shared) unshared_bytes_ += sizeof(Group);
        for (const Cow<Chunk>& chunk : group->slots) {
          if (!chunk) continue;
          const bool chunk_shared = group_shared || chunk.shared();
          if (chunk_shared) unshared_bytes_ += sizeof(Chunk);
          for (const Cow<B>& cell : chunk->slots) {
            if (cell && (chunk_shared || cell.shared())) unshared_bytes_ += storage_bytes(*cell);
          }
        }
      }
    }
    top_.reset();
  }

  // Makes room for the groups of a rectangle of blocks about to be written.
  void reserve_blocks(uint32_t block_row0, uint32_t block_col0, uint32_t block_row1, uint32_t block_col1) {
    const uint32_t shift_rows = kChunkShift + kGroupRowShift;
    const uint32_t shift_cols = kChunkShift + kGroupColShift;
    const uint64_t groups = (uint64_t{block_row1 >> shift_rows} - (block_row0 >> shift_rows) + 1) *
                            (uint64_t{block_col1 >> shift_cols} - (block_col0 >> shift_cols) + 1);
    Top& top = top_.mut();
    top.groups.reserve(top.groups.size() + static_cast<size_t>(std::min<uint64_t>(groups, 1u << 16)));
  }

  // f(key, const B&) for every block, in no particular order.
  template <class F>
  void for_each(F&& f) const {
    for_each_chunk([&](uint64_t ck, const Chunk& chunk) {
      const uint32_t row0 = static_cast<uint32_t>(ck >> 32) << kChunkShift;
      const uint32_t col0 = static_cast<uint32_t>(ck) << kChunkShift;
      for (uint32_t s = 0; s < kChunkSlots; ++s) {
        if (const B* b = chunk.slots[s].get()) {
          f(cell_grid::pack(row0 | (s >> kChunkShift), col0 | (s & (kChunkSide - 1))), *b);
        }
      }
    });
  }

  // f(key, const Cow<B>&) for every block, in no particular order: the handles, for sharing blocks
  // with another directory.
  template <class F>
  void for_each_shared(F&& f) const {
    for_each_chunk([&](uint64_t ck, const Chunk& chunk) {
      const uint32_t row0 = static_cast<uint32_t>(ck >> 32) << kChunkShift;
      const uint32_t col0 = static_cast<uint32_t>(ck) << kChunkShift;
      for (uint32_t s = 0; s < kChunkSlots; ++s) {
        if (chunk.slots[s]) f(cell_grid::pack(row0 | (s >> kChunkShift), col0 | (s & (kChunkSide - 1))), chunk.slots[s]);
      }
    });
  }

  // A stored block of a band, with its block column.
  struct BandBlock {
    uint32_t block_col;
    const B* block;
  };
  // f(block_row, std::span<const BandBlock>) for every block row from block_row0 to block_row1, in
  // increasing order, that stores a block in the columns block_col0..block_col1; the span lists
  // those blocks by increasing column. Stops early when f returns false; returns whether it went
  // through. The cost follows the stored blocks, not the rectangle: each chunk is looked up once
  // per call, or, when the rectangle covers more chunks than the directory holds, only the stored
  // chunks are visited.
  template <class F>
  bool for_each_band(uint32_t block_row0, uint32_t block_col0, uint32_t block_row1, uint32_t block_col1,
                     F&& f) const {
    if (!top_ || block_row0 > block_row1 || block_col0 > block_col1) return true;
    const uint32_t cr0 = block_row0 >> kChunkShift;
    const uint32_t cr1 = block_row1 >> kChunkShift;
    const uint32_t cc0 = block_col0 >> kChunkShift;
    const uint32_t cc1 = block_col1 >> kChunkShift;
    // (chunk key, chunk) of the rectangle's stored chunks, in row-major order of chunks.
    std::vector<std::pair<uint64_t, const Chunk*>> chunks;
    const uint64_t rect_chunks = (uint64_t{cr1} - cr0 + 1) * (uint64_t{cc1} - cc0 + 1);
    if (rect_chunks <= top_->chunks) {
      chunks.reserve(static_cast<size_t>(rect_chunks));
      for (uint64_t cr = cr0; cr <= cr1; ++cr) {
        for (uint64_t cc = cc0; cc <= cc1; ++cc) {
          const uint64_t ck = cell_grid::pack(static_cast<uint32_t>(cr), static_cast<uint32_t>(cc));
          if (const Chunk* chunk = find_chunk(ck)) chunks.emplace_back(ck, chunk);
        }
      }
    } else {
      for_each_chunk([&](uint64_t ck, const Chunk& chunk) {
        const auto cr = static_cast<uint32_t>(ck >> 32);
        const auto cc = static_cast<uint32_t>(ck);
        if (cr >= cr0 && cr <= cr1 && cc >= cc0 && cc <= cc1) chunks.emplace_back(ck, &chunk);
      });
      std::sort(chunks.begin(), chunks.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    std::vector<BandBlock> band;
    for (size_t first = 0; first < chunks.size();) {
      // The chunks of one chunk row: chunks[first, last).
      const auto cr = static_cast<uint32_t>(chunks[first].first >> 32);
      size_t last = first;
      while (last < chunks.size() && static_cast<uint32_t>(chunks[last].first >> 32) == cr) ++last;
      const uint32_t row_lo = std::max(block_row0, cr << kChunkShift);
      const uint32_t row_hi = std::min(block_row1, (cr << kChunkShift) | (kChunkSide - 1));
      for (uint32_t br = row_lo;; ++br) {
        band.clear();
        for (size_t k = first; k < last; ++k) {
          const uint32_t chunk_col0 = static_cast<uint32_t>(chunks[k].first) << kChunkShift;
          const uint32_t col_lo = std::max(block_col0, chunk_col0);
          const uint32_t col_hi = std::min(block_col1, chunk_col0 | (kChunkSide - 1));
          for (uint32_t bc = col_lo;; ++bc) {
            const B* b = chunks[k].second->slots[((br & (kChunkSide - 1)) << kChunkShift) | (bc & (kChunkSide - 1))].get();
            if (b != nullptr) band.push_back({bc, b});
            if (bc == col_hi) break;
          }
        }
        if (!band.empty() && !f(br, std::span<const BandBlock>(band))) return false;
        if (br == row_hi) break;
      }
      first = last;
    }
    return true;
  }

  // f(key, const Cow<B>* block) for every block key where this directory differs from `before`: the
  // present handle where a block was added or replaced, nullptr where one was removed. Levels that
  // both still share (`before` being a copy of an earlier state of this directory) are passed over
  // whole, so the cost follows the groups held and what changed since, not the blocks stored.
  template <class F>
  void for_each_difference(const BlockDirectory& before, F&& f) const {
    if (top_.shares_with(before.top_)) return;
    const auto chunk_difference = [&](uint64_t ck, const Chunk* now, const Chunk* old) {
      if (now == old) return;
      const uint32_t row0 = static_cast<uint32_t>(ck >> 32) << kChunkShift;
      const uint32_t col0 = static_cast<uint32_t>(ck) << kChunkShift;
      for (uint32_t s = 0; s < kChunkSlots; ++s) {
        const Cow<B>* present = now != nullptr && now->slots[s] ? &now->slots[s] : nullptr;
        const B* was = old != nullptr ? old->slots[s].get() : nullptr;
        if ((present == nullptr ? nullptr : present->get()) == was) continue;
        f(cell_grid::pack(row0 | (s >> kChunkShift), col0 | (s & (kChunkSide - 1))), present);
      }
    };
    const auto group_difference = [&](uint64_t gk, const Group* now, const Group* old) {
      if (now == old) return;
      const uint32_t row0 = static_cast<uint32_t>(gk >> 32) << kGroupRowShift;
      const uint32_t col0 = static_cast<uint32_t>(gk) << kGroupColShift;
      for (uint32_t s = 0; s < kGroupSlots; ++s) {
        chunk_difference(cell_grid::pack(row0 | (s >> kGroupColShift), col0 | (s & ((1u << kGroupColShift) - 1))),
                         now != nullptr ? now->slots[s].get() : nullptr, old != nullptr ? old->slots[s].get() : nullptr);
      }
    };
    const auto group_of = [](const BlockDirectory& d, uint64_t gk) -> const Group* {
      if (!d.top_) return nullptr;
      auto it = d.top_->groups.find(gk);
      return it == d.top_->groups.end() ? nullptr : it->second.get();
    };
    if (top_) {
      for (const auto& [gk, group] : top_->groups) group_difference(gk, group.get(), group_of(before, gk));
    }
    if (before.top_) {
      for (const auto& [gk, group] : before.top_->groups) {
        if (group_of(*this, gk) == nullptr) group_difference(gk, nullptr, group.get());
      }
    }
  }

  // Whether a block is stored under the key.
  [[nodiscard]] bool has(uint64_t key) const { return find(key) != nullptr; }

  // Stores a shared handle to a block under a key that holds none (the block is copied on the
  // first write through either directory).
  void adopt(uint64_t key, const Cow<B>& block) {
    Top& top = top_.mut();
    Chunk& chunk = chunk_mut(top, chunk_key(key));
    Cow<B>& cell = chunk.slots[slot(key)];
    if (!cell) {
      ++chunk.used;
      ++top.blocks;
    }
    cell = block;
  }

  [[nodiscard]] bool shares_with(const BlockDirectory& other) const { return top_.shares_with(other.top_); }

 private:
  static constexpr uint32_t kChunkShift = 3;
  static constexpr uint32_t kChunkSide = 1u << kChunkShift;
  static constexpr uint32_t kChunkSlots = kChunkSide * kChunkSide;

  static uint64_t chunk_key(uint64_t key) {
    return cell_grid::pack(static_cast<uint32_t>(key >> 32) >> kChunkShift, static_cast<uint32_t>(key) >> kChunkShift);
  }
  static uint32_t slot(uint64_t key) {
    return ((static_cast<uint32_t>(key >> 32) & (kChunkSide - 1)) << kChunkShift) |
           (static_cast<uint32_t>(key) & (kChunkSide - 1));
  }

  // A group: 32 chunk rows by 4 chunk columns.
  static constexpr uint32_t kGroupRowShift = 5;
  static constexpr uint32_t kGroupColShift = 2;
  static constexpr uint32_t kGroupSlots = 1u << (kGroupRowShift + kGroupColShift);

  static uint64_t group_key(uint64_t ck) {
    return cell_grid::pack(static_cast<uint32_t>(ck >> 32) >> kGroupRowShift, static_cast<uint32_t>(ck) >> kGroupColShift);
  }
  static uint32_t group_slot(uint64_t ck) {
    return ((static_cast<uint32_t>(ck >> 32) & ((1u << kGroupRowShift) - 1)) << kGroupColShift) |
           (static_cast<uint32_t>(ck) & ((1u << kGroupColShift) - 1));
  }

  struct Chunk {
    std::array<Cow<B>, kChunkSlots> slots;
    uint32_t used = 0;
  };
  struct Group {
    std::array<Cow<Chunk>, kGroupSlots> slots;
    uint32_t used = 0;
  };
  struct Top {
    FlatMap<uint64_t, Cow<Group>> groups;
    size_t chunks = 0;
    size_t blocks = 0;
  };

  [[nodiscard]] const Chunk* find_chunk(uint64_t ck) const {
    if (!top_) return nullptr;
    auto it = top_->groups.find(group_key(ck));
    return it == top_->groups.end() ? nullptr : it->second->slots[group_slot(ck)].get();
  }

  // f(chunk key, const Chunk&) for every chunk, in no particular order.
  template <class F>
  void for_each_chunk(F&& f) const {
    if (!top_) return;
    for (const auto& [gk, group] : top_->groups) {
      const uint32_t row0 = static_cast<uint32_t>(gk >> 32) << kGroupRowShift;
      const uint32_t col0 = static_cast<uint32_t>(gk) << kGroupColShift;
      for (uint32_t s = 0; s < kGroupSlots; ++s) {
        if (const Chunk* chunk = group->slots[s].get()) {
          f(cell_grid::pack(row0 | (s >> kGroupColShift), col0 | (s & ((1u << kGroupColShift) - 1))), *chunk);
        }
      }
    }
  }

  // The chunk for writing, created (with its group) when missing. A group entry always holds a
  // group with a chunk: when memory runs out creating one, what was added for it goes again.
  Chunk& chunk_mut(Top& top, uint64_t ck) {
    auto [it, inserted] = top.groups.try_emplace(group_key(ck));
    try {
      if (inserted) {
        it->second = Cow<Group>::make();
      } else if (it->second.shared()) {
        unshared_bytes_ += sizeof(Group);
      }
      Group& group = it->second.mut();
      Cow<Chunk>& chunk = group.slots[group_slot(ck)];
      if (!chunk) {
        chunk = Cow<Chunk>::make();
        ++group.used;
        ++top.chunks;
      } else if (chunk.shared()) {
        unshared_bytes_ += sizeof(Chunk);
      }
      return chunk.mut();
    } catch (...) {
      if (inserted) top.groups.erase(it);
      throw;
    }
  }
  static uint64_t storage_bytes(const B& block) {
    if constexpr (requires { block.storage_bytes(); }) {
      return block.storage_bytes();
    } else {
      return sizeof(B);
    }
  }
  // Counts a block about to be copied or dropped while another holder keeps it.
  void note_unshared(const Cow<B>& cell) {
    if (cell.shared()) unshared_bytes_ += storage_bytes(*cell);
  }

  Cow<Top> top_;
  uint64_t unshared_bytes_ = 0;
};

}  // namespace vorpane
