#include "vm/vm_state.h"
#include "vm/workbook_ops/cell_writes.h"
#include "vm/workbook_ops/edit_history.h"
#include "vm/workbook_ops/sheet_access.h"
#include "workbook/cell_reads.h"
#include "workbook/cell_walks.h"
#include "workbook/sheet_cells.h"
#include "workbook/tile_cache.h"
#include "workbook_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace vorpane {
namespace {

using testing::show;
using testing::show_row;

TEST(SheetCells, StoresValuesAndFormulasAcrossSparseAndDenseBlocks) {
  SheetCells cells;
  EXPECT_TRUE(cells.empty());
  // 600 cells in one block (dense), scattered in random order, then erase most of them (back to
  // sparse): a reference map must agree at every step.
  std::vector<std::pair<uint32_t, uint32_t>> coords;
  for (uint32_t r = 1; r <= 32; ++r) {
    for (uint32_t c = 1; c <= 32; ++c) coords.emplace_back(r, c);
  }
  std::mt19937 rng(7);
  std::shuffle(coords.begin(), coords.end(), rng);
  coords.resize(600);
  for (size_t k = 0; k < coords.size(); ++k) {
    auto [r, c] = coords[k];
    if (k % 10 == 0) {
      cells.set_formula(r, c, "=A1+" + std::to_string(k), Value::integer(static_cast<int64_t>(k)));
    } else {
      cells.set_value(r, c, Value::integer(static_cast<int64_t>(k)));
    }
  }
  EXPECT_EQ(cells.size(), 600u);
  EXPECT_EQ(cells.formula_count(), 60u);
  auto check_all = [&](size_t from) {
    for (size_t k = from; k < coords.size(); ++k) {
      auto [r, c] = coords[k];
      ASSERT_EQ(show(cells.value_at(r, c)), std::to_string(k));
      ASSERT_EQ(cells.has_formula(r, c), k % 10 == 0);
      if (k % 10 == 0) {
        ASSERT_EQ(*cells.formula_at(r, c), "=A1+" + std::to_string(k));
      }
    }
  };
  check_all(0);
  // A plain value write drops the formula; replace_value keeps it.
  auto [fr, fc] = coords[0];
  ASSERT_TRUE(cells.replace_value(fr, fc, Value::integer(0)));
  EXPECT_TRUE(cells.has_formula(fr, fc));
  cells.set_value(fr, fc, Value::integer(0));
  EXPECT_FALSE(cells.has_formula(fr, fc));
  EXPECT_EQ(cells.formula_count(), 59u);

  for (size_t k = 0; k < 560; ++k) ASSERT_TRUE(cells.erase(coords[k].first, coords[k].second));
  EXPECT_FALSE(cells.erase(coords[0].first, coords[0].second));
  EXPECT_EQ(cells.size(), 40u);
  EXPECT_EQ(cells.formula_count(), 4u);
  check_all(560);
  size_t visited = 0;
  cells.for_each([&](uint32_t, uint32_t, const Value&, const std::string_view*) { ++visited; });
  EXPECT_EQ(visited, 40u);
}

TEST(SheetCells, CopiesShareStorageUntilAWriteAndNeverSeeEachOther) {
  SheetCells a;
  for (uint32_t r = 1; r <= 100; ++r) a.set_value(r, r, Value::integer(r));
  SheetCells b = a;
  EXPECT_TRUE(b.shares_storage_with(a));
  b.set_value(5, 5, Value::str("changed"));
  b.erase(6, 6);
  b.set_formula(7, 7, "=1", Value::integer(1));
  EXPECT_FALSE(b.shares_storage_with(a));
  EXPECT_EQ(show(a.value_at(5, 5)), "5");
  EXPECT_TRUE(a.contains(6, 6));
  EXPECT_FALSE(a.has_formula(7, 7));
  EXPECT_EQ(show(b.value_at(5, 5)), "s:changed");
  EXPECT_EQ(a.size(), 100u);
  EXPECT_EQ(b.size(), 99u);
  // Erasing what is not there leaves shared storage shared.
  SheetCells c = a;
  EXPECT_FALSE(c.erase(500, 500));
  EXPECT_TRUE(c.shares_storage_with(a));
  // So does replacing a value where no cell is stored, in a block holding others or in none; a
  // value replaced in a copy shows in that copy alone, whichever side wrote after the copy.
  SheetCells d = a;
  EXPECT_FALSE(d.replace_value(5, 6, Value::integer(0)));
  EXPECT_FALSE(d.replace_value(500, 500, Value::integer(0)));
  EXPECT_TRUE(d.shares_storage_with(a));
  EXPECT_TRUE(d.replace_value(5, 5, Value::integer(-5)));
  EXPECT_TRUE(d.replace_value(90, 90, Value::integer(-90)));
  EXPECT_FALSE(d.shares_storage_with(a));
  SheetCells e = d;
  EXPECT_TRUE(d.replace_value(5, 5, Value::integer(7)));
  SheetCells f = d;
  f.set_value(300, 300, Value::integer(11));  // another chunk: the one holding (90, 90) stays shared
  EXPECT_TRUE(d.replace_value(90, 90, Value::integer(9)));
  EXPECT_EQ(show(a.value_at(5, 5)), "5");
  EXPECT_EQ(show(a.value_at(90, 90)), "90");
  EXPECT_EQ(show(e.value_at(5, 5)), "-5");
  EXPECT_EQ(show(f.value_at(90, 90)), "-90");
  EXPECT_EQ(show(d.value_at(5, 5)), "7");
  EXPECT_EQ(show(d.value_at(90, 90)), "9");
  EXPECT_FALSE(d.contains(300, 300));
}

// Every stored cell as "row,col=value[|formula]", sorted, with the counts.
std::vector<std::string> stored_cells(const SheetCells& cells) {
  std::vector<std::string> out;
  cells.for_each([&](uint32_t r, uint32_t c, const Value& v, const std::string_view* f) {
    out.push_back(std::to_string(r) + "," + std::to_string(c) + "=" + show(v) + (f ? "|" + std::string(*f) : ""));
  });
  std::sort(out.begin(), out.end());
  out.push_back("size " + std::to_string(cells.size()) + " formulas " + std::to_string(cells.formula_count()));
  return out;
}

TEST(SheetCells, SortedStoreEqualsStoringCellByCell) {
  auto value = [](size_t k) {
    // Long texts carry a shared payload, short ones and numbers do not.
    return k % 3 == 0 ? Value::str("a text long enough to live out of line " + std::to_string(k))
                      : Value::integer(static_cast<int64_t>(k));
  };
  auto rect = [](uint32_t r0, uint32_t c0, uint32_t r1, uint32_t c1) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (uint32_t r = r0; r <= r1; ++r) {
      for (uint32_t c = c0; c <= c1; ++c) out.emplace_back(r, c);
    }
    return out;
  };
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> cells;  // in the order given to the store
    bool prefilled;  // the sheet already holds cells (and formulas) in some of the blocks
  };
  std::vector<Case> cases = {
      {"a block filled past the dense size", rect(1, 1, 32, 20), false},
      {"sparse blocks over several block columns and bands", rect(30, 25, 70, 75), false},
      {"onto cells and formulas already stored", rect(1, 1, 40, 40), true},
      {"row 0, column 0, past the last block column, the top of u32",
       {{0, 0}, {0, 5}, {1, 1}, {1, 20000}, {2, UINT32_MAX}, {UINT32_MAX, 1}, {UINT32_MAX, UINT32_MAX}},
       false},
      {"out of order: stored one by one", {{5, 5}, {1, 1}, {3, 40}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SheetCells expected;
    SheetCells sorted;
    if (c.prefilled) {
      for (uint32_t r = 1; r <= 64; r += 3) {
        expected.set_formula(r, r % 50 + 1, "=1", Value::integer(-1));
        expected.set_value(r, 60, Value::integer(-2));
      }
      sorted = expected;
    }
    const SheetCells before = sorted;
    std::vector<uint64_t> keys;
    std::vector<Value> values;
    for (size_t k = 0; k < c.cells.size(); ++k) {
      auto [r, col] = c.cells[k];
      expected.set_value(r, col, value(k));
      keys.push_back(cell_grid::cell_key(r, col));
      values.push_back(value(k));
    }
    sorted.store_sorted(keys, values);
    EXPECT_EQ(stored_cells(sorted), stored_cells(expected));
    // A copy taken before keeps its own cells; the stored blocks take later writes as any others.
    EXPECT_EQ(stored_cells(before).back(), c.prefilled ? "size 44 formulas 22" : "size 0 formulas 0");
    for (size_t k = 0; k < c.cells.size(); k += 7) {
      auto [r, col] = c.cells[k];
      expected.erase(r, col);
      sorted.erase(r, col);
      expected.set_value(r + 1, col, Value::integer(7));
      sorted.set_value(r + 1, col, Value::integer(7));
    }
    EXPECT_EQ(stored_cells(sorted), stored_cells(expected));
  }
}

// The text bytes a block counts, kept up to date store by store, equal what walking the block finds:
// random values (short and long texts, numbers), formulas set, replaced and cleared, cells erased,
// through the switch to the full array and back, and in a clone.
TEST(SheetCells, CountedTextBytesFollowEveryStore) {
  std::mt19937 rng(7);
  cell_store::CellBlock block;
  const auto walked = [](const cell_store::CellBlock& b) {
    uint64_t bytes = 0;
    b.for_each([&](uint32_t, const Value& v, const std::string_view* formula) {
      if (v.is_str() && v.as_str().size() > Value::kInlineStrCapacity) bytes += v.as_str().size();
      if (formula != nullptr) bytes += formula->size();
    });
    return bytes;
  };
  for (int step = 0; step < 6000; ++step) {
    const uint32_t i = rng() % (step < 3000 ? 1024 : 64);
    switch (rng() % 5) {
      case 0:
        block.put(i, Value::str(std::string(rng() % 40, 'x')));
        break;
      case 1:
        block.put(i, Value::integer(step));
        break;
      case 2:
        if (block.find(i) != nullptr) block.set_formula(i, "=A" + std::string(rng() % 30, '1'));
        break;
      case 3:
        block.set_formula(i, std::nullopt);
        break;
      default:
        block.erase(i);
        break;
    }
    ASSERT_EQ(block.text_bytes(), walked(block)) << "step " << step;
  }
  const cell_store::CellBlock clone(block);
  EXPECT_EQ(clone.text_bytes(), walked(clone));
}

TEST(SheetCells, UsedRangeIgnoresEmptyValuesAndTakesEachMaximumAlone) {
  SheetCells cells;
  EXPECT_FALSE(cells.used_range());
  cells.set_value(5, 1, Value::integer(1));   // A5
  cells.set_value(1, 5, Value::integer(1));   // E1
  cells.set_value(9, 9, Value());             // stored Empty does not count
  cells.set_formula(8, 8, "=X", Value());     // nor a formula whose value is Empty
  EXPECT_EQ(cells.used_range(), std::make_pair(5u, 5u));
  // Any coordinates are accepted by the map itself, row 0 and the top of u32 included.
  cells.set_value(0, 0, Value::integer(3));
  cells.set_value(UINT32_MAX, UINT32_MAX, Value::integer(4));
  EXPECT_EQ(show(cells.value_at(0, 0)), "3");
  EXPECT_EQ(show(cells.value_at(UINT32_MAX, UINT32_MAX)), "4");
}

TEST(CellReads, PathChoice) {
  EXPECT_FALSE(read_goes_through_tiles(1, 1, 31, 33));    // 1,023 cells
  EXPECT_TRUE(read_goes_through_tiles(1, 1, 32, 32));     // one aligned tile
  EXPECT_TRUE(read_goes_through_tiles(5, 5, 36, 36));     // four tiles
  EXPECT_FALSE(read_goes_through_tiles(1, 1, 1, 8224));   // 257 tile columns
  EXPECT_TRUE(read_goes_through_tiles(1, 1, 1, 8192));    // 256 tile columns
  EXPECT_FALSE(read_goes_through_tiles(1, 1, 1048576, 16384));
}

TEST(CellReads, TiledReadsEqualDirectReadsAndKeepTileRules) {
  VmState s = new_vm_state();
  // Tile (0,0) empty; tile (0,1) 128 stored cells (one Empty among them); tile (1,0) 129.
  SheetCells& cells = s.workbook.sheets.at("sheet1");
  for (uint32_t k = 0; k < 128; ++k) cells.set_value(1 + k / 32, 33 + k % 32, k == 5 ? Value() : Value::integer(k));
  for (uint32_t k = 0; k < 129; ++k) cells.set_value(33 + k / 32, 1 + k % 32, Value::integer(k));

  auto tiled = read_value_block(s.workbook, "Sheet1", 1, 1, 64, 64);
  ASSERT_TRUE(tiled);
  EXPECT_EQ(cached_tile_count(s.workbook, "sheet1"), 4u);
  EXPECT_EQ(cached_tile(s.workbook, "sheet1", 0, 0)->kind, CellTile::Kind::None);
  EXPECT_EQ(cached_tile(s.workbook, "sheet1", 0, 1)->kind, CellTile::Kind::Sparse);
  EXPECT_EQ(cached_tile(s.workbook, "sheet1", 0, 1)->entry_count(), 128u);
  EXPECT_EQ(cached_tile(s.workbook, "sheet1", 1, 0)->kind, CellTile::Kind::Dense);
  // Compare against direct reads of each row (64 cells: below the tiled threshold).
  for (uint32_t r = 1; r <= 64; ++r) {
    auto direct = read_value_block(s.workbook, "sheet1", r, 1, r, 64);
    ASSERT_TRUE(direct);
    ASSERT_EQ(show_row((*tiled)[r - 1]), show_row((*direct)[0])) << "row " << r;
  }
  // Reading again builds nothing new but refreshes the stamps.
  const uint64_t before = s.workbook.tiles.clock->load();
  ASSERT_TRUE(read_value_block(s.workbook, "sheet1", 1, 1, 64, 64));
  EXPECT_EQ(s.workbook.tiles.clock->load(), before + 1);
  // A missing sheet reads as Empty through either path.
  auto none = read_value_block(s.workbook, "nope", 1, 1, 40, 40);
  ASSERT_TRUE(none);
  EXPECT_EQ(show((*none)[39][39]), "empty");
}

TEST(CellReads, BorrowedBlocksHoldWhatReadsCopy) {
  VmState s = new_vm_state();
  SheetCells& cells = s.workbook.sheets.at("sheet1");
  for (uint32_t k = 0; k < 3000; ++k) {
    const Value v = k % 9 == 0 ? Value() : k % 4 == 0 ? Value::str("s" + std::to_string(k)) : Value::integer(k);
    cells.set_value(1 + (k * 37) % 300, 1 + (k * 11) % 90, v);
  }
  for (const CellRect& rect : std::vector<CellRect>{{1, 1, 1, 1}, {2, 30, 70, 40}, {1, 1, 64, 64}, {1, 1, 300, 90},
                                                     {250, 80, 400, 200}, {1, 1, 9000, 40}}) {
    for (const char* sheet : {"Sheet1", "nope"}) {
      auto copied = read_value_block(s.workbook, sheet, rect.first_row, rect.first_col, rect.last_row, rect.last_col);
      ASSERT_TRUE(copied);
      const std::vector<const Value*> borrowed = borrow_value_block(s.workbook, sheet, rect);
      const size_t width = rect.last_col - rect.first_col + 1;
      ASSERT_EQ(borrowed.size(), copied->size() * width);
      for (size_t i = 0; i < borrowed.size(); ++i) {
        const Value& copy = (*copied)[i / width][i % width];
        ASSERT_EQ(borrowed[i] == nullptr ? "empty" : show(*borrowed[i]), show(copy)) << sheet << " cell " << i;
      }
    }
  }
}

TEST(CellReads, EvictionKeepsTheReadsOwnTilesAndReturnsStoredValues) {
  VmState s = new_vm_state();
  SheetCells& cells = s.workbook.sheets.at("sheet1");
  for (uint32_t t = 0; t < 300; ++t) cells.set_value(1, 1 + 32 * t, Value::integer(t));
  // 256 single-tile reads fill the cap, tiles 0..255.
  for (uint32_t t = 0; t < 256; ++t) ASSERT_TRUE(read_value_block(s.workbook, "sheet1", 1, 1 + 32 * t, 32, 32 + 32 * t));
  EXPECT_EQ(cached_tile_count(s.workbook, "sheet1"), 256u);
  // Refresh tile 0, then read tiles 255..258: three new tiles evict the oldest outside the range.
  ASSERT_TRUE(read_value_block(s.workbook, "sheet1", 1, 1, 32, 32));
  auto r = read_value_block(s.workbook, "sheet1", 1, 1 + 32 * 255, 32, 32 * 259);
  ASSERT_TRUE(r);
  for (uint32_t t = 255; t < 259; ++t) EXPECT_EQ(show((*r)[0][32 * (t - 255)]), std::to_string(t));
  EXPECT_EQ(cached_tile_count(s.workbook, "sheet1"), 256u);
  EXPECT_TRUE(cached_tile(s.workbook, "sheet1", 0, 0));   // refreshed, so kept
  EXPECT_FALSE(cached_tile(s.workbook, "sheet1", 0, 1));  // the oldest ones went
  EXPECT_FALSE(cached_tile(s.workbook, "sheet1", 0, 3));
  EXPECT_TRUE(cached_tile(s.workbook, "sheet1", 0, 4));
}

TEST(CellReads, WriteThroughKeepsCachedTilesExact) {
  VmState s = new_vm_state();
  ASSERT_TRUE(read_value_block(s.workbook, "sheet1", 1, 1, 32, 32));
  ASSERT_EQ(cached_tile(s.workbook, "sheet1", 0, 0)->kind, CellTile::Kind::None);
  ASSERT_TRUE(write_value_block(s, "sheet1", 2, 2, {{Value::integer(1)}}));
  EXPECT_EQ(cached_tile(s.workbook, "sheet1", 0, 0)->kind, CellTile::Kind::Sparse);
  ASSERT_TRUE(write_value_block(s, "sheet1", 2, 2, {{Value()}}));
  EXPECT_EQ(cached_tile(s.workbook, "sheet1", 0, 0)->kind, CellTile::Kind::None);
  // 129 distinct values turn the tile dense; writing Empty everywhere leaves it dense.
  std::vector<std::vector<Value>> block(5, std::vector<Value>(32));
  for (uint32_t k = 0; k < 129; ++k) block[k / 32][k % 32] = Value::integer(k);
  block.resize(5);
  block[4].resize(1);
  ASSERT_TRUE(write_value_block(s, "sheet1", 1, 1, block));
  EXPECT_EQ(cached_tile(s.workbook, "sheet1", 0, 0)->kind, CellTile::Kind::Dense);
  std::vector<std::vector<Value>> blanks(16, std::vector<Value>(32));
  ASSERT_TRUE(write_value_block(s, "sheet1", 1, 1, blanks));
  ASSERT_TRUE(write_value_block(s, "sheet1", 17, 1, blanks));
  EXPECT_EQ(cached_tile(s.workbook, "sheet1", 0, 0)->kind, CellTile::Kind::Dense);
  auto r = read_value_block(s.workbook, "sheet1", 1, 1, 32, 32);
  ASSERT_TRUE(r);
  for (const auto& row : *r) {
    for (const Value& v : row) ASSERT_TRUE(v.is_empty());
  }
}

// A read after any kind of write never sees a stale value.
TEST(CellReads, ReadsAfterWritesAreNeverStale) {
  VmState s = new_vm_state();
  auto big_read = [&](uint32_t row, uint32_t col) {
    auto r = read_value_block(s.workbook, "sheet1", 1, 1, 64, 64);
    return r ? show((*r)[row - 1][col - 1]) : r.error();
  };
  EXPECT_EQ(big_read(3, 3), "empty");
  ASSERT_TRUE(set_active_sheet_cell(s, 3, 3, Value::integer(1)));
  EXPECT_EQ(big_read(3, 3), "1");
  ASSERT_TRUE(write_value_block(s, "sheet1", 3, 3, {{Value::integer(2)}}));       // write-through
  EXPECT_EQ(big_read(3, 3), "2");
  std::vector<std::vector<Value>> large(30, std::vector<Value>(30, Value::integer(3)));
  ASSERT_TRUE(write_value_block(s, "sheet1", 1, 1, large));                         // drops covered tiles
  EXPECT_EQ(big_read(3, 3), "3");
  ASSERT_TRUE(append_row_values(s, "sheet1", {Value::integer(4)}));
  EXPECT_EQ(big_read(31, 1), "4");
  auto cells = find_sheet_cells_mut(s, "sheet1");
  (*cells)->set_value(40, 40, Value::integer(5));
  EXPECT_EQ(big_read(40, 40), "5");
  ASSERT_TRUE(undo_edit(s));
  EXPECT_EQ(big_read(31, 1), "empty");
}

TEST(CellReads, RowsColumnsFormulasAndCollections) {
  VmState s = new_vm_state();
  EXPECT_TRUE(iter_rows_values(s.workbook, "sheet1", 1, std::nullopt, 1, std::nullopt)->empty());
  auto three = iter_rows_values(s.workbook, "sheet1", 1, 3, 1, std::nullopt);
  ASSERT_EQ(three->size(), 3u);
  EXPECT_EQ((*three)[0].size(), 1u);

  SheetCells& cells = s.workbook.sheets.at("sheet1");
  cells.set_value(5, 1, Value::integer(1));
  cells.set_value(1, 5, Value::integer(2));
  auto rows = iter_rows_values(s.workbook, "sheet1", 1, std::nullopt, 1, std::nullopt);
  ASSERT_EQ(rows->size(), 5u);
  EXPECT_EQ((*rows)[4].size(), 5u);
  EXPECT_EQ(show((*rows)[0][4]), "2");

  cells.clear();
  for (uint32_t r = 1; r <= 4; ++r) {
    cells.set_value(r, 1, Value::integer(r));
    cells.set_value(r, 2, Value::integer(10 * r));
  }
  auto cols = iter_cols_values(s.workbook, "sheet1", 1, std::nullopt, 1, std::nullopt);
  ASSERT_EQ(cols->size(), 2u);
  EXPECT_EQ(show_row((*cols)[1]), (std::vector<std::string>{"10", "20", "30", "40"}));
  EXPECT_TRUE(iter_rows_values(s.workbook, "sheet1", 9, std::nullopt, 1, std::nullopt)->empty());

  cells.set_formula(1, 3, "=A1*2", Value::integer(2));
  auto formulas = read_range_formulas(s.workbook, "sheet1", 1, 1, 2, 3);
  EXPECT_EQ(formulas[0][0], std::nullopt);
  EXPECT_EQ(formulas[0][2], std::optional<std::string>("=A1*2"));
  EXPECT_EQ(formulas[1][2], std::nullopt);

  EXPECT_EQ(collect_cells_in_rect(s.workbook, "sheet1", 2, 1, 3, 3).size(), 4u);
  EXPECT_EQ(collect_cells_right_of(s.workbook, "sheet1", 1).size(), 5u);
  EXPECT_EQ(collect_cells_below(s.workbook, "sheet1", 3).size(), 2u);
  EXPECT_EQ(collect_cells_from_column(s.workbook, "sheet1", 3).size(), 1u);
  EXPECT_EQ(collect_cells_from_row(s.workbook, "sheet1", 4).size(), 2u);
  auto one = collect_cells_in_rect(s.workbook, "sheet1", 1, 3, 1, 3);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].cell.formula, std::optional<std::string>("=A1*2"));
  EXPECT_TRUE(collect_cells_below(s.workbook, "nope", 0).empty());
}

