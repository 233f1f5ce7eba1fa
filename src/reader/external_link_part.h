// The parts that link a workbook to others ("xl/externalLinks/externalLinkN.xml"): the values each
// cached of the other workbook, read into the caches its formulas' external references read; and
// what a load that drops the links leaves out with them.
#pragma once

#include "reader/package_archive.h"
#include "reader/read_options.h"
#include "reader/workbook_part.h"
#include "types/result.h"
#include "workbook/external_links.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace vorpane {

// Adds what one externalLink part cached to `caches` as link number `link` (1-based): each sheet of
// its sheetNames list with the cells of its sheetData, and each workbook-level name of its
// definedNames that names one cell or range of those sheets. A cell of type str (or s, inlineStr)
// is text, b a logical, e an error and any other a number; a cell without a value is left blank.
void read_external_link_part(std::string_view part_text, uint32_t link, ExternalLinkCaches& caches);

// "external links list too many sheets ({} with the workbook's own, up to part {}; maximum is 2148)":
// the sheets counted once the part is read, and the part.
std::string msg_too_many_link_sheets(std::string_view part, size_t sheets);

// The caches of the links the workbook part lists in its externalReferences element, numbered in
// that order as the formulas number them ([1] the first), each found through the workbook's
// relationships (`workbook_rels`, the text of its relationships part; relative targets start from
// `workbook_dir`, the workbook part's folder). A link whose relationship or part is absent is
// passed over (its references are #REF!) and noted as unresolved, but counts; a part present must
// be well-formed. The sheets the links list, with the workbook's own `workbook_sheets`, may number
// kMaxSheetBands, as many as a recalculation places. Null when the workbook lists no link.
Result<std::shared_ptr<const ExternalLinkCaches>> read_external_links(const PackageArchive& archive,
                                                                      std::string_view workbook_text,
                                                                      std::string_view workbook_rels,
                                                                      std::string_view workbook_dir,
                                                                      size_t workbook_sheets,
                                                                      const ReadBudget& budget);

// A formula that refers to another workbook (formula_refers_to_external_link) in a defined name of
// `names`: removed, for a load whose links are dropped.
void drop_external_link_names(std::vector<DefinedNameEntry>& names);

}  // namespace vorpane
