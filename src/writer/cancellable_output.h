// The write path of the part writers during a package save: a 65,536-byte buffer in front of the
// output archive's current entry, and a cancellation test on every write, so that a long worksheet
// write stops at its next write call once the caller cancels.
#pragma once

#include "types/cancellation.h"
#include "types/result.h"

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace vorpane {

inline constexpr char kMsgSaveCanceled[] = "CANCELED: workbook save was canceled";
inline constexpr char kMsgWriteZero[] = "failed to write whole buffer";
inline constexpr size_t kOutputBufferSize = 65'536;

// A failed write of an entry; an interrupted one is tried again.
struct EntryWriteError {
  std::string message;
  bool interrupted = false;
};

// Where the bytes go: the current entry of an output archive (its compression included).
class OutputEntry {
 public:
  virtual ~OutputEntry() = default;
  // Takes some of the bytes, at most all of them, and returns how many; 0 means none could be taken.
  virtual std::expected<size_t, EntryWriteError> write(std::span<const char> bytes) = 0;
  // Told that about this many more bytes are coming, so that an entry that keeps them can make
  // room once instead of growing step by step. Only a hint: more or fewer may come.
  virtual void expect_more(size_t bytes) { (void)bytes; }
};

// An entry that keeps every byte written to it: a part's whole text, in memory.
class TextOutputEntry : public OutputEntry {
 public:
  std::string text;
  std::expected<size_t, EntryWriteError> write(std::span<const char> bytes) override {
    text.append(bytes.data(), bytes.size());
    return bytes.size();
  }
  void expect_more(size_t bytes) override { text.reserve(text.size() + bytes); }
};

class CancellableOutput {
 public:
  CancellableOutput(OutputEntry& entry, CancellationHandle cancel) : entry_(entry), cancel_(std::move(cancel)) {
    buffer_.reserve(kOutputBufferSize);
  }

  // cancellable_write_all of the bytes.
  Result<void> write(std::string_view bytes);
  // Formats into a scratch text and writes it in one call.
  template <class... Args>
  Result<void> print(fmt::format_string<Args...> format, Args&&... args) {
    scratch_.clear();
    fmt::format_to(std::back_inserter(scratch_), format, std::forward<Args>(args)...);
    return write(scratch_);
  }
  // Empties the buffer into the entry.
  Result<void> flush();
  // Passes the hint on to the entry (see OutputEntry::expect_more).
  void expect_more(size_t bytes) { entry_.expect_more(buffer_.size() + bytes); }
  // How many bytes the writes have taken so far, buffered ones included: the offset in the entry
  // where the next byte goes.
  [[nodiscard]] uint64_t bytes_written() const { return written_; }

 private:
  friend Result<void> cancellable_write_all(CancellableOutput& out, std::string_view bytes);
  [[nodiscard]] bool cancelled() const { return cancel_ != nullptr && cancel_->is_cancelled(); }
  // One buffered write: copies into the buffer when the bytes fit, else empties the buffer and
  // writes large slices straight into the entry. Returns the bytes taken.
  std::expected<size_t, EntryWriteError> write_some(std::string_view bytes);
  std::expected<void, EntryWriteError> flush_buffer();

  OutputEntry& entry_;
  CancellationHandle cancel_;
  std::string buffer_;
  std::string scratch_;
  uint64_t written_ = 0;
};

// Writes every byte of the slice, testing the flag before and after each write:
// "CANCELED: workbook save was canceled" once it is set, "failed to write whole buffer" when a
// write takes nothing, or the entry's own error.
Result<void> cancellable_write_all(CancellableOutput& out, std::string_view bytes);

}  // namespace vorpane