// The rectangle walks against a map lookup per position: a sheet with dense and sparse blocks,
// several block columns, an Empty-valued stored cell and cells far out, read through rectangles
// that cut blocks anywhere.
TEST(CellWalks, VisitRectanglesInRowMajorOrderAsPerCellLookupsDo) {
  SheetCells cells;
  std::mt19937 rng(11);
  for (uint32_t r = 1; r <= 40; ++r) {
    for (uint32_t c = 1; c <= 40; ++c) cells.set_value(r, c, Value::integer(r * 100 + c));  // dense blocks
  }
  for (int k = 0; k < 400; ++k) {
    const uint32_t r = 1 + rng() % 200;
    const uint32_t c = 30 + rng() % 90;
    cells.set_value(r, c, k % 7 == 0 ? Value::str("t" + std::to_string(k)) : Value::number(k * 0.5));
  }
  cells.set_value(150, 3, Value());
  cells.set_value(1'048'576, 16'384, Value::integer(-1));
  cells.set_value(4'294'967'295u, 4'294'967'295u, Value::integer(-2));

  struct Seen {
    uint32_t row, col;
    const Value* value;
    bool operator==(const Seen&) const = default;
  };
  std::vector<CellRect> rects = {{1, 1, 40, 40},     {5, 7, 5, 7},     {3, 31, 90, 33},   {1, 1, 200, 120},
                                 {33, 33, 64, 64},   {64, 1, 65, 200}, {150, 1, 150, 5},  {190, 100, 260, 130},
                                 {1, 16'384, 1'048'576, 16'384}, {4'294'967'290u, 4'294'967'290u, 4'294'967'295u, 4'294'967'295u}};
  for (int k = 0; k < 60; ++k) {
    const uint32_t r0 = 1 + rng() % 210;
    const uint32_t c0 = 1 + rng() % 130;
    rects.push_back({r0, c0, r0 + rng() % 70, c0 + rng() % 70});
  }
  for (const CellRect& rect : rects) {
    std::vector<Seen> expected;
    if (rect_cell_count(rect) <= 2'000'000) {
      for (uint64_t r = rect.first_row; r <= rect.last_row; ++r) {
        for (uint64_t c = rect.first_col; c <= rect.last_col; ++c) {
          expected.push_back({uint32_t(r), uint32_t(c), cells.find_value(uint32_t(r), uint32_t(c))});
        }
      }
      std::vector<Seen> every;
      for_each_position_row_major(cells, rect, [&](uint32_t r, uint32_t c, const Value* v) { every.push_back({r, c, v}); });
      EXPECT_EQ(every, expected) << rect.first_row << "," << rect.first_col << ":" << rect.last_row << "," << rect.last_col;
      // The cursor hands out the same values in windows of any size, reads and skips mixed.
      RectCursor cursor(&cells, rect);
      std::vector<const Value*> window(70);
      for (size_t at = 0; at < expected.size();) {
        const size_t n = std::min<size_t>(1 + rng() % 70, expected.size() - at);
        ASSERT_EQ(cursor.remaining(), expected.size() - at);
        if (rng() % 3 == 0) {
          cursor.skip(n);
        } else {
          cursor.read(window.data(), n);
          for (size_t k = 0; k < n; ++k) {
            const Value* want = expected[at + k].value == nullptr ? &kAbsentCellValue : expected[at + k].value;
            ASSERT_EQ(window[k], want) << "position " << at + k << " of " << rect.first_row << "," << rect.first_col << ":"
                                       << rect.last_row << "," << rect.last_col;
          }
        }
        at += n;
      }
    }
    std::erase_if(expected, [](const Seen& s) { return s.value == nullptr; });
    std::vector<Seen> stored;
    for_each_stored_row_major(cells, rect, [&](uint32_t r, uint32_t c, const Value& v) { stored.push_back({r, c, &v}); });
    if (rect_cell_count(rect) <= 2'000'000) {
      EXPECT_EQ(stored, expected) << rect.first_row << "," << rect.first_col << ":" << rect.last_row << "," << rect.last_col;
    }
    // Stopping early ends the walk at once.
    if (stored.size() > 3) {
      size_t calls = 0;
      EXPECT_FALSE(for_each_stored_row_major(cells, rect, [&](uint32_t, uint32_t, const Value&) { return ++calls < 3; }));
      EXPECT_EQ(calls, 3u);
    }
  }
}

// The walk over stored cells costs what the rectangle stores: the whole coordinate space (about
// 1.8e19 positions, which no walk over positions could finish) yields exactly the stored cells.
TEST(CellWalks, StoredCellsOfTheWholeCoordinateSpace) {
  SheetCells cells;
  cells.set_value(7, 3, Value::integer(1));
  cells.set_value(7, 2, Value::integer(2));
  cells.set_value(2'000'000, 1, Value::integer(3));
  cells.set_value(4'294'967'295u, 9, Value::integer(4));
  std::vector<int64_t> seen;
  EXPECT_TRUE(for_each_stored_row_major(cells, CellRect{1, 1, 4'294'967'295u, 4'294'967'295u},
                                        [&](uint32_t, uint32_t, const Value& v) { seen.push_back(v.as_integer()); }));
  EXPECT_EQ(seen, (std::vector<int64_t>{2, 1, 3, 4}));
  seen.clear();
  for_each_stored_row_major(cells, CellRect{1, 3, 1'048'576, 16'384},
                            [&](uint32_t, uint32_t, const Value& v) { seen.push_back(v.as_integer()); });
  EXPECT_EQ(seen, (std::vector<int64_t>{1}));
  SheetCells none;
  EXPECT_TRUE(for_each_stored_row_major(none, CellRect{1, 1, 4'294'967'295u, 4'294'967'295u},
                                        [&](uint32_t, uint32_t, const Value&) { ADD_FAILURE(); }));
}

// The stamps that tell a kept plan or column copy whether a sheet changed travel with its contents:
// a moved sheet keeps them, a moved-from sheet starts over, and no two contents share one.
TEST(SheetCells, ChangeStampsMoveWithTheContents) {
  SheetCells a;
  a.set_formula(1, 1, "=1", Value::integer(1));
  const uint64_t formulas = a.formula_stamp();
  const uint64_t version = a.version();
  ASSERT_NE(formulas, 0u);
  SheetCells b(std::move(a));
  EXPECT_EQ(b.formula_stamp(), formulas);
  EXPECT_EQ(b.version(), version);
  EXPECT_EQ(a.formula_stamp(), 0u);
  SheetCells c;
  c = std::move(b);
  EXPECT_EQ(c.formula_stamp(), formulas);
  c.attach_formula(1, 1, "=2");
  EXPECT_NE(c.formula_stamp(), formulas);
  EXPECT_NE(c.version(), version);
}

}  // namespace
}  // namespace vorpane
