// Ctrl-C during long work, as the process has chosen to take SIGINT: ignored, it stops nothing;
// left to the system's default, it ends the process; with Python's default handler the work stops
// at its next cancellation poll and the caller raises KeyboardInterrupt; with a handler of the
// program's own, the work's next poll on the calling thread runs that handler, and the work stops
// only when the handler raises, with its exception.
#pragma once

#include "python/py_ref.h"
#include "types/cancellation.h"

namespace vorpane::py {

// Looks up, once, what the routing below needs from Python (the main thread, signal's default
// handler); called when the module is initialised. The lookups import modules and so run Python
// code, and with it the handler of a Ctrl-C that comes meanwhile: made at a call's start, its
// KeyboardInterrupt was dropped there and the routing left off for the whole process, so that no
// later Ctrl-C stopped any work. False with the exception set.
bool prepare_interrupt_routing();

// Created with the interpreter held, before the work lets it go. On the main thread (where Python
// runs signal handlers), when the process catches SIGINT, it routes the signal for its lifetime:
// the signal is passed on to the handler that was installed, so Python still learns of it, and it
// reaches the work's cancellation flag, `slot` (a fresh flag is put into an empty slot and taken
// out again at the end). Elsewhere, inside another scope, and when the process ignores SIGINT or
// leaves it to the system, it does nothing. Not for nesting across threads: one scope routes the
// signal at a time.
class InterruptScope {
 public:
  explicit InterruptScope(CancellationHandle& slot);
  // A handler's exception that no raise_if_interrupted took (the work ended before it could stop)
  // is raised by the interpreter as soon as it runs Python code again, as a signal's would be.
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;

  // After the work: when the signal came while the scope was active and Python's handler raised
  // (during the work or now), returns true with that exception set; false otherwise (also when a
  // handler of the program's own chose not to raise).
  bool raise_if_interrupted();

  // A SIGINT that arrived before the call: its handler runs, and the call starts only when it did
  // not raise. False with the exception set when it did.
  static bool no_pending_interrupt() { return PyErr_CheckSignals() == 0; }

 private:
  CancellationHandle* slot_ = nullptr;  // null when the scope routes nothing
  // The routed flag, held here too: the work may take the slot's reference away (moved into it).
  CancellationHandle flag_;
  bool filled_slot_ = false;
  bool restored_ = false;
  void restore();
};

// For long conversions into Python that hold the interpreter: every `kEvery` elements counted it
// lets Python run its signal handlers, so Ctrl-C stops a large read within a fraction of a second
// (KeyboardInterrupt, or what a handler of the program's own raises; nothing when it returns).
// Python also runs a collection it has scheduled at each poll, so polls are kept some tens of
// milliseconds apart at the slowest conversions (a dict's ~1 us a value): more often, a read of
// many new objects would pay for a collection at nearly every poll.
class SignalPoll {
 public:
  static constexpr uint32_t kEvery = 32768;
  // False with the handler's exception set.
  bool counted(uint32_t elements = 1) {
    if (left_ > elements) {
      left_ -= elements;
      return true;
    }
    left_ = kEvery;
    return PyErr_CheckSignals() == 0;
  }

 private:
  uint32_t left_ = kEvery;
};

}  // namespace vorpane::py
