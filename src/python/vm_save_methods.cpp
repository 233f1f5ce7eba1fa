#include "python/vm_save_methods.h"

#include "python/interrupt_scope.h"
#include "python/released_interpreter.h"
#include "python/vm_errors.h"
#include "python/vm_frame.h"
#include "types/work_meter.h"
#include "writer/cancellable_output.h"
#include "writer/save_entry.h"

#include <array>

namespace vorpane::py {
namespace {

constexpr MethodParam kPathParam[] = {{"path", ArgKind::Path}};

// Both saves only read the state, under the shared borrow: queued edits stay for the next save.
// `Durable`: the output is flushed to stable storage before it is published. Writing runs with
// the interpreter released; the shared borrow keeps writers out meanwhile.
template <bool Durable>
PyObject* save(VmFields& vm, const MethodArgs& a) {
  if (!InterruptScope::no_pending_interrupt()) return nullptr;
  // Ctrl-C sets a copy of the Vm's handle (or a flag of the call's own), so the state other readers
  // share is not written.
  CancellationHandle cancel = vm.state.run.cancellation;
  InterruptScope interrupt(cancel);
  // The cancellation is also looked at inside long stretches of the writers (a large part, the
  // defined names' replay of the edits) through the work meter.
  const WorkLimits limits{std::nullopt, cancel.get(), kMsgSaveCanceled, kMsgSaveCanceled};
  if (auto ok = without_interpreter([&] {
        const ScopedWorkLimits meter(limits);
        return save_workbook_file(vm.state, a.text(0), Durable, false, cancel);
      });
      !ok) {
    if (interrupt.raise_if_interrupted()) return nullptr;
    return raise_failure(PyExc_OSError, ok.error());
  }
  Py_RETURN_NONE;
}

constexpr VmMethod kSaveWorkbook{"save_workbook",
                                 "save_workbook($self, path)\n--\n\n"
                                 "Save the workbook as .xlsx, .xlsm or .ods (by the path's extension), "
                                 "flushed to stable storage before it replaces the file at path.\n\n"
                                 "An .ods file keeps the cell values, the formulas (with their values), the "
                                 "sheets with their names in tab order and the defined names; it does not keep "
                                 "styles, number formats, merged cells, hidden rows, columns and sheets, tables, "
                                 "filters, validations or charts. A defined name .ods has no form for fails the "
                                 "save with OSError naming it, and nothing is written. path may be str, bytes or "
                                 "os.PathLike.",
                                 Borrow::Shared, kPathParam, save<true>};

constexpr VmMethod kSaveWorkbookFast{"save_workbook_fast",
                                     "save_workbook_fast($self, path)\n--\n\n"
                                     "Like save_workbook, without flushing an .xlsx or .xlsm file to stable "
                                     "storage first (.ods output is always flushed); an .ods file keeps what "
                                     "save_workbook says.",
                                     Borrow::Shared, kPathParam, save<false>};

const std::array kSaveDefs = {vm_method_def<kSaveWorkbook>(), vm_method_def<kSaveWorkbookFast>()};

}  // namespace

std::span<const PyMethodDef> vm_save_method_defs() { return kSaveDefs; }

}  // namespace vorpane::py
