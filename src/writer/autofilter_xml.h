// The autoFilter element of a worksheet or table part and its filterColumn children. Columns read
// from a file travel as their source text, so a filter nobody touched is written back byte for byte;
// only columns set through the editing methods are written from their criteria.
#pragma once

#include "workbook/autofilter_records.h"
#include "workbook/workbook_state.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorpane {

// One filterColumn element from the column's criteria (its source text is ignored): colId, then
// hiddenButton="1" and showButton="0" when they differ from the defaults.
std::string write_filter_column_xml(const FilterColumn& column);

// The columns in order: a column's source text as it is (with colId rewritten when a row or column
// edit moved it), else the element written from its criteria.
std::string filter_columns_xml(std::span<const FilterColumn> columns);

// The columns in order, each written from its criteria, source texts ignored.
std::string regenerate_filter_columns_xml(std::span<const FilterColumn> columns);

// The autoFilter element: the source start tag's attributes kept (not its children), ref set last,
// self-closing without columns. No line feed.
std::string write_autofilter_xml(std::optional<std::string_view> source, std::string_view ref,
                                 std::string_view columns_xml);

// The sheet's standalone autofilter regenerated over the source element, or nothing when the sheet
// has none; the source's sortState child is kept, moved by the sheet's line edits, while the filter
// is the source's own.
std::optional<std::string> sheet_autofilter_xml(const WorkbookState& wb, std::string_view sheet_key,
                                                std::optional<std::string_view> source);

// The attributes of a source start tag `<{name} ...>` when it is that element (no prefix), with a
// self-closing "/" dropped; empty otherwise. Shared by the enclosing elements that are regenerated
// around new children.
std::string kept_start_tag_attributes(std::optional<std::string_view> source, std::string_view name);

// `<{name}{kept}/>` with the attribute set last, then trimmed of trailing white space and "/>", so
// the caller closes the start tag.
std::string open_tag_with_attribute(std::string_view name, std::string_view kept, std::string_view attribute,
                                    std::string_view value);

}  // namespace vorpane
