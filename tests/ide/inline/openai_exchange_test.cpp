// The AI exchange against a server on 127.0.0.1: what is posted (body in
// both styles, key header, content type), streamed and plain answers,
// refusals, time-outs, a caller that stops early, and failures before any
// request. Nothing here leaves the loopback address: proxy variables are
// cleared for the duration of each test.
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ide/inline/http_post.hpp"
#include "ide/inline/openai_provider.hpp"
#include "local_http_server.hpp"

namespace {

using namespace vandrel::ide::inline_completion;
using vandrel::test::full_reply;
using vandrel::test::HttpConnection;
using vandrel::test::LocalHttpServer;
using vandrel::test::RecordedRequest;
using vandrel::test::sse_head;
using nlohmann::json;

// Clears the proxy variables so curl talks to 127.0.0.1 directly; restores
// them afterwards.
class NoProxyEnv : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kNames) {
      // The value is copied into `saved_` before the variable is removed, since the pointer from
      // `getenv` need not outlive that.
      if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
      ::unsetenv(name);
    }
  }
  void TearDown() override {
    // Variables that were not set before are not in `saved_` and stay unset.
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  // Both spellings are listed because curl reads proxy variables in lower and in upper case.
  static constexpr const char* kNames[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                           "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
  std::vector<std::pair<std::string, std::string>> saved_;
};

using OpenAiExchange = NoProxyEnv;

// Settings that work against the local server; tests change single fields of the result to provoke
// one failure at a time.
OpenAiProviderSettings settings_for(const std::string& endpoint) {
  OpenAiProviderSettings s;
  s.endpoint = endpoint;
  s.model = "gpt-test";
  s.api_key = "sk-123";
  s.api_key_prefix = "Bearer";
  s.max_inflight = 100; // the bucket is tested on its own
  s.rate_limit_rps = 100;
  return s;
}

// The context fills all the optional prompt lines. `kSystem` and `kUser` below spell out the texts
// it must produce, so a change here needs the same change there.
BackendRequest request_with(std::uint64_t timeout_ms = 5000) {
  BackendRequest r;
  r.context.line_prefix = "my $x = ";
  r.context.previous_line = "use strict;";
  r.context.current_package = "Foo::Bar";
  r.context.enclosing_sub = "run";
  r.context.used_modules = {"strict", "List::Util"};
  r.timeout_ms = timeout_ms;
  r.max_output_tokens = 32;
  return r;
}

// One streamed chat event. With no `finish` the reason is sent as an explicit null, which does not
// end the answer; the blank line at the end is what dispatches the event.
std::string chat_event(const std::string& content, const json& finish = nullptr) {
  json e = {{"choices", json::array({{{"delta", {{"content", content}}}, {"finish_reason", finish}}})}};
  return "data: " + e.dump() + "\n\n";
}

// Gathers chunks behind a mutex, because a server's handler may ask for the count on its own
// thread while the callback is adding to them. It must outlive the exchange, since the callback
// holds `this`.
struct Collected {
  std::vector<BackendChunk> chunks;
  std::mutex mu;
  ChunkCallback callback(bool stop_after_first = false) {
    return [this, stop_after_first](BackendChunk c) {
      std::lock_guard lock(mu);
      chunks.push_back(std::move(c));
      // True tells the provider to stop, false to go on.
      return stop_after_first;
    };
  }
  // Reduces the chunks to pairs of text and done flag, which can be compared with a literal list.
  std::vector<std::pair<std::string, bool>> seen() {
    std::lock_guard lock(mu);
    std::vector<std::pair<std::string, bool>> out;
    for (const auto& c : chunks) out.emplace_back(c.text, c.done);
    return out;
  }
  std::size_t count() {
    std::lock_guard lock(mu);
    return chunks.size();
  }
};

const std::string kSystem =
    "You are a Perl code completion assistant. Complete the code at the cursor position. Return ONLY the "
    "completion text, no explanation, no markdown.\nCurrent package: Foo::Bar\nInside subroutine: run\n"
    "Imported modules: strict, List::Util";
const std::string kUser = "use strict;\nmy $x = <CURSOR>";

TEST_F(OpenAiExchange, ChatStreamPostsItsBodyAndDeliversGrowingTexts) {
  LocalHttpServer server([](const RecordedRequest&, HttpConnection& c) {
    // The comment line yields no chunk. `[DONE]` ends the answer, so the event after it must leave
    // no trace.
    c.send(sse_head() + ": keep-alive comment\n\n" + chat_event("A") + chat_event("B") + "data: [DONE]\n\n" +
           chat_event("never read"));
  });
  OpenAiProvider provider(settings_for(server.url("/v1/chat/completions")));
  Collected got;
  auto result = provider.stream(request_with(), got.callback());
  ASSERT_TRUE(result) << result.error().display();
  using P = std::vector<std::pair<std::string, bool>>;
  // Each chunk holds the whole text so far, not just the new part. The end marker brings no text,
  // so the last text is sent once more with the done flag set.
  EXPECT_EQ(got.seen(), (P{{"A", false}, {"AB", false}, {"AB", true}}));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // Refers into the local copy in `requests`, which lives to the end of the test.
  const RecordedRequest& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/v1/chat/completions");
  EXPECT_EQ(r.header("Authorization"), "Bearer sk-123");
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  // curl may add `Expect: 100-continue` to a POST and then wait for an answer this server does not
  // give, so the header must be absent.
  EXPECT_EQ(r.header("Expect"), std::nullopt);
  // The key header goes first, then the content type.
  std::vector<std::string> ours;
  for (const auto& [name, value] : r.headers)
    if (name == "Authorization" || name == "Content-Type") ours.push_back(name);
  EXPECT_EQ(ours, (std::vector<std::string>{"Authorization", "Content-Type"}));

  const json expected = {{"max_tokens", 32},
                         {"messages", json::array({{{"content", kSystem}, {"role", "system"}},
                                                   {{"content", kUser}, {"role", "user"}}})},
                         {"model", "gpt-test"},
                         {"stream", true}};
  // Compared byte for byte, unlike a parsed comparison: nlohmann's default object type sorts its
  // keys, so `dump(2)` has one fixed form.
  EXPECT_EQ(r.body, expected.dump(2)) << "sorted keys, two-space indentation";
}

TEST_F(OpenAiExchange, ResponsesStyleBodyAndEventsEndingWithTheBody) {
  // The events end their lines with CRLF, and an `event:` line precedes the data; both must be
  // read like the plain form.
  LocalHttpServer server([](const RecordedRequest&, HttpConnection& c) {
    auto delta = [](const std::string& d) {
      return "event: response.output_text.delta\r\ndata: " +
             json{{"type", "response.output_text.delta"}, {"delta", d}}.dump() + "\r\n\r\n";
    };
    // The last event has no blank line after it: the end of the body
    // dispatches it.
    c.send(sse_head() + delta("my") + delta(" $y") + "data: " + json{{"type", "response.completed"}}.dump() + "\n" +
           "data: " + json{{"type", "response.output_text.delta"}, {"delta", ";"}}.dump());
  });
  // The query string must not hide the `responses` path from the choice of body style.
  OpenAiProvider provider(settings_for(server.url("/v1/responses?x=1")));
  Collected got;
  ASSERT_TRUE(provider.stream(request_with(), got.callback()));
  using P = std::vector<std::pair<std::string, bool>>;
  // "response.completed" and the delta after it share one event whose two
  // data lines are not one JSON value, so it is ignored as a whole.
  EXPECT_EQ(got.seen(), (P{{"my", false}, {"my $y", false}, {"my $y", true}}));

  const json expected = {{"input", kUser},
                         {"instructions", kSystem},
                         {"max_output_tokens", 32},
                         {"model", "gpt-test"},
                         {"stream", true}};
  ASSERT_EQ(server.requests().size(), 1u);
  // Parsed before comparing, so layout is left out; the chat test pins the exact bytes.
  EXPECT_EQ(json::parse(server.requests()[0].body), expected);
}

TEST_F(OpenAiExchange, EachChunkReachesTheCallerBeforeTheServiceSendsTheNext) {
  // Declared before the server, so that it is destroyed after the server's thread, whose handler
  // refers to it, has been joined.
  Collected got;
  std::atomic<bool> second_sent_after_first_seen{false};
  LocalHttpServer server([&](const RecordedRequest&, HttpConnection& c) {
    c.send(sse_head() + chat_event("first"));
    // Holds back the second event until the callback has seen the first. A client that buffered
    // the answer would leave this waiting for its 10 seconds and then set the flag to false.
    second_sent_after_first_seen = HttpConnection::wait_until([&] { return got.count() == 1; });
    c.send(chat_event(" second", "stop"));
  });
  OpenAiProvider provider(settings_for(server.url("/chat")));
  ASSERT_TRUE(provider.stream(request_with(), got.callback()));
  EXPECT_TRUE(second_sent_after_first_seen);
  using P = std::vector<std::pair<std::string, bool>>;
  // A finish reason in the same event as text gives one chunk that is already done, with no
  // repeated final one.
  EXPECT_EQ(got.seen(), (P{{"first", false}, {"first second", true}}));
}

TEST_F(OpenAiExchange, APlainJsonAnswerIsNotAStreamAndYieldsNothing) {
  LocalHttpServer server([](const RecordedRequest&, HttpConnection& c) {
    // A `message` in place of a `delta`, sent as one JSON document with no `data:` lines.
    const json answer = {{"choices", json::array({{{"message", {{"content", "x = 1;"}}}}})}};
    c.send(full_reply(200, "OK", "application/json", answer.dump()));
  });
  OpenAiProvider provider(settings_for(server.url("/chat")));
  Collected got;
  ASSERT_TRUE(provider.stream(request_with(), got.callback()));
  // Not even a final chunk with empty text is delivered, though the call succeeds.
  EXPECT_EQ(got.count(), 0u);
  // A second exchange with the same server: `complete` reports no text as an empty list, not as an
  // error.
  auto completed = provider.complete(request_with());
  ASSERT_TRUE(completed);
  EXPECT_TRUE(completed->empty());
}

TEST_F(OpenAiExchange, CompleteReturnsTheLastTextAndStopsAtTheDoneChunk) {
  LocalHttpServer server([](const RecordedRequest&, HttpConnection& c) {
    // An empty final delta with "stop" ends it; the rest is never read.
    c.send(sse_head() + chat_event("1;") + chat_event("", "stop") + chat_event("ignored"));
  });
  OpenAiProvider provider(settings_for(server.url("/chat")));
  auto completed = provider.complete(request_with());
  ASSERT_TRUE(completed) << completed.error().display();
  // One entry holding the full text. The empty last delta marks the end without wiping out the
  // `1;` before it.
  EXPECT_EQ(*completed, std::vector<std::string>{"1;"});
}

TEST_F(OpenAiExchange, RefusedStatusesAreAuthOrTransportFailures) {
  struct Case {
    int status;
    const char* reason;
    std::string display;
  };
  const Case cases[] = {
      {401, "Unauthorized", "auth error: HTTP status 401 Unauthorized"},
      {403, "Forbidden", "auth error: HTTP status 403 Forbidden"},
      {429, "Too Many Requests", "transport error: HTTP status 429 Too Many Requests"},
      {500, "Internal Server Error", "transport error: HTTP status 500 Internal Server Error"},
  };
  for (const auto& c : cases) {
    // The handler refers to `c` and is destroyed within the same pass of the loop, so the
    // reference stays valid.
    LocalHttpServer server([&](const RecordedRequest&, HttpConnection& conn) {
      conn.send(full_reply(c.status, c.reason, "application/json", R"({"error":"no"})"));
    });
    OpenAiProvider provider(settings_for(server.url("/chat")));
    Collected got;
    auto result = provider.stream(request_with(), got.callback());
    ASSERT_FALSE(result) << c.status;
    // The display holds the status line alone; the JSON body of the refusal does not show up in it
    // or as a chunk.
    EXPECT_EQ(result.error().display(), c.display);
    EXPECT_EQ(got.count(), 0u);
  }
}

TEST_F(OpenAiExchange, ASlowServiceTimesOut) {
  // Sends nothing and waits for the client to leave, so the time-out strikes before any answer
  // head has arrived.
  LocalHttpServer server([](const RecordedRequest&, HttpConnection& c) { c.wait_for_close(); });
  OpenAiProvider provider(settings_for(server.url("/chat")));
  Collected got;
  // 300 ms is far below the handler's 10 seconds, so the client is the one to give up.
  auto result = provider.stream(request_with(300), got.callback());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), BackendError::timeout());
  EXPECT_EQ(result.error().display(), "request timed out");
}

