// The reachability sweep over class instances, Collections and Dictionaries, run at the fixed
// points of a run (after the entry procedure, after a number of object stores, after Erase,
// removals and member Sets of objects, at the end of With blocks and For Each loops).
//
// A sweep costs what it marks, which grows with the objects the run holds. So that each store,
// removal or release costs O(1) amortised whatever that number, a sweep runs after as many object
// stores as the last one did work (32 at least), and the points that drop references only count as
// such a store, unless an instance with a Class_Terminate handler may be dropped (the handler runs
// when the last reference goes) or the run's memory is over half its bound (what the dropped
// objects held must be given back before a new array is refused).
#pragma once

#include "types/object_ref.h"
#include "vm/engine/variables.h"
#include "vm/vm_state.h"

#include "types/flat_map.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <variant>

namespace vorpane {

// The Collections, Dictionaries and class instances that the variables, object arrays, With and
// For Each stacks, the Me stack and the pinned objects reach: what a sweep keeps. The instances
// carry the marking's number themselves (ClassInstance::reached_by_marking), so `reached` answers
// only until the next marking of the same run.
struct ReachableObjects {
  FlatSet<uint64_t> collections;
  FlatSet<uint64_t> dictionaries;
  uint64_t marking = 0;  // never 0 once marked: no instance is reached by a marking that did not run
  uint64_t visited = 0;  // roots, elements, entries and fields looked at: the work of the marking
  [[nodiscard]] bool reached(const ClassInstance& instance) const noexcept {
    return instance.reached_by_marking == marking;
  }
};
ReachableObjects reachable_objects(const VmState& state);

// Mark and sweep. Returns at once while a sweep runs (its Class_Terminate handlers). Otherwise
// resets the object-store counter, marks everything the variables, object arrays, With and For
// Each stacks, the Me stack and the pinned objects reach, drops the unreached Collections and
// Dictionaries, runs Class_Terminate once on each unreached instance not yet terminated (then
// passes again, since the handlers may change what is reachable), and finally removes the
// unreached instances. The first failing Class_Terminate becomes the deferred failure.
void release_unreachable_instances(VmState& state);

// A reference that may have been an instance's last was dropped (Set x = Nothing, a re-Set, a
// procedure's locals at its end): while an instance with a Class_Terminate handler lives, the
// statement that dropped it sweeps once it is done (release_due_objects), so the handler runs at
// that statement as in VBA. The store counter then holds kSweepDue. Only while the heap is small
// (the last sweep looked at no more than kPromptSweepWork references): past that the sweeps stay
// paid for by the stores, so a run holding many instances keeps O(1) amortised stores and its
// handlers run a few stores later.
inline constexpr uint64_t kPromptSweepWork = 4096;
inline constexpr uint64_t kSweepDue = std::numeric_limits<uint64_t>::max();
[[nodiscard]] inline bool terminate_sweeps_prompt(const RunState& run) {
  return run.terminate_handlers_live && run.stores_per_sweep <= kPromptSweepWork;
}
inline void note_dropped_reference(VmState& state) {
  RunState& run = state.run;
  if (terminate_sweeps_prompt(run)) run.object_stores_since_sweep = kSweepDue;
}
[[nodiscard]] inline bool sweep_due(const VmState& state) { return state.run.object_stores_since_sweep == kSweepDue; }
void release_due_objects(VmState& state);

// An object stored into a variable: counts toward the next sweep and runs it when due (after 32
// stores while terminate_sweeps_prompt holds or memory is pressed).
void note_object_store(VmState& state);
// References were dropped (a removal, an Erase, the end of a With block or For Each loop, a member
// Set): sweeps at once when it may be seen (see above), else counts as one object store.
void release_dropped_objects(VmState& state);

// An object a call holds between taking it from its result slot and handing it back: the sweep
// counts it as reachable while it is pinned. Pins nest; unpin removes the last pin.
void pin_object(VmState& state, const ObjectRef& object);
void unpin_object(VmState& state);

// The objects of a call's arguments, from the moment each is taken until the callee holds them in
// its parameters: a later argument's evaluation may drop the variable an earlier one came from
// and start a sweep. Every pin taken here is removed when the scope ends.
class ArgumentObjectPins {
 public:
  explicit ArgumentObjectPins(VmState& state) : state_(state) {}
  ~ArgumentObjectPins() {
    for (; count_ > 0; --count_) unpin_object(state_);
  }
  ArgumentObjectPins(const ArgumentObjectPins&) = delete;
  ArgumentObjectPins& operator=(const ArgumentObjectPins&) = delete;
  // Pins the argument when it is an object.
  void hold(const BoundArgument& argument) {
    if (const auto* object = std::get_if<ObjectRef>(&argument)) {
      pin_object(state_, *object);
      ++count_;
    }
  }

 private:
  VmState& state_;
  size_t count_ = 0;
};

}  // namespace vorpane
