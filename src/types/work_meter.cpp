/*
 * Slow path and installation of the per-thread work meter. A poll either refills the credit or
 * records a stop message and leaves the credit at 0; the scope object swaps in new limits and
 * later restores the old ones, so scopes must end in reverse order on the thread that made them.
 */
#include "types/work_meter.h"

#include "types/cancellation.h"

namespace vorpane {

namespace work_meter_detail {

bool poll_work_limits() noexcept {
  t_credit = kWorkPollUnits;
  if (t_stop_message) {
    t_credit = 0;  // stay stopped: every later charge comes back here
    return true;
  }
  const WorkLimits* limits = t_limits;
  if (!limits) return false;
  // Cancellation first, as the loop tick does: a run asked to stop reports that.
  if ((limits->cancellation && limits->cancellation->is_cancelled()) ||
      (limits->also_cancellation && limits->also_cancellation->is_cancelled())) {
    t_stop_message = limits->canceled_message;
  } else if (limits->deadline && std::chrono::steady_clock::now() >= *limits->deadline) {
    t_stop_message = limits->timeout_message;
  } else {
    return false;
  }
  t_credit = 0;
  return true;
}

}  // namespace work_meter_detail

ScopedWorkLimits::ScopedWorkLimits(const WorkLimits& limits) noexcept
    : previous_limits_(work_meter_detail::t_limits), previous_stop_(work_meter_detail::t_stop_message) {
  if (!limits.deadline && !limits.cancellation && !limits.also_cancellation) return;
  installed_ = true;
  // Only the address is kept, so the limits must outlive this scope.
  work_meter_detail::t_limits = &limits;
  work_meter_detail::t_stop_message = nullptr;
  work_meter_detail::t_credit = kWorkPollUnits;
}

ScopedWorkLimits::~ScopedWorkLimits() {
  if (!installed_) return;
  work_meter_detail::t_limits = previous_limits_;
  work_meter_detail::t_stop_message = previous_stop_;
  // A restored stop needs credit 0, or up to 2^18 units would pass before a charge reported it
  // again.
  work_meter_detail::t_credit = previous_stop_ ? 0 : kWorkPollUnits;
}

}  // namespace vorpane