TEST_F(OpenAiExchange, ATimeOutWhileReadingTheBodyIsATransportFailureAndKeepsDeliveredChunks) {
  LocalHttpServer server([](const RecordedRequest&, HttpConnection& c) {
    // The head and one event arrive in good time; the silence comes after them, which is what sets
    // this apart from the plain time-out.
    c.send(sse_head() + chat_event("par"));
    c.wait_for_close();
  });
  OpenAiProvider provider(settings_for(server.url("/chat")));
  Collected got;
  auto result = provider.stream(request_with(1500), got.callback());
  ASSERT_FALSE(result);
  // The detail speaks of a time-out, yet the kind is Transport: once the answer has begun, its
  // failures count as failures to read it.
  EXPECT_EQ(result.error().kind, BackendErrorKind::Transport);
  EXPECT_NE(result.error().detail.find("timed out"), std::string::npos) << result.error().detail;
  using P = std::vector<std::pair<std::string, bool>>;
  EXPECT_EQ(got.seen(), (P{{"par", false}})) << "no final chunk after a failure";
  // A new exchange that runs into its own 1500 ms limit; the text received until then is not
  // returned as a success.
  EXPECT_FALSE(provider.complete(request_with(1500))) << "complete drops the partial text";
}

TEST_F(OpenAiExchange, ACallerThatStopsEndsTheExchangeAtOnce) {
  // A plain bool is enough: the server's thread writes it, and the test reads it after the join in
  // `server.stop()`.
  bool client_left = false;
  LocalHttpServer server([&](const RecordedRequest&, HttpConnection& c) {
    c.send(sse_head() + chat_event("one"));
    // True when the client drops the connection within 10 seconds, which it has to do without
    // waiting for the body's end.
    client_left = c.wait_for_close();
    c.send(chat_event("two"));
  });
  OpenAiProvider provider(settings_for(server.url("/chat")));
  Collected got;
  auto result = provider.stream(request_with(), got.callback(/*stop_after_first=*/true));
  // Stopping is the caller's choice and counts as success, not as a failure of the exchange.
  ASSERT_TRUE(result) << result.error().display();
  using P = std::vector<std::pair<std::string, bool>>;
  EXPECT_EQ(got.seen(), (P{{"one", false}})) << "no final chunk after a stop";
  server.stop(); // the handler has finished with `client_left`
  EXPECT_TRUE(client_left) << "the connection is dropped, not read to its end";
}

