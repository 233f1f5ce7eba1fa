// The queued edit of one kind for one part: the patch chains look every map of the part edit queue
// up by the part's name.
#pragma once

#include "vm/part_edit_queue.h"

#include <absl/strings/string_view.h>

#include <string_view>

namespace vorpane {

// The entry of the queue's map `Member` for `part_name`, or null. The maps are keyed by std::string
// and looked up through abseil's own string view.
template <auto Member>
const auto* queued_part_edit(const PartEditQueue& queue, std::string_view part_name) {
  const auto& map = queue.*Member;
  const auto found = map.find(absl::string_view(part_name.data(), part_name.size()));
  return found == map.end() ? nullptr : &found->second;
}

}  // namespace vorpane
