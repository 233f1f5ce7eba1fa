// The interpreter's inner loop: `s = 0` then `For i = 1 To 10000000: s = s + i * 2: Next` in a Sub
// run through run_macro_in_vm (the whole road: run start, the For statement with its loop tick,
// the body through the statement step), next to CPython running the same loop (in a function, so
// over fast locals) in the same run. The same loop runs a second time over declared variables
// (`Dim i As Long, s As Double`), whose every store goes through the declared type.
//
// It also counts the heap allocations made while the loop runs: the loop tick, the counter store
// and the Integer body allocate nothing, so the count must not grow with the iterations. And it
// times the same loop with a deadline set and the cancellation flag attached, since then every
// 256th tick reads the clock and the flag.
#include "bench_support.h"
#include "vm/engine/run_driver.h"
#include "vm/vm_state.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

using namespace vorpane;

namespace {

constexpr int64_t kIterations = 10'000'000;
constexpr int kRuns = 3;
constexpr int64_t kExpected = kIterations * (kIterations + 1);  // s = 2 * (1 + ... + n)

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// An Integer, or a Float (s declared As Double) of the same whole value.
bool s_is_expected(VmState& state) {
  const Value* s = state.run.vars.locals.find(state.program.symbols.intern("s"));
  if (s == nullptr) return false;
  if (s->is_float()) return s->as_float() == static_cast<double>(kExpected);
  return s->is_integer() && s->as_integer() == kExpected;
}

struct LoopRun {
  double seconds = 0;
  uint64_t allocations = 0;
};

// The whole loop through the run driver, with or without a (far) deadline and a cancellation flag,
// over plain or declared variables.
LoopRun run_loop(int64_t iterations, bool polled, bool typed = false) {
  const std::string declarations = typed ? "Dim i As Long, s As Double\n" : "";
  auto module = bench::parse_module("Sub Main()\n" + declarations + "s = 0\nFor i = 1 To " +
                                    std::to_string(iterations) + ": s = s + i * 2: Next\nEnd Sub\n");
  VmState state = new_vm_state();
  state.budgets.max_instructions.reset();
  if (polled) {
    state.run.deadline = Clock::now() + std::chrono::hours(1);
    state.run.cancellation = new_cancellation_flag();
  }
  const uint64_t allocations_before = bench::allocations();
  const auto start = Clock::now();
  auto r = run_macro_in_vm(state, module, "Main");
  const double elapsed = seconds_since(start);
  const uint64_t allocations = bench::allocations() - allocations_before;
  if (!r) {
    std::printf("  run failed: %s\n", r.error().c_str());
    std::exit(1);
  }
  if (iterations == kIterations && !s_is_expected(state)) std::printf("  WRONG RESULT\n");
  return {elapsed, allocations};
}

// CPython's time for the same loop, measured inside the interpreter; nothing when it cannot run.
std::optional<double> python_loop() {
  const std::string command = bench::top_dir() +
                              "/scripts/py -c '"
                              "import time\n"
                              "def f():\n"
                              "    s = 0\n"
                              "    for i in range(1, 10000001):\n"
                              "        s = s + i * 2\n"
                              "    return s\n"
                              "t = time.perf_counter()\n"
                              "assert f() == 100000010000000\n"
                              "print(time.perf_counter() - t)\n"
                              "' 2>/dev/null";
  return bench::command_number(command);
}

}  // namespace

int main() {
  std::printf("For i = 1 To %lld: s = s + i * 2: Next\n", static_cast<long long>(kIterations));
  double vba = 1e300;
  double vba_polled = 1e300;
  double vba_typed = 1e300;
  for (int run = 0; run < kRuns; ++run) {
    vba = std::min(vba, run_loop(kIterations, false).seconds);
    vba_polled = std::min(vba_polled, run_loop(kIterations, true).seconds);
    vba_typed = std::min(vba_typed, run_loop(kIterations, false, true).seconds);
  }
  // Allocations of the run itself (module install, run start) are the same for 1,000 iterations
  // as for ten million when the loop allocates nothing.
  const uint64_t small = run_loop(1000, true).allocations;
  const uint64_t large = run_loop(kIterations, true).allocations;

  double python = 1e300;
  bool have_python = true;
  for (int run = 0; run < kRuns && have_python; ++run) {
    auto t = python_loop();
    if (t) {
      python = std::min(python, *t);
    } else {
      have_python = false;
    }
  }
  std::printf("  vorpane (run_macro_in_vm):                %8.3f s  (%.1f ns per iteration)\n", vba,
              vba * 1e9 / kIterations);
  std::printf("  vorpane, deadline and cancellation set:   %8.3f s  (%.1f ns per iteration)\n", vba_polled,
              vba_polled * 1e9 / kIterations);
  std::printf("  vorpane, Dim i As Long, s As Double:      %8.3f s  (%.1f ns per iteration)\n", vba_typed,
              vba_typed * 1e9 / kIterations);
  std::printf("  heap allocations of a run: %llu for 1,000 iterations, %llu for %lld\n",
              static_cast<unsigned long long>(small), static_cast<unsigned long long>(large),
              static_cast<long long>(kIterations));
  if (have_python) {
    std::printf("  CPython 3.14 (same loop in a function):   %8.3f s  (%.1f ns per iteration)\n", python,
                python * 1e9 / kIterations);
    std::printf("  vorpane / CPython: %.2f\n", vba / python);
  } else {
    std::printf("  CPython 3.14: could not be started through scripts/py\n");
  }
  return 0;
}
