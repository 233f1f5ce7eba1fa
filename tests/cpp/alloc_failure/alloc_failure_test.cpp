// Operations that run out of memory halfway: each is run with its 1st, 2nd, ... allocation failing,
// and after every failure the state must read exactly as before and still work (a write, a read, a
// copy, its destruction).
#include "failing_allocator.h"

#include "parser/tokenize.h"
#include "types/flat_map.h"
#include "types/value.h"
#include "vm/engine/run_driver.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/autofilters.h"
#include "vm/workbook_ops/cell_writes.h"
#include "vm/workbook_ops/defined_names.h"
#include "vm/workbook_ops/edit_history.h"
#include "vm/workbook_ops/memory_recovery.h"
#include "vm/workbook_ops/range_move.h"
#include "vm/workbook_ops/range_sort.h"
#include "vm/workbook_ops/row_col_edits.h"
#include "vm/workbook_ops/sheet_access.h"
#include "vm/workbook_ops/sheet_edits.h"
#include "vm/workbook_ops/table_edits.h"
#include "vm/workbook_ops/vm_recalc.h"
#include "workbook/cell_reads.h"
#include "workbook/cell_styles.h"
#include "workbook/data_validations.h"
#include "workbook/hidden_lines.h"
#include "workbook/sheet_layout.h"
#include "workbook/sheet_records.h"
#include "workbook/sheet_registry.h"
#include "workbook/tables.h"
#include "../workbook_test_util.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vorpane {
namespace {

using alloc_failure::fail_each_allocation;
using testing::show;

// --- the tables themselves ------------------------------------------------------------------------

template <class Map>
std::string map_text(const Map& m) {
  std::vector<std::string> items;
  for (const auto& [k, v] : m) items.push_back(k + "=" + v);
  std::sort(items.begin(), items.end());
  return fmt::format("{}", fmt::join(items, ","));
}

// Keys long enough to allocate, and a table one element short of growing.
FlatMap<std::string, std::string> filled_map() {
  FlatMap<std::string, std::string> m;
  for (int i = 0; i < 14; ++i) m.emplace(fmt::format("key number {:02}", i), fmt::format("value number {}", i));
  return m;
}

TEST(AllocationFailure, FlatMapChangesAreAllOrNothing) {
  using Map = FlatMap<std::string, std::string>;
  const std::string expected = map_text(filled_map());
  const std::string new_key = "a key that is long enough";
  const std::string new_value = "a value that is long enough";
  Map bigger = filled_map();
  bigger.emplace("one more key, long enough", "one more value, long enough");
  const std::vector<std::pair<const char*, std::function<void(Map&)>>> cases = {
      {"operator[]", [&](Map& m) { (void)m[new_key]; }},
      {"try_emplace", [&](Map& m) { m.try_emplace(new_key, new_value); }},
      {"insert_or_assign", [&](Map& m) { m.insert_or_assign(new_key, new_value); }},
      {"emplace", [&](Map& m) { m.emplace(new_key, new_value); }},
      {"insert", [&](Map& m) { m.insert({new_key, new_value}); }},
      {"reserve", [&](Map& m) { m.reserve(1000); }},
      {"copy assignment", [&](Map& m) { m = bigger; }},
  };
  for (const auto& [name, op] : cases) {
    SCOPED_TRACE(name);
    std::optional<Map> m;
    const long allocations = fail_each_allocation(
        [&] { m.emplace(filled_map()); },
        [&] {
          op(*m);
          return true;
        },
        [&](long n) {
          ASSERT_EQ(map_text(*m), expected) << "allocation " << n;
          (*m)[new_key] = new_value;  // still grows and finds
          ASSERT_EQ(m->at(new_key), new_value);
          Map copy = *m;
          ASSERT_EQ(copy.size(), 15u);
        });
    EXPECT_GT(allocations, 0);
  }
}

TEST(AllocationFailure, FlatMapCopyThatFailsLeavesNothingBehind) {
  const auto source = filled_map();
  fail_each_allocation([] {}, [&] {
    FlatMap<std::string, std::string> copy(source);
    return copy.size() == source.size();
  }, [](long) {});
  FlatSet<std::string> names;
  for (int i = 0; i < 14; ++i) names.insert(fmt::format("a long enough name {}", i));
  fail_each_allocation([] {}, [&] {
    FlatSet<std::string> copy(names);
    copy.insert("one more name that allocates");
    return true;
  }, [](long) {});
}

// A write straight into a sheet's storage (as a macro's writes are) that fails keeps the cells and
// their count, and the storage stays readable and writable, shared or not.
TEST(AllocationFailure, SheetStorageWritesKeepTheCells) {
  const auto listing = [](const SheetCells& cells) {
    std::vector<std::string> out;
    cells.for_each([&](uint32_t r, uint32_t c, const Value& v, const std::string_view*) {
      out.push_back(fmt::format("R{}C{}={}", r, c, show(v)));
    });
    std::sort(out.begin(), out.end());
    return fmt::format("{} {}", cells.size(), fmt::join(out, " "));
  };
  SheetCells base;
  for (uint32_t r = 1; r <= 40; ++r) base.set_value(r, 1, Value::integer(r));
  for (const bool shared : {false, true}) {
    std::optional<SheetCells> cells;
    std::optional<SheetCells> other;
    fail_each_allocation(
        [&] {
          cells.emplace(base);
          if (!shared) cells->set_value(1, 1, Value::integer(1));  // its own copy of the touched block
          other.emplace(*cells);
        },
        [&] {
          cells->set_value(3000, 3000, Value::str("a text longer than the inline storage"));
          return true;
        },
        [&](long n) {
          ASSERT_EQ(listing(*cells), listing(base)) << "allocation " << n;
          cells->set_value(3000, 3000, Value::integer(7));
          EXPECT_EQ(show(cells->value_at(3000, 3000)), "7");
          EXPECT_EQ(listing(*other), listing(base));
        });
  }
}

// --- workbook operations -------------------------------------------------------------------------------

// Everything a caller can see of the workbook's cells and their records, as text.
std::string describe(const VmState& s) {
  const WorkbookState& wb = s.workbook;
  std::string out = fmt::format("active={} order={}\n", wb.active_sheet, fmt::join(wb.sheet_order, ","));
  for (const SheetKey& key : wb.sheet_order) {
    auto it = wb.sheets.find(key);
    out += fmt::format("sheet {} ({}) stored={}:", key, sheet_display_name(wb, key),
                       it == wb.sheets.end() ? -1 : static_cast<long>(it->second.size()));
    if (it == wb.sheets.end()) continue;
    std::vector<std::string> cells;
    it->second.for_each([&](uint32_t r, uint32_t c, const Value& v, const std::string_view* f) {
      cells.push_back(fmt::format("R{}C{}={}{}", r, c, show(v), f ? fmt::format(" [{}]", *f) : ""));
    });
    std::sort(cells.begin(), cells.end());
    out += fmt::format(" {}\n", fmt::join(cells, " "));
  }
  out += fmt::format("sheets={} infos={}\n", wb.sheets.size(), wb.sheet_info.size());
  std::vector<std::string> cursors;
  for (const auto& [key, row] : wb.append_cursor) cursors.push_back(fmt::format("{}:{}", key, row));
  std::sort(cursors.begin(), cursors.end());
  out += fmt::format("cursors={}\n", fmt::join(cursors, ","));
  for (const SheetKey& key : wb.sheet_order) {
    const auto size_in = [&](const auto& map) {
      auto it = map.find(key);
      return it == map.end() ? std::string("-") : std::to_string(it->second.size());
    };
    out += fmt::format("records {}: parses={} pending={} changed={} plan={}\n", key,
                       size_in(wb.formula.parse_cache), size_in(wb.formula.pending_recalc),
                       size_in(wb.formula.changed_cells), wb.formula.recalc_plans.contains(key));
  }
  out += fmt::format("undo={} redo={} points={} in_step={} formulas_changed={}\n", wb.undo_stack.size(),
                     wb.redo_stack.size(), wb.undo_points_taken, s.flags.recalc_maps_in_step,
                     s.flags.formulas_changed);
  return out;
}

// The state still works: a copy of it, a write, a tiled read of what was written, a new sheet.
void expect_usable(VmState& s) {
  VmState copy = s;
  ASSERT_TRUE(set_active_sheet_cell(s, 2, 2, Value::integer(42)));
  auto rows = read_value_block(s.workbook, s.workbook.active_sheet, 1, 1, 40, 40);
  ASSERT_TRUE(rows);
  EXPECT_EQ(show((*rows)[1][1]), "42");
  add_sheet(s.workbook, "Another one");
  EXPECT_TRUE(s.workbook.sheets.contains("another one"));
  EXPECT_EQ(copy.workbook.sheets.size() + 1, s.workbook.sheets.size());
}

// Where an edit runs decides how its failure is undone: outside a transaction from the undo point
// it took, inside one or on a full undo stack (which lets the new point go) from a copy of its own.
enum class EditPlace { Plain, InTransaction, FullUndoStack };

// Two sheets with values and formulas, cached tiles, an undo point and a redo point.
VmState fixture(EditPlace place = EditPlace::Plain) {
  VmState s = new_vm_state();
  add_sheet(s.workbook, "Data");
  for (int i = 0; i < 6; ++i) add_sheet(s.workbook, fmt::format("Filler sheet number {}", i));
  EXPECT_TRUE(activate_sheet(s, "Data"));
  std::vector<std::vector<Value>> rows(40, std::vector<Value>(40));
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < rows[r].size(); ++c) rows[r][c] = Value::integer(static_cast<int64_t>(r * 100 + c));
  }
  EXPECT_TRUE(write_value_block(s, "data", 1, 1, rows));
  EXPECT_TRUE(set_active_cell_formula(s, 50, 1, "=SUM(A1:A40)"));
  EXPECT_TRUE(set_active_cell_formula(s, 50, 2, "=A50*2"));
  EXPECT_TRUE(set_active_sheet_cell(s, 3, 3, Value::str("a text longer than the inline storage")));
  EXPECT_TRUE(undo_edit(s));
  EXPECT_TRUE(vm_recalculate(s));  // leaves the sheet a recalculation plan for the edits to drop
  EXPECT_TRUE(s.workbook.formula.recalc_plans.contains("data"));
  if (place == EditPlace::InTransaction) EXPECT_TRUE(begin_transaction(s));
  while (place == EditPlace::FullUndoStack && s.workbook.undo_stack.size() < kUndoLimit) {
    s.workbook.undo_stack.push_back(capture_edit_snapshot(s));
  }
  EXPECT_TRUE(read_value_block(s.workbook, "data", 1, 1, 64, 64));  // fills the tile cache
  return s;
}

