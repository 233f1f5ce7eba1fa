// The interpreter's inner loop: `s = 0` then `For i = 1 To 10000000: s = s + i * 2: Next` in a Sub
// (a VBA read of a name never assigned fails, so s starts at 0), next to
// CPython running the same loop (in a function, so over fast locals) in the same run.
//
// Until the For statement runs, the VBA figure is the work the loop will do: the body's statement
// through the statement step ten million times, with the loop variable stored into its slot and
// the instruction counter ticked once per iteration as the loop tick does.
#include "parser/tokenize.h"
#include "vm/engine/module_code.h"
#include "vm/engine/run_driver.h"
#include "vm/engine/stmt_step.h"
#include "vm/engine/variables.h"
#include "vm/vm_state.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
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

std::shared_ptr<const ParsedModule> parse(const std::string& source) {
  auto parsed = tokenize(source);
  if (!parsed) {
    std::fprintf(stderr, "parse failed: %s\n", parsed.error().c_str());
    std::exit(1);
  }
  return std::make_shared<const ParsedModule>(std::move(*parsed));
}

bool s_is_expected(VmState& state) {
  const Value* s = state.run.vars.locals.find(state.program.symbols.intern("s"));
  return s != nullptr && s->is_integer() && s->as_integer() == kExpected;
}

// The whole loop through the run driver; nothing when the engine cannot run it yet.
std::optional<double> run_loop() {
  auto module = parse("Sub Main()\ns = 0\nFor i = 1 To 10000000: s = s + i * 2: Next\nEnd Sub\n");
  VmState state = new_vm_state();
  state.budgets.max_instructions.reset();
  const auto start = Clock::now();
  auto r = run_macro_in_vm(state, module, "Main");
  const double elapsed = seconds_since(start);
  if (!r) {
    std::printf("  (the For loop does not run yet: %s)\n", r.error().c_str());
    return std::nullopt;
  }
  if (!s_is_expected(state)) std::printf("  WRONG RESULT\n");
  return elapsed;
}

// The loop's work driven from here: per iteration the loop variable's store, the loop tick's
// instruction count, and the body statement through vm_step.
double run_steps() {
  auto module = parse("Sub Main()\ns = s + i * 2\nEnd Sub\n");
  VmState state = new_vm_state();
  state.budgets.max_instructions.reset();
  auto code = ModuleCode::build(module, state.program.symbols);
  const StmtEntry& body = code->block(module->subs.at(0).body)[0];
  const Symbol i = state.program.symbols.intern("i");
  state.run.vars.locals.set(state.program.symbols.intern("s"), Value::integer(0));
  state.run.call_stack.push_back(CallFrame{"main", OnErrorHandler::none()});
  const auto start = Clock::now();
  for (int64_t n = 1; n <= kIterations; ++n) {
    state.run.vars.locals.set(i, Value::integer(n));
    ++state.run.instruction_count;
    if (auto r = vm_step(state, *code, body); !r) {
      std::printf("  step failed: %s\n", r.error().c_str());
      break;
    }
  }
  const double elapsed = seconds_since(start);
  if (!s_is_expected(state)) std::printf("  WRONG RESULT\n");
  return elapsed;
}

std::string top_dir() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return ".";
  std::string exe(path, static_cast<size_t>(n));
  exe = exe.substr(0, exe.rfind('/'));   // the build directory
  return exe.substr(0, exe.rfind('/'));  // its parent, the source tree
}

// CPython's time for the same loop, measured inside the interpreter; nothing when it cannot run.
std::optional<double> python_loop() {
  const std::string command = top_dir() +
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
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  double seconds = 0;
  const bool read = std::fscanf(pipe, "%lf", &seconds) == 1;
  if (pclose(pipe) != 0 || !read) return std::nullopt;
  return seconds;
}

}  // namespace

int main() {
  std::printf("For i = 1 To %lld: s = s + i * 2: Next\n", static_cast<long long>(kIterations));
  double vba = 1e300;
  bool whole_loop = true;
  for (int run = 0; run < kRuns; ++run) {
    auto t = run_loop();
    if (!t) {
      whole_loop = false;
      break;
    }
    vba = std::min(vba, *t);
  }
  if (!whole_loop) {
    for (int run = 0; run < kRuns; ++run) vba = std::min(vba, run_steps());
  }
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
  std::printf("  vorpane %s: %8.3f s  (%.1f ns per iteration)\n",
              whole_loop ? "(run_macro_in_vm)" : "(body through vm_step)", vba, vba * 1e9 / kIterations);
  if (have_python) {
    std::printf("  CPython 3.14 (same loop in a function): %8.3f s  (%.1f ns per iteration)\n", python,
                python * 1e9 / kIterations);
    std::printf("  vorpane / CPython: %.2f\n", vba / python);
  } else {
    std::printf("  CPython 3.14: could not be started through scripts/py\n");
  }
  return 0;
}
