/*
 * Runs event handlers as macros of the same VM and turns cell writes into Worksheet_Change calls.
 * run_with_events sets run.event_program and installs the hook through which a write reaches
 * queue_worksheet_change. A write outside a handler starts a chain and runs the handler at once; a
 * write made inside a handler is queued, and dispatch_in_chain drains the queue once that handler
 * has returned. event_handler_running tells the two cases apart, while
 * worksheet_change_chain_active and the dispatch count mark and bound one chain.
 */
#include "vm/engine/event_dispatch.h"

#include "types/address.h"
#include "types/unicode.h"
#include "types/unicode_case.h"
#include "vm/engine/run_driver.h"
#include "vm/engine/symbols.h"
#include "vm/engine/vba_messages.h"
#include "vm/objects/range_addressing.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/workbook_hooks.h"
#include "vm/workbook_ops/workbook_open.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorpane {
namespace {

// Bounds both the handler runs of one chain, the first included, and the changes waiting in the
// queue: the 64th is accepted, the 65th fails.
constexpr uint64_t kChangeChainLimit = 64;

// Entries must be in lower case: run_event_handler compares them exactly with the lowered name.
constexpr std::array<std::string_view, 5> kEventNames = {"workbook_open", "workbook_beforeclose", "worksheet_change",
                                                         "worksheet_calculate", "worksheet_selectionchange"};

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The module's Subs named `name` (ASCII case ignored), in declaration order.
std::vector<const Procedure*> collect_handlers(const ParsedModule& module, std::string_view name) {
  // The pointers lead into module.subs, so the module must outlive them. All matches are kept
  // because callers report a duplicate handler as an error.
  std::vector<const Procedure*> found;
  for (const Procedure& p : module.subs) {
    if (ascii_iequal(p.name, name)) found.push_back(&p);
  }
  return found;
}

// Columns 2 to 3 and rows 2 to 5 give "B2:C5"; a single cell still gets both corners, as in
// "A1:A1".
std::string change_target_text(const CellRect& r) {
  return fmt::format("{}{}:{}{}", column_letters(r.first_col), r.first_row, column_letters(r.last_col), r.last_row);
}

// The event-running flag for the length of one handler run.
Result<void> run_handler(VmState& state, std::shared_ptr<const ParsedModule> module, std::string_view entry) {
  // While this is set, cell writes are queued instead of dispatched. Callers have already turned
  // away a running handler, so clearing it afterwards restores the earlier value.
  state.run.event_handler_running = true;
  Result<void> ran = run_macro_in_vm(state, std::move(module), entry);
  state.run.event_handler_running = false;
  return ran;
}

Result<bool> dispatch_in_chain(VmState& state, const std::shared_ptr<const ParsedModule>& module,
                               std::string_view target) {
  if (!state.flags.events_enabled || state.run.event_handler_running) return false;
  const std::vector<const Procedure*> handlers = collect_handlers(*module, "worksheet_change");
  if (handlers.size() > 1) return fail(msg_duplicate_event("Worksheet_Change"));
  if (handlers.empty()) return fail(msg_event_not_found("Worksheet_Change"));
  const Procedure& handler = *handlers.front();
  // The one parameter must be declared As Range in so many words; one without a type is refused
  // too.
  if (handler.param_names.size() != 1 || handler.param_types.size() != 1 || !handler.param_types[0] ||
      unicode_to_lower(*handler.param_types[0]) != "range") {
    return fail(kMsgChangeHandlerParameter);
  }
  const std::optional<CellRect> rect = resolve_address_or_name(state, target);
  if (!rect || rect->first_row < 1 || rect->first_col < 1 || rect->first_row > rect->last_row ||
      rect->first_col > rect->last_col) {
    return fail(msg_change_target_invalid(target));
  }

  // Target is bound where the handler's entry finds its parameters; what the binding replaces
  // comes back afterwards.
  const Symbol param = state.program.symbols.intern(unicode_to_lower(handler.param_names[0]));
  auto& objects = state.run.vars.local_objects;
  auto& types = state.run.vars.local_object_types;
  std::optional<ObjectRef> kept_object;
  std::optional<std::string> kept_type;
  // Kept as copies, since the handler may change both tables while it runs.
  if (auto it = objects.find(param); it != objects.end()) kept_object = it->second;
  if (auto it = types.find(param); it != types.end()) kept_type = it->second;
  objects.insert_or_assign(param, range_object_single_area(state.workbook.active_sheet, *rect));
  types.insert_or_assign(param, std::string("range"));

  Result<void> ran = run_handler(state, module, "worksheet_change");

  // Restored before the outcome is looked at and before the queue is drained, so a failed handler
  // leaves no Target behind and each queued run starts from the original bindings.
  if (kept_object) {
    objects.insert_or_assign(param, std::move(*kept_object));
  } else {
    objects.erase(param);
  }
  if (kept_type) {
    types.insert_or_assign(param, std::move(*kept_type));
  } else {
    types.erase(param);
  }
  auto& queue = state.workbook.worksheet_change_queue;
  if (!ran) {
    queue.clear();
    return fail(std::move(ran.error()));
  }
  while (!queue.empty()) {
    // Copied, because pop_front destroys the element that front() refers to.
    const CellRect next = queue.front();
    queue.pop_front();
    // The count starts at 1 for the write that opened the chain, so 63 queued changes can follow
    // before this fails.
    if (state.run.worksheet_change_dispatch_count > kChangeChainLimit - 1) {
      queue.clear();
      return fail(msg_change_chain_dispatches(kChangeChainLimit));
    }
    ++state.run.worksheet_change_dispatch_count;
    // The nested call drains the same queue, so this loop usually finds it empty afterwards. A
    // false result is no failure: if a handler switched events off, the remaining changes are
    // taken off without running anything.
    auto again = dispatch_in_chain(state, module, change_target_text(next));
    if (!again) {
      queue.clear();
      return again;
    }
  }
  return true;
}

// The engine's hand-off of every cell write (installed while a run with events is under way).
Result<void> queue_worksheet_change(VmState& state, std::string_view sheet_key, const CellRect& target) {
  RunState& run = state.run;
  // The handler is looked for here because dispatch_in_chain fails without one, which would make
  // every write of a module with no Worksheet_Change an error.
  if (!run.event_program || run.change_event_suppression != 0 || !state.flags.events_enabled ||
      sheet_key != state.workbook.active_sheet || collect_handlers(*run.event_program, "worksheet_change").empty()) {
    return {};
  }
  if (run.event_handler_running) {
    auto& queue = state.workbook.worksheet_change_queue;
    if (queue.size() > kChangeChainLimit - 1) return fail(msg_change_chain_queued(kChangeChainLimit));
    queue.push_back(target);
    return {};
  }
  // Only the call that opened the chain resets the count, and only it closes the chain and empties
  // the queue, whether or not the dispatch succeeded.
  const bool starts_chain = !run.worksheet_change_chain_active;
  if (starts_chain) {
    run.worksheet_change_chain_active = true;
    run.worksheet_change_dispatch_count = 1;
  }
  // An own reference keeps the module alive even if run.event_program is replaced during the
  // dispatch.
  std::shared_ptr<const ParsedModule> program = run.event_program;
  auto dispatched = dispatch_in_chain(state, program, change_target_text(target));
  if (starts_chain) {
    run.worksheet_change_chain_active = false;
    state.workbook.worksheet_change_queue.clear();
  }
  if (!dispatched) return fail(std::move(dispatched.error()));
  return {};
}

// Without an event program the hand-off above returns at once.
bool worksheet_change_idle(const VmState& state) { return !state.run.event_program; }

void install_change_hook() {
  // Starting from the defaults leaves the hooks not set here at their default. Nothing here
  // removes the two functions after a run; they go idle when event_program is empty.
  EngineHooks hooks = default_engine_hooks();
  hooks.queue_worksheet_change = queue_worksheet_change;
  hooks.worksheet_change_idle = worksheet_change_idle;
  install_engine_hooks(hooks);
}

}  // namespace

