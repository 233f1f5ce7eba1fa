#include "vm/procedures/instance_release.h"

#include "vm/procedures/class_instances.h"
#include "vm/vm_state.h"

namespace vorpane {

void release_unreachable_instances(VmState& state) {
  if (state.flags.instance_sweep_running) return;
  state.run.instance_sweep_set_count = 0;
  state.flags.instance_sweep_running = true;
  sweep_unreachable_objects(state);
  state.flags.instance_sweep_running = false;
}

}  // namespace vorpane
