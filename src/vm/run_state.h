// The run state of a VM: what the VBA engine keeps between and during runs. The fields here are the
// scalars every state starts with; the engine adds its tables (variables, frames, Err record,
// trace buffer, object tables, ...) beside them.
#pragma once

#include "types/cancellation.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorpane {

struct RunState {
  // Macro deadline on the monotonic clock; set for the length of a run.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // Shared with the ReadCancellation object that supplied it; a copy of the state shares it too.
  CancellationHandle cancellation;

  std::vector<std::string> msgbox_log;
  std::vector<std::string> print_log;
  uint64_t print_log_bytes = 0;

  uint64_t trace_max_events = 4096;
  uint64_t trace_max_bytes = 262'144;
  uint64_t trace_bytes_used = 0;

  std::array<uint64_t, 3> event_dispatch_counts{};
  uint64_t instruction_count = 0;
  uint64_t loop_tick_count = 0;
  uint64_t next_collection_id = 1;
  uint64_t next_dictionary_id = 1;
  uint64_t next_instance_id = 1;

  int64_t err_number = 0;
  int64_t err_help_context = 0;
  std::string err_description;
  std::string err_source;
  std::string err_help_file;

  // Options of the running module, copied from the parsed module when a run starts.
  uint64_t option_base = 0;
  uint8_t compare_mode = 0;

  // (line, column) of the statement being run.
  std::optional<std::pair<uint32_t, uint32_t>> statement_position;
  uint16_t instance_sweep_set_count = 0;
  uint8_t pending_exit = 255;       // 255 = none
  uint8_t termination_class = 255;  // 255 = unset
};

}  // namespace vorpane
