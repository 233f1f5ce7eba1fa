#include "vm/procedures/instance_release.h"

#include "vm/procedures/class_instances.h"
#include "vm/vm_state.h"

#include "types/flat_map.h"

#include <vector>

namespace vorpane {
namespace {

using Marks = ReachableObjects;

void push_item(std::vector<ObjectRef>& work, const CollectionItem& item) {
  if (const auto* object = std::get_if<ObjectRef>(&item)) work.push_back(*object);
}

std::vector<ObjectRef> gather_roots(const VmState& state) {
  const RunState& run = state.run;
  std::vector<ObjectRef> roots;
  for (const auto& [name, object] : run.vars.local_objects) roots.push_back(object);
  for (const auto& [key, object] : run.vars.module_objects) roots.push_back(object);
  for (const auto& [name, array] : run.vars.object_arrays) {
    roots.insert(roots.end(), array.elements.begin(), array.elements.end());
  }
  for (const WithTarget& target : run.with_stack) {
    const ObjectRef& o = target.object;
    if (std::holds_alternative<CollectionRef>(o) || std::holds_alternative<DictionaryRef>(o) ||
        std::holds_alternative<ClassInstanceRef>(o)) {
      roots.push_back(o);
    }
  }
  // The callers' variables that running calls set aside under the names of their own.
  for (const ShadowedBinding& b : run.shadowed_locals) {
    if (b.object) roots.push_back(*b.object);
    if (b.object_array) roots.insert(roots.end(), b.object_array->elements.begin(), b.object_array->elements.end());
  }
  for (uint64_t id : run.for_each_roots) roots.push_back(CollectionRef{id});
  for (uint64_t id : run.me_stack) roots.push_back(ClassInstanceRef{id});
  roots.insert(roots.end(), run.pinned_objects.begin(), run.pinned_objects.end());
  return roots;
}

}  // namespace

ReachableObjects reachable_objects(const VmState& state) {
  Marks marks;
  std::vector<ObjectRef> work = gather_roots(state);
  const RunState& run = state.run;
  while (!work.empty()) {
    const ObjectRef object = std::move(work.back());
    work.pop_back();
    if (const auto* c = std::get_if<CollectionRef>(&object)) {
      if (!marks.collections.insert(c->id).second) continue;
      auto it = run.objects.collections.find(c->id);
      if (it == run.objects.collections.end()) continue;
      it->second.for_each([&](const CollectionElement& e) { push_item(work, e.item); });
    } else if (const auto* d = std::get_if<DictionaryRef>(&object)) {
      if (!marks.dictionaries.insert(d->id).second) continue;
      auto it = run.objects.dictionaries.find(d->id);
      if (it == run.objects.dictionaries.end()) continue;
      it->second.for_each([&](const DictionaryEntry& e) { push_item(work, e.item); });
    } else if (const auto* i = std::get_if<ClassInstanceRef>(&object)) {
      if (!marks.instances.insert(i->id).second) continue;
      auto it = run.instances.find(i->id);
      if (it == run.instances.end()) continue;
      for (const auto& [field, held] : it->second.objects) work.push_back(held);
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

}  // namespace

void release_unreachable_instances(VmState& state) {
  RunState& run = state.run;
  for (;;) {
    if (state.flags.instance_sweep_running) return;
    run.instance_sweep_set_count = 0;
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
      return;
    }
    state.flags.instance_sweep_running = true;
    for (uint64_t id : unreachable) {
      run.terminated_instances.insert(id);
      const ClassModule* cls = instance_class(state, id);
      const Symbol terminate = state.program.symbols.find("class_terminate");
      if (cls == nullptr || terminate == kNoSymbol || !cls->subs.contains(terminate)) continue;
      auto ran = call_class_sub_by_name(state, id, "class_terminate", {});
      if (!ran && !run.deferred_failure) run.deferred_failure = std::move(ran.error());
    }
    state.flags.instance_sweep_running = false;
    // The handlers may have made objects reachable again or dropped others: pass again.
  }
}

void pin_object(VmState& state, const ObjectRef& object) { state.run.pinned_objects.push_back(object); }

void unpin_object(VmState& state) {
  if (!state.run.pinned_objects.empty()) state.run.pinned_objects.pop_back();
}

}  // namespace vorpane
