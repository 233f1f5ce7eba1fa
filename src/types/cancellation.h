// A cooperative cancellation flag shared between the caller's handle and whatever it was given to.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace vorpane {

// Starts clear; once cancelled it stays cancelled. Between the two, a request for attention asks
// the next poll to let the flag's arbiter decide (a signal whose handler must first be consulted):
// the arbiter either cancels the flag or clears the request, and the work goes on. Single-byte
// relaxed operations: nothing else is published through the flag, so pollers need no ordering, only
// to see the store eventually; a clear flag costs a poll one load, as a plain boolean would.
class CancellationFlag {
 public:
  // Called by a poll that finds a request pending, on the polling thread; true stops the work (the
  // arbiter has cancelled the flag). Pollers it does not serve get false, and the request stays.
  using Arbiter = bool (*)();

  void cancel() noexcept { state_.store(kCancelled, std::memory_order_relaxed); }
  [[nodiscard]] bool is_cancelled() const noexcept {
    const uint8_t s = state_.load(std::memory_order_relaxed);
    return s != kClear && (s == kCancelled || ask_arbiter());
  }

  // Safe inside a signal handler. A cancelled flag stays cancelled.
  void request_attention() noexcept {
    uint8_t clear = kClear;
    state_.compare_exchange_strong(clear, kAttention, std::memory_order_relaxed);
  }
  // Drops a pending request; a cancellation that came meanwhile stays.
  void clear_attention() noexcept {
    uint8_t pending = kAttention;
    state_.compare_exchange_strong(pending, kClear, std::memory_order_relaxed);
  }
  // Set before any request can come and reset after the last (null: requests never stop the work).
  void set_arbiter(Arbiter arbiter) noexcept { arbiter_.store(arbiter, std::memory_order_release); }

 private:
  static constexpr uint8_t kClear = 0, kCancelled = 1, kAttention = 2;
  std::atomic<uint8_t> state_{kClear};
  std::atomic<Arbiter> arbiter_{nullptr};

  bool ask_arbiter() const noexcept {
    const Arbiter arbiter = arbiter_.load(std::memory_order_acquire);
    return (arbiter != nullptr && arbiter()) || state_.load(std::memory_order_relaxed) == kCancelled;
  }
};

// Every holder (a Python handle, a reader, a stream worker, a VM) keeps its own counted reference.
using CancellationHandle = std::shared_ptr<CancellationFlag>;

inline CancellationHandle new_cancellation_flag() { return std::make_shared<CancellationFlag>(); }

}  // namespace vorpane
