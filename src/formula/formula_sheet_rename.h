// Rewriting the sheet qualifiers of formula text when sheets are renamed: one rename at a time for
// the stored formulas, or a whole map of renames for formula text found in package parts at save
// time. Only qualifier spans change, and the new name is written the way the parser reads it back.
#pragma once

#include "formula/formula_rewrite.h"
#include "types/result.h"
#include "workbook/sheet_key.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

// Old sheet key (lower-cased name) -> new name as it is to be written; the model's pending renames
// are held in this form.
using SheetRenameMap = TextMap<std::string>;

// Every qualifier naming the sheet keyed `old_key` replaced by the quoted new name. Returns the new
// body (no "=", no surrounding white space), nothing when no qualifier names the old sheet, or the
// parser's message when the text does not parse. Unqualified references never change.
Result<std::optional<std::string>> rewrite_formula_sheet_rename(std::string_view text, std::string_view old_key,
                                                               std::string_view new_name);

// Every qualifier whose lower-cased name is a key of the map gets that key's new name, each looked up
// once by the name it had, so chained and swapped renames come out right. Text that does not parse
// is read as a comma-separated list of plain references (the form of multi-area chart and name
// formulas); text that is neither is Refused when it mentions an old name and Unchanged otherwise.
FormulaRewriteOutcome rewrite_formula_sheet_renames(std::string_view text, const SheetRenameMap& renames);

// Any stored formula text through the renames: as rewrite_formula_sheet_renames, and a text that is
// neither a formula nor a list of references as rewrite_unread_formula_sheet_renames below. The new
// body, or nothing when no qualifier changed.
std::optional<std::string> rewrite_stored_formula_sheet_renames(std::string_view text, const SheetRenameMap& renames);

// Every reference whose lower-cased qualifier is in `deleted_keys` replaced whole (qualifier and
// address) by "#REF!", as a workbook does when the sheet a reference names is deleted. Text that
// does not parse is read as a comma-separated list of plain references like above; text that is
// neither comes back Refused when it mentions a deleted name (the caller keeps it as it stands) and
// Unchanged otherwise.
FormulaRewriteOutcome rewrite_formula_deleted_sheets(std::string_view text, const SheetKeySet& deleted_keys);

// Any stored formula text through the deletions: as rewrite_formula_deleted_sheets, and a text that
// is neither a formula nor a list of references as rewrite_unread_formula_deleted_sheets below. The
// new body, or nothing when no reference changed.
std::optional<std::string> rewrite_stored_formula_deleted_sheets(std::string_view text,
                                                                 const SheetKeySet& deleted_keys);

// One reference found by scanning formula text the parser does not read: a sheet qualifier and its
// '!' (when `sheet` is set), then an address of letters, digits, '$' and ':' (or "#REF!" after a
// qualifier). Positions count characters. The address is not checked: it may not read as one.
struct UnreadReference {
  std::optional<std::string> sheet;  // the qualifier's sheet name, quotes undone
  uint32_t start = 0;                // where the reference begins (its qualifier when it has one)
  uint32_t address_start = 0;        // just past the '!' (== start when unqualified)
  uint32_t end = 0;                  // just past the address
  std::string_view address;          // the address as written
};

// The references of the text in order, found outside double-quoted texts and brackets (table
// columns, another workbook's index) where a reference can begin: not right after a letter, digit,
// '_', '.', '#', ':', '!', '\\' or ']'. An unqualified one is a run of address characters followed by
// none of '(', '!', '[', '.', '_', '\\' (a function, a name, a table).
std::vector<UnreadReference> find_unread_references(std::string_view text);

// The same two edits for text the formula parser does not read at all (a defined name kept as its
// file wrote it, such as OFFSET(Data!$A$1,0,0,COUNTA(Data!$A:$A),1)): the sheet qualifiers are
// those of find_unread_references. Unchanged when no qualifier names an edited sheet.
FormulaRewriteOutcome rewrite_unread_formula_sheet_renames(std::string_view text, const SheetRenameMap& renames);
FormulaRewriteOutcome rewrite_unread_formula_deleted_sheets(std::string_view text, const SheetKeySet& deleted_keys);

}  // namespace vorpane
