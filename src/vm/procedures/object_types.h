// Declared object types: which type names are object types, and which objects a variable of a
// declared type may hold.
#pragma once

#include "types/object_ref.h"

#include <optional>
#include <string>
#include <string_view>

namespace vorpane {

struct VmState;

// "range", "object", "workbook", "worksheet", "collection", "dictionary", "scripting.dictionary"
// (lower case, exact) and the names of the class table; false for no name.
bool is_object_type_name(const VmState& state, std::optional<std::string_view> type_name);
// The first half of it: one of the object types every project knows, whatever classes it has.
bool is_builtin_object_type_name(std::string_view type_name);

// Nothing satisfies every type and "object" every object; otherwise the kinds match their type
// names, and a class instance its class or an interface its class implements.
bool object_matches_type(const VmState& state, const ObjectRef& object, std::string_view type_name);

// The class name TypeName gives for an object: "Range", "Worksheet", "Workbook", "Collection",
// "Dictionary", "Nothing", or a class instance's class module name as written ("Class1" when the
// module has none).
std::string object_type_name(const VmState& state, const ObjectRef& object);

}  // namespace vorpane