struct EditCase {
  const char* name;
  std::function<bool(VmState&)> edit;  // whether it went through
  bool outer_guard = false;             // run under a cell edit guard of its own, as Vm.append_row does
};

TEST(AllocationFailure, CellEditsAreAllOrNothing) {
  std::vector<std::vector<Value>> block(3, std::vector<Value>(70, Value::str("a text longer than inline")));
  const std::vector<EditCase> cases = {
      {"set_cell", [](VmState& s) { return bool(set_active_sheet_cell(s, 5, 5, Value::str("new text, long enough"))); }},
      {"set_cell over a stored value",
       [](VmState& s) { return bool(set_active_sheet_cell(s, 1, 1, Value::str("another text, long enough"))); }},
      {"set_cell on a formula", [](VmState& s) { return bool(set_active_sheet_cell(s, 50, 1, Value::integer(1))); }},
      {"set_range", [&](VmState& s) { return bool(write_value_block(s, "data", 30, 20, block)); }},
      {"set_cell_formula", [](VmState& s) { return bool(set_active_cell_formula(s, 51, 1, "=SUM(A1:B40)+A50")); }},
      {"append_row", [](VmState& s) {
         return bool(append_row_values(s, "data", {Value::integer(1), Value::str("an appended text value")}));
       }, true},
      {"a write into another sheet", [&](VmState& s) { return bool(write_value_block(s, "Filler sheet number 2", 3, 3, block)); }},
  };
  for (const EditPlace place : {EditPlace::Plain, EditPlace::InTransaction, EditPlace::FullUndoStack}) {
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(static_cast<int>(place));
    std::optional<VmState> state;
    std::string before;
    const long allocations = fail_each_allocation(
        [&] {
          state.emplace(fixture(place));
          before = describe(*state);
        },
        [&] {
          // The writes guard themselves; append_row also moves the cursor after its write.
          std::optional<CellEditRollback> rollback;
          if (c.outer_guard) rollback.emplace(*state);
          const bool ok = c.edit(*state);
          if (rollback) rollback->commit();
          return ok;
        },
        [&](long n) {
          ASSERT_EQ(describe(*state), before) << "allocation " << n;
          ASSERT_TRUE(can_redo(*state));
          expect_usable(*state);
        });
    EXPECT_GT(allocations, 0);
  }
  }
}

