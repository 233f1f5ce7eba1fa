// The text form of a package that the package and save targets read: a list of parts, each opened
// by a line "#part <name>" and holding the bytes up to the next such line. The archive's checksums
// would turn away nearly every mutation of a packed part, so this form is what lets the fuzzer reach
// the code behind them.
#pragma once

#include "writer/memory_zip.h"

#include <optional>
#include <string>
#include <string_view>

namespace vorpane::fuzz {

inline constexpr std::string_view kPartMarker = "#part ";

// The parts of the text form packed into an archive, or nothing when the archive writer refuses one.
inline std::optional<std::string> pack_parts(std::string_view input) {
  auto zip = MemoryZip::create();
  if (!zip) return std::nullopt;
  size_t at = input.starts_with(kPartMarker) ? 0 : input.find("\n" + std::string(kPartMarker));
  while (at != std::string_view::npos) {
    if (input[at] == '\n') ++at;
    const size_t name_start = at + kPartMarker.size();
    const size_t name_end = input.find('\n', name_start);
    if (name_end == std::string_view::npos) break;
    const size_t next = input.find("\n" + std::string(kPartMarker), name_end);
    const size_t body_end = next == std::string_view::npos ? input.size() : next;
    std::string body(input.substr(name_end + 1, body_end - name_end - 1));
    if (!zip->add(input.substr(name_start, name_end - name_start), std::move(body), ZipCompression::Stored)) {
      return std::nullopt;
    }
    at = next;
  }
  auto bytes = zip->finish();
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace vorpane::fuzz
