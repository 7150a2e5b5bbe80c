// End-to-end: the real binary asks a loopback mock of the AI service for
// inline completions. What is posted (key header, body), what becomes an
// item, the fallback to the offline rules on a refused key, the rate limit,
// and the cases where no request may be made at all.
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ide/inline/local_http_server.hpp"
#include "support/lsp_session.hpp"

namespace inline_ai_e2e {

using nlohmann::json;
using vandrel::test::full_reply;
using vandrel::test::HttpConnection;
using vandrel::test::LocalHttpServer;
using vandrel::test::RecordedRequest;
using vandrel::test::sse_head;

std::string chat_event(const std::string& content, const json& finish = nullptr) {
  json e = {{"choices", json::array({{{"delta", {{"content", content}}}, {"finish_reason", finish}}})}};
  return "data: " + e.dump() + "\n\n";
}

vandrel::test::SessionOptions options() {
  vandrel::test::SessionOptions o;
  o.env = {{"OPENAI_API_KEY", "test-key"}, {"GEMINI_API_KEY", "g-key"}, {"GOOGLE_API_KEY", ""},
           {"http_proxy", ""},             {"HTTP_PROXY", ""},       {"https_proxy", ""},
           {"HTTPS_PROXY", ""},            {"all_proxy", ""},        {"ALL_PROXY", ""}};
  return o;
}

// Pushes the AI settings; each push builds a fresh back end (a full rate
// limiter).
void configure(vandrel::test::LspSession& s, json ai) {
  ai["enabled"] = true;
  s.notify("workspace/didChangeConfiguration", {{"settings", {{"perl", {{"aiCompletion", ai}}}}}});
}

void open(vandrel::test::LspSession& s, const std::string& uri, const std::string& text) {
  s.notify("textDocument/didOpen",
           {{"textDocument", {{"uri", uri}, {"languageId", "perl"}, {"version", 1}, {"text", text}}}});
}

json complete(vandrel::test::LspSession& s, const std::string& uri, int line, int character) {
  return s.request("textDocument/inlineCompletion", {{"textDocument", {{"uri", uri}}},
                                                     {"position", {{"line", line}, {"character", character}}},
                                                     {"context", {{"triggerKind", 1}}}});
}

TEST(InlineAiE2e, TheServiceIsAskedAndItsTextBecomesAnItem) {
  LocalHttpServer mock([](const RecordedRequest&, HttpConnection& c) {
    c.send(sse_head() + chat_event("$x") + chat_event(" = 1;", "stop"));
  });
  vandrel::test::LspSession s(options());
  configure(s, {{"endpoint", mock.url("/v1/chat/completions")}, {"model", "m"}});
  open(s, "file:///w/a.pl", "my \n");
  const json answer = complete(s, "file:///w/a.pl", 0, 3);
  EXPECT_EQ(answer["result"], json::parse(R"({"items":[{"insertText":"$x = 1;"}]})")) << answer.dump();

  // Half a second later the limiter (one request a second) lets nothing
  // through; `my ` has no offline item either.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(complete(s, "file:///w/a.pl", 0, 3)["result"], json::parse(R"({"items":[]})"));

  const auto requests = mock.requests();
  ASSERT_EQ(requests.size(), 1u);
  const RecordedRequest& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.header("Authorization"), "Bearer test-key");
  const json body = json::parse(r.body);
  EXPECT_EQ(body["max_tokens"], 64);
  EXPECT_EQ(body["stream"], true);
  EXPECT_EQ(body["messages"][1], json({{"content", "my <CURSOR>"}, {"role", "user"}}));
  EXPECT_EQ(r.body, body.dump(2)) << "two-space indentation";
}

TEST(InlineAiE2e, AResponsesEndpointGetsItsOwnBody) {
  LocalHttpServer mock([](const RecordedRequest&, HttpConnection& c) {
    c.send(sse_head() + "data: " + json{{"type", "response.output_text.delta"}, {"delta", "1;"}}.dump() + "\n\n" +
           "data: " + json{{"type", "response.completed"}}.dump() + "\n\n");
  });
  vandrel::test::LspSession s(options());
  configure(s, {{"endpoint", mock.url("/v1/responses")}});
  open(s, "file:///w/a.pl", "my \n");
  complete(s, "file:///w/a.pl", 0, 3);
  const auto requests = mock.requests();
  ASSERT_EQ(requests.size(), 1u);
  const json body = json::parse(requests[0].body);
  EXPECT_EQ(body["input"], "my <CURSOR>");
  EXPECT_TRUE(body["instructions"].is_string());
  EXPECT_EQ(body["max_output_tokens"], 64);
  EXPECT_FALSE(body.contains("messages"));
}

