#include "formula/external_link_numbers.h"

#include <algorithm>

namespace vorpane {

uint32_t formula_highest_external_link(std::string_view text) {
  uint32_t highest = 0;
  for_each_external_link_mention(text, [&](const ExternalLinkMention& m) {
    highest = std::max(highest, std::max<uint32_t>(m.number, 1));
  });
  return highest;
}

SavedLinkFormula formula_for_saved_links(std::string_view text, std::span<const uint32_t> saved_numbers) {
  SavedLinkFormula out;
  std::string written;
  size_t copied = 0;
  for_each_external_link_mention(text, [&](const ExternalLinkMention& m) {
    if (m.number == 0 || m.number > saved_numbers.size()) return;
    const uint32_t saved = saved_numbers[m.number - 1];
    if (saved == 0) {
      out.names_left_out_link = true;
      return;
    }
    if (saved == m.number) return;
    written.append(text.substr(copied, m.begin - copied));
    written += '[';
    written += std::to_string(saved);
    written += ']';
    copied = m.end;
  });
  if (out.names_left_out_link) return out;
  if (copied != 0) {
    written.append(text.substr(copied));
    out.text = std::move(written);
  }
  return out;
}

}  // namespace vorpane
