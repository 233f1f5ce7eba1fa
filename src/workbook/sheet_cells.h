// SheetCells: one sheet's cells, a map from (row, column) to a stored Cell (optional formula text
// and its Value). An absent cell reads as Empty; a stored cell may itself hold Empty.
//
// Storage: 32x32 blocks in a two-level copy-on-write directory (BlockDirectory). Copying a
// SheetCells is O(1); the first write after a copy clones the directory path and the one block it
// touches. A block keeps a bitmap of its
// stored positions, its values (sorted by position while it has at most 512 cells, a full array
// of 1,024 after that) and the formula texts of its formula cells, so a numeric cell costs its
// 16-byte Value plus a bit.
//
// Coordinates are any u32 pair: the map itself does not check them against the grid.
#pragma once

#include "types/address.h"
#include "types/value.h"
#include "workbook/block_directory.h"
#include "workbook/cell_grid.h"

#include "types/flat_map.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorpane {

// How a formula cell shows an Array result. A formula entered here, or flagged by its file as a
// dynamic array, spreads the result over the cells it needs. A formula read from a file without
// that flag was written by a program that shows only the first element, and the cells below it may
// hold data of their own: it never spills. A file's array formula over a fixed block fills that
// block and is written back as one.
enum class FormulaArrayKind : uint8_t { Spills, FirstElement, ArrayBlock };

// One stored cell, as handed out by copy.
struct Cell {
  std::optional<std::string> formula;  // absent for a plain value
  Value value;
  FormulaArrayKind array_kind = FormulaArrayKind::Spills;  // of the formula, when there is one
};

// A fresh content stamp: every call in the process gives a number no earlier call gave (from 1 up).
// A sheet's cells and each of their blocks carry the stamp of their last change, and a copy keeps
// it, so two equal stamps mean equal contents: what caches derived from cells check before use.
uint64_t next_cells_stamp() noexcept;
// The last stamp next_cells_stamp gave (0 before the first). While it stands, no sheet's cells have
// changed, so a count of stored cells taken under it still holds. Whole sheets of cells put back
// in place (a rollback, an undo) take a stamp too, since their count changes without a store.
uint64_t last_cells_stamp() noexcept;

// A cell holds one value, never an array, a VBA array or a record. The one exception is staging:
// a formula's cell holds its Array result from its evaluation until the spill pass spreads it
// (vm/workbook_ops/spill_recalc.h), which checks each anchor once it has. The roads that store
// values into a workbook's cells (a spill's elements, a write from VBA or Python, a block of
// values) check each here, so that one that forgot to make its value a scalar fails at once; the
// storage itself does not, so that evaluator tests may stage the array a formula cell holds. The
// check stops the process naming the kind in the debug builds the C++ tests also run under (the
// sanitizer and fuzz builds), so a road that forgot fails at once there. The optimised build, the
// one users load into their own processes, compiles it out: there the roads themselves give what
// Excel and VBA give (#CALC! for an array where one value is wanted, Type mismatch for an array or
// record written to one cell), and a missed road must not end the user's Python process.
[[noreturn, gnu::cold]] void refuse_non_scalar_cell_value(ValueTag tag);
inline void check_scalar_cell_value([[maybe_unused]] const Value& v) {
#ifndef NDEBUG
  if (static_cast<uint8_t>(v.tag()) >= static_cast<uint8_t>(ValueTag::Array)) [[unlikely]] {
    refuse_non_scalar_cell_value(v.tag());
  }
#endif
}

namespace cell_store {

struct FormulaSlot {
  uint16_t index;
  FormulaArrayKind array_kind;
  Value text;  // a Str value: shared, not copied, when a block is cloned
};

// One 32x32 block of a sheet.
class CellBlock {
 public:
  static constexpr uint32_t kDenseFrom = 513;  // a block with more cells switches to the full array
  static constexpr uint32_t kSparseBelow = 64;  // a full array with fewer cells goes back

  CellBlock() = default;
  // A clone. Values without an out-of-line payload (numbers, short texts, ...) are copied as bytes
  // when the block holds no other kind, which is what makes the first write after an undo point
  // cheap on numeric sheets.
  CellBlock(const CellBlock& other);
  CellBlock& operator=(const CellBlock&) = delete;

