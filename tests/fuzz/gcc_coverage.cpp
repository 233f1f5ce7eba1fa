// Coverage feedback for libFuzzer from code that g++ instrumented.
//
// g++ has no -fsanitize=fuzzer; it offers -fsanitize-coverage=trace-pc (a call at every basic block)
// and trace-cmp (a call at every comparison). libFuzzer takes the comparisons as they are, but no
// longer takes trace-pc: its own handler is weakened in the copy of the runtime we link, and this one
// counts each block, by its call site, in a table of counters that libFuzzer reads as extra counters
// (it finds them by their section, clears them before each input and reads them after). Two blocks
// may share a counter; with a table this size that is rare and only costs a little guidance.
// libFuzzer has no handlers for comparisons of floating-point numbers, which g++ also reports.
//
// Compiled without instrumentation: the handlers must not call back into themselves.
#include <cstddef>
#include <cstdint>

namespace {

constexpr unsigned kCounterBits = 17;

__attribute__((section("__libfuzzer_extra_counters"), used)) uint8_t block_counters[size_t{1} << kCounterBits];

}  // namespace

extern "C" {

__attribute__((no_sanitize_address, no_sanitize("undefined"), visibility("default"))) void __sanitizer_cov_trace_pc() {
  const uint64_t pc = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  uint8_t& counter = block_counters[(pc * 0x9E3779B97F4A7C15ull) >> (64 - kCounterBits)];
  // Saturate instead of wrapping to zero: a block run 256 times must still count as run.
  if (counter != 0xff) ++counter;
}

__attribute__((visibility("default"))) void __sanitizer_cov_trace_cmpf(float, float) {}
__attribute__((visibility("default"))) void __sanitizer_cov_trace_cmpd(double, double) {}

}  // extern "C"
