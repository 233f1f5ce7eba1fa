// Pending style edits of cells, rows and columns: sets of optional style properties that the writer
// resolves into the styles part when the workbook is saved. The records hold no ids of the styles
// part; colours are stored as the callers normalise them (eight upper-case hex digits, alpha first).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vorpane {

struct FontStyle {
  std::optional<double> size;
  std::optional<std::string> color;
  std::optional<std::string> name;
  std::optional<bool> bold, italic, underline, strike;
  friend bool operator==(const FontStyle&, const FontStyle&) = default;
};

struct AlignmentStyle {
  std::optional<std::string> horizontal;
  std::optional<std::string> vertical;
  std::optional<uint32_t> indent;
  std::optional<bool> wrap_text;
  std::optional<bool> shrink_to_fit;
  std::optional<uint32_t> text_rotation;  // 0 to 180 degrees as the file holds them, 255 for stacked text
  friend bool operator==(const AlignmentStyle&, const AlignmentStyle&) = default;
};

struct BorderSide {
  std::optional<std::string> style;
  std::optional<std::string> color;
  friend bool operator==(const BorderSide&, const BorderSide&) = default;
};

struct BorderStyle {
  std::optional<BorderSide> left, right, top, bottom, diagonal;
  // Which diagonals the one diagonal line is drawn as: from top left down, from bottom left up.
  std::optional<bool> diagonal_down, diagonal_up;
  friend bool operator==(const BorderStyle&, const BorderStyle&) = default;
};

struct ProtectionStyle {
  std::optional<bool> locked, hidden;
  friend bool operator==(const ProtectionStyle&, const ProtectionStyle&) = default;
};

// An unset group or field says nothing: in a record it leaves the style as it is, in the arguments
// of a call it was not given.
struct StyleOverride {
  std::optional<FontStyle> font;
  std::optional<std::string> fill_color;  // a solid fill
  std::optional<std::string> named_style;
  std::optional<AlignmentStyle> alignment;
  std::optional<BorderStyle> border;
  std::optional<ProtectionStyle> protection;
  // A number-format code; set only on the default style of a row or column (a cell's own code is
  // kept with the cell's number formats).
  std::optional<std::string> number_format;
  friend bool operator==(const StyleOverride&, const StyleOverride&) = default;
};

// The parsed style arguments of one call have the record's shape.
using StyleArgs = StyleOverride;

}  // namespace vorpane
