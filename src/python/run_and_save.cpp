#include "python/run_and_save.h"

#include "python/interrupt_scope.h"
#include "python/released_interpreter.h"
#include "python/run_core.h"
#include "python/vm_errors.h"
#include "types/vba_array.h"
#include "types/work_meter.h"
#include "vm/engine/flow_messages.h"
#include "vm/engine/run_failure.h"
#include "vm/workbook_ops/memory_recovery.h"
#include "vm/workbook_ops/spill_recalc.h"
#include "writer/save_entry.h"

#include <new>
#include <string>

namespace vorpane::py {
namespace {

constexpr bool kDurable = true;
constexpr bool kReadBack = true;

Result<void> recalculate(VmState& state) {
  try {
    return vm_recalculate_with_spills(state);
  } catch (const std::bad_alloc&) {
    leave_formulas_to_recalculate(state);
    return fail(kMsgOutOfMemory);
  }
}

}  // namespace

bool do_run_and_save(VmFields& vm, std::string_view source, std::string_view macro_name,
                     std::string_view output_path, std::optional<uint64_t> timeout_ms) {
  // The outcome stays absent while the call runs, and after a refused zero timeout.
  vm.last_outcome.reset();
  // The working copy is made as fork makes it: the cell blocks are shared copy-on-write and the
  // copy gets its own empty tile cache, so nothing is copied cell by cell and a tile built from
  // the copy is never served to the Vm. It has no last outcome.
  VmFields work{VmState(vm.state), vm.default_timeout_ms, vm.program_cache, std::nullopt};
  // The deadline covers the whole call: the run, then the recalculation and the save after it.
  const auto deadline = timeout_ms && *timeout_ms == 0 ? std::nullopt
                                                       : deadline_after(timeout_ms ? timeout_ms : vm.default_timeout_ms);

  if (!run_vba_macro(work, source, macro_name, timeout_ms)) {
    vm.last_outcome = work.last_outcome;
    return false;
  }

  // Ctrl-C and a cancellation stop the recalculation and the save as they stop the run; the copy's
  // handle is its own slot, so the Vm's state is not touched.
  InterruptScope interrupt(work.state.run.cancellation);
  const WorkLimits limits{deadline, work.state.run.cancellation.get(), vorpane::kMsgCanceled, vorpane::kMsgLoopTimeout};
  if (auto ok = without_interpreter([&] {
        const ScopedWorkLimits meter(limits);
        return recalculate(work.state);
      });
      !ok) {
    record_run_outcome(work, ok.error());
    vm.last_outcome = work.last_outcome;
    if (interrupt.raise_if_interrupted()) return false;
    raise_run_error(ok.error());
    return false;
  }

  // The extension is checked here, after the run and the recalculation, so their failures come
  // first. A failed save publishes nothing: an existing target stays as it was.
  if (auto ok = without_interpreter([&] {
        const ScopedWorkLimits meter(limits);
        return save_workbook_file(work.state, output_path, kDurable, kReadBack, work.state.run.cancellation);
      });
      !ok) {
    if (interrupt.raise_if_interrupted()) return false;
    if (ok.error().starts_with("TIMEOUT:")) {
      record_run_outcome(work, ok.error());
      vm.last_outcome = work.last_outcome;
      raise_run_error(ok.error());
      return false;
    }
    set_last_termination_class(vm, kOutcomeIoError);
    raise_failure(PyExc_OSError, ok.error());
    return false;
  }

  vm.state = std::move(work.state);
  vm.program_cache = std::move(work.program_cache);
  set_last_termination_class(vm, kOutcomeSuccess);
  return true;
}

}  // namespace vorpane::py
