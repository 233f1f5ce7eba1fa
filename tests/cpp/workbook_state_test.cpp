/*
 * Pins the defaults of a new state, the independence of a copied state, and the budget check on
 * deeply nested or heavily shared values. The copy test fills a state's tile cache, copies the
 * state, writes to both sides and reads both back. The budget tests pass values straight to
 * check_value_budgets, with the state supplying only the limits.
 */
#include "vm/value_budgets.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/cell_writes.h"
#include "workbook/cell_reads.h"
#include "workbook/sheet_registry.h"
#include "workbook_test_util.h"

#include <gtest/gtest.h>

namespace vorpane {
namespace {

using testing::show;

TEST(VmState, NewStateHasDefaults) {
  const VmState s = new_vm_state();
  EXPECT_EQ(s.budgets.max_instructions, 10'000'000u);
  EXPECT_EQ(s.budgets.max_call_depth, 256u);
  EXPECT_EQ(s.budgets.max_string_bytes, 16'777'216u);
  EXPECT_EQ(s.budgets.max_array_elements, 10'000'000u);
  EXPECT_EQ(s.budgets.max_cells, 5'000'000u);

  ASSERT_EQ(s.workbook.sheets.size(), 1u);
  EXPECT_TRUE(s.workbook.sheets.at("sheet1").empty());
  EXPECT_EQ(s.workbook.sheet_order, std::vector<SheetKey>{"sheet1"});
  EXPECT_EQ(s.workbook.active_sheet, "sheet1");
  EXPECT_EQ(s.workbook.sheet_info.size(), 1u);
  EXPECT_EQ(sheet_display_name(s.workbook, "sheet1"), "Sheet1");
  // The outer result says the sheet was found; the inner optional is empty because it has no id.
  auto id = sheet_id_of(s.workbook, "Sheet1");
  ASSERT_TRUE(id.has_value());
  EXPECT_FALSE(id->has_value());

  EXPECT_EQ(s.run.trace_max_events, 4096u);
  EXPECT_EQ(s.run.trace_max_bytes, 262'144u);
  EXPECT_EQ(s.run.pending_exit, 255);
  EXPECT_EQ(s.run.termination_class, 255);
  EXPECT_EQ(s.run.next_collection_id, 1u);
  EXPECT_FALSE(s.run.cancellation);
  EXPECT_FALSE(s.run.deadline);

  // Events on, occupancy indexes stale, formulas changed; every other flag clear.
  const StateFlags& f = s.flags;
  // Both tuples are matched by position, so a new flag must go in at the same place in each. The
  // true entries are the second, eighth and tenth.
  EXPECT_EQ(std::tie(f.calculation_suspended, f.events_enabled, f.on_msgbox_error, f.debug_assert_error,
                     f.debug_print_truncated, f.trace_limit_reached, f.worksheet_change_draining,
                     f.occupancy_index_stale, f.recalc_maps_in_step, f.formulas_changed, f.structure_changed,
                     f.sheet_renamed, f.sheet_order_changed, f.strict_resolution, f.workbook_date1904,
                     f.instance_sweep_running),
            std::make_tuple(false, true, false, false, false, false, false, true, false, true, false, false,
                            false, false, false, false));
  EXPECT_EQ(f.external_links, ExternalLinksPolicy::Preserve);
  EXPECT_EQ(s.workbook.tiles.clock->load(), 0u);
}

// A fork is deep for the workbook, owns a fresh tile cache and shares only the cancellation flag.
TEST(VmState, ForkIsIndependentButSharesCancellation) {
  VmState a = new_vm_state();
  // Must be set before the copy: a new state has no cancellation flag, so there would be nothing
  // to share.
  a.run.cancellation = new_cancellation_flag();
  std::vector<std::vector<Value>> block(40, std::vector<Value>(40, Value::integer(1)));
  ASSERT_TRUE(write_value_block(a, "sheet1", 1, 1, block));
  // Populate a's tiles with a large read.
  ASSERT_TRUE(read_value_block(a.workbook, "sheet1", 1, 1, 40, 40));
  // Without filled tiles here, the zero count for the copy below would prove nothing.
  ASSERT_GT(cached_tile_count(a.workbook, "sheet1"), 0u);

  // Plain copy construction is the fork.
  VmState b = a;
  EXPECT_NE(a.workbook.tiles.cache, b.workbook.tiles.cache);
  EXPECT_EQ(cached_tile_count(b.workbook, "sheet1"), 0u);
  EXPECT_EQ(b.workbook.tiles.clock->load(), 0u);
  EXPECT_EQ(a.run.cancellation, b.run.cancellation);

  // Writes in either state stay there, also for reads served through tiles.
  ASSERT_TRUE(set_active_sheet_cell(b, 2, 2, Value::integer(99)));
  ASSERT_TRUE(set_active_sheet_cell(a, 3, 3, Value::integer(77)));
  // Row and column arguments start at 1 but the returned vectors at 0, so [1][1] is cell (2, 2),
  // written in b, and [2][2] is cell (3, 3), written in a.
  auto ra = read_value_block(a.workbook, "sheet1", 1, 1, 40, 40);
  auto rb = read_value_block(b.workbook, "sheet1", 1, 1, 40, 40);
  ASSERT_TRUE(ra && rb);
  EXPECT_EQ(show((*ra)[1][1]), "1");
  EXPECT_EQ(show((*ra)[2][2]), "77");
  EXPECT_EQ(show((*rb)[1][1]), "99");
  EXPECT_EQ(show((*rb)[2][2]), "1");
  // The block write left one undo point, which the copy took along; each side then added its own,
  // giving 1 + 1 = 2 in both.
  EXPECT_EQ(a.workbook.undo_stack.size(), 2u);
  EXPECT_EQ(b.workbook.undo_stack.size(), 2u);

  a.run.cancellation->cancel();
  EXPECT_TRUE(b.run.cancellation->is_cancelled());
}

}  // namespace
}  // namespace vorpane

namespace vorpane {
namespace {

// Values nest without limit and share payloads: the budget walk must neither recurse per level nor
// walk a shared array once per path that reaches it.
TEST(ValueBudgets, DeepAndSharedValuesAreWalkedSafely) {
  VmState state = new_vm_state();
  Value deep = Value::str("leaf");
  // Builds 200,000 levels around one string, enough to exhaust the call stack if the walk used a
  // frame per level.
  for (int i = 0; i < 200'000; ++i) deep = Value::array({deep});
  EXPECT_TRUE(check_value_budgets(state, deep));

  Value shared = Value::array(std::vector<Value>(1000, Value::integer(1)));
  // Passing also shows that elements are not totalled per path: 1000 * 2^40 would far exceed the
  // default max_array_elements of 10,000,000.
  for (int i = 0; i < 40; ++i) shared = Value::array({shared, shared});  // 2^40 paths, 41 blocks
  EXPECT_TRUE(check_value_budgets(state, shared));

  // "leaf" has 4 bytes, so the failure proves that the walk reaches the innermost level.
  state.budgets.max_string_bytes = 3;
  EXPECT_EQ(check_value_budgets(state, deep).error(), "BUDGET: VBA string size limit exceeded (4 bytes; maximum is 3, raise it with set_budgets(max_string_bytes=...))");
  Record r;
  // Both strings exceed the limit of 3, and the reported size tells which one stopped the check: 4
  // bytes is "a", though "b" with 5 was inserted first.
  r["b"] = Value::str("bbbbb");
  r["a"] = Value::str("aaaa");
  EXPECT_EQ(check_value_budgets(state, Value::record(r)).error(),
            "BUDGET: VBA string size limit exceeded (4 bytes; maximum is 3, raise it with set_budgets(max_string_bytes=...))");  // fields in name order
}

}  // namespace
}  // namespace vorpane
