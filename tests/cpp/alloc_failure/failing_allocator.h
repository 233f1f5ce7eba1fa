// An allocation-failure hook for the tests of this binary (its own executable: it replaces the
// global operator new).
#pragma once

#include <new>
#include <string>

namespace alloc_failure {

// The n-th allocation (n >= 1) of this thread from now on throws std::bad_alloc; later ones succeed.
void arm(long n);
// Stops counting; true when the armed failure happened.
bool disarm();

// Runs op() with its 1st, 2nd, ... allocation failing, until it runs without reaching the failing
// one; returns how many allocations it made. reset() builds the fixture afresh before each run; op
// returns whether it went through. After every run
// that the failure ended (by std::bad_alloc, or by a failure it reported), after_failure(n) checks
// what is left; a run that absorbed the failure and still went through is not checked.
template <class Reset, class Op, class Check>
long fail_each_allocation(Reset&& reset, Op&& op, Check&& after_failure) {
  for (long n = 1;; ++n) {
    reset();
    arm(n);
    bool went_through = false;
    try {
      went_through = op();
    } catch (const std::bad_alloc&) {
    }
    if (!disarm()) return n - 1;
    if (!went_through) after_failure(n);
  }
}

}  // namespace alloc_failure
