// The macro-run core shared by Vm.run, run_macro and the event methods: the program cache, the
// deadline, the stored run outcome and the mapping of failures to Python exceptions.
#pragma once

#include "python/py_ref.h"
#include "python/vm_object.h"
#include "types/result.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vorpane::py {

inline constexpr char kMsgTimeoutZero[] = "timeout_ms must be greater than zero";

// The engine entry a run calls with the parsed module and the macro name.
using RunEntry = Result<void> (*)(VmState&, std::shared_ptr<const ParsedModule>, std::string_view);
// An event entry: the handler's name or target; false when nothing ran.
using EventEntry = Result<bool> (*)(VmState&, std::shared_ptr<const ParsedModule>, std::string_view);

// Runs `macro_name` of `source` in the Vm (held exclusively by the caller) through `entry`
// (run_macro_in_vm when none is given), reusing the program cache for byte-identical source.
// Returns false with the exception set: ValueError (timeout 0), SyntaxError, TimeoutError or
// RuntimeError.
bool run_vba_macro(VmFields& vm, std::string_view source, std::string_view macro_name,
                   std::optional<uint64_t> timeout_ms, RunEntry entry = nullptr);

// Parses `source` afresh (the program cache is neither read nor written) and runs one event entry.
// Every run failure is a RuntimeError, a deadline included. Returns the entry's answer, or nothing
// with the exception set.
std::optional<bool> run_vba_event(VmFields& vm, std::string_view source, std::string_view what,
                                  std::optional<uint64_t> timeout_ms, EventEntry entry);

// Stores the outcome of a failed run from its message and the engine's termination class, and
// resets the class.
void record_run_outcome(VmFields& vm, std::string_view message);
void set_last_termination_class(VmFields& vm, std::string_view outcome);
// TimeoutError for "TIMEOUT:" messages, RuntimeError otherwise; always returns false.
bool raise_run_error(std::string_view message);

// The parsed program of the cache, or nullptr before the first successful parse.
std::shared_ptr<const ParsedModule> cached_program(const VmFields& vm);

// Deadline helpers: a timeout of t ms from now, or none.
std::optional<std::chrono::steady_clock::time_point> deadline_after(std::optional<uint64_t> timeout_ms);
void set_run_deadline(VmFields& vm, std::optional<uint64_t> timeout_ms);
void clear_run_deadline(VmFields& vm);

}  // namespace vorpane::py
