#include "writer/output_validation.h"

#include "reader/package_archive.h"
#include "reader/xml/xml_validator.h"
#include "writer/cell_order.h"

#include <fmt/format.h>
#include <zip.h>

#include <array>
#include <limits>
#include <vector>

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

// The namespace prefixes declared on the open elements, innermost last, with the depth each was
// declared at.
class PrefixScopes {
 public:
  // Takes the declarations of a start tag at `depth` (that of the element itself), then checks its
  // name and attribute names; the prefix that is not declared, or none.
  std::optional<std::string_view> open(std::string_view name, std::span<const XmlAttribute> attributes,
                                       uint64_t depth) {
    for (const XmlAttribute& a : attributes) {
      if (a.name.starts_with("xmlns:")) declared_.push_back({a.name.substr(6), depth});
    }
    if (const std::optional<std::string_view> prefix = undeclared(name)) return prefix;
    for (const XmlAttribute& a : attributes) {
      if (a.name.starts_with("xmlns")) continue;
      if (const std::optional<std::string_view> prefix = undeclared(a.name)) return prefix;
    }
    return std::nullopt;
  }
  // Forgets the declarations made at `depth` and deeper.
  void close(uint64_t depth) {
    while (!declared_.empty() && declared_.back().second >= depth) declared_.pop_back();
  }

 private:
  std::optional<std::string_view> undeclared(std::string_view qualified) const {
    const size_t colon = qualified.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view prefix = qualified.substr(0, colon);
    if (prefix == "xml") return std::nullopt;
    for (const auto& [known, depth] : declared_) {
      if (known == prefix) return std::nullopt;
    }
    return prefix;
  }

  std::vector<std::pair<std::string_view, uint64_t>> declared_;
};


// A leaf element none of whose names (its own, its attributes', its child's) has a prefix, and that
// declares none.
bool unprefixed_leaf(const XmlLeafElement& leaf) {
  if (leaf.name.find(':') != std::string_view::npos || leaf.child_name.find(':') != std::string_view::npos) {
    return false;
  }
  for (const XmlAttribute& a : leaf.attributes) {
    if (a.name.find(':') != std::string_view::npos || a.name.starts_with("xmlns")) return false;
  }
  return true;
}

}  // namespace

std::string msg_missing_output_part(std::string_view name, std::string_view reason) {
  return fmt::format("missing {}: {}", name, reason);
}
std::string msg_cannot_read_output_part(std::string_view name, std::string_view reason) {
  return fmt::format("cannot read {}: {}", name, reason);
}
std::string msg_output_part_empty(std::string_view name) { return fmt::format("required part {} is empty", name); }

Result<void> check_written_part(std::string_view name, std::string_view text) {
  if (!name.ends_with(".xml") && !name.ends_with(".rels")) return {};
  auto failed = [&](std::string_view reason) {
    return fail(fmt::format("part {} is not well-formed XML: {}", name, reason));
  };
  Result<XmlValidator> validator = xml_prescan_forbidden(name, text);
  if (!validator) return failed(validator.error());
  validator->max_elements = std::numeric_limits<uint64_t>::max();
  validator->max_attributes = std::numeric_limits<uint64_t>::max();
  PrefixScopes prefixes;
  XmlPullReader reader(text);
  XmlLeafElement leaf;
  for (;;) {
    // Most elements of a large part are leaves in their plain form (a sheet's cells): taken in one
    // step when no name of theirs has a prefix, with the counts the events would have made.
    if (validator->depth != 0 && reader.remaining.starts_with('<') && xml_peek_leaf_element(reader, leaf) &&
        unprefixed_leaf(leaf) && xml_accept_leaf_element(*validator, leaf)) {
      reader.remaining.remove_prefix(leaf.length);
      continue;
    }
    const std::optional<XmlEvent> event = xml_next_event(reader);
    if (!event) break;
    if (event->kind == XmlEventKind::Text && validator->depth != 0 && event->raw_text.size() <= kXmlMaxTextBytes) {
      continue;
    }
    const uint64_t depth = validator->depth;
    if (auto checked = xml_check_event(*validator, *event); !checked) return failed(checked.error());
    if (event->kind == XmlEventKind::Start || event->kind == XmlEventKind::Empty) {
      if (const std::optional<std::string_view> prefix = prefixes.open(event->name, event->attributes, depth + 1)) {
        return failed(fmt::format("the prefix '{}' of <{}> is not declared", *prefix, event->name));
      }
      if (event->kind == XmlEventKind::Empty) prefixes.close(depth + 1);
    } else if (event->kind == XmlEventKind::End) {
      prefixes.close(depth);
    }
  }
  if (auto ended = xml_check_document_end(std::move(*validator), reader.failed); !ended) return failed(ended.error());
  return {};
}

Result<void> validate_output_package(const std::string& path) {
  Result<PackageArchive> archive = PackageArchive::open_file(path);
  if (!archive) return fail(std::move(archive.error()));
  for (std::string_view name : kRequiredParts) {
    if (auto ok = read_required_part(archive->handle(), name); !ok) return ok;
  }
  return {};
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