  [[nodiscard]] uint32_t count() const { return count_; }
  // The bytes the block keeps: the record, its values and its formula slots, and the texts held out
  // of line. Those are shared with the block's copies while both hold them, but a copy that is
  // written over lets them go, and the older holder (an undo point) then keeps them alone: they
  // count with the block, so that a bound on what undo points keep holds for texts too.
  [[nodiscard]] uint64_t storage_bytes() const {
    return sizeof(CellBlock) + values_.capacity() * sizeof(Value) + formulas_.capacity() * sizeof(FormulaSlot) +
           text_bytes_;
  }
  // The part of storage_bytes that texts take: the values' texts held out of line and the formulas.
  [[nodiscard]] uint64_t text_bytes() const { return text_bytes_; }
  // The content stamp of the block's last change (0 for a block never written, which stores
  // nothing); a clone keeps it. Set by the sheet ahead of every change of the values.
  [[nodiscard]] uint64_t stamp() const { return stamp_; }
  void set_stamp(uint64_t stamp) { stamp_ = stamp; }
  [[nodiscard]] bool has(uint32_t i) const { return present_.test(i); }
  [[nodiscard]] const Value* find(uint32_t i) const {
    if (!present_.test(i)) return nullptr;
    return dense_ ? &values_[i] : &values_[present_.rank(i)];
  }
  // Stores v at i; true when the position was empty before.
  bool put(uint32_t i, Value&& v);
  // Replaces the value of a stored position; false (nothing stored) when it is empty.
  bool replace(uint32_t i, Value&& v);
  // Stores v at i, which lies after every stored position: no search, no values moved.
  void append(uint32_t i, Value&& v);
  // Makes room for n values in all, in the form the block takes once it holds them.
  void reserve(uint32_t n);
  // Removes the cell at i (value and formula); true when one was stored.
  bool erase(uint32_t i);

  // Reading the block row by row, without a rank per cell. row_bits(r) has bit c set when
  // (r, c) is stored (r, c in 0..31). In a dense block the value of (r, c) is slot r * 32 + c; in a
  // sparse one the stored values follow each other in position order from slot row_start(r), so a
  // reader keeps a running slot number instead of ranking each position.
  [[nodiscard]] bool dense() const { return dense_; }
  [[nodiscard]] uint32_t row_bits(uint32_t r) const {
    return static_cast<uint32_t>(present_.words[r >> 1] >> ((r & 1) << 5));
  }
  [[nodiscard]] size_t row_start(uint32_t r) const { return dense_ ? size_t{r} << 5 : present_.rank(r << 5); }
  [[nodiscard]] const Value& slot(size_t k) const { return values_[k]; }

  // Switches to the full array ahead of a write that will fill the block.
  void make_dense() {
    if (!dense_) to_dense();
  }

  [[nodiscard]] bool has_formulas() const { return !formulas_.empty(); }
  // f(index, formula text) for every formula cell, in increasing index order.
  template <class F>
  void for_each_formula(F&& f) const {
    for (const FormulaSlot& slot : formulas_) f(static_cast<uint32_t>(slot.index), slot.text.as_str());
  }
  [[nodiscard]] size_t formula_count() const { return formulas_.size(); }
  [[nodiscard]] const Value* formula(uint32_t i) const;
  // Sets or clears the formula text of a stored position; returns the change of the formula count.
  // A new text on a formula cell keeps the cell's kind unless one is given; a new formula cell is
  // of the kind given, Spills by default.
  int set_formula(uint32_t i, std::optional<std::string_view> text, std::optional<FormulaArrayKind> kind = std::nullopt);
  // The kind of the formula at i; Spills when there is none.
  [[nodiscard]] FormulaArrayKind formula_array_kind(uint32_t i) const;
  // Gives the formula at i a kind; false when i holds no formula.
  bool set_formula_array_kind(uint32_t i, FormulaArrayKind kind);

  // f(index, value, formula text or nullptr), in increasing index order.
  template <class F>
  void for_each(F&& f) const {
    size_t k = 0;
    size_t fk = 0;
    present_.for_each([&](uint32_t i) {
      const Value& v = dense_ ? values_[i] : values_[k++];
      const std::string_view* text = nullptr;
      std::string_view view;
      while (fk < formulas_.size() && formulas_[fk].index < i) ++fk;
      if (fk < formulas_.size() && formulas_[fk].index == i) {
        view = formulas_[fk].text.as_str();
        text = &view;
      }
      f(i, v, text);
    });
  }