TEST(AllocationFailure, AddingAndActivatingASheetIsAllOrNothing) {
  for (const std::optional<size_t> position : {std::optional<size_t>(), std::optional<size_t>(1)}) {
    std::optional<VmState> state;
    std::string before;
    fail_each_allocation(
        [&] {
          state.emplace(fixture());
          before = describe(*state);
        },
        [&] {
          // As Vm.set_sheet: the key first, then the sheet, then the activation that cannot fail.
          SheetKey key = sheet_key_of("A New Sheet With A Long Name");
          add_sheet(state->workbook, "A New Sheet With A Long Name", position);
          activate_sheet_key(*state, std::move(key));
          return true;
        },
        [&](long n) {
          ASSERT_EQ(describe(*state), before) << "allocation " << n;
          expect_usable(*state);
        });
    EXPECT_EQ(state->workbook.active_sheet, "a new sheet with a long name");
    EXPECT_EQ(sheet_position(state->workbook, "a new sheet with a long name"), position ? 2 : 9);
  }
}

TEST(AllocationFailure, ClosingATransactionIsAllOrNothing) {
  const std::vector<EditCase> cases = {
      {"commit_transaction", [](VmState& s) { return commit_transaction(s); }},
      {"abort_transaction", [](VmState& s) { return abort_transaction(s); }},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<VmState> state;
    std::string before;
    fail_each_allocation(
        [&] {
          state.emplace(fixture(EditPlace::InTransaction));
          EXPECT_TRUE(set_active_sheet_cell(*state, 7, 7, Value::str("written in the transaction")));
          before = describe(*state);
        },
        [&] { return c.edit(*state); },
        [&](long n) {
          ASSERT_EQ(describe(*state), before) << "allocation " << n;
          ASSERT_TRUE(state->workbook.open_transaction.has_value()) << "allocation " << n;
          expect_usable(*state);
        });
  }
}

