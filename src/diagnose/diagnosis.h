// The outcome of one macro diagnosis: whether the macro ran to its end, the first failure with its
// place and root cause, what the macro printed, and the records the engine left behind.
#pragma once

#include "vm/engine/err_state.h"
#include "vm/engine/failure_records.h"
#include "vm/engine/source_span.h"
#include "vm/engine/trace_event.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

inline constexpr std::string_view kCertaintyDefinite = "definite";

// A root cause: the failure details the engine recorded; its code comes from the alternative held
// (failure_details_code) and its certainty is always definite.
struct RootCause {
  FailureDetails details;
};

struct Diagnosis {
  std::vector<std::string> messages;      // MsgBox prompts, in order
  std::vector<std::string> debug_output;  // Debug.Print lines, in order
  // Statements passed over because they change only the screen, each once, in the order met.
  std::vector<SourceSpan> screen_only_spans;
  std::vector<TraceEvent> trace;
  std::optional<std::string> message;  // present exactly when the run failed
  std::optional<HiddenCellsObservation> observation;
  std::optional<ArgumentFailure> argument_failure;
  std::optional<ErrEvidence> err_evidence;
  std::optional<RootCause> root_cause;
  std::optional<SourceSpan> failure_span;  // the statement executing when the run failed
  std::optional<SourceSpan> copy_span;     // the Copy statement behind a paste root cause
  bool ok = false;
};

}  // namespace vorpane
