/*
 * Turns the caller's read options into a budget and enforces it during the read.
 * check_read_options rejects zero limits, budget_from_options builds the budget, and the two
 * functions after it test for cancellation or timeout and charge work to the running total.
 */
#include "reader/read_options.h"

#include "types/ascii.h"
#include "types/limit_message.h"

#include <fmt/format.h>

#include <limits>

namespace vorpane {
namespace {

}  // namespace

std::optional<ExternalLinksPolicy> parse_external_links_policy(std::string_view text) {
  if (ascii_iequals(text, "preserve")) return ExternalLinksPolicy::Preserve;
  if (ascii_iequals(text, "reject")) return ExternalLinksPolicy::Reject;
  if (ascii_iequals(text, "drop")) return ExternalLinksPolicy::Drop;
  return std::nullopt;
}

std::string msg_work_budget_exceeded(std::string_view entry, uint64_t total, uint64_t maximum) {
  return fmt::format("READER_WORK_BUDGET: workbook read exceeded max_work_units at {} {}", entry,
                     limit_figures(fmt::format("{} units", total), maximum, {"load_workbook", "max_work_units"}));
}

ReadOptions default_read_options() {
  ReadOptions options;
  options.max_work_units = kDefaultMaxWorkUnits;
  return options;
}

ReadBudget default_read_budget() {
  ReadBudget budget;
  budget.max_work_units = kDefaultMaxWorkUnits;
  return budget;
}

// An unset optional limit passes; only an explicit zero is refused. The first zero found decides
// the message.
Result<void> check_read_options(const ReadOptions& options) {
  if (options.max_work_units && *options.max_work_units == 0) return fail(kMsgMaxWorkUnitsZero);
  if (options.timeout_ms && *options.timeout_ms == 0) return fail(kMsgReadTimeoutZero);
  if (options.max_cells_per_sheet == 0) return fail(kMsgMaxCellsPerSheetZero);
  return {};
}

ReadBudget budget_from_options(const ReadOptions& options) {
  ReadBudget budget;
  budget.max_work_units = options.max_work_units;
  budget.cancellation = options.cancellation;
  budget.max_cells_per_sheet = options.max_cells_per_sheet;
  if (options.timeout_ms) {
    using Clock = ReadBudget::Clock;
    // The timeout becomes a fixed point in time here, so it runs from this call.
    const Clock::time_point now = Clock::now();
    // Milliseconds the clock can still count from now; a longer timeout can never elapse.
    const auto headroom = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now);
    // Comparing before converting keeps both the cast to a signed count and the addition from
    // overflowing.
    if (*options.timeout_ms < static_cast<uint64_t>(headroom.count())) {
      budget.deadline = now + std::chrono::milliseconds(static_cast<int64_t>(*options.timeout_ms));
    }
  }
  return budget;
}

Result<void> check_read_budget(const ReadBudget& budget) {
  // Cancellation is tested first, so it is the one reported when the deadline has passed too.
  if (budget.cancellation && budget.cancellation->is_cancelled()) return fail(kMsgReadCanceled);
  if (budget.deadline && ReadBudget::Clock::now() >= *budget.deadline) return fail(kMsgReadTimedOut);
  return {};
}

Result<void> charge_entry_work(ReadBudget& budget, std::string_view entry_name, uint64_t uncompressed_size) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  // Saturates where the sum would wrap round to a small cost.
  const uint64_t cost = uncompressed_size > kMax - kEntryWorkOverhead ? kMax : uncompressed_size + kEntryWorkOverhead;
  if (cost > kMax - budget.work_used) return fail(kMsgWorkCounterOverflow);
  budget.work_used += cost;
  // The charge is added before the test, so the message gives the total including this entry. With
  // a maximum of 1000, a total of 1000 passes and 1001 fails.
  if (budget.max_work_units && budget.work_used > *budget.max_work_units) {
    return fail(msg_work_budget_exceeded(entry_name, budget.work_used, *budget.max_work_units));
  }
  return {};
}

}  // namespace vorpane
