// What tells one file from another at a path: the file system object (device and inode) and its
// size and modification time. A file replaced at the same path, or rewritten in place, shows a
// different identity.
#pragma once

#include <cstdint>

namespace vorpane {

struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modified_ns = 0;  // since the epoch

  bool operator==(const FileIdentity&) const = default;
};

}  // namespace vorpane
