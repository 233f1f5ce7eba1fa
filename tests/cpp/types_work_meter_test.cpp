// The work meter: when it polls, what stops it, that a stop sticks, and that the walks over cells
// stop with it.
#include "types/cancellation.h"
#include "types/work_meter.h"
#include "workbook/cell_grid.h"
#include "workbook/cell_walks.h"
#include "workbook/sheet_cells.h"

#include <gtest/gtest.h>

#include <chrono>
#include <utility>
#include <vector>

namespace vorpane {
namespace {

constexpr char kCanceled[] = "CANCELED: stop";
constexpr char kTimeout[] = "TIMEOUT: late";

WorkLimits limits_with(std::optional<std::chrono::steady_clock::time_point> deadline, const CancellationFlag* flag) {
  return WorkLimits{deadline, flag, kCanceled, kTimeout};
}

// Units charged one at a time until the meter stops (capped).
uint64_t units_until_stop(uint64_t cap) {
  for (uint64_t n = 1; n <= cap; ++n) {
    if (work_must_stop(1)) return n;
  }
  return 0;
}

TEST(WorkMeter, StopsWithinOnePollIntervalOfAPassedDeadlineAndStaysStopped) {
  EXPECT_EQ(units_until_stop(4 * kWorkPollUnits), 0u);  // no meter: never stops
  const WorkLimits past = limits_with(std::chrono::steady_clock::now(), nullptr);
  {
    ScopedWorkLimits meter(past);
    const uint64_t n = units_until_stop(4 * kWorkPollUnits);
    EXPECT_GT(n, 0u);
    EXPECT_LE(n, uint64_t{kWorkPollUnits});
    EXPECT_STREQ(work_stop_message(), kTimeout);
    EXPECT_TRUE(work_must_stop(1));  // sticky: every later charge fails at once
    EXPECT_TRUE(work_must_stop(0));
  }
  EXPECT_FALSE(work_stopped());  // removing the meter removes its stop
  EXPECT_EQ(units_until_stop(4 * kWorkPollUnits), 0u);

  // A far deadline and an unset flag never stop; a huge single charge polls at once.
  CancellationFlag flag;
  const WorkLimits far = limits_with(std::chrono::steady_clock::now() + std::chrono::hours(1), &flag);
  ScopedWorkLimits meter(far);
  EXPECT_FALSE(work_must_stop(uint64_t{1} << 40));
  flag.cancel();
  EXPECT_TRUE(work_must_stop(uint64_t{1} << 40));
  EXPECT_STREQ(work_stop_message(), kCanceled);
}

TEST(WorkMeter, CancellationWinsOverThePassedDeadlineAndNestedScopesRestore) {
  CancellationFlag flag;
  flag.cancel();
  const WorkLimits both = limits_with(std::chrono::steady_clock::now(), &flag);
  ScopedWorkLimits outer(both);
  EXPECT_TRUE(work_must_stop(uint64_t{kWorkPollUnits}));
  EXPECT_STREQ(work_stop_message(), kCanceled);
  {
    const WorkLimits none = limits_with(std::nullopt, nullptr);
    ScopedWorkLimits ignored(none);  // neither deadline nor flag: installs nothing
    EXPECT_TRUE(work_stopped());
  }
  EXPECT_TRUE(work_stopped());
}

TEST(WorkMeter, WalksOverCellsStopWithTheMeter) {
  SheetCells cells;
  for (uint32_t r = 1; r <= 2000; ++r) cells.set_value(r, 1, Value::integer(r));
  const CellRect column{1, 1, 1'048'576, 1};
  const CellRect grid{1, 1, 1'048'576, 16'384};
  uint64_t seen = 0;
  EXPECT_TRUE(for_each_stored_row_major(cells, column, [&](uint32_t, uint32_t, const Value&) { ++seen; }));
  EXPECT_EQ(seen, 2000u);

  const WorkLimits past = limits_with(std::chrono::steady_clock::now(), nullptr);
  ScopedWorkLimits meter(past);
  ASSERT_TRUE(work_must_stop(uint64_t{kWorkPollUnits}));
  seen = 0;
  EXPECT_FALSE(for_each_stored_row_major(cells, column, [&](uint32_t, uint32_t, const Value&) { ++seen; }));
  EXPECT_EQ(seen, 0u);
  // The positions of the whole grid (17 billion) would take minutes: stopped, the walk returns.
  EXPECT_FALSE(for_each_position_row_major(cells, grid, [](uint32_t, uint32_t, const Value*) {}));
  EXPECT_FALSE(sheet_rect_values(&cells, CellRect{1, 1, 100'000, 1}));
  EXPECT_STREQ(work_stop_message(), kTimeout);
}

// A load stores millions of cells in one call: the store stops at the meter's stop, sorted or not,
// and says so (the caller drops the half-filled sheet).
TEST(WorkMeter, StoringSortedCellsStopsWithTheMeter) {
  for (const bool ascending : {true, false}) {
    std::vector<uint64_t> keys;
    for (uint32_t r = 1; r <= 100'000; ++r) {
      for (uint32_t c = 1; c <= 3; ++c) keys.push_back(cell_grid::cell_key(r, c));
    }
    if (!ascending) std::swap(keys.front(), keys.back());
    const auto values_for = [&] { return std::vector<Value>(keys.size(), Value::integer(1)); };
    SheetCells whole;
    std::vector<Value> values = values_for();
    EXPECT_TRUE(whole.store_sorted(keys, values));
    EXPECT_EQ(whole.size(), keys.size());

    CancellationFlag flag;
    flag.cancel();
    const WorkLimits limits = limits_with(std::nullopt, &flag);
    ScopedWorkLimits meter(limits);
    SheetCells stopped;
    values = values_for();
    EXPECT_FALSE(stopped.store_sorted(keys, values)) << ascending;
    EXPECT_LT(stopped.size(), keys.size()) << ascending;
    EXPECT_STREQ(work_stop_message(), kCanceled);
  }
}

// Rectangles reaching past the grid or touching row or column 0: a row of such a rectangle can
// hold billions of positions, so a stop that comes while the walk is inside one row ends it within a
// few thousand positions, and a walk over stored cells costs what the sheet stores.
TEST(WorkMeter, WalksPastTheGridStopInsideARow) {
  SheetCells cells;
  cells.set_value(1, 1, Value::integer(3));
  cells.set_value(2, 7, Value::integer(4));
  const CellRect from_row0{0, 1, 5, 4'000'000'000u};
  std::vector<std::pair<uint32_t, uint32_t>> stored;
  EXPECT_TRUE(for_each_stored_row_major(cells, from_row0, [&](uint32_t r, uint32_t c, const Value&) {
    stored.emplace_back(r, c);
  }));
  EXPECT_EQ(stored, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 1}, {2, 7}}));

  for (const CellRect& rect : {from_row0, CellRect{1, 1, 1, 4'000'000'000u}}) {
    CancellationFlag flag;
    const WorkLimits limits = limits_with(std::nullopt, &flag);
    ScopedWorkLimits meter(limits);
    uint64_t seen = 0;
    // The walk cancels itself 100,000 positions in, as another thread would.
    EXPECT_FALSE(for_each_position_row_major(cells, rect, [&](uint32_t, uint32_t, const Value*) {
      if (++seen == 100'000) flag.cancel();
    }));
    EXPECT_LT(seen, 100'000u + (uint64_t{kWorkPollUnits} / kWorkUnitsPerCell) + 8192u);
    EXPECT_STREQ(work_stop_message(), kCanceled);
  }
}

}  // namespace
}  // namespace vorpane
