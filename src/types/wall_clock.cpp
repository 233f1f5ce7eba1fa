#include "formula/functions/wall_clock.h"

#include <atomic>
#include <chrono>

namespace vorpane {
namespace {

int64_t system_utc_seconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::atomic<WallClockSource> g_source{&system_utc_seconds};

}  // namespace

int64_t wall_clock_utc_seconds() { return g_source.load(std::memory_order_acquire)(); }

WallClockSource set_wall_clock_source(WallClockSource source) {
  return g_source.exchange(source != nullptr ? source : &system_utc_seconds, std::memory_order_acq_rel);
}

}  // namespace vorpane
