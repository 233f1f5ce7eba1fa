#include "vm/engine/run_memory.h"

#include "vm/engine/variables.h"
#include "vm/procedures/instance_release.h"
#include "vm/value_budgets.h"
#include "vm/vm_state.h"

#include <limits>
#include <new>
#include <variant>

namespace vorpane {
namespace {

uint64_t run_limit(uint64_t max_elements) {
  return max_elements > std::numeric_limits<uint64_t>::max() / kRunMemoryFactor ? std::numeric_limits<uint64_t>::max()
                                                                                : max_elements * kRunMemoryFactor;
}

bool installed_for(const VmState& state) { return installed_array_meter() == &state.run.array_meter; }

// Moves the records of a table that holds far more slots than records into one of their size.
template <class Table>
void shrink_record_table(Table& table, ArrayCharge& slots) {
  if (table.size() * 4 >= table.capacity()) return;
  Table smaller;
  try {
    smaller.reserve_room(table.size());
  } catch (const std::bad_alloc&) {
    return;  // the larger table stays
  }
  for (auto& [id, record] : table) smaller.try_emplace(id, std::move(record));
  table.swap(smaller);
  slots.resize(table_slot_values<Table>(table.capacity()));
}

void adopt_item(const CollectionItem& item) {
  if (const Value* value = std::get_if<Value>(&item)) array_meter_adopt(*value);
}

// Everything a VM keeps between runs that may hold arrays and that the run can reach: the objects
// no variable reaches any more go at the run's first sweep, and what they free then was never
// charged.
void adopt_held_values(VmState& state) {
  RunState& run = state.run;
  VbaVariables& vars = run.vars;
  for (auto& [name, array] : vars.object_arrays) array.charge.adopt();
  vars.locals.for_each([](Symbol, const Value& v) { array_meter_adopt(v); });
  for (const auto& [key, v] : vars.module_values) array_meter_adopt(v);
  for (const auto& [key, v] : vars.module_constants) array_meter_adopt(v);
  for (const auto& [key, v] : vars.static_values) array_meter_adopt(v);
  for (const SetAsideLocal& b : run.shadowed_locals) {
    if (b.bound) array_meter_adopt(b.value);
  }
  for (ShadowedBinding& b : run.shadowed_extras) {
    if (b.object_array) b.object_array->charge.adopt();
  }
  run.objects.collection_slots.adopt();
  run.objects.dictionary_slots.adopt();
  const ReachableObjects reached = reachable_objects(state);
  for (uint64_t id : reached.collections) {
    if (auto it = run.objects.collections.find(id); it != run.objects.collections.end()) {
      it->second.charge.adopt();
      it->second.for_each([&](const CollectionElement& e) { adopt_item(e.item); });
    }
  }
  for (uint64_t id : reached.dictionaries) {
    if (auto it = run.objects.dictionaries.find(id); it != run.objects.dictionaries.end()) {
      it->second.charge.adopt();
      it->second.for_each([&](const DictionaryEntry& e) { adopt_item(e.item); });
    }
  }
  for (const auto& [id, instance] : run.instances) {
    if (!reached.reached(instance)) continue;
    for (const auto& [name, v] : instance.values) array_meter_adopt(v);
  }
}

}  // namespace

std::optional<uint64_t> run_text_bound(const VmState& state) {
  const auto& max = state.budgets.max_string_bytes;
  if (!max) return std::nullopt;
  return run_limit(*max);
}

RunArrayMeterScope::RunArrayMeterScope(VmState& state) {
  const auto& max = state.budgets.max_array_elements;
  if (!max || installed_for(state)) return;
  ArrayMeter& meter = state.run.array_meter;
  meter = ArrayMeter{};
  meter.limit = run_limit(*max);
  installed_.emplace(meter);
  adopt_held_values(state);
}

Result<void> check_run_arrays(VmState& state) {
  ArrayMeter& meter = state.run.array_meter;
  if (!meter.grew_past_limit) return {};
  meter.grew_past_limit = false;
  if (!installed_for(state) || meter.live <= meter.limit) return {};
  // Objects dropped since the last sweep may hold what takes the total past the bound: they go
  // first, and only what the run still holds counts.
  if (!state.flags.instance_sweep_running) release_unreachable_instances(state);
  if (meter.live <= meter.limit) return {};
  return fail(msg_run_memory_budget(meter.live, meter.limit));
}

void release_run_memory(VmState& state) {
  clear_procedure_variables(state);
  // The Collections, Dictionaries and class instances nothing reaches go. No Class_Terminate runs
  // here: a run stopped for memory runs no more code.
  RunState& run = state.run;
  const ReachableObjects reached = reachable_objects(state);
  absl::erase_if(run.objects.collections, [&](const auto& entry) { return !reached.collections.contains(entry.first); });
  absl::erase_if(run.objects.dictionaries, [&](const auto& entry) { return !reached.dictionaries.contains(entry.first); });
  // A table keeps its slots when its records go: a run stopped for making millions of them gives
  // the slots back too.
  shrink_record_table(run.objects.collections, run.objects.collection_slots);
  shrink_record_table(run.objects.dictionaries, run.objects.dictionary_slots);
  std::erase_if(run.instances, [&](const auto& entry) {
    if (reached.reached(entry.second)) return false;
    run.terminated_instances.erase(entry.first);
    return true;
  });
}

Result<void> check_run_array_room(const VmState& state, uint64_t count, uint64_t replaced) {
  if (!installed_for(state)) return {};
  return check_installed_array_room(count, replaced);
}

Result<void> check_installed_array_room(uint64_t count, uint64_t replaced) {
  const ArrayMeter* installed = installed_array_meter();
  if (installed == nullptr) return {};
  const ArrayMeter& meter = *installed;
  const uint64_t kept = meter.live >= replaced ? meter.live - replaced : 0;
  const uint64_t total = kept > std::numeric_limits<uint64_t>::max() - count ? std::numeric_limits<uint64_t>::max()
                                                                             : kept + count;
  if (total <= meter.limit) return {};
  return fail(msg_run_memory_budget(total, meter.limit));
}

}  // namespace vorpane
