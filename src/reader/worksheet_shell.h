// A worksheet part without its rows: everything a save carries over from the source worksheet (the
// root element, the elements before and after sheetData) is outside sheetData, and the rows are
// regenerated from the model. Kept at load, it spares the save inflating the whole part again.
#pragma once

#include <string>
#include <string_view>

namespace vorpane {

// The text with the content of the root's sheetData element cut out (its start and end tags stay).
// sheetData is found as the save's fragment reader finds it: the first child of the root of that
// local name, up to the last end tag of the same qualified name. A text without one, or where that
// does not hold, comes back whole.
std::string worksheet_text_without_rows(std::string_view text);

}  // namespace vorpane
