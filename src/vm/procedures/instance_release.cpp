#include "vm/procedures/instance_release.h"

#include "vm/procedures/class_instances.h"
#include "vm/vm_state.h"

#include "types/flat_map.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace vorpane {
namespace {

using Marks = ReachableObjects;

// What the marking visits: only Collections, Dictionaries and class instances hold other objects,
// so the work list keeps just their kind and identity. A Range or Worksheet reference, which holds
// none, is looked at and left, never copied.
struct Holder {
  enum class Kind : uint8_t { Collection, Dictionary, Instance };
  Kind kind;
  uint64_t id;
};

class MarkWork {
 public:
  // Looks at one reference: a holder goes on the list.
  void push(const ObjectRef& object) {
    ++looked_at_;
    if (const auto* c = std::get_if<CollectionRef>(&object)) {
      list_.push_back({Holder::Kind::Collection, c->id});
    } else if (const auto* d = std::get_if<DictionaryRef>(&object)) {
      list_.push_back({Holder::Kind::Dictionary, d->id});
    } else if (const auto* i = std::get_if<ClassInstanceRef>(&object)) {
      list_.push_back({Holder::Kind::Instance, i->id});
    }
  }
  void push(const CollectionItem& item) {
    if (const auto* object = std::get_if<ObjectRef>(&item)) push(*object);
  }
  void push_collection(uint64_t id) {
    ++looked_at_;
    list_.push_back({Holder::Kind::Collection, id});
  }
  void push_instance(uint64_t id) {
    ++looked_at_;
    list_.push_back({Holder::Kind::Instance, id});
  }
  [[nodiscard]] bool empty() const noexcept { return list_.empty(); }
  Holder pop() {
    const Holder top = list_.back();
    list_.pop_back();
    return top;
  }
  // The references looked at so far.
  [[nodiscard]] uint64_t looked_at() const noexcept { return looked_at_; }

 private:
  std::vector<Holder> list_;
  uint64_t looked_at_ = 0;
};

void push_roots(const VmState& state, MarkWork& work) {
  const RunState& run = state.run;
  for (const auto& [name, object] : run.vars.local_objects) work.push(object);
  for (const auto& [key, object] : run.vars.module_objects) work.push(object);
  for (const auto& [key, saved] : run.vars.static_objects) work.push(saved.object);
  for (const auto& [name, array] : run.vars.object_arrays) {
    for (const ObjectRef& object : array.elements) work.push(object);
  }
  for (const WithTarget& target : run.with_stack) work.push(target.object);
  // The callers' variables that running calls set aside under the names of their own.
  for (const ShadowedBinding& b : run.shadowed_extras) {
    if (b.object) work.push(*b.object);
    if (b.object_array) {
      for (const ObjectRef& object : b.object_array->elements) work.push(object);
    }
  }
  for (uint64_t id : run.for_each_roots) work.push_collection(id);
  for (uint64_t id : run.me_stack) work.push_instance(id);
  for (const ObjectRef& object : run.pinned_objects) work.push(object);
}

}  // namespace

ReachableObjects reachable_objects(const VmState& state) {
  Marks marks;
  MarkWork work;
  push_roots(state, work);
  marks.visited = work.looked_at();  // the roots
  const RunState& run = state.run;
  // A Collection's elements and a Dictionary's entries are marked alike: each item that is an object.
  const auto mark_items = [&](FlatSet<uint64_t>& marked, const auto& table, uint64_t id) {
    if (!marked.insert(id).second) return;
    auto it = table.find(id);
    if (it == table.end()) return;
    marks.visited += it->second.size();
    it->second.for_each([&](const auto& element) { work.push(element.item); });
  };
  while (!work.empty()) {
    const Holder holder = work.pop();
    switch (holder.kind) {
      case Holder::Kind::Collection:
        mark_items(marks.collections, run.objects.collections, holder.id);
        break;
      case Holder::Kind::Dictionary:
        mark_items(marks.dictionaries, run.objects.dictionaries, holder.id);
        break;
      case Holder::Kind::Instance: {
        if (!marks.instances.insert(holder.id).second) continue;
        auto it = run.instances.find(holder.id);
        if (it == run.instances.end()) continue;
        marks.visited += it->second.objects.size() + it->second.values.size();
        for (const auto& [field, held] : it->second.objects) work.push(held);
        break;
      }
    }
  }
  return marks;
}

