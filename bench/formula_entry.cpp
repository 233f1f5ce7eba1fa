// Formula entry and the edits after it, at 25k, 50k, 100k and 200k formulas.
//
// Two sheets of simple formulas: a chain (A{r} = A{r-1}+1 down column A) and a grid 100 columns
// wide (each cell adds its left and upper neighbours and 1). For each size:
//   reference   the same texts parsed once each, alone: the floor of any entry;
//   singles     one set_active_cell_formula per formula, each its own undo point, as a loop of
//               Vm.set_cell_formula makes them: its cost per formula should stay flat as the
//               sheet grows;
//   edits       after a full recalculation, a value written into a cell no formula reads and the
//               sheet recalculated, then a value written into a cell three formulas read (a short
//               chain beside the big one) and recalculated: medians in microseconds, flat as the
//               formula count grows.
//   cross-sheet the same two edits where formulas on other sheets read the edited sheet: the
//               formulas in one sheet (a chain) or spread over four (a chain running from sheet
//               to sheet), and the three formulas reading the edited cell on a sheet of their own.
// "parse" as the first argument prints the references alone (bench/formula_entry.py prints them
// beside the figures it measures through the module); "cross" the cross-sheet edits alone.
#include "bench_timing.h"
#include "formula/formula_parser.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/cell_writes.h"
#include "vm/workbook_ops/vm_recalc.h"
#include "workbook/sheet_registry.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace vorpane;

namespace {

constexpr uint32_t kSizes[] = {25'000, 50'000, 100'000, 200'000};
constexpr uint32_t kGridCols = 100;

struct Entry {
  uint32_t row;
  uint32_t col;
  std::string text;
};

// A1 holds 1; A2..A{n+1} each add 1 to the cell above.
std::vector<Entry> chain_entries(uint32_t n) {
  std::vector<Entry> out;
  out.reserve(n);
  for (uint32_t r = 2; r <= n + 1; ++r) out.push_back({r, 1, fmt::format("=A{}+1", r - 1)});
  return out;
}

// Row 1 and column 1 hold values; every cell of columns B..CW below row 1 reads its left and upper
// neighbours.
std::vector<Entry> grid_entries(uint32_t n) {
  std::vector<Entry> out;
  out.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t row = 2 + i / kGridCols;
    const uint32_t col = 2 + i % kGridCols;
    out.push_back({row, col, fmt::format("={}{}+{}{}+1", column_letters(col - 1), row, column_letters(col), row - 1)});
  }
  return out;
}

void put_grid_values(VmState& state, uint32_t n) {
  const uint32_t rows = (n + kGridCols - 1) / kGridCols;
  for (uint32_t c = 1; c <= kGridCols + 1; ++c) {
    if (!set_active_sheet_cell(state, 1, c, Value::integer(c))) std::abort();
  }
  for (uint32_t r = 2; r <= rows + 1; ++r) {
    if (!set_active_sheet_cell(state, r, 1, Value::integer(r))) std::abort();
  }
}

double parse_ms(const std::vector<Entry>& entries) {
  return bench::best_of_runs_ms(3, [&] {
    for (const Entry& e : entries) {
      if (!formula_parse_expr(e.text)) std::abort();
    }
  });
}

void line(const char* what, uint32_t n, double ms, double reference_ms) {
  std::printf("%-44s %7uk %10.2f ms %8.1f ns/formula %7.2fx parse\n", what, n / 1000, ms, ms * 1e6 / n,
              ms / reference_ms);
}

// Enters the formulas one call each into a fresh state; returns the best time of `runs`.
double singles_ms(const std::vector<Entry>& entries, bool grid, uint32_t n, VmState* keep, int runs) {
  double best = 1e300;
  for (int run = 0; run < runs; ++run) {
    VmState state = new_vm_state();
    if (grid) {
      put_grid_values(state, n);
    } else if (!set_active_sheet_cell(state, 1, 1, Value::integer(1))) {
      std::abort();
    }
    const auto start = std::chrono::steady_clock::now();
    for (const Entry& e : entries) {
      if (!set_active_cell_formula(state, e.row, e.col, e.text)) std::abort();
    }
    best = std::min(best, bench::elapsed_ms(start));
    if (keep != nullptr && run + 1 == runs) *keep = std::move(state);
  }
  return best;
}

// The median of 100 writes each followed by a recalculation, in microseconds: every edit takes
// its undo point, and the undo history (128 points) stays short of full, as in a session of edits.
template <class F>
double edit_us(F&& f) {
  std::vector<double> us;
  for (int i = 0; i < 100; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    us.push_back(bench::elapsed_ms(start) * 1e3);
  }
  std::nth_element(us.begin(), us.begin() + 50, us.end());
  return us[50];
}

void edits(const char* name, VmState& state, uint32_t n) {
  // Right of both shapes: column K of the block holds a value read by the three cells below it (a
  // chain of three); the cell five columns further is read by no formula.
  constexpr uint32_t kCol = kGridCols + 5;
  const std::string letters = column_letters(kCol);
  if (!set_active_sheet_cell(state, 1, kCol, Value::integer(1))) std::abort();
  for (uint32_t r = 2; r <= 4; ++r) {
    if (!set_active_cell_formula(state, r, kCol, fmt::format("={}{}+1", letters, r - 1))) std::abort();
  }
  if (!vm_recalculate(state)) std::abort();
  int64_t next = 1000;
  const double unread = edit_us([&] {
    if (!set_active_sheet_cell(state, 1, kCol + 5, Value::integer(next++))) std::abort();
    if (!vm_recalculate(state)) std::abort();
  });
  const double three = edit_us([&] {
    if (!set_active_sheet_cell(state, 1, kCol, Value::integer(next++))) std::abort();
    if (!vm_recalculate(state)) std::abort();
  });
  const Value* probe = state.workbook.sheets["sheet1"].find_value(4, kCol);
  if (probe == nullptr || !probe->is_integer() || probe->as_integer() != next - 1 + 3) {
    std::fprintf(stderr, "%s: the edit did not reach its dependents\n", name);
    std::abort();
  }
  std::printf("%-44s %7uk %10.2f us\n", fmt::format("edits, {}: unread cell + recalculate", name).c_str(), n / 1000,
              unread);
  std::printf("%-44s %7uk %10.2f us\n", fmt::format("edits, {}: 3 dependents + recalculate", name).c_str(), n / 1000,
              three);
}

