// The names VBA code may use without declaring them: constants of VBA and of the Excel object model
// (vbCrLf, xlUp, ...), Empty, Null, Nothing, and the clock names Now, Date and Time. A name is
// looked up here only after the program's own variables, constants and Me's fields.
#pragma once

#include "types/value.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace vorpane {

struct VmState;

struct BuiltinName {
  enum Kind : uint8_t { Integer, Text, Null, Empty, Clock };
  std::string_view key;  // lower case
  Kind kind;
  int64_t number = 0;     // Integer value
  std::string_view text;  // Text
};

// The entry of a lower-cased identifier; only keys of 3 to 32 characters can match.
const BuiltinName* find_builtin_name(std::string_view key);

// The value of a built-in name, or nothing when the name is not built in. Built fresh on every
// read; the clock names call the builtin of the same name with no arguments (which cannot fail).
std::optional<Value> builtin_name_value(VmState& state, std::string_view key);

}  // namespace vorpane
