// What the checks before a run read out of a procedure body: the expressions each statement holds
// (not those of its nested statement lists), the names the body declares or assigns, and the
// labels it defines.
#pragma once

#include "parser/stmt.h"
#include "workbook/sheet_key.h"

#include <string>
#include <vector>

namespace vorpane {

class ModuleCode;

// The expressions stored in the statement itself, in the order of its fields: values, positions,
// indexes, subscripts, bounds, loop limits, conditions, Case tests, arguments, the index and
// argument expressions inside its object expression; a Static declaration's and a Sequence's
// inner statements' too. Appends to `out`.
void statement_expressions(const ModuleCode& code, const Stmt& stmt, std::vector<ExprId>& out);

// The nested statement lists of a statement, in the order they are checked.
std::vector<StmtBlock> nested_blocks(const ModuleCode& code, const Stmt& stmt);

// Names the body declares or assigns, entering nested lists (Dim kinds, assignments, loop
// variables, With variables, Static declarations, the Dims of a Sequence).
void collect_body_declarations(const ModuleCode& code, StmtBlock body, TextSet& out);

// Every label of the body, nested lists included.
void collect_label_names(const ModuleCode& code, StmtBlock body, TextSet& out);

}  // namespace vorpane