 private:
  void to_dense();
  void to_sparse();
  // Switches to the full array once the block is full enough; without the memory for it the block
  // stays sparse and a later store tries again, so the cell just stored is never half counted.
  // Returns whether the block is dense.
  bool try_dense() noexcept;

  // Whether a value holds a reference-counted payload, so that copying it is more than its bytes.
  static bool shares_payload(const Value& v) {
    switch (v.tag()) {
      case ValueTag::Str:
        return v.as_str().size() > Value::kInlineStrCapacity;
      case ValueTag::Array:
      case ValueTag::VbaArray:
      case ValueTag::Record:
        return true;
      default:
        return false;
    }
  }
  void store_at(Value& slot, Value&& v);

  cell_grid::Bitmap present_;
  uint64_t stamp_ = 0;
  uint32_t count_ = 0;
  uint32_t payload_values_ = 0;  // stored values with a shared payload
  // The bytes of the texts held out of line (values) and of the formula texts, kept up to date by
  // every store so that storage_bytes, asked at every undo point, does not walk the block.
  uint64_t text_bytes_ = 0;
  static uint64_t held_text_bytes(const Value& v) {
    return v.is_str() && v.as_str().size() > Value::kInlineStrCapacity ? v.as_str().size() : 0;
  }
  bool dense_ = false;
  std::vector<Value> values_;
  std::vector<FormulaSlot> formulas_;  // sorted by index
};

}  // namespace cell_store

class SheetCells {
 public:
  SheetCells() = default;
  SheetCells(const SheetCells&) = default;
  SheetCells& operator=(const SheetCells&) = default;
  // A moved-from sheet is left empty, with the stamp of an empty sheet.
  SheetCells(SheetCells&& other) noexcept;
  SheetCells& operator=(SheetCells&& other) noexcept;

  // Stored cells, Empty ones included.
  [[nodiscard]] size_t size() const { return cells_; }
  [[nodiscard]] bool empty() const { return size() == 0; }
  [[nodiscard]] size_t formula_count() const { return formulas_; }
  // A content stamp (next_cells_stamp) taken at every change of the stored cells; a copy keeps it,
  // and 0 is an empty sheet's. So it grows with every change, and two sheets with the same version
  // hold the same cells: an index derived from the cells can tell whether it has seen every change.
  [[nodiscard]] uint64_t version() const { return version_; }
  // Moves on whenever a formula text may have been stored, replaced or removed, to a value that no
  // sheet has had before (a copy keeps its original's stamp): equal stamps mean equal formula
  // texts, so whatever was derived from the formulas alone stays good while the stamp stands.
  [[nodiscard]] uint64_t formula_stamp() const { return formula_stamp_; }

  [[nodiscard]] bool contains(uint32_t row, uint32_t col) const;
  // The stored value, or nullptr. Valid until this SheetCells next changes.
  [[nodiscard]] const Value* find_value(uint32_t row, uint32_t col) const;
  // A copy of the stored value, Empty when absent.
  [[nodiscard]] Value value_at(uint32_t row, uint32_t col) const;
  [[nodiscard]] bool has_formula(uint32_t row, uint32_t col) const;
  // The stored formula text (valid until this SheetCells next changes), or nothing.
  [[nodiscard]] std::optional<std::string_view> formula_at(uint32_t row, uint32_t col) const;
  // The same text as the cell holds it (a Str value, whose copy shares a long text's storage), or
  // nullptr. Valid until this SheetCells next changes.
  [[nodiscard]] const Value* formula_text_value(uint32_t row, uint32_t col) const;
  [[nodiscard]] std::optional<Cell> get(uint32_t row, uint32_t col) const;

