// The reachability sweep over class instances, Collections and Dictionaries, run at the fixed
// points of a run (after the entry procedure, every 32nd object store, after Erase and member Sets
// of objects, at the end of With blocks and For Each loops).
#pragma once

#include "types/object_ref.h"

#include <cstdint>

namespace vorpane {

struct VmState;

// Mark and sweep. Returns at once while a sweep runs (its Class_Terminate handlers). Otherwise
// resets the object-store counter, marks everything the variables, object arrays, With and For
// Each stacks, the Me stack and the pinned objects reach, drops the unreached Collections and
// Dictionaries, runs Class_Terminate once on each unreached instance not yet terminated (then
// passes again, since the handlers may change what is reachable), and finally removes the
// unreached instances. The first failing Class_Terminate becomes the deferred failure.
void release_unreachable_instances(VmState& state);

// An object a call holds between taking it from its result slot and handing it back: the sweep
// counts it as reachable while it is pinned. Pins nest; unpin removes the last pin.
void pin_object(VmState& state, const ObjectRef& object);
void unpin_object(VmState& state);

}  // namespace vorpane
