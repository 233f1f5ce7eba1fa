/*
 * Writes a frame's Static variables to the run's store as its calls end, and undoes those writes
 * if the frame gives up. The notes taken by the saves build up over the frame's calls until they
 * are given back.
 */
#include "vm/procedures/frame_statics.h"

#include <algorithm>

namespace vorpane {

bool FrameStatics::save(VbaVariables& vars, const FrameCode& code, const Value* slots) {
  // Arrays get a pass of their own, so a refusal leaves both store and notes untouched.
  for (const FrameCode::StaticVariable& variable : code.statics) {
    if (slots[variable.slot].is_array() || slots[variable.slot].is_vba_array()) return false;
  }
  for (const FrameCode::StaticVariable& variable : code.statics) {
    // Keys match by address, and only the first note counts: with 1 stored, saves of 2 and then 3
    // still give back 1.
    const bool noted =
        std::any_of(saved_.begin(), saved_.end(), [&](const Saved& s) { return s.key == &variable.key; });
    if (!noted) {
      const auto kept = vars.static_values.find(variable.key);
      saved_.push_back(
          Saved{&variable.key, kept == vars.static_values.end() ? std::nullopt : std::optional<Value>(kept->second)});
    }
    vars.static_values.insert_or_assign(variable.key, slots[variable.slot]);
  }
  return true;
}

void FrameStatics::give_back(VbaVariables& vars) {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->before) {
      vars.static_values.insert_or_assign(*it->key, std::move(*it->before));
    } else {
      vars.static_values.erase(*it->key);
    }
  }
  saved_.clear();
}

}  // namespace vorpane