TEST(InlineAiE2e, ARefusedKeyFallsBackToTheRulesOnlyWhenAsked) {
  LocalHttpServer mock([](const RecordedRequest&, HttpConnection& c) {
    c.send(full_reply(401, "Unauthorized", "application/json", R"({"error":"bad key"})"));
  });
  vandrel::test::LspSession s(options());
  open(s, "file:///w/a.pl", "use w\n");
  configure(s, {{"endpoint", mock.url("/v1/chat/completions")}, {"fallback", true}});
  EXPECT_EQ(complete(s, "file:///w/a.pl", 0, 5)["result"],
            json::parse(R"({"items":[{"insertText":"warnings;","filterText":"warnings",
                            "range":{"start":{"line":0,"character":4},"end":{"line":0,"character":5}}}]})"));
  configure(s, {{"endpoint", mock.url("/v1/chat/completions")}, {"fallback", false}});
  EXPECT_EQ(complete(s, "file:///w/a.pl", 0, 5)["result"], json::parse(R"({"items":[]})"));
  EXPECT_EQ(mock.requests().size(), 2u);
}

TEST(InlineAiE2e, NoRequestWhereTheKeyMayNotGo) {
  LocalHttpServer mock([](const RecordedRequest&, HttpConnection& c) {
    c.send(sse_head() + chat_event("1;", "stop"));
  });
  vandrel::test::LspSession s(options());
  open(s, "file:///w/a.pl", "use w\n");
  const json offline = json::parse(R"({"items":[{"insertText":"warnings;","filterText":"warnings",
                            "range":{"start":{"line":0,"character":4},"end":{"line":0,"character":5}}}]})");
  // A variable of the user's own, left unset: another vendor's key that is
  // set is not sent in its place.
  configure(s, {{"endpoint", mock.url("/v1/chat/completions")}, {"apiKeyEnv", "VANDREL_E2E_UNSET"}});
  EXPECT_EQ(complete(s, "file:///w/a.pl", 0, 5)["result"], offline);
  // Clear text to a host that is not loopback: refused before connecting.
  // A connection to this documentation address would hang for the whole
  // minute of the time-out, past the session's deadline for an answer.
  configure(s, {{"endpoint", "http://192.0.2.1:9/v1/chat/completions"}, {"timeoutMs", 60000}});
  EXPECT_EQ(complete(s, "file:///w/a.pl", 0, 5)["result"], offline);
  EXPECT_EQ(mock.requests().size(), 0u);
}

TEST(InlineAiE2e, AStreamGoesOutAsProgressValues) {
  LocalHttpServer mock([](const RecordedRequest&, HttpConnection& c) {
    c.send(sse_head() + chat_event("$x") + chat_event(" = ") + chat_event("1;", "stop"));
  });
  vandrel::test::LspSession s(options());
  configure(s, {{"endpoint", mock.url("/v1/chat/completions")}});
  open(s, "file:///w/a.pl", "my \n");
  const json answer = s.request("textDocument/perlInlineCompletionStream",
                                {{"textDocument", {{"uri", "file:///w/a.pl"}, {"version", 1}}},
                                 {"position", {{"line", 0}, {"character", 3}}},
                                 {"partialResultToken", "p1"}});
  EXPECT_TRUE(answer.contains("result") && answer["result"].is_null()) << answer.dump();
  const json at = {{"line", 0}, {"character", 3}};
  const char* texts[] = {"$x", "$x = ", "$x = 1;"};
  for (int i = 0; i < 3; ++i) {
    const auto value = s.wait_for({{"method", "$/progress"}, {"params", {{"token", "p1"}, {"value", {{"sequence", i}}}}}});
    ASSERT_TRUE(value) << i;
    EXPECT_EQ((*value)["params"]["value"]["isFinal"], i == 2) << i;
    EXPECT_EQ((*value)["params"]["value"]["items"],
              json::array({{{"insertText", texts[i]}, {"range", {{"start", at}, {"end", at}}}}}))
        << i;
  }
}

} // namespace inline_ai_e2e