// Enters the formulas (one batch) into the sheet, which becomes the active one.
void enter_into(VmState& state, const std::string& sheet, const std::vector<Entry>& entries) {
  state.workbook.active_sheet = sheet_key_of(sheet);
  std::vector<FormulaEntry> batch;
  batch.reserve(entries.size());
  for (const Entry& e : entries) batch.push_back({e.row, e.col, e.text});
  if (!set_active_cell_formulas(state, batch)) std::abort();
}

// n formulas over `sheets` sheets (Sheet1, S2, S3, ...): a chain down column A of each, the first formula of
// every sheet after the first reading the last of the sheet before. A sheet "Readers" holds three
// formulas reading Sheet1's cell in column kCol of row 1 (a chain of three); the cell five columns
// further is read by none. Both edits go through the single-cell write, as Vm.set_cell does.
void cross_sheet_edits(uint32_t n, uint32_t sheets) {
  constexpr uint32_t kCol = kGridCols + 5;
  const std::string letters = column_letters(kCol);
  VmState state = new_vm_state();
  const uint32_t per_sheet = n / sheets;
  for (uint32_t s = 1; s <= sheets; ++s) {
    const std::string name = s == 1 ? "Sheet1" : fmt::format("S{}", s);
    if (s > 1) add_sheet(state.workbook, name);
    const std::string before = s == 2 ? "Sheet1" : fmt::format("S{}", s - 1);
    std::vector<Entry> chain;
    chain.reserve(per_sheet);
    for (uint32_t r = 1; r <= per_sheet; ++r) {
      std::string text = r > 1 ? fmt::format("=A{}+1", r - 1) : s > 1 ? fmt::format("={}!A{}+1", before, per_sheet) : "=1";
      chain.push_back({r, 1, std::move(text)});
    }
    enter_into(state, name, chain);
  }
  add_sheet(state.workbook, "Readers");
  enter_into(state, "Readers",
             {{1, 1, fmt::format("=Sheet1!{}1+1", letters)}, {2, 1, "=A1+1"}, {3, 1, "=A2+1"}});
  if (!vm_recalculate(state)) std::abort();
  int64_t next = 1000;
  const double unread = edit_us([&] {
    if (!write_cell_checked(state, "sheet1", 1, kCol + 5, Value::integer(next++))) std::abort();
    if (!vm_recalculate(state)) std::abort();
  });
  const double three = edit_us([&] {
    if (!write_cell_checked(state, "sheet1", 1, kCol, Value::integer(next++))) std::abort();
    if (!vm_recalculate(state)) std::abort();
  });
  const Value* probe = state.workbook.sheets["readers"].find_value(3, 1);
  if (probe == nullptr || !probe->is_integer() || probe->as_integer() != next - 1 + 3) {
    std::fprintf(stderr, "cross-sheet: the edit did not reach its dependents\n");
    std::abort();
  }
  const std::string layout = sheets == 1 ? "1 sheet" : fmt::format("{} sheets", sheets);
  std::printf("%-44s %7uk %10.2f us\n", fmt::format("cross-sheet, {}: unread cell + recalculate", layout).c_str(),
              n / 1000, unread);
  std::printf("%-44s %7uk %10.2f us\n", fmt::format("cross-sheet, {}: 3 dependents + recalculate", layout).c_str(),
              n / 1000, three);
}

}  // namespace

int main(int argc, char** argv) {
  const bool parse_only = argc > 1 && std::string(argv[1]) == "parse";
  // "cross": the cross-sheet edits alone.
  const bool cross_only = argc > 1 && std::string(argv[1]) == "cross";
  for (uint32_t n : kSizes) {
    if (cross_only) {
      cross_sheet_edits(n, 1);
      cross_sheet_edits(n, 4);
      std::fflush(stdout);
      continue;
    }
    const std::vector<Entry> chain = chain_entries(n);
    const std::vector<Entry> grid = grid_entries(n);
    const double chain_parse = parse_ms(chain);
    const double grid_parse = parse_ms(grid);
    line("reference: parse alone, chain", n, chain_parse, chain_parse);
    line("reference: parse alone, grid", n, grid_parse, grid_parse);
    if (parse_only) continue;
    VmState chain_state;
    VmState grid_state;
    line("singles, chain", n, singles_ms(chain, false, n, &chain_state, 2), chain_parse);
    line("singles, grid", n, singles_ms(grid, true, n, &grid_state, 2), grid_parse);
    if (!vm_recalculate(chain_state) || !vm_recalculate(grid_state)) std::abort();
    edits("chain", chain_state, n);
    edits("grid", grid_state, n);
    cross_sheet_edits(n, 1);
    cross_sheet_edits(n, 4);
    std::fflush(stdout);
  }
  return 0;
}
