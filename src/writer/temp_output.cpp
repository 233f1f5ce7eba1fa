#include "writer/temp_output.h"

#include "writer/cancellable_output.h"
#include "writer/output_paths.h"
#include "writer/stale_temp_outputs.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace vorpane {
namespace {

using Components = std::vector<std::string>;

// A path as its components, with "/" first for the root of an absolute path.
Components rooted_components(std::string_view path) {
  Components parts;
  if (!path.empty() && path[0] == '/') parts.emplace_back("/");
  for (const std::string_view part : path_components(path)) parts.emplace_back(part);
  return parts;
}

bool starts_with_components(const Components& path, const Components& prefix) {
  if (prefix.size() > path.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (path[i] != prefix[i]) return false;
  }
  return true;
}

std::optional<std::string> resolved_path(const std::string& path) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) == nullptr) return std::nullopt;
  return std::string(buffer);
}

// The system's temporary directory as named and, looked up once, as resolved (nothing when it does
// not resolve).
struct TempDirectory {
  Components named;
  std::optional<std::string> resolved;
};

TempDirectory temp_directory_of(const std::string& named) { return {rooted_components(named), resolved_path(named)}; }

const TempDirectory& system_temp_directory() {
  static const TempDirectory dir = [] {
    const char* env = std::getenv("TMPDIR");
    return temp_directory_of(env != nullptr && *env != '\0' ? env : "/tmp");
  }();
  return dir;
}

// A symbolic link on the target path is tolerated when it is the temporary directory or one of its
// ancestors, and the temporary directory resolved lies below the link resolved: outputs under a
// temporary directory that the system reaches through links stay possible.
bool link_is_tolerated(const TempDirectory& tmp, const std::string& prefix, const Components& prefix_components) {
  if (!starts_with_components(tmp.named, prefix_components)) return false;
  const auto resolved_prefix = resolved_path(prefix);
  if (!resolved_prefix || !tmp.resolved) return false;
  struct stat st;
  if (::stat(tmp.resolved->c_str(), &st) != 0) return false;
  return starts_with_components(rooted_components(*tmp.resolved), rooted_components(*resolved_prefix));
}

Result<void> check_path_against(std::string_view target, const TempDirectory& tmp) {
  const Components components = rooted_components(target);
  std::string prefix;
  Components prefix_components;
  for (const std::string& part : components) {
    if (!prefix.empty() && prefix.back() != '/') prefix.push_back('/');
    prefix += part;
    prefix_components.push_back(part);
    struct stat st;
    if (::lstat(prefix.c_str(), &st) != 0) {
      if (errno == ENOENT) return {};  // nothing further can be a link
      return fail(fmt::format("cannot inspect output path: {}", os_failure_text(errno, target)));
    }
    if (S_ISLNK(st.st_mode) && !link_is_tolerated(tmp, prefix, prefix_components)) return fail(kMsgSymlinkOutputPath);
  }
  return {};
}

// How many bytes of the target's file name the temporary name can carry: a legal target name may
// use the whole of the folder's name limit, and the temporary name adds its marks to it.
size_t temp_name_room(const std::string& directory, std::string_view ext) {
  const long limit = ::pathconf(directory.empty() ? "." : directory.c_str(), _PC_NAME_MAX);
  const size_t name_max = limit > 0 ? static_cast<size_t>(limit) : 255;
  // ".{name}.vorpane-tmp-{pid}-{n}.{ext}": the pid and candidate number take at most 10 and 3 digits.
  const size_t marks = 1 + kTempOutputMark.size() + 10 + 1 + 3 + 1 + ext.size();
  return name_max > marks ? name_max - marks : 0;
}

// The file name cut to `room` bytes, never inside a UTF-8 sequence.
std::string_view name_within(std::string_view name, size_t room) {
  if (name.size() <= room) return name;
  size_t end = room;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return name.substr(0, end);
}

std::string temp_candidate(const std::string& directory, std::string_view prefix, unsigned n, std::string_view ext) {
  std::string path = directory;
  if (!path.empty() && path.back() != '/') path.push_back('/');
  fmt::format_to(std::back_inserter(path), "{}-{}.{}", prefix, n, ext);
  return path;
}

}  // namespace

// --- TempOutput -----------------------------------------------------------------------------------

TempOutput::TempOutput(TempOutput&& other) noexcept
    : path_(std::move(other.path_)), target_(std::move(other.target_)), fd_(std::exchange(other.fd_, -1)), owned_(std::exchange(other.owned_, false)) {}

