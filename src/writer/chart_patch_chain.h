// The patch chain of a chart part in a save that rewrites the source package: every queued edit of
// the part applied in a fixed order, each step on the text the step before left, the first
// patcher's message ending the save.
#pragma once

#include "types/result.h"
#include "vm/part_edit_queue.h"
#include "workbook/sheet_key.h"

#include <string>
#include <string_view>

namespace vorpane {

struct ChartChainInput {
  const PartEditQueue& queue;
  std::string_view part_name;  // looked up in every map of the queue
  bool rename_only;            // the structural edits since load were sheet renames only
  const TextMap<std::string>& sheet_renames;
};

// The part's new text, the text unchanged when no step applies, or the message of the first step
// that fails. A step whose patchers this build does not have fails with msg_part_patch_unavailable
// when it would change the part, rather than saving the part without the edit.
Result<std::string> run_chart_patch_chain(const ChartChainInput& input, std::string text);

}  // namespace vorpane
