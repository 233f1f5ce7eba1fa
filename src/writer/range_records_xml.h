// The range records of a sheet (sheet_range_records.h) as a save writes them back into the elements
// of the part they were read from: protectedRanges, ignoredErrors and the worksheet's extension
// list.
#pragma once

#include "workbook/sheet_range_records.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorpane {

// The record's element as it was read, with every formula put back, escaped, when an edit rewrote
// one, and its ranges when an edit moved them. Cannot fail.
std::string range_record_xml(const SheetRangeRecord& record);

// The containers of a part's range records as a save writes them.
struct CarriedRangeRecords {
  std::optional<std::string> protected_ranges;
  std::optional<std::string> ignored_errors;
  std::optional<std::string> ext_lst;
};

// The first protectedRanges, ignoredErrors and extLst of the part's text (`source_text`, rows or
// none), each record element replaced by the records read from it (range_record_xml; a record split
// by a move gives two, a record an edit removed none). A container, an extension or a sparkline
// group that held records and is left with none goes; an x14 dataValidations element's count
// follows what it holds. Extensions whose records are not followed (unknown uris, which may name
// cells too) are kept only when `keep_unfollowed`; the list goes when none is left. Unchanged
// records give the source text byte for byte.
CarriedRangeRecords carried_range_records(std::string_view source_text, std::span<const SheetRangeRecord> records,
                                          bool keep_unfollowed);

}  // namespace vorpane
