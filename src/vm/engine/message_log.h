// The MsgBox log of a run: the prompts in the order shown, bounded in bytes so that a loop of
// message boxes cannot fill the memory. Past the bound the oldest prompts go first, and the log
// counts them: what it shows starts with a line saying how many earlier prompts were dropped.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

// What one kept prompt counts at least: an empty prompt still costs its record.
inline constexpr uint64_t kMessageLogMinEntryBytes = 32;

// "[{} earlier messages dropped]": the first line of a log that dropped prompts.
std::string msg_messages_dropped(uint64_t count);

class MessageLog {
 public:
  // Appends the prompt; then, while the prompts kept count more than `max_bytes` (none: no bound)
  // and more than one is kept, drops the oldest. Each prompt counts its bytes, at least
  // kMessageLogMinEntryBytes.
  void push(std::string text, std::optional<uint64_t> max_bytes);
  void clear() noexcept;

  // The log as shown: msg_messages_dropped first when prompts were dropped, then the prompts kept.
  [[nodiscard]] std::vector<std::string> lines() const;
  // lines(), leaving the log empty.
  std::vector<std::string> take();

  [[nodiscard]] bool empty() const noexcept { return entries_.empty() && dropped_ == 0; }
  [[nodiscard]] uint64_t bytes() const noexcept { return bytes_; }
  [[nodiscard]] uint64_t dropped() const noexcept { return dropped_; }

 private:
  std::deque<std::string> entries_;
  uint64_t bytes_ = 0;    // what the kept prompts count
  uint64_t dropped_ = 0;  // prompts dropped since the log was last cleared
};

}  // namespace vorpane
