#include "vm/engine/run_driver.h"

#include "parser/procedure_lookup.h"
#include "types/unicode_case.h"
#include "types/work_meter.h"
#include "vm/engine/flow_messages.h"
#include "vm/engine/module_code.h"
#include "vm/engine/module_init.h"
#include "vm/engine/run_failure.h"
#include "vm/engine/run_memory.h"
#include "vm/engine/static_checks.h"
#include "vm/engine/variables.h"
#include "vm/engine/vba_messages.h"
#include "vm/objects/implicit_objects.h"
#include "vm/procedures/call_protocol.h"
#include "vm/procedures/class_instances.h"
#include "vm/procedures/implements_check.h"
#include "vm/procedures/instance_release.h"
#include "vm/value_budgets.h"
#include "vm/vm_state.h"
#include "workbook/sheet_cells.h"
#include "workbook/sheet_registry.h"

#include <chrono>
#include <exception>
#include <optional>
#include <string>

namespace vorpane {
namespace {

constexpr uint8_t kNoExit = static_cast<uint8_t>(PendingExit::None);

// What a run started inside another run (an event handler dispatched by a cell write) must not
// take from it: the call frames and per-call stacks of the calls in progress, their pending exit
// and GoTo, and, for a nested run, the options of the module that was running.
struct OuterRun {
  CallStack call_stack;
  std::vector<uint64_t> me_stack;
  std::vector<SetAsideLocal> shadowed_locals;
  std::vector<ShadowedBinding> shadowed_extras;
  std::optional<std::string> pending_goto;
  uint8_t pending_exit = kNoExit;
  bool nested = false;
  Symbol current_module = kNoSymbol;
  uint8_t compare_mode = 0;
  int64_t option_base = 0;
};

// Every run starts with empty stacks and no pending exit or GoTo, whatever an earlier run left.
OuterRun suspend_outer_run(RunState& run) {
  OuterRun outer;
  outer.nested = !run.call_stack.empty();
  outer.call_stack = std::exchange(run.call_stack, {});
  outer.me_stack = std::exchange(run.me_stack, {});
  outer.shadowed_locals = std::exchange(run.shadowed_locals, {});
  outer.shadowed_extras = std::exchange(run.shadowed_extras, {});
  outer.pending_goto = std::exchange(run.pending_goto, std::nullopt);
  outer.pending_exit = std::exchange(run.pending_exit, kNoExit);
  outer.current_module = run.vars.current_module;
  outer.compare_mode = run.compare_mode;
  outer.option_base = run.option_base;
  run.outer_call_depth += outer.call_stack.size();
  return outer;
}

void resume_outer_run(RunState& run, OuterRun outer) {
  run.outer_call_depth -= outer.call_stack.size();
  run.call_stack = std::move(outer.call_stack);
  run.me_stack = std::move(outer.me_stack);
  run.shadowed_locals = std::move(outer.shadowed_locals);
  run.shadowed_extras = std::move(outer.shadowed_extras);
  run.pending_goto = std::move(outer.pending_goto);
  run.pending_exit = outer.pending_exit;
  if (outer.nested) {
    run.vars.current_module = outer.current_module;
    run.compare_mode = outer.compare_mode;
    run.option_base = outer.option_base;
  }
}

// What an outermost run left behind when it was abandoned by an exception (memory ran out): the
// stacks a statement pushes and pops around its work, and the switches it sets for its length.
// Without this the next run would take the leftover call frames for an outer run and run nested.
void clear_abandoned_run(VmState& state) {
  RunState& run = state.run;
  run.with_stack.clear();
  run.for_each_roots.clear();
  run.pinned_objects.clear();
  run.change_event_suppression = 0;
  run.event_handler_running = false;
  run.worksheet_change_chain_active = false;
  run.event_program.reset();
  state.flags.instance_sweep_running = false;
}

// Puts the outer run back however the run ends, an exception included.
class OuterRunRestore {
 public:
  OuterRunRestore(VmState& state, OuterRun outer)
      : state_(state), outer_(std::move(outer)), exceptions_(std::uncaught_exceptions()) {}
  ~OuterRunRestore() {
    const bool abandoned = std::uncaught_exceptions() > exceptions_;
    const bool nested = outer_.nested;
    resume_outer_run(state_.run, std::move(outer_));
    if (abandoned && !nested) clear_abandoned_run(state_);
  }
  OuterRunRestore(const OuterRunRestore&) = delete;
  OuterRunRestore& operator=(const OuterRunRestore&) = delete;
  [[nodiscard]] bool nested() const noexcept { return outer_.nested; }

