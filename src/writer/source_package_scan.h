// The source package of a workbook saved by rewriting it: the scan that lists every entry and reads
// the few the writer rewrites or inspects, the set of entries that may be carried into the output,
// the read of one entry on demand, and the name tests the source plan makes. Everything else is
// copied from the source archive without being decompressed.
#pragma once

#include "reader/package_archive.h"
#include "types/result.h"
#include "vm/part_edit_queue.h"
#include "workbook/workbook_state.h"
#include "writer/save_plan.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorpane {

// "ZIP passthrough entry was truncated: {} ({} of {} bytes)".
std::string msg_passthrough_truncated(std::string_view name, uint64_t read, uint64_t declared);

// Names the scan reads: relationship parts, the styles, workbook and content types parts, and
// everything under xl/worksheets/.
bool is_rewritable_part(std::string_view name);
// Parts every save writes itself and never copies: the package and workbook relationships, the
// content types, workbook, styles and shared strings parts, and the worksheets directly under
// xl/worksheets/.
bool is_regenerated_part(std::string_view name);

// Whether a source entry is one the load never read and the save must not carry: its name is not in
// normal form (relationship targets resolve to normal names, so none reaches it), or it names a part
// the save writes itself when read as readers compare names (letter case, percent escapes, "\\" for
// "/": it would stand beside that part, two entries of one part name).
bool is_unreachable_or_shadowed_part(std::string_view name);

// Every entry name of the archive but folders (names ending in "/" or "\"), with the bytes of the
// rewritable ones (decompressed, at most 268,435,456) and an empty text for the rest. The archive
// must have passed its preflight. Failures carry the archive reader's text. A worksheet part the
// save regenerates whose text without rows was kept at load (`without_rows`, by part name) is not
// inflated: that text stands for it.
Result<SourcePartTexts> read_rewritable_parts(
    const PackageArchive& archive, const TextMap<std::shared_ptr<const std::string>>* without_rows = nullptr);

// The source names that may reach the output: not regenerated, not a VBA project part when macros
// are not kept, not in `left_out`, not an external link part when those are dropped.
PassthroughSet collect_passthrough_parts(const SourcePartTexts& parts, bool macros_kept,
                                         const PassthroughSet& left_out, bool drop_external_links);

// The whole entry into `out`; a read shorter than the entry declares is refused.
Result<void> read_source_part_bytes(const PackageArchive& archive, std::string_view name, std::string& out);

// The external link parts of the source that a save keeping the links leaves out: every part that
// the workbook's relationships (`workbook_rels_name`, its targets from `workbook_dir`) name as an
// external link, or that lies in xl/externalLinks/ but is no relationships part, and that is not the
// part of a link the load read (`links`, null for none). Such a part belongs to no link the saved
// workbook lists.
PassthroughSet unread_external_link_parts(const SourcePartTexts& parts, std::string_view workbook_rels_name,
                                          std::string_view workbook_dir, const ExternalLinkCaches* links);

// The list without every relationship whose Type ends "/externalLink".
std::vector<CarriedRelationship> drop_external_link_rels(std::vector<CarriedRelationship> relationships);
// The list without every pair of that name.
void remove_entries_named(std::vector<std::pair<std::string, std::string>>& entries, std::string_view name);
bool any_new_chart_on_drawing(std::span<const NewChart> charts, std::string_view drawing_part);
// The first chart at or after `from` whose drawing part is the name, with its position among all.
std::optional<std::pair<const NewChart*, size_t>> next_new_chart_on_drawing(std::span<const NewChart> charts,
                                                                            size_t from, std::string_view drawing_part);
size_t count_new_charts_on_drawing(std::span<const NewChart> charts, std::string_view drawing_part);
// The first Override whose PartName equals the text.
const std::pair<std::string, std::string>* find_content_type_override(
    std::span<const std::pair<std::string, std::string>> overrides, std::string_view part_name);
// Some name longer than 12 bytes begins "xl/vbaProject".
bool has_vba_project_part(const SourcePartTexts& parts);
// Some key of the sheet records is not in the list (a sheet was deleted since load).
bool any_key_not_in_list(const PerSheet<SheetInfo>& sheet_info, std::span<const SheetKey> names);

}  // namespace vorpane
