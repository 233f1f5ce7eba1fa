// xl/workbook.xml of a saved package: the sheet list of the save plan, with the few elements a
// source workbook part carries into it (WorkbookChunks) in the places the workbook schema gives them.
#pragma once

#include "workbook/workbook_state.h"
#include "writer/save_plan.h"

#include <optional>
#include <span>
#include <string>

namespace vorpane {

// Texts copied as they are; each absent without a source workbook part.
struct WorkbookChunks {
  std::optional<std::string> root_attributes;  // attribute text of the root start tag
  std::optional<std::string> workbook_pr;
  std::optional<std::string> book_views;
  std::optional<std::string> pivot_caches;
  std::optional<std::string> external_references;
  std::optional<std::string> defined_names;
  std::optional<std::string> calc_pr;
  std::optional<std::string> ext_lst;
};

// The part text. `states` gives each sheet's visibility by position (missing entries are visible):
// a hidden or very hidden sheet keeps its state, a visible one gets no state attribute.
std::string write_workbook_part(std::span<const SheetPlan> sheets, std::span<const SheetState> states,
                                const WorkbookChunks& chunks);

}  // namespace vorpane
