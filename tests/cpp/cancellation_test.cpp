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

}  // namespace
}  // namespace vorpane
