/*
 * Stores a sheet's cells in square blocks, each a CellBlock with a bitmap of the positions in use,
 * their values and their formulas. A block keeps its values packed in position order while they
 * are few and turns to a full array, indexed by position, once they are many. SheetCells finds the
 * block by key, hands it the position within, and keeps the sheet's totals of cells and formulas
 * from what the block reports. Edits take a new stamp for the sheet and the blocks they touch;
 * storing a formula also renews a separate formula stamp.
 */
#include "workbook/sheet_cells.h"

#include "types/work_meter.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace vorpane {

namespace {
// Counts up from 0 and next_cells_stamp answers with the raised number, so the first stamp is 1.
// Relaxed order is enough: fetch_add alone gives each caller its own number, and no other data is
// published through the counter.
std::atomic<uint64_t> g_cells_stamps{0};
}  // namespace

uint64_t next_cells_stamp() noexcept { return g_cells_stamps.fetch_add(1, std::memory_order_relaxed) + 1; }
uint64_t last_cells_stamp() noexcept { return g_cells_stamps.load(std::memory_order_relaxed); }

void refuse_non_scalar_cell_value(ValueTag tag) {
  std::fprintf(stderr, "vorpane: internal fault: a cell was given a non-scalar value (tag %u)\n",
               static_cast<unsigned>(tag));
  std::abort();
}