  // Stores a cell, replacing whatever was there (formula included).
  void set(uint32_t row, uint32_t col, Cell cell);
  // Stores a value as a cell without formula.
  void set_value(uint32_t row, uint32_t col, Value value);
  // Stores a formula cell; a cell that held a formula keeps its kind unless one is given.
  void set_formula(uint32_t row, uint32_t col, std::string_view formula, Value value,
                   std::optional<FormulaArrayKind> kind = std::nullopt);
  // How the formula of a cell shows an Array result (Spills for a cell without formula).
  [[nodiscard]] FormulaArrayKind formula_array_kind(uint32_t row, uint32_t col) const;
  // Gives the formula of a stored cell a kind; false when the cell holds no formula.
  bool set_formula_array_kind(uint32_t row, uint32_t col, FormulaArrayKind kind);
  // Replaces the value of a stored cell and keeps its formula; false when no cell is stored there.
  bool replace_value(uint32_t row, uint32_t col, Value value);
  // Stores values[j] at (row, first_col + j) as cells without formula.
  void store_row(uint32_t row, uint32_t first_col, std::span<Value> values);
  // Stores values[j] at the cell of keys[j] (cell_grid::cell_key) as cells without formula. With the
  // keys strictly increasing (row-major order, as a file lists its cells), each band of 32 rows is
  // read twice: once to learn how many cells each of its blocks gets, once to append them to
  // blocks sized for them, instead of a lookup and an insert per cell. Any other order is stored
  // cell by cell, with the same result. Millions of cells take a while: the store charges the
  // thread's work meter as it goes and stops at its first stop, false then (the cells up to there
  // stored, for a caller that drops the sheet).
  bool store_sorted(std::span<const uint64_t> keys, std::span<Value> values);
  // Gives a stored cell a formula text, keeping its value; false when no cell is stored there.
  bool attach_formula(uint32_t row, uint32_t col, std::string_view formula,
                      std::optional<FormulaArrayKind> kind = std::nullopt);
  // Removes a cell; true when one was stored.
  bool erase(uint32_t row, uint32_t col);
  // Makes this sheet the only owner of the block holding (row, col), when that block exists, so
  // that a later write, replace or erase of a cell of it allocates nothing for the storage around
  // the cell. The cells stay as they are.
  void own_block_of(uint32_t row, uint32_t col) { blocks_.find_mut(cell_grid::block_key(row, col), false); }
  void clear() {
    version_ = next_cells_stamp();
    new_formula_stamp();
    blocks_.clear();
    cells_ = 0;
    formulas_ = 0;
  }
  // Makes room for a rectangle about to be written: directory entries, and the full array of every
  // block the rectangle fills for the most part.
  void reserve_rect(uint32_t first_row, uint32_t first_col, uint32_t last_row, uint32_t last_col);

  // f(row, col, const Value&, const std::string_view* formula or nullptr) for every stored cell, in
  // no particular order.
  template <class F>
  void for_each(F&& f) const {
    blocks_.for_each([&](uint64_t key, const cell_store::CellBlock& block) {
      block.for_each([&](uint32_t i, const Value& v, const std::string_view* formula) {
        f(cell_grid::row_of(key, i), cell_grid::col_of(key, i), v, formula);
      });
    });
  }
  // f(row, col, std::string_view formula) for every cell that holds a formula text, in no particular
  // order; blocks without formulas are skipped whole.
  template <class F>
  void for_each_formula(F&& f) const {
    if (formulas_ == 0) return;
    blocks_.for_each([&](uint64_t key, const cell_store::CellBlock& block) {
      if (!block.has_formulas()) return;
      block.for_each_formula([&](uint32_t i, std::string_view text) {
        f(cell_grid::row_of(key, i), cell_grid::col_of(key, i), text);
      });
    });
  }
  // The same for the stored cells inside a rectangle (bounds inclusive), in no particular order.
  template <class F>
  void for_each_in_rect(const CellRect& r, F&& f) const {
    if (blocks_.empty() || r.first_row > r.last_row || r.first_col > r.last_col) return;
    auto visit = [&](uint64_t key, const cell_store::CellBlock& block) {
      block.for_each([&](uint32_t i, const Value& v, const std::string_view* formula) {
        const uint32_t row = cell_grid::row_of(key, i);
        const uint32_t col = cell_grid::col_of(key, i);
        if (row >= r.first_row && row <= r.last_row && col >= r.first_col && col <= r.last_col) {
          f(row, col, v, formula);
        }
      });
    };
    const uint64_t rows = uint64_t{cell_grid::block_row(r.last_row)} - cell_grid::block_row(r.first_row) + 1;
    const uint64_t cols = uint64_t{cell_grid::block_col(r.last_col)} - cell_grid::block_col(r.first_col) + 1;
    if (r.first_row == 0 || r.first_col == 0 || rows * cols > blocks_.block_count()) {
      blocks_.for_each(visit);
      return;
    }
    for (uint32_t br = cell_grid::block_row(r.first_row); br <= cell_grid::block_row(r.last_row); ++br) {
      for (uint32_t bc = cell_grid::block_col(r.first_col); bc <= cell_grid::block_col(r.last_col); ++bc) {
        const uint64_t key = cell_grid::pack(br, bc);
        if (const cell_store::CellBlock* b = blocks_.find(key)) visit(key, *b);
      }
    }
  }

