// Finding one text in another and reading the compare argument of the string builtins (InStr,
// InStrRev, Replace, Split, Filter, StrComp): a binary compare matches bytes, a text compare matches
// characters without regard to case.
//
// A search takes time linear in the bytes it scans whatever the two texts hold (a long sought text
// that nearly matches everywhere costs no more than a short one), and charges those bytes to the
// thread's work meter as it goes, so that a search over megabytes stops near the run's deadline and
// on cancellation: a stopped search fails with work_stop_message().
#pragma once

#include "types/result.h"
#include "vm/objects/builtin_dispatch.h"

#include <absl/container/inlined_vector.h>

#include <cstddef>
#include <cstdint>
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

// One non-empty sought text prepared once for any number of searches (Replace and Split search
// the same text again and again): its prefix table and, without case, its characters folded. The
// sought text must outlive the searcher.
class TextSearcher {
 public:
  TextSearcher(std::string_view sought, bool ignore_case);

  // The first match starting at byte `from` (a character boundary) or later.
  [[nodiscard]] Result<std::optional<TextMatch>> find(std::string_view searched, size_t from) const;
  // The last match that ends within the first `limit` bytes.
  [[nodiscard]] Result<std::optional<TextMatch>> find_last(std::string_view searched, size_t limit) const;

 private:
  using Borders = absl::InlinedVector<uint32_t, 32>;

  [[nodiscard]] Result<std::optional<TextMatch>> find_bytes(std::string_view searched, size_t from) const;
  [[nodiscard]] Result<std::optional<TextMatch>> find_last_bytes(std::string_view searched) const;
  [[nodiscard]] Result<std::optional<TextMatch>> find_keys(std::string_view searched, size_t from, bool last) const;

  std::string_view sought_;
  bool ignore_case_;
  // Without case: the sought text's characters as their case keys.
  absl::InlinedVector<char32_t, 16> keys_;
  // borders_[k]: the length of the longest proper prefix of the first k + 1 units (bytes, or keys
  // without case) that is also their suffix; reversed_borders_ the same over the bytes read from
  // the end, for the backward search of find_last. Built on first use.
  mutable Borders borders_;
  mutable Borders reversed_borders_;
};

// Whether argument `i` asks for a text compare: 0 (vbBinaryCompare) binary, 1 (vbTextCompare) and
// 2 (vbDatabaseCompare) text, -1 (vbUseCompareOption) the running module's Option Compare. An
// absent argument gives the module's option when `absent_follows_option`, binary otherwise. Any
// other number is an invalid argument.
Result<bool> arg_ignore_case(const VmState& state, const BuiltinCall& call, size_t i, bool absent_follows_option);

}  // namespace vorpane
