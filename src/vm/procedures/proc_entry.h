// A procedure as the VM's tables hold it: a shared, read-only reference to its record inside the
// installed module, with its names already interned. A call holds its entry for its duration, so
// the module it points into stays alive even if another module is installed meanwhile.
#pragma once

#include "parser/module.h"
#include "vm/engine/declared_types.h"
#include "vm/engine/module_code.h"
#include "vm/engine/scalar_type.h"
#include "vm/procedures/argument_binding.h"

#include <memory>
#include <optional>
#include <vector>

namespace vorpane {

struct FrameCode;

struct ProcEntry {
  // Unique to the entry among all entries ever made: what a call site's argument plan was made
  // for is told apart from an entry made later at the same address.
  uint64_t serial = 0;
  std::shared_ptr<const ModuleCode> code;
  const Procedure* proc = nullptr;                // every procedure kind is a Procedure
  const FunctionProcedure* function = nullptr;    // Functions and Properties: the return type
  Symbol name = kNoSymbol;
  ScalarType result_type = ScalarType::None;      // a Function's or Property Get's built-in return type
  // Declared As a type that is no built-in one: a user-defined Type (a record result) or a class,
  // told apart when a call opens its result slot.
  bool named_result_type = false;
  std::vector<Symbol> params;                     // parallel to proc->param_names
  // Parallel to params: the declaration each parameter's built-in type gives it in the body
  // (parameter_declaration), so that later stores convert as into a Dim'd variable.
  std::vector<DeclaredType> param_declarations;
  // Parallel to params: what each parameter's written type converts a value passed to it into.
  std::vector<BoundaryType> param_boundaries;
  // The argument counts a call is checked against, counted once.
  ParameterCounts param_counts;
  // Whether a call binds its arguments as objects (takes_object_route): never, always (a
  // parameter declared As Range, Object, Collection...), or when a parameter's type names a class
  // installed by the time of the call (a type no built-in one has, looked up per call because a
  // class module may be installed after the procedure).
  enum class ObjectParams : uint8_t { None, Always, IfClass };
  ObjectParams object_params = ObjectParams::None;
  Symbol module = kNoSymbol;                      // the procedure's module name, lower-cased
  // The Option Compare mode of the procedure's module, which a call makes the running one (when
  // the module has a name): worked out here, not looked up on every call.
  uint8_t compare_mode = 0;
  // The body's own variables, which every call sets aside from its caller: the names its Dim and
  // Static statements declare, the names it assigns that are not module-level variables or
  // constants of its module, and the names it reads that nothing outside it declares (its implicit
  // variables), parameters and the procedure's own name excluded, each once.
  std::vector<Symbol> locals;
  // The parameters, then the locals, then the module-level variables and constants the body uses
  // (which a caller's variable of the same name must not hide): every name a call sets aside from
  // its caller. The caller's variables stay reachable there (caller_binding) while the call runs,
  // so an argument bound by reference reaches the caller's variable even where a parameter has the
  // same name.
  std::vector<Symbol> frame_names;
  // The body reads and writes nothing but its parameters, its own variables and its result, and
  // runs no other code (assignments, Ifs and Dims over literals and operators only): no statement
  // of a call can reach a caller's variable except through the parameter bound to it.
  bool self_contained = false;
  // The body compiled into frame slots (frame_code.h), when it takes only the forms a frame holds:
  // a call then runs it without setting the caller's names aside. Null for any other procedure.
  std::shared_ptr<const FrameCode> frame_code;

  // Whether a call's result slot is opened (open_typed_result) before the body runs.
  [[nodiscard]] bool typed_result() const noexcept { return result_type != ScalarType::None || named_result_type; }
};

using ProcHandle = std::shared_ptr<const ProcEntry>;

struct VmState;

// The result slot of a call of a Function (Property Get) with a built-in return type, when its
// body starts: the slot holds the type's default and every store into it converts to the type,
// so an unassigned result is the default and an assigned one has the type. Gives the declaration
// the name had, for close_typed_result to put back when the body is done. A result declared As a
// user-defined Type starts as the Type's default record, so that `F.x = 1` in the body stores into
// its field; one declared As a class is left as it was.
DeclaredType open_typed_result(VmState& state, const ProcEntry& proc);
void close_typed_result(VmState& state, const ProcEntry& proc, DeclaredType saved);
// The result slot of a Function (Property Get) without a declared type: Empty, bound as the
// procedure's own variable from the start, as a typed result's default is. Inside the body the
// name is the result, whatever a module variable, constant or field of that name holds, and the
// first store is an ordinary store into a local.
void open_variant_result(VmState& state, const ProcEntry& proc);

// An entry for a record of `code`'s module.
ProcHandle make_proc_entry(const std::shared_ptr<const ModuleCode>& code, const Procedure& proc,
                           const FunctionProcedure* function, SymbolTable& symbols);

}  // namespace vorpane