Result<bool> dispatch_worksheet_change(VmState& state, std::shared_ptr<const ParsedModule> module,
                                       std::string_view target) {
  // A request of the host starts a chain of its own: a count an earlier chain left never makes it
  // fail. Inside a chain (a cell write or a queued change) the chain goes on.
  RunState& run = state.run;
  if (run.worksheet_change_chain_active || run.event_handler_running) return dispatch_in_chain(state, module, target);
  run.worksheet_change_chain_active = true;
  run.worksheet_change_dispatch_count = 1;
  state.workbook.worksheet_change_queue.clear();
  auto dispatched = dispatch_in_chain(state, module, target);
  run.worksheet_change_chain_active = false;
  state.workbook.worksheet_change_queue.clear();
  return dispatched;
}

Result<bool> run_event_handler(VmState& state, std::shared_ptr<const ParsedModule> module,
                               std::string_view event_name) {
  // This comes before the name is checked, so with events off even an unknown event name gives
  // false and no error.
  if (!state.flags.events_enabled || state.run.event_handler_running) return false;
  const std::string_view trimmed = trim_unicode_whitespace(event_name);
  if (trimmed.empty()) return fail(kMsgEventNameEmpty);
  const std::string lowered = unicode_to_lower(trimmed);
  if (std::find(kEventNames.begin(), kEventNames.end(), lowered) == kEventNames.end()) {
    return fail(msg_unsupported_event(event_name));
  }
  const std::vector<const Procedure*> handlers = collect_handlers(*module, lowered);
  if (handlers.size() > 1) return fail(msg_duplicate_event(event_name));
  if (handlers.empty()) return fail(msg_event_not_found(event_name));
  // A handler that takes Target, such as Worksheet_Change, therefore cannot be run by name here;
  // it needs dispatch_worksheet_change.
  if (!handlers.front()->param_names.empty()) return fail(msg_event_needs_arguments(event_name));
  if (auto ran = run_handler(state, std::move(module), lowered); !ran) return fail(std::move(ran.error()));
  return true;
}

Result<void> run_with_events(VmState& state, std::shared_ptr<const ParsedModule> module,
                             std::string_view macro_name) {
  // Code names are read from the file again: the package may have changed since the load, and the
  // handlers must see the names it holds now. A failed read runs nothing.
  if (const std::optional<std::string>& path = state.workbook.source_path) {
    if (auto loaded = load_sheet_code_names(state, *path); !loaded) return loaded;
  }
  install_change_hook();
  // The previous program is kept so that a nested run gives it back to the outer one. No return
  // may come between here and the restore below.
  std::shared_ptr<const ParsedModule> kept = std::exchange(state.run.event_program, module);
  Result<void> result;
  // Tested first because run_event_handler treats a missing handler as a failure. With events off
  // it returns false, and the macro still runs.
  if (!collect_handlers(*module, "workbook_open").empty()) {
    if (auto ran = run_event_handler(state, module, "Workbook_Open"); !ran) result = fail(std::move(ran.error()));
  }
  if (result) result = run_macro_in_vm(state, module, macro_name);
  state.run.event_program = std::move(kept);
  return result;
}

}  // namespace vorpane
