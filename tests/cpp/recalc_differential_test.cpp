// Recalculation after edits agrees with a recalculation from scratch. Seeded random workbooks get
// random edits (single cells, blocks, formulas over values and values over formulas, rows inserted
// and deleted, undo and redo); after each recalculation every cell is compared with a fresh workbook of the
// same content recalculated in full. One kind of workbook stays on the active-sheet path (no
// sheet-qualified reference, no name), the other takes the workbook path (a second sheet reads
// the first, and a defined name).
//
// Formulas read only rows above their own, so no cycle arises: a cycle's values depend on how
// often it ran, which a fresh workbook cannot repeat. A third kind holds volatile calls whose
// values do not depend on when they run (NOW and RAND behind a test that always holds, OFFSET and
// INDIRECT reading the first row, which only ever holds values: the cells they read are not known
// to the evaluation order); it gets no block writes, which leave volatile formulas to the next full
// recalculation by their rule. VORPANE_DIFFERENTIAL_SEEDS asks for a longer run.
#include "vm/vm_state.h"
#include "vm/workbook_ops/cell_writes.h"
#include "vm/workbook_ops/edit_history.h"
#include "vm/workbook_ops/row_col_edits.h"
#include "vm/workbook_ops/vm_recalc.h"
#include "workbook/sheet_registry.h"
#include "workbook_test_util.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace vorpane {
namespace {

using testing::show;

constexpr uint32_t kGridRows = 9;
constexpr uint32_t kCols = 4;

struct Random {
  std::mt19937 gen;
  uint32_t below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(gen); }
  uint32_t in(uint32_t lo, uint32_t hi) { return lo + below(hi - lo + 1); }
};

std::string col(uint32_t c) { return std::string(1, static_cast<char>('A' + c - 1)); }

enum class Kind { ActiveSheet, WorkbookPath, Volatile };

// A formula for a cell of row `row` (at least 2) that reads only rows above it.
std::string random_formula(Random& rnd, uint32_t row, Kind kind) {
  const uint32_t above = row - 1;
  const uint32_t r1 = rnd.in(1, above);
  const uint32_t r2 = rnd.in(r1, above);
  const uint32_t c1 = rnd.in(1, kCols);
  const std::string a = col(c1);
  const std::string b = col(rnd.in(1, kCols));
  if (kind == Kind::Volatile && rnd.below(2) == 0) {
    switch (rnd.below(4)) {
      case 0:
        return fmt::format("=IF(NOW()>0,{}{}+1,0)", a, r1);
      case 1:
        return fmt::format("=IF(RAND()<2,{}{}*2,0)", a, r1);
      case 2:
        return fmt::format("=SUM(OFFSET($A$1,0,{},1,{}))", c1 - 1, rnd.in(1, kCols - c1 + 1));
      default:
        return fmt::format("=INDIRECT(\"{}1\")+0", a);
    }
  }
  switch (rnd.below(kind == Kind::WorkbookPath ? 8 : 6)) {
    case 0:
      return fmt::format("={}{}+1", a, r1);
    case 1:
      return fmt::format("=SUM({}{}:{}{})", a, r1, b, r2);
    case 2:
      return fmt::format("=IF({}{}>4,{}{},-1)", a, r1, b, r2);
    case 3:
      return fmt::format("=COUNTIF({}1:{}{},\">3\")", a, a, above);
    case 4:
      return fmt::format("=IFERROR(VLOOKUP({}{},$A$1:$B${},2,FALSE),0)", a, r2, above);
    case 5:
      return fmt::format("={}{}*{}{}", a, r1, b, r2);
    case 6:
      return fmt::format("=Sheet2!{}{}+{}{}", a, rnd.in(1, kGridRows), b, r1);
    default:
      return "=SUM(nm)+1";
  }
}

// Every stored cell of every sheet as text: value, and formula when there is one.
using Snapshot = std::map<std::tuple<std::string, uint32_t, uint32_t>, std::string>;
Snapshot cells_of(const VmState& s) {
  Snapshot out;
  for (const auto& [key, cells] : s.workbook.sheets) {
    cells.for_each([&](uint32_t r, uint32_t c, const Value& v, const std::string_view* f) {
      out[{key, r, c}] = show(v) + (f ? " " + std::string(*f) : "");
    });
  }
  return out;
}

// The cells whose texts differ: "sheet!R{row}C{col}: {a} / {b}".
std::vector<std::string> differences(const Snapshot& a, const Snapshot& b) {
  std::vector<std::string> out;
  Snapshot all = a;
  all.insert(b.begin(), b.end());
  for (const auto& [cell, unused] : all) {
    const auto ia = a.find(cell);
    const auto ib = b.find(cell);
    const std::string ta = ia == a.end() ? "(none)" : ia->second;
    const std::string tb = ib == b.end() ? "(none)" : ib->second;
    if (ta != tb) out.push_back(fmt::format("{}!R{}C{}: {} / {}", std::get<0>(cell), std::get<1>(cell), std::get<2>(cell), ta, tb));
  }
  return out;
}

