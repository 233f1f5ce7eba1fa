// The workbook part ("xl/workbook.xml": the sheet list, the date system, the defined names) and its
// relationships part ("xl/_rels/workbook.xml.rels": where each sheet's cells are), with the strict
// checks of the sheet list and the resolution of relationship targets to part names.
//
// Elements are recognised by local name ("x:sheet" is a sheet); an attribute is the first one whose
// qualified or local name matches ("r:id" answers for "id").
#pragma once

#include "types/result.h"

#include "formula/sheet_bands.h"
#include "types/flat_map.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

// Every sheet takes a band of the recalculation's cell space, so a workbook holds no more sheets
// than the bands that space places (the cached sheets of its external links take bands too).
inline constexpr size_t kMaxSheets = kMaxSheetBands;
inline constexpr size_t kMaxSheetNameChars = 31;
// The characters a sheet name may not hold.
inline constexpr std::string_view kForbiddenSheetNameChars = "*/:?[\\]";
inline constexpr size_t kMaxDefinedNames = 100'000;
inline constexpr size_t kMaxDefinedNameFormulaBytes = 1'048'576;

// One sheet element of the workbook part; the list of them, in document order, is the sheet order.
struct SheetEntry {
  std::string name;
  std::string rel_id;
  std::optional<std::string> sheet_id;  // as written
  std::optional<std::string> state;     // as written
  friend bool operator==(const SheetEntry&, const SheetEntry&) = default;
};

// One definedName element.
struct DefinedNameEntry {
  std::string name;
  std::optional<uint64_t> local_sheet_id;  // 0-based index into the sheet list
  std::string formula;                     // the element's text, as is
  friend bool operator==(const DefinedNameEntry&, const DefinedNameEntry&) = default;
};

// Relationship Id -> Target. Lookups only: its iteration order is not defined.
using RelationshipMap = FlatMap<std::string, std::string>;

inline constexpr char kMsgSheetMissingName[] = "worksheet is missing its name attribute";
inline constexpr char kMsgSheetMissingRelId[] = "worksheet is missing its relationship id";
inline constexpr char kMsgWorksheetNameEmpty[] = "worksheet name must not be empty";
inline constexpr char kMsgSheetRelIdEmpty[] = "worksheet relationship id must not be empty";
inline constexpr char kMsgInvalidLocalSheetId[] = "invalid defined-name localSheetId";
// The templates with placeholders.
std::string msg_sheet_name_too_long(std::string_view name);
std::string msg_sheet_name_forbidden_char(std::string_view name);
std::string msg_duplicate_sheet_name(std::string_view name);
std::string msg_duplicate_sheet_rel(std::string_view rel_id);
std::string msg_invalid_sheet_id(std::string_view sheet_id);
std::string msg_duplicate_sheet_id(std::string_view sheet_id);
std::string msg_invalid_sheet_state(std::string_view state);
std::string msg_too_many_sheets(size_t count);
std::string msg_external_worksheet_target(std::string_view target);
std::string msg_duplicate_worksheet_rel_id(std::string_view id);
std::string msg_worksheet_target_escapes(std::string_view target);
std::string msg_worksheet_target_empty(std::string_view target);
std::string msg_defined_name_formula_too_large();
std::string msg_defined_names_too_many();

// The structural test of every sheet element: self-closing, with a name and a relationship id.
Result<void> check_sheet_elements(std::string_view workbook_text);
std::vector<SheetEntry> parse_workbook_sheet_entries(std::string_view workbook_text);
Result<void> validate_sheet_entries(const std::vector<SheetEntry>& entries);
Result<void> check_sheet_count(size_t count);

// The first workbookPr element's date1904 attribute ("true", "TRUE" or "1"); false without one.
bool read_workbook_date1904(std::string_view workbook_text);

// The worksheet relationships (Type ending "/worksheet"), refusing external targets and duplicate Ids.
Result<RelationshipMap> parse_workbook_relationships(std::string_view rels_text);
// A worksheet Target to its part name: rooted targets from the package root, others from the
// workbook's folder (`base_dir`, "xl/" in nearly every package).
Result<std::string> resolve_worksheet_target(std::string_view target, std::string_view base_dir = "xl/");
// A Target relative to the base folder of its relationships part (rooted ones from the package
// root), normalised. Never fails.
std::string join_relationship_target(std::string_view base_dir, std::string_view target);
// Every relationship whose Type ends with the suffix; a later Id replaces an earlier one.
RelationshipMap relationships_by_type_suffix(std::string_view rels_text, std::string_view suffix);
bool has_external_link_relationship(std::string_view rels_text);
// Fails when the workbook relationship `rel_id` of the sheet `sheet_name` is a chart sheet, dialog
// sheet or macro sheet, none of which is loaded: "workbook holds a chart sheet, which is not
// supported: 'Chart1'" (the kind and the sheet's name). Succeeds for anything else.
Result<void> check_sheet_kind(std::string_view rels_text, std::string_view sheet_name, std::string_view rel_id);

// The definedName elements in document order, within the count and formula-size limits.
Result<std::vector<DefinedNameEntry>> parse_defined_names(std::string_view workbook_text);

}  // namespace vorpane
