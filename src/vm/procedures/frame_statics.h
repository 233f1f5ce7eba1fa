// The Static variables a frame (frame_run.h) reads and keeps: a call that ends keeps them for the
// next call, as the general road's pop_call_frame saves them, and a frame that gives up puts back
// what its calls kept, so that the general road's run of the call starts from what they held.
#pragma once

#include "types/value.h"
#include "vm/engine/variable_store.h"
#include "vm/procedures/frame_code.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorpane {

class FrameStatics {
 public:
  // What the procedure's last call left in `variable`: false where it is kept as an object (the
  // frame gives up), else `kept` null where no call left anything (the slot keeps its initial
  // value, which the general road's Dim gives it).
  [[nodiscard]] [[gnu::always_inline]] static bool find(const VbaVariables& vars,
                                                       const FrameCode::StaticVariable& variable, const Value*& kept) {
    kept = nullptr;
    if (!vars.static_objects.empty() && vars.static_objects.contains(variable.key)) return false;
    const auto it = vars.static_values.find(variable.key);
    if (it != vars.static_values.end()) kept = &it->second;
    return true;
  }
  // A call of `code` that ended keeps its Static variables from `slots`; what each key held before
  // is noted the first time, for give_back. False, with nothing kept, where one holds an array.
  [[nodiscard]] bool save(VbaVariables& vars, const FrameCode& code, const Value* slots);
  // After the frame gave up: the Static variables the calls it ran saved, back as they were.
  void give_back(VbaVariables& vars);

 private:
  struct Saved {
    const std::pair<std::string, std::string>* key = nullptr;
    std::optional<Value> before;  // nothing where the key held nothing
  };
  std::vector<Saved> saved_;
};

}  // namespace vorpane
