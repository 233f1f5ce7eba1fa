// Whether bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorpane {

bool is_valid_utf8(std::string_view bytes);

// The same check of a text read in pieces (a part inflated chunk by chunk): a character cut by the
// boundary between two pieces is held and judged once its last byte arrives, so the pieces pass
// exactly when their concatenation does.
class Utf8PieceCheck {
 public:
  // False once the bytes so far cannot begin valid UTF-8.
  bool feed(std::string_view piece);
  // After the last piece: false when it ended inside a character.
  [[nodiscard]] bool finish() const { return held_.empty(); }

 private:
  std::string held_;  // the first bytes of a character cut by the end of the last piece
};

}  // namespace vorpane
