// The worker-to-reader channel: rows handed over in blocks still arrive one by one, in order, with
// the final message last; a sender fails once the receiver has gone; a receive waits no longer than
// asked.
#include "stream/stream_channel.h"

#include <gtest/gtest.h>

#include <thread>

namespace vorpane {
namespace {

TEST(StreamChannel, RowsInOrderAcrossBlocksThenTheFinalMessage) {
  // More rows than a few blocks hold, some of them wider than a block's value count, so that blocks
  // are handed over full, by flush, and with the final message, while the receiver lags behind.
  constexpr uint32_t kRows = 3 * StreamChannel::kBlockRows + 17;
  StreamChannel channel;
  std::thread sender([&] {
    for (uint32_t r = 1; r <= kRows; ++r) {
      const size_t width = r % 100 == 0 ? StreamChannel::kBlockValues : r % 5;
      std::span<Value> values = channel.add_row(r, width);
      for (size_t i = 0; i < width; ++i) values[i] = Value::integer(r);
      ASSERT_TRUE(channel.row_done());
      if (r % 300 == 0) {
        ASSERT_TRUE(channel.flush());
      }
    }
    ASSERT_TRUE(channel.send_final({StreamMessage::Kind::Error, {}, 0, "stop"}));
    channel.close_sender();
  });
  StreamMessage m;
  for (uint32_t r = 1; r <= kRows; ++r) {
    ASSERT_EQ(channel.receive(std::nullopt, m), StreamChannel::Received::Message);
    ASSERT_EQ(m.kind, StreamMessage::Kind::Row);
    ASSERT_EQ(m.row_number, r);
    ASSERT_EQ(m.values.size(), r % 100 == 0 ? StreamChannel::kBlockValues : r % 5);
    for (const Value& v : m.values) ASSERT_EQ(v.as_integer(), r);
  }
  ASSERT_EQ(channel.receive(std::nullopt, m), StreamChannel::Received::Message);
  EXPECT_EQ(m.kind, StreamMessage::Kind::Error);
  EXPECT_EQ(m.text, "stop");
  sender.join();
  EXPECT_EQ(channel.receive(std::nullopt, m), StreamChannel::Received::Closed);
}

TEST(StreamChannel, SenderStopsOnceTheReceiverHasGone) {
  StreamChannel channel;
  std::thread sender([&] {
    // Blocks on the full channel until the receiver goes, then fails.
    bool sent = true;
    for (uint32_t r = 1; sent && r < 1'000'000; ++r) {
      channel.add_row(r, 1);
      sent = channel.row_done();
    }
    EXPECT_FALSE(sent);
    EXPECT_FALSE(channel.send_final({}));
    channel.close_sender();
  });
  StreamMessage m;
  ASSERT_EQ(channel.receive(std::nullopt, m), StreamChannel::Received::Message);
  EXPECT_EQ(m.row_number, 1u);
  channel.close_receiver();
  sender.join();
}

TEST(StreamChannel, TimedReceiveAndClosedSender) {
  StreamChannel channel;
  StreamMessage m;
  EXPECT_EQ(channel.receive(uint64_t{1}, m), StreamChannel::Received::TimedOut);
  channel.add_row(4, 0);
  ASSERT_TRUE(channel.row_done());  // a block not yet full stays with the sender
  EXPECT_EQ(channel.receive(uint64_t{1}, m), StreamChannel::Received::TimedOut);
  ASSERT_TRUE(channel.flush());
  ASSERT_EQ(channel.receive(uint64_t{1}, m), StreamChannel::Received::Message);
  EXPECT_EQ(m.row_number, 4u);
  EXPECT_TRUE(m.values.empty());
  channel.close_sender();
  EXPECT_EQ(channel.receive(uint64_t{1} << 62, m), StreamChannel::Received::Closed);
}

}  // namespace
}  // namespace vorpane
