/*
 * Reads the number out of worksheet and table part names and gathers those numbers from a map of
 * source parts. Both kinds share one parser and one collector and differ only in the prefix.
 */
#include "writer/part_numbering.h"

#include "reader/part_numbers.h"

namespace vorpane {
namespace {

std::optional<uint32_t> numbered_part(std::string_view name, std::string_view prefix) {
  // The 5 is ".xml" plus at least one character for the number, so "xl/tables/table.xml" gives
  // none. From "xl/tables/table12.xml" the text "12" is parsed.
  if (name.size() < prefix.size() + 5 || !name.starts_with(prefix) || !name.ends_with(".xml")) return std::nullopt;
  return parse_part_unsigned<uint32_t>(name.substr(prefix.size(), name.size() - prefix.size() - 4));
}

template <class F>
std::vector<uint32_t> collect_numbers(const SourcePartTexts& parts, F number) {
  std::vector<uint32_t> out;
  for (const auto& [name, bytes] : parts) {
    if (const std::optional<uint32_t> n = number(name)) out.push_back(*n);
  }
  return out;
}

}  // namespace

std::optional<uint32_t> worksheet_part_number(std::string_view name) { return numbered_part(name, "xl/worksheets/sheet"); }
std::optional<uint32_t> table_part_number(std::string_view name) { return numbered_part(name, "xl/tables/table"); }

std::vector<uint32_t> collect_worksheet_part_numbers(const SourcePartTexts& parts) {
  return collect_numbers(parts, worksheet_part_number);
}
std::vector<uint32_t> collect_table_part_numbers(const SourcePartTexts& parts) {
  return collect_numbers(parts, table_part_number);
}

}  // namespace vorpane
