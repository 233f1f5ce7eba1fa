// The statement step polls like the loop tick, so code without loops stops near its deadline too;
// and a thread whose stack has no room is told so, not given a nesting depth or a call-depth budget.
#include "vba_flow_test_util.h"

#include "formula/formula_parser.h"
#include "parser/tokenize.h"
#include "types/cancellation.h"
#include "types/stack_guard.h"
#include "vm/procedures/call_protocol.h"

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

TEST(VbaStatementPoll, StraightLineCodePollsOnEvery256thStatement) {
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

// Makes the calling thread's stack look full from here on, for the length of the scope.
class NoStackRoom {
 public:
  NoStackRoom() : saved_(stack_guard_detail::t_stack_floor) {
    stack_guard_detail::t_stack_floor = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  }
  ~NoStackRoom() { stack_guard_detail::t_stack_floor = saved_; }
  NoStackRoom(const NoStackRoom&) = delete;
  NoStackRoom& operator=(const NoStackRoom&) = delete;

 private:
  uintptr_t saved_;
};

TEST(VbaStackRoom, RefusalsNameTheStack) {
  VmState state = new_vm_state();
  {
    const NoStackRoom full;
    auto parsed = tokenize("Sub Main()\nx = (1)\nEnd Sub\n");
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), kMsgNotEnoughStack);
    auto formula = formula_parse("=(1)+SUM(2)");
    ASSERT_FALSE(formula);
    EXPECT_EQ(formula.error(), kMsgNotEnoughStack);
    auto first_call = check_call_depth(state);
    ASSERT_FALSE(first_call);
    EXPECT_EQ(first_call.error(), "not enough stack to run on this thread");
    // Recursion that used the stack up is a call depth, reached at the depth it got to.
    state.run.outer_call_depth = 5;
    auto nested_call = check_call_depth(state);
    ASSERT_FALSE(nested_call);
    EXPECT_EQ(nested_call.error(), "BUDGET: VBA call depth limit exceeded (6; maximum is 5, raise it with set_budgets(max_call_depth=...))");
  }
  // With the room back, the same work goes through.
  state.run.outer_call_depth = 0;
  EXPECT_TRUE(check_call_depth(state));
  EXPECT_TRUE(tokenize("Sub Main()\nx = (1)\nEnd Sub\n"));
  EXPECT_TRUE(formula_parse("=(1)+SUM(2)"));
}

}  // namespace
}  // namespace vorpane
