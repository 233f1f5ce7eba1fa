/*
 * Checks requests to edit a pivot cache part and records the accepted ones in
 * state.part_edits.pivot_caches, keyed by part path; the part's own text is not touched here. The
 * three queue functions share one PivotCacheEdit per path, so calls of different kinds add up.
 * Each runs check_cache first, then its own argument checks, and subscripts the map last, because
 * the subscript creates an entry and a refused request must not leave an empty one behind.
 */
#include "parts/part_edit_requests.h"

#include "types/address.h"
#include "types/unicode.h"
#include "vm/vm_state.h"
#include "workbook/sheet_registry.h"

#include <fmt/format.h>

namespace vorpane {
namespace {

constexpr char kMsgSourceLoaded[] = "Pivot source edits require a loaded XLSX/XLSM workbook";
constexpr char kMsgCacheLoaded[] = "Pivot cache edits require a loaded XLSX/XLSM workbook";
constexpr char kMsgCachePath[] = "cache_part must be an xl/pivotCache/*.xml path";
// Bytes are counted, not characters: eleven three-byte characters make 33 bytes and are refused.
constexpr char kMsgSheetLength[] = "Pivot worksheet source sheet must be 1..=31 bytes";
constexpr char kMsgSheetControl[] = "Pivot worksheet source sheet contains a control character";
constexpr char kMsgNoSourceField[] = "at least one Pivot worksheet source field is required";
constexpr char kMsgRef[] = "Pivot worksheet source ref must be a valid A1 range";
constexpr char kMsgCaption[] = "Pivot cache field caption must be 1..=16KiB and contain no control characters";

// The order decides which failure is reported: no source package, then a path of the wrong form,
// then whatever check_source_has_part returns. `loaded` is the only text that differs between
// callers.
Result<void> check_cache(const VmState& state, std::string_view part, const char* loaded) {
  if (!has_source_package(state)) return fail(loaded);
  if (!is_pivot_cache_part_path(part)) return fail(kMsgCachePath);
  return check_source_has_part(state, part);
}

}  // namespace

Result<void> queue_pivot_worksheet_source_edit(VmState& state, std::string_view part,
                                               std::optional<std::string_view> sheet,
                                               std::optional<std::string_view> reference) {
  if (auto checked = check_cache(state, part, kMsgSourceLoaded); !checked) return checked;
  if (sheet) {
    // The limit counts the text as passed; emptiness is judged after trimming.
    if (sheet->size() >= 32 || trim_unicode_whitespace(*sheet).empty()) return fail(kMsgSheetLength);
    if (has_control_character(*sheet)) return fail(kMsgSheetControl);
    // A sheet must exist in the workbook when the edit is queued, not just have a well-formed
    // name.
    if (find_sheet_cells(state.workbook, *sheet) == nullptr) {
      return fail(fmt::format("Pivot worksheet source sheet '{}' not found", *sheet));
    }
  } else if (!reference) {
    return fail(kMsgNoSourceField);
  }
  if (reference) {
    // The size limit is tested before parse_range_a1, so overlong text is refused without being
    // parsed.
    if (reference->empty() || reference->size() > kPartEditTextLimit || has_control_character(*reference) ||
        !parse_range_a1(*reference)) {
      return fail(kMsgRef);
    }
  }
  // The source fields of this call replace the earlier ones; captions and the refresh flag stay,
  // so a source edit never silently discards unrelated edits of the same part.
  PivotCacheEdit& edit = state.part_edits.pivot_caches[std::string(part)];
  // Both fields are assigned even when only one was passed: a call with sheet "Data" followed by
  // one with just ref "A1:B2" leaves source_sheet empty.
  edit.source_sheet = sheet ? std::optional<std::string>(*sheet) : std::nullopt;
  edit.source_ref = reference ? std::optional<std::string>(*reference) : std::nullopt;
  return {};
}

Result<void> queue_pivot_cache_refresh_on_load_edit(VmState& state, std::string_view part, bool enabled) {
  if (auto checked = check_cache(state, part, kMsgCacheLoaded); !checked) return checked;
  state.part_edits.pivot_caches[std::string(part)].refresh_on_load = enabled;
  return {};
}

Result<void> queue_pivot_cache_field_caption_edit(VmState& state, std::string_view part, uint64_t field_index,
                                                  std::string_view caption) {
  if (auto checked = check_cache(state, part, kMsgCacheLoaded); !checked) return checked;
  if (caption.empty() || caption.size() > kPartEditTextLimit || has_control_character(caption)) return fail(kMsgCaption);
  // Captions gather by index: a second caption for field 2 replaces the first, while one for field
  // 3 is kept beside it.
  state.part_edits.pivot_caches[std::string(part)].field_captions[field_index] = std::string(caption);
  return {};
}

}  // namespace vorpane
