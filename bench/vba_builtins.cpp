// The hot VBA builtins inside the interpreter's loop: For i = 1 To 1,000,000 with one call per
// iteration of Len, Mid, InStr or CStr on short texts, each timed through run_macro_in_vm next to
// the same loop whose body assigns a variable without a call (the loop's own cost, measured in the
// same run), so the difference is the cost of one call: argument evaluation, dispatch and the
// builtin. It also counts the heap allocations per call, and times CPython's len, slicing, find and
// str over the same texts as a reference. Times are the thread's CPU time, so that other work on
// the machine does not count; the best of several runs is kept.
#include "bench_support.h"
#include "parser/tokenize.h"
#include "vm/engine/run_driver.h"
#include "vm/vm_state.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>

using namespace vorpane;

namespace {

constexpr int64_t kIterations = 1'000'000;
constexpr int kRuns = 9;

// The calling thread's CPU time in seconds.
double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct LoopRun {
  double seconds = 0;
  uint64_t allocations = 0;
};

// Sub Main with `s` set to a short text, then the loop with the given body.
LoopRun run_loop(const std::string& body) {
  auto parsed = tokenize("Sub Main()\ns = \"Hello, world\"\nFor i = 1 To " + std::to_string(kIterations) + ": " + body +
                         ": Next\nEnd Sub\n");
  if (!parsed) {
    std::fprintf(stderr, "parse failed: %s\n", parsed.error().c_str());
    std::exit(1);
  }
  auto module = std::make_shared<const ParsedModule>(std::move(*parsed));
  VmState state = new_vm_state();
  state.budgets.max_instructions.reset();
  const uint64_t before = bench::allocations();
  const double start = cpu_seconds();
  auto r = run_macro_in_vm(state, module, "Main");
  const double seconds = cpu_seconds() - start;
  const uint64_t allocations = bench::allocations() - before;
  if (!r) {
    std::fprintf(stderr, "run failed: %s\n", r.error().c_str());
    std::exit(1);
  }
  return {seconds, allocations};
}

LoopRun best_of(const std::string& body) {
  LoopRun best{1e300, 0};
  for (int run = 0; run < kRuns; ++run) {
    const LoopRun r = run_loop(body);
    if (r.seconds < best.seconds) best = r;
  }
  return best;
}

// CPython's ns per operation for the expression over s and i, less its empty loop.
std::optional<double> python_ns(const std::string& expression) {
  const std::string command = bench::top_dir() +
                              "/scripts/py -c '"
                              "from time import thread_time as now\n"
                              "def f(n):\n"
                              "    s = \"Hello, world\"\n"
                              "    for i in range(1, n + 1):\n"
                              "        x = " + expression + "\n"
                              "def g(n):\n"
                              "    s = \"Hello, world\"\n"
                              "    for i in range(1, n + 1):\n"
                              "        x = s\n"
                              "ta = tb = 1e300\n"
                              "for _ in range(9):\n"
                              "    t = now(); f(1000000); ta = min(ta, now() - t)\n"
                              "    t = now(); g(1000000); tb = min(tb, now() - t)\n"
                              "print((ta - tb) * 1e3)\n"
                              "' 2>/dev/null";
  return bench::command_number(command);
}

struct Case {
  const char* name;
  const char* vba;
  const char* python;
};

}  // namespace

int main() {
  std::printf("For i = 1 To %lld: x = <call>: Next, s = \"Hello, world\" (best of %d runs)\n",
              static_cast<long long>(kIterations), kRuns);
  const LoopRun base = best_of("x = s");
  std::printf("  loop without a call (x = s):  %6.1f ns per iteration\n", base.seconds * 1e9 / kIterations);
  const Case cases[] = {
      {"Len(s)", "x = Len(s)", "len(s)"},
      {"Mid(s, 3, 4)", "x = Mid(s, 3, 4)", "s[2:6]"},
      {"InStr(s, \"WOR\")", "x = InStr(s, \"WOR\")", "s.lower().find(\"wor\") + 1"},
      {"CStr(i)", "x = CStr(i)", "str(i)"},
  };
  for (const Case& c : cases) {
    const LoopRun r = best_of(c.vba);
    const double ns = (r.seconds - base.seconds) * 1e9 / kIterations;
    const double allocations =
        (static_cast<double>(r.allocations) - static_cast<double>(base.allocations)) / kIterations;
    std::printf("  %-18s %6.1f ns per call, %4.2f heap allocations per call", c.name, ns, allocations);
    if (auto py = python_ns(c.python)) {
      std::printf("   (CPython %s: %.1f ns)\n", c.python, *py);
    } else {
      std::printf("\n");
    }
  }
  return 0;
}
