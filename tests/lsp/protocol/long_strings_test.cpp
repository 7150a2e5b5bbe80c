// Long string values decoded outside the JSON library: whatever a body
// holds, parsing it gives the value (or the refusal) the library gives for
// the body as sent.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lsp/protocol/json_rpc.hpp"
#include "lsp/protocol/long_strings.hpp"

namespace {

using nlohmann::json;
using vandrel::lsp::lift_long_strings;
using vandrel::lsp::parse_json_body;

std::string filler(std::size_t n) {
  std::string s;
  while (s.size() < n) s += "sub f { return \\\"x\\\\y\\\"; }\\n\\t";
  return s;
}

TEST(LongStrings, ParsedBodiesEqualTheLibrarysParse) {
  const std::string big = filler(40000);
  const std::vector<std::string> bodies = {
      // A didChange as editors on full synchronisation send it.
      R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///a.pl","version":3},"contentChanges":[{"text":")" +
          big + R"("}]}})",
      // Every escape, and characters beyond the Basic Multilingual Plane.
      R"({"a":")" + big + R"(\/\b\f\r\u00e9\u20AC\ud83d\ude00 é €","b":[1,2]})",
      // Two long strings in an array, one member name that is long.
      R"({"list":[")" + big + R"(", ")" + big + R"(x"],")" + big + R"(":1})",
      // A long member name with spaces before its colon stays a name.
      R"({")" + big + "\" \n : \"" + big + R"("})",
      // Short strings only.
      R"({"jsonrpc":"2.0","method":"x","params":{"text":"short"}})",
  };
  for (const auto& body : bodies) {
    std::string duplicate;
    auto parsed = parse_json_body(body, &duplicate);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed.value(), json::parse(body)) << body.substr(0, 80);
    EXPECT_TRUE(duplicate.empty());
  }
  ASSERT_TRUE(lift_long_strings(bodies[0], 16 * 1024));
  EXPECT_EQ(lift_long_strings(bodies[0], 16 * 1024)->strings.size(), 1u);
}

// Bodies the library refuses are refused the same way, with its message.
TEST(LongStrings, MalformedBodiesGetTheLibrarysVerdict) {
  const std::string big = filler(40000);
  const std::vector<std::string> bodies = {
      R"({"a":")" + big + R"(\x"})",          // unknown escape
      R"({"a":")" + big + "\x01" + R"("})",   // raw control character
      R"({"a":")" + big + R"(\ud83d"})",      // a surrogate alone
      R"({"a":")" + big + R"(\u12"})",        // short \u escape
      R"({"a":")" + big,                      // unterminated
      R"({"a":")" + big + R"(" "b":1})",      // broken around the string
      "{\"a\":\"" + big + "\xff\"}",          // invalid UTF-8
  };
  for (const auto& body : bodies) {
    auto parsed = parse_json_body(body, nullptr);
    ASSERT_FALSE(parsed) << body.substr(body.size() - 20);
    std::string library;
    try {
      const json ignored = json::parse(body);
      ADD_FAILURE() << "the library accepted it";
    } catch (const json::exception& e) {
      library = e.what();
    }
    EXPECT_EQ(parsed.error(), library);
  }
}

// The scan reads eight bytes at a time: a quote, an escape or a control
// character at each place within a word, and a string ending at each place,
// is read as the library reads it.
TEST(LongStrings, StopsAtEveryPlaceInAWordAreSeen) {
  const std::string big = filler(17000);
  for (std::size_t pad = 0; pad < 17; ++pad) {
    const std::string lead(pad, 'a');
    for (const std::string tail : {"\\\"", "\\\\", "\\u00e9", "\\n\\\"q", "\u00e9\u20ac", "é", ""}) {
      const std::string body = R"({"a":")" + lead + tail + big + lead + tail + R"(","b":")" + lead + R"("})";
      auto parsed = parse_json_body(body, nullptr);
      ASSERT_TRUE(parsed) << pad << " " << tail << ": " << parsed.error();
      EXPECT_EQ(parsed.value(), json::parse(body)) << pad << " " << tail;
    }
    for (const char bad : {'\x01', '\n', '\x1f'}) {
      const std::string body = R"({"a":")" + big + lead + bad + R"("})";
      EXPECT_FALSE(parse_json_body(body, nullptr)) << pad << " " << int(bad);
    }
  }
}

// A repeated top-level member is still seen when the values are long.
TEST(LongStrings, RepeatedMembersAreStillReported) {
  const std::string big = filler(40000);
  std::string duplicate;
  auto parsed = parse_json_body(R"({"params":")" + big + R"(","params":")" + big + R"("})", &duplicate);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(duplicate, "params");
}

} // namespace
