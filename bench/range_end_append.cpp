// Range.End over a large sheet and copy and paste of large blocks, both through macros run by
// run_macro_in_vm.
//
// The append idiom `Cells(Cells(Rows.Count, 1).End(xlUp).Row + 1, 1) = i` writes n rows into column
// A beside a block of 1,000,000 stored cells: each row is one End query after one write. It is
// timed for n = 10,000 and n = 100,000; the cost per row must not grow with n (a ratio near 1) nor
// with the cells stored beside it. The reference is the same loop writing Cells(i + 1, 1) without
// the query, measured in the same run.
//
// `Range(block).Copy Destination:=...` is timed for square blocks of 300 x 300 and 1,000 x 1,000
// cells: the cost per cell must stay flat as the block grows (linear in cells).
#include "bench_support.h"
#include "types/address.h"
#include "vm/engine/run_driver.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/cell_writes.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace vorpane;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 2;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A fresh state whose active sheet holds a side x side block of numbers from (1, first_col).
VmState state_with_block(uint32_t side, uint32_t first_col) {
  VmState state = new_vm_state();
  std::vector<std::vector<Value>> rows(side);
  for (uint32_t r = 0; r < side; ++r) {
    rows[r].reserve(side);
    for (uint32_t c = 0; c < side; ++c) rows[r].push_back(Value::integer(int64_t{r} * side + c));
  }
  if (!write_value_block(state, "sheet1", 1, first_col, std::move(rows))) std::abort();
  state.budgets.max_instructions.reset();
  state.budgets.max_cells.reset();
  return state;
}

// The best time of kRuns runs of Main, each on a fresh state made by `make`.
template <class Make>
double best_run(const std::string& source, Make&& make, const char* what) {
  auto module = bench::parse_module(source);
  double best = 1e300;
  for (int run = 0; run < kRuns; ++run) {
    VmState state = make();
    const auto start = Clock::now();
    auto r = run_macro_in_vm(state, module, "Main");
    const double seconds = seconds_since(start);
    if (!r) {
      std::fprintf(stderr, "%s: run failed: %s\n", what, r.error().c_str());
      std::exit(1);
    }
    best = std::min(best, seconds);
  }
  return best;
}

// ns per appended row, beside 1,000,000 stored cells (a 1,000 x 1,000 block from column C).
double append_ns(int64_t n, bool query) {
  const std::string target = query ? "Cells(Cells(Rows.Count, 1).End(xlUp).Row + 1, 1)" : "Cells(i + 1, 1)";
  const std::string source = "Sub Main()\nFor i = 1 To " + std::to_string(n) + "\n" + target + " = i\nNext\n" +
                             "If Cells(Rows.Count, 1).End(xlUp).Row <> " + std::to_string(n + 1) +
                             " Then Err.Raise 5\nEnd Sub\n";
  return best_run(source, [] { return state_with_block(1000, 3); }, "append") * 1e9 / static_cast<double>(n);
}

// ns per copied cell of a side x side block pasted beside itself.
double copy_ns(uint32_t side) {
  const std::string block = fmt::format("A1:{}{}", column_letters(side), side);
  const std::string destination = fmt::format("{}1", column_letters(side + 2));
  const std::string source = fmt::format(
      "Sub Main()\nRange(\"{}\").Copy Destination:=Range(\"{}\")\n"
      "If Cells({}, {}).Value <> Cells({}, {}).Value Then Err.Raise 5\nEnd Sub\n",
      block, destination, side, 2 * side + 1, side, side);
  const double cells = static_cast<double>(side) * side;
  return best_run(source, [side] { return state_with_block(side, 1); }, "copy") * 1e9 / cells;
}

}  // namespace

// An optional argument replaces the 100,000 appended rows (the smaller run appends a tenth).
int main(int argc, char** argv) {
  const int64_t rows = argc > 1 ? std::max<int64_t>(10, std::atoll(argv[1])) : 100'000;
  const double small = append_ns(rows / 10, true);
  const double large = append_ns(rows, true);
  const double plain = append_ns(rows, false);
  fmt::print("append idiom, End(xlUp) then write, beside 1,000,000 cells: {:.0f} ns/row at {} rows, "
             "{:.0f} ns/row at {} rows (ratio {:.2f}; the first query of each run builds the index over the "
             "million cells)   (reference, the write alone: {:.0f} ns/row)\n",
             large, rows, small, rows / 10, large / small, plain);

  const double copy_small = copy_ns(300);
  const double copy_large = copy_ns(1000);
  fmt::print("Range.Copy Destination:= of a block: {:.1f} ns/cell at 1,000 x 1,000, {:.1f} ns/cell at 300 x 300 "
             "(ratio {:.2f})\n",
             copy_large, copy_small, copy_large / copy_small);
  return 0;
}
