// A statement's place in its module's source: start and end, in characters.
#pragma once

#include <cstdint>

namespace vorpane {

struct SourceSpan {
  uint32_t start = 0;
  uint32_t end = 0;
  friend bool operator==(const SourceSpan&, const SourceSpan&) = default;
};

}  // namespace vorpane