namespace {

template <class Map>
void erase_unmarked(Map& table, const FlatSet<uint64_t>& marked) {
  absl::erase_if(table, [&](const auto& entry) { return !marked.contains(entry.first); });
}

bool is_unreachable_instance(const VmState& state, const Marks& marks, uint64_t identity) {
  return !marks.instances.contains(identity) && !state.run.terminated_instances.contains(identity);
}

constexpr uint64_t kMinStoresPerSweep = 32;

bool has_terminate_handler(const VmState& state, uint64_t identity) {
  const ClassModule* cls = instance_class(state, identity);
  const Symbol terminate = state.program.symbols.find("class_terminate");
  return cls != nullptr && terminate != kNoSymbol && cls->subs.contains(terminate);
}

// After a sweep: the next one is due after as many stores as this one's work.
void schedule_next_sweep(VmState& state, const Marks& marks) {
  RunState& run = state.run;
  run.object_stores_since_sweep = 0;
  run.stores_per_sweep = std::max(kMinStoresPerSweep, marks.visited);
  const ArrayMeter* meter = installed_array_meter();
  run.memory_after_sweep = meter == &run.array_meter ? meter->live : 0;
  run.terminate_handlers_live = false;
  for (const auto& [id, instance] : run.instances) {
    if (!run.terminated_instances.contains(id) && has_terminate_handler(state, id)) {
      run.terminate_handlers_live = true;
      break;
    }
  }
}

// Near the run's memory bound what dropped objects hold must go soon, since a new array's room is
// checked against what is held: past half the bound, a sweep is due once what is held has grown by
// 1/64 of the bound since the last one. What a refusal can count that a sweep would free is then
// at most that share, and the sweeps stay linear in the run's work. Less held than the last sweep
// left (memory given back since, or a new run) makes the next drop sweep, which notes it anew.
bool memory_pressed(const VmState& state) {
  const ArrayMeter* meter = installed_array_meter();
  if (meter != &state.run.array_meter || meter->live <= meter->limit / 2) return false;
  const uint64_t after = state.run.memory_after_sweep;
  return meter->live < after || meter->live >= after + meter->limit / 64;
}

}  // namespace

void release_unreachable_instances(VmState& state) {
  RunState& run = state.run;
  for (;;) {
    if (state.flags.instance_sweep_running) return;
    const Marks marks = reachable_objects(state);
    erase_unmarked(run.objects.collections, marks.collections);
    erase_unmarked(run.objects.dictionaries, marks.dictionaries);

    std::vector<uint64_t> unreachable;
    for (const auto& [id, instance] : run.instances) {
      if (is_unreachable_instance(state, marks, id)) unreachable.push_back(id);
    }
    if (unreachable.empty()) {
      std::erase_if(run.instances, [&](const auto& entry) { return !marks.instances.contains(entry.first); });
      absl::erase_if(run.terminated_instances, [&](uint64_t id) { return !run.instances.contains(id); });
      schedule_next_sweep(state, marks);
      return;
    }
    state.flags.instance_sweep_running = true;
    for (uint64_t id : unreachable) {
      run.terminated_instances.insert(id);
      if (!has_terminate_handler(state, id)) continue;
      auto ran = call_class_sub_by_name(state, id, "class_terminate", {});
      if (!ran && !run.deferred_failure) run.deferred_failure = std::move(ran.error());
    }
    state.flags.instance_sweep_running = false;
    // The handlers may have made objects reachable again or dropped others: pass again.
  }
}

void release_due_objects(VmState& state) {
  // Inside a Class_Terminate handler the sweep that runs it passes again when the handlers are done.
  if (state.flags.instance_sweep_running) return;
  release_unreachable_instances(state);
}

void note_object_store(VmState& state) {
  RunState& run = state.run;
  if (run.object_stores_since_sweep != std::numeric_limits<uint64_t>::max()) ++run.object_stores_since_sweep;
  if (state.flags.instance_sweep_running) return;
  // A chain of many instances with Class_Terminate handlers built store by store would otherwise
  // be marked whole every 32 stores: quadratic in its length.
  const uint64_t due = terminate_sweeps_prompt(run) || memory_pressed(state) ? kMinStoresPerSweep : run.stores_per_sweep;
  if (run.object_stores_since_sweep >= due) release_unreachable_instances(state);
}

void release_dropped_objects(VmState& state) {
  if (state.run.terminate_handlers_live || memory_pressed(state)) {
    release_unreachable_instances(state);
  } else {
    note_object_store(state);
  }
}

void pin_object(VmState& state, const ObjectRef& object) { state.run.pinned_objects.push_back(object); }

void unpin_object(VmState& state) {
  if (!state.run.pinned_objects.empty()) state.run.pinned_objects.pop_back();
}

}  // namespace vorpane
