#include "vm/objects/builtin_dispatch.h"

#include "vm/engine/expr_eval.h"
#include "vm/objects/builtin_families.h"
#include "vm/vm_state.h"

#include "types/flat_map.h"
#include "types/work_meter.h"
#include <fmt/format.h>

namespace vorpane {
namespace {

constexpr std::string_view kWorksheetFunctionPrefix = "wsf_";
constexpr std::string_view kUnknownPrefix = "Unknown VBA function: '";
constexpr std::string_view kNotImplementedSuffix = "is not implemented";

using BuiltinIndex = FlatMap<std::string_view, const BuiltinEntry*>;

BuiltinIndex index_of(const std::vector<std::span<const BuiltinEntry>>& families) {
  BuiltinIndex index;
  for (std::span<const BuiltinEntry> family : families) {
    for (const BuiltinEntry& entry : family) index.emplace(entry.name, &entry);
  }
  return index;
}

// Built once per process, read-only afterwards.
const BuiltinIndex& builtins() {
  static const BuiltinIndex index = index_of(builtin_families());
  return index;
}
const BuiltinIndex& worksheet_functions() {
  static const BuiltinIndex index = index_of(worksheet_function_families());
  return index;
}

const BuiltinEntry* find(const BuiltinIndex& index, std::string_view name) {
  auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

// The work of a builtin over its arguments, charged to the run's work meter before the call: the
// bytes of its texts (a Replace, InStr or UCase reads each once) and the elements of its arrays
// (a Join or Filter reads each once), so that a statement calling one on large texts again and
// again stops near the run's deadline and on cancellation.
uint64_t argument_work(std::span<const Value> values) {
  uint64_t work = 0;
  for (const Value& value : values) {
    if (value.is_str()) {
      work += value.as_str().size();
    } else if (value.is_array()) {
      work += value.as_array().size() * kWorkUnitsPerCell;
    }
  }
  return work;
}

// A builtin's result is charged by its text (String, Space, Replace and Join make texts far longer
// than their arguments).
Result<Value> charge_result(Result<Value> result) {
  if (result && result->is_str() && work_must_stop(result->as_str().size())) return fail(work_stop_message());
  return result;
}

}  // namespace

std::string msg_unknown_vba_function(std::string_view name) { return fmt::format("Unknown VBA function: '{}'", name); }

std::string msg_worksheet_function_not_implemented(std::string_view member) {
  return fmt::format("WorksheetFunction.{} is not implemented", member);
}

Result<Value> vba_call_builtin(VmState& state, std::string_view name, BuiltinArgs args) {
  const BuiltinEntry* entry = find(builtins(), name);
  if (entry == nullptr && name.starts_with(kWorksheetFunctionPrefix)) {
    entry = find(worksheet_functions(), name.substr(kWorksheetFunctionPrefix.size()));
  }
  BuiltinCall call{name, args, {}};
  // Forms that look at their argument expressions before anything is evaluated.
  if (entry != nullptr && entry->inspects_expressions) return entry->fn(state, call);

  // Left to right, into the call itself; the first failure is the call's, and later arguments are
  // not evaluated.
  call.values.reserve(args.exprs.size());
  for (ExprId arg : args.exprs) {
    auto v = vm_eval_expr(state, *args.code, arg);
    if (!v) return fail(std::move(v.error()));
    call.values.push_back(std::move(*v));
  }
  if (entry != nullptr) {
    if (work_must_stop(argument_work(call.values))) return fail(work_stop_message());
    return charge_result(entry->fn(state, call));
  }
  if (name.starts_with(kWorksheetFunctionPrefix)) {
    return fail(msg_worksheet_function_not_implemented(name.substr(kWorksheetFunctionPrefix.size())));
  }
  return fail(msg_unknown_vba_function(name));
}

Result<Value> vba_call_builtin_without_args(VmState& state, std::string_view name) {
  return vba_call_builtin(state, name, BuiltinArgs{});
}

std::optional<std::string> probe_vba_builtin(std::string_view name) {
  VmState scratch = new_vm_state();
  auto result = vba_call_builtin_without_args(scratch, name);
  if (result) return std::nullopt;
  return std::move(result.error());
}

bool is_vba_builtin(std::string_view name) {
  auto message = probe_vba_builtin(name);
  if (!message) return true;
  return !(message->starts_with(kUnknownPrefix) || message->ends_with(kNotImplementedSuffix));
}

}  // namespace vorpane
