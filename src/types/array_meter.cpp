/*
 * Keeps the installed meter's element count in step with the storage charged to it. Installing a
 * meter stamps it with a fresh serial and publishes it through a thread-local pointer; a charge
 * records the serial it was counted under and compares it with the installed meter before touching
 * the count. Passing the limit refuses nothing here: it only raises a flag on the meter.
 */
#include "types/array_meter.h"

#include <atomic>
#include <utility>

namespace vorpane {
namespace {

// Serials are unique in the process (until 2^32 installations wrap, skipping 0), so a block never
// mistakes a later meter for the one it was charged to.
std::atomic<uint32_t> g_next_serial{1};

// Relaxed order is enough, since only the atomicity of the increment keeps serials distinct. 0 is
// skipped because a charge uses it to mean "counted nowhere".
uint32_t next_serial() noexcept {
  uint32_t serial = g_next_serial.fetch_add(1, std::memory_order_relaxed);
  while (serial == 0) serial = g_next_serial.fetch_add(1, std::memory_order_relaxed);
  return serial;
}

}  // namespace

// The meter is held by pointer, so it must outlive this scope, and nested scopes must end in
// reverse order. `live` is not reset here.
ScopedArrayMeter::ScopedArrayMeter(ArrayMeter& meter) noexcept : previous_(array_meter_detail::t_meter) {
  meter.serial = next_serial();
  array_meter_detail::t_meter = &meter;
}

ScopedArrayMeter::~ScopedArrayMeter() { array_meter_detail::t_meter = previous_; }

ArrayCharge::ArrayCharge(uint64_t count) noexcept : count_(count) { adopt(); }

ArrayCharge& ArrayCharge::operator=(ArrayCharge&& other) noexcept {
  if (this != &other) {
    // The old charge goes back before its serial and count are overwritten; `other` ends with
    // serial 0, so its destructor gives back nothing.
    give_back();
    serial_ = std::exchange(other.serial_, 0);
    count_ = std::exchange(other.count_, 0);
  }
  return *this;
}

void ArrayCharge::adopt() noexcept {
  ArrayMeter* meter = array_meter_detail::t_meter;
  if (meter == nullptr || serial_ == meter->serial) return;
  serial_ = meter->serial;
  // The sum saturates at the maximum instead of wrapping to a small count that would slip under
  // the limit.
  meter->live = meter->live > std::numeric_limits<uint64_t>::max() - count_ ? std::numeric_limits<uint64_t>::max()
                                                                             : meter->live + count_;
  if (meter->live > meter->limit) meter->grew_past_limit = true;
}

void ArrayCharge::resize(uint64_t count) noexcept {
  ArrayMeter* meter = array_meter_detail::t_meter;
  if (meter == nullptr || serial_ != meter->serial) {
    // Not charged to the meter of this run: the whole count is charged afresh (when one is installed).
    serial_ = 0;
    count_ = count;
    adopt();
    return;
  }
  if (count >= count_) {
    // Only the difference moves: from 10 to 14 elements charges 4, from 10 to 7 gives back 3.
    const uint64_t grown = count - count_;
    meter->live = meter->live > std::numeric_limits<uint64_t>::max() - grown ? std::numeric_limits<uint64_t>::max()
                                                                              : meter->live + grown;
    // A resize to the same count never raises the flag, even when the meter is already past its
    // limit.
    if (grown != 0 && meter->live > meter->limit) meter->grew_past_limit = true;
  } else {
    const uint64_t shrunk = count_ - count;
    meter->live = meter->live >= shrunk ? meter->live - shrunk : 0;
  }
  count_ = count;
}

void ArrayCharge::give_back() noexcept {
  ArrayMeter* meter = array_meter_detail::t_meter;
  if (meter == nullptr || serial_ == 0 || serial_ != meter->serial) return;
  meter->live = meter->live >= count_ ? meter->live - count_ : 0;
  // With the serial cleared, a second call does nothing.
  serial_ = 0;
}

}  // namespace vorpane
