// What a caller allows one workbook read, and the running budget that enforces it.
//
// A read is bounded three ways: cancellation through a shared flag, a deadline on the monotonic
// clock, and a work allowance charged per archive entry (its declared uncompressed size plus a fixed
// cost). The budget is polled at fixed points of the read (entry, archive entries, part chunks, part
// boundaries, worksheet events); each failure is a message whose prefix classifies it.
#pragma once

#include "types/cancellation.h"
#include "types/result.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorpane {

// What the reader (Reject) and the writer (Drop) do with external workbook links.
enum class ExternalLinksPolicy : uint8_t { Preserve = 0, Reject = 1, Drop = 2 };

// "preserve", "reject", "drop" in any ASCII letter case; nothing for any other text.
std::optional<ExternalLinksPolicy> parse_external_links_policy(std::string_view text);

// The bound of a read that states none of its own.
inline constexpr uint64_t kDefaultMaxWorkUnits = 2'147'483'648;
// The most cells one sheet of a loaded workbook may hold unless the caller allows more.
inline constexpr uint64_t kDefaultMaxCellsPerSheet = 5'000'000;
inline constexpr char kMsgMaxCellsPerSheetZero[] = "max_cells_per_sheet must be greater than zero";
// The fixed cost of one archive entry on top of its declared size.
inline constexpr uint64_t kEntryWorkOverhead = 4'096;

inline constexpr char kMsgMaxWorkUnitsZero[] = "max_work_units must be greater than zero";
inline constexpr char kMsgReadTimeoutZero[] = "read timeout_ms must be greater than zero";
inline constexpr char kMsgReadCanceled[] = "READER_CANCELED: workbook read was canceled";
inline constexpr char kMsgReadTimedOut[] = "READER_TIMEOUT: workbook read exceeded its deadline";
inline constexpr char kMsgWorkCounterOverflow[] = "READER_WORK_BUDGET: work counter overflowed";
// "READER_WORK_BUDGET: workbook read exceeded max_work_units at {entry} ({total} units; maximum is
// {maximum}, raise it with load_workbook(max_work_units=...))"
std::string msg_work_budget_exceeded(std::string_view entry, uint64_t total, uint64_t maximum);

struct ReadOptions {
  std::optional<uint64_t> max_work_units;
  std::optional<uint64_t> timeout_ms;
  CancellationHandle cancellation;  // may be empty
  ExternalLinksPolicy external_links = ExternalLinksPolicy::Preserve;
  uint64_t max_cells_per_sheet = kDefaultMaxCellsPerSheet;
};

// What the VM's own loaders read with: the default bound, no deadline, no cancellation.
ReadOptions default_read_options();

struct ReadBudget {
  using Clock = std::chrono::steady_clock;

  std::optional<uint64_t> max_work_units;
  std::optional<Clock::time_point> deadline;
  CancellationHandle cancellation;  // a reference of its own to the caller's flag
  uint64_t work_used = 0;
  uint64_t max_cells_per_sheet = kDefaultMaxCellsPerSheet;

  // Whether polling can fail at all: without a flag or a deadline it never does.
  [[nodiscard]] bool has_checks() const { return cancellation != nullptr || deadline.has_value(); }
};

// The default budget: kDefaultMaxWorkUnits, no deadline, no cancellation.
ReadBudget default_read_budget();

// "max_work_units must be greater than zero", then "read timeout_ms must be greater than zero".
Result<void> check_read_options(const ReadOptions& options);
// Starts the deadline now. A timeout too large for the clock to represent means no deadline.
ReadBudget budget_from_options(const ReadOptions& options);
// Cancellation first, then the deadline (reached when now is at or past it). Changes nothing.
Result<void> check_read_budget(const ReadBudget& budget);
// Charges one archive entry (its declared size plus kEntryWorkOverhead, saturating).
Result<void> charge_entry_work(ReadBudget& budget, std::string_view entry_name, uint64_t uncompressed_size);

}  // namespace vorpane
