// The failure texts of the object model (object expressions, resolution, Collection and Dictionary
// elements, worksheet properties, SpecialCells), each kept here once.
#pragma once

#include "vm/engine/store_messages.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vorpane {

// --- Identities
inline constexpr char kMsgCollectionIdentityExhausted[] = "Collection identity space exhausted";
inline constexpr char kMsgDictionaryIdentityExhausted[] = "Dictionary identity space exhausted";

// --- Collection and Dictionary elements
inline constexpr char kMsgObjectRequiredSet[] = "Object required Set assignment";
inline constexpr char kMsgWithNotCollection[] = "With target is not a Collection";
std::string msg_collection_budget(uint64_t count, uint64_t maximum);
std::string msg_collection_item_needs_one(std::string_view name);  // "Collection '{}' Item requires ..."
inline constexpr char kMsgDictionaryAddArgs[] = "Dictionary.Add requires a key and does not support Before/After";
inline constexpr char kMsgInvalidCompareMode[] = "Invalid CompareMode";
inline constexpr char kMsgCompareModeLocked[] = "Cannot change CompareMode after items have been added";

// --- Object expressions
std::string msg_range_invalid_address(std::string_view text);        // "Range: invalid address '{}'"
std::string msg_member_requires_object(std::string_view member);     // "Object member '{}' requires an object"
std::string msg_method_requires_object(std::string_view member);     // "Object method '{}' requires an object"
std::string msg_not_object_array(std::string_view name);             // "'{}' is not an object array"
std::string msg_object_array_requires(std::string_view name, std::string_view type);  // "Object array '{}' requires '{}'"
// "'{}': Object doesn't support this property or method" (438), for a member the object does not model.
std::string msg_member_requires_instance(std::string_view member);
std::string msg_method_requires_instance(std::string_view member);
std::string msg_method_requires_module_instance(std::string_view member);
std::string msg_workbook_method(std::string_view member);            // "Workbook.{}: Object doesn't support this property or method"
std::string msg_worksheet_cells_args(std::string_view member);       // "Worksheet.{} requires row and column"
std::string msg_worksheet_range_invalid(std::string_view text);      // "Worksheet.Range: invalid address '{}'"
inline constexpr char kMsgWorksheetRangeArgs[] = "Worksheet.Range requires one string address";
std::string msg_worksheet_method_no_object(std::string_view member);  // "Worksheet method '{}' does not return an object"
inline constexpr char kMsgRangeRangeArgs[] = "Range.Range requires one string address";
std::string msg_range_method(std::string_view member);               // "Range.{}: Object doesn't support this property or method"
inline constexpr char kMsgUnionSheets[] = "Union: all ranges must be on the same sheet";
std::string msg_areas_index(int64_t index, size_t count);
inline constexpr char kMsgSpecialCellsNone[] = "SpecialCells: no cells were found (Error 1004)";
// "{label}: expected a Range object, got a {kind} reference"
std::string msg_expected_range(std::string_view label, std::string_view kind);
std::string msg_dictionary_method(std::string_view member);
std::string msg_worksheet_method(std::string_view member);           // "Worksheet.{}: Object doesn't support this property or method"
std::string msg_worksheet_method_args(std::string_view member);      // "Worksheet.{} expects no arguments"
std::string msg_range_method_args(std::string_view member);          // "Range.{} expects no arguments"
// Excel's error 1004 for a range that would leave the sheet or a size below one.
inline constexpr char kMsgApplicationDefinedError[] = "Application-defined or object-defined error";
std::string msg_range_named_argument(std::string_view member, std::string_view name);  // "Range.{}: Named argument not found ({})"
std::string msg_range_argument_count(std::string_view member);  // "Range.{}: Wrong number of arguments or invalid property assignment"
// A Range member that deletes or inserts whole rows or columns only: "Range.{}: only whole rows or
// columns of the active sheet can be deleted or inserted through a range object"
std::string msg_range_lines_only(std::string_view member);
inline constexpr char kMsgCopyDestinationForm[] = "Range.Copy: the destination must be written Range(\"address\")";
std::string msg_workbook_property(std::string_view member);          // "Workbook.{}: Object doesn't support this property or method"

// --- Worksheet properties
std::string msg_visible_value(std::string_view value_text);
inline constexpr char kMsgLastVisibleSheet[] = "Workbook must contain at least one visible worksheet";
inline constexpr char kMsgHideActiveSheet[] = "Cannot hide the active worksheet";
std::string msg_worksheet_property_not_writable(std::string_view property);
std::string msg_sheet_missing_from_order(std::string_view display);
std::string msg_activate_hidden(std::string_view display);
std::string msg_worksheet_property_value(std::string_view property, std::string_view value_text);
std::string msg_with_range_invalid_address(std::string_view text);  // "Invalid range address '{}'"

// --- SpecialCells
std::string msg_special_cells_type(int64_t type);
std::string msg_special_cells_budget(uint64_t count, uint64_t maximum);

// --- Copy and paste
inline constexpr char kMsgPasteEmptyClipboard[] = "Paste error: Clipboard is empty";
inline constexpr char kMsgPasteMultiAreaUnsupported[] =
    "Paste error: multi-area paste is not yet supported by vorpane (diagnosed, not executed)";
inline constexpr char kMsgPasteNonAnchorMerged[] =
    "Paste error: destination cell is inside a merged range but isn't its top-left cell";
inline constexpr char kMsgPastePartialMerged[] = "Paste error: destination partially overlaps a merged range";
inline constexpr char kMsgPasteMergeLayout[] = "Paste error: source and destination merge layouts differ";
std::string msg_paste_invalid_range(std::string_view text);    // "Paste error: invalid destination range '{}'"
std::string msg_paste_invalid_address(std::string_view text);  // "... invalid destination address '{}'"
std::string msg_paste_areas_to_single(uint64_t source_areas);
std::string msg_paste_area_count(uint64_t source_areas, uint64_t destination_areas);
std::string msg_paste_area_shape(uint64_t area, uint64_t src_rows, uint64_t src_cols, uint64_t dst_rows,
                                 uint64_t dst_cols);
std::string msg_paste_shape(uint64_t src_rows, uint64_t src_cols, uint64_t dst_rows, uint64_t dst_cols);
std::string msg_copy_invalid_source(std::string_view text);  // "RangeCopy: invalid source range '{}'"
// A copy Excel takes as one block only when its areas line up in rows and columns.
inline constexpr char kMsgCopyAreasApart[] =
    "Range.Copy of areas that share neither their rows nor their columns is not supported";
inline constexpr char kMsgCopyAllRowsFiltered[] = "Range.Copy of rows that a filter hides all is not supported";

}  // namespace vorpane