  // Adds the cells of `other` with every row moved down by row_offset, sharing other's storage
  // blocks (each is copied on its first write through either side). Needs a multiple of 32 as the
  // offset, and every moved block must land inside the coordinate space on a block this map does
  // not hold; otherwise nothing changes and the result is false (copy the cells one by one then).
  bool adopt_shifted_rows(const SheetCells& other, uint32_t row_offset);
  // Brings cells taken from `before` by adopt_shifted_rows (or by an earlier call of this) up to
  // `now`, a later state of the same sheet: the blocks where the two differ are shared again or
  // removed, so the cost follows the change rather than the size of the sheet. The shifted rows of
  // this map must hold what `before` holds. False, with nothing changed, when the offset is not a
  // multiple of 32 or a moved block would fall outside the coordinate space.
  bool readopt_shifted_rows(const SheetCells& now, const SheetCells& before, uint32_t row_offset);

  // f(block_row, std::span<const BlockDirectory<CellBlock>::BandBlock>) for every row of blocks
  // that stores a block inside the rectangle (bounds inclusive, rows and columns from 1), in
  // increasing order; see BlockDirectory::for_each_band.
  template <class F>
  bool for_each_band_in_rect(const CellRect& r, F&& f) const {
    if (r.first_row == 0 || r.first_col == 0 || r.first_row > r.last_row || r.first_col > r.last_col) return true;
    return blocks_.for_each_band(cell_grid::block_row(r.first_row), cell_grid::block_col(r.first_col),
                                 cell_grid::block_row(r.last_row), cell_grid::block_col(r.last_col),
                                 std::forward<F>(f));
  }
  using BandBlock = BlockDirectory<cell_store::CellBlock>::BandBlock;

  // The block holding the 32x32 tile with this packed key (tile row, tile column), or nullptr.
  [[nodiscard]] const cell_store::CellBlock* block(uint64_t key) const { return blocks_.find(key); }
  // The same for a run of nearby keys, the chunk last found kept in `hint` (good while this
  // SheetCells is unchanged).
  using BlockHint = BlockDirectory<cell_store::CellBlock>::FindHint;
  [[nodiscard]] const cell_store::CellBlock* block(uint64_t key, BlockHint& hint) const { return blocks_.find(key, hint); }

  // Largest row and largest column, each over the stored cells whose value is not Empty; nothing
  // when there is none. A full scan.
  [[nodiscard]] std::optional<std::pair<uint32_t, uint32_t>> used_range() const;

  // The bytes of block storage this sheet stopped sharing with another holder (see
  // BlockDirectory::unshared_bytes): what an undo point taken before keeps alone.
  [[nodiscard]] uint64_t unshared_bytes() const { return blocks_.unshared_bytes(); }

  // Whether both read the same storage (tests of the copy-on-write sharing).
  [[nodiscard]] bool shares_storage_with(const SheetCells& other) const {
    return blocks_.shares_with(other.blocks_);
  }

 private:
  BlockDirectory<cell_store::CellBlock> blocks_;
  size_t cells_ = 0;
  size_t formulas_ = 0;
  uint64_t version_ = 0;
  uint64_t formula_stamp_ = 0;  // 0: never held a formula

  void new_formula_stamp();
  // Counts a change of the formula count by `delta`, taking a new stamp when it is not 0.
  void count_formulas(int delta) {
    if (delta == 0) return;
    formulas_ += static_cast<size_t>(static_cast<ptrdiff_t>(delta));
    new_formula_stamp();
  }
};

}  // namespace vorpane
