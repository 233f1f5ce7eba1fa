// IIf and the Range builtin: a value chosen by a condition, and the value of an address or defined
// name on the active sheet.
#include "vm/objects/builtin_families.h"

#include "vm/engine/sheet_expr_eval.h"
#include "vm/engine/vba_conversions.h"
#include "vm/objects/builtin_args.h"
#include "vm/objects/range_addressing.h"
#include "vm/objects/range_values.h"
#include "vm/vm_state.h"

#include <fmt/format.h>

#include <array>

namespace vorpane {
namespace {

constexpr char kMsgIIfArity[] = "IIf requires 3 arguments";
constexpr char kMsgRangeArgument[] = "Range: requires a string address argument";

// Both branches were evaluated before the choice, with their effects and failures.
Result<Value> builtin_iif(VmState&, BuiltinCall& call) {
  if (too_few(call, 3)) return fail(kMsgIIfArity);
  auto truth = vba_condition_truth(call.values[0]);
  if (!truth) return fail(std::move(truth.error()));
  return *truth ? std::move(call.values[1]) : std::move(call.values[2]);
}

// A read only: the range's value (an array for several cells, refused beyond the array budget
// before it is built).
Result<Value> builtin_range(VmState& state, BuiltinCall& call) {
  if (call.values.empty() || !call.values.front().is_str()) return fail(kMsgRangeArgument);
  const std::string_view address = call.values.front().as_str();
  auto range = resolve_range_object(state, address);
  if (!range) return fail(fmt::format("Range: invalid address '{}'", address));
  // Corners may be written in either order (B2:A1); the read is of the rectangle between them.
  for (CellRect& area : range->areas) area = ordered_rect(area);
  return range_value_read(state, *range);
}

constexpr std::array<BuiltinEntry, 2> kChoice = {{
    {"iif", builtin_iif},
    {"range", builtin_range},
}};

}  // namespace

std::span<const BuiltinEntry> choice_builtins() { return kChoice; }

}  // namespace vorpane
