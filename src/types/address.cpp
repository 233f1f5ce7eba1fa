/*
 * Converts between A1 text and 1-based cell numbers, in both directions. Range parsers split at
 * the colon through parse_corners and give each side to a single-cell parser; every route ends in
 * parse_a1. Malformed text yields nullopt there, while parse_range_address turns it into a worded
 * error and adds the grid and order checks. Writers build on column_letters, the inverse of the
 * column loop in parse_a1.
 */
#include "types/address.h"

#include "types/text_quote.h"
#include "types/unicode.h"

#include <fmt/format.h>

namespace vorpane {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

constexpr char kMsgMultiArea[] = "multi-area address not supported: {}";
constexpr char kMsgInvalid[] = "invalid range address: {}";
constexpr char kMsgZero[] = "invalid range address (row/column must be >= 1): {}";
constexpr char kMsgReversed[] = "reversed range address: {}";
constexpr char kMsgSpillAnchor[] = "worksheet coordinates are 1-based";
constexpr char kMsgSpillBounds[] = "spill rectangle exceeds worksheet coordinate bounds";

}  // namespace

std::optional<CellAddress> parse_a1(std::string_view text) {
  text = trim_unicode_whitespace(text);
  size_t digit = 0;
  while (digit < text.size() && !is_ascii_digit(text[digit])) ++digit;
  // Either no letters came before the first digit ("7", empty text) or no digit was found ("AB").
  if (digit == 0 || digit == text.size()) return std::nullopt;

  // The column part must be letters. Read as base-26 digits worth their code - 64, a non-letter
  // such as "$", "-" or a blank would name some other column ("A-1" would become G1), so such
  // text, and a column beyond 32 bits, is no address at all.
  uint64_t col = 0;
  for (size_t i = 0; i < digit; ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
    if (c < 'A' || c > 'Z') return std::nullopt;
    // Letters count from 1, not 0, so "AB" is 1 * 26 + 2 = 28.
    col = col * 26 + static_cast<uint64_t>(c - 'A' + 1);
    // Testing after each letter keeps col within 32 bits before the next multiplication, so the
    // 64-bit value cannot wrap however long the text is.
    if (col > UINT32_MAX) return std::nullopt;
  }

  uint64_t row = 0;
  for (size_t i = digit; i < text.size(); ++i) {
    if (!is_ascii_digit(text[i])) return std::nullopt;
    row = row * 10 + static_cast<uint64_t>(text[i] - '0');
    if (row > UINT32_MAX) return std::nullopt;
  }
  return CellAddress{static_cast<uint32_t>(row), static_cast<uint32_t>(col)};
}

namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Each side goes to corner with its blanks, which both corner parsers trim, so "A1 : B2" is
// accepted. A second colon stays in the right-hand part and is refused there.
template <typename CornerParser>
std::optional<std::pair<CellAddress, CellAddress>> parse_corners(std::string_view text, CornerParser corner) {
  text = trim_unicode_whitespace(text);
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    auto cell = corner(text);
    if (!cell) return std::nullopt;
    return std::pair{*cell, *cell};
  }
  auto first = corner(text.substr(0, colon));
  if (!first) return std::nullopt;
  auto last = corner(text.substr(colon + 1));
  if (!last) return std::nullopt;
  return std::pair{*first, *last};
}

}  // namespace

std::optional<std::pair<CellAddress, CellAddress>> parse_range_a1(std::string_view text) {
  return parse_corners(text, parse_a1);
}

std::optional<CellAddress> parse_marked_a1(std::string_view text) {
  text = trim_unicode_whitespace(text);
  if (text.find('$') == std::string_view::npos) return parse_a1(text);
  size_t at = text.starts_with('$') ? 1 : 0;
  const size_t letters = at;
  while (at < text.size() && is_ascii_letter(text[at])) ++at;
  // The markers stand right before the letters and right before the digits; any other '$' is left
  // in the text, where parse_a1 refuses it.
  if (at == letters) return std::nullopt;
  std::string plain(text.substr(letters, at - letters));
  if (at < text.size() && text[at] == '$') ++at;
  // Without this test "$B$C7" would be joined to "BC7" below and read as column BC.
  if (at == text.size() || !is_ascii_digit(text[at])) return std::nullopt;
  plain.append(text.substr(at));
  return parse_a1(plain);
}

