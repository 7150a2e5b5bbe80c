// The offline parts of the AI exchange: what an event's data contributes,
// how a failed call is classified, and the prompt's optional lines.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ide/inline/exchange.hpp"

namespace {

using namespace vandrel::ide::inline_completion;

TEST(ExchangeEvents, TextDeltaAndFinish) {
  struct Case {
    const char* data;
    std::optional<std::string> text; // none: the event is ignored
    bool done;
  };
  // Of the finish reasons here `stop` and `length` mark the text as done; `content_filter` and
  // null do not. An empty `content` is still a text delta, so with `stop` it yields an empty text
  // that is done, not none. A `content` that is no string, such as 7, and data that is no JSON
  // object are ignored without an error.
  const Case cases[] = {
      {R"({"choices":[{"delta":{"content":"ab"}}]})", "ab", false},
      {R"({"choices":[{"delta":{"content":"ab"},"finish_reason":null}]})", "ab", false},
      {R"({"choices":[{"delta":{"content":""},"finish_reason":"stop"}]})", "", true},
      {R"({"choices":[{"delta":{"content":"x"},"finish_reason":"length"}]})", "x", true},
      {R"({"choices":[{"delta":{"content":"x"},"finish_reason":"content_filter"}]})", "x", false},
      // No text delta: ignored, its finish reason included.
      {R"({"choices":[{"delta":{},"finish_reason":"stop"}]})", std::nullopt, false},
      {R"({"choices":[{"delta":{"content":7}}]})", std::nullopt, false},
      {R"({"choices":[]})", std::nullopt, false},
      {R"({"choices":[{}]})", std::nullopt, false},
      {R"({"type":"response.output_text.delta","delta":"my"})", "my", false},
      {R"({"type":"response.completed"})", std::nullopt, false},
      {R"({"type":"response.output_text.delta","delta":{"text":"x"}})", std::nullopt, false},
      // A responses-style delta alongside an empty choices list still counts.
      {R"({"choices":[],"type":"response.output_text.delta","delta":"z"})", "z", false},
      {"not json", std::nullopt, false},
      {"[1,2]", std::nullopt, false},
      {"", std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto delta = read_event_delta(c.data);
    // Fatal, so that `*c.text` below is read only when both sides hold a value.
    ASSERT_EQ(delta.has_value(), c.text.has_value()) << c.data;
    if (!delta) continue;
    EXPECT_EQ(delta->text, *c.text) << c.data;
    EXPECT_EQ(delta->done, c.done) << c.data;
  }
}

TEST(ExchangeFailures, TimeOutWordsFirstThenRefusedKeys) {
  struct Case {
    std::string text;
    int status;
    std::string display;
  };
  // The order of the checks matters: a text with "timeout" in it is a time-out even at status 401.
  // After that 401 and 403 are auth errors, judged by the numeric status and not by digits in the
  // text. Whatever remains, including status 0 for a call that got no answer, is a transport error
  // that keeps the text.
  const Case cases[] = {
      {"Operation timed out after 300 milliseconds with 0 bytes received", 0, "request timed out"},
      {"HTTP status 401 timeout", 401, "request timed out"},
      {"HTTP status 401 Unauthorized", 401, "auth error: HTTP status 401 Unauthorized"},
      {"HTTP status 403 Forbidden", 403, "auth error: HTTP status 403 Forbidden"},
      {"HTTP status 500 Internal Server Error", 500, "transport error: HTTP status 500 Internal Server Error"},
      {"Could not resolve host: nowhere", 0, "transport error: Could not resolve host: nowhere"},
      // A port or an address that holds "401" is no refused key.
      {"connect to 127.0.0.1:4010 failed", 0, "transport error: connect to 127.0.0.1:4010 failed"},
      {"Failed to connect to 10.4.0.3 port 443", 0, "transport error: Failed to connect to 10.4.0.3 port 443"},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_call_failure(c.text, c.status).display(), c.display) << c.text;
}

TEST(ExchangeKeys, TravelOnlyOverHttpsOrToLoopback) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://api.example.com/v1/chat/completions", true},
      {"HTTPS://api.example.com/v1", true},
      {"http://127.0.0.1:8080/v1/chat/completions", true},
      {"http://127.45.3.2/v1", true},
      {"http://[::1]:9000/v1", true},
      {"http://user@127.0.0.1/v1", true},
      {"http://api.example.com/v1/chat/completions", false},
      {"http://localhost.example.com/v1", false},
      {"http://128.0.0.1/v1", false},
      {"http://127.0.0.1.example.com/v1", false},
      {"http://127.0.0.1@evil.example.com/v1", false},
      {"http://[::2]/v1", false},
      {"ftp://127.0.0.1/v1", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(key_may_travel_to(c.url), c.allowed) << c.url;
}

TEST(ExchangePrompt, OptionalLinesAndTheCursorMarker) {
  // A context with just the line prefix set: the optional lines are left out altogether rather
  // than written with empty values.
  PreparedInlineCompletionContext bare;
  bare.line_prefix = "print ";
  EXPECT_EQ(system_text(bare), std::string(kSystemPrompt));
  EXPECT_EQ(user_text(bare), "print <CURSOR>") << "no leading line feed without a previous line";

  // Copied from `bare`, so the line prefix carries over and the differences come from the three
  // fields set below.
  PreparedInlineCompletionContext full = bare;
  // The spaces at both ends must survive: the previous line goes into the prompt untrimmed.
  full.previous_line = "  my $x = 1;  ";
  full.enclosing_sub = "go";
  full.used_modules = {"Carp", "JSON::PP"};
  // Appended rather than concatenated: GCC 12 misreads the temporary of `+` at -O1.
  std::string expected(kSystemPrompt);
  // No package is set, so the subroutine line follows the fixed prompt directly, then the modules
  // joined by a comma and a space, with no line feed at the end.
  expected.append("\nInside subroutine: go\nImported modules: Carp, JSON::PP");
  EXPECT_EQ(system_text(full), expected);
  EXPECT_EQ(user_text(full), "  my $x = 1;  \nprint <CURSOR>");
}

TEST(ExchangePrompt, EndpointStyleIsCaseSensitive) {
  // `responses` may stand at the end of the path or in the middle. An endpoint without it in lower
  // case gets the chat completions style, which is the fallback.
  EXPECT_EQ(endpoint_style("https://h/v1/responses"), EndpointStyle::Responses);
  EXPECT_EQ(endpoint_style("https://h/responses/v1"), EndpointStyle::Responses);
  EXPECT_EQ(endpoint_style("https://h/v1/Responses"), EndpointStyle::ChatCompletions);
  EXPECT_EQ(endpoint_style("https://h/v1/chat/completions"), EndpointStyle::ChatCompletions);
}

} // namespace
