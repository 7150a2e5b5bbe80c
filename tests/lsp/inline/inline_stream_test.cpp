// The streaming inline completion request on an in-process server with a
// scripted back end: progress values while the text grows, the final, the
// paths that answer like the plain request, a change that stops a running
// stream, and sessions that leave the manager when their request ends.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/store/config_store.hpp"
#include "ide/inline/backend.hpp"
#include "lsp/inline/stream_session.hpp"
#include "lsp/queued_server.hpp"
#include "server/core.hpp"

namespace inline_stream_test {

using namespace vandrel;
using ide::inline_completion::BackendChunk;
using ide::inline_completion::BackendError;
using ide::inline_completion::BackendRequest;
using ide::inline_completion::ChunkCallback;
using ide::inline_completion::StreamResult;
using nlohmann::json;

// The Server constructor opens this URI with the text "my \n" at version 1, and the prefixes and
// ranges expected below rest on that text.
constexpr const char* kUri = "file:///w/a.pl";

// Hands its chunks out in order, running `between` after each one.
class ScriptedBackend : public ide::inline_completion::InlineCompletionBackend {
 public:
  // Each chunk holds the whole text so far, not the piece added since the last one; its second
  // member marks the chunk that completes the text.
  std::vector<BackendChunk> chunks;
  std::optional<BackendError> error;
  // Runs only after a chunk whose callback returned false, so a test can change server state
  // between two chunks. Left empty, it is skipped, because calling an empty std::function throws.
  std::function<void()> between;
  // Mutable because stream() is const and still has to record one line prefix per call.
  mutable std::vector<std::string> prefixes;

  StreamResult stream(const BackendRequest& request, const ChunkCallback& on_chunk) const override {
    prefixes.push_back(request.context.line_prefix);
    for (const auto& c : chunks) {
      // A true result from the callback asks for a stop. The loop then ends without running
      // `between`, but a scripted error is still returned.
      if (on_chunk(c)) break;
      if (between) between();
    }
    if (error) return base::Err(*error);
    return std::monostate{};
  }
};

struct Server : test::QueuedServer {
  Server(bool ai = true, bool fallback = true) {
    server->core->config()->with_server_config([&](config::ServerConfig& c) {
      c.ai_completion.enabled = ai;
      c.ai_completion.fallback = fallback;
    });
    run(test::route_handler("textDocument/didOpen"),
        {{"textDocument", {{"uri", kUri}, {"languageId", "perl"}, {"version", 1}, {"text", "my \n"}}}});
  }

  // The default character 3 is the end of `my `. Members of `extra` are written last, so they
  // overwrite equal names in the base params, and an empty object sends the request without a
  // token.
  lsp::HandlerOutcome stream(const json& extra = {{"partialResultToken", "tok"}}, std::uint32_t character = 3) {
    json params = {{"textDocument", {{"uri", kUri}, {"version", 1}}},
                   {"position", {{"line", 0}, {"character", character}}}};
    for (const auto& [k, v] : extra.items()) params[k] = v;
    return run(test::route_handler("textDocument/perlInlineCompletionStream"), params);
  }

  // The `$/progress` values sent so far, in order.
  std::vector<json> progress() {
    std::vector<json> out;
    std::optional<lsp::OutboundMessage> m;
    // Reading drains the queue: messages of other kinds are taken out and dropped, and a second
    // call returns only what was sent since the first.
    while (rx->try_recv(m) == base::RecvStatus::Item) {
      if (const auto* n = std::get_if<lsp::OutboundNotification>(&*m); n && n->method == "$/progress")
        out.push_back(*n->params);
    }
    return out;
  }
};

// The range starts and ends at (0,3), so the item inserts at the cursor and replaces nothing.
json value(const std::string& text, std::uint64_t sequence, bool final, const std::string& session) {
  const json at = {{"line", 0}, {"character", 3}};
  return {{"token", "tok"},
          {"value",
           {{"kind", "perlInlineCompletionStream"},
            {"sessionId", session},
            {"sequence", sequence},
            {"isFinal", final},
            {"items", json::array({{{"insertText", text}, {"range", {{"start", at}, {"end", at}}}}})}}}};
}

TEST(InlineStream, ProgressCarriesTheWholeTextSoFar) {
  Server s;
  auto backend = std::make_shared<ScriptedBackend>();
  backend->chunks = {{"$x", false}, {"$x = ", false}, {"$x = 1;", true}};
  s.server->core->set_ai_backend(backend);
  const auto answer = s.stream();
  ASSERT_EQ(answer.kind, lsp::HandlerOutcome::Kind::Value);
  EXPECT_TRUE((*answer.value).is_null());
  const auto values = s.progress();
  ASSERT_EQ(values.size(), 3u);
  // The id comes from the first value, so the comparisons below also prove that all three values
  // carry the same session.
  const std::string id = values[0]["value"]["sessionId"];
  EXPECT_EQ(values[0], value("$x", 0, false, id));
  EXPECT_EQ(values[1], value("$x = ", 1, false, id));
  EXPECT_EQ(values[2], value("$x = 1;", 2, true, id));
  // A single recorded prefix shows that one request calls the back end once, with the line text
  // before the cursor.
  EXPECT_EQ(backend->prefixes, std::vector<std::string>{"my "});
  EXPECT_EQ(s.server->stream_sessions.size(), 0u);

  // Without a done chunk the last text goes out once more as the final.
  backend->chunks = {{"a", false}, {"ab", false}};
  // The queue was drained above, so only this request's values are read. Its session counts from 0
  // again: "a" is 0, "ab" is 1 and the repeated final is 2.
  s.stream();
  const auto more = s.progress();
  ASSERT_EQ(more.size(), 3u);
  EXPECT_EQ(more[2], value("ab", 2, true, more[0]["value"]["sessionId"]));
}

TEST(InlineStream, AFailureBeforeAnyChunkSendsAnEmptyFinal) {
  Server s;
  auto backend = std::make_shared<ScriptedBackend>();
  backend->error = BackendError::timeout();
  s.server->core->set_ai_backend(backend);
  s.stream();
  const auto values = s.progress();
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0]["value"]["isFinal"], true);
  EXPECT_EQ(values[0]["value"]["items"], json::array());
}

