#include "writer/source_identity.h"

#include "reader/package_archive.h"

#include <map>
#include <mutex>
#include <tuple>

namespace vorpane {
namespace {

struct IdentityLess {
  bool operator()(const FileIdentity& a, const FileIdentity& b) const {
    return std::tie(a.device, a.inode, a.size, a.modified_ns, a.content) <
           std::tie(b.device, b.inode, b.size, b.modified_ns, b.content);
  }
};

// Saves may run on several threads at once.
std::mutex successors_mutex;
std::map<FileIdentity, FileIdentity, IdentityLess>& successors() {
  static std::map<FileIdentity, FileIdentity, IdentityLess> map;
  return map;
}

}  // namespace

std::optional<FileIdentity> file_identity_at(const std::string& path) {
  // Taken from the one open file, so that the times and the entry list are of the same file.
  Result<PackageArchive> archive = PackageArchive::open_file(path);
  if (!archive) return std::nullopt;
  return archive->identity_with_content();
}

bool is_loaded_source(const FileIdentity& loaded, const std::optional<FileIdentity>& current) {
  if (!current) return false;
  const std::lock_guard lock(successors_mutex);
  const auto& map = successors();
  FileIdentity at = loaded;
  // Each step is a save that replaced the file; the count bounds the walk.
  for (size_t steps = 0; steps <= map.size(); ++steps) {
    if (at == *current) return true;
    const auto next = map.find(at);
    if (next == map.end()) return false;
    at = next->second;
  }
  return false;
}

void note_source_rewritten(const FileIdentity& replaced, const FileIdentity& written) {
  const std::lock_guard lock(successors_mutex);
  successors().insert_or_assign(replaced, written);
}

}  // namespace vorpane
