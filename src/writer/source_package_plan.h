// The plan of a save that rewrites the workbook's source package, made before any output file
// exists: the queued part edits checked against the package, the structural-edit guard, whether
// the source shared strings still fit the model, and the fate of every source part (left out,
// written from a new text, or copied raw).
#pragma once

#include "formula/external_link_numbers.h"

#include "reader/package_archive.h"
#include "types/result.h"
#include "vm/vm_state.h"
#include "writer/save_plan.h"
#include "writer/shared_strings_writer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

// "… edit rejected: source workbook has no {}" for the first queued edit (maps in a fixed order,
// keys in byte order) that names a part the package lacks; the new charts' drawing parts and
// their relationships parts in queue order after the chart series.
Result<void> check_part_edits(const PartEditQueue& queue, const SourcePartTexts& parts);

// Which tables of the output keep their source part: walking the sheets in order and their tables
// in list order, a table of a sheet with a source part whose part name no earlier table claimed.
// Every other table (made in this workbook, or cloned with a sheet) is written as a new part.
PerSheet<std::vector<bool>> claim_source_tables(const WorkbookState& wb);

// What the rest of the save needs of the source package beyond the plan records.
struct SourcePackage {
  std::optional<PackageArchive> archive;  // open until the raw copies are made
  PassthroughSet passthrough;
  std::optional<uint32_t> highest_worksheet_part;  // none: the package has no numbered worksheet part
  uint32_t highest_table_part = 0;
  PerSheet<std::vector<bool>> source_tables;  // claim_source_tables
  bool has_styles = false;
  std::optional<std::string> moved_styles;  // the source styles text, when it was not at xl/styles.xml
  std::optional<std::string> calc_chain_part;  // left out of every rewrite save
  // The link numbers the saved file gives the formulas it carries inside parts.
  SavedLinkNumbers saved_links;
};

// "source workbook '{}' has changed since it was loaded; load it again before saving": the file at
// the source path is no longer the one the workbook was loaded from.
std::string msg_source_package_changed(std::string_view path);

// Opens the source package for a save and runs its preflight, refusing a file that is not the one
// the workbook was loaded from (when the load recorded which file that was).
Result<PackageArchive> open_source_package(const WorkbookState& wb, const std::string& source_path);

// Fills the plan from the source package at `source_path`; `plan.macros_kept` must be set.
Result<SourcePackage> plan_source_package(const VmState& state, const std::string& source_path,
                                          const SharedStringIndex& strings, SavePlan& plan);

}  // namespace vorpane
