// Structural edit figures on a sheet of 1,000,000 cells (100,000 rows by 10 columns, the last column
// formulas =A{n}*2+B{n}) beside a second sheet of 100,000 formulas naming the first:
//   - one insert_rows of 1 row at row 2, printed beside one deep copy of the edited sheet's cell map
//     (aim: within 4x; the edit rewrites every formula of both sheets and moves every cell);
//   - the same insert_rows with the undo point the Python method takes for it (aim: the point costs
//     no more than the edit);
//   - one rename_sheet of the first sheet, printed beside parsing the workbook's 200,000 formulas once.
// Each edit runs on a fresh copy of the prepared state (the cell storage is shared copy-on-write,
// so the edit pays for every block it changes, as after an undo point).
#include "bench_timing.h"

#include "formula/formula_parser.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/edit_history.h"
#include "vm/workbook_ops/row_col_edits.h"
#include "vm/workbook_ops/sheet_edits.h"
#include "workbook/sheet_registry.h"

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace vorpane;

namespace {

constexpr uint32_t kRows = 100'000;
constexpr uint32_t kCols = 10;

VmState prepared_state() {
  VmState s = new_vm_state();
  add_sheet(s.workbook, "Other");
  SheetCells& main = s.workbook.sheets.at("sheet1");
  SheetCells& other = s.workbook.sheets.at("other");
  for (uint32_t r = 1; r <= kRows; ++r) {
    for (uint32_t c = 1; c < kCols; ++c) main.set_value(r, c, Value::number(r * 10.0 + c));
    main.set_formula(r, kCols, fmt::format("=A{}*2+B{}", r, r), Value::number(r * 30.0));
    other.set_formula(r, 1, fmt::format("=Sheet1!A{}*2", r), Value::number(r * 20.0));
  }
  return s;
}

}  // namespace

int main() {
  const VmState base = prepared_state();
  const SheetCells& cells = base.workbook.sheets.at("sheet1");
  if (cells.size() != size_t{kRows} * kCols) return 1;

  // Reference: one deep copy of the edited sheet's cells as a plain map of cells.
  absl::flat_hash_map<uint64_t, Cell> plain;
  plain.reserve(cells.size());
  cells.for_each([&](uint32_t row, uint32_t col, const Value& v, const std::string_view* formula) {
    plain.emplace(cell_grid::cell_key(row, col),
                  Cell{formula ? std::optional<std::string>(std::string(*formula)) : std::nullopt, v});
  });
  size_t copied = 0;
  const double copy_ms = bench::best_of_runs_ms(3, [&] {
    absl::flat_hash_map<uint64_t, Cell> deep(plain);
    copied = deep.size();
  });

  double insert_ms = 1e300;
  for (int run = 0; run < 3; ++run) {
    VmState s = base;
    insert_ms = std::min(insert_ms, bench::best_of_runs_ms(1, [&] {
                           if (!insert_rows(s, "sheet1", 2, 1)) std::abort();
                         }));
    if (s.workbook.sheets.at("sheet1").formula_at(kRows + 1, kCols) != fmt::format("=A{}*2+B{}", kRows + 1, kRows + 1)) {
      return 2;
    }
  }

  // The same edit as the Python method makes it, with its undo point (the cells shared, the sheet
  // list, names and per-sheet records copied).
  double undo_insert_ms = 1e300;
  for (int run = 0; run < 3; ++run) {
    VmState s = base;
    undo_insert_ms = std::min(undo_insert_ms, bench::best_of_runs_ms(1, [&] {
                                LayoutUndoPoint point(s);
                                if (!insert_rows(s, "sheet1", 2, 1)) std::abort();
                                point.settle(true);
                              }));
    if (s.workbook.undo_stack.size() != 1) return 4;
  }

  // Reference: parsing every formula of the workbook once.
  std::vector<std::string> texts;
  for (const auto& [key, sheet] : base.workbook.sheets) {
    sheet.for_each_formula([&](uint32_t, uint32_t, std::string_view text) { texts.emplace_back(text); });
  }
  size_t parsed = 0;
  const double parse_ms = bench::best_of_runs_ms(3, [&] {
    parsed = 0;
    for (const std::string& text : texts) parsed += formula_parse(text) ? 1 : 0;
  });

  double rename_ms = 1e300;
  for (int run = 0; run < 3; ++run) {
    VmState s = base;
    rename_ms = std::min(rename_ms, bench::best_of_runs_ms(1, [&] {
                           if (!rename_sheet(s, "Sheet1", "Main Data")) std::abort();
                         }));
    if (s.workbook.sheets.at("other").formula_at(1, 1) != std::optional<std::string_view>("='Main Data'!A1*2")) return 3;
  }

  fmt::print("insert_rows (1 row at row 2), 1,000,000 cells + 200,000 formulas: {:.1f} ms\n", insert_ms);
  fmt::print("reference: one deep copy of the edited sheet's {} cells: {:.1f} ms (ratio {:.2f}, aim <= 4)\n", copied,
             copy_ms, insert_ms / copy_ms);
  fmt::print("insert_rows with its undo point: {:.1f} ms (the undo point {:.1f} ms, aim <= the edit's {:.1f} ms)\n",
             undo_insert_ms, undo_insert_ms - insert_ms, insert_ms);
  fmt::print("rename_sheet, 200,000 formulas (100,000 naming the sheet): {:.1f} ms\n", rename_ms);
  fmt::print("reference: parsing the workbook's {} formulas once: {:.1f} ms (ratio {:.2f})\n", parsed, parse_ms,
             rename_ms / parse_ms);
  return 0;
}
