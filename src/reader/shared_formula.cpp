#include "reader/shared_formula.h"

#include "formula/formula_parser.h"
#include "types/address.h"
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

}  // namespace

Result<SharedFormulaTemplate> SharedFormulaTemplate::build(std::string_view master_text) {
  Result<ParsedFormula> parsed = formula_parse(master_text);
  if (!parsed) return fail(std::move(parsed.error()));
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
  auto moved = [&](const Corner& c) {
    return std::pair<int64_t, int64_t>{c.row_absolute ? c.row : int64_t{c.row} + rows,
                                       c.col_absolute ? c.col : int64_t{c.col} + cols};
  };
  // A corner outside the sheet before the move is not a cell of it: leave it as written.
  auto fixed = [&](const Corner& c) {
    return !in_grid(c.row, c.col) || ((c.row_absolute || rows == 0) && (c.col_absolute || cols == 0));
  };
  auto write_corner = [&](std::string& out, const Corner& c) {
    if (fixed(c)) {
      out.append(text.substr(c.begin, c.end - c.begin));
      return;
    }
    const auto [row, col] = moved(c);
    if (c.col_absolute) out += '$';
    out += column_letters(static_cast<uint32_t>(col));
    if (c.row_absolute) out += '$';
    fmt::format_to(std::back_inserter(out), "{}", row);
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
