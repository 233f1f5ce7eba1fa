// The protocol every call of a user procedure follows: call-depth budget, parameters bound into the
// local maps and the callee's own variables set aside from the caller's, a call frame, trace events, the body run
// statement by statement with GoTo labels and On Error GoTo handlers, then everything popped again,
// the caller's bindings given back and ByRef arguments written back.
#pragma once

#include "parser/stmt.h"
#include "types/object_ref.h"
#include "types/result.h"
#include "types/value.h"
#include "vm/engine/call_frame.h"
#include "vm/engine/source_span.h"
#include "vm/engine/symbols.h"
#include "vm/engine/variables.h"
#include "vm/run_state.h"

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vorpane {

struct VmState;
class ModuleCode;
struct ProcEntry;

// Runs a Sub with arguments already evaluated, converted and in parameter order (moved out of
// `args`). `bindings` holds the by-reference bindings of the call, one per parameter bound so, in
// parameter order (a parameter without one is passed by value); they become the call's binding
// map as they are, and are written back at return (the list is the call's: it is left empty, its
// storage kept for a later call). `omitted` lists the parameters whose default was used (copied). Fails with the call depth budget message (msg_call_depth_budget) before
// anything is pushed, with a value budget message of an argument, with the body's failure,
// or with a write-back failure (which replaces the body's).
Result<void> call_sub(VmState& state, const ProcEntry& sub, std::span<Value> args, std::vector<ByRefBinding>& bindings,
                      std::span<const Symbol> omitted);
// The same with a list of bindings the caller keeps (copied for the call).
inline Result<void> call_sub(VmState& state, const ProcEntry& sub, std::span<Value> args,
                             const std::vector<ByRefBinding>& bindings, std::span<const Symbol> omitted) {
  std::vector<ByRefBinding> own = bindings;
  return call_sub(state, sub, args, own, omitted);
}

// The same protocol for a module Function: the local named like the Function is its result slot
// (set aside from the caller for the call and put back after), the body consumes Exit Function
// too, trace details read "Function {}". The result is the slot's last value, Empty when the body
// never assigned it.
Result<Value> call_function_with_values(VmState& state, const ProcEntry& function, std::span<Value> args,
                                        std::vector<ByRefBinding>& bindings, std::span<const Symbol> omitted);

// call_sub with no ByRef targets and nothing omitted: the entry Sub of a run, class Subs run by
// name, the project loader.
Result<void> invoke_sub(VmState& state, const ProcEntry& sub, std::vector<Value> args);
// The entry Sub of a run started by the host: invoke_sub without arguments, except that the Sub's
// own variables are not set aside (it has no caller): they stay in the local maps after it returns,
// where the host reads them.
Result<void> invoke_entry_sub(VmState& state, const ProcEntry& sub);

// Pushes the call's frame (the one last used at that depth, with its lists' storage) and names it.
// Every call pushes its frame before it sets aside its own variables (the frame holds where they
// begin) and before it fills the frame's lists.
CallFrame& push_call_frame(VmState& state, const ProcEntry& proc);
// Saves the Static variables the call declared (save_static_values) and pops its frame.
void pop_call_frame(VmState& state, const ProcEntry& proc);
// Before a call: the Static variables the caller's Static statements declared, kept where the
// callee finds them (push_call_frame does it; a call run on frames, which pushes none, does too).
void keep_caller_statics(VmState& state);
// After a call, once the caller's own variables are back: the caller's Static variables read back
// from where push_call_frame kept them, since the callee may have been the same procedure and
// changed them. Runs before a ByRef write-back, which may store into one of them.
void reload_caller_statics(VmState& state);

// The call-depth budget: fails when the frames already reach max_call_depth, or when the thread's
// stack has too little room left for another call (whatever the budget; kMsgNotEnoughStack when
// not even the first call fits).
Result<void> check_call_depth(const VmState& state);

// The running module and compare mode of the caller, set aside while a procedure of another module
// runs: the callee's module becomes current, and its module's compare mode (kept in its entry).
struct ModuleScope {
  Symbol module = kNoSymbol;
  uint8_t compare_mode = 0;
};
ModuleScope enter_procedure_module(VmState& state, const ProcEntry& proc);
void leave_procedure_module(VmState& state, ModuleScope caller);

// A Static procedure's call (a no-op for any other): every local starts as the last call left it
// (a Dim met then keeps what the name holds) and is listed to be kept again at the call's end.
// Runs after the call's frame is pushed.
void restore_static_locals(VmState& state, const ProcEntry& proc);
// Saves each variable a Static statement declared during the call under (procedure, name).
void save_static_values(VmState& state, std::string_view procedure, const std::vector<Symbol>& names);

// Records the "entry", "exit" or "failure" trace event of a call with the detail "{what} {name}".
void trace_procedure(VmState& state, std::string_view kind, std::optional<SourceSpan> span, std::string_view what,
                     const ProcEntry& proc);

// Replaces the top frame's handler; does nothing without a frame. Inside a running error handler
// the new handler is also the one a Resume leaves armed.
void set_top_frame_error_handler(CallStack& stack, OnErrorHandler handler);

// How a taken On Error GoTo handler ended: with a Resume statement (which one, and its label), or
// with the end of its procedure (run off the end, or Exit, whose exit is then pending).
// Jumped: the handler's label is inside a block, whose runner takes the pending jump.
enum class HandlerEnd : uint8_t { Resumed, ProcedureEnded, Jumped };
struct HandlerOutcome {
  HandlerEnd end = HandlerEnd::ProcedureEnded;
  ResumeKind resume = ResumeKind::Next;
  std::string label;  // ResumeKind::Label
};
// Takes the failure `message` with the top frame's armed On Error GoTo handler: disarms it, records
// the failure in Err and runs the handler code from its label among `entries` (the frame's
// top-level statements) until a Resume ends it (which arms the handler again) or the procedure
// ends. The caller, which ran the failing statement, then goes on where the Resume says. Fails with
// "On Error GoTo: label '{}' not found", or with a failure of the handler code.
Result<HandlerOutcome> run_error_handler(VmState& state, const ModuleCode& code, std::span<const StmtEntry> entries,
                                         std::string_view message);

// The procedure body runner: walks the body's top-level statements through the statement step,
// taking a pending GoTo label between two of them ("GoTo: label '{}' not found"). An armed On
// Error GoTo handler of the top frame takes a failure where the failing statement ran (the
// statement step runs it); a failure that reaches the runner with the handler armed (the
// instruction budget's, or one in handler code that armed it again) is taken here (unless strict
// resolution is on, or the failure is a "TIMEOUT:" or "CANCELED:" one, which ends the run). The
// statement step polls the deadline and cancellation on every 256th statement, so a loop made of
// jumps stops in time as a loop statement does.
// Ends with success when the last statement is done or an exit is pending (which it leaves set).
Result<void> run_procedure_body(VmState& state, const ModuleCode& code, StmtBlock body);

// Which pending exits a body consumes.
enum class ExitsCleared : uint8_t {
  Sub,             // Sub, Property Let and Property Set bodies
  SubOrFunction,   // Function bodies
  Function,        // Property Get bodies: Exit Sub stays pending for the caller
};
// run_procedure_body, then clears the pending exits the body consumes.
Result<void> run_block_from_label(VmState& state, const ModuleCode& code, StmtBlock body, ExitsCleared clears);

// The final local values (objects) of the parameters a ByRef write-back reaches (those with a
// target), absent for the others and for a name without one; none at all when no parameter has a
// target, the everyday call.
std::vector<std::optional<Value>> collect_parameter_values(const VmState& state, std::span<const Symbol> params,
                                                           std::span<const std::optional<std::string>> targets);
std::vector<std::optional<ObjectRef>> collect_parameter_objects(const VmState& state, std::span<const Symbol> params,
                                                                std::span<const std::optional<std::string>> targets);
// Removes each name from the three procedure-level maps and puts back what was saved.
void restore_shadowed_bindings(VmState& state, std::vector<ShadowedBinding> shadowed);
// Adds the binding of one parameter to a call's list, replacing an earlier one of the same name.
void add_param_binding(std::vector<ByRefBinding>& bindings, ByRefBinding binding);
// Parameter name -> target for each parameter that has a target (replacing an earlier entry).
void insert_param_name_pairs(SymbolTable& symbols, std::vector<ByRefBinding>& map, std::span<const Symbol> params,
                             std::span<const std::optional<std::string>> targets);

}  // namespace vorpane
