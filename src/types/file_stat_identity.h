// The identity of a file from what the system reports of it.
#pragma once

#include "types/file_identity.h"

#include <sys/stat.h>

namespace vorpane {

inline FileIdentity file_identity_of(const struct stat& st) {
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                      static_cast<uint64_t>(st.st_size),
                      static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

}  // namespace vorpane
