#include "writer/styles/number_format_styles.h"

#include "reader/styles_part.h"
#include "reader/xml/xml_part_text.h"
#include "reader/xml/xml_scan.h"
#include "reader/xml/xml_set_attribute.h"
#include "types/unicode.h"

#include <fmt/format.h>

#include <algorithm>

namespace vorpane {
namespace {

constexpr uint32_t kFirstCustomId = 164;
constexpr uint32_t kLastBuiltinId = 49;
constexpr std::string_view kNumFmtsAnchor[] = {"<fonts"};

// Code to id over the custom formats; where several share a code the lowest id wins, so equal
// workbooks give equal files.
class CustomFormats {
 public:
  explicit CustomFormats(FlatMap<uint32_t, std::string> formats) : formats_(std::move(formats)) {
    for (const auto& [id, code] : formats_) {
      auto [it, added] = by_code_.try_emplace(code, id);
      if (!added) it->second = std::min(it->second, id);
      largest_ = std::max(largest_, id);
    }
  }
  [[nodiscard]] std::optional<uint32_t> find(std::string_view code) const {
    const auto it = by_code_.find(std::string(code));
    return it == by_code_.end() ? std::nullopt : std::optional(it->second);
  }
  uint32_t add(std::string_view code) {
    const uint32_t id = formats_.empty() ? kFirstCustomId : std::max(kFirstCustomId, largest_ + 1);
    formats_.emplace(id, code);
    by_code_.emplace(code, id);
    largest_ = std::max(largest_, id);
    return id;
  }
  [[nodiscard]] size_t size() const { return formats_.size(); }

 private:
  FlatMap<uint32_t, std::string> formats_;
  FlatMap<std::string, uint32_t> by_code_;
  uint32_t largest_ = 0;
};

std::string numfmts_section(std::string_view styles, bool had_numfmts, size_t count, std::string_view added) {
  if (!had_numfmts) {
    return place_style_section(styles, "numFmts", fmt::format("<numFmts count=\"{}\">{}</numFmts>", count, added),
                               kNumFmtsAnchor, /*after_root=*/true);
  }
  const std::string old = *xml_find_element(styles, "numFmts");
  std::string_view inner;
  if (const size_t open = old.find('>'); open != std::string::npos && old[open - 1] != '/') {
    const size_t close = old.find("</numFmts>", open);
    inner = std::string_view(old).substr(open + 1, (close == std::string::npos ? old.size() : close) - open - 1);
  }
  std::string out(styles);
  out.replace(out.find(old), old.size(), fmt::format("<numFmts count=\"{}\">{}{}</numFmts>", count, inner, added));
  return out;
}

// The text with every byte that is not part of a UTF-8 sequence as U+FFFD.
std::string decoded_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) append_utf8(out, utf8_next(text, pos));
  return out;
}

}  // namespace

FlatMap<uint32_t, std::string> read_custom_number_formats(std::string_view styles) {
  FlatMap<uint32_t, std::string> out;
  for (auto& [id, code] : parse_styles_part(styles).custom_num_fmts) out.emplace(id, std::move(code));
  return out;
}

std::optional<uint32_t> builtin_number_format_id(std::string_view code) {
  if (code == "General") return 0;
  for (uint32_t id = 1; id <= kLastBuiltinId; ++id) {
    if (builtin_num_fmt_code_view(id) == code) return id;
  }
  return std::nullopt;
}

std::optional<CellStylesResult> write_number_format_styles(const WorkbookState& wb, std::string_view source) {
  const std::vector<SheetKey> sheets = sheets_in_order(wb, wb.number_format_edits);
  if (sheets.empty()) return std::nullopt;
  const std::string styles = decoded_utf8(source);
  const bool had_numfmts = xml_find_element(styles, "numFmts").has_value();
  StyleList cell_xfs = read_cell_xfs_list(styles);
  CustomFormats custom(read_custom_number_formats(styles));
  std::string added;
  CellStyleIndexMap map = cell_index_map_over_edited_sheets(wb, wb.cell_style_indexes);
  for (const SheetKey& key : sheets) {
    CellKeyed<uint32_t>& indexes = map[key];
    for (const auto* entry : entries_in_order(wb.number_format_edits.at(key))) {
      const std::string& code = entry->second;
      std::optional<uint32_t> id = custom.find(code);
      if (!id) id = builtin_number_format_id(code);
      if (!id) {
        id = custom.add(code);
        fmt::format_to(std::back_inserter(added), "<numFmt numFmtId=\"{}\" formatCode=\"{}\"/>", *id,
                       xml_text(code, XmlTextKind::Attribute));
      }
      const auto current = indexes.find(entry->first);
      const std::string_view base = cell_xfs.at_or(current == indexes.end() ? 0 : current->second, kDefaultXf);
      indexes[entry->first] = cell_xfs.find_or_append(xml_set_attribute(base, "numFmtId", fmt::format("{}", *id)));
    }
  }
  std::string out = write_cell_xfs_section(styles, cell_xfs);
  if (!added.empty()) out = numfmts_section(out, had_numfmts, custom.size(), added);
  return CellStylesResult{std::move(out), std::move(map)};
}

}  // namespace vorpane