// Deleting a sheet is how memory is won back: without memory for its undo point the delete still
// goes through, and the history goes with the point it could not take (undo cannot go back over it).
TEST(AllocationFailure, ADeleteWithoutMemoryForItsUndoPointStillDeletes) {
  VmState s = fixture();
  ASSERT_TRUE(write_cell_checked(s, "sheet1", 1, 1, Value::integer(1)));
  ASSERT_TRUE(can_undo(s));
  const SheetKey key = sheet_key_of("Filler sheet number 3");
  alloc_failure::arm(1);  // the first allocation: the undo point's
  const bool deleted = bool(delete_sheet(s, key, "Filler sheet number 3"));
  ASSERT_TRUE(alloc_failure::disarm());
  EXPECT_TRUE(deleted);
  EXPECT_FALSE(s.workbook.sheets.contains(key));
  EXPECT_FALSE(can_undo(s));
  expect_usable(s);
}

TEST(AllocationFailure, SheetEditsAndHistoryStepsAreAllOrNothing) {
  const std::vector<EditCase> cases = {
      {"copy_sheet", [](VmState& s) { return bool(copy_sheet(s, "Data", "A Copy Of The Data Sheet")); }},
      {"move_sheet", [](VmState& s) { return bool(move_sheet(s, "Filler sheet number 3", 1)); }},
      {"delete_sheet", [](VmState& s) { return bool(delete_sheet_checked(s, "Filler sheet number 3")); }},
      {"undo", [](VmState& s) { return undo_edit(s); }},
      {"redo", [](VmState& s) { return redo_edit(s); }},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<VmState> state;
    std::string before;
    fail_each_allocation(
        [&] {
          state.emplace(fixture());
          before = describe(*state);
        },
        [&] { return c.edit(*state); },
        [&](long n) {
          ASSERT_EQ(describe(*state), before) << "allocation " << n;
          expect_usable(*state);
        });
  }
}

// Deleting a sheet that formulas and names elsewhere refer to rewrites them before it changes
// anything; deleting the active sheet hands over to the next one. All or nothing either way.
TEST(AllocationFailure, DeletingASheetThatFormulasNameIsAllOrNothing) {
  for (const std::string name : {"Filler sheet number 4", "Data"}) {
    SCOPED_TRACE(name);
    std::optional<VmState> state;
    std::string before;
    TextMap<std::string> names_before;
    const long allocations = fail_each_allocation(
        [&] {
          state.emplace(fixture());
          state->workbook.sheets.at("sheet1").set_formula(1, 1, "=SUM('Filler sheet number 4'!A1:A3)+Data!A1",
                                                          Value());
          state->workbook.sheets.at("data").set_formula(60, 1, "='filler sheet number 4'!B2", Value());
          state->workbook.workbook_names["far"] = "'Filler sheet number 4'!$A$1";
          before = describe(*state);
          names_before = state->workbook.workbook_names;
        },
        [&] { return bool(delete_sheet_checked(*state, name)); },
        [&](long n) {
          ASSERT_EQ(describe(*state), before) << "allocation " << n;
          EXPECT_EQ(state->workbook.workbook_names, names_before) << "allocation " << n;
          expect_usable(*state);
        });
    EXPECT_GT(allocations, 0);
    const WorkbookState& wb = state->workbook;
    EXPECT_FALSE(wb.sheets.contains(sheet_key_of(name)));
    if (name == "Data") {
      EXPECT_EQ(wb.active_sheet, "filler sheet number 0");
      EXPECT_EQ(wb.sheets.at("sheet1").formula_at(1, 1),
                std::optional<std::string_view>("=SUM('Filler sheet number 4'!A1:A3)+#REF!"));
    } else {
      EXPECT_EQ(wb.sheets.at("sheet1").formula_at(1, 1), std::optional<std::string_view>("=SUM(#REF!)+Data!A1"));
      EXPECT_EQ(wb.sheets.at("data").formula_at(60, 1), std::optional<std::string_view>("=#REF!"));
      EXPECT_EQ(wb.workbook_names.at("far"), "#REF!");
    }
  }
}

// --- edits of the sheet records, the names and the sheet list ---------------------------------------

// The records that have no comparison of their own compare field by field here.
bool same_intervals(const std::vector<AxisInterval>& a, const std::vector<AxisInterval>& b) { return a == b; }

