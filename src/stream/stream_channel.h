// The bounded channel between a stream worker and its reader. Rows travel in blocks: the worker
// fills a block and hands it over when it is full, when it flushes, or with its final message; the
// reader takes a whole block at once and then hands out its messages one by one without touching
// the lock. So the two threads meet once per block instead of once per row, while the order of the
// messages, the blocking send that fails once the receiving end is gone and the timed receive stay
// as they were. At most kCapacity blocks wait; a block holds at most kBlockRows rows and, past
// kBlockValues values, no further row, so the memory held stays bounded.
#pragma once

#include "types/cancellation.h"
#include "types/number_format.h"
#include "types/value.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vorpane {

struct StreamMessage {
  enum class Kind : uint8_t { Row, Error, Internal, End } kind = Kind::End;
  // Row: column i + 1 at index i, Empty where the row has no cell. A received row's values stay
  // valid until the next receive.
  std::span<const Value> values;
  uint32_t row_number = 0;  // Row
  std::string text;         // Error, Internal
  // Row: what the number format of each value's cell shows (a date, a time ...), at the values'
  // indexes; empty when no cell of the row is formatted as a date or time.
  std::span<const DateFormatKind> date_kinds;
};

class StreamChannel {
 public:
  static constexpr size_t kCapacity = 2;
  static constexpr size_t kBlockRows = 256;
  static constexpr size_t kBlockValues = 65536;
  enum class Received : uint8_t { Message, Closed, TimedOut, Stopped };

  // Set when the receiver stops the stream (close, its timeout, a cancellation, Ctrl-C): the worker
  // polls it as it works, so it stops within a poll's work and not only at its next send.
  [[nodiscard]] const CancellationHandle& stop_flag() const { return stop_; }

  // ---- the sending end (one thread)

  // Room for one more row of `width` values, all Empty, at the end of the block being filled; valid
  // until row_done().
  std::span<Value> add_row(uint32_t row_number, size_t width) {
    const size_t first = filling_.values.size();
    filling_.values.resize(first + width);
    filling_.entries.push_back({StreamMessage::Kind::Row, row_number, first, width});
    return std::span<Value>(filling_.values).subspan(first, width);
  }
  // The values of the block being filled, for a row written in place: the sender appends the row's
  // values at the end and then either adds the row with add_written_row or resizes them away.
  std::vector<Value>& block_values() { return filling_.values; }
  // The row whose values start at `first` of block_values() and run to its end; row_done() follows.
  void add_written_row(uint32_t row_number, size_t first) {
    filling_.entries.push_back({StreamMessage::Kind::Row, row_number, first, filling_.values.size() - first});
  }
  // What the cells of the row added last show, one per value; before its row_done().
  void set_row_date_kinds(std::span<const DateFormatKind> kinds) {
    Block::Entry& e = filling_.entries.back();
    e.kinds_first = filling_.kinds.size();
    e.kinds_width = kinds.size();
    filling_.kinds.insert(filling_.kinds.end(), kinds.begin(), kinds.end());
  }
  // Hands the block over once it is full; false when the receiver has gone.
  bool row_done() {
    if (filling_.entries.size() < kBlockRows && filling_.values.size() < kBlockValues) return true;
    return hand_over();
  }
  // Hands over the rows gathered so far; false when the receiver has gone.
  bool flush() { return filling_.entries.empty() || hand_over(); }
  // The final message (not a Row) after the rows gathered so far; false when the receiver has gone.
  bool send_final(StreamMessage message) {
    filling_.entries.push_back({message.kind, 0, 0, 0});
    filling_.text = std::move(message.text);
    return hand_over();
  }

  // ---- the receiving end (one thread at a time)

  // Whether a message is at hand, so that receive() returns it without waiting.
  [[nodiscard]] bool message_at_hand() const { return next_ < current_.entries.size(); }

