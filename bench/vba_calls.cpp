// The cost of a call of a user procedure: a recursive Fibonacci of 25 (242,785 calls of a Function
// that calls itself twice), a loop calling a one-line Function 1,000,000 times, and the same loop
// calling a Function with a local variable of its own (Dim, assignment, result), each through
// run_macro_in_vm (the whole road: argument binding, frame, locals set aside and given back, body,
// result). Each figure is printed with its cost per call, next to CPython making the same calls.
#include "bench_support.h"
#include "parser/tokenize.h"
#include "vm/engine/run_driver.h"
#include "vm/vm_state.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

using namespace vorpane;

namespace {

constexpr int kRuns = 3;
constexpr int64_t kFibCalls = 242'785;  // calls made by Fib(25)
constexpr int64_t kLoopCalls = 1'000'000;

using Clock = std::chrono::steady_clock;

std::shared_ptr<const ParsedModule> parse(const std::string& source) {
  auto parsed = tokenize(source);
  if (!parsed) {
    std::fprintf(stderr, "parse failed: %s\n", parsed.error().c_str());
    std::exit(1);
  }
  return std::make_shared<const ParsedModule>(std::move(*parsed));
}

// The best time of kRuns runs of Main; `check` names the local of Main whose Integer is expected.
double best_run(const std::string& source, int64_t expected) {
  auto module = parse(source);
  double best = 1e300;
  for (int run = 0; run < kRuns; ++run) {
    VmState state = new_vm_state();
    state.budgets.max_instructions.reset();
    const auto start = Clock::now();
    auto r = run_macro_in_vm(state, module, "Main");
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    if (!r) {
      std::printf("  run failed: %s\n", r.error().c_str());
      std::exit(1);
    }
    const Value* s = state.run.vars.locals.find(state.program.symbols.intern("s"));
    if (s == nullptr || !s->is_integer() || s->as_integer() != expected) std::printf("  WRONG RESULT\n");
  }
  return best;
}

std::optional<double> python_seconds(const std::string& body) {
  const std::string command = bench::top_dir() + "/scripts/py -c '" + body + "' 2>/dev/null";
  return bench::command_number(command);
}

void report(const char* what, double seconds, int64_t calls, std::optional<double> python) {
  std::printf("  %-44s %8.3f s  (%6.1f ns per call)", what, seconds, seconds * 1e9 / static_cast<double>(calls));
  if (python) std::printf("   CPython %.3f s (%.1f ns per call)", *python, *python * 1e9 / static_cast<double>(calls));
  std::printf("\n");
}

}  // namespace

int main() {
  const double fib = best_run(
      "Function Fib(n)\nIf n < 2 Then\nFib = n\nElse\nFib = Fib(n - 1) + Fib(n - 2)\nEnd If\nEnd Function\n"
      "Sub Main()\ns = Fib(25)\nEnd Sub\n",
      75025);
  const double one_line = best_run(
      "Function AddOne(x)\nAddOne = x + 1\nEnd Function\n"
      "Sub Main()\ns = 0\nFor i = 1 To 1000000: s = AddOne(s): Next\nEnd Sub\n",
      kLoopCalls);
  const double with_local = best_run(
      "Function AddOne(x)\nDim t\nt = x + 1\nAddOne = t\nEnd Function\n"
      "Sub Main()\ns = 0\nFor i = 1 To 1000000: s = AddOne(s): Next\nEnd Sub\n",
      kLoopCalls);

  const auto py_fib = python_seconds(
      "import time\ndef fib(n):\n    return n if n < 2 else fib(n - 1) + fib(n - 2)\n"
      "t = time.perf_counter()\nassert fib(25) == 75025\nprint(time.perf_counter() - t)\n");
  const auto py_loop = python_seconds(
      "import time\ndef add_one(x):\n    return x + 1\ndef main():\n    s = 0\n"
      "    for i in range(1000000):\n        s = add_one(s)\n    return s\n"
      "t = time.perf_counter()\nassert main() == 1000000\nprint(time.perf_counter() - t)\n");

  std::printf("User procedure calls through run_macro_in_vm (best of %d)\n", kRuns);
  report("Fib(25), recursive Function", fib, kFibCalls, py_fib);
  report("1,000,000 calls of AddOne = x + 1", one_line, kLoopCalls, py_loop);
  report("1,000,000 calls of a Function with Dim t", with_local, kLoopCalls, std::nullopt);
  return 0;
}
