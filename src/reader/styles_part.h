// The styles part ("xl/styles.xml"), as far as the workbook keeps it: the number format id of every
// cell format record (cellXfs), the custom number format codes, and the built-in codes that complete
// the lookup from id to format code.
#pragma once

#include "reader/cell_entries.h"

#include "types/flat_map.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

using NumberFormatCodes = FlatMap<uint32_t, std::string>;

struct ParsedStyles {
  // One entry per xf of cellXfs, in order (the position is a cell's style index "s").
  std::vector<std::optional<uint32_t>> xf_num_fmt_ids;
  NumberFormatCodes custom_num_fmts;
};

// Never fails: unusable attributes give none, incomplete numFmt elements are skipped.
ParsedStyles parse_styles_part(std::string_view part_text);
// A custom code of that id first, else the built-in one; none for id 0 and unknown ids.
std::optional<std::string> builtin_num_fmt_code(uint32_t id, const NumberFormatCodes& custom_num_fmts);
// The built-in code alone, as a view of the table.
std::optional<std::string_view> builtin_num_fmt_code_view(uint32_t id);

// Cell -> format id to cell key (parsed_cell_key) -> format code, for the cells whose id has a code.
FlatMap<uint64_t, std::string> resolve_cell_number_formats(const CellEntries<uint32_t>& cell_ids,
                                                                       const NumberFormatCodes& custom_num_fmts);

}  // namespace vorpane