  // Without a timeout (or with one so long that its deadline would overflow the clock) waits until
  // a message comes or the sender has gone. While it waits it looks at the stop flag and at
  // `cancel` (may be null) every few milliseconds, and returns Stopped once either is set.
  Received receive(std::optional<uint64_t> timeout_ms, StreamMessage& out, const CancellationFlag* cancel = nullptr) {
    if (!message_at_hand()) {
      // The spent block lets go of its values here, so that a spare keeps only its storage.
      current_.clear();
      std::unique_lock lock(mutex_);
      auto ready = [&] { return !queue_.empty() || sender_gone_; };
      auto stopped = [&] { return stop_->is_cancelled() || (cancel != nullptr && cancel->is_cancelled()); };
      constexpr uint64_t kLongestWaitMs = uint64_t{1} << 40;  // about 35 years
      constexpr auto kLook = std::chrono::milliseconds(10);
      using Clock = std::chrono::steady_clock;
      const std::optional<Clock::time_point> until =
          timeout_ms && *timeout_ms < kLongestWaitMs
              ? std::optional(Clock::now() + std::chrono::milliseconds(*timeout_ms))
              : std::nullopt;
      while (!ready()) {
        if (stopped()) return Received::Stopped;
        const Clock::time_point now = Clock::now();
        if (until && now >= *until) return Received::TimedOut;
        const Clock::time_point next = until ? std::min(*until, now + kLook) : now + kLook;
        ready_.wait_until(lock, next, ready);
      }
      if (queue_.empty()) return Received::Closed;
      // The spent block goes back to the sender, which refills it.
      if (spare_.size() < kCapacity) spare_.push_back(std::move(current_));
      current_ = std::move(queue_.front());
      queue_.pop_front();
      next_ = 0;
      // Woken after the lock is let go, so that the sender does not wake only to wait for it.
      lock.unlock();
      space_.notify_one();
    }
    const Block::Entry& e = current_.entries[next_++];
    out.kind = e.kind;
    out.row_number = e.row_number;
    out.values = std::span<const Value>(current_.values).subspan(e.first, e.width);
    out.date_kinds = std::span<const DateFormatKind>(current_.kinds).subspan(e.kinds_first, e.kinds_width);
    if (e.kind == StreamMessage::Kind::Error || e.kind == StreamMessage::Kind::Internal) out.text = current_.text;
    return Received::Message;
  }

  void close_receiver() {
    stop_->cancel();
    std::lock_guard lock(mutex_);
    receiver_gone_ = true;
    queue_.clear();
    spare_.clear();
    current_ = Block();
    next_ = 0;
    space_.notify_all();
  }
  void close_sender() {
    std::lock_guard lock(mutex_);
    sender_gone_ = true;
    ready_.notify_all();
  }

 private:
  struct Block {
    struct Entry {
      StreamMessage::Kind kind;
      uint32_t row_number;
      size_t first;  // of the row's values
      size_t width;
      size_t kinds_first = 0;  // of the row's date kinds, when it has them
      size_t kinds_width = 0;
    };
    std::vector<Entry> entries;
    std::vector<Value> values;  // the rows' values one after another
    std::vector<DateFormatKind> kinds;  // the date kinds of the rows that have them
    std::string text;           // of a final Error or Internal
    void clear() {
      entries.clear();
      values.clear();
      kinds.clear();
      text.clear();
    }
  };

  // Waits while kCapacity blocks wait; false when the receiver has gone (the block is dropped).
  bool hand_over() {
    Block spare;
    {
      std::unique_lock lock(mutex_);
      space_.wait(lock, [&] { return receiver_gone_ || queue_.size() < kCapacity; });
      if (receiver_gone_) {
        lock.unlock();
        filling_.clear();
        return false;
      }
      queue_.push_back(std::move(filling_));
      if (!spare_.empty()) {
        spare = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    // As in receive: woken once the lock is free.
    ready_.notify_one();
    filling_ = std::move(spare);
    return true;
  }

  std::mutex mutex_;
  std::condition_variable space_;
  std::condition_variable ready_;
  std::deque<Block> queue_;
  std::vector<Block> spare_;  // spent blocks, kept for their storage
  bool receiver_gone_ = false;
  bool sender_gone_ = false;
  CancellationHandle stop_ = new_cancellation_flag();

  Block filling_;  // the sender's
  Block current_;  // the receiver's, handed out from next_
  size_t next_ = 0;
};

}  // namespace vorpane
