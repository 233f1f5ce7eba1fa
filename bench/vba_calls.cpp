// The cost of a call of a user procedure: a recursive Fibonacci of 25 (242,785 calls of a Function
// that calls itself twice), a loop calling a one-line Function 1,000,000 times, and the same loop
// calling a Function with a local variable of its own (Dim, assignment, result), each through
// run_macro_in_vm (the whole road: argument binding, frame, locals set aside and given back, body,
// result). Each figure is printed with its cost per call, next to CPython making the same calls,
// and with the instructions a call takes where the machine lets the process count its own
// (perf_event_open); where it does not, bench/vba_calls_instructions.sh counts them under callgrind,
// running one program at a time (`bench_vba_calls fib|addone|local` runs that one once).
#include "bench_support.h"
#include "parser/tokenize.h"
#include "vm/engine/run_driver.h"
#include "vm/vm_state.h"

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <cstring>
#include <string>

using namespace vorpane;

namespace {

constexpr int kRuns = 3;
constexpr int64_t kFibCalls = 242'785;  // calls made by Fib(25)
constexpr int64_t kLoopCalls = 1'000'000;

using Clock = std::chrono::steady_clock;

// The user-space instructions this process retires, counted by the kernel; unavailable (a virtual
// machine without counters, a kernel that forbids them) when the counter cannot be opened.
class InstructionCounter {
 public:
  InstructionCounter() {
    perf_event_attr attr;
    std::memset(&attr, 0, sizeof attr);
    attr.type = PERF_TYPE_HARDWARE;
    attr.size = sizeof attr;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.disabled = 1;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
  }
  ~InstructionCounter() {
    if (fd_ >= 0) close(fd_);
  }
  InstructionCounter(const InstructionCounter&) = delete;
  InstructionCounter& operator=(const InstructionCounter&) = delete;
  [[nodiscard]] bool available() const { return fd_ >= 0; }
  void start() {
    if (fd_ < 0) return;
    ioctl(fd_, PERF_EVENT_IOC_RESET, 0);
    ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
  }
  // Instructions since start(); nothing when unavailable.
  std::optional<uint64_t> stop() {
    if (fd_ < 0) return std::nullopt;
    ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
    uint64_t count = 0;
    if (read(fd_, &count, sizeof count) != static_cast<ssize_t>(sizeof count)) return std::nullopt;
    return count;
  }

 private:
  int fd_ = -1;
};

struct Measured {
  double seconds = 1e300;                  // the best run
  std::optional<uint64_t> instructions;  // of the best run
};

std::shared_ptr<const ParsedModule> parse(const std::string& source) {
  auto parsed = tokenize(source);
  if (!parsed) {
    std::fprintf(stderr, "parse failed: %s\n", parsed.error().c_str());
    std::exit(1);
  }
  return std::make_shared<const ParsedModule>(std::move(*parsed));
}

// The best time of `runs` runs of Main, with its instruction count; `expected` is the Integer
// the local s of Main holds at the end.
Measured best_run(const std::string& source, int64_t expected, int runs = kRuns) {
  auto module = parse(source);
  Measured best;
  InstructionCounter counter;
  for (int run = 0; run < runs; ++run) {
    VmState state = new_vm_state();
    state.budgets.max_instructions.reset();
    counter.start();
    const auto start = Clock::now();
    auto r = run_macro_in_vm(state, module, "Main");
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const std::optional<uint64_t> instructions = counter.stop();
    if (seconds < best.seconds) best = Measured{seconds, instructions};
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

void report(const char* what, const Measured& m, int64_t calls, std::optional<double> python) {
  const double per_call = static_cast<double>(calls);
  std::printf("  %-44s %8.3f s  (%6.1f ns per call", what, m.seconds, m.seconds * 1e9 / per_call);
  if (m.instructions) std::printf(", %.0f instructions", static_cast<double>(*m.instructions) / per_call);
  std::printf(")");
  if (python) std::printf("   CPython %.3f s (%.1f ns per call)", *python, *python * 1e9 / per_call);
  std::printf("\n");
}

struct Program {
  const char* key;  // the argument that runs it alone
  const char* what;
  const char* source;
  int64_t calls;
  int64_t expected;
};

const Program kPrograms[] = {
    {"fib", "Fib(25), recursive Function",
     "Function Fib(n)\nIf n < 2 Then\nFib = n\nElse\nFib = Fib(n - 1) + Fib(n - 2)\nEnd If\nEnd Function\n"
     "Sub Main()\ns = Fib(25)\nEnd Sub\n",
     kFibCalls, 75025},
    {"addone", "1,000,000 calls of AddOne = x + 1",
     "Function AddOne(x)\nAddOne = x + 1\nEnd Function\n"
     "Sub Main()\ns = 0\nFor i = 1 To 1000000: s = AddOne(s): Next\nEnd Sub\n",
     kLoopCalls, kLoopCalls},
    {"local", "1,000,000 calls of a Function with Dim t",
     "Function AddOne(x)\nDim t\nt = x + 1\nAddOne = t\nEnd Function\n"
     "Sub Main()\ns = 0\nFor i = 1 To 1000000: s = AddOne(s): Next\nEnd Sub\n",
     kLoopCalls, kLoopCalls},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    // One program, run once, for an instruction count under a profiler.
    for (const Program& p : kPrograms) {
      if (std::strcmp(argv[1], p.key) == 0) {
        report(p.what, best_run(p.source, p.expected, 1), p.calls, std::nullopt);
        return 0;
      }
    }
    std::fprintf(stderr, "usage: bench_vba_calls [fib|addone|local]\n");
    return 2;
  }
  Measured measured[3];
  for (size_t i = 0; i < 3; ++i) measured[i] = best_run(kPrograms[i].source, kPrograms[i].expected);

  const auto py_fib = python_seconds(
      "import time\ndef fib(n):\n    return n if n < 2 else fib(n - 1) + fib(n - 2)\n"
      "t = time.perf_counter()\nassert fib(25) == 75025\nprint(time.perf_counter() - t)\n");
  const auto py_loop = python_seconds(
      "import time\ndef add_one(x):\n    return x + 1\ndef main():\n    s = 0\n"
      "    for i in range(1000000):\n        s = add_one(s)\n    return s\n"
      "t = time.perf_counter()\nassert main() == 1000000\nprint(time.perf_counter() - t)\n");

  std::printf("User procedure calls through run_macro_in_vm (best of %d)\n", kRuns);
  if (!InstructionCounter().available()) {
    std::printf("  instruction counts unavailable here (no hardware counter): bench/vba_calls_instructions.sh counts them\n");
  }
  const std::optional<double> python[] = {py_fib, py_loop, std::nullopt};
  for (size_t i = 0; i < 3; ++i) report(kPrograms[i].what, measured[i], kPrograms[i].calls, python[i]);
  return 0;
}
