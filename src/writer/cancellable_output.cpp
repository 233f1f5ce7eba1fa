#include "writer/cancellable_output.h"

#include "types/work_meter.h"

namespace vorpane {

std::expected<void, EntryWriteError> CancellableOutput::flush_buffer() {
  size_t written = 0;
  while (written < buffer_.size()) {
    auto n = entry_.write(std::span<const char>(buffer_.data() + written, buffer_.size() - written));
    if (!n) {
      if (n.error().interrupted) continue;
      buffer_.erase(0, written);  // what the entry took is gone from the buffer
      return std::unexpected(std::move(n.error()));
    }
    if (*n == 0) {
      buffer_.erase(0, written);
      return std::unexpected(EntryWriteError{kMsgWriteZero});
    }
    written += *n;
  }
  buffer_.clear();
  return {};
}

std::expected<size_t, EntryWriteError> CancellableOutput::write_some(std::string_view bytes) {
  if (buffer_.size() + bytes.size() > kOutputBufferSize) {
    if (auto ok = flush_buffer(); !ok) return std::unexpected(std::move(ok.error()));
  }
  if (bytes.size() >= kOutputBufferSize) return entry_.write(std::span<const char>(bytes.data(), bytes.size()));
  buffer_.append(bytes);
  return bytes.size();
}

Result<void> CancellableOutput::write(std::string_view bytes) { return cancellable_write_all(*this, bytes); }

Result<void> CancellableOutput::flush() {
  if (auto ok = flush_buffer(); !ok) return fail(std::move(ok.error().message));
  return {};
}

Result<void> cancellable_write_all(CancellableOutput& out, std::string_view bytes) {
  // A save inside a call with a deadline (run_and_save) is work that deadline covers.
  if (work_must_stop(bytes.size())) return fail(work_stop_message());
  while (!bytes.empty()) {
    if (out.cancelled()) return fail(kMsgSaveCanceled);
    auto n = out.write_some(bytes);
    if (!n) {
      if (n.error().interrupted) continue;
      return fail(std::move(n.error().message));
    }
    // The bytes were taken, but a cancellation seen now still ends the save here.
    if (out.cancelled()) return fail(kMsgSaveCanceled);
    if (*n == 0) return fail(kMsgWriteZero);
    out.written_ += *n;
    bytes.remove_prefix(*n);
  }
  return {};
}

}  // namespace vorpane
