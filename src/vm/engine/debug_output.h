// The headless stand-ins for talking to a person: the bounded Debug.Print log, the Debug.Assert
// policy, and the test that refuses statements naming effects outside the workbook.
#pragma once

#include "types/result.h"

#include <string>
#include <string_view>

namespace vorpane {

struct VmState;

// Limits of the Debug.Print log: lines and total bytes of the stored lines.
inline constexpr size_t kDebugPrintMaxLines = 4096;
inline constexpr uint64_t kDebugPrintMaxBytes = 1'048'576;

// Appends one line while the log has fewer than 4096 lines and the bytes stay within 1,048,576
// (or the run's bound on logged text, run_text_bound, when that is smaller); the first line that does not fit is replaced by "[Debug.Print output truncated]", after which
// nothing more is stored. Never fails.
void debug_print_log_push(VmState& state, std::string line);

// True when the text, ASCII letters lower-cased, contains "shell", "createobject", "getobject",
// "wscript", "filesystemobject", "save", "close", "open ", "'open'", "kill " or "'kill'".
bool is_blocked_external_effect(std::string_view text);

// The Debug.Assert policy: "ignore" or "error" in any ASCII case; anything else fails with "debug
// assert policy must be 'ignore' or 'error'" and changes nothing.
Result<void> set_debug_assert_policy(VmState& state, std::string_view policy);

}  // namespace vorpane
