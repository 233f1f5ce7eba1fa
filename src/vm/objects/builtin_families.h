// The families of VBA builtins, each a table of entries. Adding a family means adding its table
// to the list in builtin_families.cpp; the dispatcher never changes.
#pragma once

#include "vm/objects/builtin_dispatch.h"

#include <span>
#include <vector>

namespace vorpane {

// Now, Date, Time.
std::span<const BuiltinEntry> clock_builtins();
// IsMissing.
std::span<const BuiltinEntry> inspection_builtins();

// Every family, in no particular order (names are unique across families).
std::vector<std::span<const BuiltinEntry>> builtin_families();
// The WorksheetFunction members, by the member name after "wsf_".
std::vector<std::span<const BuiltinEntry>> worksheet_function_families();

}  // namespace vorpane
