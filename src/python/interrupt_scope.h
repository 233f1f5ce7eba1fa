// Ctrl-C during long work: the work stops at its next cancellation poll, and the caller raises
// KeyboardInterrupt as Python does for any call the signal interrupts.
#pragma once

#include "python/py_ref.h"
#include "types/cancellation.h"

namespace vorpane::py {

// Created with the interpreter held, before the work lets it go. On the main thread (where Python
// delivers SIGINT) it routes the signal for its lifetime: the signal sets the work's cancellation
// flag, `slot` (a fresh flag is put into an empty slot and taken out again at the end), and is passed
// on to the handler that was installed, so Python still learns of it. Elsewhere, and inside another
// scope, it does nothing. Not for nesting across threads: one scope routes the signal at a time.
class InterruptScope {
 public:
  explicit InterruptScope(CancellationHandle& slot);
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;

  // After the work: when the signal came while the scope was active, runs Python's signal handlers
  // and returns true with their exception (KeyboardInterrupt) set; false otherwise (also when a
  // handler of the program's own chose not to raise).
  bool raise_if_interrupted();

  // A SIGINT that arrived before the call: its KeyboardInterrupt, raised before any work starts.
  // False with the exception set when there was one.
  static bool no_pending_interrupt() { return PyErr_CheckSignals() == 0; }

 private:
  CancellationHandle* slot_ = nullptr;  // null when the scope routes nothing
  bool filled_slot_ = false;
  bool restored_ = false;
  void restore();
};

}  // namespace vorpane::py
