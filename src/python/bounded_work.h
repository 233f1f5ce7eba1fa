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

#include <string>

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

}  // namespace vorpane::py
