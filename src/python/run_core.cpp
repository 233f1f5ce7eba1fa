#include "python/run_core.h"

#include "vm/engine/run_memory.h"

#include "parser/procedure_lookup.h"
#include "parser/tokenize.h"
#include "python/interrupt_scope.h"
#include "python/released_interpreter.h"
#include "python/py_build.h"
#include "python/vm_errors.h"
#include "vm/engine/run_driver.h"
#include "vm/engine/run_failure.h"
#include "vm/engine/variables.h"
#include "vm/workbook_ops/memory_recovery.h"

#include "types/vba_array.h"
#include "types/work_meter.h"
#include "vm/engine/flow_messages.h"

#include <chrono>
#include <expected>
#include <span>
#include <new>

namespace vorpane::py {
namespace {

bool set_error_text(PyObject* type, std::string_view message) {
  PyRef text = PyRef::steal(new_str(message));
  if (text) PyErr_SetObject(type, text.get());
  return false;
}

// Parses the source under the run's deadline and cancellation: a large source is work the caller's
// limit covers. A parse stopped by them fails with the run's own timeout or cancellation message.
struct RunParse {
  std::expected<ParsedModule, VbaSyntaxError> parsed;
  bool stopped = false;
};
RunParse parse_for_run(const VmFields& vm, std::string_view source) {
  const WorkLimits limits{vm.state.run.deadline, vm.state.run.cancellation.get(), kMsgCanceled, kMsgLoopTimeout};
  const ScopedWorkLimits meter(limits);
  auto parsed = tokenize_with_location(source);
  if (!parsed && work_stopped()) {
    return RunParse{std::unexpected(VbaSyntaxError{std::string(work_stop_message()), {}, {}}), true};
  }
  return RunParse{std::move(parsed), false};
}

// The procedure whose body holds the character position: each body's statements lie between the
// start of its first and the end of its last.
template <class Procedures>
const Procedure* procedure_holding(const ParsedModule& module, const Procedures& procedures, uint32_t position) {
  for (const Procedure& p : procedures) {
    const std::span<const StmtEntry> body = module.block(p.body);
    if (!body.empty() && body.front().span_start <= position && position < body.back().span_end) return &p;
  }
  return nullptr;
}

bool is_word_char(char c) {
  return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The procedure's name as its header writes it (the parser keeps names in lower case): the last
// whole word before the body that equals the name but for ASCII case; the lower-case name when
// there is none.
std::string name_as_written(const ParsedModule& module, const Procedure& p, std::string_view source) {
  const std::string& name = p.name;
  if (name.empty()) return name;
  const size_t body = std::min<size_t>(module.block(p.body).front().span_start, source.size());
  // Spans count characters; in an ASCII prefix they are bytes, elsewhere the search is only wider.
  std::string_view before = source.substr(0, body);
  for (size_t end = before.size(); end >= name.size(); --end) {
    const size_t begin = end - name.size();
    std::string_view word = before.substr(begin, name.size());
    bool same = true;
    for (size_t i = 0; same && i < name.size(); ++i) {
      char c = word[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == name[i];
    }
    if (same && (begin == 0 || !is_word_char(before[begin - 1])) &&
        (end == before.size() || !is_word_char(before[end]))) {
      return std::string(word);
    }
  }
  return name;
}

// Where the failed run stood: the line of the statement it was running, the procedure around it
// and the VBA error number Err reported. Each is left out when the run never reached a statement.
VbaErrorPlace failed_run_place(const VmState& state, std::string_view source, const ParsedModule* module) {
  VbaErrorPlace place;
  if (state.run.err_evidence && state.run.err_evidence->number != 0) place.number = state.run.err_evidence->number;
  const std::optional<SourceSpan>& span = state.run.current_span;
  if (!span) return place;
  place.line = error_line_column(source, "", span->start, span->end).line;
  if (module == nullptr) return place;
  const Procedure* p = procedure_holding(*module, module->subs, span->start);
  if (p == nullptr) p = procedure_holding(*module, module->functions, span->start);
  if (p == nullptr) p = procedure_holding(*module, module->properties, span->start);
  if (p != nullptr) place.procedure = name_as_written(*module, *p, source);
  return place;
}

bool raise_located_run_error(const VmFields& vm, std::string_view source, const ParsedModule* module,
                             std::string_view message) {
  raise_run_error(message);
  annotate_vba_error_place(failed_run_place(vm.state, source, module));
  return false;
}

}  // namespace

std::optional<std::chrono::steady_clock::time_point> deadline_after(std::optional<uint64_t> timeout_ms) {
  using Clock = std::chrono::steady_clock;
  if (!timeout_ms) return std::nullopt;
  const Clock::time_point now = Clock::now();
  // Any count of milliseconds is accepted; one beyond the clock's range means "never".
  const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now).count();
  return *timeout_ms >= static_cast<uint64_t>(room) ? Clock::time_point::max()
                                                    : now + std::chrono::milliseconds(static_cast<int64_t>(*timeout_ms));
}

void set_run_deadline(VmFields& vm, std::optional<uint64_t> timeout_ms) { vm.state.run.deadline = deadline_after(timeout_ms); }

void clear_run_deadline(VmFields& vm) { vm.state.run.deadline.reset(); }

void set_last_termination_class(VmFields& vm, std::string_view outcome) { vm.last_outcome = std::string(outcome); }

void record_run_outcome(VmFields& vm, std::string_view m) {
  set_last_termination_class(vm, failed_run_outcome(vm.state, m, false));
}

bool raise_run_error(std::string_view message) {
  return set_error_text(message.starts_with("TIMEOUT:") ? PyExc_TimeoutError : PyExc_RuntimeError, message);
}

// A run whose memory runs out ends as a failed run with the out-of-memory message (with the
// budgets disabled nothing else stops a macro that keeps allocating); the state keeps what the
// statements finished before it.
namespace {
// A run that runs out of memory keeps what it wrote (each write whole) and leaves every formula to
// be recomputed by the next recalculation, which it may have interrupted.
// A run that failed for memory (a budget, or memory running out) lets go of what it held before
// the call returns, so that the caller's next allocation finds the memory back.
template <class Run>
auto guarded_run(VmState& state, Run&& run) -> decltype(run()) {
  auto result = [&]() -> decltype(run()) {
    try {
      return run();
    } catch (const std::bad_alloc&) {
      leave_formulas_to_recalculate(state);
      return fail(kMsgOutOfMemory);
    }
  }();
  if (!result && (result.error() == kMsgOutOfMemory || result.error().starts_with("BUDGET:"))) {
    try {
      release_run_memory(state);
    } catch (const std::bad_alloc&) {
      clear_procedure_variables(state);  // frees only
    }
  }
  return result;
}
}  // namespace

std::shared_ptr<const ParsedModule> cached_program(const VmFields& vm) {
  return vm.program_cache ? vm.program_cache->module : nullptr;
}

// Parsing and running touch no Python object: both run with the interpreter released, so other
// threads go on meanwhile (and may cancel the run); the Vm stays private to this call through the
// exclusive borrow its caller holds. Exceptions are raised once the interpreter is back.
bool run_vba_macro(VmFields& vm, std::string_view source, std::string_view macro_name,
                   std::optional<uint64_t> timeout_ms, RunEntry entry) {
  if (timeout_ms && *timeout_ms == 0) return set_error_text(PyExc_ValueError, kMsgTimeoutZero);
  if (!InterruptScope::no_pending_interrupt()) return false;
  vm.last_outcome.reset();
  InterruptScope interrupt(vm.state.run.cancellation);
  // The deadline runs from the call: the parse and the set-up of the run are inside it.
  set_run_deadline(vm, timeout_ms ? timeout_ms : vm.default_timeout_ms);

  // Byte-identical source reuses the parsed module; anything else parses afresh.
  if (!vm.program_cache || vm.program_cache->source != source) {
    RunParse run_parse = without_interpreter([&] { return parse_for_run(vm, source); });
    auto& parsed = run_parse.parsed;
    if (!parsed) {
      clear_run_deadline(vm);
      if (run_parse.stopped) {
        record_run_outcome(vm, parsed.error().message);
        if (interrupt.raise_if_interrupted()) return false;
        return raise_run_error(parsed.error().message);
      }
      set_last_termination_class(vm, kOutcomeParseError);
      raise_vba_syntax_error(source, parsed.error());
      return false;
    }
    vm.program_cache = ProgramCache{std::string(source), std::make_shared<const ParsedModule>(std::move(*parsed))};
  }
  std::shared_ptr<const ParsedModule> module = vm.program_cache->module;

  Result<void> result = without_interpreter([&] {
    // Every run from Python starts without the procedure-level variables of the runs before it.
    clear_procedure_variables(vm.state);
    vm.state.run.current_span.reset();  // the place of a failure is this run's own
    Result<void> ran = guarded_run(vm.state, [&] {
      return (entry != nullptr ? entry : run_macro_in_vm)(vm.state, module, macro_name);
    });
    clear_run_deadline(vm);
    return ran;
  });

  if (result) {
    set_last_termination_class(vm, kOutcomeSuccess);
    return true;
  }
  record_run_outcome(vm, result.error());
  if (interrupt.raise_if_interrupted()) return false;
  return raise_located_run_error(vm, source, module.get(), result.error());
}

std::optional<bool> run_vba_event(VmFields& vm, std::string_view source, std::string_view what,
                                  std::optional<uint64_t> timeout_ms, EventEntry entry) {
  if (timeout_ms && *timeout_ms == 0) return set_error_text(PyExc_ValueError, kMsgTimeoutZero), std::nullopt;
  if (!InterruptScope::no_pending_interrupt()) return std::nullopt;
  vm.last_outcome.reset();
  InterruptScope interrupt(vm.state.run.cancellation);
  set_run_deadline(vm, timeout_ms ? timeout_ms : vm.default_timeout_ms);
  RunParse run_parse = without_interpreter([&] { return parse_for_run(vm, source); });
  auto& parsed = run_parse.parsed;
  if (!parsed) {
    clear_run_deadline(vm);
    if (run_parse.stopped) {
      record_run_outcome(vm, parsed.error().message);
      if (interrupt.raise_if_interrupted()) return std::nullopt;
      return raise_run_error(parsed.error().message), std::nullopt;
    }
    set_last_termination_class(vm, kOutcomeParseError);
    raise_vba_syntax_error(source, parsed.error());
    return std::nullopt;
  }
  auto module = std::make_shared<const ParsedModule>(std::move(*parsed));
  Result<bool> ran = without_interpreter([&] {
    clear_procedure_variables(vm.state);
    vm.state.run.current_span.reset();
    Result<bool> outcome = guarded_run(vm.state, [&] { return entry(vm.state, module, what); });
    clear_run_deadline(vm);
    return outcome;
  });
  if (ran) {
    set_last_termination_class(vm, kOutcomeSuccess);
    return *ran;
  }
  record_run_outcome(vm, ran.error());
  if (interrupt.raise_if_interrupted()) return std::nullopt;
  set_error_text(PyExc_RuntimeError, ran.error());
  annotate_vba_error_place(failed_run_place(vm.state, source, module.get()));
  return std::nullopt;
}

}  // namespace vorpane::py
