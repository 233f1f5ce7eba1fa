#include "formula/table_specifier.h"

#include "types/ascii.h"

#include <array>
#include <utility>

namespace vorpane {
namespace {

constexpr std::array<std::pair<std::string_view, uint8_t>, 5> kTablePartWords = {{
    {"all", kTablePartAll},
    {"data", kTablePartData},
    {"headers", kTablePartHeaders},
    {"totals", kTablePartTotals},
    {"this row", kTablePartThisRow},
}};

// The parts a spreadsheet lets one reference name together: one alone, or two neighbouring bands.
constexpr std::array<uint8_t, 8> kTablePartSets = {
    0,
    kTablePartHeaders,
    kTablePartData,
    kTablePartTotals,
    kTablePartAll,
    kTablePartThisRow,
    kTablePartHeaders | kTablePartData,
    kTablePartData | kTablePartTotals,
};

class SpecifierReader {
 public:
  SpecifierReader(std::string_view text, size_t open) : text_(text), at_(open) {}

  std::optional<TableSpecifier> read() {
    TableSpecifier out;
    ++at_;  // the opening '['
    skip_spaces();
    if (at('#')) {
      const auto part = part_word();
      if (!part) return std::nullopt;
      out.parts = *part;
    } else if (at('@')) {
      ++at_;
      out.parts = kTablePartThisRow;
      if (at('[')) {
        if (!column_range(out)) return std::nullopt;
        skip_spaces();
      } else if (!at(']')) {
        auto name = name_until_close();
        if (!name) return std::nullopt;
        out.first = std::move(*name);
      }
    } else if (at('[')) {
      if (!item_list(out)) return std::nullopt;
    } else if (!at(']')) {
      auto name = name_until_close();
      if (!name) return std::nullopt;
      out.first = std::move(*name);
    }
    if (!at(']')) return std::nullopt;
    ++at_;
    bool allowed = false;
    for (const uint8_t set : kTablePartSets) allowed = allowed || set == out.parts;
    if (!allowed) return std::nullopt;
    out.end = at_;
    return out;
  }

 private:
  [[nodiscard]] bool at(char c) const { return at_ < text_.size() && text_[at_] == c; }
  void skip_spaces() {
    while (at(' ')) ++at_;
  }

  // "[a],[b]:[c]" items separated by commas, the keywords before the one column range; stops on
  // the outer ']' (not taken).
  bool item_list(TableSpecifier& out) {
    bool has_columns = false;
    while (true) {
      skip_spaces();
      if (!at('[')) return false;
      if (at_ + 1 < text_.size() && text_[at_ + 1] == '#') {
        ++at_;
        const auto part = part_word();
        if (!part || has_columns || (out.parts & *part) != 0) return false;
        if (!at(']')) return false;
        ++at_;
        out.parts = static_cast<uint8_t>(out.parts | *part);
      } else {
        if (has_columns || !column_range(out)) return false;
        has_columns = true;
      }
      skip_spaces();
      if (!at(',')) return true;
      ++at_;
    }
  }

  // "#word" up to the ']' that closes it (not taken): the part it names.
  std::optional<uint8_t> part_word() {
    ++at_;  // '#'
    const size_t close = text_.find(']', at_);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view word = text_.substr(at_, close - at_);
    at_ = close;
    for (const auto& [name, part] : kTablePartWords) {
      if (ascii_iequals(word, name)) return part;
    }
    return std::nullopt;
  }

  // "[a]" or "[a]:[b]" from its '['; the closing brackets taken.
  bool column_range(TableSpecifier& out) {
    auto first = bracketed_name();
    if (!first) return false;
    out.first = std::move(*first);
    if (at(':') && at_ + 1 < text_.size() && text_[at_ + 1] == '[') {
      ++at_;
      auto last = bracketed_name();
      if (!last) return false;
      out.last = std::move(*last);
    }
    return true;
  }

  std::optional<std::string> bracketed_name() {
    ++at_;  // '['
    auto name = name_until_close();
    if (!name || !at(']')) return std::nullopt;
    ++at_;
    return name;
  }

  // A column name up to an unescaped ']' (not taken), its escapes removed; an unescaped '[' or the
  // end of the text first means no name.
  std::optional<std::string> name_until_close() {
    std::string name;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == ']') return name;
      if (c == '[') return std::nullopt;
      if (c == '\'') {
        if (at_ + 1 >= text_.size()) return std::nullopt;
        ++at_;
      }
      name += text_[at_];
      ++at_;
    }
    return std::nullopt;
  }

  std::string_view text_;
  size_t at_;
};

}  // namespace

std::optional<TableSpecifier> read_table_specifier(std::string_view text, size_t open) {
  if (open >= text.size() || text[open] != '[') return std::nullopt;
  return SpecifierReader(text, open).read();
}

}  // namespace vorpane