TempOutput::~TempOutput() {
  if (owned_) discard();
}

Result<void> TempOutput::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_failure_text(errno, target_));
    }
    if (n == 0) return fail(kMsgWriteZero);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Result<void> TempOutput::sync() {
  if (::fsync(fd_) != 0) return fail(os_failure_text(errno, target_));
  return {};
}

Result<void> TempOutput::write_back(uint64_t offset, uint64_t length) {
  constexpr unsigned kFlags = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
  if (::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(length), kFlags) != 0) {
    // A file system without it leaves the whole flush to sync().
    if (errno == ENOSYS || errno == EINVAL || errno == ESPIPE) return {};
    return fail(os_failure_text(errno, target_));
  }
  return {};
}

Result<void> TempOutput::close() {
  if (fd_ < 0) return {};
  const int fd = std::exchange(fd_, -1);
  // The descriptor is released even when close reports an error; a retry could close another.
  if (::close(fd) != 0 && errno != EINTR) return fail(os_failure_text(errno, target_));
  return {};
}

void TempOutput::discard() {
  (void)close();
  if (owned_) ::unlink(path_.c_str());
  owned_ = false;
}

std::string TempOutput::release() {
  (void)close();
  owned_ = false;
  return std::move(path_);
}

// --- path check, creation, publishing ----------------------------------------------------------------

Result<void> check_output_path(std::string_view target) { return check_path_against(target, system_temp_directory()); }

Result<void> check_output_path_with_temp_directory(std::string_view target, const std::string& temp_directory) {
  return check_path_against(target, temp_directory_of(temp_directory));
}


Result<TempOutput> create_temp_output(std::string_view target) {
  if (auto ok = check_output_path(target); !ok) return fail(ok.error());
  const std::string directory = output_directory(target);

  std::optional<mode_t> permissions;
  const std::string target_text(target);
  struct stat st;
  if (::lstat(target_text.c_str(), &st) == 0) {
    // A folder in the target's place is refused before anything is written, not at the publishing rename.
    if (S_ISDIR(st.st_mode)) return fail(os_failure_text(EISDIR, target));
    if (S_ISREG(st.st_mode)) {
      if ((st.st_mode & 0222) == 0) return fail(os_failure_text(EACCES, target, kMsgReadOnlyOutputPath));
      permissions = st.st_mode & 07777;
    }
  }

  const auto name = output_file_name(target);
  if (!name) return fail(kMsgOutputPathNoFileName);
  const std::string_view ext = output_extension(target).value_or("tmp");
  // What saves killed before they could publish or delete their file left here.
  remove_stale_temp_outputs(directory);
  const std::string prefix =
      fmt::format(".{}{}{}", name_within(*name, temp_name_room(directory, ext)), kTempOutputMark,
                  static_cast<long>(::getpid()));

  for (unsigned n = 0; n < kTempOutputCandidates; ++n) {
    std::string candidate = temp_candidate(directory, prefix, n, ext);
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return fail(fmt::format("cannot create temporary output: {}", os_failure_text(errno, target)));
    }
    TempOutput out(std::move(candidate), fd, target_text);
    if (permissions && ::fchmod(fd, *permissions) != 0) {
      const int error = errno;
      out.discard();
      return fail(fmt::format("cannot set temporary output permissions: {}", os_failure_text(error, target)));
    }
    return out;
  }
  return fail(kMsgNoUniqueTempOutput);
}

Result<void> publish_output_file(std::string_view target, const std::string& temp_path) {
  std::string problem;
  if (auto ok = check_output_path(target); !ok) {
    problem = ok.error();
  } else if (::rename(temp_path.c_str(), std::string(target).c_str()) != 0) {
    problem = os_failure_text(errno, target);
  } else {
    return {};
  }
  ::unlink(temp_path.c_str());
  return fail(fmt::format("cannot publish output: {}", problem));
}

Result<void> write_output_bytes(std::string_view target, std::string_view bytes) {
  auto created = create_temp_output(target);
  if (!created) return fail(created.error());
  TempOutput& out = *created;
  Result<void> written = out.write_all(bytes);
  if (written) written = out.sync();
  if (written) written = out.close();
  if (!written) {
    out.discard();
    return fail(fmt::format("cannot write temporary output: {}", written.error()));
  }
  return publish_output_file(target, out.release());
}

}  // namespace vorpane
