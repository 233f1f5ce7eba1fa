// Finding one text in another and reading the compare argument of the string builtins (InStr,
// InStrRev, Replace, Split, Filter, StrComp): a binary compare matches bytes, a text compare matches
// characters without regard to case.
#pragma once

#include "types/result.h"
#include "vm/objects/builtin_dispatch.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace vorpane {

struct VmState;

// Where a match lies, in bytes of the searched text (a match without case may differ in length
// from the sought text).
struct TextMatch {
  size_t begin = 0;
  size_t end = 0;
};

// The first match of a non-empty `sought` starting at byte `from` (a character boundary) or later.
std::optional<TextMatch> find_text(std::string_view searched, std::string_view sought, size_t from, bool ignore_case);

// The last match of a non-empty `sought` that ends within the first `limit` bytes.
std::optional<TextMatch> find_text_last(std::string_view searched, std::string_view sought, size_t limit,
                                        bool ignore_case);

// Whether argument `i` asks for a text compare: 0 (vbBinaryCompare) binary, 1 (vbTextCompare) and
// 2 (vbDatabaseCompare) text, -1 (vbUseCompareOption) the running module's Option Compare. An
// absent argument gives the module's option when `absent_follows_option`, binary otherwise. Any
// other number is an invalid argument.
Result<bool> arg_ignore_case(const VmState& state, const BuiltinCall& call, size_t i, bool absent_follows_option);

}  // namespace vorpane
