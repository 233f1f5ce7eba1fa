// The key texts of Collections and Dictionaries. A Collection key is the value's VBA text; a
// Dictionary key carries the value's type in front ("i:1", "f:1", "s:1", "b:true"), so that keys
// of different types never collide.
#pragma once

#include "types/result.h"
#include "types/value.h"

#include <cstdint>
#include <string>

namespace vorpane {

// A text as it is, any other value its VBA text; an empty text fails with "Invalid procedure call
// or argument".
Result<std::string> value_to_collection_key(const Value& value);

// "i:" Integer in decimal (a whole Float too), "f:" any other Float in its shortest plain text, "s:" the text (lower-cased under
// compare mode 1), "b:true"/"b:false", "v:" the VBA text of anything else. Empty and Null, and an
// empty text part, fail with "Invalid procedure call or argument".
Result<std::string> dictionary_key_of_value(const Value& value, uint8_t compare_mode);

// The key as VBA code sees it again: the typed key text after its first ':' (the whole text when
// it has none).
std::string_view dictionary_key_display(std::string_view typed_key);

}  // namespace vorpane
