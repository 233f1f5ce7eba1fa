// [Content_Types].xml of a saved package: two Defaults (rels and xml), the fixed Overrides of the
// regenerated parts, one per worksheet, and one per kept or new part that has a type. The source
// package's content types are read only to find the types of the parts the output keeps.
#pragma once

#include "reader/package_layout.h"
#include "writer/save_plan.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorpane {

inline constexpr char kMacroEnabledMainType[] = "application/vnd.ms-excel.sheet.macroEnabled.main+xml";
inline constexpr char kWorkbookMainType[] = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
inline constexpr char kTableContentType[] = "application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml";
inline constexpr char kChartContentType[] = "application/vnd.openxmlformats-officedocument.drawingml.chart+xml";
inline constexpr char kVbaProjectContentType[] = "application/vnd.ms-office.vbaProject";

// The source's type for a kept part (name without a leading "/"): its Override, else the Default
// of its extension; none for the extensions rels and xml, which the output's Defaults cover.
std::optional<std::string> content_type_from_source(std::string_view part_name, const SourceContentTypes& source);
// The type the output declares for a kept part: the source's, else the VBA project type for a part
// whose name begins "xl/vbaProject", else none.
std::optional<std::string> content_type_of_part(std::string_view part_name, std::optional<std::string> from_source);

// The part text; `overrides` must already be sorted by part name.
std::string write_content_types_part(std::span<const SheetPlan> sheets, bool macros_kept,
                                     std::span<const std::pair<std::string, std::string>> overrides);

}  // namespace vorpane
