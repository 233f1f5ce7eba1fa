/*
 * Emits the queue's copy, move and destroy code memberwise, so a map added to the struct needs no
 * change here.
 */
#include "vm/part_edit_queue.h"

namespace vorpane {

PartEditQueue::PartEditQueue() = default;
PartEditQueue::PartEditQueue(const PartEditQueue&) = default;
PartEditQueue::PartEditQueue(PartEditQueue&&) noexcept = default;
PartEditQueue& PartEditQueue::operator=(const PartEditQueue&) = default;
PartEditQueue& PartEditQueue::operator=(PartEditQueue&&) noexcept = default;
PartEditQueue::~PartEditQueue() = default;

}  // namespace vorpane
