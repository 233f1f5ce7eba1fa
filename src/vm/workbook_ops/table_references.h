// Structured references to tables (Sales[Qty], Sales[#Data], Sales[@[Qty]:[Price]],
// Sales[[#Headers],[#Data],[Qty]], [@Qty] inside the table, ...) as the recalculation uses them:
// each reference text a formula or a defined name holds maps to an internal name, a row template
// (the current-row forms, and the forms written without the table's name, which apply within the
// table's rows only) or #REF! (a part the table lacks, as #Totals without a totals row); each
// internal name and template maps to the range text of its rectangle, and so does each table's own
// name (its data rows).
//
// Only the texts that some formula actually contains are resolved, against the table records, and
// entered: a table of n columns answers to far too many texts to list. A reference naming a
// column the table lacks gets no entry and is left as written.
#pragma once

#include "formula/defined_name_scope.h"
#include "formula/structured_refs.h"
#include "workbook/workbook_state.h"

namespace vorpane {

struct TableReferenceMaps {
  StructuredReferenceMap references;  // ASCII-lower-cased reference text -> internal name, row template or #REF!
  NameMap ranges;                     // internal name, row template or table name -> range text
};

// Tables are visited in tab order, each sheet's in list order, each by its name and then its
// display name; a later registration of the same reference text wins, except for the forms without
// a table name, which two tables of one sheet writing the same text leave unresolved. Internal
// names are single plain names, lower-cased, distinct for every table, column range and set of
// parts. Range texts carry the sheet key as a qualifier the formula parser reads back
// ('my data'!B4:B10). Reads the tables, the formula texts and the defined names only; cannot fail.
TableReferenceMaps table_reference_map(const WorkbookState& wb);

// The references with each internal name replaced by its range text (row templates and #REF! as
// they are): for a text read without the names, a defined name's or the dependency report's.
StructuredReferenceMap table_reference_ranges(const TableReferenceMaps& maps);

}  // namespace vorpane
