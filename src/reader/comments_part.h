// A sheet's comments parts: which cells carry a comment. Comment texts and authors stay in the
// package.
#pragma once

#include "types/address.h"

#include <string_view>
#include <vector>

namespace vorpane {

// The cells named by the ref of every comment element (start or self-closing, by local name, wherever
// it stands), distinct and sorted by row, then column. A ref that is not letters then digits (trimmed,
// each part within 32 bits) is left out; sheet bounds are not checked. Malformed markup ends the walk
// with the cells found so far. Never fails.
std::vector<CellAddress> collect_comment_cells(std::string_view part_text);

}  // namespace vorpane
