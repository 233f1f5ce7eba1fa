// The failure texts of declarations, array statements, element stores and declared-type
// conversion, each kept here once (the shared engine texts are in vba_messages.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorpane {

// --- Array and element statements
// "Dictionary '{}' Item requires exactly one key"
std::string msg_dictionary_item_needs_one_key(std::string_view name);
inline constexpr char kMsgRedimPreserveObjectArray[] = "ReDim Preserve can only change the last object-array dimension";

// --- ByRef write-back of record arguments (hidden binding names that do not decode)
inline constexpr char kMsgInvalidRecordByRefOwner[] = "invalid record ByRef owner";
inline constexpr char kMsgInvalidRecordArrayByRefTarget[] = "invalid record-array ByRef target";
inline constexpr char kMsgInvalidRecordArrayByRefOwner[] = "invalid record-array ByRef owner";
inline constexpr char kMsgInvalidRecordArrayByRefIndex[] = "invalid record-array ByRef index";

// --- Range.SpecialCells
inline constexpr char kMsgSpecialCellsOverflow[] = "BUDGET: SpecialCells range size overflowed";

}  // namespace vorpane
