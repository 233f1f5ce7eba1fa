// A ZIP package written front to back into a temporary output: entries are deflated as their
// bytes arrive, so an entry may be written piece by piece while the package is open (libzip only
// takes an entry whole). Each entry is stamped 1980-01-01 00:00:00 and followed by a data
// descriptor with its CRC-32 and sizes; `finish` writes the central directory. Writes reach the
// file through one 65,536-byte buffer.
#pragma once

#include "types/result.h"
#include "writer/temp_output.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct z_stream_s;

namespace vorpane {

class ZipStreamWriter {
 public:
  explicit ZipStreamWriter(TempOutput& out);
  ~ZipStreamWriter();
  ZipStreamWriter(const ZipStreamWriter&) = delete;
  ZipStreamWriter& operator=(const ZipStreamWriter&) = delete;

  // Starts an entry (an open entry is finished first).
  Result<void> begin_entry(std::string_view name);
  // Adds a whole entry stored without compression, its CRC-32 and sizes in the local header and no
  // data descriptor (the form a package's leading "mimetype" entry must have). An open entry is
  // finished first.
  Result<void> add_stored_entry(std::string_view name, std::string_view bytes);
  Result<void> write(std::string_view bytes);
  Result<void> end_entry();
  // Finishes the open entry, writes the central directory and flushes the buffer to the file.
  Result<void> finish();

 private:
  struct Entry {
    std::string name;
    uint32_t crc = 0;
    uint64_t compressed = 0;
    uint64_t size = 0;
    uint64_t offset = 0;
    bool stored = false;  // whole, uncompressed, without a data descriptor
  };
  Result<void> put(std::string_view bytes);
  Result<void> flush_buffer();
  Result<void> deflate_some(std::string_view bytes, int flush);

  TempOutput& out_;
  std::string buffer_;
  uint64_t written_ = 0;  // bytes of the package so far, buffered ones included
  std::vector<Entry> entries_;
  z_stream_s* z_ = nullptr;
  bool entry_open_ = false;
  std::string chunk_;
};

}  // namespace vorpane
