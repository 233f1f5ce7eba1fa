#include "reader/shared_formula.h"

#include "formula/formula_parser.h"
#include "types/address.h"
#include "types/stack_guard.h"
#include "types/unicode.h"

#include <fmt/format.h>

namespace vorpane {
namespace {

constexpr int64_t kMaxRow = 1'048'576;
constexpr int64_t kMaxCol = 16'384;
constexpr std::string_view kRefError = "#REF!";

bool in_grid(int64_t row, int64_t col) { return row >= 1 && row <= kMaxRow && col >= 1 && col <= kMaxCol; }

// Byte offsets, from the start of the whole text, of character positions of the formula body.
// Positions must be asked for in increasing order.
class CharToByte {
 public:
  CharToByte(std::string_view body, size_t body_offset)
      : body_(body), offset_(body_offset), ascii_(is_ascii(body)) {}

  uint32_t operator()(uint32_t position) {
    if (ascii_) return static_cast<uint32_t>(offset_ + position);
    while (char_ < position && byte_ < body_.size()) {
      utf8_next(body_, byte_);
      ++char_;
    }
    return static_cast<uint32_t>(offset_ + byte_);
  }

 private:
  static bool is_ascii(std::string_view text) {
    for (char c : text) {
      if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
  }

  std::string_view body_;
  size_t offset_;
  bool ascii_;
  size_t byte_ = 0;
  uint32_t char_ = 0;
};

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
// Characters that continue a name, a function or a number: a reference cannot touch them.
bool continues_formula_name(char c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == '.' || c == '\\' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// One corner as the scan reads it at text[at]: "$"? letters "$"? digits, or only the letters
// part (column) or only the digits part (row). Sets `end` past it.
struct ScannedCorner {
  uint32_t col = 0;
  uint32_t row = 0;
  bool col_absolute = false;
  bool row_absolute = false;
  size_t end = 0;
};

std::optional<ScannedCorner> scan_corner(std::string_view text, size_t at) {
  ScannedCorner c;
  size_t i = at;
  if (i < text.size() && text[i] == '$') {
    c.col_absolute = true;
    ++i;
  }
  size_t letters = 0;
  uint64_t col = 0;
  while (i < text.size() && is_ascii_letter(text[i]) && letters < 4) {
    col = col * 26 + static_cast<uint64_t>((text[i] | 0x20) - 'a' + 1);
    ++i;
    ++letters;
  }
  if (letters > 3 || col > 16'384) return std::nullopt;
  if (letters == 0) {
    // A row alone: the "$" read belongs to the row.
    c.row_absolute = c.col_absolute;
    c.col_absolute = false;
  } else if (i < text.size() && text[i] == '$') {
    c.row_absolute = true;
    ++i;
  }
  size_t digits = 0;
  uint64_t row = 0;
  while (i < text.size() && is_ascii_digit(text[i]) && digits < 8) {
    row = row * 10 + static_cast<uint64_t>(text[i] - '0');
    ++i;
    ++digits;
  }
  if (digits > 7 || row > 1'048'576) return std::nullopt;
  if (letters == 0 && (digits == 0 || row == 0)) return std::nullopt;
  if (letters != 0 && digits == 0 && c.row_absolute) return std::nullopt;
  if (digits != 0 && row == 0) return std::nullopt;
  c.col = static_cast<uint32_t>(col);
  c.row = static_cast<uint32_t>(row);
  c.end = i;
  return c;
}

}  // namespace

SharedFormulaTemplate SharedFormulaTemplate::scanned(std::string_view master_text) {
  SharedFormulaTemplate result;
  result.text_ = std::string(master_text);
  const std::string_view text(result.text_);
  const size_t body_start = static_cast<size_t>(formula_body(text).data() - text.data());
  auto to_corner = [](const ScannedCorner& s, size_t begin) {
    Corner c;
    c.begin = static_cast<uint32_t>(begin);
    c.end = static_cast<uint32_t>(s.end);
    c.col = s.col;
    c.row = s.row;
    c.col_absolute = s.col_absolute;
    c.row_absolute = s.row_absolute;
    c.column_only = s.row == 0;
    c.row_only = s.col == 0;
    return c;
  };
  size_t i = body_start;
  while (i < text.size()) {
    const char ch = text[i];
    if (ch == '"' || ch == '\'') {
      // A string, or a quoted sheet name; a doubled quote stays inside.
      for (++i; i < text.size(); ++i) {
        if (text[i] != ch) continue;
        if (i + 1 < text.size() && text[i + 1] == ch) {
          ++i;
          continue;
        }
        break;
      }
      ++i;
      continue;
    }
    if (ch == '[') {
      // A structured reference or an external workbook index: nothing in it moves.
      int depth = 0;
      for (; i < text.size(); ++i) {
        if (text[i] == '[') ++depth;
        if (text[i] == ']' && --depth == 0) break;
      }
      ++i;
      continue;
    }
    if (ch == '#') {
      // An error literal such as #REF! or #N/A.
      for (++i; i < text.size() && (continues_formula_name(text[i]) || text[i] == '/' || text[i] == '!' || text[i] == '?');) ++i;
      continue;
    }
    const bool starts = (ch == '$' || is_ascii_letter(ch) || is_ascii_digit(ch)) &&
                        (i == body_start || !continues_formula_name(text[i - 1]));
    if (!starts) {
      ++i;
      continue;
    }
    const std::optional<ScannedCorner> first = scan_corner(text, i);
    std::optional<ScannedCorner> second;
    if (first && first->end < text.size() && text[first->end] == ':') second = scan_corner(text, first->end + 1);
    const bool first_cell = first && first->col != 0 && first->row != 0;
    // A range pairs corners of one kind: cells, columns or rows.
    const bool range = second && ((first_cell && second->col != 0 && second->row != 0) ||
                                  (first->row == 0 && second->row == 0) || (first->col == 0 && second->col == 0));
    const size_t end = range ? second->end : (first ? first->end : i);
    // A reference ends before anything that would make it part of a name, a call or a sheet name.
    const bool ends = end >= text.size() || (!continues_formula_name(text[end]) && text[end] != '(' && text[end] != '!');
    const bool usable = first && (range || first_cell) && ends;
    if (!usable) {
      // Skip the whole word, so that its tail is not read as a reference.
      for (++i; i < text.size() && continues_formula_name(text[i]);) ++i;
      continue;
    }
    Reference ref;
    ref.is_range = range;
    ref.begin = static_cast<uint32_t>(i);
    ref.end = static_cast<uint32_t>(end);
    ref.first = to_corner(*first, i);
    if (range) ref.second = to_corner(*second, first->end + 1);
    result.references_.push_back(ref);
    i = end;
  }
  return result;
}

Result<SharedFormulaTemplate> SharedFormulaTemplate::build(std::string_view master_text) {
  const uint64_t stack_low_before = native_stack_low_count();
  Result<ParsedFormula> parsed = formula_parse(master_text);
  if (!parsed) {
    // Running out of stack is not a form the parser lacks: that failure stands.
    if (native_stack_low_count() != stack_low_before) return fail(std::move(parsed.error()));
    return scanned(master_text);
  }
  SharedFormulaTemplate result;
  result.text_ = std::string(master_text);
  const std::string_view body = formula_body(result.text_);
  CharToByte to_byte(body, static_cast<size_t>(body.data() - result.text_.data()));
  result.references_.reserve(parsed->references.size());
  for (const FormulaReference& ref : parsed->references) {
    Reference out;
    out.is_range = !ref.is_cell();
    if (out.is_range) {
      out.begin = out.first.begin = to_byte(ref.first_start);
      out.first.end = to_byte(ref.first_end);
      out.second.begin = to_byte(ref.second_start);
      out.end = out.second.end = to_byte(ref.second_end);
      out.second.col = ref.col2;
      out.second.row = ref.row2;
      out.second.col_absolute = ref.col2_absolute;
      out.second.row_absolute = ref.row2_absolute;
    } else {
      out.begin = out.first.begin = to_byte(ref.start);
      out.end = out.first.end = to_byte(ref.end);
    }
    out.first.col = ref.col1;
    out.first.row = ref.row1;
    out.first.col_absolute = ref.col1_absolute;
    out.first.row_absolute = ref.row1_absolute;
    result.references_.push_back(out);
  }
  return result;
}

std::string SharedFormulaTemplate::shifted(int64_t rows, int64_t cols) const {
  const std::string_view text(text_);
  // A whole-column corner moves with the columns alone, a whole-row one with the rows alone: the
  // missing part is taken as line 1, which any move keeps on the grid.
  auto moved = [&](const Corner& c) {
    const int64_t row = c.column_only ? 1 : (c.row_absolute ? c.row : int64_t{c.row} + rows);
    const int64_t col = c.row_only ? 1 : (c.col_absolute ? c.col : int64_t{c.col} + cols);
    return std::pair<int64_t, int64_t>{row, col};
  };
  // A corner outside the sheet before the move is not a cell of it: leave it as written.
  auto fixed = [&](const Corner& c) {
    const uint32_t row = c.column_only ? 1 : c.row;
    const uint32_t col = c.row_only ? 1 : c.col;
    const bool row_stays = c.column_only || c.row_absolute || rows == 0;
    const bool col_stays = c.row_only || c.col_absolute || cols == 0;
    return !in_grid(row, col) || (row_stays && col_stays);
  };
  auto write_corner = [&](std::string& out, const Corner& c) {
    if (fixed(c)) {
      out.append(text.substr(c.begin, c.end - c.begin));
      return;
    }
    const auto [row, col] = moved(c);
    if (!c.row_only) {
      if (c.col_absolute) out += '$';
      out += column_letters(static_cast<uint32_t>(col));
    }
    if (!c.column_only) {
      if (c.row_absolute) out += '$';
      fmt::format_to(std::back_inserter(out), "{}", row);
    }
  };
  auto leaves_sheet = [&](const Corner& c) {
    if (fixed(c)) return false;
    const auto [row, col] = moved(c);
    return !in_grid(row, col);
  };

  std::string out;
  out.reserve(text.size() + 8);
  uint32_t pos = 0;
  for (const Reference& ref : references_) {
    out.append(text.substr(pos, ref.begin - pos));
    if (leaves_sheet(ref.first) || (ref.is_range && leaves_sheet(ref.second))) {
      out += kRefError;
    } else {
      write_corner(out, ref.first);
      if (ref.is_range) {
        out.append(text.substr(ref.first.end, ref.second.begin - ref.first.end));
        write_corner(out, ref.second);
      }
    }
    pos = ref.end;
  }
  out.append(text.substr(pos));
  return out;
}

Result<std::string> shift_formula_references(std::string_view text, int64_t rows, int64_t cols) {
  Result<SharedFormulaTemplate> built = SharedFormulaTemplate::build(text);
  if (!built) return fail(std::move(built.error()));
  return built->shifted(rows, cols);
}

}  // namespace vorpane
