// One record of the bounded execution trace. A record never holds cell values, formulas or
// variable contents: only kinds, procedure names, spans, cell coordinates and failure texts.
#pragma once

#include "vm/engine/source_span.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vorpane {

struct TraceEvent {
  uint64_t sequence = 0;
  std::string execution_id;
  std::string source_hash;
  std::string kind;  // "statement", "failure", "entry", "exit", "cell_change", "truncated"
  std::optional<std::string> procedure;
  std::optional<SourceSpan> span;
  std::string detail;
};

}  // namespace vorpane
