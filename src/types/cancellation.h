// A cooperative cancellation flag shared between the caller's handle and whatever it was given to.
#pragma once

#include <atomic>
#include <memory>

namespace vorpane {

// Starts false; once set it stays set. Single-byte relaxed operations: nothing else is published
// through the flag, so pollers need no ordering, only to see the store eventually.
class CancellationFlag {
 public:
  void cancel() noexcept { set_.store(true, std::memory_order_relaxed); }
  [[nodiscard]] bool is_cancelled() const noexcept { return set_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> set_{false};
};

// Every holder (a Python handle, a reader, a stream worker, a VM) keeps its own counted reference.
using CancellationHandle = std::shared_ptr<CancellationFlag>;

inline CancellationHandle new_cancellation_flag() { return std::make_shared<CancellationFlag>(); }

}  // namespace vorpane
