#include "formula/external_link_numbers.h"

#include <algorithm>

namespace vorpane {
namespace {

// A byte of a sheet name written unquoted or of a cell address or name after the '!'.
bool link_reference_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return static_cast<unsigned char>((u | 0x20) - 'a') < 26 || static_cast<unsigned char>(u - '0') < 10 || c == '_' ||
         c == '.' || c == '$' || c == '\\' || c == '?' || u >= 0x80;
}

// Where the reference a mention starts ends: through the sheet name (quoted or not), the '!' and
// the address, range or name after it. Without a '!' the sheet name alone is the reference.
size_t link_reference_end(std::string_view text, size_t after_number, bool quoted) {
  size_t q = after_number;
  if (quoted) {
    while (q < text.size()) {
      if (text[q] == '\'') {
        if (q + 1 < text.size() && text[q + 1] == '\'') {
          q += 2;
          continue;
        }
        ++q;
        break;
      }
      ++q;
    }
  } else {
    while (q < text.size() && link_reference_char(text[q])) ++q;
  }
  if (q >= text.size() || text[q] != '!') return q;
  ++q;
  if (text.substr(q).starts_with("#REF!")) return q + 5;
  while (q < text.size()) {
    if (link_reference_char(text[q])) {
      ++q;
    } else if (text[q] == ':' && q + 1 < text.size() && link_reference_char(text[q + 1])) {
      ++q;
    } else {
      break;
    }
  }
  return q;
}

struct LinkMentionRewrite {
  std::optional<std::string> text;
  bool names_left_out_link = false;
};

// The one pass both kinds of text take: numbers of kept links moved to their saved number, and a
// reference to a link left out either reported (a cell's formula, written as its value instead) or,
// with `lost_as_ref`, written #REF!.
LinkMentionRewrite rewrite_link_mentions(std::string_view text, std::span<const uint32_t> saved_numbers,
                                         bool every_link_dropped, bool lost_as_ref) {
  LinkMentionRewrite out;
  std::string written;
  size_t copied = 0;
  for_each_external_link_mention(text, [&](const ExternalLinkMention& m) {
    if (m.begin < copied || (out.names_left_out_link && !lost_as_ref)) return;
    if (m.number == 0) return;
    uint32_t saved = 0;
    if (!every_link_dropped) {
      if (m.number > saved_numbers.size()) return;
      saved = saved_numbers[m.number - 1];
    }
    if (saved == 0) {
      out.names_left_out_link = true;
      if (!lost_as_ref) return;
      const bool quoted = m.begin > 0 && text[m.begin - 1] == '\'';
      const size_t start = quoted ? m.begin - 1 : m.begin;
      written.append(text.substr(copied, start - copied));
      written += "#REF!";
      copied = link_reference_end(text, m.end, quoted);
      return;
    }
    if (saved == m.number) return;
    written.append(text.substr(copied, m.begin - copied));
    written += '[';
    written += std::to_string(saved);
    written += ']';
    copied = m.end;
  });
  if (out.names_left_out_link && !lost_as_ref) return out;
  if (copied != 0) {
    written.append(text.substr(copied));
    out.text = std::move(written);
  }
  return out;
}

}  // namespace

uint32_t formula_highest_external_link(std::string_view text) {
  uint32_t highest = 0;
  for_each_external_link_mention(text, [&](const ExternalLinkMention& m) {
    highest = std::max(highest, std::max<uint32_t>(m.number, 1));
  });
  return highest;
}

SavedLinkFormula formula_for_saved_links(std::string_view text, std::span<const uint32_t> saved_numbers) {
  LinkMentionRewrite rewrite = rewrite_link_mentions(text, saved_numbers, false, false);
  SavedLinkFormula out;
  out.names_left_out_link = rewrite.names_left_out_link;
  out.text = std::move(rewrite.text);
  return out;
}

std::optional<std::string> formula_with_saved_links(std::string_view text, const SavedLinkNumbers& links) {
  if (!links.changes_links()) return std::nullopt;
  return rewrite_link_mentions(text, links.saved_numbers, links.every_link_dropped, true).text;
}

}  // namespace vorpane