// The names of the parts of the workbook, beyond its cells, that differ between two states.
std::string records_that_differ(WorkbookState& before, WorkbookState& now) {
  std::vector<std::string> out;
  size_t index = 0;
  for_each_sheet_record_map_pair(before, now, [&](auto& a, auto& b) {
    bool same = a.size() == b.size();
    for (const auto& [key, value] : a) {
      auto it = b.find(key);
      if (it == b.end()) {
        same = false;
      } else if constexpr (std::is_same_v<std::decay_t<decltype(value)>, HiddenAxes>) {
        same = same && same_intervals(value.rows, it->second.rows) && same_intervals(value.cols, it->second.cols);
      } else if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::vector<ColumnWidthRun>> ||
                           std::is_same_v<std::decay_t<decltype(value)>, std::vector<ColumnStyleRun>>) {
        same = same && value.size() == it->second.size();
      } else {
        same = same && value == it->second;
      }
    }
    if (!same) out.push_back(fmt::format("record map {}", index));
    ++index;
  });
  const auto check = [&](const char* name, bool same) {
    if (!same) out.push_back(name);
  };
  check("workbook names", before.workbook_names == now.workbook_names);
  check("sheet names", before.sheet_names == now.sheet_names);
  check("runtime names", before.runtime_names == now.runtime_names);
  check("validation marks", before.validation_edited_sheets == now.validation_edited_sheets);
  check("filter marks", before.autofilter_changed_sheets == now.autofilter_changed_sheets);
  check("sheet info", before.sheet_info == now.sheet_info);
  check("code names", before.code_names == now.code_names);
  check("renames", before.sheet_renames == now.sheet_renames);
  check("protected", before.protected_sheets == now.protected_sheets);
  return fmt::format("{}", fmt::join(out, ", "));
}

// The two-sheet fixture with a record of every kind on the data sheet: a merge, hidden rows, styles,
// formats, a table with a filter, a validation, a sheet filter and names.
VmState records_fixture(EditPlace place = EditPlace::Plain) {
  VmState s = fixture(place);
  WorkbookState& wb = s.workbook;
  EXPECT_TRUE(merge_cells_range(wb, "data", CellRect{60, 1, 61, 3}));
  set_row_hidden_flag(wb, "data", 45, true);
  StyleArgs bold;
  bold.font.emplace().bold = true;
  bold.named_style = "A named style long enough";
  EXPECT_TRUE(set_cell_style_overrides(wb, "data", CellRect{1, 1, 4, 4}, bold));
  set_row_default_style(wb, "data", 3, bold);
  EXPECT_TRUE(set_number_format_codes(wb, "data", CellRect{1, 2, 6, 2}, "#,##0.00 \"long enough\""));
  EXPECT_TRUE(create_table_on_sheet(wb, "data", CellRect{1, 10, 30, 13}, std::string("TheTable"), std::nullopt,
                                    std::nullopt));
  DataValidationRule rule;
  rule.validation_type = "whole";
  rule.formula1 = "a formula text long enough";
  rule.sqref = {CellRect{1, 20, 9, 20}};
  append_data_validation_rule(wb, "data", rule);
  add_sheet_autofilter(s, "data", CellRect{1, 1, 40, 5});
  EXPECT_TRUE(set_autofilter_column_filter(s, "data", 1, ValuesCriteria{{"101", "301"}}));
  EXPECT_TRUE(set_sheet_named_range(s, "Data", "ASheetName", "A1:B2"));
  wb.workbook_names.insert_or_assign("total", "Data!$A$1:$A$40");
  EXPECT_TRUE(set_active_cell_formula(s, 52, 1, "=SUM(Data!A1:A40)+total"));
  EXPECT_TRUE(read_value_block(s.workbook, "data", 1, 1, 64, 64));
  return s;
}

