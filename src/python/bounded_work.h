// Work a Vm method does on the workbook that may take long (entering formulas evaluates them; a
// row edit rewrites every formula text): the Vm's default deadline and its cancellation bound it
// as they bound a run, it is done with the interpreter released, and Ctrl-C stops it.
#pragma once

#include "python/interrupt_scope.h"
#include "python/py_build.h"
#include "python/released_interpreter.h"
#include "python/run_core.h"
#include "python/vm_errors.h"
#include "python/vm_object.h"
#include "types/result.h"
#include "types/work_meter.h"
#include "vm/engine/flow_messages.h"

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace vorpane::py {

// Runs `work` (returning Result<void>) so bounded. A stop must leave the workbook as it was (the
// work is all or nothing): TimeoutError for the deadline, RuntimeError for a cancellation,
// KeyboardInterrupt for Ctrl-C, ValueError for any other failure. None when the work went through.
template <class Work>
PyObject* run_bounded_work(VmFields& vm, Work&& work) {
  if (!InterruptScope::no_pending_interrupt()) return nullptr;
  InterruptScope interrupt(vm.state.run.cancellation);
  set_run_deadline(vm, vm.default_timeout_ms);
  const WorkLimits limits{vm.state.run.deadline, vm.state.run.cancellation.get(), vorpane::kMsgCanceled,
                          vorpane::kMsgLoopTimeout};
  Result<void> done = without_interpreter([&] {
    const ScopedWorkLimits meter(limits);
    Result<void> outcome = work();
    clear_run_deadline(vm);
    return outcome;
  });
  if (done) return none();
  if (interrupt.raise_if_interrupted()) return nullptr;
  const std::string& message = done.error();
  if (message.starts_with("CANCELED:") || message.starts_with("TIMEOUT:")) {
    raise_run_error(message);
    return nullptr;
  }
  return raise_failure(PyExc_ValueError, message);
}

// Reads of the workbook that may take long and change nothing (the names replayed, the dependency
// report), for methods that share the Vm with other readers: bounded by the Vm's default timeout and
// a copy of its cancellation handle (the run state the readers share is not written), done with the
// interpreter released, and stopped by Ctrl-C. `read` returns a Result; its value, or nothing with
// the exception set (the run error of the stop or failure, KeyboardInterrupt for Ctrl-C).
template <class Read>
auto run_bounded_read(VmFields& vm, Read&& read) -> std::optional<typename std::invoke_result_t<Read&>::value_type> {
  if (!InterruptScope::no_pending_interrupt()) return std::nullopt;
  CancellationHandle cancel = vm.state.run.cancellation;
  InterruptScope interrupt(cancel);
  const WorkLimits limits{deadline_after(vm.default_timeout_ms), cancel.get(), vorpane::kMsgCanceled,
                          vorpane::kMsgLoopTimeout};
  auto outcome = without_interpreter([&] {
    const ScopedWorkLimits meter(limits);
    return read();
  });
  if (!outcome) {
    if (!interrupt.raise_if_interrupted()) raise_run_error(outcome.error());
    return std::nullopt;
  }
  return std::move(*outcome);
}

}  // namespace vorpane::py
