// An autofilter over 1,000,000 data rows with a Values criterion that hides every other row, set
// and then cleared, beside one read_value_block of the filtered column in the same run. Applying a
// filter writes the hidden state of every data row in one pass over the sheet's row intervals, so
// setting and clearing should stay within a few times the plain read.
#include "bench_timing.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/autofilters.h"
#include "workbook/cell_reads.h"
#include "workbook/hidden_lines.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace vorpane;
using vorpane::bench::best_of_runs_ms;

namespace {

constexpr int kRuns = 5;
constexpr uint32_t kDataRows = 1'000'000;

}  // namespace

int main() {
  VmState state = new_vm_state();
  SheetCells& cells = state.workbook.sheets.at("sheet1");
  cells.set_value(1, 1, Value::str("n"));
  for (uint32_t i = 0; i < kDataRows; ++i) cells.set_value(2 + i, 1, Value::integer(i % 2));
  const CellRect ref{1, 1, kDataRows + 1, 1};
  add_sheet_autofilter(state, "sheet1", ref);

  const double read = best_of_runs_ms(kRuns, [&] {
    auto block = read_value_block(state.workbook, "sheet1", 2, 1, kDataRows + 1, 1);
    if (!block || block->size() != kDataRows) std::abort();
  });
  const double set = best_of_runs_ms(kRuns, [&] {
    if (!set_autofilter_column_filter(state, "sheet1", 0, ValuesCriteria{{"1"}})) std::abort();
  });
  if (hidden_row_numbers(state.workbook, "sheet1").size() != kDataRows / 2) std::abort();
  const double set_and_clear = best_of_runs_ms(kRuns, [&] {
    if (!set_autofilter_column_filter(state, "sheet1", 0, ValuesCriteria{{"1"}})) std::abort();
    if (!clear_autofilter_column(state, "sheet1", 0)) std::abort();
  });
  if (!hidden_row_numbers(state.workbook, "sheet1").empty()) std::abort();

  std::printf("%-52s %9.2f ms\n", "read_value_block of the filtered column", read);
  std::printf("%-52s %9.2f ms  (%.2fx the read)\n", "set a Values filter hiding half the rows", set, set / read);
  std::printf("%-52s %9.2f ms  (%.2fx the read)\n", "set the filter, then clear it", set_and_clear,
              set_and_clear / read);
  return 0;
}
