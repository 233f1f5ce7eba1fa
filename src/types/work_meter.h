// A bound in time on work done inside one long operation. A macro's loop tick polls its deadline
// and cancellation flag only every so many iterations, so a single statement that does much work
// (folding a large rectangle, building a long text, appending to a log, recalculating) would run far
// past them. Such work charges what it does to the meter of the calling thread instead: a counter
// that falls by the units charged, and only when it runs out is the clock read and the flag looked
// at (every kWorkPollUnits units, a fraction of a millisecond of work).
//
// Units: one per byte copied or scanned, kWorkUnitsPerCell per cell visited. A thread with no meter
// installed never stops; a stop is sticky until its meter is removed, so work that catches one
// failure (a function trapping errors) fails again at its next charge.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace vorpane {

class CancellationFlag;

inline constexpr int64_t kWorkPollUnits = int64_t{1} << 18;
inline constexpr uint64_t kWorkUnitsPerCell = 16;

// What bounds the work of one thread: the deadline, the flag, and the messages a stop fails with.
struct WorkLimits {
  std::optional<std::chrono::steady_clock::time_point> deadline;
  const CancellationFlag* cancellation = nullptr;
  const char* canceled_message = "";
  const char* timeout_message = "";
  // A second flag that stops the work as the first does (a stream's own stop beside its caller's).
  const CancellationFlag* also_cancellation = nullptr;
};

namespace work_meter_detail {

inline constinit thread_local const WorkLimits* t_limits = nullptr;
inline constinit thread_local int64_t t_credit = kWorkPollUnits;
inline constinit thread_local const char* t_stop_message = nullptr;

// Refills the credit and polls the flag, then the clock; true once the work must stop.
bool poll_work_limits() noexcept;

}  // namespace work_meter_detail

// Charges `units` of work to the calling thread; true when the work in progress must stop (then
// work_stop_message() says why). One thread-local subtraction unless the credit has run out.
[[gnu::always_inline]] inline bool work_must_stop(uint64_t units) noexcept {
  int64_t& credit = work_meter_detail::t_credit;
  credit -= static_cast<int64_t>(units > uint64_t{kWorkPollUnits} ? uint64_t{kWorkPollUnits} : units);
  if (credit > 0) [[likely]] return false;
  return work_meter_detail::poll_work_limits();
}

// The message of the stop ("" when the thread's work has not been stopped).
[[nodiscard]] inline const char* work_stop_message() noexcept {
  const char* message = work_meter_detail::t_stop_message;
  return message ? message : "";
}

// True once the thread's work has been stopped (no poll, no charge).
[[nodiscard]] inline bool work_stopped() noexcept { return work_meter_detail::t_stop_message != nullptr; }

// The limits installed on the calling thread (null when none), for work it hands to other threads:
// each installs them with a ScopedWorkLimits of its own while the caller waits for it.
[[nodiscard]] inline const WorkLimits* current_work_limits() noexcept { return work_meter_detail::t_limits; }

// Installs limits on the calling thread for its lifetime (nothing when `limits` has neither a
// deadline nor a flag) and puts back whatever was installed before, stop included.
class ScopedWorkLimits {
 public:
  explicit ScopedWorkLimits(const WorkLimits& limits) noexcept;
  ~ScopedWorkLimits();
  ScopedWorkLimits(const ScopedWorkLimits&) = delete;
  ScopedWorkLimits& operator=(const ScopedWorkLimits&) = delete;

 private:
  const WorkLimits* previous_limits_;
  const char* previous_stop_;
  bool installed_ = false;
};

}  // namespace vorpane
