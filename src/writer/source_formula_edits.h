// Formula texts a save carries as the source file wrote them (defined names the model does not hold,
// the links of form controls and of shapes) following what happened to the sheets since the load:
// a reference to a deleted sheet becomes #REF!, a renamed sheet is named by its new name, and the
// row and column edits of each sheet move the references to it in the order they were made.
#pragma once

#include "formula/formula_rewrite.h"
#include "formula/formula_sheet_rename.h"
#include "reader/workbook_part.h"
#include "types/result.h"
#include "workbook/sheet_key.h"
#include "workbook/workbook_state.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

// Where the sheets of the source stand now, and the names by which formulas call the ones that are
// gone.
struct SourceSheetMap {
  std::vector<std::optional<size_t>> positions;  // per source sheet: 0-based position now
  SheetKeySet deleted_source_keys;               // gone sheets by their source names
  SheetKeySet deleted_current_keys;              // gone sheets by the last names the model gave them
  bool moved = false;                            // some source sheet is gone or not where it was
};

// The source sheets (the sheet elements of the source workbook part, in order) found again in the
// workbook as it is: through their sheetId, by their name (renamed or not) when they have none.
SourceSheetMap map_source_sheets(std::span<const SheetEntry> source_sheets, std::span<const SheetKey> sheet_order,
                                 const PerSheet<SheetInfo>& sheet_info, const SheetRenameMap& sheet_renames);

// Every sheet's logged row and column edits as the rewriters take them, sorted by sheet key.
struct LoggedEdits {
  std::vector<std::vector<AxisEdit>> edits;
  std::vector<SheetAxisEdits> sheets;
};
LoggedEdits logged_edits(const PerSheet<std::vector<LineEdit>>* line_edits);

// The source formula `text` with references to deleted sheets as #REF!, the renames applied, then
// every sheet's row and column edits in `line_edits` replayed on the references to it in one pass
// (an unqualified reference names the sheet `own_key`; edits of different sheets touch different
// references). A text that may carry the file format's function prefixes is rewritten without them
// and gets them back. Nothing when no reference changes. A formula the parser does not read has its
// references found in the text. Fails only when the work meter stops the replay.
Result<std::optional<std::string>> rewrite_source_formula(std::string_view text, const SourceSheetMap& sheets,
                                                          const SheetRenameMap& renames, std::string_view own_key,
                                                          std::span<const SheetAxisEdits> line_edits);

// What the formula texts of a loaded workbook's kept parts follow at a save: its sheets mapped from
// the source workbook part, its pending renames and its logged edits. Borrows the workbook.
struct SourceFormulaEdits {
  SourceSheetMap sheets;
  const SheetRenameMap* renames = nullptr;
  LoggedEdits edits;
  // Some sheet was deleted or renamed, or had rows or columns edited, since the load.
  bool any() const { return !sheets.deleted_source_keys.empty() || !renames->empty() || !edits.sheets.empty(); }
};
SourceFormulaEdits source_formula_edits(const WorkbookState& wb, std::string_view source_workbook_text);

// The same rewrite for one formula of a part owned by the sheet `own_key` (its current key): the
// text as the part holds it, a leading '=' kept.
Result<std::optional<std::string>> part_formula_through_edits(std::string_view formula, std::string_view own_key,
                                                              const SourceFormulaEdits& edits);

}  // namespace vorpane
