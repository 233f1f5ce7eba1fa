// The link numbers by which a formula text refers to other workbooks, as a file stores such a
// reference ([1]Data!A1, '[1]My data'!A1, [1]!Rate), read from the text alone so that a formula the
// parser refuses is judged as well; and those numbers rewritten for a saved file that lists fewer
// links than the loaded one did.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

// One "[digits]" standing where a reference starts (outside text literals and a table's brackets:
// Sales[2024] is a column): the offsets of its '[' and of the first byte after its ']', and its
// number (at most 4,294,967,295; [0] names no link).
struct ExternalLinkMention {
  size_t begin = 0;
  size_t end = 0;
  uint32_t number = 0;
};

// f(mention) for every link mention of the text, left to right.
template <class F>
void for_each_external_link_mention(std::string_view text, F&& f);

// The highest link number by which the formula text refers to another workbook, or 0 when it
// refers to none ([0] counts as 1: it names no link, but is no reference to this workbook either).
uint32_t formula_highest_external_link(std::string_view text);
inline bool formula_refers_to_external_link(std::string_view text) { return formula_highest_external_link(text) != 0; }

// What a save whose file lists only some of the loaded links makes of a formula text.
// `saved_numbers[n - 1]` is the number link n has in the saved file, or 0 for a link the file leaves
// out; a number past the list (a link the source did not list either) and [0] stay as they are.
struct SavedLinkFormula {
  bool names_left_out_link = false;  // the formula refers to a link left out: it cannot be written
  std::optional<std::string> text;   // the renumbered text, when a number changed
};
SavedLinkFormula formula_for_saved_links(std::string_view text, std::span<const uint32_t> saved_numbers);

// The link numbers a saved file gives the formula texts it carries inside its parts (validations,
// conditional formats, table columns, chart series): `saved_numbers` as formula_for_saved_links reads
// them, or every link left out when the file keeps none of the links its source listed.
struct SavedLinkNumbers {
  std::vector<uint32_t> saved_numbers;
  bool every_link_dropped = false;
  bool changes_links() const { return every_link_dropped || !saved_numbers.empty(); }
};

// The formula text with its link numbers as the saved file has them, and each reference to a link
// left out ([1]Data!$A$1, '[1]My data'!A1:B2, [1]!Rate) written #REF!, as a reference whose target
// is gone is written: such a text cannot become a value as a cell does, and dropping the record that
// holds it would lose the rest of it. None when nothing changes.
std::optional<std::string> formula_with_saved_links(std::string_view text, const SavedLinkNumbers& links);

template <class F>
void for_each_external_link_mention(std::string_view text, F&& f) {
  const auto digit = [](char c) { return static_cast<unsigned char>(c - '0') < 10; };
  const auto name_char = [&](unsigned char c) {
    return static_cast<unsigned char>((c | 0x20) - 'a') < 26 || digit(static_cast<char>(c)) || c == '_' || c == '.';
  };
  // Reports the mention at position p, if one stands there.
  const auto mention_at = [&](size_t p) {
    if (p >= text.size() || text[p] != '[') return;
    size_t q = p + 1;
    uint64_t number = 0;
    while (q < text.size() && digit(text[q])) {
      number = std::min<uint64_t>(number * 10 + static_cast<uint64_t>(text[q] - '0'), UINT32_MAX);
      ++q;
    }
    if (q == p + 1 || q >= text.size() || text[q] != ']') return;
    f(ExternalLinkMention{p, q + 1, static_cast<uint32_t>(number)});
  };
  for (size_t p = 0; p < text.size();) {
    const char c = text[p];
    if (c == '"' || c == '\'') {
      // A text literal is skipped; a quoted qualifier may name a link's sheet ('[1]My data'!A1).
      if (c == '\'') mention_at(p + 1);
      size_t q = p + 1;
      while (q < text.size()) {
        if (text[q] == c) {
          if (q + 1 < text.size() && text[q + 1] == c) {
            q += 2;
            continue;
          }
          break;
        }
        ++q;
      }
      p = q + 1;
      continue;
    }
    if (c == '[') {
      const unsigned char before = p == 0 ? 0 : static_cast<unsigned char>(text[p - 1]);
      // A table's brackets follow its name (Sales[Qty], Sales[[#This Row],[2024]]): skipped whole.
      if (name_char(before) || before == ']' || before >= 0x80) {
        size_t depth = 0;
        while (p < text.size()) {
          if (text[p] == '[') ++depth;
          if (text[p] == ']' && --depth == 0) break;
          // An apostrophe escapes the next character inside a table's brackets.
          if (text[p] == '\'' && p + 1 < text.size()) ++p;
          ++p;
        }
        ++p;
        continue;
      }
      mention_at(p);
    }
    ++p;
  }
}

}  // namespace vorpane
