/*
 * Turns a list of parsed modules into the procedure, class and type tables of the VM and then runs
 * one entry Sub. Names are checked for clashes and lower-cased while the list can still be
 * changed; the list then becomes constant and shared, and a code object is built over each module
 * in it. After the run state is reset, each module is initialised and installed in list order, and
 * the checks that look across modules follow once the tables are full. The steps report through
 * Result, and the first failure ends the load.
 */
#include "vm/engine/project_loader.h"

#include "parser/procedure_lookup.h"
#include "types/unicode_case.h"
#include "vm/engine/module_code.h"
#include "vm/engine/module_init.h"
#include "vm/engine/variables.h"
#include "vm/engine/run_failure.h"
#include "vm/engine/run_memory.h"
#include "vm/engine/static_checks.h"
#include "vm/engine/vba_messages.h"
#include "vm/procedures/call_protocol.h"
#include "vm/procedures/class_instances.h"
#include "vm/procedures/implements_check.h"
#include "vm/procedures/instance_release.h"
#include "vm/value_budgets.h"
#include "vm/vm_state.h"

#include <fmt/format.h>

#include <memory>

namespace vorpane {
namespace {

std::string msg_duplicate_across(std::string_view what, const DuplicateDeclaration& d) {
  return fmt::format(
      "duplicate {} '{}' across modules '{}' — cross-module name collisions aren't supported yet; "
      "own-module-first/Private scoping isn't modeled — rename one of them",
      what, d.name, fmt::join(d.modules, "', '"));
}

// Only the first clash found is reported, with Subs looked at before Functions and both before
// Types.
Result<void> check_duplicates(std::span<const VbaModule> modules) {
  if (auto subs = index_module_declarations(modules, DeclarationList::Subs); !subs.empty()) {
    return fail(msg_duplicate_across("Sub", subs.front()));
  }
  if (auto functions = index_module_declarations(modules, DeclarationList::Functions); !functions.empty()) {
    return fail(msg_duplicate_across("Function", functions.front()));
  }
  // Types are compared inside one module at a time, so two modules may each declare a Type of the
  // same name; install_module also files each under its module's name.
  for (const VbaModule& m : modules) {
    if (auto types = find_duplicate_names(m.module); !types.empty()) return fail(msg_duplicate_type(types.front()));
  }
  return {};
}

// The module's name lower-cased, written into the module and into each of its Subs and Functions.
void tag_module(VbaModule& m) {
  // Has to happen before the list becomes constant. Later steps rely on it:
  // other_module_procedures compares module names with a plain ==, and install_module dereferences
  // the module_name set here.
  m.name = unicode_to_lower(m.name);
  m.module.module_name = m.name;
  for (Procedure& s : m.module.subs) s.module_name = m.name;
  for (FunctionProcedure& f : m.module.functions) f.module_name = m.name;
}

void reset_project_run(VmState& state) {
  RunState& run = state.run;
  // Reads the call stack, so it must stay ahead of the clear further down: declarations are
  // forgotten only when no call is in progress.
  if (run.call_stack.empty()) forget_variable_declarations(state);
  run.msgbox_log.clear();
  run.trace_events.clear();
  run.trace_bytes_used = 0;
  state.flags.trace_limit_reached = false;
  run.failure_details.reset();
  run.argument_failure.reset();
  run.err_evidence.reset();
  run.err_number = 0;
  run.err_description.clear();
  run.err_source.clear();
  run.err_help_file.clear();
  run.err_help_context = 0;
  run.pending_err_raise.reset();
  run.deferred_failure.reset();
  run.as_new_failure.reset();
  run.instruction_count = 0;
  run.call_stack.clear();
  run.shadowed_locals.clear();
  run.shadowed_extras.clear();
  run.argument_plans.clear();
  run.frame_give_ups.clear();
  run.loop_regions.clear();
}

void install_module(VmState& state, const std::shared_ptr<const ModuleCode>& code) {
  ProgramState& program = state.program;
  const ParsedModule& m = code->module();
  // A class module's procedures go to register_class_module and stay out of the project-wide
  // function and Sub tables filled below.
  if (m.is_class_module != 0) {
    register_class_module(state, code);
  } else {
    for (const FunctionProcedure& f : m.functions) {
      ProcHandle entry = make_proc_entry(code, f, &f, program.symbols);
      program.functions.insert_or_assign(entry->name, std::move(entry));
    }
    for (const Procedure& s : m.subs) {
      ProcHandle entry = make_proc_entry(code, s, nullptr, program.symbols);
      program.subs.insert_or_assign(entry->name, std::move(entry));
    }
  }
  // Each Type gets two keys: point declared in module Geo is stored as "point" and as "geo.point".
  // If a later module declares the same Type, it takes over the bare key, while the qualified keys
  // stay apart.
  for (const TypeDefinition& t : m.types) {
    program.types.insert_or_assign(t.name, t.fields);
    program.types.insert_or_assign(fmt::format("{}.{}", *m.module_name, t.name), t.fields);
  }
}

// The Sub and Function names of the standard modules other than `self` (and not of its name).
TextSet other_module_procedures(std::span<const VbaModule> modules, size_t self) {
  TextSet names;
  for (size_t i = 0; i < modules.size(); ++i) {
    const VbaModule& m = modules[i];
    if (i == self || m.module.is_class_module != 0 || m.name == modules[self].name) continue;
    for (const Procedure& s : m.module.subs) names.insert(s.name);
    for (const FunctionProcedure& f : m.module.functions) names.insert(f.name);
  }
  return names;
}

// What the other modules declare for the whole project, for Option Explicit: their procedures,
// module variables, constants and Enums, and the modules' own names (Module2.Helper).
TextSet other_module_names(std::span<const VbaModule> modules, size_t self, const TextSet& procedures) {
  TextSet names = procedures;
  for (size_t i = 0; i < modules.size(); ++i) {
    const VbaModule& m = modules[i];
    // Added before the skip below, so a module may also qualify a name with its own module name,
    // though its own declarations are left out.
    names.insert(m.name);
    if (i == self) continue;
    for (const ModuleVariable& v : m.module.module_variables) names.insert(v.name);
    for (const ModuleConstant& k : m.module.constants) {
      names.insert(k.name);
      if (k.enum_name) names.insert(*k.enum_name);
    }
  }
  return names;
}

}  // namespace

Result<void> load_vba_project(VmState& state, std::vector<VbaModule> modules, std::string_view entry) {
  RunState& run = state.run;
  ProgramState& program = state.program;
  const RunArrayMeterScope arrays(state);
  state.workbook.append_cursor.clear();
  // Classification comes only after the entry Sub has run, so a load that fails earlier must not
  // keep the class of a previous run.
  run.termination_class = static_cast<uint8_t>(TerminationClass::Unset);
  if (auto duplicates = check_duplicates(modules); !duplicates) return duplicates;

  for (VbaModule& m : modules) tag_module(m);
  // One shared list; each module's code points into it, so the entry found by name below is the
  // very record the installed code runs.
  const auto project = std::make_shared<const std::vector<VbaModule>>(std::move(modules));
  std::vector<std::shared_ptr<const ModuleCode>> codes;
  codes.reserve(project->size());
  for (const VbaModule& m : *project) {
    // The pointer refers to one module but shares ownership of the whole list, so any code object
    // still held keeps every module alive. Codes are pushed in list order, so codes[i] belongs to
    // (*project)[i], which the loops below depend on.
    codes.push_back(ModuleCode::build(std::shared_ptr<const ParsedModule>(project, &m.module), program.symbols));
  }

  reset_project_run(state);
  if (auto budgets = check_local_budgets(state); !budgets) return budgets;
  run.option_base = 0;
  // The first module with a nonzero Option Base sets it for the project: values 0, 1, 0 give 1.
  // Option Compare is instead taken from the first module alone.
  for (const VbaModule& m : *project) {
    if (m.module.option_base != 0) {
      run.option_base = m.module.option_base;
      break;
    }
  }
  run.compare_mode = project->empty() ? 0 : static_cast<uint8_t>(project->front().module.option_compare);
  // Emptied so that procedures of an earlier load cannot be found by this one.
  program.functions.clear();
  program.subs.clear();
  run.vars.module_constants.clear();
  run.me_stack.clear();

  for (const auto& code : codes) {
    run.vars.current_module = code->module_symbol();
    // Constants first: a module-level array may take its bounds from them (Dim a(1 To N)).
    if (auto constants = init_module_constants(state, *code); !constants) return constants;
    if (auto vars = init_module_variables(state, *code); !vars) return vars;
    // Installed after its own constants and variables are set up, so during that setup the tables
    // hold only the procedures of modules earlier in the list.
    install_module(state, code);
  }
  run.vars.current_module = kNoSymbol;
  // A call site met while a module's constants and variables were set up keeps a plan pointing at
  // its callee's entry, which a later module's procedure of the same name replaced (and let go).
  run.argument_plans.clear();
  run.frame_give_ups.clear();
  run.loop_regions.clear();

  if (auto implements = check_class_implements(state); !implements) return implements;
  // Runs after the install loop, so a failed check in any module stops the load before the entry
  // Sub starts.
  for (size_t i = 0; i < codes.size(); ++i) {
    const TextSet others = other_module_procedures(*project, i);
    const StaticCheckResult checked = check_before_run(state, *codes[i], others, other_module_names(*project, i, others));
    if (!checked) {
      run.current_span = checked.error().span;
      return fail(checked.error().message);
    }
  }

  const Procedure* found = find_procedure(*project, entry);
  if (found == nullptr) return fail(msg_sub_not_found(entry));
  ProcHandle sub;
  for (size_t i = 0; i < project->size() && !sub; ++i) {
    const std::vector<Procedure>& subs = (*project)[i].module.subs;
    // Finds the owning module by address: with three Subs, a record at data() + 1 lies inside the
    // array and selects codes[i] of that module. The name alone would not tell which module's code
    // to pair with the record.
    if (!subs.empty() && found >= subs.data() && found < subs.data() + subs.size()) {
      sub = make_proc_entry(codes[i], *found, nullptr, program.symbols);
    }
  }
  Result<void> result = invoke_entry_sub(state, *sub);
  // Reached whether the entry Sub succeeded or failed, so both outcomes are classified and
  // followed by the release of instances before the result is returned.
  classify_run_failure(state, result);
  release_unreachable_instances(state);
  return result;
}

}  // namespace vorpane
