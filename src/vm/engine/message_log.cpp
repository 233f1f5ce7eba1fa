/*
 * Pushing charges each text to a running total and evicts from the front; reading puts the
 * dropped-count line, if needed, ahead of the kept texts, by copy in lines and by move in take.
 */
#include "vm/engine/message_log.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace vorpane {
namespace {

uint64_t counted_bytes(std::string_view text) { return std::max<uint64_t>(text.size(), kMessageLogMinEntryBytes); }

}  // namespace

std::string msg_messages_dropped(uint64_t count) { return fmt::format("[{} earlier messages dropped]", count); }

void MessageLog::push(std::string text, std::optional<uint64_t> max_bytes) {
  // Measured before the move below, after which the size of text is unspecified.
  const uint64_t counted = counted_bytes(text);
  entries_.push_back(std::move(text));
  bytes_ += counted;
  if (!max_bytes) return;
  // With a bound of 100, three 40-byte prompts count 120, so the first goes and 80 remain.
  while (bytes_ > *max_bytes && entries_.size() > 1) {
    // The same floor as when it was added, or bytes_ would drift and could wrap.
    bytes_ -= counted_bytes(entries_.front());
    entries_.pop_front();
    ++dropped_;
  }
}

void MessageLog::clear() noexcept {
  entries_.clear();
  bytes_ = 0;
  dropped_ = 0;
}

std::vector<std::string> MessageLog::lines() const {
  std::vector<std::string> out;
  out.reserve(entries_.size() + (dropped_ != 0 ? 1 : 0));
  if (dropped_ != 0) out.push_back(msg_messages_dropped(dropped_));
  out.insert(out.end(), entries_.begin(), entries_.end());
  return out;
}

std::vector<std::string> MessageLog::take() {
  std::vector<std::string> out;
  out.reserve(entries_.size() + (dropped_ != 0 ? 1 : 0));
  if (dropped_ != 0) out.push_back(msg_messages_dropped(dropped_));
  for (std::string& entry : entries_) out.push_back(std::move(entry));
  clear();
  return out;
}

}  // namespace vorpane