namespace cell_store {

CellBlock::CellBlock(const CellBlock& other)
    : present_(other.present_),
      stamp_(other.stamp_),
      count_(other.count_),
      payload_values_(other.payload_values_),
      text_bytes_(other.text_bytes_),
      dense_(other.dense_),
      formulas_(other.formulas_) {
  // With even one payload value the vector is copied value by value, so that Value's own copying
  // deals with the payload. payload_values_ must therefore never be too low, or the byte copy
  // below would repeat a value that owns something.
  if (payload_values_ != 0) {
    values_ = other.values_;
    return;
  }
  // No value owns anything: a byte copy is a copy.
  values_.resize(other.values_.size());
  std::memcpy(static_cast<void*>(values_.data()), static_cast<const void*>(other.values_.data()),
              other.values_.size() * sizeof(Value));
}

// The counters are settled while both values are intact, since v may no longer tell what it held
// after the move. Replacing a value that holds 5 text bytes by one that holds 8 raises text_bytes_
// by 3.
void CellBlock::store_at(Value& slot, Value&& v) {
  payload_values_ -= shares_payload(slot) ? 1 : 0;
  payload_values_ += shares_payload(v) ? 1 : 0;
  text_bytes_ = text_bytes_ - held_text_bytes(slot) + held_text_bytes(v);
  slot = std::move(v);
}

// Returns true when the position gained a cell and false when a value was replaced; SheetCells
// counts its cells by that. rank(i) is the number of used positions below i, which is the packed
// slot: with 2, 5 and 9 in use, position 7 has rank 2 and goes between the values of 5 and 9.
bool CellBlock::put(uint32_t i, Value&& v) {
  if (present_.test(i)) {
    store_at(dense_ ? values_[i] : values_[present_.rank(i)], std::move(v));
    return false;
  }
  // Read before v is moved from, but added only after the insertion, so that running out of memory
  // there leaves counters and bitmap as they were.
  const bool payload = shares_payload(v);
  const uint64_t text = held_text_bytes(v);
  if (dense_) {
    values_[i] = std::move(v);
  } else {
    values_.insert(values_.begin() + present_.rank(i), std::move(v));  // the one step that can fail
  }
  payload_values_ += payload ? 1 : 0;
  text_bytes_ += text;
  present_.set(i);
  ++count_;
  // The cell is already stored here, so a failed change of form loses nothing; the next new cell
  // tries again.
  if (!dense_ && count_ >= kDenseFrom) try_dense();
  return true;
}

// to_dense allocates the full array before it moves any value, so bad_alloc leaves the packed form
// whole.
bool CellBlock::try_dense() noexcept {
  try {
    to_dense();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Needs an unused i above every used position, because the packed form takes the value at its end
// without asking for a rank. After 3 and 8, position 12 may follow but 5 may not: reading 5 would
// then give the value of 8.
void CellBlock::append(uint32_t i, Value&& v) {
  const bool payload = shares_payload(v);
  const uint64_t text = held_text_bytes(v);
  if (dense_) {
    values_[i] = std::move(v);
  } else {
    values_.push_back(std::move(v));  // the one step that can fail
  }
  payload_values_ += payload ? 1 : 0;
  text_bytes_ += text;
  present_.set(i);
  ++count_;
  if (!dense_ && count_ >= kDenseFrom) try_dense();
}

void CellBlock::reserve(uint32_t n) {
  if (dense_) return;
  // The form put() would reach after n stores; without the memory for the full array the block stays
  // sparse, as put() leaves it.
  if (n >= kDenseFrom && try_dense()) return;
  values_.reserve(std::min<uint32_t>(n, kDenseFrom));
}

// Unlike put, this never adds a cell, and like put it leaves the position's formula alone.
bool CellBlock::replace(uint32_t i, Value&& v) {
  if (!present_.test(i)) return false;
  store_at(dense_ ? values_[i] : values_[present_.rank(i)], std::move(v));
  return true;
}

bool CellBlock::erase(uint32_t i) {
  if (!present_.test(i)) return false;
  // The formula goes with its cell, since formula() looks only at the formula list and would go on
  // finding it.
  set_formula(i, std::nullopt);
  if (dense_) {
    // An unused slot of the full array must hold an empty Value, because put later fills it
    // without subtracting what it held from the counters.
    store_at(values_[i], Value());
  } else {
    const auto at = values_.begin() + present_.rank(i);
    payload_values_ -= shares_payload(*at) ? 1 : 0;
    text_bytes_ -= held_text_bytes(*at);
    values_.erase(at);
  }
  // Bitmap and count are brought up to date before to_sparse, which packs exactly the marked
  // positions and reserves count_ slots for them.
  present_.reset(i);
  --count_;
  if (dense_ && count_ < kSparseBelow) to_sparse();
  return true;
}

// formulas_ is sorted by position, which the binary searches here and below rely on; set_formula
// keeps it so by inserting at the place found. The pointer leads into that vector, so an insertion
// or removal may invalidate it.
const Value* CellBlock::formula(uint32_t i) const {
  auto it = std::lower_bound(formulas_.begin(), formulas_.end(), i,
                             [](const FormulaSlot& s, uint32_t v) { return s.index < v; });
  return (it != formulas_.end() && it->index == i) ? &it->text : nullptr;
}

FormulaArrayKind CellBlock::formula_array_kind(uint32_t i) const {
  auto it = std::lower_bound(formulas_.begin(), formulas_.end(), i,
                             [](const FormulaSlot& s, uint32_t v) { return s.index < v; });
  // A position without a formula answers Spills too, so the result alone does not show that a
  // formula exists.
  return (it != formulas_.end() && it->index == i) ? it->array_kind : FormulaArrayKind::Spills;
}

bool CellBlock::set_formula_array_kind(uint32_t i, FormulaArrayKind kind) {
  auto it = std::lower_bound(formulas_.begin(), formulas_.end(), i,
                             [](const FormulaSlot& s, uint32_t v) { return s.index < v; });
  if (it == formulas_.end() || it->index != i) return false;
  it->array_kind = kind;
  return true;
}

// Returns the change in the number of formulas for the sheet's total: 1 for a new one, -1 for a
// removal, 0 for a replacement or when there was nothing to remove. No text means removal. No kind
// keeps the kind of an existing formula and gives a new one Spills.
int CellBlock::set_formula(uint32_t i, std::optional<std::string_view> text, std::optional<FormulaArrayKind> kind) {
  auto it = std::lower_bound(formulas_.begin(), formulas_.end(), i,
                             [](const FormulaSlot& s, uint32_t v) { return s.index < v; });
  const bool found = it != formulas_.end() && it->index == i;
  if (!text) {
    if (!found) return 0;
    text_bytes_ -= it->text.as_str().size();
    formulas_.erase(it);
    return -1;
  }
  if (found) {
    text_bytes_ = text_bytes_ - it->text.as_str().size() + text->size();
    it->text = Value::str(*text);
    if (kind) it->array_kind = *kind;
    return 0;
  }
  formulas_.insert(it, FormulaSlot{static_cast<uint16_t>(i), kind.value_or(FormulaArrayKind::Spills), Value::str(*text)});
  text_bytes_ += text->size();
  return 1;
}

void CellBlock::to_dense() {
  std::vector<Value> full(cell_grid::kCells);
  size_t k = 0;
  // Positions come in rising order, the order of the packed values, so k simply counts along: with
  // 2 and 5 in use, values_[0] goes to slot 2 and values_[1] to slot 5.
  present_.for_each([&](uint32_t i) { full[i] = std::move(values_[k++]); });
  values_ = std::move(full);
  dense_ = true;
}

void CellBlock::to_sparse() {
  std::vector<Value> packed;
  // Reserved in full before the first move, so that a lack of memory shows while the values are
  // still in place.
  packed.reserve(count_);
  present_.for_each([&](uint32_t i) { packed.push_back(std::move(values_[i])); });
  values_ = std::move(packed);
  dense_ = false;
}

}  // namespace cell_store

using cell_store::CellBlock;

SheetCells::SheetCells(SheetCells&& other) noexcept
    : blocks_(std::move(other.blocks_)),
      cells_(std::exchange(other.cells_, 0)),
      formulas_(std::exchange(other.formulas_, 0)),
      version_(std::exchange(other.version_, 0)),
      formula_stamp_(std::exchange(other.formula_stamp_, 0)) {
  // The source ends as an empty sheet whose totals, already 0, agree with its blocks, whatever the
  // move left in the map.
  other.blocks_.clear();
}

SheetCells& SheetCells::operator=(SheetCells&& other) noexcept {
  // Without this test a self-assignment would clear the very blocks it should keep.
  if (this != &other) {
    blocks_ = std::move(other.blocks_);
    other.blocks_.clear();
    cells_ = std::exchange(other.cells_, 0);
    formulas_ = std::exchange(other.formulas_, 0);
    version_ = std::exchange(other.version_, 0);
    formula_stamp_ = std::exchange(other.formula_stamp_, 0);
  }
  return *this;
}

bool SheetCells::contains(uint32_t row, uint32_t col) const {
  const CellBlock* b = block(cell_grid::block_key(row, col));
  return b != nullptr && b->has(cell_grid::block_index(row, col));
}

// Null means there is no such cell, while a stored empty value gives a pointer to it; value_at
// turns both into an empty Value. The pointer leads into the block's value array, which later
// edits may shift or replace.
const Value* SheetCells::find_value(uint32_t row, uint32_t col) const {
  const CellBlock* b = block(cell_grid::block_key(row, col));
  return b == nullptr ? nullptr : b->find(cell_grid::block_index(row, col));
}

Value SheetCells::value_at(uint32_t row, uint32_t col) const {
  const Value* v = find_value(row, col);
  return v == nullptr ? Value() : *v;
}

bool SheetCells::has_formula(uint32_t row, uint32_t col) const {
  const CellBlock* b = block(cell_grid::block_key(row, col));
  return b != nullptr && b->has_formulas() && b->formula(cell_grid::block_index(row, col)) != nullptr;
}

std::optional<std::string_view> SheetCells::formula_at(uint32_t row, uint32_t col) const {
  const Value* text = formula_text_value(row, col);
  if (text == nullptr) return std::nullopt;
  return text->as_str();
}

const Value* SheetCells::formula_text_value(uint32_t row, uint32_t col) const {
  const CellBlock* b = block(cell_grid::block_key(row, col));
  if (b == nullptr || !b->has_formulas()) return nullptr;
  return b->formula(cell_grid::block_index(row, col));
}

std::optional<Cell> SheetCells::get(uint32_t row, uint32_t col) const {
  const Value* v = find_value(row, col);
  if (v == nullptr) return std::nullopt;
  Cell cell;
  cell.value = *v;
  if (auto f = formula_at(row, col)) {
    cell.formula = std::string(*f);
    cell.array_kind = formula_array_kind(row, col);
  }
  return cell;
}

void SheetCells::set(uint32_t row, uint32_t col, Cell cell) {
  if (cell.formula) {
    set_formula(row, col, *cell.formula, std::move(cell.value), cell.array_kind);
  } else {
    set_value(row, col, std::move(cell.value));
  }
}

void SheetCells::new_formula_stamp() {
  // Shared by every sheet, so that no two different formula contents ever carry the same stamp.
  static std::atomic<uint64_t> last{0};
  formula_stamp_ = last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void SheetCells::set_value(uint32_t row, uint32_t col, Value value) {
  version_ = next_cells_stamp();
  CellBlock* b = blocks_.find_mut(cell_grid::block_key(row, col), true);
  b->set_stamp(version_);
  const uint16_t i = cell_grid::block_index(row, col);
  if (b->put(i, std::move(value))) ++cells_;
  // A plain value takes the place of the cell's formula; replace_value is the way to store a value
  // and keep the formula.
  if (b->has_formulas()) count_formulas(b->set_formula(i, std::nullopt));
}

void SheetCells::set_formula(uint32_t row, uint32_t col, std::string_view formula, Value value,
                             std::optional<FormulaArrayKind> kind) {
  version_ = next_cells_stamp();
  CellBlock* b = blocks_.find_mut(cell_grid::block_key(row, col), true);
  b->set_stamp(version_);
  const uint16_t i = cell_grid::block_index(row, col);
  if (b->put(i, std::move(value))) ++cells_;
  // With a text given the answer is 0 or 1, so the total cannot fall here. The formula stamp is
  // renewed even when the same text is stored again.
  formulas_ += b->set_formula(i, formula, kind);
  new_formula_stamp();
}

FormulaArrayKind SheetCells::formula_array_kind(uint32_t row, uint32_t col) const {
  const CellBlock* b = block(cell_grid::block_key(row, col));
  if (b == nullptr || !b->has_formulas()) return FormulaArrayKind::Spills;
  return b->formula_array_kind(cell_grid::block_index(row, col));
}

bool SheetCells::set_formula_array_kind(uint32_t row, uint32_t col, FormulaArrayKind kind) {
  // A cell without a formula reads as Spills, so asking for Spills there ends here, and
  // has_formula makes the answer false. Both early returns come ahead of the stamps, so version_
  // stays when nothing changes.
  if (formula_array_kind(row, col) == kind) return has_formula(row, col);
  if (!has_formula(row, col)) return false;
  CellBlock* b = blocks_.find_mut(cell_grid::block_key(row, col), false);
  version_ = next_cells_stamp();
  b->set_stamp(version_);
  return b->set_formula_array_kind(cell_grid::block_index(row, col), kind);
}

bool SheetCells::replace_value(uint32_t row, uint32_t col, Value value) {
  const uint16_t i = cell_grid::block_index(row, col);
  // One look for the block, which must hold the cell; a block without it is left as it is.
  CellBlock* b = blocks_.find_mut_if(cell_grid::block_key(row, col), [&](const CellBlock& block) { return block.has(i); });
  if (b == nullptr) return false;
  version_ = next_cells_stamp();
  b->set_stamp(version_);
  return b->replace(cell_grid::block_index(row, col), std::move(value));
}

void SheetCells::store_row(uint32_t row, uint32_t first_col, std::span<Value> values) {
  if (values.empty()) return;
  size_t j = 0;
  version_ = next_cells_stamp();
  // Goes along the row one block at a time. Columns count from 1, so column 1 leaves a run of
  // kSide cells, column kSide leaves 1, and column kSide + 1 starts the next block with kSide
  // again. Within a run, neighbouring columns have neighbouring positions, so base + k is enough.
  while (j < values.size()) {
    const uint32_t col = first_col + static_cast<uint32_t>(j);
    const uint64_t key = cell_grid::block_key(row, col);
    // The cells of this row that fall into the same block.
    const size_t run = std::min<size_t>(values.size() - j, cell_grid::kSide - ((col - 1u) & (cell_grid::kSide - 1)));
    CellBlock* b = blocks_.find_mut(key, true);
    b->set_stamp(next_cells_stamp());  // each block of the row its own stamp
    const uint16_t base = cell_grid::block_index(row, col);
    for (size_t k = 0; k < run; ++k) {
      const uint32_t i = base + static_cast<uint32_t>(k);
      if (b->put(i, std::move(values[j + k]))) ++cells_;
      if (b->has_formulas()) count_formulas(b->set_formula(i, std::nullopt));
    }
    j += run;
  }
}

// Strictly rising keys are stored band by band; a repeat or a step back sends the whole list
// through set_value in the given order, so that of two equal keys the later value stays. False
// means the work meter called a stop, and what was stored until then remains. If one span is
// longer, its surplus is ignored.
bool SheetCells::store_sorted(std::span<const uint64_t> keys, std::span<Value> values) {
  const size_t n = std::min(keys.size(), values.size());
  if (n == 0) return true;
  for (size_t k = 1; k < n; ++k) {
    if (keys[k] <= keys[k - 1]) {
      for (size_t j = 0; j < n; ++j) {
        if (work_must_stop(kWorkUnitsPerCell)) return false;
        set_value(cell_grid::cell_key_row(keys[j]), cell_grid::cell_key_col(keys[j]), std::move(values[j]));
      }
      return true;
    }
  }
  version_ = next_cells_stamp();
  // Per block column of the band: its cell count, then its block. Columns past the grid's last
  // block column (the map takes any u32) are stored cell by cell.
  constexpr uint32_t kBandBlocks = 512;
  std::vector<uint32_t> counts(kBandBlocks, 0);
  std::vector<CellBlock*> targets(kBandBlocks, nullptr);
  std::vector<uint8_t> appends(kBandBlocks, 0);
  size_t first = 0;
  while (first < n) {
    // A band is the run of keys that fall into one block row. Each block belongs to one band only,
    // so its pointer and count can be dropped when the band ends.
    const uint32_t band = cell_grid::block_row(cell_grid::cell_key_row(keys[first]));
    size_t last = first;
    while (last < n && cell_grid::block_row(cell_grid::cell_key_row(keys[last])) == band) ++last;
    // Asked before any cell of the band is stored, so a stop falls between bands and not inside
    // one.
    if (work_must_stop((last - first) * kWorkUnitsPerCell)) return false;
    // Counted in a pass of its own, because reserve needs a block's number of cells before the
    // first one goes in: cells in block columns 0, 0 and 2 give counts of 2, 0 and 1.
    for (size_t k = first; k < last; ++k) {
      const uint32_t bc = cell_grid::block_col(cell_grid::cell_key_col(keys[k]));
      if (bc < kBandBlocks) ++counts[bc];
    }
    for (size_t k = first; k < last; ++k) {
      const uint32_t row = cell_grid::cell_key_row(keys[k]);
      const uint32_t col = cell_grid::cell_key_col(keys[k]);
      const uint32_t bc = cell_grid::block_col(col);
      const uint16_t i = cell_grid::block_index(row, col);
      if (bc >= kBandBlocks) {
        set_value(row, col, std::move(values[k]));
        continue;
      }
      CellBlock*& b = targets[bc];
      if (b == nullptr) {
        b = blocks_.find_mut(cell_grid::block_key(row, col), true);
        b->set_stamp(version_);
        // A new block is sized for the band's cells and takes them in order (keys increase, so its
        // positions do too); one that holds cells already takes them one by one.
        appends[bc] = b->count() == 0;
        if (appends[bc]) b->reserve(counts[bc]);
      }
      // An empty block has no formulas to clear, since erase drops a cell's formula with it and
      // attach_formula wants an existing cell. Each append is a new cell, as the keys do not
      // repeat.
      if (appends[bc]) {
        b->append(i, std::move(values[k]));
        ++cells_;
      } else {
        if (b->put(i, std::move(values[k]))) ++cells_;
        if (b->has_formulas()) count_formulas(b->set_formula(i, std::nullopt));
      }
    }
    // Clears only the entries this band used rather than all 512. appends can stay, as it is set
    // anew whenever targets[bc] is null.
    for (size_t k = first; k < last; ++k) {
      const uint32_t bc = cell_grid::block_col(cell_grid::cell_key_col(keys[k]));
      if (bc < kBandBlocks) {
        counts[bc] = 0;
        targets[bc] = nullptr;
      }
    }
    first = last;
  }
  return true;
}

// Gives a stored cell a formula without touching its value, so the cell total stays the same.
bool SheetCells::attach_formula(uint32_t row, uint32_t col, std::string_view formula,
                                std::optional<FormulaArrayKind> kind) {
  if (!contains(row, col)) return false;
  CellBlock* b = blocks_.find_mut(cell_grid::block_key(row, col), false);
  version_ = next_cells_stamp();
  b->set_stamp(version_);
  formulas_ += b->set_formula(cell_grid::block_index(row, col), formula, kind);
  new_formula_stamp();
  return true;
}

bool SheetCells::erase(uint32_t row, uint32_t col) {
  const uint64_t key = cell_grid::block_key(row, col);
  const uint16_t i = cell_grid::block_index(row, col);
  // Looked up read-only first, so that erasing a missing cell takes no stamp and changes no block.
  const CellBlock* seen = block(key);
  if (seen == nullptr || !seen->has(i)) return false;
  version_ = next_cells_stamp();
  CellBlock* b = blocks_.find_mut(key, false);
  b->set_stamp(version_);
  const size_t formulas_before = b->formula_count();
  b->erase(i);
  // The block's erase does not tell whether a formula went, so the counts before and after do: 3
  // and then 2 give -1. The casts keep the subtraction signed.
  count_formulas(static_cast<int>(b->formula_count()) - static_cast<int>(formulas_before));
  --cells_;
  // An empty block leaves the map, and b must not be used after this.
  if (b->count() == 0) blocks_.erase(key);
  return true;
}

// Only prepares room: it adds no cells and takes no stamp. It can leave blocks without cells in
// the map, which is why store_sorted tests count() and append handles the full array too.
void SheetCells::reserve_rect(uint32_t first_row, uint32_t first_col, uint32_t last_row, uint32_t last_col) {
  if (first_row > last_row || first_col > last_col || first_row == 0 || first_col == 0) return;
  const uint32_t br0 = cell_grid::block_row(first_row);
  const uint32_t br1 = cell_grid::block_row(last_row);
  const uint32_t bc0 = cell_grid::block_col(first_col);
  const uint32_t bc1 = cell_grid::block_col(last_col);
  if (br1 < br0 || bc1 < bc0) return;  // wrapped around the coordinate space
  blocks_.reserve_blocks(br0, bc0, br1, bc1);
  const uint64_t blocks = (uint64_t{br1} - br0 + 1) * (uint64_t{bc1} - bc0 + 1);
  // Past 65536 blocks the walk over them is left out, which bounds the time and memory one huge
  // rectangle can cost in this loop.
  if (blocks > (1u << 16)) return;
  for (uint32_t br = br0; br <= br1; ++br) {
    const uint64_t top = uint64_t{br} << cell_grid::kShift;
    // The rectangle's rows inside this block row, which spans top + 1 to top + kSide. For rows 1
    // to kSide + 3, the first block row has kSide of them and the second has 3.
    const uint64_t rows = std::min<uint64_t>(last_row, top + cell_grid::kSide) - std::max<uint64_t>(first_row, top + 1) + 1;
    for (uint32_t bc = bc0; bc <= bc1; ++bc) {
      const uint64_t left = uint64_t{bc} << cell_grid::kShift;
      const uint64_t cols =
          std::min<uint64_t>(last_col, left + cell_grid::kSide) - std::max<uint64_t>(first_col, left + 1) + 1;
      if (rows * cols >= CellBlock::kDenseFrom) blocks_.find_mut(cell_grid::pack(br, bc), true)->make_dense();
    }
  }
}

// Takes in another sheet's cells, moved down by row_offset, by adopting its blocks whole. A cell's
// position within its block must not change, so an offset that is not a multiple of kSide is
// refused; 2 * kSide turns block row 3 into 5.
bool SheetCells::adopt_shifted_rows(const SheetCells& other, uint32_t row_offset) {
  if (row_offset % cell_grid::kSide != 0) return false;
  const uint64_t shift = row_offset >> cell_grid::kShift;
  constexpr uint64_t kMaxBlockRow = std::numeric_limits<uint32_t>::max() >> cell_grid::kShift;
  const auto moved = [&](uint64_t key) {
    return cell_grid::pack(static_cast<uint32_t>((key >> 32) + shift), static_cast<uint32_t>(key));
  };
  bool fits = true;
  // All blocks are checked before one is adopted, so a refusal leaves this sheet as it was. A
  // block row past the 32-bit rows or a place already taken refuses the whole; the 64-bit sum
  // cannot wrap and hide the first case.
  other.blocks_.for_each_shared([&](uint64_t key, const Cow<CellBlock>&) {
    if ((key >> 32) + shift > kMaxBlockRow || blocks_.has(moved(key))) fits = false;
  });
  if (!fits) return false;
  version_ = next_cells_stamp();  // ahead of the blocks: a failure half-way is a change too
  other.blocks_.for_each_shared([&](uint64_t key, const Cow<CellBlock>& block) { blocks_.adopt(moved(key), block); });
  // No adopted block met an existing one, so the totals simply add up.
  cells_ += other.cells_;
  formulas_ += other.formulas_;
  if (other.formulas_ != 0) new_formula_stamp();
  return true;
}

// Expects this sheet to hold the cells of before at row_offset, as adopt_shifted_rows leaves them,
// and brings them to the state of now by exchanging only the blocks that differ. The differences
// are gathered first, so that a refusal changes nothing.
bool SheetCells::readopt_shifted_rows(const SheetCells& now, const SheetCells& before, uint32_t row_offset) {
  if (row_offset % cell_grid::kSide != 0) return false;
  const uint64_t shift = row_offset >> cell_grid::kShift;
  constexpr uint64_t kMaxBlockRow = std::numeric_limits<uint32_t>::max() >> cell_grid::kShift;
  std::vector<std::pair<uint64_t, const Cow<CellBlock>*>> changed;
  bool fits = true;
  now.blocks_.for_each_difference(before.blocks_, [&](uint64_t key, const Cow<CellBlock>* block) {
    if ((key >> 32) + shift > kMaxBlockRow) fits = false;
    changed.emplace_back(cell_grid::pack(static_cast<uint32_t>((key >> 32) + shift), static_cast<uint32_t>(key)), block);
  });
  if (!fits) return false;
  version_ = next_cells_stamp();  // ahead of the blocks: a failure half-way is a change too
  for (const auto& [key, block] : changed) {
    if (block != nullptr) {
      blocks_.adopt(key, *block);
    } else {
      // A null block is one that now no longer has, so its shifted counterpart goes as well.
      blocks_.erase(key);
    }
  }
  // Takes out the share of before and adds that of now: 100 cells here, with 30 before and 32 now,
  // give 102.
  cells_ = cells_ - before.cells_ + now.cells_;
  formulas_ = formulas_ - before.formulas_ + now.formulas_;
  if (now.formula_stamp_ != before.formula_stamp_) new_formula_stamp();
  return true;
}

// Gives the last row and the last column that hold a value, not always of the same cell: values at
// row 5, column 1 and at row 2, column 7 give 5 and 7. A stored cell whose value is empty does not
// count, even with a formula.
std::optional<std::pair<uint32_t, uint32_t>> SheetCells::used_range() const {
  bool any = false;
  uint32_t max_row = 0;
  uint32_t max_col = 0;
  for_each([&](uint32_t row, uint32_t col, const Value& v, const std::string_view*) {
    if (v.is_empty()) return;
    any = true;
    max_row = std::max(max_row, row);
    max_col = std::max(max_col, col);
  });
  if (!any) return std::nullopt;
  return std::make_pair(max_row, max_col);
}

}  // namespace vorpane
