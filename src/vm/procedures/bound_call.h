// The run of a class member, a Property or an object-returning Function once its arguments are
// bound: parameters shadowed in all three local maps, the result slot set up, Me, the frame and the
// per-call maps pushed, the body run, everything popped, the final parameter state collected and
// the caller's bindings put back. The paths differ in which of these they do; the options say it.
// Write-backs are the caller's, from the collected finals.
#pragma once

#include "types/object_ref.h"
#include "types/result.h"
#include "types/value.h"
#include "vm/engine/symbols.h"
#include "vm/engine/variables.h"
#include "vm/procedures/call_protocol.h"

#include <absl/container/inlined_vector.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vorpane {

struct VmState;
struct ProcEntry;

// The bound arguments of a call, one entry per parameter in parameter order. Held inline for the
// few parameters a member mostly has: a call of a class's member on a frame then makes no list
// on the heap.
struct BoundCallArguments {
  static constexpr size_t kInline = 4;
  absl::InlinedVector<BoundArgument, kInline> items;
  absl::InlinedVector<std::optional<std::string>, kInline> value_targets;   // pushed as the call's value ByRef map
  absl::InlinedVector<std::optional<std::string>, kInline> object_targets;  // pushed as its object ByRef map
  std::vector<Symbol> omitted;
};

enum class ResultSlot : uint8_t {
  None,    // Subs and Property Let/Set: the procedure's name is not bound
  Value,   // the local value named like the procedure
  Object,  // the local object named like the procedure, typed with its return type
};

enum class ModuleSwitch : uint8_t {
  None,               // the caller's module and compare mode
  ModuleOnly,         // the procedure's module; the caller's compare mode
  ModuleAndCompare,   // both, as for module procedures
};

struct BoundCallOptions {
  ResultSlot slot = ResultSlot::None;
  ModuleSwitch module = ModuleSwitch::None;
  std::optional<uint64_t> me;  // the instance pushed on the Me stack around the body
  bool trace = false;          // "entry" and "exit"/"failure" events with the detail "Function {}"
  ExitsCleared clears = ExitsCleared::Sub;
  // A Property Let's or Set's value parameter (the last), which the caller writes back itself:
  // its final value and object are in the outcome whatever its target.
  bool value_parameter = false;
};

struct BoundCallOutcome {
  Result<void> body;
  Value value;                                   // ResultSlot::Value: the slot's value (Empty: none)
  ObjectRef object = NothingRef{};               // ResultSlot::Object: the slot's object (Nothing: none)
  // Final local value (object) per parameter with a ByRef target (and the value parameter): empty
  // when none has one.
  std::vector<std::optional<Value>> values;
  std::vector<std::optional<ObjectRef>> objects;
};

BoundCallOutcome run_bound_call(VmState& state, const ProcEntry& proc, BoundCallArguments args,
                                const BoundCallOptions& options);

// Value write-backs (converted to each parameter's declared type), then object write-backs
// (through set_object_variable), each in parameter order; the first failure ends them.
Result<void> write_back_bound_call(VmState& state, const ProcEntry& proc,
                                   std::span<const std::optional<std::string>> value_targets,
                                   std::span<const std::optional<std::string>> object_targets,
                                   BoundCallOutcome& outcome);

// The declared type of parameter `i`, if written.
std::optional<std::string_view> parameter_type(const ProcEntry& proc, size_t i);

}  // namespace vorpane
