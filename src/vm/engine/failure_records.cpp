#include "vm/engine/failure_records.h"

#include "types/vba_array.h"
#include "vm/vm_state.h"

namespace vorpane {

std::string record_subscript_failure(VmState& state, std::string_view array_name, int64_t index, int64_t lower,
                                     int64_t count) {
  // upper = lower + count - 1, wrapping like the bounds it describes.
  const auto upper = static_cast<int64_t>(static_cast<uint64_t>(lower) + static_cast<uint64_t>(count) - 1u);
  state.run.failure_details = ArrayIndexOutOfBounds{std::string(array_name), index, lower, upper};
  return kMsgSubscriptOutOfRange;
}

std::string record_argument_failure(VmState& state, std::string_view procedure, uint64_t position,
                                    std::optional<std::string_view> parameter, std::string message) {
  ArgumentFailure record;
  record.procedure = std::string(procedure);
  record.message = message;
  if (parameter) record.parameter = std::string(*parameter);
  record.position = position;
  state.run.argument_failure = std::move(record);
  return message;
}

}  // namespace vorpane
