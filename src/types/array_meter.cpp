#include "types/array_meter.h"

#include <atomic>

namespace vorpane {
namespace {

// Serials are unique in the process (until 2^32 installations wrap, skipping 0), so a block never
// mistakes a later meter for the one it was charged to.
std::atomic<uint32_t> g_next_serial{1};

uint32_t next_serial() noexcept {
  uint32_t serial = g_next_serial.fetch_add(1, std::memory_order_relaxed);
  while (serial == 0) serial = g_next_serial.fetch_add(1, std::memory_order_relaxed);
  return serial;
}

}  // namespace

ScopedArrayMeter::ScopedArrayMeter(ArrayMeter& meter) noexcept : previous_(array_meter_detail::t_meter) {
  meter.serial = next_serial();
  array_meter_detail::t_meter = &meter;
}

ScopedArrayMeter::~ScopedArrayMeter() { array_meter_detail::t_meter = previous_; }

}  // namespace vorpane
