// The loop regions of the For statements a run has met (compile_loop_region): each made at its
// loop's first run, with the declarations its names had then, and kept while the procedures stay
// installed (dropped with the argument plans); a copy of a run starts without them.
#pragma once

#include "types/flat_map.h"

#include <cstdint>
#include <memory>

namespace vorpane {

struct FrameCode;
struct Stmt;

// How often frame code (a procedure's, or a loop region's) gave up, each time run again from its
// start on the general road. Code that gives up again and again is refused for the rest of the run
// (frame_run.cpp's note_give_up), so that its work is not done twice over; code that gives up now
// and then (a helper trapping a bad row's failure) keeps its frame.
struct FrameGiveUps {
  uint32_t runs = 0;      // the runs tried on the frame since its first give-up
  uint32_t given_up = 0;  // the runs that gave up, the first one included
  bool refused = false;
};

class LoopRegions {
 public:
  // A loop's region, null for a loop that has none (it takes the general road), and its give-ups.
  struct Entry {
    std::shared_ptr<const FrameCode> region;
    FrameGiveUps give_ups;
  };

  LoopRegions() = default;
  LoopRegions(const LoopRegions&) {}
  LoopRegions& operator=(const LoopRegions&) {
    clear();
    return *this;
  }
  LoopRegions(LoopRegions&&) noexcept = default;
  LoopRegions& operator=(LoopRegions&&) noexcept = default;

  // The loop's entry; null for a loop not met yet.
  [[nodiscard]] Entry* find(const Stmt* loop) {
    auto it = regions_.find(loop);
    return it == regions_.end() ? nullptr : &it->second;
  }
  Entry& insert(const Stmt* loop, std::shared_ptr<const FrameCode> region) {
    Entry& entry = regions_[loop];
    entry.region = std::move(region);
    return entry;
  }
  void clear() noexcept { regions_.clear(); }

 private:
  FlatMap<const Stmt*, Entry> regions_;
};

}  // namespace vorpane
