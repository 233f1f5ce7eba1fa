// The patch chain of a pivot cache part (definition, records or anything else under the pivot cache
// folder) in a save that rewrites the source package: sheet renames followed into the worksheet
// source, then the part's queued edit, each step on the text the step before left, the first
// patcher's message ending the save.
#pragma once

#include "types/result.h"
#include "vm/part_edit_queue.h"
#include "workbook/sheet_key.h"

#include <string>
#include <string_view>

namespace vorpane {

struct PivotChainInput {
  const PartEditQueue& queue;
  std::string_view part_name;  // the key of the part's queued edit
  bool rename_only;            // the structural edits since load were sheet renames only
  const TextMap<std::string>& sheet_renames;
};

// The part's new text, the text unchanged when no step applies, or the message of the first step
// that fails.
Result<std::string> run_pivot_patch_chain(const PivotChainInput& input, std::string text);

}  // namespace vorpane
