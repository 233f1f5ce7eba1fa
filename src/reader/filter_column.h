// Autofilter markup to records: a worksheet's standalone autoFilter, and the filterColumn elements
// that both it and a table part's autoFilter hold. Lenient: nothing here reports an error; a filter
// or column that cannot be understood is left out.
#pragma once

#include "workbook/autofilter_records.h"

#include <optional>
#include <string_view>

namespace vorpane {

// The first autoFilter element of the text (by local name) with a two-corner ref, and the filter
// columns among its filterColumn children that parse_filter_column accepts, in document order.
std::optional<AutoFilter> parse_autofilter_element(std::string_view worksheet_text);

// One filterColumn element (start tag to end tag). None without a usable colId or without a
// criterion the reader knows. Of several criteria the first of top10, custom, date groups, blanks and
// values wins; source_xml holds the whole element text.
std::optional<FilterColumn> parse_filter_column(std::string_view element_text);

}  // namespace vorpane
