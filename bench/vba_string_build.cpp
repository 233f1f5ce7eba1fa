// Building a text piece by piece, the commonest thing macros do with strings:
// `s = ""` then `For i = 1 To n: s = s & "x": Next` in a Sub run through run_macro_in_vm, for
// 100,000 and 1,000,000 appends, next to CPython running `s = s + "x"` the same number of times
// (in a function, over fast locals) in the same run. A second VBA loop appends two pieces per
// statement to a declared String (`s = s & i & ","`, a CSV line), the shape most macros write.
//
// Memory: the most heap bytes held at any moment of the run above those held at its start (CPython:
// the peak tracemalloc reports), against the final text's length.
#include "bench_support.h"
#include "vm/engine/run_driver.h"
#include "vm/vm_state.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace vorpane;

namespace {

constexpr int kRuns = 5;
using Clock = std::chrono::steady_clock;

}  // namespace

// Every heap block of the process passes through these (glibc's own functions underneath), so
// the bytes held at the peak of a run can be read: the memory a loop really needs, without the
// allocator's reuse of pages it already had.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}

namespace {
int64_t g_live = 0;
int64_t g_peak = 0;
void count_in(void* p) {
  if (p == nullptr) return;
  g_live += static_cast<int64_t>(malloc_usable_size(p));
  g_peak = std::max(g_peak, g_live);
}
void count_out(void* p) {
  if (p != nullptr) g_live -= static_cast<int64_t>(malloc_usable_size(p));
}
}  // namespace

extern "C" {
void* malloc(size_t n) {
  void* p = __libc_malloc(n);
  count_in(p);
  return p;
}
void* calloc(size_t n, size_t size) {
  void* p = __libc_calloc(n, size);
  count_in(p);
  return p;
}
// A block that moves counts as held twice at that moment, though glibc often moves a large one
// by remapping its pages rather than copying them.
void* realloc(void* old, size_t n) {
  const int64_t old_bytes = old != nullptr ? static_cast<int64_t>(malloc_usable_size(old)) : 0;
  void* p = __libc_realloc(old, n);
  if (p == nullptr) {
    if (n == 0) g_live -= old_bytes;  // freed
    return p;
  }
  if (p == old) g_live -= old_bytes;
  count_in(p);
  if (p != old) g_live -= old_bytes;
  return p;
}
void free(void* p) {
  count_out(p);
  __libc_free(p);
}
}

namespace {

struct Figures {
  double seconds = 1e300;
  std::optional<int64_t> peak_bytes;  // above the start of the run
  size_t length = 0;
};

Figures run_vba(const std::string& body, const std::string& declarations, int64_t appends) {
  auto module = bench::parse_module("Sub Main()\n" + declarations + "s = \"\"\nFor i = 1 To " +
                                    std::to_string(appends) + ": " + body + ": Next\nEnd Sub\n");
  Figures best;
  for (int run = 0; run < kRuns; ++run) {
    VmState state = new_vm_state();
    state.budgets.max_instructions.reset();
    state.budgets.max_string_bytes.reset();
    g_peak = g_live;
    const int64_t before = g_live;
    const auto start = Clock::now();
    auto r = run_macro_in_vm(state, module, "Main");
    best.seconds = std::min(best.seconds, std::chrono::duration<double>(Clock::now() - start).count());
    if (!r) {
      std::printf("  run failed: %s\n", r.error().c_str());
      std::exit(1);
    }
    best.peak_bytes = g_peak - before;
    const Value* s = state.run.vars.locals.find(state.program.symbols.intern("s"));
    best.length = s != nullptr && s->is_str() ? s->as_str().size() : 0;
  }
  return best;
}

// CPython's best time for the same loop, and its peak traced memory in one more pass under
// tracemalloc (untimed, since tracing slows every allocation); nothing when it cannot run.
std::optional<Figures> run_python(int64_t appends) {
  const std::string command = bench::top_dir() +
                              "/scripts/py -c '"
                              "import time, tracemalloc\n"
                              "def f(n):\n"
                              "    s = \"\"\n"
                              "    for i in range(n):\n"
                              "        s = s + \"x\"\n"
                              "    return s\n"
                              "n = " + std::to_string(appends) + "\n"
                              "best = 1e300\n"
                              "for run in range(5):\n"
                              "    t = time.perf_counter()\n"
                              "    s = f(n)\n"
                              "    best = min(best, time.perf_counter() - t)\n"
                              "    assert len(s) == n\n"
                              "    del s\n"
                              "tracemalloc.start()\n"
                              "s = f(n)\n"
                              "print(best, tracemalloc.get_traced_memory()[1], len(s))\n"
                              "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  Figures f;
  long long peak = 0;
  const bool read = std::fscanf(pipe, "%lf %lld %zu", &f.seconds, &peak, &f.length) == 3;
  if (pclose(pipe) != 0 || !read) return std::nullopt;
  f.peak_bytes = peak;
  return f;
}

void print_row(const char* label, const Figures& f, int64_t appends) {
  std::printf("  %-44s %9.4f s  (%6.1f ns per append)", label, f.seconds,
              f.seconds * 1e9 / static_cast<double>(appends));
  if (f.peak_bytes && f.length > 0) {
    std::printf("  peak %lld bytes = %.2f x the final %zu", static_cast<long long>(*f.peak_bytes),
                static_cast<double>(*f.peak_bytes) / static_cast<double>(f.length), f.length);
  }
  std::printf("\n");
}

}  // namespace

// An argument replaces the two lengths with one (`bench_vba_string_build 20000`).
int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::vector<int64_t> lengths{100'000, 1'000'000};
  if (argc > 1) lengths = {std::atoll(argv[1])};
  for (const int64_t appends : lengths) {
    std::printf("%lld appends\n", static_cast<long long>(appends));
    const Figures vba = run_vba("s = s & \"x\"", "", appends);
    const Figures csv = run_vba("s = s & i & \",\"", "Dim s As String, i As Long\n", appends);
    const auto python = run_python(appends);
    print_row("vorpane, s = s & \"x\"", vba, appends);
    print_row("vorpane, Dim s As String: s = s & i & \",\"", csv, appends);
    if (python) {
      print_row("CPython 3.14, s = s + \"x\" (in a function)", *python, appends);
      std::printf("  vorpane / CPython (s = s & \"x\"): %.2f\n", vba.seconds / python->seconds);
    } else {
      std::printf("  CPython 3.14: could not be started through scripts/py\n");
    }
    if (vba.length != static_cast<size_t>(appends)) std::printf("  WRONG RESULT: %zu bytes\n", vba.length);
  }
  return 0;
}
