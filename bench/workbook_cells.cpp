// Cell storage figures: a 1,000 x 1,000 block write and its read back as a rectangle, resident
// bytes per numeric cell, and single-cell writes that each take an undo point, on a sheet holding
// a million cells and on a small one. Each figure stands next to a reference measured in the same
// run: the same values put into a plain hash map keyed by packed (row, column), and a deep copy of
// every cell, which is what an undo point would cost if it copied the workbook.
#include "vm/vm_state.h"
#include "vm/workbook_ops/cell_writes.h"
#include "vm/workbook_ops/edit_history.h"
#include "workbook/cell_reads.h"

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

using namespace vorpane;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Bytes handed out by malloc, small chunks and mapped ones.
size_t heap_in_use() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

std::vector<std::vector<Value>> number_block(uint32_t n) {
  std::vector<std::vector<Value>> rows(n);
  for (uint32_t r = 0; r < n; ++r) {
    rows[r].reserve(n);
    for (uint32_t c = 0; c < n; ++c) rows[r].push_back(Value::number(r * 1000.0 + c + 0.5));
  }
  return rows;
}

// Writes `count` single cells at scattered places of the first side x side cells, each through
// the checked single-cell write (one undo point per write); returns seconds per write.
double single_writes(VmState& state, int count, uint32_t side) {
  uint64_t x = 12345;
  const auto t0 = Clock::now();
  for (int k = 0; k < count; ++k) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    const auto row = static_cast<uint32_t>((x >> 33) % side) + 1;
    const auto col = static_cast<uint32_t>((x >> 13) % side) + 1;
    if (!set_active_sheet_cell(state, row, col, Value::integer(k))) std::abort();
  }
  return seconds_since(t0) / count;
}

}  // namespace

int main() {
  constexpr uint32_t n = 1000;
  constexpr double cells = double{n} * n;

  // --- block write and rectangle read; the best of three runs, each into a fresh state (the
  // machine may be busy with other work)
  double write_s = 1e9;
  double first_write_s = 0;  // into a heap that has not held cells yet
  for (int rep = 0; rep < 2; ++rep) {
    VmState scratch = new_vm_state();
    auto rows = number_block(n);
    auto t0 = Clock::now();
    if (!write_value_block(scratch, "sheet1", 1, 1, std::move(rows))) return 1;
    write_s = std::min(write_s, seconds_since(t0));
    if (rep == 0) first_write_s = write_s;
  }
  VmState state = new_vm_state();
  const size_t heap0 = heap_in_use();
  auto rows = number_block(n);
  auto t0 = Clock::now();
  if (!write_value_block(state, "sheet1", 1, 1, std::move(rows))) return 1;
  write_s = std::min(write_s, seconds_since(t0));
  const size_t heap1 = heap_in_use();  // the input rows are gone again

  double read_s = 1e9;
  for (int rep = 0; rep < 3; ++rep) {
    t0 = Clock::now();
    auto back = read_value_block(state.workbook, "sheet1", 1, 1, n, n);
    read_s = std::min(read_s, seconds_since(t0));
    if (!back || (*back)[999][999].as_float() != 999999.5) return 1;
  }

  // --- single-cell writes, each with its undo point
  constexpr int writes = 10'000;
  const double big_s = single_writes(state, writes, n);
  VmState small = new_vm_state();
  if (!write_value_block(small, "sheet1", 1, 1, number_block(100))) return 1;
  const double small_s = single_writes(small, writes, 100);

  // Reference: the same values into one flat hash map keyed by packed (row, column).
  const size_t ref_heap0 = heap_in_use();
  auto ref_rows = number_block(n);
  t0 = Clock::now();
  absl::flat_hash_map<uint64_t, Value> ref;
  ref.reserve(n * n);
  for (uint32_t r = 0; r < n; ++r) {
    for (uint32_t c = 0; c < n; ++c) ref.insert_or_assign((uint64_t{r + 1} << 32) | (c + 1), std::move(ref_rows[r][c]));
  }
  const double ref_write_s = seconds_since(t0);
  ref_rows.clear();
  ref_rows.shrink_to_fit();
  const size_t ref_heap1 = heap_in_use();
  t0 = Clock::now();
  double sum = 0;
  for (uint32_t r = 1; r <= n; ++r) {
    for (uint32_t c = 1; c <= n; ++c) sum += ref.find((uint64_t{r} << 32) | c)->second.as_float();
  }
  const double ref_read_s = seconds_since(t0);

  // The block write also records every cell as changed: report the cell storage alone as well.
  const SheetCells& sheet = state.workbook.sheets.at("sheet1");
  SheetCells copy;
  const size_t heap2 = heap_in_use();
  sheet.for_each([&](uint32_t r, uint32_t c, const Value& v, const std::string_view*) { copy.set_value(r, c, v); });
  const size_t storage_bytes = heap_in_use() - heap2;

  fmt::print("block write 1000x1000 numbers: {:.1f} ns/cell, first run {:.1f}   (flat_hash_map reference: {:.1f} ns/cell)\n",
             write_s * 1e9 / cells, first_write_s * 1e9 / cells, ref_write_s * 1e9 / cells);
  fmt::print("rectangle read 1000x1000:      {:.1f} ns/cell   (flat_hash_map lookups: {:.1f} ns/cell, sum {})\n",
             read_s * 1e9 / cells, ref_read_s * 1e9 / cells, sum > 0 ? "ok" : "?");
  fmt::print("resident bytes per numeric cell: {:.1f} with its bookkeeping, {:.1f} cell storage alone"
             "   (flat_hash_map reference: {:.1f})\n",
             (heap1 - heap0) / cells, storage_bytes / cells, (ref_heap1 - ref_heap0) / cells);

  // Reference: one deep copy of the million-cell sheet, the cost of an undo point that copies.
  t0 = Clock::now();
  absl::flat_hash_map<uint64_t, Value> deep(ref);
  const double deep_copy_s = seconds_since(t0);

  fmt::print("10,000 single-cell writes with undo points, 1,000,000-cell sheet: {:.2f} us/write"
             " ({:.1f} ms total)\n",
             big_s * 1e6, big_s * writes * 1e3);
  fmt::print("10,000 single-cell writes with undo points, 10,000-cell sheet:    {:.2f} us/write\n", small_s * 1e6);
  fmt::print("reference: one deep copy of 1,000,000 cells takes {:.1f} ms; 10,000 of them would take {:.0f} s"
             " (copied {} cells)\n",
             deep_copy_s * 1e3, deep_copy_s * writes, deep.size());
  return 0;
}
