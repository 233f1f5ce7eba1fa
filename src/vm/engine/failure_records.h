// Structured facts kept beside a failure message for the macro diagnosis: the details of the last
// failure that carries any, and the last failed argument binding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vorpane {

struct VmState;

// ARRAY_INDEX_OUT_OF_BOUNDS: the offending subscript of an array read or write.
struct ArrayIndexOutOfBounds {
  std::string name;
  int64_t index = 0;
  int64_t lower = 0;
  int64_t upper = 0;
};

// The other root causes (sheets, workbooks, pastes, protection) join this variant as their
// recorders are built.
using FailureDetails = std::variant<ArrayIndexOutOfBounds>;

struct ArgumentFailure {
  std::string procedure;
  std::string message;
  std::optional<std::string> parameter;
  uint64_t position = 0;  // 1-based; 0 when the call as a whole failed (a wrong count)
};

// Records ARRAY_INDEX_OUT_OF_BOUNDS with upper = lower + count - 1 and gives "Subscript out of
// range".
std::string record_subscript_failure(VmState& state, std::string_view array_name, int64_t index, int64_t lower,
                                     int64_t count);

// Stores the run's argument failure (replacing an earlier one) and gives the message back.
std::string record_argument_failure(VmState& state, std::string_view procedure, uint64_t position,
                                    std::optional<std::string_view> parameter, std::string message);

}  // namespace vorpane
