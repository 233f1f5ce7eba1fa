// Queued part edits that are all or nothing: the queue methods add to maps keyed by the part path
// in steps (the part's entry, the item's entry, then its fields), so one that runs out of memory
// halfway would leave an empty or half-filled edit queued. The wrapper keeps the part's entry of
// every queue map and the queued new charts while the body runs and puts them back when it throws.
// Only the one part's entries are copied, so queueing many edits stays linear.
#pragma once

#include "python/vm_frame.h"
#include "vm/part_edit_queue.h"

#include <string>

namespace vorpane::py {

// Copies the part's entry of every queue map, and the queued new charts, into `kept`.
void keep_part_edits(PartEditQueue& queue, PartEditQueue& kept, const std::string& part);
// Puts the queue's part entries and new charts back to what keep_part_edits copied.
void put_part_edits_back(PartEditQueue& queue, PartEditQueue& kept, const std::string& part);

// The body of a queue method whose first argument is the part path, made all or nothing.
template <PyObject* (*Body)(VmFields&, const MethodArgs&)>
PyObject* queued_all_or_nothing(VmFields& vm, const MethodArgs& a) {
  PartEditQueue& queue = vm.state.part_edits;
  const std::string part = a.text(0);
  PartEditQueue kept;
  keep_part_edits(queue, kept, part);
  try {
    return Body(vm, a);
  } catch (...) {
    put_part_edits_back(queue, kept, part);
    throw;
  }
}

}  // namespace vorpane::py
