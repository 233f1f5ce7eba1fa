// Structured references to tables (Sales[Qty], Sales[@Qty], ...) turned into plain formula text
// before a formula is parsed: the parser knows no table syntax.
//
// The map comes from the workbook's tables: structured-reference text (matched without regard to
// ASCII letter case) to its replacement, either plain text (Sheet1!$C$2:$C$10, or a name that
// resolves later) or a row template "@sheet:{sheet};rows:{first}-{last}|{target}" that applies
// only to formulas on that sheet within those rows, with every "{row}" in the target standing for
// the formula's own row (anywhere else it stands for #VALUE!).
#pragma once

#include "workbook/sheet_key.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

using StructuredReferenceMap = TextMap<std::string>;

inline constexpr std::string_view kRowTemplatePrefix = "@sheet:";

// The keys of a map, longest first (equal lengths by their bytes), with their ASCII-lower-cased
// forms: what expanding needs, prepared once for many formulas.
struct StructuredReferenceList {
  struct Entry {
    std::string lower_key;
    const std::string* replacement;  // points into the map the list was made from
  };
  std::vector<Entry> entries;
};
StructuredReferenceList prepare_structured_references(const StructuredReferenceMap& map);

// The formula text with every applicable structured reference replaced. A match is kept as written
// when an ASCII letter, digit or '_' touches it on either side, or when it lies inside a string
// literal (an odd number of '"' before it). Never fails; the text comes back unchanged when
// nothing applies.
std::string expand_structured_references(std::string_view text, std::string_view sheet_key, uint32_t row,
                                         const StructuredReferenceMap& map);
std::string expand_structured_references(std::string_view text, std::string_view sheet_key, uint32_t row,
                                         const StructuredReferenceList& list);

// The first table reference a formula text holds outside its string literals, with the table name
// before it when one is written (Sales[Qty], [@Qty], Sales[[#Bad]]), as written; empty when none.
// `readable` tells whether its brackets are a form that is read at all. A loaded formula holding
// one is judged on its expanded text, and a reference left after expansion is named by it.
struct TableReferenceText {
  std::string_view text;
  bool readable = false;
};
TableReferenceText first_table_reference(std::string_view text);

// Why a formula whose expanded text still holds `reference` does not compute.
std::string unresolved_table_reference_reason(const TableReferenceText& reference);

// The formula text with every table name that `renames` holds, keyed by its ASCII-lower-cased form,
// replaced by the new name: written before a '[' (Sales[Qty], Sales[[#This Row],[Qty]]) or alone
// (=SUM(Sales), the table's data). Names inside string literals, quoted sheet names and brackets
// stay, and so do functions, sheet qualifiers and a sheet's own names (Sheet1!Sales). Nothing when
// no name is replaced.
std::optional<std::string> rename_table_references(std::string_view text, const TextMap<std::string>& renames);

}  // namespace vorpane
