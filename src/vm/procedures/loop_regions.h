// The loop regions of the For statements a run has met (compile_loop_region): each made at its
// loop's first run, with the declarations its names had then, and kept while the procedures stay
// installed (dropped with the argument plans); a copy of a run starts without them.
#pragma once

#include "types/flat_map.h"

#include <memory>

namespace vorpane {

struct FrameCode;
struct Stmt;

class LoopRegions {
 public:
  LoopRegions() = default;
  LoopRegions(const LoopRegions&) {}
  LoopRegions& operator=(const LoopRegions&) {
    clear();
    return *this;
  }
  LoopRegions(LoopRegions&&) noexcept = default;
  LoopRegions& operator=(LoopRegions&&) noexcept = default;

  // The loop's region, null inside for a loop that has none (it takes the general road); null
  // itself for a loop not met yet.
  [[nodiscard]] std::shared_ptr<const FrameCode>* find(const Stmt* loop) {
    auto it = regions_.find(loop);
    return it == regions_.end() ? nullptr : &it->second;
  }
  std::shared_ptr<const FrameCode>& insert(const Stmt* loop, std::shared_ptr<const FrameCode> region) {
    return regions_[loop] = std::move(region);
  }
  void clear() noexcept { regions_.clear(); }

 private:
  FlatMap<const Stmt*, std::shared_ptr<const FrameCode>> regions_;
};

}  // namespace vorpane
