// The argument conventions every builtin family shares: counts and positions from numbers, the
// arity check, and the size checks of results that grow with their input.
#pragma once

#include "types/result.h"
#include "types/value.h"
#include "vm/objects/builtin_dispatch.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorpane {

struct VmState;

// A float as an unsigned count: NaN and negatives give 0, 2^64 and above the largest count, the rest
// truncated toward zero.
uint64_t saturating_count(double x) noexcept;

// True when the call has fewer than `n` evaluated arguments.
inline bool too_few(const BuiltinCall& call, size_t n) noexcept { return call.values.size() < n; }

// vba_value_to_number of argument `i` (which must exist); its failure is the builtin's.
Result<double> arg_number(const BuiltinCall& call, size_t i);
// saturating_count of argument `i`'s number.
Result<uint64_t> arg_count(const BuiltinCall& call, size_t i);

// The text of a value (vba_value_to_text); a Str is viewed in place rather than copied. The value
// must outlive it.
class ArgText {
 public:
  explicit ArgText(const Value& v);
  ArgText(const ArgText&) = delete;
  ArgText& operator=(const ArgText&) = delete;
  [[nodiscard]] std::string_view view() const noexcept { return view_; }

 private:
  std::string owned_;
  std::string_view view_;
};

// Checks a text of `bytes` bytes before it is built: over a set string budget it fails with the
// budget message; without one, a size the machine could never hold fails with "Out of memory".
Result<void> check_result_text_bytes(const VmState& state, uint64_t bytes);
// The same for an array of `count` elements against the array budget; without one the element
// limit of every array applies ("Out of memory").
Result<void> check_result_elements(const VmState& state, uint64_t count);

}  // namespace vorpane
