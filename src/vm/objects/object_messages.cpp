#include "vm/objects/object_messages.h"

#include "types/limit_message.h"
#include "parser/object_model_stmt_parser.h"

#include <fmt/format.h>

namespace vorpane {

// The count reaches limit_figures as text and the maximum as a number. Collection elements are
// reported with the array-element lift constant, so a change to that constant's meaning also
// changes this message.
std::string msg_collection_budget(uint64_t count, uint64_t maximum) {
  return "BUDGET: VBA Collection element limit exceeded " + limit_figures(fmt::format("{}", count), maximum, kLiftMaxArrayElements);
}
std::string msg_collection_item_needs_one(std::string_view name) {
  return fmt::format("Collection '{}' Item requires exactly one index or key", name);
}

std::string msg_range_invalid_address(std::string_view text) { return fmt::format("Range: invalid address '{}'", text); }
std::string msg_member_requires_object(std::string_view member) {
  return fmt::format("Object member '{}' requires an object", member);
}
std::string msg_method_requires_object(std::string_view member) {
  return fmt::format("Object method '{}' requires an object", member);
}
// A member, method or property the object does not model: error 438 naming it.
std::string msg_member_requires_instance(std::string_view member) {
  return fmt::format("'{}': {}", member, kMsgMemberNotSupported);
}
// Gives the same text as msg_member_requires_instance for the same name, so the message alone does
// not tell which of the three functions built it.
std::string msg_method_requires_instance(std::string_view member) {
  return fmt::format("'{}': {}", member, kMsgMemberNotSupported);
}
std::string msg_method_requires_module_instance(std::string_view member) {
  return fmt::format("'{}': {}", member, kMsgMemberNotSupported);
}
std::string msg_workbook_method(std::string_view member) { return member_not_supported_message("Workbook", member); }
std::string msg_worksheet_cells_args(std::string_view member) {
  return fmt::format("Worksheet.{} requires row and column", member);
}
std::string msg_worksheet_range_invalid(std::string_view text) {
  return fmt::format("Worksheet.Range: invalid address '{}'", text);
}
std::string msg_worksheet_method_no_object(std::string_view member) {
  return fmt::format("Worksheet method '{}' does not return an object", member);
}
std::string msg_not_object_array(std::string_view name) { return fmt::format("'{}' is not an object array", name); }
// Both parameters are string views, so swapped arguments still compile: the array's name comes
// first, the required type second.
std::string msg_object_array_requires(std::string_view name, std::string_view type) {
  return fmt::format("Object array '{}' requires '{}'", name, type);
}
std::string msg_worksheet_method(std::string_view member) { return member_not_supported_message("Worksheet", member); }
std::string msg_worksheet_method_args(std::string_view member) {
  return fmt::format("Worksheet.{} expects no arguments", member);
}
std::string msg_range_method_args(std::string_view member) { return fmt::format("Range.{} expects no arguments", member); }
std::string msg_range_named_argument(std::string_view member, std::string_view name) {
  return fmt::format("Range.{}: Named argument not found ({})", member, name);
}
std::string msg_range_argument_count(std::string_view member) {
  return fmt::format("Range.{}: Wrong number of arguments or invalid property assignment", member);
}
std::string msg_range_lines_only(std::string_view member) {
  return fmt::format(
      "Range.{}: only whole rows or columns of the active sheet can be deleted or inserted through a range object",
      member);
}
std::string msg_range_method(std::string_view member) { return member_not_supported_message("Range", member); }
// The index is signed so that a negative one prints as written. Only a count of exactly 1 drops
// the plural: index 3 of one area ends in "(range has 1 area)", while 0 and 2 both give "areas".
std::string msg_areas_index(int64_t index, size_t count) {
  return fmt::format("Areas: index {} out of range (range has {} area{})", index, count, count == 1 ? "" : "s");
}
std::string msg_expected_range(std::string_view label, std::string_view kind) {
  return fmt::format("{}: expected a Range object, got a {} reference", label, kind);
}
// Chooses between two errors by the name alone and never sees the arguments, so for a known member
// the caller must already have found that the call does not fit.
std::string msg_dictionary_method(std::string_view member) {
  // A member the Dictionary has, given the wrong arguments, is error 450; any other is 438.
  static constexpr std::string_view kMembers[] = {"add",   "exists", "item",      "items",       "keys",
                                                  "remove", "removeall", "count", "comparemode", "key"};
  // The comparison is exact and the table is lower case, so the member must arrive in lower case
  // to be recognised. For example, "exists" gives the wrong-arguments text, while "exist" matches
  // nothing and falls through to the unsupported-member text.
  for (std::string_view known : kMembers) {
    if (member == known) {
      return fmt::format("Dictionary.{}: Wrong number of arguments or invalid property assignment", member);
    }
  }
  return member_not_supported_message("Dictionary", member);
}
// Same text as msg_workbook_method for the same member; the two names only separate the call
// sites.
std::string msg_workbook_property(std::string_view member) { return member_not_supported_message("Workbook", member); }

std::string msg_visible_value(std::string_view value_text) {
  return fmt::format("Worksheet.Visible requires xlSheetVisible, xlSheetHidden, or xlSheetVeryHidden; got {}",
                     value_text);
}
std::string msg_worksheet_property_not_writable(std::string_view property) {
  return fmt::format("Worksheet property '{}' is not writable", property);
}
std::string msg_sheet_missing_from_order(std::string_view display) {
  return fmt::format("Sheet '{}' is missing from workbook order", display);
}
std::string msg_activate_hidden(std::string_view display) {
  return fmt::format("Cannot activate hidden worksheet '{}'", display);
}
// Carries no object prefix, unlike the "Range:" and "Worksheet.Range:" texts for an invalid
// address.
std::string msg_with_range_invalid_address(std::string_view text) {
  return fmt::format("Invalid range address '{}'", text);
}
std::string msg_worksheet_property_value(std::string_view property, std::string_view value_text) {
  return fmt::format("Worksheet property '{}' cannot accept {}", property, value_text);
}

// The 1004 is fixed text; only the rejected type number varies.
std::string msg_special_cells_type(int64_t type) {
  return fmt::format("SpecialCells: unsupported cell type {} (Error 1004)", type);
}
std::string msg_special_cells_budget(uint64_t count, uint64_t maximum) {
  return "BUDGET: SpecialCells scan limit exceeded " + limit_figures(fmt::format("{}", count), maximum, kLiftMaxCells);
}

std::string msg_paste_invalid_range(std::string_view text) {
  return fmt::format("Paste error: invalid destination range '{}'", text);
}
std::string msg_paste_invalid_address(std::string_view text) {
  return fmt::format("Paste error: invalid destination address '{}'", text);
}
std::string msg_paste_areas_to_single(uint64_t source_areas) {
  return fmt::format("Paste error: source has {} disjoint areas but the destination is a single area", source_areas);
}
std::string msg_paste_area_count(uint64_t source_areas, uint64_t destination_areas) {
  return fmt::format("Paste error: source has {} areas but destination has {} areas", source_areas,
                     destination_areas);
}
// The four sizes share one type, so a wrong order compiles unnoticed: source rows and columns,
// then destination rows and columns. Area 2 with 3, 1, 1, 3 reads "area 2 shape mismatch (source
// 3x1, destination 1x3)". The area number is printed as given, so the caller decides where
// counting starts.
std::string msg_paste_area_shape(uint64_t area, uint64_t src_rows, uint64_t src_cols, uint64_t dst_rows,
                                 uint64_t dst_cols) {
  return fmt::format("Paste error: area {} shape mismatch (source {}x{}, destination {}x{})", area, src_rows,
                     src_cols, dst_rows, dst_cols);
}
// The form without an area number, with the sizes in the same order as in msg_paste_area_shape.
std::string msg_paste_shape(uint64_t src_rows, uint64_t src_cols, uint64_t dst_rows, uint64_t dst_cols) {
  return fmt::format("Paste error: shape mismatch (source {}x{}, destination {}x{})", src_rows, src_cols, dst_rows,
                     dst_cols);
}
std::string msg_copy_invalid_source(std::string_view text) {
  return fmt::format("RangeCopy: invalid source range '{}'", text);
}

}  // namespace vorpane
