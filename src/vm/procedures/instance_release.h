// The reachability sweep over class instances, Collections and Dictionaries, run at the fixed
// points of a run (after the entry procedure, every 32nd object store, after Erase and member Sets
// of objects, at the end of With blocks and For Each loops).
#pragma once

namespace vorpane {

struct VmState;

// Returns at once while a sweep runs. Otherwise resets the object-store counter and, with the
// sweep flag set, ends every instance nothing reaches any more (running its Class_Terminate).
void release_unreachable_instances(VmState& state);

}  // namespace vorpane
