#include "diagnose/diagnose_run.h"

#include "vm/engine/run_driver.h"
#include "vm/engine/trace.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/workbook_open.h"

#include <memory>
#include <utility>
#include <variant>

namespace vorpane {
namespace {

// The Copy statement recorded with the paste failures that carry one.
std::optional<SourceSpan> copy_span_of(const FailureDetails& details) {
  return std::visit(
      [](const auto& d) -> std::optional<SourceSpan> {
        if constexpr (requires { d.copy_location; }) {
          return d.copy_location;
        } else {
          return std::nullopt;
        }
      },
      details);
}

// Hidden rows and columns inside the range most recently copied, when it is one area.
std::optional<HiddenCellsObservation> clipboard_observation(const VmState& state) {
  const std::shared_ptr<const Clipboard>& clipboard = state.run.clipboard;
  if (!clipboard || clipboard->areas.size() != 1) return std::nullopt;
  return observe_hidden_cells(state, clipboard->sheet_key, clipboard->sheet_key, clipboard->address,
                              clipboard->areas.front());
}

}  // namespace

Diagnosis collect_diagnosis(VmState& state, const Result<void>& run) {
  RunState& r = state.run;
  Diagnosis d;
  d.ok = run.has_value();
  if (!d.ok) {
    d.message = run.error();
    if (std::optional<FailureDetails> details = std::exchange(r.failure_details, std::nullopt)) {
      d.copy_span = copy_span_of(*details);
      d.root_cause = RootCause{std::move(*details)};
    }
    d.failure_span = r.current_span;
  }
  d.observation = clipboard_observation(state);
  d.messages = r.msgbox_log.take();
  d.debug_output = std::exchange(r.print_log, {});
  d.screen_only_spans = std::exchange(r.screen_only_spans, {});
  r.print_log_bytes = 0;
  d.trace = take_trace(state);
  d.argument_failure = std::exchange(r.argument_failure, std::nullopt);
  d.err_evidence = std::exchange(r.err_evidence, std::nullopt);
  return d;
}

Result<Diagnosis> diagnose_run(VbaModule module, std::string_view macro_name, const std::string& workbook_path,
                               DiagnosisLimits limits) {
  VmState state = new_vm_state();
  state.flags.strict_resolution = true;
  // The state is thrown away after the run: an undo point could never be gone back to.
  state.workbook.keeps_undo_history = false;
  state.run.deadline = deadline_after(limits.timeout_ms);
  state.run.cancellation = std::move(limits.cancellation);
  // The load warnings are not part of the report.
  if (auto opened = open_workbook_for_vm(state, workbook_path, limits.external_links); !opened) return fail(std::move(opened.error()));
  const Result<void> run =
      run_macro_in_vm(state, std::make_shared<const ParsedModule>(std::move(module.module)), macro_name);
  return collect_diagnosis(state, run);
}

}  // namespace vorpane
