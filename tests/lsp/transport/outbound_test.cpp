// Outbound channel and writer: wire forms, batching, flush at close, and
// sends after the writer ended.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "lsp/transport/framing.hpp"
#include "lsp/transport/outbound.hpp"

namespace vandrel::lsp {
namespace {

using nlohmann::json;

// Records each write; the first write can be held until released.
class RecordingSink : public ByteSink {
 public:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> writes;
    bool hold_first = false;
    bool in_first = false;
    bool fail = false;
  };
  explicit RecordingSink(std::shared_ptr<State> s) : s_(std::move(s)) {}
  bool write_all(std::string_view bytes) override {
    std::unique_lock lock(s_->mu);
    if (s_->fail) return false;
    if (s_->writes.empty() && s_->hold_first) {
      s_->in_first = true;
      s_->cv.notify_all();
      s_->cv.wait(lock, [&] { return !s_->hold_first; });
    }
    s_->writes.emplace_back(bytes);
    return true;
  }
  bool flush() override { return true; }

 private:
  std::shared_ptr<State> s_;
};

// A sender whose messages a writer thread writes to a recording sink.
struct RecordedWriter {
  std::shared_ptr<RecordingSink::State> state;
  OutboundSender sender;
  std::thread writer;

  explicit RecordedWriter(std::shared_ptr<RecordingSink::State> s) : state(std::move(s)) {
    auto [tx, rx] = base::unbounded_channel<OutboundMessage>();
    sender = OutboundSender(std::move(tx));
    writer = spawn_writer(std::move(rx), std::make_unique<RecordingSink>(state));
  }
};

// Sends "first" and waits until the writer is inside its (held) write, so
// whatever is sent next queues behind it.
void wait_in_first_write(RecordedWriter& out) {
  ASSERT_TRUE(out.sender.send_notification("first", json::object()));
  std::unique_lock lock(out.state->mu);
  out.state->cv.wait(lock, [&] { return out.state->in_first; });
}

TEST(Outbound, SerialisesEachKindInItsMemberOrder) {
  EXPECT_EQ(serialize_message(OutboundNotification{"window/logMessage", JsonBox(json(nullptr))}),
            R"({"jsonrpc":"2.0","method":"window/logMessage","params":null})");
  EXPECT_EQ(serialize_message(OutboundRequest{5, "workspace/configuration", JsonBox(json{{"items", json::array()}})}),
            R"({"id":5,"jsonrpc":"2.0","method":"workspace/configuration","params":{"items":[]}})");
}

TEST(Outbound, BatchesWhatQueuesDuringAWriteAndFlushesAtClose) {
  auto state = std::make_shared<RecordingSink::State>();
  state->hold_first = true;
  RecordedWriter out(state);
  ASSERT_NO_FATAL_FAILURE(wait_in_first_write(out));
  for (int i = 0; i < 3; ++i) {
    JsonRpcResponse r;
    r.id.emplace(std::int64_t{i}); // in place: g++ 12 under ASan warns falsely on the moved variant
    r.result = json(i);
    ASSERT_TRUE(out.sender.send_response(r));
  }
  {
    std::lock_guard lock(state->mu);
    state->hold_first = false;
  }
  state->cv.notify_all();
  out.sender = OutboundSender(); // last sender gone: the writer drains and ends
  out.writer.join();
  ASSERT_EQ(state->writes.size(), 2u);
  EXPECT_EQ(state->writes[1], frame(R"({"jsonrpc":"2.0","id":0,"result":0})") +
                                  frame(R"({"jsonrpc":"2.0","id":1,"result":1})") +
                                  frame(R"({"jsonrpc":"2.0","id":2,"result":2})"));
}

// Params written as text go out as they are and params built as a value
// dumped, in one batch, each framed as the body it serialises to; a text
// with escapes and multi-byte characters keeps its bytes and its length.
TEST(Outbound, WritesTextAndValueParamsFramedAsTheirBodies) {
  auto state = std::make_shared<RecordingSink::State>();
  state->hold_first = true;
  RecordedWriter out(state);
  ASSERT_NO_FATAL_FAILURE(wait_in_first_write(out));
  const std::string text = R"({"diagnostics":[{"message":"Unused variable: '$caf\u00e9' \"é\""}],"uri":"file:///a.pm"})";
  ASSERT_TRUE(out.sender.send_notification("textDocument/publishDiagnostics", JsonBox::from_text(text)));
  ASSERT_TRUE(out.sender.send_request(7, "client/registerCapability", JsonBox::from_text(text)));
  ASSERT_TRUE(out.sender.send_notification("window/logMessage", json{{"message", "é"}, {"type", 3}}));
  ASSERT_TRUE(out.sender.send_request(8, "workspace/configuration", JsonBox()));
  {
    std::lock_guard lock(state->mu);
    state->hold_first = false;
  }
  state->cv.notify_all();
  out.sender = OutboundSender();
  out.writer.join();
  ASSERT_EQ(state->writes.size(), 2u);
  EXPECT_EQ(state->writes[1],
            frame(R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":)" + text + "}") +
                frame(R"({"id":7,"jsonrpc":"2.0","method":"client/registerCapability","params":)" + text + "}") +
                frame(R"({"jsonrpc":"2.0","method":"window/logMessage","params":{"message":"é","type":3}})") +
                frame(R"({"id":8,"jsonrpc":"2.0","method":"workspace/configuration","params":null})"));
  EXPECT_EQ(serialize_message(OutboundNotification{"n", JsonBox::from_text(text)}),
            R"({"jsonrpc":"2.0","method":"n","params":)" + text + "}");
}