TEST(AllocationFailure, RecordAndStructureEditsAreAllOrNothing) {
  const auto bold = [] {
    StyleArgs style;
    style.font.emplace().name = "A font name long enough to allocate";
    style.fill_color = "FF00FF00";
    return style;
  };
  const std::vector<EditCase> cases = {
      {"insert_rows", [](VmState& s) { return bool(insert_rows(s, "data", 2, 3)); }},
      {"delete_rows", [](VmState& s) { return bool(delete_rows(s, "data", 2, 3)); }},
      {"insert_columns", [](VmState& s) { return bool(insert_columns(s, "data", 2, 2)); }},
      {"delete_columns", [](VmState& s) { return bool(delete_columns(s, "data", 11, 1)); }},
      // Below the sheet name A1:B2, which a move of its corner B2 alone would cut.
      {"move_range", [](VmState& s) { return bool(move_range_cells(s, "data", CellRect{3, 2, 9, 5}, 70, 2)); }},
      {"sort_range", [](VmState& s) { return bool(sort_range_rows(s, "data", CellRect{1, 1, 40, 3}, 2, true, true)); }},
      {"merge_cells", [](VmState& s) { return bool(merge_cells_range(s.workbook, "data", CellRect{70, 1, 72, 2})); }},
      {"unmerge_cells", [](VmState& s) { return bool(unmerge_cells_range(s.workbook, "data", CellRect{60, 1, 61, 3})); }},
      {"hide a row", [](VmState& s) {
         set_row_hidden_flag(s.workbook, "data", 46, true);
         return true;
       }},
      {"hide rows on a new sheet", [](VmState& s) {
         set_row_hidden_flags(s.workbook, "filler sheet number 2", 5, {true, false, true});
         return true;
       }},
      {"set_style", [&](VmState& s) { return bool(set_cell_style_overrides(s.workbook, "data", CellRect{3, 3, 8, 8}, bold())); }},
      {"set_row_style", [&](VmState& s) {
         set_row_default_style(s.workbook, "filler sheet number 1", 7, bold());
         return true;
       }},
      {"copy_style", [](VmState& s) { return bool(copy_cell_style(s.workbook, "filler sheet number 1", {1, 1}, CellRect{1, 1, 9, 9})); }},
      {"set_number_format", [](VmState& s) {
         return bool(set_number_format_codes(s.workbook, "data", CellRect{4, 1, 12, 3}, "0.000 \"another long code\""));
       }},
      {"set_sheet_named_range", [](VmState& s) {
         return bool(set_sheet_named_range(s, "Filler sheet number 4", "ANameLongEnoughToAllocate", "C3:D9"));
       }},
      {"create_table", [](VmState& s) {
         return bool(create_table_on_sheet(s.workbook, "data", CellRect{1, 30, 10, 33}, std::string("Another table"),
                                           std::nullopt, std::nullopt));
       }},
      {"edit_table", [](VmState& s) {
         TableEditArgs args;
         args.display_name = "A_renamed_table";  // a table name holds no spaces
         args.add_columns = {"an added column"};
         args.remove_columns = {"11"};
         return bool(edit_table_on_sheet(s, "data", "TheTable", args));
       }},
      {"add_data_validation", [](VmState& s) {
         DataValidationRule rule;
         rule.validation_type = "a type long enough";
         rule.sqref = {CellRect{2, 2, 3, 3}};
         append_data_validation_rule(s.workbook, "filler sheet number 0", rule);
         return true;
       }},
      {"remove_data_validation", [](VmState& s) { return bool(remove_data_validation_rule(s.workbook, "data", 0)); }},
      {"add_autofilter", [](VmState& s) {
         add_sheet_autofilter(s, "filler sheet number 5", CellRect{1, 1, 9, 3});
         return true;
       }},
      {"set_autofilter_column", [](VmState& s) {
         return bool(set_autofilter_column_filter(s, "data", 0, CustomCriteria{">", "1000", {}, {}, false}));
       }},
      {"clear_autofilter_column", [](VmState& s) { return bool(clear_autofilter_column(s, "data", 1)); }},
      {"remove_autofilter", [](VmState& s) {
         remove_sheet_autofilter(s, "data");
         return true;
       }},
      {"set_table_filter", [](VmState& s) {
         return bool(set_table_filter_column(s, "data", "TheTable", 1, ValuesCriteria{{"1011", "2011"}}));
       }},
      {"rename_sheet", [](VmState& s) { return bool(rename_sheet(s, "Data", "The Renamed Data Sheet")); }},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<VmState> state;
    std::optional<VmState> kept;
    std::string before;
    const long allocations = fail_each_allocation(
        [&] {
          state.emplace(records_fixture());
          kept.emplace(*state);
          before = describe(*state);
        },
        [&] { return c.edit(*state); },
        [&](long n) {
          ASSERT_EQ(describe(*state), before) << "allocation " << n;
          ASSERT_EQ(records_that_differ(kept->workbook, state->workbook), "") << "allocation " << n;
          expect_usable(*state);
        });
    if (allocations == 0) continue;  // an edit that allocates nothing cannot fail halfway
    // The edit went through on the last run: it changed something the checks above would see.
    EXPECT_TRUE(describe(*state) != before || !records_that_differ(kept->workbook, state->workbook).empty());
  }
}

// --- macro statements ------------------------------------------------------------------------------

