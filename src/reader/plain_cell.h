// The plain form nearly every worksheet cell is written in, read in one step:
//
//   "<c" attributes ("/>" | "></c>" | "><v>" text "</v></c>")
//
// where the attributes are r, s and t only, each at most once, in any order, separated by the tag white
// space (space, tab, line feed, carriage return) and quoted with either quote, and neither the values
// nor the text hold markup ('<'), a reference ('&') or a carriage return. In that form every value and
// the text read exactly as written (nothing to resolve), and the tokenizer would give exactly the
// element's events: Start or Empty "c" with those attributes, then Start "v", Text unless empty, End
// "v" and End "c". Anything else (another attribute, a prefix, a duplicate, white space between the
// tags, a comment, a formula, an inline string) is not plain, and the caller reads it event by event.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vorpane {

struct PlainCell {
  enum class Form : uint8_t { SelfClosing, Empty, Value };
  // Raw values of r, s and t; `has` bit 0, 1, 2 tells which are present.
  std::string_view r;
  std::string_view s;
  std::string_view t;
  uint8_t has;
  uint8_t attribute_count;
  Form form;
  std::string_view text;  // Form::Value: the v text as written (may be empty)
  size_t length;          // bytes the element takes
  // The longest attribute value, for the validator's size limit.
  size_t longest_value;

  [[nodiscard]] bool has_r() const { return (has & 1) != 0; }
  [[nodiscard]] bool has_s() const { return (has & 2) != 0; }
  [[nodiscard]] bool has_t() const { return (has & 4) != 0; }
};

namespace plain_cell_detail {

inline bool is_tag_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

// The bytes at `p` as one word, in memory order.
template <class Word>
[[gnu::always_inline]] inline Word load_word(const char* p) {
  Word word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// The word load_word gives for the first sizeof(Word) bytes of `text`.
template <class Word, size_t N>
consteval Word word_of(const char (&text)[N]) {
  static_assert(N == sizeof(Word) + 1);
  std::array<char, sizeof(Word)> bytes{};
  for (size_t k = 0; k < sizeof(Word); ++k) bytes[k] = text[k];
  return std::bit_cast<Word>(bytes);
}

// The high bit of each byte of `word` equal to `c`. Bytes above the first match may be flagged
// falsely (borrows), so only the lowest flagged byte of a mask (or of several ORed) is used.
inline uint64_t flag_byte(uint64_t word, unsigned char c) {
  const uint64_t x = word ^ (kOnes * c);
  return (x - kOnes) & ~x & kHighs;
}

// The offset of the first of `quote` (0 for none), '<', '&' or CR at or after `from`, or n. Values and
// texts are short: eight bytes at a time, so that the loop ends the same way for nearly every one.
[[gnu::always_inline]] inline size_t find_stop(const char* p, size_t n, size_t from, char quote) {
  size_t i = from;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, sizeof word);
    uint64_t mask = flag_byte(word, '<') | flag_byte(word, '&') | flag_byte(word, '\r');
    if (quote != 0) mask |= flag_byte(word, static_cast<unsigned char>(quote));
    if (mask != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        return i + static_cast<size_t>(std::countr_zero(mask)) / 8;
      } else {
        return i + static_cast<size_t>(std::countl_zero(mask)) / 8;
      }
    }
  }
  for (; i < n; ++i) {
    const char c = p[i];
    if (c == '<' || c == '&' || c == '\r' || (quote != 0 && c == quote)) return i;
  }
  return n;
}

}  // namespace plain_cell_detail

