// The workbook's defined names as a save writes them back: the source workbook part's definedNames
// element, carried whenever one of its names still has a place, with each name following the sheets
// and cells it named since the workbook was loaded.
#pragma once

#include "formula/formula_sheet_rename.h"
#include "reader/workbook_part.h"
#include "types/result.h"
#include "vm/vm_state.h"
#include "workbook/sheet_key.h"
#include "workbook/workbook_state.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorpane {

// What the rebuild reads of the workbook as it is now, beside the source text. Borrowed: the maps
// must outlive the call.
struct DefinedNamesContext {
  // The sheet elements of the source workbook part, in order: a name's localSheetId indexes this
  // list, and a source sheet is found again through its sheetId (by its name when it has none).
  std::span<const SheetEntry> source_sheets;
  std::span<const SheetKey> sheet_order;
  const PerSheet<SheetInfo>& sheet_info;
  // The model's names: workbook-level, and sheet-local by sheet key; keys with A-Z lower-cased.
  const TextMap<std::string>& workbook_names;
  const PerSheet<TextMap<std::string>>& sheet_names;
  // Pending renames: the key a sheet was loaded under -> its current name.
  const SheetRenameMap& sheet_renames;
  // A sheet was renamed, moved or deleted, or rows or columns were edited, since load.
  bool structure_changed = false;
  // Every sheet's row and column edits since load, by current sheet key; none for no edits.
  const PerSheet<std::vector<LineEdit>>* line_edits = nullptr;
  // The workbook's links are dropped (the external-links policy drop): a name whose formula refers
  // to another workbook ([1]Data!A1) is left out, as its link is.
  bool drop_external_links = false;
  // The number each listed link has in the saved file, 0 for a link the save leaves out (its part
  // could not be read); empty when the save keeps every link. A name referring to a link left out is
  // left out with it; the references to the links after it are renumbered.
  std::span<const uint32_t> saved_link_numbers = {};
};

// The definedNames element to write for the source element `defined_names_element` (its outer
// text), or none when no definedName is left.
//
// With no structural change, no pending rename and every source sheet at its old position, the
// element is returned byte for byte. Otherwise it is rebuilt as "<definedNames>...</definedNames>"
// from its definedName elements:
// - a name scoped to a source sheet that no longer exists is left out; the localSheetId of the
//   others becomes their sheet's current position;
// - the formula is the model's text for the name when the model holds one that differs from the
//   source's (references to a deleted sheet written as #REF!); otherwise the source text with every
//   reference to a deleted sheet written as #REF!, the pending renames applied and, for a name the
//   model does not hold, the row and column edits of `line_edits` replayed on its references in one
//   pass (rewrite_stored_formula_through_edits: a formula the parser does not read has its
//   references found in the text); a formula with nothing to change is kept as it stands;
// - a name that refers to another workbook is left out when the links are dropped, or when the
//   link it refers to is left out, and follows the renumbering of the links kept;
// - nothing else of the element changes. Names the model gained at run time are not written.
// The replay of the edits, which follows the names' length and the count of edits, is charged to
// the thread's work meter: a deadline or a cancellation fails the rebuild with the meter's message.
Result<std::optional<std::string>> defined_names_chunk(std::string_view defined_names_element,
                                                       const DefinedNamesContext& context);

// The same for a loaded workbook: the first definedNames element of `source_workbook_text` (the
// source workbook part), rebuilt against the state, with the links renumbered as
// `saved_link_numbers` says (see DefinedNamesContext). None when the text has no such element.
Result<std::optional<std::string>> defined_names_chunk(const VmState& state, std::string_view source_workbook_text,
                                                       std::span<const uint32_t> saved_link_numbers = {});

// The names of a definedNames element as a load reads them back. A save writes no name its own load
// would refuse: the failure names the first name whose formula grew past what a file holds.
Result<std::vector<DefinedNameEntry>> defined_names_read_back(std::string_view defined_names_element);

// Every defined name a save of the workbook as .xlsx would write now, in the order written: the
// source file's names rebuilt against the state as above, then the names the model gained (see
// with_runtime_defined_names). A sheet's own name carries its sheet's position in the tab order;
// formulas are given without the file format's function prefixes. The source workbook part is read
// from disk; a source that cannot be read counts as one without names. Fails when the work meter
// stops the rebuild, and when the names would not read back (a name grown past what a file holds).
Result<std::vector<DefinedNameEntry>> saved_defined_names(const VmState& state);

// The same names as (name, formula) for Vm.defined_names: a workbook-level name by its name, a
// sheet's own name as "Sheet!Name" (the sheet's display name quoted as a formula quotes it).
Result<std::vector<std::pair<std::string, std::string>>> current_defined_names(const VmState& state);

}  // namespace vorpane
