// The numFmtId of each format code a save gives cells, rows or columns: a built-in id, the file's
// own custom format, or a new custom numFmt, which the numFmts section of the styles text gains.
#pragma once

#include "types/flat_map.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorpane {

// The custom numFmt codes of a styles text (entity-resolved), by id.
FlatMap<uint32_t, std::string> read_custom_number_formats(std::string_view styles);

// The built-in id of a code (compared byte for byte), "General" being 0.
std::optional<uint32_t> builtin_number_format_id(std::string_view code);

class NumberFormatIds {
 public:
  explicit NumberFormatIds(std::string_view styles);
  // The file's custom format of the code (where several share it, the lowest id, so equal
  // workbooks give equal files), else its built-in id, else a new custom format.
  uint32_t id_for(std::string_view code);
  // The styles text with the numFmts section holding the formats made here; unchanged when none was.
  [[nodiscard]] std::string with_section(std::string_view styles) const;

 private:
  FlatMap<uint32_t, std::string> formats_;
  FlatMap<std::string, uint32_t> by_code_;
  uint32_t largest_ = 0;
  bool had_numfmts_ = false;
  std::string added_;  // the numFmt elements made, in order
};

}  // namespace vorpane