namespace plain_cell_detail {

// read_plain_cell for any plain cell, attribute by attribute.
[[gnu::always_inline]] inline bool read_any_plain_cell(std::string_view rest, PlainCell& cell) {
  using plain_cell_detail::find_stop;
  using plain_cell_detail::is_tag_space;
  const char* p = rest.data();
  const size_t n = rest.size();
  if (n < 4 || p[0] != '<' || p[1] != 'c') return false;
  size_t i = 2;
  if (!is_tag_space(p[i]) && p[i] != '>' && p[i] != '/') return false;
  cell.has = 0;
  cell.attribute_count = 0;
  cell.longest_value = 0;
  for (;;) {
    if (i >= n) return false;
    const char c = p[i];
    if (is_tag_space(c)) {
      ++i;
      continue;
    }
    if (c == '>' || c == '/') break;
    std::string_view* slot;
    uint8_t bit;
    switch (c) {
      case 'r':
        slot = &cell.r;
        bit = 1;
        break;
      case 's':
        slot = &cell.s;
        bit = 2;
        break;
      case 't':
        slot = &cell.t;
        bit = 4;
        break;
      default:
        return false;
    }
    if (i + 3 >= n || p[i + 1] != '=' || (cell.has & bit) != 0) return false;
    const char quote = p[i + 2];
    if (quote != '"' && quote != '\'') return false;
    const size_t j = find_stop(p, n, i + 3, quote);
    if (j >= n || p[j] != quote) return false;
    *slot = std::string_view(p + i + 3, j - i - 3);
    if (slot->size() > cell.longest_value) cell.longest_value = slot->size();
    cell.has |= bit;
    ++cell.attribute_count;
    i = j + 1;
    // Another attribute may follow the closing quote without white space, as the tokenizer allows.
  }
  if (p[i] == '/') {
    if (i + 1 >= n || p[i + 1] != '>') return false;
    cell.form = PlainCell::Form::SelfClosing;
    cell.text = {};
    cell.length = i + 2;
    return true;
  }
  ++i;  // past '>'
  if (n - i >= 4 && p[i] == '<' && p[i + 1] == '/' && p[i + 2] == 'c' && p[i + 3] == '>') {
    cell.form = PlainCell::Form::Empty;
    cell.text = {};
    cell.length = i + 4;
    return true;
  }
  if (n - i < 3 || p[i] != '<' || p[i + 1] != 'v' || p[i + 2] != '>') return false;
  i += 3;
  const size_t text_start = i;
  i = find_stop(p, n, i, 0);
  if (n - i < 8 || std::memcmp(p + i, "</v></c>", 8) != 0) return false;
  cell.form = PlainCell::Form::Value;
  cell.text = std::string_view(p + text_start, i - text_start);
  cell.length = i + 8;
  return true;
}

}  // namespace plain_cell_detail

// The attributes of a row start tag in the plain form, from `i` (past "<row"): r and spans only, each at
// most once, separated by the tag white space, quoted with either quote, their values without markup,
// references or carriage returns. True with `i` at the '>' or '/' that ends them and `r` the raw value
// of r when `has_r`; false for anything else.
[[gnu::always_inline]] inline bool read_plain_row_attributes(const char* p, size_t n, size_t& i, std::string_view& r, bool& has_r) {
  bool has_spans = false;
  has_r = false;
  for (;;) {
    if (i >= n) return false;
    const char c = p[i];
    if (plain_cell_detail::is_tag_space(c)) {
      ++i;
      continue;
    }
    if (c == '>' || c == '/') return true;
    const bool is_r = c == 'r' && n - i > 2 && p[i + 1] == '=';
    const bool is_spans = !is_r && n - i > 6 && std::memcmp(p + i, "spans=", 6) == 0;
    if (is_r ? has_r : (!is_spans || has_spans)) return false;
    const size_t value_start = i + (is_r ? 3 : 7);
    const char quote = p[value_start - 1];
    if (quote != '"' && quote != '\'') return false;
    const size_t end = plain_cell_detail::find_stop(p, n, value_start, quote);
    if (end >= n || p[end] != quote) return false;
    if (is_r) {
      r = std::string_view(p + value_start, end - value_start);
      has_r = true;
    } else {
      has_spans = true;
    }
    i = end + 1;
  }
}