TEST(InlineStream, AChangeOfTheDocumentStopsTheRunningStream) {
  Server s;
  auto backend = std::make_shared<ScriptedBackend>();
  backend->chunks = {{"$x", false}, {"$x = ", false}, {"$x = 1;", true}};
  // The change runs inside the back end's stream() call, right after "$x" was accepted. It moves
  // the document from version 1 to 2, which cancels the session started at version 1, so "$x = "
  // and "$x = 1;" produce no progress although the script still holds them.
  backend->between = [&] {
    s.run(test::route_handler("textDocument/didChange"),
          {{"textDocument", {{"uri", kUri}, {"version", 2}}},
           {"contentChanges", json::array({{{"text", "my $y\n"}}})}});
  };
  s.server->core->set_ai_backend(backend);
  const auto answer = s.stream();
  EXPECT_TRUE((*answer.value).is_null());
  const auto values = s.progress();
  ASSERT_EQ(values.size(), 1u) << "no value and no final after the change";
  EXPECT_EQ(values[0]["value"]["items"][0]["insertText"], "$x");
}

TEST(InlineStream, PathsThatAnswerLikeThePlainRequest) {
  struct Case {
    const char* name;
    bool ai;
    bool fallback;
    bool backend;
    json extra;
    std::string answer;
    std::size_t values;
  };
  // `my ` at (0,3) has no rule-based completion; the AI's text is the item.
  const std::string plain = R"({"items":[]})";
  const std::string ai = R"({"items":[{"insertText":"$x = 1;"}]})";
  // The "AI off" row has a back end installed, so its plain answer comes from the switch and not
  // from a lacking back end. With neither back end nor fallback the answer is null and one
  // progress value is sent, while the other rows put their items in the answer and send no
  // progress.
  const std::vector<Case> cases = {
      {"no token", true, true, true, json::object(), ai, 0},
      {"a number is no token", true, true, true, {{"partialResultToken", 7}}, ai, 0},
      {"AI off", false, true, true, {{"partialResultToken", "tok"}}, plain, 0},
      {"no back end, fallback", true, true, false, {{"partialResultToken", "tok"}}, plain, 0},
      {"no back end, no fallback", true, false, false, {{"partialResultToken", "tok"}}, "null", 1},
  };
  for (const Case& c : cases) {
    Server s(c.ai, c.fallback);
    if (c.backend) {
      auto backend = std::make_shared<ScriptedBackend>();
      backend->chunks = {{"$x = 1;", true}};
      s.server->core->set_ai_backend(backend);
    }
    const auto answer = s.stream(c.extra);
    ASSERT_EQ(answer.kind, lsp::HandlerOutcome::Kind::Value) << c.name;
    // Comparing the serialized text lets one string column cover both the item lists and a JSON
    // null.
    EXPECT_EQ((*answer.value).dump(), c.answer) << c.name;
    EXPECT_EQ(s.progress().size(), c.values) << c.name;
    EXPECT_EQ(s.server->stream_sessions.size(), 0u) << c.name;
  }
}

TEST(InlineStream, FinishedRequestsLeaveNoSessionBehind) {
  Server s;
  auto backend = std::make_shared<ScriptedBackend>();
  backend->chunks = {{"1;", true}};
  s.server->core->set_ai_backend(backend);
  // The line has three characters, so nearly all of these 1000 positions lie beyond its end. A
  // session left behind by any exit path would show up in the count below.
  for (std::uint32_t i = 0; i < 1000; ++i) s.stream({{"partialResultToken", "tok"}}, i);
  // Positions past the line end and inside refused places end as well.
  EXPECT_EQ(s.server->stream_sessions.size(), 0u);
  // Some requests must really have streamed; otherwise an empty manager would prove nothing.
  EXPECT_FALSE(s.progress().empty());
}

TEST(InlineStream, ADocumentNotOpenIsNullWithoutProgress) {
  Server s;
  s.server->core->set_ai_backend(std::make_shared<ScriptedBackend>());
  const auto answer = s.run(test::route_handler("textDocument/perlInlineCompletionStream"),
                            {{"textDocument", {{"uri", "file:///w/none.pl"}}},
                             {"position", {{"line", 0}, {"character", 0}}},
                             {"partialResultToken", "tok"}});
  EXPECT_TRUE((*answer.value).is_null());
  EXPECT_TRUE(s.progress().empty());
}

} // namespace inline_stream_test
