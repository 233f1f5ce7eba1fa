// Statements tick like loop iterations, so code without loops stops near its deadline too.
#include "vba_flow_test_util.h"

#include "types/cancellation.h"

#include <chrono>
#include <string>

namespace vorpane {
namespace {

using namespace testing;

std::string straight_line(int statements) {
  std::string body = "n = 0\n";
  for (int i = 1; i < statements; ++i) body += "n = n + 1\n";
  return body;
}

TEST(VbaStatementTick, StraightLineCodePollsOnEvery256thStatement) {
  {
    VmState state = new_vm_state();
    state.run.deadline = std::chrono::steady_clock::now();  // already past
    // The 256th statement polls before it runs: 255 ran, the first of them setting n to 0.
    check_case(state, {straight_line(300), "TIMEOUT: loop execution exceeded the configured deadline", {{"n", I(254)}}});
  }
  {
    VmState state = new_vm_state();
    state.run.cancellation = new_cancellation_flag();
    state.run.cancellation->cancel();
    check_case(state, {straight_line(300), "CANCELED: VBA execution was canceled", {{"n", I(254)}}});
  }
  {
    // Fewer statements than a poll's cadence never look at the clock.
    VmState state = new_vm_state();
    state.run.deadline = std::chrono::steady_clock::now();
    check_case(state, {straight_line(200), "", {{"n", I(199)}}});
  }
}

}  // namespace
}  // namespace vorpane
