// The array meter: what value blocks charge when made, give back when freed, and to which meter.
#include "types/array_meter.h"
#include "types/value.h"

#include <gtest/gtest.h>

#include <vector>

namespace vorpane {
namespace {

Value flat(size_t count) { return Value::array(std::vector<Value>(count)); }

TEST(ArrayMeter, BlocksChargeWhenMadeAndCopiedAndGiveBackWhenFreed) {
  ArrayMeter meter;
  meter.limit = 25;
  const ScopedArrayMeter installed(meter);
  Value a = flat(10);
  EXPECT_EQ(meter.live, 10u);
  Value b = a;  // shared: no new elements
  EXPECT_EQ(meter.live, 10u);
  b.array_mut()[0] = Value::integer(1);  // the write copies
  EXPECT_EQ(meter.live, 20u);
  EXPECT_FALSE(meter.grew_past_limit);
  Value nested = Value::array({a, b, flat(5)});  // 3 of its own, 5 for the new inner array
  EXPECT_EQ(meter.live, 28u);
  EXPECT_TRUE(meter.grew_past_limit);
  nested = Value::empty();  // frees the outer and the new inner array; a and b live on
  EXPECT_EQ(meter.live, 20u);
  ArrayCharge charge(7);  // storage outside a value
  ArrayCharge moved = std::move(charge);
  ArrayCharge copied = moved;
  EXPECT_EQ(meter.live, 34u);
}

TEST(ArrayMeter, ALaterMeterCountsOnlyWhatItMadeOrTookOver) {
  ArrayMeter first;
  Value kept;
  Value holder;
  {
    const ScopedArrayMeter installed(first);
    kept = flat(4);
    holder = Value::array({kept, kept});
  }
  ArrayMeter second;
  const ScopedArrayMeter installed(second);
  Value other = flat(3);
  Value copy_of_kept = kept;
  copy_of_kept = Value::empty();  // a shared reference let go: nothing freed
  EXPECT_EQ(second.live, 3u);
  // Taken over once however often it is reached (the holder's 2, the shared array's 4 once).
  array_meter_adopt(holder);
  EXPECT_EQ(second.live, 9u);
  array_meter_adopt(holder);
  array_meter_adopt(other);
  EXPECT_EQ(second.live, 9u);
  EXPECT_FALSE(second.grew_past_limit);  // taking over is no growth
  kept = Value::empty();
  EXPECT_EQ(second.live, 9u);  // the holder still has it
  holder = Value::empty();
  EXPECT_EQ(second.live, 3u);
  EXPECT_EQ(first.live, 6u);  // never touched again
}

}  // namespace
}  // namespace vorpane