// A new workbook with the same sheets, cells and names, recalculated from scratch.
VmState recalculated_from_scratch(const VmState& s) {
  VmState fresh = new_vm_state();
  for (const std::string& name : s.workbook.sheet_order) {
    if (!fresh.workbook.sheets.contains(sheet_key_of(name))) add_sheet(fresh.workbook, name);
  }
  fresh.workbook.active_sheet = s.workbook.active_sheet;
  fresh.workbook.sheet_names = s.workbook.sheet_names;
  fresh.workbook.workbook_names = s.workbook.workbook_names;
  for (const auto& [key, cells] : s.workbook.sheets) {
    SheetCells& to = fresh.workbook.sheets[key];
    cells.for_each([&](uint32_t r, uint32_t c, const Value& v, const std::string_view* f) {
      if (f != nullptr) {
        to.set_formula(r, c, *f, v);
      } else {
        to.set_value(r, c, v);
      }
    });
  }
  EXPECT_TRUE(vm_recalculate(fresh));
  return fresh;
}

void run_seed(uint32_t seed, Kind kind) {
  constexpr const char* kKindNames[] = {"active-sheet path", "workbook path", "volatile calls"};
  SCOPED_TRACE(fmt::format("seed {}, {}", seed, kKindNames[static_cast<int>(kind)]));
  const bool workbook_path = kind == Kind::WorkbookPath;
  Random rnd{std::mt19937(seed)};
  VmState s = new_vm_state();
  if (workbook_path) {
    add_sheet(s.workbook, "Sheet2");
    for (uint32_t r = 1; r <= kGridRows; ++r) {
      ASSERT_TRUE(write_cell_checked(s, "sheet2", r, 1, Value::integer(rnd.below(10))));
    }
    // A name over the second sheet, whose cells hold only values.
    s.workbook.workbook_names.insert_or_assign("nm", "Sheet2!$A$1:$A$3");
  }
  for (uint32_t r = 1; r <= kGridRows; ++r) {
    for (uint32_t c = 1; c <= kCols; ++c) {
      if (r == 1 || rnd.below(3) == 0) {
        ASSERT_TRUE(set_active_sheet_cell(s, r, c, Value::integer(rnd.below(10))));
      } else {
        ASSERT_TRUE(set_active_cell_formula(s, r, c, random_formula(rnd, r, kind)));
      }
    }
  }
  ASSERT_TRUE(vm_recalculate(s));

  for (int step = 0; step < 30; ++step) {
    const uint32_t r = rnd.in(1, kGridRows);
    const uint32_t c = rnd.in(1, kCols);
    std::string edit;
    switch (rnd.below(11)) {
      case 0:
      case 1:
      case 2:
        edit = fmt::format("value at {}{}", col(c), r);
        ASSERT_TRUE(set_active_sheet_cell(s, r, c, Value::integer(rnd.below(10))));
        break;
      case 3:
        if (kind == Kind::Volatile) continue;
        edit = fmt::format("block at {}{}", col(c), r);
        ASSERT_TRUE(write_value_block(s, "sheet1", r, c,
                                      {{Value::integer(rnd.below(10)), Value::integer(rnd.below(10))},
                                       {Value::integer(rnd.below(10))}}));
        break;
      case 4:
      case 5:
        if (r == 1) continue;
        edit = fmt::format("formula at {}{}", col(c), r);
        ASSERT_TRUE(set_active_cell_formula(s, r, c, random_formula(rnd, r, kind)));
        break;
      case 6:
        edit = fmt::format("row {} inserted", r);
        ASSERT_TRUE(insert_active_rows(s, r, 1));
        break;
      case 7:
        if (r == 1) continue;
        edit = fmt::format("row {} deleted", r);
        ASSERT_TRUE(delete_active_rows(s, r, 1));
        break;
      case 8:
        edit = "undo";
        undo_edit(s);
        break;
      case 9:
        edit = "redo";
        redo_edit(s);
        break;
      default:
        if (!workbook_path) continue;
        edit = fmt::format("value at Sheet2!A{}", r);
        ASSERT_TRUE(write_cell_checked(s, "sheet2", r, 1, Value::integer(rnd.below(10))));
        break;
    }
    SCOPED_TRACE(fmt::format("step {}: {}", step, edit));
    // Sometimes two edits land before one recalculation.
    if (rnd.below(4) == 0) continue;
    ASSERT_TRUE(vm_recalculate(s));
    const VmState fresh = recalculated_from_scratch(s);
    ASSERT_EQ(differences(cells_of(s), cells_of(fresh)), std::vector<std::string>{});
  }
}

TEST(RecalcDifferential, EditsThenRecalculationMatchAFreshWorkbook) {
  uint32_t seeds = 40;
  if (const char* more = std::getenv("VORPANE_DIFFERENTIAL_SEEDS")) seeds = static_cast<uint32_t>(std::atoi(more));
  for (uint32_t seed = 1; seed <= seeds; ++seed) {
    run_seed(seed, Kind::ActiveSheet);
    run_seed(seed, Kind::WorkbookPath);
    run_seed(seed, Kind::Volatile);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace vorpane