TEST_F(OpenAiExchange, InvalidUtf8InTheStreamFailsAfterTheChunksBeforeIt) {
  LocalHttpServer server([](const RecordedRequest&, HttpConnection& c) {
    // The bytes 0xff and 0xfe occur nowhere in valid UTF-8, so the event that holds them cannot be
    // decoded. The first event was dispatched already and stays delivered; the one after is
    // dropped with the rest.
    c.send(sse_head() + chat_event("ok") + "data: \xff\xfe\n\n" + chat_event("after"));
  });
  OpenAiProvider provider(settings_for(server.url("/chat")));
  Collected got;
  auto result = provider.stream(request_with(), got.callback());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), "transport error: stream did not contain valid UTF-8");
  using P = std::vector<std::pair<std::string, bool>>;
  EXPECT_EQ(got.seen(), (P{{"ok", false}}));
}

TEST_F(OpenAiExchange, KeyHeaderAndPrefixAsConfigured) {
  struct Case {
    std::string header;
    std::optional<std::string> prefix;
    std::string expected_value;
  };
  // The prefix is trimmed, then joined to the key by one space. A prefix that is missing, blank or
  // has a tab inside is left out, and the bare key is sent.
  const Case cases[] = {
      {"Authorization", " Bearer\t", "Bearer sk-123"},
      {"Authorization", std::nullopt, "sk-123"},
      {"Authorization", "   ", "sk-123"},
      {"Authorization", "Bea\trer", "sk-123"},
      {"x-api-key", std::nullopt, "sk-123"},
      {"", "Token", "Token sk-123"}, // no usable name: the standard header
  };
  for (const auto& c : cases) {
    LocalHttpServer server(
        [](const RecordedRequest&, HttpConnection& conn) { conn.send(sse_head() + chat_event("x", "stop")); });
    auto s = settings_for(server.url("/chat"));
    s.api_key_header = c.header;
    s.api_key_prefix = c.prefix;
    OpenAiProvider provider(s);
    Collected got;
    ASSERT_TRUE(provider.stream(request_with(), got.callback()));
    ASSERT_EQ(server.requests().size(), 1u);
    // Mirrors the fallback under test: with an empty header name the key must arrive in
    // `Authorization`.
    const std::string name = c.header.empty() ? "Authorization" : c.header;
    EXPECT_EQ(server.requests()[0].header(name), c.expected_value) << name;
  }
}

