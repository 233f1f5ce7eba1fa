#include "vm/procedures/call_protocol.h"

#include "vm/engine/declared_types.h"
#include "vm/engine/err_record.h"
#include "vm/engine/flow_messages.h"
#include "vm/engine/module_code.h"
#include "vm/engine/static_check_walk.h"
#include "types/stack_guard.h"
#include "vm/engine/stmt_step.h"
#include "vm/engine/trace.h"
#include "vm/engine/vba_messages.h"
#include "vm/procedures/byref_bindings.h"
#include "vm/procedures/byref_targets.h"
#include "vm/procedures/frame_code.h"
#include "vm/procedures/frame_run.h"
#include "vm/procedures/proc_entry.h"
#include "vm/value_budgets.h"
#include "vm/vm_state.h"

#include <fmt/format.h>

#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <memory>

namespace vorpane {
namespace {

constexpr uint8_t kNoExit = static_cast<uint8_t>(PendingExit::None);

// The first top-level Label statement of the body named `label` (byte for byte).
std::optional<size_t> find_label(const ModuleCode& code, std::span<const StmtEntry> entries, std::string_view label) {
  for (size_t i = 0; i < entries.size(); ++i) {
    const Stmt& s = entries[i].stmt;
    if (s.kind == StmtKind::Label && code.text(s.name()) == label) return i;
  }
  return std::nullopt;
}

// Whether a label of that name lies inside one of the blocks of `entries` (at any depth).
bool label_in_nested_block(const ModuleCode& code, std::span<const StmtEntry> entries, std::string_view label) {
  for (const StmtEntry& entry : entries) {
    for (StmtBlock nested : nested_blocks(code, entry.stmt)) {
      const std::span<const StmtEntry> inner = code.block(nested);
      if (find_label(code, inner, label) || label_in_nested_block(code, inner, label)) return true;
    }
  }
  return false;
}

}  // namespace

void trace_procedure(VmState& state, std::string_view kind, std::optional<SourceSpan> span, std::string_view what,
                     const ProcEntry& proc) {
  if (!trace_enabled(state)) return;
  trace_push(state, kind, span, fmt::format("{} {}", what, proc.proc->name));
}

namespace {

// What the trace calls the two kinds of callee, without measuring the words on every call.
constexpr std::string_view kTraceFunction = "Function";
constexpr std::string_view kTraceSub = "Sub";

}  // namespace

void save_static_values(VmState& state, std::string_view procedure, const std::vector<Symbol>& names) {
  VbaVariables& vars = state.run.vars;
  for (Symbol name : names) {
    auto key = std::make_pair(std::string(procedure), std::string(state.program.symbols.name(name)));
    // A name may hold a value and an object binding at once (a Variant that was Set): both are kept
    // as they are, so that the next call finds the variable as this one left it.
    if (auto object = vars.local_objects.find(name); object != vars.local_objects.end()) {
      const auto type = vars.local_object_types.find(name);
      vars.static_objects.insert_or_assign(
          key, VbaVariables::StaticObject{object->second,
                                          type != vars.local_object_types.end() ? type->second : std::string()});
    } else {
      vars.static_objects.erase(key);
    }
    if (const Value* v = vars.locals.find(name)) {
      vars.static_values.insert_or_assign(std::move(key), *v);
    } else {
      vars.static_values.erase(key);
    }
  }
}

void restore_static_locals(VmState& state, const ProcEntry& proc) {
  if (!proc.proc->is_static) return;
  VbaVariables& vars = state.run.vars;
  std::vector<Symbol>& listed = state.run.call_stack.back().statics;
  for (Symbol name : proc.locals) {
    listed.push_back(name);
    auto key = std::make_pair(proc.proc->name, std::string(state.program.symbols.name(name)));
    if (auto value = vars.static_values.find(key); value != vars.static_values.end()) {
      vars.locals.set(name, value->second);
    }
    if (auto object = vars.static_objects.find(key); object != vars.static_objects.end()) {
      vars.local_objects.insert_or_assign(name, object->second.object);
      if (!object->second.type.empty()) vars.local_object_types.insert_or_assign(name, object->second.type);
    }
  }
}

ModuleScope enter_procedure_module(VmState& state, const ProcEntry& proc) {
  RunState& run = state.run;
  const ModuleScope caller{run.vars.current_module, run.compare_mode};
  run.vars.current_module = proc.module;
  if (proc.module != kNoSymbol) run.compare_mode = proc.compare_mode;
  return caller;
}

void leave_procedure_module(VmState& state, ModuleScope caller) {
  state.run.vars.current_module = caller.module;
  state.run.compare_mode = caller.compare_mode;
}

CallFrame& push_call_frame(VmState& state, const ProcEntry& proc) {
  // A Static variable is one variable however deep its procedure recurses: the caller's are kept
  // before the callee runs, which may be the same procedure (directly or through others) and then
  // starts from what they hold; reload_caller_statics reads them back when the callee is done.
  keep_caller_statics(state);
  CallFrame& frame = state.run.call_stack.push();
  frame.procedure = proc.proc->name;
  return frame;
}

void keep_caller_statics(VmState& state) {
  if (state.run.call_stack.empty()) [[unlikely]] return;
  const CallFrame& caller = state.run.call_stack.back();
  if (!caller.statics.empty()) [[unlikely]] save_static_values(state, caller.procedure, caller.statics);
}

void reload_caller_statics(VmState& state) {
  RunState& run = state.run;
  if (run.call_stack.empty()) return;
  const CallFrame& caller = run.call_stack.back();
  if (caller.statics.empty()) [[likely]] return;
  VbaVariables& vars = run.vars;
  for (Symbol name : caller.statics) {
    auto key = std::make_pair(std::string(caller.procedure), std::string(state.program.symbols.name(name)));
    if (auto value = vars.static_values.find(key); value != vars.static_values.end()) {
      if (Value* held = vars.locals.find(name)) {
        *held = value->second;
      } else {
        vars.locals.set(name, value->second);
      }
    }
    if (auto object = vars.static_objects.find(key); object != vars.static_objects.end()) {
      vars.local_objects.insert_or_assign(name, object->second.object);
    }
  }
}

void pop_call_frame(VmState& state, const ProcEntry& proc) {
  RunState& run = state.run;
  CallFrame& top = run.call_stack.back();
  // The call's Static variables are saved before its locals give way to the caller's.
  if (!top.statics.empty()) save_static_values(state, proc.proc->name, top.statics);
  run.call_stack.pop_back();
}

namespace {

// Whether another call fits, with nothing built: the failure message is made by check_call_depth
// only when it does not.
[[gnu::always_inline]] inline bool call_depth_left(const VmState& state) {
  const auto& max = state.budgets.max_call_depth;
  const uint64_t frames = state.run.call_stack.size() + state.run.outer_call_depth;
  return !(max && frames >= *max) && !native_stack_low(kStackReserve);
}

// Only strings and the values that hold others can exceed a value budget: the check of a number
// answers at once, and is not called for one.
[[gnu::always_inline]] inline bool may_exceed_value_budgets(const Value& value) {
  return value.is_str() || value.tag() >= ValueTag::Array;
}

}  // namespace

Result<void> check_call_depth(const VmState& state) {
  const auto& max = state.budgets.max_call_depth;
  const uint64_t frames = state.run.call_stack.size() + state.run.outer_call_depth;
  if (max && frames >= *max) return fail(msg_call_depth_budget(frames + 1, *max));
  // However the budget is set, the interpreter's own stack bounds the depth: runaway recursion ends
  // with the call-depth message at the depth reached; a thread whose stack has no room for the
  // first call is told so.
  if (native_stack_low(kStackReserve)) {
    return fail(frames == 0 ? std::string(kMsgNotEnoughStack) : msg_call_depth_budget(frames + 1, frames));
  }
  return {};
}

namespace {

// The position of a parameter of the procedure by its name (past the last when it has none).
size_t parameter_index(const ProcEntry& proc, Symbol param) {
  return static_cast<size_t>(std::find(proc.params.begin(), proc.params.end(), param) - proc.params.begin());
}

// Which member of the family a call through the shared core is: a Sub, or a module Function with
// its return slot (the local named like the Function).
enum class CallKind : uint8_t { Sub, Function };

// Whose the callee's own variables are: set aside from the caller's and given back at return, or
// (for the entry Sub of a run, which has no caller) the local maps themselves, left for the host.
enum class OwnLocals : uint8_t { SetAside, InPlace };

// The bound parameters' last values, taken before the callee's names give way to the caller's,
// for the ByRef write-back: inline for the few bindings a call makes, without a container to
// build and take apart.
class FinalValues {
 public:
  // Only the entries the call uses are made (and taken apart).
  explicit FinalValues(size_t n) : size_(n) {
    if (n > kInline) {
      heap_.resize(n);
    } else {
      for (size_t i = 0; i < n; ++i) std::construct_at(&room_.values[i]);
    }
  }
  ~FinalValues() {
    if (size_ <= kInline) {
      for (size_t i = 0; i < size_; ++i) std::destroy_at(&room_.values[i]);
    }
  }
  FinalValues(const FinalValues&) = delete;
  FinalValues& operator=(const FinalValues&) = delete;
  std::optional<Value>& operator[](size_t i) noexcept { return size_ > kInline ? heap_[i] : room_.values[i]; }

