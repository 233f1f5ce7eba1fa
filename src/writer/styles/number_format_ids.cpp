/*
 * Gives each number format code an id and later writes the new ones into the styles text. The
 * constructor takes in the formats the text already has, id_for answers from them or collects a
 * new numFmt element, and with_section inserts all collected elements at once. The text given to
 * with_section must have a numFmts element exactly if the constructor's text had one.
 */
#include "writer/styles/number_format_ids.h"

#include "reader/styles_part.h"
#include "reader/xml/xml_part_text.h"
#include "reader/xml/xml_scan.h"
#include "writer/styles/style_lists.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

namespace vorpane {
namespace {

constexpr uint32_t kFirstCustomNumberFormatId = 164;
constexpr uint32_t kLastBuiltinNumberFormatId = 49;
constexpr std::string_view kNumFmtsAnchor[] = {"<fonts"};

}  // namespace

FlatMap<uint32_t, std::string> read_custom_number_formats(std::string_view styles) {
  FlatMap<uint32_t, std::string> out;
  for (auto& [id, code] : parse_styles_part(styles).custom_num_fmts) out.emplace(id, std::move(code));
  return out;
}

// Codes must match exactly, letter case included.
std::optional<uint32_t> builtin_number_format_id(std::string_view code) {
  if (code == "General") return 0;
  for (uint32_t id = 1; id <= kLastBuiltinNumberFormatId; ++id) {
    if (builtin_num_fmt_code_view(id) == code) return id;
  }
  return std::nullopt;
}

NumberFormatIds::NumberFormatIds(std::string_view styles)
    : formats_(read_custom_number_formats(styles)), had_numfmts_(xml_find_element(styles, "numFmts").has_value()) {
  for (const auto& [id, code] : formats_) {
    auto [it, added] = by_code_.try_emplace(code, id);
    // Where several ids share a code, the lowest is used: 170 and 165 give 165.
    if (!added) it->second = std::min(it->second, id);
    largest_ = std::max(largest_, id);
  }
}

uint32_t NumberFormatIds::id_for(std::string_view code) {
  // The file's own formats are tried before the built-in ones.
  if (const auto it = by_code_.find(std::string(code)); it != by_code_.end()) return it->second;
  if (const std::optional<uint32_t> builtin = builtin_number_format_id(code)) return *builtin;
  // Custom ids start at 164. With a largest id of 180 the next is 181; with only id 50 in the file
  // it is 164.
  const uint32_t id = formats_.empty() ? kFirstCustomNumberFormatId : std::max(kFirstCustomNumberFormatId, largest_ + 1);
  formats_.emplace(id, code);
  by_code_.emplace(code, id);
  largest_ = std::max(largest_, id);
  fmt::format_to(std::back_inserter(added_), "<numFmt numFmtId=\"{}\" formatCode=\"{}\"/>", id,
                 xml_text(code, XmlTextKind::Attribute));
  return id;
}

std::string NumberFormatIds::with_section(std::string_view styles) const {
  if (added_.empty()) return std::string(styles);
  if (!had_numfmts_) {
    return place_style_section(styles, "numFmts",
                               fmt::format("<numFmts count=\"{}\">{}</numFmts>", formats_.size(), added_),
                               kNumFmtsAnchor, /*after_root=*/true);
  }
  const std::string old = *xml_find_element(styles, "numFmts");
  std::string_view inner;
  // A self-closing element has no content to keep, so `inner` stays empty.
  if (const size_t open = old.find('>'); open != std::string::npos && old[open - 1] != '/') {
    const size_t close = old.find("</numFmts>", open);
    inner = std::string_view(old).substr(open + 1, (close == std::string::npos ? old.size() : close) - open - 1);
  }
  std::string out(styles);
  // The old formats are kept in front of the new ones, and the count is taken afresh: two read and
  // one added give 3.
  out.replace(out.find(old), old.size(),
              fmt::format("<numFmts count=\"{}\">{}{}</numFmts>", formats_.size(), inner, added_));
  return out;
}

}  // namespace vorpane
