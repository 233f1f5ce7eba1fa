// What a workbook keeps of the other workbooks its formulas refer to ([1]Data!A1, [1]!Rate): the
// values the file cached for each link when it was saved, which stand for the other workbook as
// long as its links are not updated (this engine never opens another file).
//
// A link's sheet is keyed by the link number and the sheet name, lower-cased, behind a first byte
// (0xFF) that no UTF-8 text holds: no sheet key of the workbook can take it, and the keys sort after
// every sheet key.
#pragma once

#include "types/unicode_case.h"
#include "workbook/sheet_cells.h"
#include "workbook/sheet_key.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorpane {

inline constexpr char kExternalSheetKeyMark = '\xff';

struct ExternalLinkCaches {
  // The links the workbook lists, numbered 1 to `links`.
  uint32_t links = 0;
  // The part each link was read from, by link number - 1: empty for a link whose relationship or
  // part the package lacks (its references are #REF!). A save carries the links that have one and
  // leaves the others out whole, as it cannot write them.
  std::vector<std::string> parts;
  // The links whose relationship or part the package lacks, each with what is missing
  // ("relationship rId3", "part xl/externalLinks/externalLink1.xml"), by link number.
  std::vector<std::pair<uint32_t, std::string>> unresolved;
  // external_sheet_key(link, sheet) -> the cells the file cached of that sheet.
  PerSheet<SheetCells> sheets;
  // "[n]!name", lower-cased -> the reference it stands for, qualified by its link ('[n]Data'!$B$1).
  TextMap<std::string> names;
};

// The number each listed link has in a saved file, by link number - 1: the links read from a part
// keep their order, numbered from 1; 0 for a link left out. Empty when every link is carried, so
// that no formula needs renumbering.
inline std::vector<uint32_t> saved_link_numbers(const ExternalLinkCaches& caches) {
  if (caches.unresolved.empty()) return {};
  std::vector<uint32_t> numbers(caches.links, 0);
  uint32_t next = 0;
  for (uint32_t n = 0; n < caches.links; ++n) {
    if (n < caches.parts.size() && !caches.parts[n].empty()) numbers[n] = ++next;
  }
  return numbers;
}

// The number of links a save carries: those read from a part.
inline uint32_t saved_link_count(const ExternalLinkCaches& caches) {
  return caches.links - static_cast<uint32_t>(caches.unresolved.size());
}

// The key of sheet `sheet_name` of link `link` (1-based, as [1] writes it).
inline std::string external_sheet_key(uint32_t link, std::string_view sheet_name) {
  std::string key(1, kExternalSheetKeyMark);
  key += '[';
  key += std::to_string(link);
  key += ']';
  key += unicode_to_lower(sheet_name);
  return key;
}

// The key of a qualifier as a formula writes it, "[1]Data" (a qualifier naming a link's sheet), or
// nothing for any other qualifier.
inline std::optional<std::string> external_qualifier_key(std::string_view qualifier_name) {
  if (qualifier_name.empty() || qualifier_name.front() != '[') return std::nullopt;
  return std::string(1, kExternalSheetKeyMark) + unicode_to_lower(qualifier_name);
}

}  // namespace vorpane