namespace plain_cell_detail {

// The shape nearly every writer gives a cell, read faster than read_any_plain_cell reads it:
//
//   "<c r=\"" letters digits "\"" (" s=\"" digits "\"")? (" t=\"" letters "\"")? ("/>" | "></c>" | "><v>" text "</v></c>")
//
// with one to three capital letters and one to seven digits in the reference (its column and row,
// neither of which can then overflow). True with `cell` exactly as read_any_plain_cell fills it, and,
// when `kReference`, the reference's row and column; false for any other shape, which
// read_any_plain_cell may still read.
template <bool kReference>
[[gnu::always_inline]] inline bool read_common_shape(std::string_view rest, PlainCell& cell, uint32_t& ref_row,
                                                     uint32_t& ref_col) {
  const char* p = rest.data();
  const size_t n = rest.size();
  // The shortest such cell, "<c r=\"A1\"/>", takes 11 bytes.
  if (n < 11 || load_word<uint32_t>(p) != word_of<uint32_t>("<c r") ||
      load_word<uint16_t>(p + 4) != word_of<uint16_t>("=\"")) {
    return false;
  }
  size_t i = 6;
  uint32_t col = 0;
  while (i < 9 && static_cast<unsigned>(p[i] - 'A') < 26u) col = col * 26 + static_cast<uint32_t>(p[i++] - 'A' + 1);
  if (i == 6) return false;
  const size_t digits_start = i;
  uint32_t row = 0;
  if (std::endian::native == std::endian::little && n - i >= 8) {
    // Eight bytes at once: the digits run up to the first byte that is not one, and are read as a
    // number with three multiplications.
    uint64_t word;
    std::memcpy(&word, p + i, sizeof word);
    constexpr uint64_t kHighNibbles = 0xF0F0F0F0F0F0F0F0ull;
    constexpr uint64_t kThrees = 0x3030303030303030ull;
    // Zero in each byte that is a digit (bytes past the first other one may be judged wrongly).
    const uint64_t off = ((word & kHighNibbles) ^ kThrees) | (((word + 0x0606060606060606ull) & kHighNibbles) ^ kThrees);
    const uint64_t other = (((off & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full) | off) & 0x8080808080808080ull;
    const auto count = static_cast<size_t>(std::countr_zero(other)) / 8;
    if (count == 0 || count > 7) return false;
    if constexpr (kReference) {
      uint64_t v = (word & 0x0F0F0F0F0F0F0F0Full) << (8 * (8 - count));  // as if led by zeros
      v = (v * 2561) >> 8;
      v = ((v & 0x00FF00FF00FF00FFull) * 6553601) >> 16;
      row = static_cast<uint32_t>(((v & 0x0000FFFF0000FFFFull) * 42949672960001ull) >> 32);
    }
    i += count;
  } else {
    const size_t digits_end = std::min(n, digits_start + 8);
    while (i < digits_end && static_cast<unsigned>(p[i] - '0') < 10u) row = row * 10 + static_cast<uint32_t>(p[i++] - '0');
  }
  if (i == digits_start || i - digits_start > 7 || i >= n || p[i] != '"') return false;
  cell.r = std::string_view(p + 6, i - 6);
  cell.has = 1;
  cell.attribute_count = 1;
  cell.longest_value = cell.r.size();
  ++i;
  // An attribute ` name="` (its four bytes compared at once) whose value runs while `accept` holds, up
  // to its closing quote.
  const auto attribute = [&](uint32_t opening, std::string_view& slot, uint8_t bit, auto accept)
                             __attribute__((always_inline)) {
    if (n - i < 5 || load_word<uint32_t>(p + i) != opening) return true;
    const size_t start = i + 4;
    size_t j = start;
    while (j < n && accept(p[j])) ++j;
    if (j == start || j >= n || p[j] != '"') return false;
    slot = std::string_view(p + start, j - start);
    if (slot.size() > cell.longest_value) cell.longest_value = slot.size();
    cell.has |= bit;
    ++cell.attribute_count;
    i = j + 1;
    return true;
  };
  if (!attribute(word_of<uint32_t>(" s=\""), cell.s, 2, [](char c) { return static_cast<unsigned>(c - '0') < 10u; })) {
    return false;
  }
  if (!attribute(word_of<uint32_t>(" t=\""), cell.t, 4,
                 [](char c) { return static_cast<unsigned>((c | 0x20) - 'a') < 26u; })) {
    return false;
  }
  if (n - i < 2) return false;
  if (p[i] == '/') {
    if (p[i + 1] != '>') return false;
    cell.form = PlainCell::Form::SelfClosing;
    cell.text = {};
    cell.length = i + 2;
  } else {
    // "></c>" or "><v>", told apart by their first four bytes.
    if (n - i < 5) return false;
    const uint32_t next = load_word<uint32_t>(p + i);
    if (next == word_of<uint32_t>("></c")) {
      if (p[i + 4] != '>') return false;
      cell.form = PlainCell::Form::Empty;
      cell.text = {};
      cell.length = i + 5;
    } else {
      if (next != word_of<uint32_t>("><v>")) return false;
      i += 4;
      const size_t text_start = i;
      i = plain_cell_detail::find_stop(p, n, i, 0);
      if (n - i < 8 || load_word<uint64_t>(p + i) != word_of<uint64_t>("</v></c>")) return false;
      cell.form = PlainCell::Form::Value;
      cell.text = std::string_view(p + text_start, i - text_start);
      cell.length = i + 8;
    }
  }
  if constexpr (kReference) {
    ref_row = row;
    ref_col = col;
  }
  return true;
}

}  // namespace plain_cell_detail

// Whether `rest` opens with a cell in the plain form; fills `cell` when it does. Nothing is consumed.
[[gnu::always_inline]] inline bool read_plain_cell(std::string_view rest, PlainCell& cell) {
  uint32_t unused_row;
  uint32_t unused_col;
  return plain_cell_detail::read_common_shape<false>(rest, cell, unused_row, unused_col) ||
         plain_cell_detail::read_any_plain_cell(rest, cell);
}

// A cell of the common shape of read_common_shape, with its reference's row and column; false for any
// other shape, which read_plain_cell may still read.
[[gnu::always_inline]] inline bool read_common_cell(std::string_view rest, PlainCell& cell, uint32_t& ref_row,
                                                    uint32_t& ref_col) {
  return plain_cell_detail::read_common_shape<true>(rest, cell, ref_row, ref_col);
}

}  // namespace vorpane