 private:
  VmState& state_;
  OuterRun outer_;
  int exceptions_;
};

// Step 1: the state that belongs to one run.
void reset_run_records(VmState& state, bool nested) {
  RunState& run = state.run;
  state.workbook.append_cursor.clear();
  run.msgbox_log.clear();
  run.print_log.clear();
  run.print_log_bytes = 0;
  state.flags.debug_print_truncated = false;
  run.trace_events.clear();
  run.trace_bytes_used = 0;
  state.flags.trace_limit_reached = false;
  run.failure_details.reset();
  run.termination_class = static_cast<uint8_t>(TerminationClass::Unset);
  run.argument_failure.reset();
  run.err_evidence.reset();
  run.err_description.clear();
  run.err_source.clear();
  run.err_help_file.clear();
  run.err_number = 0;
  run.err_help_context = 0;
  run.pending_err_raise.reset();
  run.deferred_failure.reset();
  run.as_new_failure.reset();
  run.last_find.reset();
  // A handler run inside another run counts on: its statements are part of the same call, so
  // max_instructions bounds the whole of it and no handler can hand the budget back.
  // Every run counts the workbook's cells afresh once, at its start: the workbook may have been
  // replaced since. Counted here rather than after the first statement, so that the statements
  // before any cell is written find nothing pending (a call from them may take its frame).
  run.counted_cells = total_stored_cells(state.workbook);
  run.counted_cells_stamp = last_cells_stamp();
  run.counted_cells_sheets = state.workbook.sheets.size();
  if (!nested) {
    run.instruction_count = 0;
    reset_run_objects(state);
    run.retired_procedures.clear();
  }
}

std::shared_ptr<const ModuleCode> code_for(VmState& state, std::shared_ptr<const ParsedModule> module) {
  const auto& installed = state.program.installed;
  if (installed && installed->shared_module() == module) return installed;
  return ModuleCode::build(std::move(module), state.program.symbols);
}

// Calls in progress (a run nested in another's calls installs its module) hold the entries of
// their procedures by reference: the tables' entries are kept alive while they run.
void retire_installed_procedures(VmState& state) {
  RunState& run = state.run;
  if (run.outer_call_depth == 0 && run.call_stack.empty()) return;
  for (auto& [name, entry] : state.program.functions) run.retired_procedures.push_back(std::move(entry));
  for (auto& [name, entry] : state.program.subs) run.retired_procedures.push_back(std::move(entry));
}

// Step 9: the module's Subs and Functions, or its class.
void install_procedures(VmState& state, const std::shared_ptr<const ModuleCode>& code) {
  ProgramState& program = state.program;
  const ParsedModule& m = code->module();
  retire_installed_procedures(state);
  state.run.argument_plans.clear();
  state.run.frame_give_ups.clear();
  state.run.loop_regions.clear();
  if (m.is_class_module != 0) {
    register_class_module(state, code);
    program.subs.clear();
    program.functions.clear();
    return;
  }
  // A name declared twice: the later declaration wins.
  FlatMap<Symbol, ProcHandle> functions;
  for (const FunctionProcedure& f : m.functions) {
    ProcHandle entry = make_proc_entry(code, f, &f, program.symbols);
    functions.insert_or_assign(entry->name, std::move(entry));
  }
  FlatMap<Symbol, ProcHandle> subs;
  for (const Procedure& s : m.subs) {
    ProcHandle entry = make_proc_entry(code, s, nullptr, program.symbols);
    subs.insert_or_assign(entry->name, std::move(entry));
  }
  program.functions = std::move(functions);
  program.subs = std::move(subs);
}

// Step 11.
void install_types(VmState& state, const ParsedModule& m) {
  auto& types = state.program.types;
  const std::optional<std::string> module_key =
      m.module_name ? std::optional<std::string>(unicode_to_lower(*m.module_name)) : std::nullopt;
  for (const TypeDefinition& t : m.types) {
    types.insert_or_assign(t.name, t.fields);
    if (module_key) types.insert_or_assign(*module_key + "." + t.name, t.fields);
  }
}

// `nested`: the run was started by a handler inside another run, whose running procedure keeps its
// variables: the entry Sub then sets its own aside and gives them back like any call. Otherwise
// the entry Sub has no caller: its variables are the local maps themselves, left for the host.
Result<void> run_steps(VmState& state, std::shared_ptr<const ParsedModule> module, std::string_view macro_name,
                       bool nested) {
  RunState& run = state.run;
  reset_run_records(state, nested);
  if (auto budgets = check_local_budgets(state); !budgets) return budgets;

  std::shared_ptr<const ModuleCode> code = code_for(state, std::move(module));
  state.program.installed = code;
  const ParsedModule& m = code->module();
  run.option_base = m.option_base;
  run.compare_mode = static_cast<uint8_t>(m.option_compare);
  run.vars.current_module = code->module_symbol();
  run.vars.module_constants.clear();
  // Constants first: a module-level array may take its bounds from them (Dim a(1 To N)).
  if (auto constants = init_module_constants(state, *code); !constants) return constants;
  if (auto vars = init_module_variables(state, *code); !vars) return vars;

  install_procedures(state, code);
  if (auto duplicates = find_duplicate_names(m); !duplicates.empty()) return fail(msg_duplicate_type(duplicates.front()));
  install_types(state, m);
  if (auto implements = check_class_implements(state); !implements) return implements;
  static const TextSet kNoOtherModules;
  const StaticCheckResult checked = check_before_run(state, *code, kNoOtherModules, kNoOtherModules);
  if (!checked) {
    run.current_span = checked.error().span;
    return fail(checked.error().message);
  }

  const Symbol entry_name = state.program.symbols.find(unicode_to_lower(macro_name));
  auto it = entry_name == kNoSymbol ? state.program.subs.end() : state.program.subs.find(entry_name);
  if (it == state.program.subs.end()) return fail(msg_sub_not_found(macro_name));
  const ProcHandle entry = it->second;
  Result<void> result = nested ? invoke_sub(state, *entry, {}) : invoke_entry_sub(state, *entry);
  classify_run_failure(state, result);
  release_unreachable_instances(state);
  return result;
}

// The Err object of the run a handler interrupts: the handler starts with a clear Err of its own,
// and the interrupted macro finds its Err as it left it once the handler is done.
struct SavedErr {
  int64_t number = 0;
  int64_t help_context = 0;
  std::string description;
  std::string source;
  std::string help_file;
  std::optional<PendingErrRaise> pending_raise;
};

SavedErr save_err(const RunState& run) {
  return SavedErr{run.err_number, run.err_help_context, run.err_description, run.err_source, run.err_help_file,
                  run.pending_err_raise};
}

void restore_err(RunState& run, SavedErr saved) noexcept {
  run.err_number = saved.number;
  run.err_help_context = saved.help_context;
  run.err_description = std::move(saved.description);
  run.err_source = std::move(saved.source);
  run.err_help_file = std::move(saved.help_file);
  run.pending_err_raise = std::move(saved.pending_raise);
}

}  // namespace

Result<void> run_macro_in_vm(VmState& state, std::shared_ptr<const ParsedModule> module, std::string_view macro_name) {
  const OuterRunRestore outer(state, suspend_outer_run(state.run));
  // A handler run inside another run leaves the declarations of the running program in place.
  if (!outer.nested()) forget_variable_declarations(state);
  // Long single statements (a fold over a large range, a long concatenation, a log append, a
  // recalculation) charge their work to the thread's meter, so that they stop near the deadline
  // and on cancellation too; a nested run works under the meter of the run around it.
  const WorkLimits limits{state.run.deadline, state.run.cancellation.get(), kMsgCanceled, kMsgLoopTimeout};
  std::optional<ScopedWorkLimits> meter;
  if (!outer.nested()) meter.emplace(limits);
  const RunArrayMeterScope arrays(state);
  if (!outer.nested()) return run_steps(state, std::move(module), macro_name, false);
  SavedErr saved = save_err(state.run);
  Result<void> ran = run_steps(state, std::move(module), macro_name, true);
  // A handler that fails hands its own failure (and the Err.Raise record behind it) to the macro.
  if (ran) restore_err(state.run, std::move(saved));
  return ran;
}

std::optional<std::chrono::steady_clock::time_point> deadline_after(std::optional<uint64_t> timeout_ms) {
  using Clock = std::chrono::steady_clock;
  if (!timeout_ms) return std::nullopt;
  const Clock::time_point now = Clock::now();
  // Every timeout is accepted; one beyond the clock's range never expires.
  const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now).count();
  return *timeout_ms >= static_cast<uint64_t>(room) ? Clock::time_point::max()
                                                    : now + std::chrono::milliseconds(static_cast<int64_t>(*timeout_ms));
}

Result<void> run_macro_with_timeout(VmState& state, std::shared_ptr<const ParsedModule> module,
                                    std::string_view macro_name, std::optional<uint64_t> timeout_ms) {
  state.run.deadline = deadline_after(timeout_ms);
  Result<void> result = run_macro_in_vm(state, std::move(module), macro_name);
  state.run.deadline.reset();
  return result;
}

}  // namespace vorpane