// Each Sub is one statement that edits the workbook, by group: cell and block writes, formulas,
// clears, copies and pastes, row and column edits, sorts and filters, names, the sheet list and
// the sheet properties. Run with each allocation failing in turn, a statement that fails leaves the
// workbook exactly as before it (but for every formula left to be recomputed, as a run that runs
// out of memory leaves it), and the Vm runs the next macro correctly.
void expect_each_macro_statement_whole(EditPlace place) {
  auto module = tokenize(R"vba(
Sub BlockWrite()
    Range("A1:C3").Value = "a text long enough to allocate"
End Sub
Sub ArrayWrite()
    Range("H1:I1").Value = Array("first text long enough", "second text long enough")
End Sub
Sub CellWrite()
    Cells(3, 3).Value = "another text long enough to allocate"
End Sub
Sub OtherSheetBlockWrite()
    Worksheets("Filler sheet number 1").Range("A1:B3").Value = "a text long enough to allocate"
End Sub
Sub FormulaBlockWrite()
    Range("D41:E42").Formula = "=SUM(A1:A40)+1"
End Sub
Sub ClearContents()
    Range("A1:D8").ClearContents
End Sub
Sub ClearAll()
    Range("A1:D8").Clear
End Sub
Sub CopyOverCells()
    Range("A1:B3").Copy Destination:=Range("A5")
End Sub
Sub PasteOnOtherSheet()
    Range("A1:B3").Copy
    Worksheets("Filler sheet number 1").Paste Destination:=Range("A1")
End Sub
Sub InsertRow()
    Rows(2).Insert
End Sub
Sub DeleteColumns()
    Range("B1:C1").EntireColumn.Delete
End Sub
Sub SortRows()
    Range("A1:C40").Sort Key1:=Range("B1"), Order1:=xlDescending, Header:=xlYes
End Sub
Sub FilterWithCriteria()
    Range("A1:D40").AutoFilter Field:=2, Criteria1:="101"
End Sub
Sub NameARange()
    Range("A1:B2").Name = "ANameLongEnoughToAllocate"
End Sub
Sub AddSheet()
    Worksheets.Add
End Sub
Sub DeleteSheet()
    Worksheets("Filler sheet number 3").Delete
End Sub
Sub RenameSheet()
    Worksheets("Data").Name = "The Renamed Data Sheet"
End Sub
Sub HideSheet()
    Worksheets("Filler sheet number 2").Visible = False
End Sub
Sub ProtectSheet()
    Worksheets("Filler sheet number 2").Protect
End Sub
Sub WithSheetWrite()
    With Worksheets("Filler sheet number 4")
        .Range("A1:B2").Value = "a text long enough to allocate"
    End With
End Sub
Sub Check()
    Range("Z1").Value = 20
    Range("Z2").Formula = "=Z1*2+1"
    Range("Z3").Value = Range("Z2").Value
End Sub
)vba");
  ASSERT_TRUE(module) << module.error();
  const auto shared = std::make_shared<const ParsedModule>(std::move(*module));
  const char* const statements[] = {"BlockWrite",  "ArrayWrite",   "CellWrite",         "OtherSheetBlockWrite",
                                    "FormulaBlockWrite", "ClearContents", "ClearAll",    "CopyOverCells",
                                    "PasteOnOtherSheet", "InsertRow",  "DeleteColumns",  "SortRows",
                                    "FilterWithCriteria", "NameARange", "AddSheet",      "DeleteSheet",
                                    "RenameSheet", "HideSheet",        "ProtectSheet",   "WithSheetWrite"};
  // Runs as the run frame does: a run that fails with memory running out leaves every formula to
  // be recomputed.
  const auto run = [&](VmState& s, const char* name) {
    Result<void> ran;
    try {
      ran = run_macro_in_vm(s, shared, name);
    } catch (const std::bad_alloc&) {
      leave_formulas_to_recalculate(s);
      throw;
    }
    if (!ran) leave_formulas_to_recalculate(s);
    return bool(ran);
  };
  {
    for (const char* name : statements) {
      SCOPED_TRACE(name);
      std::optional<VmState> state;
      std::optional<VmState> kept;
      std::string before;
      const long allocations = fail_each_allocation(
          [&] {
            state.emplace(records_fixture(place));
            kept.emplace(*state);
            leave_formulas_to_recalculate(*kept);
            before = describe(*kept);
          },
          [&] { return run(*state, name); },
          [&](long n) {
            ASSERT_EQ(describe(*state), before) << "allocation " << n;
            ASSERT_EQ(records_that_differ(kept->workbook, state->workbook), "") << "allocation " << n;
            ASSERT_TRUE(run(*state, "Check")) << "allocation " << n;
            ASSERT_EQ(show(state->workbook.sheets.at(state->workbook.active_sheet).value_at(3, 26)), "41");
          });
      EXPECT_GT(allocations, 0);
      EXPECT_NE(describe(*state) + records_that_differ(kept->workbook, state->workbook), before);
    }
  }
}

TEST(AllocationFailure, EachMacroStatementThatRunsOutOfMemoryIsWhole) { expect_each_macro_statement_whole(EditPlace::Plain); }

// Inside a transaction the statements' guards keep copies of their own instead of the undo point.
TEST(AllocationFailure, EachMacroStatementInATransactionIsWhole) {
  expect_each_macro_statement_whole(EditPlace::InTransaction);
}

