// Save-time patchers of pivot cache parts: sheet renames followed into the worksheet source, and a
// queued PivotCacheEdit (source sheet and range, refresh-on-load flag, cache field captions) spliced
// into the part's text. Each takes the whole part text and gives the new text or one fixed message;
// every byte they do not target is kept.
#pragma once

#include "types/result.h"
#include "vm/part_edit_queue.h"
#include "workbook/sheet_key.h"

#include "types/flat_map.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vorpane {

// The sheet attribute of every "<worksheetSource" start tag that names a renamed sheet (looked up by
// its lower-cased, unescaped value in `renames`: lower-cased former name to current name) takes the
// current name; start tags without a sheet attribute, or naming a sheet that kept its name, stay.
Result<std::string> rewrite_pivot_source_sheet_names(std::string_view text, const TextMap<std::string>& renames);

// The sheet and/or ref attribute of the worksheet source inside "<cacheSource", as the edit sets them;
// an attribute the start tag lacks is never added.
Result<std::string> patch_pivot_worksheet_source(std::string_view text, const PivotCacheEdit& edit);

// Replaces the quoted value of `attribute` ("sheet" or "ref") in the start tag `tag` with `value`
// escaped; the quotes stay. `tag` is unchanged on failure.
Result<void> set_pivot_worksheet_source_attribute(std::string& tag, std::string_view attribute,
                                                  std::string_view value);

// refreshOnLoad on the "<pivotCacheDefinition" start tag: "1" or "0", added when absent.
Result<std::string> patch_pivot_refresh_on_load(std::string_view text, bool refresh);

// The name attribute of the N-th cache field (from 0) inside "<cacheFields", for every entry of the
// map, highest index first.
Result<std::string> patch_pivot_cache_field_caption(std::string_view text,
                                                    const FlatMap<uint64_t, std::string>& captions);

}  // namespace vorpane
