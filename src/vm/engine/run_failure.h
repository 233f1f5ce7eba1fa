// What a failed run leaves behind besides its message: the termination class chosen from the
// message, and the Err evidence.
#pragma once

#include "types/result.h"

#include <cstdint>
#include <string_view>

namespace vorpane {

struct VmState;

enum class TerminationClass : uint8_t {
  UndefinedVariable = 0,
  UnknownProcedure = 1,
  SheetNotFound = 2,
  MsgBoxBlocked = 3,
  ObjectNotSet = 4,
  SecurityBlocked = 5,
  Other = 6,
  Unset = 255,
};

// The class of a failure message, by its prefix and suffix (byte-exact).
TerminationClass termination_class_for_message(std::string_view message);

// Nothing for a success. For a failure: sets the termination class when it is still unset, and
// replaces the Err evidence with the pending Err.Raise record, else the Err fields when Err holds
// something, else the message's own number and text.
void classify_run_failure(VmState& state, const Result<void>& result);

// The stable outcome texts a host stores for its last run.
inline constexpr std::string_view kOutcomeSuccess = "success";
inline constexpr std::string_view kOutcomeParseError = "parse_error";
inline constexpr std::string_view kOutcomeTimeout = "timeout";
inline constexpr std::string_view kOutcomeCanceled = "canceled";
inline constexpr std::string_view kOutcomePolicyBlocked = "policy_blocked";
inline constexpr std::string_view kOutcomeRuntimeError = "runtime_error";
inline constexpr std::string_view kOutcomeIoError = "io_error";

// The outcome of a failed run: "timeout" and "canceled" by the message's prefix, else
// "policy_blocked" when the run's class is MsgBoxBlocked or SecurityBlocked, else "parse_error"
// for a parse failure and "runtime_error" for the rest. Resets the class to unset.
std::string_view failed_run_outcome(VmState& state, std::string_view message, bool parse_failure);

}  // namespace vorpane
