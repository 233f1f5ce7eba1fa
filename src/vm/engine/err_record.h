// The VBA numbers of failure texts and how a trapped failure fills the Err object.
#pragma once

#include "types/result.h"
#include "types/value.h"

#include <cstdint>
#include <string_view>

namespace vorpane {

struct VmState;

// The Err number of a failure text, by the whole text (case-sensitive): the standard texts give
// 5, 6, 9, 11, 13, 20, 91, 94, 424, 438 and 457; every other text (also "") 1004.
int64_t err_number_for_message(std::string_view message);

// The standard description of an Err number; "Application-defined or object-defined error" for
// numbers without one.
std::string_view err_description_for_number(int64_t number);

// Fills Err from a trapped failure: a pending Err.Raise record, when there is one, is taken and
// becomes the five fields; otherwise Number comes from the text, Description is the text itself,
// Source and HelpFile are empty and HelpContext is 0.
void err_record_runtime_error(VmState& state, std::string_view message);

// Err.Number, Err.Description, Err.Source, Err.HelpFile or Err.HelpContext = value (the member
// in lower case). A Number set while Description is empty brings the number's standard text, as
// VBA's does. Fails with the conversion's message for a Number or HelpContext that is no number,
// and with "Err.{member} is not supported" for any other member.
Result<void> err_record_write(VmState& state, std::string_view member, const Value& value);

// Clears Err (Err.Clear, every On Error statement, Resume, and a procedure left from its active
// error handler): Number and HelpContext 0, the texts empty, no pending Err.Raise record.
void err_record_clear(VmState& state);

}  // namespace vorpane
