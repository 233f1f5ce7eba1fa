// libFuzzer target: a workbook package read from memory, under a work allowance and a deadline.
//
// An input that starts like a ZIP archive is read as one. Any other input is a list of parts, each
// opened by a line "#part <name>" and holding the bytes up to the next such line; the parts are
// packed into a ZIP archive first. The archive's checksums would turn away nearly every mutation of
// a packed part, so this second form is what lets the fuzzer reach the part readers behind them.
// A failure must carry a message; nothing may crash or hang.
#include "reader/package_archive.h"
#include "reader/read_options.h"
#include "reader/workbook_load.h"
#include "writer/memory_zip.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace vorpane;

constexpr std::string_view kPartMarker = "#part ";

// The parts of the text form packed into an archive, or nothing when the archive writer refuses one.
std::optional<std::string> pack_parts(std::string_view input) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::optional<std::string> bytes;
  if (input.starts_with("PK")) {
    bytes.emplace(input);
  } else {
    bytes = pack_parts(input);
    if (!bytes) return 0;
  }
  auto archive = PackageArchive::open_bytes(std::move(*bytes));
  if (!archive) {
    if (archive.error().empty()) std::abort();
    return 0;
  }
  ReadOptions options;
  options.max_work_units = uint64_t{64} << 20;
  options.timeout_ms = 5'000;
  auto workbook = load_xlsx_package(*archive, options);
  if (!workbook && workbook.error().empty()) std::abort();
  return 0;
}
