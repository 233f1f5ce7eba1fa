/*
 * Applies pending sheet renames and one part's queued edit to the text of a pivot cache part. The
 * queued edit is looked up once, then a fixed table of steps is walked, each pairing a test with a
 * patcher. The text passes from one patcher to the next, and the first failure is returned at
 * once.
 */
#include "writer/pivot_patch_chain.h"

#include "parts/pivot/pivot_cache_patchers.h"
#include "writer/queued_part_edit.h"

namespace vorpane {
namespace {

// Null when the queue holds no edit for this part; the rename step is then the only one that can
// run.
const PivotCacheEdit* edit_of(const PivotChainInput& in) {
  return queued_part_edit<&PartEditQueue::pivot_caches>(in.queue, in.part_name);
}

bool renames_pending(const PivotChainInput& in, const PivotCacheEdit*) { return in.rename_only; }

bool has_source(const PivotChainInput&, const PivotCacheEdit* edit) {
  return edit != nullptr && (edit->source_sheet || edit->source_ref);
}

bool has_refresh_flag(const PivotChainInput&, const PivotCacheEdit* edit) {
  return edit != nullptr && edit->refresh_on_load.has_value();
}

bool has_captions(const PivotChainInput&, const PivotCacheEdit* edit) {
  return edit != nullptr && !edit->field_captions.empty();
}

Result<std::string> apply_renames(const PivotChainInput& in, const PivotCacheEdit*, std::string_view text) {
  return rewrite_pivot_source_sheet_names(text, in.sheet_renames);
}

// Dereferences the edit without a check of its own, relying on has_source having returned true
// first. The refresh and caption steps depend on their tests in the same way.
Result<std::string> apply_source(const PivotChainInput&, const PivotCacheEdit* edit, std::string_view text) {
  return patch_pivot_worksheet_source(text, *edit);
}

Result<std::string> apply_refresh_flag(const PivotChainInput&, const PivotCacheEdit* edit, std::string_view text) {
  return patch_pivot_refresh_on_load(text, *edit->refresh_on_load);
}

Result<std::string> apply_captions(const PivotChainInput&, const PivotCacheEdit* edit, std::string_view text) {
  return patch_pivot_cache_field_caption(text, edit->field_captions);
}

// A new step needs a test that covers everything its patcher dereferences.
struct PivotChainStep {
  bool (*runs)(const PivotChainInput&, const PivotCacheEdit*);
  Result<std::string> (*apply)(const PivotChainInput&, const PivotCacheEdit*, std::string_view text);
};

// In this order: renames, then the queued edit's source, refresh flag and captions.
constexpr PivotChainStep kPivotChain[] = {
    {renames_pending, apply_renames},
    {has_source, apply_source},
    {has_refresh_flag, apply_refresh_flag},
    {has_captions, apply_captions},
};

}  // namespace

Result<std::string> run_pivot_patch_chain(const PivotChainInput& input, std::string text) {
  const PivotCacheEdit* edit = edit_of(input);
  for (const PivotChainStep& step : kPivotChain) {
    if (!step.runs(input, edit)) continue;
    Result<std::string> next = step.apply(input, edit, text);
    if (!next) return next;
    // The patcher reads a view of the current text, so the text is replaced only after the call
    // has returned its result.
    text = std::move(*next);
  }
  return text;
}

}  // namespace vorpane
