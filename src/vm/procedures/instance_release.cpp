#include "vm/procedures/instance_release.h"

#include "vm/procedures/class_instances.h"
#include "vm/vm_state.h"

#include "types/flat_map.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <vector>

namespace vorpane {
namespace {

using Marks = ReachableObjects;

// Each marking takes a number no earlier one had, on any thread, so that the marks instances carry
// from an earlier marking never count as this one's and no marking clears them first.
std::atomic<uint64_t> g_last_marking{0};

// What the marking visits: only Collections, Dictionaries and class instances hold other objects,
// so the work lists keep just those: the identities of the Collections and Dictionaries, and the
// instances reached that hold an object (one whose fields hold none is marked and left). A Range
// or Worksheet reference, which holds none, is looked at and left, never copied. An instance is
// marked when it is first reached, so it goes on the list once at most, and a chain of instances
// each holding a leaf (an As New fan-out) keeps the list short.
struct Holder {
  enum class Kind : uint8_t { Collection, Dictionary };
  Kind kind;
  uint64_t id;
};

class MarkWork {
 public:
  MarkWork(const RunState& run, uint64_t marking) : run_(run), marking_(marking) {}

  // Looks at one reference: a holder goes on its list.
  void push(const ObjectRef& object) {
    if (const auto* c = std::get_if<CollectionRef>(&object)) {
      holders_.push_back({Holder::Kind::Collection, c->id});
    } else if (const auto* d = std::get_if<DictionaryRef>(&object)) {
      holders_.push_back({Holder::Kind::Dictionary, d->id});
    } else if (const auto* i = std::get_if<ClassInstanceRef>(&object)) {
      reach_instance(i->id);
    }
  }
  void push(const CollectionItem& item) {
    if (const auto* object = std::get_if<ObjectRef>(&item)) push(*object);
  }
  // A root: counted as work of its own (the elements and fields reached are counted where they are).
  void push_root(const ObjectRef& object) {
    ++looked_at_;
    push(object);
  }
  void push_collection(uint64_t id) {
    ++looked_at_;
    holders_.push_back({Holder::Kind::Collection, id});
  }
  void push_instance(uint64_t id) {
    ++looked_at_;
    reach_instance(id);
  }
  [[nodiscard]] bool empty() const noexcept { return holders_.empty() && instances_.empty(); }
  [[nodiscard]] bool has_holder() const noexcept { return !holders_.empty(); }
  Holder pop_holder() {
    const Holder top = holders_.back();
    holders_.pop_back();
    return top;
  }
  const ClassInstance* pop_instance() {
    const ClassInstance* top = instances_.back();
    instances_.pop_back();
    return top;
  }
  // The roots and the fields of the instances reached so far.
  [[nodiscard]] uint64_t looked_at() const noexcept { return looked_at_; }

 private:
  static bool holds_objects(const ObjectRef& object) {
    return std::holds_alternative<CollectionRef>(object) || std::holds_alternative<DictionaryRef>(object) ||
           std::holds_alternative<ClassInstanceRef>(object);
  }
  void reach_instance(uint64_t id) {
    auto it = run_.instances.find(id);
    if (it == run_.instances.end()) return;
    const ClassInstance& instance = it->second;
    if (instance.reached_by_marking == marking_) return;
    instance.reached_by_marking = marking_;
    looked_at_ += instance.objects.size() + instance.values.size();
    for (const auto& [field, held] : instance.objects) {
      if (holds_objects(held)) {
        instances_.push_back(&instance);
        return;
      }
    }
  }

  const RunState& run_;
  const uint64_t marking_;
  std::vector<Holder> holders_;
  std::vector<const ClassInstance*> instances_;
  uint64_t looked_at_ = 0;
};

void push_roots(const VmState& state, MarkWork& work) {
  const RunState& run = state.run;
  for (const auto& [name, object] : run.vars.local_objects) work.push_root(object);
  for (const auto& [key, object] : run.vars.module_objects) work.push_root(object);
  for (const auto& [key, saved] : run.vars.static_objects) work.push_root(saved.object);
  for (const auto& [name, array] : run.vars.object_arrays) {
    for (const ObjectRef& object : array.elements) work.push_root(object);
  }
  for (const WithTarget& target : run.with_stack) work.push_root(target.object);
  // The callers' variables that running calls set aside under the names of their own.
  for (const ShadowedBinding& b : run.shadowed_extras) {
    if (b.object) work.push_root(*b.object);
    if (b.object_array) {
      for (const ObjectRef& object : b.object_array->elements) work.push_root(object);
    }
  }
  for (uint64_t id : run.for_each_roots) work.push_collection(id);
  for (uint64_t id : run.me_stack) work.push_instance(id);
  for (const ObjectRef& object : run.pinned_objects) work.push_root(object);
}

}  // namespace

ReachableObjects reachable_objects(const VmState& state) {
  Marks marks;
  marks.marking = g_last_marking.fetch_add(1, std::memory_order_relaxed) + 1;
  const RunState& run = state.run;
  MarkWork work(run, marks.marking);
  push_roots(state, work);
  // A Collection's elements and a Dictionary's entries are marked alike: each item that is an object.
  const auto mark_items = [&](FlatSet<uint64_t>& marked, const auto& table, uint64_t id) {
    if (!marked.insert(id).second) return;
    auto it = table.find(id);
    if (it == table.end()) return;
    marks.visited += it->second.size();
    it->second.for_each([&](const auto& element) { work.push(element.item); });
  };
  while (!work.empty()) {
    if (work.has_holder()) {
      const Holder holder = work.pop_holder();
      if (holder.kind == Holder::Kind::Collection) {
        mark_items(marks.collections, run.objects.collections, holder.id);
      } else {
        mark_items(marks.dictionaries, run.objects.dictionaries, holder.id);
      }
      continue;
    }
    const ClassInstance* instance = work.pop_instance();
    for (const auto& [field, held] : instance->objects) work.push(held);
  }
  marks.visited += work.looked_at();
  return marks;
}

namespace {

template <class Map>
void erase_unmarked(Map& table, const FlatSet<uint64_t>& marked) {
  absl::erase_if(table, [&](const auto& entry) { return !marked.contains(entry.first); });
}

bool is_unreachable_instance(const VmState& state, const Marks& marks, uint64_t identity, const ClassInstance& instance) {
  return !marks.reached(instance) && !state.run.terminated_instances.contains(identity);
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

    // Only a Class_Terminate handler can reach an unreached instance again (through Me and its
    // fields): when none is due, the unreached instances go at once, with no list of them.
    std::vector<uint64_t> unreachable;
    if (run.terminate_handlers_live) {
      bool handler_due = false;
      for (const auto& [id, instance] : run.instances) {
        if (is_unreachable_instance(state, marks, id, instance) && has_terminate_handler(state, id)) {
          handler_due = true;
          break;
        }
      }
      if (handler_due) {
        for (const auto& [id, instance] : run.instances) {
          if (is_unreachable_instance(state, marks, id, instance)) unreachable.push_back(id);
        }
      }
    }
    if (unreachable.empty()) {
      std::erase_if(run.instances, [&](const auto& entry) { return !marks.reached(entry.second); });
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
