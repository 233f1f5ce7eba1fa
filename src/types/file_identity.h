// What tells one file from another at a path: the file system object (device and inode), its size
// and modification time, and a fingerprint of what it holds. A file replaced at the same path, or
// rewritten in place (even keeping its size and times), shows a different identity.
#pragma once

#include <cstdint>

namespace vorpane {

struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modified_ns = 0;  // since the epoch
  // A hash of the content as its reader sees it (for a package: its entry list, see
  // PackageArchive::identity_with_content); 0 where none was taken.
  uint64_t content = 0;

  bool operator==(const FileIdentity&) const = default;
};

}  // namespace vorpane