 private:
  static constexpr size_t kInline = 4;
  union Room {
    Room() {}
    ~Room() {}
    std::optional<Value> values[kInline];
  };
  size_t size_;
  Room room_;
  std::vector<std::optional<Value>> heap_;
};

// Writes each bound parameter's last value back to its target, in parameter order; the list's
// storage then serves the next call that binds by reference (prepare_plain_arguments takes it).
Result<void> write_back_bindings(VmState& state, const ProcEntry& proc, std::vector<ByRefBinding>& bindings,
                                 FinalValues& finals) {
  for (size_t i = 0; i < bindings.size(); ++i) {
    if (!finals[i]) continue;
    const size_t index = parameter_index(proc, bindings[i].param);
    const BoundaryType type = index < proc.param_boundaries.size() ? proc.param_boundaries[index] : BoundaryType{};
    if (auto written = write_back_byref_binding(state, bindings[i], std::move(*finals[i]), type); !written) {
      return fail(std::move(written.error()));
    }
  }
  bindings.clear();
  state.run.spare_byref_maps.push_back(std::move(bindings));
  return {};
}

// After a Function's call, once its names gave way to the caller's: the caller's value under the
// Function's name goes back into the slot; a name the caller did not hold is left unbound. The
// restore leaves the Function's own name alone, so the slot the result was taken from is still the one.
[[gnu::always_inline]] inline void give_back_function_result(VmState& state, const ProcEntry& proc, bool function,
                                                             bool caller_result_bound, Value&& caller_result_value,
                                                             const Value* result_slot) {
  if (!function) return;
  LocalValues& locals = state.run.vars.locals;
  if (caller_result_bound) {
    if (Value* slot = locals.find(proc.name)) {
      *slot = std::move(caller_result_value);
    } else {
      locals.set(proc.name, std::move(caller_result_value));
    }
  } else if (result_slot != nullptr) {
    locals.erase(proc.name);
  }
}

Result<Value> call_with_values(VmState& state, const ProcEntry& proc, std::span<Value> args,
                               std::vector<ByRefBinding>& bindings, std::span<const Symbol> omitted, CallKind kind,
                               OwnLocals own = OwnLocals::SetAside) {
  if (!call_depth_left(state)) [[unlikely]] {
    if (auto depth = check_call_depth(state); !depth) return fail(std::move(depth.error()));
  }
  for (const Value& arg : args) {
    if (!may_exceed_value_budgets(arg)) continue;
    if (auto budget = check_value_budgets(state, arg); !budget) return fail(std::move(budget.error()));
  }
  // A procedure compiled into frame slots runs there, with no name of the caller's set aside;
  // whatever the frame does not hold leaves it to the road below, from the start.
  if (proc.frame_code != nullptr && own == OwnLocals::SetAside && omitted.empty() && args.size() == proc.params.size() &&
      (kind == CallKind::Function) == (proc.frame_code->result_slot >= 0)) {
    Value result;
    bool writes_back = false;
    if (run_frame_code(state, proc, args, bindings, result, writes_back) == FrameRun::Ran) {
      if (bindings.empty()) return result;
      if (!writes_back) {
        bindings.clear();
        state.run.spare_byref_maps.push_back(std::move(bindings));
        return result;
      }
      FinalValues finals(bindings.size());
      for (size_t i = 0; i < bindings.size(); ++i) finals[i] = std::move(args[parameter_index(proc, bindings[i].param)]);
      if (auto written = write_back_bindings(state, proc, bindings, finals); !written) {
        return fail(std::move(written.error()));
      }
      return result;
    }
  }
  RunState& run = state.run;
  LocalValues& locals = run.vars.locals;
  const bool function = kind == CallKind::Function;
  const std::string_view what = function ? kTraceFunction : kTraceSub;
  // The parameters are set aside with the callee's own variables, so that a ByRef target naming
  // the caller's variable finds it even under a parameter's name (Swap b, a into Swap(a, b)).
  // A parameter without an argument (an event handler's, bound by the host before the call) is
  // left where it is.
  const size_t given = std::min(args.size(), proc.params.size());
  // The frame goes first: the names set aside below are its group.
  CallFrame& frame = push_call_frame(state, proc);
  if (own == OwnLocals::SetAside && given == proc.params.size()) [[likely]] {
    shadow_local_names(state, proc.frame_names);
  } else {
    std::vector<Symbol> names(proc.params.begin(), proc.params.begin() + static_cast<std::ptrdiff_t>(given));
    if (own == OwnLocals::SetAside) {
      names.insert(names.end(), proc.frame_names.begin() + static_cast<std::ptrdiff_t>(proc.params.size()),
                   proc.frame_names.end());
    }
    shadow_local_names(state, names);
  }
  for (size_t i = 0; i < given; ++i) {
    locals.set(proc.params[i], std::move(args[i]));
    if (i < proc.param_declarations.size() && proc.param_declarations[i].scalar != ScalarType::None) {
      locals.declare(proc.params[i], proc.param_declarations[i]);
    }
  }
  // The caller's value under the Function's name is set aside: the body starts with no result.
  // The value is swapped out of its slot in place, which stays bound (its declaration is the
  // caller's, as when the slot is taken and bound again).
  Value caller_result_value;
  bool caller_result_bound = false;
  DeclaredType caller_result_declaration;
  const bool typed_result = function && proc.typed_result();
  if (function) {
    if (Value* held = locals.find(proc.name)) {
      caller_result_bound = true;
      caller_result_value = std::move(*held);
      if (!typed_result) *held = Value::empty();
    } else if (!typed_result) {
      open_variant_result(state, proc);
    }
    if (typed_result) {
      // The typed slot starts unbound, as the opening expects.
      if (caller_result_bound) locals.erase(proc.name);
      caller_result_declaration = open_typed_result(state, proc);
    }
  }
  const bool traced = trace_enabled(state);
  if (traced) [[unlikely]] trace_procedure(state, "entry", std::nullopt, what, proc);

  const ModuleScope caller = enter_procedure_module(state, proc);
  // A fresh frame's list is empty: most calls leave nothing out and copy nothing.
  if (!omitted.empty()) frame.omitted.assign(omitted.begin(), omitted.end());
  // The bindings the arguments made are the call's list as they stand (swapped in, the frame's
  // own storage swapped out); they come back from it for the write-back.
  const bool binds_by_reference = !bindings.empty();
  if (binds_by_reference) {
    frame.byref.swap(bindings);
    settle_unshared_byref_bindings(state, proc);
  }
  if (proc.proc->is_static) [[unlikely]] restore_static_locals(state, proc);

  Result<void> outcome = run_block_from_label(state, *proc.code, proc.proc->body,
                                              function ? ExitsCleared::SubOrFunction : ExitsCleared::Sub);

  if (traced) [[unlikely]] trace_procedure(state, outcome ? "exit" : "failure", run.current_span, what, proc);
  // The body may have pushed frames past this one (and moved the frames): the frame is found again.
  CallFrame& top = run.call_stack.back();
  const SetAsideGroup set_aside = top.set_aside;
  if (binds_by_reference) top.byref.swap(bindings);
  pop_call_frame(state, proc);
  leave_procedure_module(state, caller);

  // The result leaves its slot, which (taken out of the slot) is unbound unless the caller's value
  // goes back into it.
  Value result;
  Value* result_slot = nullptr;
  if (function) {
    result_slot = locals.find(proc.name);
    if (result_slot != nullptr) result = std::move(*result_slot);
    if (typed_result) close_typed_result(state, proc, caller_result_declaration);
  }
  if (!binds_by_reference) {
    restore_local_names(state, set_aside);
    reload_caller_statics(state);
    give_back_function_result(state, proc, function, caller_result_bound, std::move(caller_result_value), result_slot);
    if (!outcome) return fail(std::move(outcome.error()));
    return result;
  }
  // The bound parameters' last values, for the ByRef write-back.
  FinalValues finals(bindings.size());
  for (size_t i = 0; i < bindings.size(); ++i) {
    if (const Value* v = locals.find(bindings[i].param)) finals[i] = *v;
  }
  restore_local_names(state, set_aside);
  reload_caller_statics(state);
  give_back_function_result(state, proc, function, caller_result_bound, std::move(caller_result_value), result_slot);
  // ByRef write-back, in parameter order; it runs after a failed body too.
  if (auto written = write_back_bindings(state, proc, bindings, finals); !written) {
    return fail(std::move(written.error()));
  }
  if (!outcome) return fail(std::move(outcome.error()));
  return result;
}

}  // namespace

Result<void> call_sub(VmState& state, const ProcEntry& sub, std::span<Value> args, std::vector<ByRefBinding>& bindings,
                      std::span<const Symbol> omitted) {
  auto r = call_with_values(state, sub, args, bindings, omitted, CallKind::Sub);
  if (!r) return fail(std::move(r.error()));
  return {};
}

Result<Value> call_function_with_values(VmState& state, const ProcEntry& function, std::span<Value> args,
                                        std::vector<ByRefBinding>& bindings, std::span<const Symbol> omitted) {
  return call_with_values(state, function, args, bindings, omitted, CallKind::Function);
}

Result<void> invoke_sub(VmState& state, const ProcEntry& sub, std::vector<Value> args) {
  std::vector<ByRefBinding> none;
  return call_sub(state, sub, args, none, {});
}

Result<void> invoke_entry_sub(VmState& state, const ProcEntry& sub) {
  std::vector<ByRefBinding> none;
  auto r = call_with_values(state, sub, {}, none, {}, CallKind::Sub, OwnLocals::InPlace);
  if (!r) return fail(std::move(r.error()));
  return {};
}

void set_top_frame_error_handler(CallStack& stack, OnErrorHandler handler) {
  if (stack.empty()) return;
  CallFrame& top = stack.back();
  top.handler = std::move(handler);
  // Armed by the handler code itself: Resume leaves this one armed, not the one that was taken.
  if (top.handling) top.taken.reset();
}

namespace {

// The statements of a body from `start` on, as the procedure body runner walks them.
Result<void> walk_body(VmState& state, const ModuleCode& code, std::span<const StmtEntry> entries, size_t start) {
  RunState& run = state.run;
  size_t index = start;
  // The entry that ran last. A loop made of labels stops in time as any code does: the statement
  // step polls on every 256th statement.
  std::optional<size_t> ran;
  for (;;) {
    // A Resume label ended a statement inside this one: its label is pending.
    if (run.pending_exit == static_cast<uint8_t>(PendingExit::Jump)) run.pending_exit = kNoExit;
    if (run.pending_goto) {
      const std::string label = std::move(*run.pending_goto);
      run.pending_goto.reset();
      auto target = find_label(code, entries, label);
      if (!target) {
        return fail(label_in_nested_block(code, entries, label) ? msg_goto_into_block(label)
                                                                : msg_goto_label_not_found(label));
      }
      index = *target;
    }
    if (index >= entries.size()) return {};
    if (run.pending_exit != kNoExit) return {};
    ran = index;
    if (!run.call_stack.empty()) run.call_stack.back().top_index = index;
    Result<void> step = vm_step(state, code, entries[index]);
    if (step) {
      ++index;
      continue;
    }
    // A timeout or cancellation ends the run whatever handler is armed. While a handler of the
    // frame is active (no Resume, On Error GoTo -1 or end of the procedure since it took a
    // failure), a failure leaves the procedure, whatever handler the handler code armed: the
    // caller's handler takes it, or the run stops.
    if (state.flags.strict_resolution || run.call_stack.empty() ||
        run.call_stack.back().handler.kind != OnErrorHandler::Kind::GoTo || run.call_stack.back().handling ||
        ends_the_run(step.error())) {
      return step;
    }
    // A failure the statement step left to the body (the instruction budget's).
    auto handled = run_error_handler(state, code, entries, step.error());
    if (!handled) return fail(std::move(handled.error()));
    if (handled->end == HandlerEnd::ProcedureEnded) return {};
    if (handled->end == HandlerEnd::Jumped) continue;  // the label is pending
    switch (handled->resume) {
      case ResumeKind::Next:
        index = *ran + 1;
        break;
      case ResumeKind::Again:
        index = *ran;
        break;
      case ResumeKind::Label:
        run.pending_goto = std::move(handled->label);
        index = *ran + 1;
        break;
    }
  }
}

}  // namespace

Result<HandlerOutcome> run_error_handler(VmState& state, const ModuleCode& code, std::span<const StmtEntry> entries,
                                         std::string_view message) {
  RunState& run = state.run;
  // The handler code runs nested in the failing statement's step: handlers entered again and again
  // after On Error GoTo -1 nest deeper each time.
  if (native_stack_low()) return fail(kMsgNotEnoughStack);
  const size_t frame_index = run.call_stack.size() - 1;
  std::string label;
  size_t failing = 0;
  {
    // Taking the handler disarms it until a Resume arms it again.
    CallFrame& frame = run.call_stack.back();
    label = frame.handler.label;
    failing = frame.top_index;
    frame.taken = std::move(frame.handler);
    frame.handler = OnErrorHandler::none();
    frame.handling = true;
  }
  err_record_runtime_error(state, message);
  auto target = find_label(code, entries, label);
  if (!target && label_in_nested_block(code, entries, label)) {
    // The label is inside a block: the failure becomes a jump to it, which the runner of a block
    // holding both the label and the failing statement takes (a block the failing statement is
    // not in is refused as a GoTo into it is).
    run.call_stack[frame_index].handler_jumped = true;
    run.pending_goto = label;
    run.pending_exit = static_cast<uint8_t>(PendingExit::Jump);
    return HandlerOutcome{HandlerEnd::Jumped, ResumeKind::Next, {}};
  }
  Result<void> ran = target ? Result<void>{} : fail(msg_on_error_label_not_found(label));
  if (ran) ran = walk_body(state, code, entries, *target);
  // The handler code may have called procedures: the frame is found again by its position.
  CallFrame& frame = run.call_stack[frame_index];
  frame.handling = false;
  frame.top_index = failing;
  std::optional<OnErrorHandler> taken = std::exchange(frame.taken, std::nullopt);
  if (!ran) {
    // A failure of the handler code leaves the procedure: no handler of this frame, not even one
    // the handler code armed, may take it on its way out.
    frame.handler = OnErrorHandler::none();
    return fail(std::move(ran.error()));
  }
  if (run.pending_exit == static_cast<uint8_t>(PendingExit::Resume)) {
    run.pending_exit = kNoExit;
    if (taken) frame.handler = std::move(*taken);
    return HandlerOutcome{HandlerEnd::Resumed, frame.resume, std::exchange(frame.resume_label, {})};
  }
  // The handler code ran to the end of the procedure, or left it with Exit: the procedure ends,
  // and leaving it from its handler clears Err (its caller reads Err.Number 0).
  err_record_clear(state);
  return HandlerOutcome{HandlerEnd::ProcedureEnded, ResumeKind::Next, {}};
}

Result<void> run_procedure_body(VmState& state, const ModuleCode& code, StmtBlock body) {
  return walk_body(state, code, code.block(body), 0);
}

Result<void> run_block_from_label(VmState& state, const ModuleCode& code, StmtBlock body, ExitsCleared clears) {
  if (!state.run.call_stack.empty()) {
    CallFrame& top = state.run.call_stack.back();
    top.code = &code;
    top.body = body;
    top.ends_with = clears == ExitsCleared::Sub ? PendingExit::Sub : PendingExit::Function;
  }
  Result<void> outcome = run_procedure_body(state, code, body);
  if (outcome && !state.run.call_stack.empty() && state.run.call_stack.back().handler_jumped) {
    // Left from a handler whose label is inside a block: Err is cleared as for any handler.
    state.run.call_stack.back().handler_jumped = false;
    state.run.call_stack.back().handling = false;
    err_record_clear(state);
  }
  uint8_t& pending = state.run.pending_exit;
  const bool sub = pending == static_cast<uint8_t>(PendingExit::Sub);
  const bool function = pending == static_cast<uint8_t>(PendingExit::Function);
  if ((sub && clears != ExitsCleared::Function) || (function && clears != ExitsCleared::Sub)) {
    pending = kNoExit;
  }
  return outcome;
}

namespace {

bool any_target(std::span<const std::optional<std::string>> targets) {
  return std::any_of(targets.begin(), targets.end(), [](const auto& t) { return t.has_value(); });
}

}  // namespace

std::vector<std::optional<Value>> collect_parameter_values(const VmState& state, std::span<const Symbol> params,
                                                           std::span<const std::optional<std::string>> targets) {
  std::vector<std::optional<Value>> values;
  if (!any_target(targets)) return values;
  values.resize(params.size());
  for (size_t i = 0; i < params.size() && i < targets.size(); ++i) {
    if (!targets[i]) continue;
    if (const Value* v = state.run.vars.locals.find(params[i])) values[i] = *v;
  }
  return values;
}

std::vector<std::optional<ObjectRef>> collect_parameter_objects(const VmState& state, std::span<const Symbol> params,
                                                                std::span<const std::optional<std::string>> targets) {
  std::vector<std::optional<ObjectRef>> objects;
  if (!any_target(targets)) return objects;
  objects.resize(params.size());
  for (size_t i = 0; i < params.size() && i < targets.size(); ++i) {
    if (!targets[i]) continue;
    auto it = state.run.vars.local_objects.find(params[i]);
    if (it != state.run.vars.local_objects.end()) objects[i] = it->second;
  }
  return objects;
}

void restore_shadowed_bindings(VmState& state, std::vector<ShadowedBinding> shadowed) {
  VbaVariables& vars = state.run.vars;
  for (ShadowedBinding& b : shadowed) {
    vars.locals.erase(b.name);
    vars.local_objects.erase(b.name);
    vars.local_object_types.erase(b.name);
    if (b.type) vars.local_object_types.insert_or_assign(b.name, std::move(*b.type));
    if (b.as_new) {
      vars.local_as_new.insert(b.name);
    } else if (!vars.local_as_new.empty()) {
      vars.local_as_new.erase(b.name);
    }
    if (b.object) vars.local_objects.insert_or_assign(b.name, std::move(*b.object));
    if (b.value) vars.locals.set(b.name, std::move(*b.value));
    if (b.declaration) restore_declaration(vars, std::move(*b.declaration));
  }
}

void add_param_binding(std::vector<ByRefBinding>& bindings, ByRefBinding binding) {
  auto existing = std::find_if(bindings.begin(), bindings.end(),
                               [&](const ByRefBinding& b) { return b.param == binding.param; });
  if (existing != bindings.end()) {
    existing->target = std::move(binding.target);
    existing->plain = binding.plain;
  } else {
    bindings.push_back(std::move(binding));
  }
}

void insert_param_name_pairs(SymbolTable& symbols, std::vector<ByRefBinding>& map, std::span<const Symbol> params,
                             std::span<const std::optional<std::string>> targets) {
  for (size_t i = 0; i < params.size() && i < targets.size(); ++i) {
    if (!targets[i]) continue;
    const Symbol plain = plain_byref_target(symbols, *targets[i]);
    // A plain variable is bound by its symbol; only a marked form keeps its text.
    std::string target = plain == kNoSymbol ? *targets[i] : std::string();
    auto existing = std::find_if(map.begin(), map.end(), [&](const ByRefBinding& b) { return b.param == params[i]; });
    if (existing != map.end()) {
      existing->target = std::move(target);
      existing->plain = plain;
    } else {
      map.push_back(ByRefBinding{params[i], std::move(target), plain});
    }
  }
}

}  // namespace vorpane
