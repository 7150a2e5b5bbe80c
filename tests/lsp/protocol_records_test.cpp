// The one reader and writer of protocol records: lenient reading (a wrong
// type is absent, integers must fit), required members named in -32602
// texts, records written in their exact JSON form.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "lsp/protocol/formatting.hpp"
#include "lsp/protocol/reader.hpp"
#include "lsp/protocol/writer.hpp"

namespace vandrel::lsp::protocol {
namespace {

using nlohmann::json;

// The numbers sit on the edge of 32 bits: 4294967295 is the largest value that fits and is read,
// while 4294967296 must come back absent instead of wrapping round to 0.
TEST(ProtocolReader, WrongTypesAreAbsentAndIntegersMustFit) {
  const json doc = json::parse(R"({"a":{"b":[1],"n":4294967295,"big":4294967296,"neg":-1,"f":1.0,"s":"x","t":true}})");
  // The path goes through object `a` to the array `b`; asking an array for "c" ends the walk with
  // a null pointer, not an exception.
  EXPECT_EQ(member_at(&doc, {"a", "b", "c"}), nullptr) << "an array is not an object";
  EXPECT_EQ(member_at(nullptr, {"a"}), nullptr);
  EXPECT_EQ(read_u32(member_at(&doc, {"a", "n"})), 4294967295u);
  // "f" is 1.0, which JSON parsing keeps as a float, so it is refused although its value is whole.
  // "missing" makes member_at return null, so read_u32 must accept a null pointer too.
  for (const char* key : {"big", "neg", "f", "s", "t", "missing"})
    EXPECT_EQ(read_u32(member_at(&doc, {"a", key})), std::nullopt) << key;
  // The same -1 that read_u32 refuses is in range for the signed reader.
  EXPECT_EQ(read_i64(member_at(&doc, {"a", "neg"})), -1);
  EXPECT_EQ(read_string(member_at(&doc, {"a", "n"})), std::nullopt);
  EXPECT_EQ(read_string(member_at(&doc, {"a", "s"})), "x");
  EXPECT_TRUE(true_at(&doc, {"a", "t"}));
  EXPECT_FALSE(true_at(&doc, {"a", "s"}));
}

// Members are looked for in the order start.line, start.character, end.line, end.character, and
// the first fault ends the read. An array such as [1,2] has no members at all, so it is reported
// as lacking start.line.
TEST(ProtocolReader, RequiredRangesNameTheFirstMissingMember) {
  struct Case {
    const char* value;
    const char* error; // empty: read
  };
  const Case cases[] = {
      {R"({"start":{"line":1,"character":2},"end":{"line":3,"character":4}})", ""},
      {R"({"start":{"line":1},"end":{"line":3,"character":4}})", "Missing ranges[2].start.character"},
      {R"({"start":{"line":1,"character":2}})", "Missing ranges[2].end.line"},
      {R"({"start":{"line":1,"character":2},"end":{"line":4294967296,"character":0}})",
       "ranges[2].end.line exceeds u32::MAX"},
      {R"([1,2])", "Missing ranges[2].start.line"},
  };
  for (const auto& c : cases) {
    const json value = json::parse(c.value);
    // The caller supplies both the path and the opening words: "Missing " + "ranges[2]" +
    // ".start.character". The overflow text uses the path alone, without the opening words.
    auto range = required_range(&value, "ranges[2]", "Missing ");
    // An empty error marks a row that must be read; the table has one, so its expected range can
    // be fixed here.
    if (!*c.error) {
      ASSERT_TRUE(range) << c.value;
      EXPECT_EQ(range.value(), (Range{{1, 2}, {3, 4}}));
      continue;
    }
    ASSERT_FALSE(range) << c.value;
    EXPECT_EQ(range.error().code, -32602);
    EXPECT_EQ(range.error().message, c.error);
  }
}

// nlohmann's default object type sorts its keys, hence newText before range and end before start.
// In the raw literal \n is the two-character JSON escape, while the edit itself holds a real
// newline.
TEST(ProtocolWriter, RecordsInTheirWireForm) {
  const TextEdit edit{Range{{1, 2}, {3, 4}}, "x\n"};
  EXPECT_EQ(to_json(edit).dump(),
            R"({"newText":"x\n","range":{"end":{"character":4,"line":3},"start":{"character":2,"line":1}}})");
  // No edits must be written as an empty array; a default-constructed json value would dump as
  // null.
  EXPECT_EQ(to_json(std::vector<TextEdit>{}).dump(), "[]");
  EXPECT_EQ(to_json(Location{"file:///a.pl", Range{{0, 0}, {0, 1}}}).dump(),
            R"({"range":{"end":{"character":1,"line":0},"start":{"character":0,"line":0}},"uri":"file:///a.pl"})");
}

TEST(ProtocolFormattingParams, WhatIsMissingIsKeptForTheHandler) {
  EXPECT_FALSE(read_document_formatting_params(nullptr).given);
  // A uri of the wrong type leaves `given` true and only the uri absent, so the handler can tell
  // bad params from no params.
  const json no_uri = json::parse(R"({"textDocument":{"uri":5},"options":{"tabSize":2,"insertSpaces":false}})");
  auto p = read_document_formatting_params(&no_uri);
  EXPECT_TRUE(p.given);
  EXPECT_FALSE(p.uri);

  // insertSpaces is missing here. The readable tabSize of 2 is dropped with it and the options
  // return to their defaults, but uri and version are still read.
  const json faulty = json::parse(R"({"textDocument":{"uri":"u","version":7},"options":{"tabSize":2}})");
  p = read_document_formatting_params(&faulty);
  EXPECT_EQ(p.uri, "u");
  EXPECT_EQ(p.version, 7);
  EXPECT_FALSE(p.options_readable);
  EXPECT_EQ(p.options, FormattingOptions{}) << "nothing of a faulty object survives";

  const json ranges = json::parse(
      R"({"textDocument":{"uri":"u"},"ranges":[{"start":{"line":0,"character":0},"end":{"line":1,"character":0}},{}]})");
  // Each element keeps its own result: the empty second object fails without spoiling the first,
  // and the error names its zero-based position, ranges[1].
  auto r = read_ranges_formatting_params(&ranges);
  ASSERT_TRUE(r.ranges);
  ASSERT_EQ(r.ranges->size(), 2u);
  EXPECT_TRUE((*r.ranges)[0]);
  ASSERT_FALSE((*r.ranges)[1]);
  EXPECT_EQ((*r.ranges)[1].error().message, "Missing ranges[1].start.line");
  const json not_array = json::parse(R"({"textDocument":{"uri":"u"},"ranges":{}})");
  EXPECT_FALSE(read_ranges_formatting_params(&not_array).ranges);
}

} // namespace
} // namespace vandrel::lsp::protocol
