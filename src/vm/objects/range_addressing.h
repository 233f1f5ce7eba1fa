// Range addresses of the VBA object model: an A1 text or a defined name to a cell rectangle.
#pragma once

#include "types/address.h"

#include <optional>
#include <string_view>

namespace vorpane {

struct VmState;

// The rectangle of an A1 cell or range text ("B2", "A1:C3"; corners as written), or else of the
// defined name of that lower-cased text whose stored address reads the same way; none otherwise.
std::optional<CellRect> resolve_address_or_name(const VmState& state, std::string_view text);

}  // namespace vorpane