// A large params text is written where it is kept, between the batch
// before it and what follows: the bytes that reach the editor are the
// frames one after another all the same.
TEST(Outbound, LargeParamsTextKeepsTheFramesInOrder) {
  auto state = std::make_shared<RecordingSink::State>();
  state->hold_first = true;
  RecordedWriter out(state);
  ASSERT_NO_FATAL_FAILURE(wait_in_first_write(out));
  std::string large = R"({"diagnostics":[)";
  while (large.size() < 200 * 1024) large += R"({"message":"Unused subroutine: 'name_1' é"},)";
  large += R"({}],"uri":"file:///a.pm"})";
  ASSERT_TRUE(out.sender.send_notification("window/logMessage", json{{"message", "before"}}));
  ASSERT_TRUE(out.sender.send_notification("textDocument/publishDiagnostics", JsonBox::from_text(large)));
  ASSERT_TRUE(out.sender.send_request(3, "client/registerCapability", JsonBox::from_text(large)));
  ASSERT_TRUE(out.sender.send_notification("window/logMessage", json{{"message", "after"}}));
  {
    std::lock_guard lock(state->mu);
    state->hold_first = false;
  }
  state->cv.notify_all();
  out.sender = OutboundSender();
  out.writer.join();
  std::string written;
  for (std::size_t i = 1; i < state->writes.size(); ++i) written += state->writes[i];
  EXPECT_EQ(written,
            frame(R"({"jsonrpc":"2.0","method":"window/logMessage","params":{"message":"before"}})") +
                frame(R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":)" + large + "}") +
                frame(R"({"id":3,"jsonrpc":"2.0","method":"client/registerCapability","params":)" + large + "}") +
                frame(R"({"jsonrpc":"2.0","method":"window/logMessage","params":{"message":"after"}})"));
}

TEST(Outbound, SendsFailOnceTheWriterHasEnded) {
  auto state = std::make_shared<RecordingSink::State>();
  state->fail = true;
  RecordedWriter out(state);
  (void)out.sender.send_notification("lost", json::object());
  out.writer.join(); // ends at the failed write
  auto r = out.sender.send_notification("after", json::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "outbound channel closed");
  EXPECT_FALSE(closed_outbound_sender().send_response(JsonRpcResponse{}));
}

} // namespace
} // namespace vandrel::lsp