// --- recalculation ---------------------------------------------------------------------------------

// The values of every formula cell of the workbook, as text.
std::string formula_values(const VmState& s) {
  std::vector<std::string> out;
  for (const auto& [key, cells] : s.workbook.sheets) {
    cells.for_each([&](uint32_t r, uint32_t c, const Value& v, const std::string_view* f) {
      if (f != nullptr) out.push_back(fmt::format("{}!R{}C{}={}", key, r, c, show(v)));
    });
  }
  std::sort(out.begin(), out.end());
  return fmt::format("{}", fmt::join(out, " "));
}

// A recalculation that runs out of memory keeps the values it computed and leaves the rest to be
// computed: the state stays usable, and the next recalculation brings every formula to the values
// an uninterrupted one gives. Both paths: the active sheet's plan, and the whole workbook (a formula
// naming a sheet).
TEST(AllocationFailure, RecalculationLeavesEveryFormulaToBeBroughtUpToDate) {
  for (const bool workbook_path : {false, true}) {
    SCOPED_TRACE(workbook_path);
    const auto edited = [&] {
      VmState s = fixture();
      if (workbook_path) {
        EXPECT_TRUE(activate_sheet(s, "Filler sheet number 1"));
        EXPECT_TRUE(set_active_cell_formula(s, 1, 1, "=SUM(Data!A1:B40)"));
        EXPECT_TRUE(activate_sheet(s, "Data"));
      }
      for (uint32_t r = 1; r <= 40; r += 3) EXPECT_TRUE(set_active_sheet_cell(s, r, 1, Value::integer(r * 7)));
      EXPECT_TRUE(set_active_sheet_cell(s, 2, 2, Value::integer(-5)));
      return s;
    };
    VmState reference = edited();
    ASSERT_TRUE(vm_recalculate(reference));
    const std::string expected = formula_values(reference);
    std::optional<VmState> state;
    std::string before;
    const long allocations = fail_each_allocation(
        [&] {
          state.emplace(edited());
          before = formula_values(*state);
        },
        [&] { return bool(recalculate_or_leave_pending(*state)); },
        [&](long n) {
          {
            VmState copy = *state;
            expect_usable(copy);
          }
          ASSERT_TRUE(vm_recalculate(*state)) << "allocation " << n;
          ASSERT_EQ(formula_values(*state), expected) << "allocation " << n;
        });
    EXPECT_GT(allocations, 0);
    EXPECT_NE(before, expected);  // the edits left work for the recalculation
  }
}

// A macro that runs out of memory partway keeps the edits it finished (each whole, as the tests
// above show) and leaves every formula to be recomputed: whatever the failing allocation, the
// workbook stays usable and a recalculation brings every formula in line with the cells.
TEST(AllocationFailure, AMacroThatRunsOutOfMemoryKeepsWholeEdits) {
  auto module = tokenize(R"vba(
Sub Main()
    Range("A1").Value = "a text long enough to allocate"
    Range("B1:C2").Value = 7
    Rows(1).Insert
    Range("D5").Formula = "=SUM(B1:C3)"
    Worksheets("Data").Name = "Renamed Sheet With A Long Name"
    Range("E1").Value = Range("D5").Value + 1
End Sub
)vba");
  ASSERT_TRUE(module);
  const auto shared = std::make_shared<const ParsedModule>(std::move(*module));
  const auto fresh = [] {
    VmState s = new_vm_state();
    add_sheet(s.workbook, "Data");
    EXPECT_TRUE(activate_sheet(s, "Data"));
    EXPECT_TRUE(set_active_cell_formula(s, 10, 1, "=B2+C3"));
    return s;
  };
  std::optional<VmState> state;
  const long allocations = fail_each_allocation(
      [&] { state.emplace(fresh()); },
      [&] {
        try {
          return bool(run_macro_in_vm(*state, shared, "Main"));
        } catch (const std::bad_alloc&) {
          leave_formulas_to_recalculate(*state);  // as the run frame does
          throw;
        }
      },
      [&](long n) {
        VmState settled = *state;
        ASSERT_TRUE(vm_recalculate(settled)) << "allocation " << n;
        VmState reference = settled;
        leave_formulas_to_recalculate(reference);
        ASSERT_TRUE(vm_recalculate(reference));
        ASSERT_EQ(formula_values(settled), formula_values(reference)) << "allocation " << n;
        expect_usable(settled);
      });
  EXPECT_GT(allocations, 100);
  // The last run went through whole.
  const SheetCells& cells = state->workbook.sheets.at("renamed sheet with a long name");
  EXPECT_EQ(show(cells.value_at(1, 5)), "29");
  EXPECT_EQ(cells.formula_at(11, 1).value_or(""), "=B3+C4");
}

}  // namespace
}  // namespace vorpane
