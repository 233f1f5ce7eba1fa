#include "writer/output_validation.h"

#include "reader/package_archive.h"
#include "writer/cell_order.h"

#include <fmt/format.h>
#include <zip.h>

#include <array>

namespace vorpane {
namespace {

constexpr std::array<std::string_view, 2> kRequiredParts = {"[Content_Types].xml", "xl/workbook.xml"};

Result<void> read_required_part(zip_t* archive, std::string_view name) {
  const std::string entry(name);
  zip_file_t* file = zip_fopen(archive, entry.c_str(), 0);
  if (file == nullptr) return fail(msg_missing_output_part(name, zip_strerror(archive)));
  std::array<char, 65'536> buffer;
  uint64_t total = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
    if (n < 0) {
      std::string reason = zip_file_strerror(file);
      zip_fclose(file);
      return fail(msg_cannot_read_output_part(name, reason));
    }
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
  }
  zip_fclose(file);
  if (total == 0) return fail(msg_output_part_empty(name));
  return {};
}

bool contains(std::string_view bytes, std::string_view needle) { return bytes.find(needle) != std::string_view::npos; }

}  // namespace

std::string msg_missing_output_part(std::string_view name, std::string_view reason) {
  return fmt::format("missing {}: {}", name, reason);
}
std::string msg_cannot_read_output_part(std::string_view name, std::string_view reason) {
  return fmt::format("cannot read {}: {}", name, reason);
}
std::string msg_output_part_empty(std::string_view name) { return fmt::format("required part {} is empty", name); }

Result<void> validate_output_package(const std::string& path) {
  Result<PackageArchive> archive = PackageArchive::open_file(path);
  if (!archive) return fail(std::move(archive.error()));
  for (std::string_view name : kRequiredParts) {
    if (auto ok = read_required_part(archive->handle(), name); !ok) return ok;
  }
  return {};
}

bool has_unrewritable_part_references(const SourcePartTexts& parts, bool structure_rename_only) {
  if (parts.empty() || structure_rename_only) return false;
  const auto workbook = parts.find(std::string_view("xl/workbook.xml"));
  if (workbook != parts.end() && contains(workbook->second, "<pivotCaches")) return true;
  bool drawing = false;
  bool chart_rels = false;
  for (const auto& [name, bytes] : parts) {
    if (!drawing && name.size() >= 14 && name.starts_with("xl/worksheets/") && name.ends_with(".xml")) {
      drawing = contains(bytes, "<drawing") || contains(bytes, "<legacyDrawing");
    }
    if (!chart_rels && name.ends_with(".rels")) chart_rels = contains(bytes, "/chart") || contains(bytes, "/pivot");
  }
  return drawing && chart_rels;
}

bool stores_worksheet_uncompressed(const SheetCells* cells) {
  if (cells == nullptr || cells->size() < kStoredWorksheetMinCells) return false;
  // Stops at the first cell of another kind.
  return for_each_cell_in_block_row_order(*cells, [](uint32_t, uint32_t, const Value& v, const Value*) {
    const ValueTag tag = v.tag();
    return tag == ValueTag::Integer || tag == ValueTag::Float || tag == ValueTag::Boolean || tag == ValueTag::Date ||
           tag == ValueTag::Empty;
  });
}

}  // namespace vorpane
