#include "types/cancellation.h"

#include <gtest/gtest.h>

#include <thread>

namespace vorpane {
namespace {

TEST(CancellationFlag, EveryHolderSeesTheCancelAndItStays) {
  CancellationHandle caller = new_cancellation_flag();
  CancellationHandle reader = caller;
  EXPECT_FALSE(reader->is_cancelled());
  std::thread other([caller] { caller->cancel(); });
  other.join();
  caller.reset();  // the consumer's reference outlives the caller's handle
  EXPECT_TRUE(reader->is_cancelled());
  reader->cancel();
  EXPECT_TRUE(reader->is_cancelled());
}

// The arbiters below decide for g_flag, as a signal's arbiter decides for the flag it routes to.
CancellationFlag* g_flag = nullptr;
int g_asked = 0;
bool arbiter_lets_go_on() {
  ++g_asked;
  g_flag->clear_attention();
  return false;
}
bool arbiter_stops() {
  ++g_asked;
  g_flag->cancel();
  return true;
}
bool arbiter_of_another_thread() {
  ++g_asked;
  return false;
}

TEST(CancellationFlag, AttentionIsSettledByTheArbiterAndNeverUndoesACancel) {
  struct Case {
    CancellationFlag::Arbiter arbiter;
    bool cancelled;
    int asked_after_two_polls;
  };
  const Case cases[] = {
      {arbiter_lets_go_on, false, 1},          // the request is cleared: the next poll is a plain one
      {arbiter_stops, true, 1},                // cancelled for good
      {arbiter_of_another_thread, false, 2},   // not settled: every poll asks again
      {nullptr, false, 0},                     // nobody to ask: a request alone stops nothing
  };
  for (const Case& c : cases) {
    CancellationFlag flag;
    g_flag = &flag;
    g_asked = 0;
    flag.set_arbiter(c.arbiter);
    EXPECT_FALSE(flag.is_cancelled());
    EXPECT_EQ(g_asked, 0);  // a clear flag never asks
    flag.request_attention();
    EXPECT_EQ(flag.is_cancelled(), c.cancelled);
    EXPECT_EQ(flag.is_cancelled(), c.cancelled);
    EXPECT_EQ(g_asked, c.asked_after_two_polls);
  }
  CancellationFlag flag;
  g_flag = &flag;
  flag.set_arbiter(arbiter_lets_go_on);
  flag.cancel();
  flag.request_attention();
  flag.clear_attention();
  EXPECT_TRUE(flag.is_cancelled());
}

}  // namespace
}  // namespace vorpane
