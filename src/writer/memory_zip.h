// A ZIP archive built in memory: entries added whole, each stored, deflated at the archive writer's
// default level or deflated at level 1, all with the DOS time 1980-01-01 00:00:00; then the
// archive's bytes.
#pragma once

#include "types/result.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

struct zip;
struct zip_source;

namespace vorpane {

enum class ZipCompression : uint8_t {
  Stored,
  Deflated,         // no level given: the archive writer's default
  DeflatedFastest,  // level 1
};

class MemoryZip {
 public:
  static Result<MemoryZip> create();
  MemoryZip(MemoryZip&& other) noexcept;
  MemoryZip& operator=(MemoryZip&&) = delete;
  MemoryZip(const MemoryZip&) = delete;
  ~MemoryZip();

  // Adds an entry; the archive keeps the data until it is finished. Failures carry the archive
  // writer's own text.
  Result<void> add(std::string_view name, std::string data, ZipCompression compression);
  // Writes the archive out and returns its bytes; the archive takes no more entries.
  Result<std::string> finish();
  // The same, handing the bytes to `sink` piece by piece instead of gathering them in one text (a
  // package with large raw copies is not held twice). The first failure of `sink` is returned.
  Result<void> finish(const std::function<Result<void>(std::string_view)>& sink);

 private:
  MemoryZip(zip* archive, zip_source* target) : archive_(archive), target_(target) {}
  zip* archive_ = nullptr;
  zip_source* target_ = nullptr;  // the buffer the archive is written into; we hold a reference
  std::deque<std::string> data_;  // entry bytes, kept where libzip reads them until finish
};

}  // namespace vorpane
