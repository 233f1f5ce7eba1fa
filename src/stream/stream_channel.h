// The bounded channel between a stream worker and its reader: capacity 2, a blocking send that
// fails once the receiving end is gone, a blocking or timed receive that reports a channel whose
// sending end is gone. Shared by both ends; each end closes its side when it is done.
#pragma once

#include "types/value.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vorpane {

struct StreamMessage {
  enum class Kind : uint8_t { Row, Error, Internal, End } kind = Kind::End;
  std::vector<Value> values;  // Row: column i + 1 at index i, Empty where the row has no cell
  uint32_t row_number = 0;    // Row
  std::string text;           // Error, Internal
};

class StreamChannel {
 public:
  static constexpr size_t kCapacity = 2;
  enum class Received : uint8_t { Message, Closed, TimedOut };

  // Waits while the channel is full; false when the receiver has gone (the message is dropped).
  bool send(StreamMessage message) {
    std::unique_lock lock(mutex_);
    space_.wait(lock, [&] { return receiver_gone_ || queue_.size() < kCapacity; });
    if (receiver_gone_) return false;
    queue_.push_back(std::move(message));
    ready_.notify_one();
    return true;
  }

  // Without a timeout (or with one so long that its deadline would overflow the clock) waits until
  // a message comes or the sender has gone.
  Received receive(std::optional<uint64_t> timeout_ms, StreamMessage& out) {
    std::unique_lock lock(mutex_);
    auto ready = [&] { return !queue_.empty() || sender_gone_; };
    constexpr uint64_t kLongestWaitMs = uint64_t{1} << 40;  // about 35 years
    if (timeout_ms && *timeout_ms < kLongestWaitMs) {
      if (!ready_.wait_for(lock, std::chrono::milliseconds(*timeout_ms), ready)) return Received::TimedOut;
    } else {
      ready_.wait(lock, ready);
    }
    if (queue_.empty()) return Received::Closed;
    out = std::move(queue_.front());
    queue_.pop_front();
    space_.notify_one();
    return Received::Message;
  }

  void close_receiver() {
    std::lock_guard lock(mutex_);
    receiver_gone_ = true;
    queue_.clear();
    space_.notify_all();
  }
  void close_sender() {
    std::lock_guard lock(mutex_);
    sender_gone_ = true;
    ready_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable space_;
  std::condition_variable ready_;
  std::deque<StreamMessage> queue_;
  bool receiver_gone_ = false;
  bool sender_gone_ = false;
};

}  // namespace vorpane
