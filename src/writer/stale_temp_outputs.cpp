/*
 * Parses the writer's pid out of a temporary file's name and deletes the files whose writer no
 * longer runs. The folder sweep puts each entry through the name parse, then the process test,
 * then a check of file type and owner, and unlinks only after the listing has ended. Errors skip
 * an entry or end the sweep silently, so the caller learns nothing of them.
 */
#include "writer/stale_temp_outputs.h"

#include "writer/temp_output.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <vector>

namespace vorpane {
namespace {

constexpr std::string_view kTempExtensions[] = {"xlsx", "xlsm", "ods", "tmp"};

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A process of that pid exists, ours or another user's (EPERM says it exists too).
bool process_exists(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH; }

}  // namespace

std::optional<long> temp_output_owner_pid(std::string_view name) {
  if (!name.starts_with('.')) return std::nullopt;
  // The last mark counts, because the target's own name may contain one. A mark at 0 is refused:
  // the name's leading '.' must stand before the mark's own.
  const size_t mark = name.rfind(kTempOutputMark);
  if (mark == std::string_view::npos || mark == 0) return std::nullopt;
  std::string_view rest = name.substr(mark + kTempOutputMark.size());  // "{pid}-{n}.{ext}"
  const size_t dash = rest.find('-');
  const size_t dot = rest.find('.');
  if (dash == std::string_view::npos || dot == std::string_view::npos || dot < dash) return std::nullopt;
  const std::string_view pid_text = rest.substr(0, dash);
  const std::string_view counter = rest.substr(dash + 1, dot - dash - 1);
  const std::string_view ext = rest.substr(dot + 1);
  // Refusing a leading zero also refuses pid 0, which kill would take as the caller's whole
  // process group. Ten digits can still pass 0x7FFFFFFF, so the parsed number is tested again
  // below.
  if (!all_digits(pid_text) || pid_text.size() > 10 || pid_text[0] == '0') return std::nullopt;
  if (!all_digits(counter) || counter.size() > 2 || (counter.size() == 2 && counter[0] == '0')) return std::nullopt;
  bool known_ext = false;
  for (const std::string_view e : kTempExtensions) known_ext = known_ext || ascii_iequal(ext, e);
  if (!known_ext) return std::nullopt;
  long pid = 0;
  const auto parsed = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid);
  if (parsed.ec != std::errc() || pid <= 0 || pid > 0x7FFFFFFF) return std::nullopt;
  return pid;
}

void remove_stale_temp_outputs(const std::string& directory) {
  const int dir_fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return;
  DIR* dir = ::fdopendir(dir_fd);
  if (dir == nullptr) {
    ::close(dir_fd);
    return;
  }
  const long own_pid = static_cast<long>(::getpid());
  const uid_t own_uid = ::geteuid();
  // Names are gathered first: removing entries while the directory is read may skip others.
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(dir)) {
    const std::optional<long> pid = temp_output_owner_pid(entry->d_name);
    // Files of this process are left alone, since another save in it may still be writing one.
    if (!pid || *pid == own_pid || process_exists(*pid)) continue;
    struct stat st;
    // The link itself is examined, not its target, so a symbolic link fails the regular file test.
    if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != own_uid) continue;
    stale.emplace_back(entry->d_name);
  }
  // This must come before closedir, as the names are resolved against dir_fd.
  for (const std::string& name : stale) (void)::unlinkat(dir_fd, name.c_str(), 0);
  ::closedir(dir);  // closes dir_fd too
}

}  // namespace vorpane
