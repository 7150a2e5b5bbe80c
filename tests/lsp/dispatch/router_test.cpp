// Router and server state in process: cancel handling, the cancelled-id set's
// bounds, the lifecycle flags, $/setTrace, server request ids, and the slow
// operation's cancelled result.
#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "lsp/dispatch/request_context.hpp"
#include "lsp/dispatch/route_table.hpp"
#include "lsp/dispatch/test_methods.hpp"
#include "lsp/server/lsp_server.hpp"

namespace vandrel::lsp {
namespace {

using nlohmann::json;

// Sends hand-built messages straight to LspServer::handle_request and looks at the response, or
// its absence, and at the server's public state. Each test that needs a server builds its own, and
// those that need normal routing go through the initialize handshake first, because an earlier
// request is answered -32002. The cancellation tests work on the registry around a request: begin
// puts an id in flight, cancel marks it and finish forgets it. The last two tests go past the
// router and call run_with_fallback and run_handler, to see which handler's outcome is kept and
// what shape it has.
std::shared_ptr<LspServer> make_server() {
  return std::make_shared<LspServer>(RuntimeTuning{}, closed_outbound_sender(), std::nullopt);
}

// Without an id the message is a notification. Params left out stay unset, which is not the same
// as passing an empty object.
JsonRpcRequest message(std::optional<JsonRpcId> id, std::string method, std::optional<json> params = std::nullopt) {
  JsonRpcRequest r;
  r.id = std::move(id);
  r.method = std::move(method);
  if (params) r.params = JsonBox(*params);
  return r;
}

void initialize(LspServer& s) {
  // A failed ASSERT in a helper returns from the helper alone, so the calling test records the
  // failure but still runs on.
  ASSERT_TRUE(s.handle_request(message(JsonRpcId(std::int64_t{0}), "initialize", json::object()))->result);
  EXPECT_FALSE(s.handle_request(message(std::nullopt, "initialized")));
}

TEST(Router, CancelOfAnInFlightIdAnswersItWithoutRunning) {
  auto s = make_server();
  initialize(*s);
  JsonRpcId seven(std::int64_t{7});
  // The id must be in flight before the cancel arrives; a cancel for an id that is not is dropped,
  // and shutdown would then run.
  s->cancellation.begin(seven);
  EXPECT_FALSE(s->handle_request(message(std::nullopt, "$/cancelRequest", json{{"id", 7}})));
  auto r = s->handle_request(message(seven, "shutdown"));
  ASSERT_TRUE(r && r->error);
  EXPECT_EQ(r->error->code, -32800);
  EXPECT_EQ(r->error->message, "Request cancelled - shutdown provider");
  EXPECT_FALSE(s->shutdown_requested.load()) << "the handler must not run";
  // Answered: the id is forgotten and may be reused.
  s->cancellation.finish(seven);
  EXPECT_EQ(s->cancellation.cancelled_count(), 0u);
  EXPECT_TRUE(s->handle_request(message(seven, "shutdown"))->result);
}

TEST(Router, UnusableOrUnknownCancelsAreIgnored) {
  auto s = make_server();
  initialize(*s);
  // With 7 in flight, a bad id wrongly read as 7, such as 7.5 cut short, would show up in the
  // count below.
  s->cancellation.begin(JsonRpcId(std::int64_t{7}));
  for (const char* params : {R"({"id":7.5})", R"({"id":null})", R"({"id":true})", R"([7])", R"({})"})
    s->handle_request(message(std::nullopt, "$/cancelRequest", json::parse(params)));
  s->handle_request(message(std::nullopt, "$/cancelRequest"));
  s->handle_request(message(std::nullopt, "$/cancelRequest", json{{"id", 8}})); // not in flight
  s->handle_request(message(std::nullopt, "$/cancelRequest", json{{"id", "7"}})); // another id type
  EXPECT_EQ(s->cancellation.cancelled_count(), 0u);
}

TEST(Router, CancelledSetNeverOutgrowsTheRequestsInFlight) {
  CancellationRegistry set;
  for (std::int64_t i = 0; i < 1000; ++i) {
    // Ten ids are each reused 100 times, so an entry that finish left behind would show in the
    // final counts.
    JsonRpcId id(i % 10);
    set.begin(id);
    set.cancel(id);
    set.finish(id);
  }
  EXPECT_EQ(set.cancelled_count(), 0u);
  EXPECT_EQ(set.in_flight_count(), 0u);
}

TEST(Router, LateCancellationReplacesTheAnswerAndLeavesNoEntries) {
  auto s = make_server();
  initialize(*s);
  // A token set cancelled while its request ran (as a progress cancel does).
  JsonRpcId id(std::int64_t{5});
  s->cancellation.register_token(VandrelCancellationToken(id, "textDocument/formatting"));
  s->cancellation.cancel_request(id);
  auto r = s->handle_request(message(id, "textDocument/codeLens", json::object()));
  ASSERT_TRUE(r && r->error);
  EXPECT_EQ(r->error->code, -32800);
  // The provider name comes from the method stored in the token, formatting, and not from the
  // codeLens request that was sent.
  EXPECT_EQ(r->error->message, "Request cancelled - formatting provider");
  // Answering must drop the token too, or a later request reusing id 5 could meet the old
  // cancellation.
  EXPECT_EQ(s->cancellation.registered_tokens(), 0u);
}

TEST(Router, LifecycleFlagsAndTrace) {
  auto s = make_server();
  auto before = s->handle_request(message(JsonRpcId(std::int64_t{1}), "textDocument/hover", json::object()));
  EXPECT_EQ(before->error->code, -32002);
  EXPECT_FALSE(s->handle_request(message(std::nullopt, "textDocument/hover"))) << "notifications get nothing";
  EXPECT_TRUE(s->handle_request(message(JsonRpcId(std::int64_t{2}), "initialize", json::object()))->result);
  // The two flags move separately: initialize sets this one, while the other waits for the
  // client's next message.
  EXPECT_TRUE(s->initialize_received.load());
  EXPECT_FALSE(s->initialized.load());
  // A client that skips `initialized` is initialised by its next message.
  s->handle_request(message(JsonRpcId(std::int64_t{3}), "unknown/x"));
  EXPECT_TRUE(s->initialized.load());

  struct Case {
    json params;
    const char* level;
  };
  // The rows share one server, so their order counts. An unknown string, including one in the
  // wrong case, sets the level to off, but a value that is not a string leaves it alone: 3 keeps
  // the "messages" of the row before.
  const Case cases[] = {{json{{"value", "verbose"}}, "verbose"}, {json{{"value", "VERBOSE"}}, "off"},
                        {json{{"value", "messages"}}, "messages"}, {json{{"value", 3}}, "messages"},
                        {json{{"value", ""}}, "off"}};
  for (const auto& c : cases) {
    // No response comes back even though the message carries an id.
    EXPECT_FALSE(s->handle_request(message(JsonRpcId(std::int64_t{4}), "$/setTrace", c.params)));
    EXPECT_EQ(s->trace_level(), c.level) << c.params.dump();
  }
}

TEST(Router, ServerRequestIdsStartAtOneAndWrap) {
  auto s = make_server();
  EXPECT_EQ(s->next_server_request_id(), 1);
  EXPECT_EQ(s->next_server_request_id(), 2);
  // The counter hands out its stored value and then advances, so INT32_MAX itself is still used
  // and the next id is 1, not 0 or a negative number.
  s->next_request_id->store(INT32_MAX);
  EXPECT_EQ(s->next_server_request_id(), INT32_MAX);
  EXPECT_EQ(s->next_server_request_id(), 1);
}

TEST(Router, SwitchedOffFeatureAnswersNotAdvertised) {
  // An exact count: adding or removing a method means changing this number too.
  EXPECT_EQ(method_table_size(), 81u);
  ASSERT_TRUE(find_route("workspaceSymbol/resolve"));
  EXPECT_FALSE(find_route("workspace/symbolx"));
  auto s = make_server();
  initialize(*s);
  {
    // This is a copy, so the change has no effect until it is set back on the server.
    EnabledFeatures features = s->enabled_features();
    features.code_lens = false;
    s->set_enabled_features(features);
  }
  auto r = s->handle_request(message(JsonRpcId(std::int64_t{1}), "textDocument/codeLens", json::object()));
  EXPECT_EQ(r->error->code, -32601);
  EXPECT_EQ(r->error->message, "Method not advertised in server capabilities");
}

// Each stub's result tells who answered: fixed text from the primary, the params themselves from
// the secondary, and a different error code from each failing one.
HandlerOutcome primary_ok(RequestContext&, HandlerArgs) { return HandlerOutcome::of("primary"); }
HandlerOutcome primary_fails(RequestContext&, HandlerArgs) { return HandlerOutcome::fail({-32603, "primary failed", {}}); }
HandlerOutcome secondary_echo(RequestContext&, HandlerArgs args) { return HandlerOutcome::of(*args.params); }
HandlerOutcome secondary_fails(RequestContext&, HandlerArgs) { return HandlerOutcome::fail({-32602, "secondary failed", {}}); }

// The main handler answers and its errors reach the client; the text-only
// entry goes first only under LSP_TEST_FALLBACKS (set to anything, even empty).
TEST(Router, DefinitionAndReferencesAnswerFromTheirMainHandler) {
  auto server = make_server();
  RequestContext s(*server, nullptr, {});
  ::unsetenv("LSP_TEST_FALLBACKS");
  EXPECT_EQ(*run_with_fallback(s, primary_ok, secondary_echo, HandlerArgs{}).value, "primary");
  auto error = run_with_fallback(s, primary_fails, secondary_echo, HandlerArgs{JsonBox(json{{"a", 1}}), nullptr});
  ASSERT_EQ(error.kind, HandlerOutcome::Kind::Error);
  EXPECT_EQ(error.error.code, -32603) << "never swallowed by the text-only entry";
  ::setenv("LSP_TEST_FALLBACKS", "", 1);
  auto first = run_with_fallback(s, primary_ok, secondary_echo, HandlerArgs{});
  // secondary_echo dereferences its params, so the empty object must be filled in before the call.
  EXPECT_EQ(*first.value, json::object()) << "absent params reach it as an empty object";
  EXPECT_EQ(*run_with_fallback(s, primary_ok, secondary_echo, HandlerArgs{JsonBox(json{{"a", 1}}), nullptr}).value,
            (json{{"a", 1}}));
  // An error from the entry that goes first is dropped, and the main handler then answers.
  auto fallback = run_with_fallback(s, primary_ok, secondary_fails, HandlerArgs{JsonBox(json{{"a", 1}}), nullptr});
  EXPECT_EQ(*fallback.value, "primary");
  ::unsetenv("LSP_TEST_FALLBACKS");
}

TEST(SlowOperation, SeesACancelAtItsNextCheck) {
  auto s = make_server();
  JsonRpcId one(std::int64_t{1});
  s->cancellation.begin(one);
  // Cancelled before the handler starts, so its first check already finds the mark.
  s->cancellation.cancel(one);
  json id = 1;
  auto outcome = run_handler(*s, &handle_slow_operation_dispatch, HandlerArgs{JsonBox(), &id});
  // The cancellation comes back as a value holding a whole JSON-RPC response, not as an error
  // outcome, so code that looks at the kind alone takes it for success.
  ASSERT_EQ(outcome.kind, HandlerOutcome::Kind::Value);
  // The text can be compared exactly because nlohmann::json keeps object keys sorted by default.
  EXPECT_EQ(outcome.value->dump(),
            R"({"error":{"code":-32800,"data":null,"message":"Request cancelled"},"id":1,"jsonrpc":"2.0","result":null})");
}

} // namespace
} // namespace vandrel::lsp
