/*
 * Holds the tests made before an edit is queued: whether the workbook came from a package that can
 * be rewritten, whether that package has the part, and whether a path or text has an accepted
 * form. None of them changes the state, and only check_source_has_part opens the file.
 */
#include "parts/part_edit_requests.h"

#include "reader/package_archive.h"
#include "types/unicode_case.h"
#include "vm/vm_state.h"

#include <fmt/format.h>

namespace vorpane {

bool has_source_package(const VmState& state) {
  const std::optional<std::string>& path = state.workbook.source_path;
  if (!path) return false;
  // The same test the save uses to choose its rewrite of the source package.
  const std::string lowered = unicode_to_lower(*path);
  // Lowering the path first lets a name ending in ".XLSX" pass too.
  return lowered.ends_with(".xlsx") || lowered.ends_with(".xlsm");
}

Result<void> check_source_has_part(const VmState& state, std::string_view part) {
  const std::optional<std::string>& path = state.workbook.source_path;
  if (!path) return fail(fmt::format("the source workbook has no part {}", part));
  auto archive = PackageArchive::open_file(*path);
  if (!archive) return fail(fmt::format("cannot read the source workbook for part {}: {}", part, archive.error()));
  if (!archive_has_part(*archive, part)) return fail(fmt::format("the source workbook has no part {}", part));
  return {};
}

namespace {
// Looks at the text alone, so deeper paths such as xl/charts/a/b.xml pass as well.
bool has_form(std::string_view path, std::string_view prefix, size_t min_size) {
  return path.size() >= min_size && path.starts_with(prefix) && path.ends_with(".xml");
}
}  // namespace

bool is_chart_part_path(std::string_view path) { return has_form(path, "xl/charts/", 10); }
bool is_drawing_part_path(std::string_view path) {
  return has_form(path, "xl/drawings/", 12) && path.find("/_rels/") == std::string_view::npos;
}
bool is_pivot_cache_part_path(std::string_view path) { return has_form(path, "xl/pivotCache/", 14); }

bool has_control_character(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    // Where plain char is signed, bytes from 0x80 up would be negative and count as below 0x20,
    // which would refuse all non-ASCII text.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // U+0080..U+009F is C2 80..C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < text.size()) {
      // C2 85 is refused, while C2 A0, the no-break space, passes.
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

Result<void> check_chart_formula(std::string_view formula, std::string_view kind) {
  if (formula.empty() || formula.size() > kPartEditTextLimit) {
    return fail(fmt::format("chart {} formula must be 1..=16384 bytes", kind));
  }
  if (has_control_character(formula)) return fail(fmt::format("chart {} formula contains a control character", kind));
  return {};
}

}  // namespace vorpane
