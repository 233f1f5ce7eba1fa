// The VBA Err object's pending Err.Raise record and the evidence a failed run leaves behind.
#pragma once

#include <cstdint>
#include <string>

namespace vorpane {

// Written by Err.Raise, taken when the raised failure is trapped; while present it is what Err
// and the run's evidence report, not the failure text.
struct PendingErrRaise {
  std::string description;
  std::string source;
  std::string help_file;
  int64_t number = 0;
  int64_t help_context = 0;
};

// What Err said when a run failed (or the failure's own number and text when Err was clear).
struct ErrEvidence {
  std::string description;
  std::string source;
  std::string help_file;
  int64_t number = 0;
  int64_t help_context = 0;
};

}  // namespace vorpane