std::optional<std::pair<CellAddress, CellAddress>> parse_marked_range_a1(std::string_view text) {
  return parse_corners(text, parse_marked_a1);
}

Result<CellRect> parse_range_address(std::string_view text) {
  // Tested first, so that a list such as "A1,B2" gets its own message instead of the general one
  // for invalid text.
  if (text.find(',') != std::string_view::npos) return fail(fmt::format(kMsgMultiArea, debug_quote(text)));
  std::string plain;
  plain.reserve(text.size());
  for (const char c : text) {
    if (c != '$') plain.push_back(c);
  }
  const auto corners = parse_range_a1(plain);
  if (!corners) return fail(fmt::format(kMsgInvalid, debug_quote(text)));
  const CellRect rect{corners->first.row, corners->first.col, corners->second.row, corners->second.col};
  // "A0" gets this far because parse_a1 accepts row 0.
  if (rect.first_row == 0 || rect.first_col == 0 || rect.last_row == 0 || rect.last_col == 0) {
    return fail(fmt::format(kMsgZero, debug_quote(text)));
  }
  // Corners are refused, not swapped: "B1:A2" fails on its columns alone. rects_share_a_cell
  // relies on first <= last.
  if (rect.last_col < rect.first_col || rect.last_row < rect.first_row) {
    return fail(fmt::format(kMsgReversed, debug_quote(text)));
  }
  return rect;
}

std::string column_letters(uint32_t column) {
  char buf[8];  // 2^32 - 1 needs seven letters
  size_t n = sizeof(buf);
  // Letters come out last first, so the buffer fills from its end. The decrement makes up for the
  // missing zero digit: 28 becomes 27, giving 'B' (27 % 26 = 1) and leaving 1, which becomes 0 and
  // gives 'A', hence "AB".
  while (column != 0) {
    --column;
    buf[--n] = static_cast<char>('A' + column % 26);
    column /= 26;
  }
  return std::string(buf + n, sizeof(buf) - n);
}

std::string cell_a1_text(uint32_t row, uint32_t col) { return fmt::format("{}{}", column_letters(col), row); }

std::string range_a1_text(const CellRect& rect) {
  return fmt::format("{}{}:{}{}", column_letters(rect.first_col), rect.first_row, column_letters(rect.last_col),
                     rect.last_row);
}

std::string cell_rect_text(const CellRect& r) {
  return r.is_single_cell() ? cell_a1_text(r.first_row, r.first_col) : range_a1_text(r);
}

std::string sqref_text(std::span<const CellRect> rects) {
  std::string out;
  for (size_t i = 0; i < rects.size(); ++i) {
    if (i != 0) out.push_back(' ');
    out += cell_rect_text(rects[i]);
  }
  return out;
}

Result<SpillRect> spill_rect(uint32_t anchor_row, uint32_t anchor_col, uint64_t rows, uint64_t cols) {
  if (anchor_row == 0 || anchor_col == 0) return fail(kMsgSpillAnchor);
  // A result with no rows or no columns covers no cell, so it has no far edge to check.
  if (rows != 0 && cols != 0) {
    // anchor + count - 1 >= 2^32, written so that it cannot overflow.
    constexpr uint64_t kSpace = uint64_t{1} << 32;
    // An anchor in row 2^32 - 1 leaves room for exactly one row; two are refused.
    if (rows > kSpace - anchor_row || cols > kSpace - anchor_col) return fail(kMsgSpillBounds);
  }
  return SpillRect{rows, cols, anchor_row, anchor_col};
}

}  // namespace vorpane
