// A ZIP package written front to back into a temporary output, never held whole in memory. An
// entry is either streamed (deflated as its bytes arrive, so it may be written piece by piece while
// the package is open, and followed by a data descriptor with its CRC-32 and sizes), or added whole
// from a text (stored, or deflated at level 1, its CRC-32 and sizes in its header; a large text is
// deflated in pieces, charged to the thread's work meter, so a deadline or a cancellation stops
// it between two), or
// copied raw from an open source archive (its compressed bytes, method, CRC-32, sizes and time as
// they were). Entries written here are stamped 1980-01-01 00:00:00; names that are not plain ASCII
// are marked UTF-8. `finish` writes the central directory. Small writes reach the file through one
// 65,536-byte buffer, large ones go straight through.
#pragma once

#include "types/result.h"
#include "writer/temp_output.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

struct z_stream_s;
struct libdeflate_compressor;
typedef struct zip zip_t;

namespace vorpane {

class ZipStreamWriter {
 public:
  explicit ZipStreamWriter(TempOutput& out);
  ~ZipStreamWriter();
  ZipStreamWriter(const ZipStreamWriter&) = delete;
  ZipStreamWriter& operator=(const ZipStreamWriter&) = delete;

  // Starts a streamed entry (an open entry is finished first).
  Result<void> begin_entry(std::string_view name);
  Result<void> write(std::string_view bytes);
  Result<void> end_entry();
  // A whole entry from its text, stored or deflated at level 1 (an open entry is finished first).
  Result<void> add_entry(std::string_view name, std::string_view text, bool stored);
  // Entry `index` of the open archive `source`, copied under its own name without decompressing it.
  Result<void> add_raw_copy(zip_t* source, uint64_t index);
  // Finishes the open entry, writes the central directory and flushes the buffer to the file.
  Result<void> finish();
  // Bytes of the package so far, buffered ones included (after finish: the file's size).
  [[nodiscard]] uint64_t bytes_written() const { return written_; }
  // Bytes of the package held in memory, not yet written to the file.
  [[nodiscard]] uint64_t bytes_buffered() const { return buffer_.size(); }

 private:
  struct Entry {
    std::string name;
    uint32_t crc = 0;
    uint64_t compressed = 0;
    uint64_t size = 0;
    uint64_t offset = 0;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t dos_time = 0;
    uint16_t dos_date = 0;
  };
  // Writes the local header of `e` and records the entry.
  Result<void> start_entry(Entry e);
  Result<void> put(std::string_view bytes);
  Result<void> flush_buffer();
  Result<void> deflate_some(std::string_view bytes, int flush);
  // A large whole entry deflated at level 1 into deflated_ piece by piece; its compressed size.
  Result<size_t> deflate_in_pieces(std::string_view text);

  TempOutput& out_;
  std::string buffer_;
  uint64_t written_ = 0;  // bytes of the package so far, buffered ones included
  std::vector<Entry> entries_;
  std::unordered_set<std::string> names_;  // the entries' names as compared for duplicates
  z_stream_s* z_ = nullptr;
  z_stream_s* z_fast_ = nullptr;  // level 1, for large whole entries
  bool entry_open_ = false;
  std::string chunk_;
  libdeflate_compressor* compressor_ = nullptr;
  std::string deflated_;  // the output of whole entries, kept from one entry to the next
};

}  // namespace vorpane