TEST_F(OpenAiExchange, FailuresBeforeAnyRequestIsSent) {
  // The handler does nothing; the server is there to count connections.
  LocalHttpServer server([](const RecordedRequest&, HttpConnection&) {});
  {
    auto s = settings_for(server.url("/chat"));
    // A line feed in a header value would end the header early, so the key is refused before it is
    // used.
    s.api_key = "sk-123\n";
    OpenAiProvider provider(s);
    auto result = provider.stream(request_with(), [](BackendChunk) { return false; });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), "auth error: AI API key contains unsupported HTTP header characters");
  }
  {
    auto s = settings_for(server.url("/chat"));
    // With no room for even one call in flight, the first request is already over the limit.
    s.max_inflight = 0;
    OpenAiProvider provider(s);
    auto result = provider.stream(request_with(), [](BackendChunk) { return false; });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), "rate limit exceeded");
  }
  // Both refusals must come before a connection is opened, so the count stays at 0.
  EXPECT_EQ(server.accepted(), 0);

  // Invalid or unsupported URLs fail as transport errors, without touching
  // anything (file:// would read a local file if curl were allowed to).
  for (const std::string endpoint : {"", "not a url", "file:///etc/hostname", "ftp://127.0.0.1:1/x"}) {
    // Building the provider does not fail on a bad endpoint; the error comes from the call.
    OpenAiProvider provider(settings_for(endpoint));
    auto result = provider.stream(request_with(), [](BackendChunk) { return false; });
    ASSERT_FALSE(result) << endpoint;
    EXPECT_EQ(result.error().kind, BackendErrorKind::Transport) << endpoint << ": " << result.error().display();
  }
}

