/*
 * Formats a system failure as text and parses such text back into number, description, path and
 * leading context. Both directions share the marks below, but each spells out the "] " after the
 * number itself, so those two must change together.
 */
#include "types/os_failure.h"

#include <fmt/format.h>

#include <charconv>
#include <cstring>

namespace vorpane {
namespace {

constexpr std::string_view kErrnoMark = "[Errno ";
constexpr std::string_view kPathMark = ": '";

}  // namespace

std::string os_failure_text(int error, std::string_view path) { return os_failure_text(error, path, std::strerror(error)); }

std::string os_failure_text(int error, std::string_view path, std::string_view description) {
  return fmt::format("{}{}] {}{}{}'", kErrnoMark, error, description, kPathMark, path);
}

std::optional<OsFailure> parse_os_failure(std::string_view message) {
  // The path runs to the message's last quote, so a path holding quotes or ": '" reads whole.
  if (!message.ends_with('\'')) return std::nullopt;
  // The leftmost mark that parses wins, so a similar mark inside the path stays part of the path.
  for (size_t at = message.find(kErrnoMark); at != std::string_view::npos; at = message.find(kErrnoMark, at + 1)) {
    const char* digits = message.data() + at + kErrnoMark.size();
    const char* end = message.data() + message.size();
    int error = 0;
    const auto [after, ec] = std::from_chars(digits, end, error);
    // The length test comes first because the next two tests read two characters.
    if (ec != std::errc() || after == digits || end - after < 2 || after[0] != ']' || after[1] != ' ') continue;
    const size_t description_at = static_cast<size_t>(after - message.data()) + 2;
    const size_t path_mark = message.find(kPathMark, description_at);
    // The opening quote must not be the closing one: "x: '" is passed over, while "x: ''" gives an
    // empty path.
    if (path_mark == std::string_view::npos || path_mark + kPathMark.size() > message.size() - 1) continue;
    const size_t path_at = path_mark + kPathMark.size();
    return OsFailure{error, std::string(message.substr(description_at, path_mark - description_at)),
                     std::string(message.substr(path_at, message.size() - 1 - path_at)),
                     std::string(message.substr(0, at))};
  }
  return std::nullopt;
}

}  // namespace vorpane
