// Structured references to tables (Sales[Qty], Sales[#Data], Sales[@Qty],
// Sales[[#Headers],[Qty]:[Price]], ...) as the recalculation uses them: each recognised reference
// text maps to an internal name, or to a row template for the current-row forms, and each internal
// name (and template) maps to the range text of its rectangle.
//
// A table of n columns answers to 4 + 7n + 5n(n-1)/2 reference texts per name, far too many to
// list for a wide table; only the texts that some stored formula actually contains (a table name
// followed by a bracketed part) are resolved, against the table records, and entered. A workbook
// whose formulas use no structured reference gets two empty maps whatever its tables' widths.
#pragma once

#include "formula/defined_name_scope.h"
#include "formula/structured_refs.h"
#include "workbook/workbook_state.h"

namespace vorpane {

struct TableReferenceMaps {
  StructuredReferenceMap references;  // ASCII-lower-cased reference text -> internal name or row template
  NameMap ranges;                     // internal name or row template -> range text
};

// Tables are visited in tab order, each sheet's in list order, each by its name and then its
// display name; a later registration of the same reference text wins. Internal names are single
// plain names, lower-cased, distinct for every table, column, column pair and form. Range texts
// carry the sheet key as a qualifier the formula parser reads back ('my data'!B4:B10). Reads the
// tables and the formula texts only; cannot fail.
TableReferenceMaps table_reference_map(const WorkbookState& wb);

}  // namespace vorpane
