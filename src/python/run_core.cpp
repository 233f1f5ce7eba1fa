#include "python/run_core.h"

#include "vm/engine/run_memory.h"

#include "parser/tokenize.h"
#include "python/released_interpreter.h"
#include "python/py_build.h"
#include "python/vm_errors.h"
#include "vm/engine/run_driver.h"
#include "vm/engine/run_failure.h"
#include "vm/engine/variables.h"
#include "vm/workbook_ops/memory_recovery.h"

#include "types/vba_array.h"
#include "types/work_meter.h"
#include "vm/engine/flow_messages.h"

#include <chrono>
#include <new>

namespace vorpane::py {
namespace {

bool set_error_text(PyObject* type, std::string_view message) {
  PyRef text = PyRef::steal(new_str(message));
  if (text) PyErr_SetObject(type, text.get());
  return false;
}

// Parses the source under the run's deadline and cancellation: a large source is work the caller's
// limit covers. A parse stopped by them fails with the run's own timeout or cancellation message.
struct RunParse {
  Result<ParsedModule> parsed;
  bool stopped = false;
};
RunParse parse_for_run(const VmFields& vm, std::string_view source) {
  const WorkLimits limits{vm.state.run.deadline, vm.state.run.cancellation.get(), kMsgCanceled, kMsgLoopTimeout};
  const ScopedWorkLimits meter(limits);
  Result<ParsedModule> parsed = tokenize(source);
  if (!parsed && work_stopped()) return RunParse{fail(std::string(work_stop_message())), true};
  return RunParse{std::move(parsed), false};
}

}  // namespace

void set_run_deadline(VmFields& vm, std::optional<uint64_t> timeout_ms) {
  using Clock = std::chrono::steady_clock;
  if (!timeout_ms) {
    vm.state.run.deadline.reset();
    return;
  }
  const Clock::time_point now = Clock::now();
  // Any count of milliseconds is accepted; one beyond the clock's range means "never".
  const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now).count();
  vm.state.run.deadline = *timeout_ms >= static_cast<uint64_t>(room)
                              ? Clock::time_point::max()
                              : now + std::chrono::milliseconds(static_cast<int64_t>(*timeout_ms));
}

void clear_run_deadline(VmFields& vm) { vm.state.run.deadline.reset(); }

void set_last_termination_class(VmFields& vm, std::string_view outcome) { vm.last_outcome = std::string(outcome); }

void record_run_outcome(VmFields& vm, std::string_view m) {
  set_last_termination_class(vm, failed_run_outcome(vm.state, m, false));
}

bool raise_run_error(std::string_view message) {
  return set_error_text(message.starts_with("TIMEOUT:") ? PyExc_TimeoutError : PyExc_RuntimeError, message);
}

// A run whose memory runs out ends as a failed run with the out-of-memory message (with the
// budgets disabled nothing else stops a macro that keeps allocating); the state keeps what the
// statements finished before it.
namespace {
// A run that runs out of memory keeps what it wrote (each write whole) and leaves every formula to
// be recomputed by the next recalculation, which it may have interrupted.
// A run that failed for memory (a budget, or memory running out) lets go of what it held before
// the call returns, so that the caller's next allocation finds the memory back.
template <class Run>
auto guarded_run(VmState& state, Run&& run) -> decltype(run()) {
  auto result = [&]() -> decltype(run()) {
    try {
      return run();
    } catch (const std::bad_alloc&) {
      leave_formulas_to_recalculate(state);
      return fail(kMsgOutOfMemory);
    }
  }();
  if (!result && (result.error() == kMsgOutOfMemory || result.error().starts_with("BUDGET:"))) {
    try {
      release_run_memory(state);
    } catch (const std::bad_alloc&) {
      clear_procedure_variables(state);  // frees only
    }
  }
  return result;
}
}  // namespace

std::shared_ptr<const ParsedModule> cached_program(const VmFields& vm) {
  return vm.program_cache ? vm.program_cache->module : nullptr;
}

// Parsing and running touch no Python object: both run with the interpreter released, so other
// threads go on meanwhile (and may cancel the run); the Vm stays private to this call through the
// exclusive borrow its caller holds. Exceptions are raised once the interpreter is back.
bool run_vba_macro(VmFields& vm, std::string_view source, std::string_view macro_name,
                   std::optional<uint64_t> timeout_ms, RunEntry entry) {
  if (timeout_ms && *timeout_ms == 0) return set_error_text(PyExc_ValueError, kMsgTimeoutZero);
  vm.last_outcome.reset();
  // The deadline runs from the call: the parse and the set-up of the run are inside it.
  set_run_deadline(vm, timeout_ms ? timeout_ms : vm.default_timeout_ms);

  // Byte-identical source reuses the parsed module; anything else parses afresh.
  if (!vm.program_cache || vm.program_cache->source != source) {
    RunParse run_parse = without_interpreter([&] { return parse_for_run(vm, source); });
    Result<ParsedModule>& parsed = run_parse.parsed;
    if (!parsed) {
      clear_run_deadline(vm);
      if (run_parse.stopped) {
        record_run_outcome(vm, parsed.error());
        return raise_run_error(parsed.error());
      }
      set_last_termination_class(vm, kOutcomeParseError);
      raise_failure(PyExc_SyntaxError, parsed.error());
      return false;
    }
    vm.program_cache = ProgramCache{std::string(source), std::make_shared<const ParsedModule>(std::move(*parsed))};
  }
  std::shared_ptr<const ParsedModule> module = vm.program_cache->module;

  Result<void> result = without_interpreter([&] {
    // Every run from Python starts without the procedure-level variables of the runs before it.
    clear_procedure_variables(vm.state);
    Result<void> ran = guarded_run(vm.state, [&] {
      return (entry != nullptr ? entry : run_macro_in_vm)(vm.state, std::move(module), macro_name);
    });
    clear_run_deadline(vm);
    return ran;
  });

  if (result) {
    set_last_termination_class(vm, kOutcomeSuccess);
    return true;
  }
  record_run_outcome(vm, result.error());
  return raise_run_error(result.error());
}

std::optional<bool> run_vba_event(VmFields& vm, std::string_view source, std::string_view what,
                                  std::optional<uint64_t> timeout_ms, EventEntry entry) {
  if (timeout_ms && *timeout_ms == 0) return set_error_text(PyExc_ValueError, kMsgTimeoutZero), std::nullopt;
  vm.last_outcome.reset();
  set_run_deadline(vm, timeout_ms ? timeout_ms : vm.default_timeout_ms);
  RunParse run_parse = without_interpreter([&] { return parse_for_run(vm, source); });
  Result<ParsedModule>& parsed = run_parse.parsed;
  if (!parsed) {
    clear_run_deadline(vm);
    if (run_parse.stopped) {
      record_run_outcome(vm, parsed.error());
      return raise_run_error(parsed.error()), std::nullopt;
    }
    set_last_termination_class(vm, kOutcomeParseError);
    raise_failure(PyExc_SyntaxError, parsed.error());
    return std::nullopt;
  }
  Result<bool> ran = without_interpreter([&] {
    clear_procedure_variables(vm.state);
    Result<bool> outcome = guarded_run(
        vm.state, [&] { return entry(vm.state, std::make_shared<const ParsedModule>(std::move(*parsed)), what); });
    clear_run_deadline(vm);
    return outcome;
  });
  if (ran) {
    set_last_termination_class(vm, kOutcomeSuccess);
    return *ran;
  }
  record_run_outcome(vm, ran.error());
  return set_error_text(PyExc_RuntimeError, ran.error()), std::nullopt;
}

}  // namespace vorpane::py
