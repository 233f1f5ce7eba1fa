// Declarations inside procedures: the five Dim kinds and Static. A declaration runs when control
// reaches it; what running it again does depends on the kind (a plain Dim keeps the value, an
// array Dim makes a fresh array).
#pragma once

#include "parser/stmt.h"
#include "types/result.h"
#include "vm/engine/symbols.h"

#include <vector>

namespace vorpane {

struct VmState;
class ModuleCode;

// The statement handlers (stmt_table.cpp).
Result<void> exec_dim_variant(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_dim_array(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_dim_typed(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_dim_new(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_dim_typed_array(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_static_declare(VmState& state, const ModuleCode& code, const Stmt& stmt);
Result<void> exec_const_declare(VmState& state, const ModuleCode& code, const Stmt& stmt);

// Records what a Dim statement (a Sequence's in order) declares about its names, without touching
// their values: a built-in scalar type of the variable or of its elements, or the user-defined Type
// of a record or record array. Any other declaration leaves the name undeclared.
void declare_variable_types(VmState& state, const ModuleCode& code, const Stmt& stmt);

// The names a Dim statement declares (a Sequence's in order); none for any other statement.
std::vector<Symbol> declared_names(VmState& state, const ModuleCode& code, const Stmt& stmt);

// Static: brings back the values saved for the running procedure; when any name has none, runs
// the declaration and saves what it made. Each name joins the running call's Static list, whose
// values the call saves when it returns.
Result<void> restore_static_values(VmState& state, const ModuleCode& code, const Stmt& declaration);

}  // namespace vorpane
