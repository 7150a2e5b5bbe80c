// The client's answers to the server's own requests: each reaches the code
// that sent the request, once; an answer nobody awaits is dropped; a request
// that could not be sent is not awaited; the table stays bounded.
#include <gtest/gtest.h>

#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/channel.hpp"
#include "lsp/dispatch/route_table.hpp"
#include "lsp/server/lsp_server.hpp"

namespace vandrel::lsp {
namespace {

using nlohmann::json;

struct Seen {
  std::int32_t id = 0;
  bool failed = false;
  json result;
  json error;
};

ClientAnswerHandler recorder(std::vector<Seen>& into) {
  return [&into](const ClientAnswer& a) {
    into.push_back({a.id, a.failed, a.result ? *a.result : json("absent"), a.error ? *a.error : json("absent")});
  };
}

// The message the reader makes of a client's answer.
JsonRpcRequest client_answer(const json& id, const json& result, const json& error = nullptr) {
  JsonRpcRequest r;
  r.method = "$/vandrel/clientResponse";
  r.params = JsonBox(json{{"id", id}, {"result", result}, {"error", error}});
  return r;
}

TEST(ClientAnswers, EachAnswerReachesTheCodeThatSentTheRequest) {
  auto [tx, rx] = base::unbounded_channel<OutboundMessage>();
  auto server = std::make_shared<LspServer>(RuntimeTuning{}, OutboundSender(std::move(tx)), std::nullopt);
  JsonRpcRequest initialize;
  initialize.id = JsonRpcId(std::int64_t{1});
  initialize.method = "initialize";
  initialize.params = JsonBox(json{{"capabilities", json::object()}});
  ASSERT_TRUE(server->handle_request(std::move(initialize)));
  JsonRpcRequest initialized;
  initialized.method = "initialized";
  EXPECT_FALSE(server->handle_request(std::move(initialized)));
  EXPECT_EQ(server->outgoing_requests->size(), 0u) << "a client without capabilities is asked nothing";
  std::optional<OutboundMessage> message;
  while (rx.try_recv(message) == base::RecvStatus::Item) message.reset();

  std::vector<Seen> configuration, registration, refresh;
  auto first = server->send_server_request("workspace/configuration", json{{"items", json::array()}},
                                           recorder(configuration));
  auto second = server->send_server_request("client/registerCapability", json::object(), recorder(registration));
  auto third = server->send_server_request("workspace/semanticTokens/refresh", nullptr, recorder(refresh));
  ASSERT_TRUE(first && second && third);
  EXPECT_NE(first.value(), second.value());
  EXPECT_EQ(server->outgoing_requests->size(), 3u);
  // The requests went out under the ids that were awaited.
  std::vector<std::int32_t> sent_ids;
  while (rx.try_recv(message) == base::RecvStatus::Item) {
    if (auto* request = std::get_if<OutboundRequest>(&*message)) sent_ids.push_back(request->id);
    message.reset();
  }
  EXPECT_EQ(sent_ids, (std::vector<std::int32_t>{first.value(), second.value(), third.value()}));

  // Answered out of order; an error answer counts as failed even beside a
  // result; the id may come as a string.
  EXPECT_FALSE(server->handle_request(client_answer(second.value(), nullptr)));
  EXPECT_FALSE(server->handle_request(client_answer(std::to_string(first.value()), json::array({{{"a", 1}}}))));
  EXPECT_FALSE(server->handle_request(client_answer(third.value(), 7, {{"code", -32601}, {"message", "no"}})));
  ASSERT_EQ(configuration.size(), 1u);
  EXPECT_EQ(configuration[0].id, first.value());
  EXPECT_FALSE(configuration[0].failed);
  EXPECT_EQ(configuration[0].result, json::array({{{"a", 1}}}));
  ASSERT_EQ(registration.size(), 1u);
  EXPECT_EQ(registration[0].result, nullptr);
  ASSERT_EQ(refresh.size(), 1u);
  EXPECT_TRUE(refresh[0].failed);
  EXPECT_EQ(refresh[0].error["code"], -32601);
  EXPECT_EQ(refresh[0].result, "absent");
  EXPECT_EQ(server->outgoing_requests->size(), 0u);

  // Answered again, never sent, or with an unusable id: dropped, nobody called.
  for (const json& id : {json(first.value()), json(99999), json(0), json(-3), json(1.5), json(nullptr)})
    EXPECT_FALSE(server->handle_request(client_answer(id, json::array())));
  EXPECT_EQ(configuration.size() + registration.size() + refresh.size(), 3u);
}

TEST(ClientAnswers, UnsentRequestsAreNotAwaitedAndTheTableIsBounded) {
  auto server = std::make_shared<LspServer>(RuntimeTuning{}, closed_outbound_sender(), std::nullopt);
  std::vector<Seen> seen;
  EXPECT_FALSE(server->send_server_request("client/registerCapability", json::object(), recorder(seen)));
  EXPECT_EQ(server->outgoing_requests->size(), 0u);

  OutgoingRequests table;
  for (std::int32_t id = 1; id <= static_cast<std::int32_t>(OutgoingRequests::kMaxAwaited) + 10; ++id)
    table.expect(id, "window/workDoneProgress/create", recorder(seen));
  EXPECT_EQ(table.size(), OutgoingRequests::kMaxAwaited);
  EXPECT_FALSE(table.take(1)) << "the oldest is forgotten first";
  EXPECT_TRUE(table.take(static_cast<std::int32_t>(OutgoingRequests::kMaxAwaited) + 10));
  // Answered entries leave room; an id reused replaces its entry.
  table.expect(5000, "a", recorder(seen));
  table.expect(5000, "b", recorder(seen));
  auto taken = table.take(5000);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->method, "b");
  EXPECT_FALSE(table.take(5000));
}

} // namespace
} // namespace vandrel::lsp