TEST_F(OpenAiExchange, ARefusedConnectionIsATransportFailure) {
  // A port that was just free: whatever digits it holds ("401" among
  // them), a refused connection is no refused key.
  std::string port;
  {
    LocalHttpServer closed([](const RecordedRequest&, HttpConnection&) {});
    // With an empty path the URL is the fixed prefix and the port, so cutting off the prefix
    // leaves the digits. The server is destroyed at the end of this block, which frees the port.
    port = closed.url("").substr(std::string("http://127.0.0.1:").size());
  }
  OpenAiProvider provider(settings_for("http://127.0.0.1:" + port + "/chat"));
  auto result = provider.stream(request_with(), [](BackendChunk) { return false; });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, BackendErrorKind::Transport) << result.error().display();
}

TEST_F(OpenAiExchange, TheKeyNeverTravelsInClearTextToAnotherHost) {
  // 192.0.2.1 is a documentation address: a connection attempt would hang
  // until the time-out; the refusal comes first, with no attempt at all.
  for (const std::string endpoint : {"http://192.0.2.1:9/v1/chat/completions", "http://api.example.com/v1"}) {
    OpenAiProvider provider(settings_for(endpoint));
    std::size_t chunks = 0;
    // With a limit of 60 seconds, an attempt to connect would show as a long wait rather than a
    // quick time-out.
    auto result = provider.stream(request_with(60000), [&](BackendChunk) {
      ++chunks;
      return false;
    });
    ASSERT_FALSE(result) << endpoint;
    // The message names the endpoint in full, so the user can see which setting to change.
    EXPECT_EQ(result.error().display(), "transport error: refused: the key would travel in clear text to " + endpoint);
    EXPECT_EQ(chunks, 0u);
  }
}

// The HTTP library is opened on first use; on this machine it is present
// (the exchanges above went through it), and a missing one is named with the
// package that provides it rather than failing the process or the call
// silently.
TEST(HttpLibrary, IsOpenedOnUseAndAMissingOneIsNamed) {
  // None means the library can be used; any text is the reason why it cannot.
  EXPECT_EQ(http_library_failure(), std::nullopt);
  EXPECT_EQ(http_library_failure(kHttpLibrary), std::nullopt);
  const auto missing = http_library_failure("libvandrel-absent-http.so.9");
  ASSERT_TRUE(missing);
  EXPECT_NE(missing->find("libvandrel-absent-http.so.9"), std::string::npos) << *missing;
  EXPECT_NE(missing->find("libcurl4"), std::string::npos) << *missing;
  // A library without curl's functions is refused as well.
  const auto wrong = http_library_failure("libm.so.6");
  ASSERT_TRUE(wrong);
  EXPECT_NE(wrong->find("lacks"), std::string::npos) << *wrong;
}

} // namespace
