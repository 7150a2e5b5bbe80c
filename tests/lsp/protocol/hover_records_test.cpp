// The hover, signature-help and text-document-content records: what the
// readers keep of a request and the JSON the writers give.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lsp/protocol/hover.hpp"
#include "lsp/protocol/navigation.hpp"

namespace {

using nlohmann::json;
namespace protocol = vandrel::lsp::protocol;

// Hover reads its params as the navigation requests do: none without
// params, then the missing URI, then the position's own error.
TEST(HoverRecords, ParamsReadAsTheNavigationQuery) {
  // Absent params and a JSON null read alike: the read succeeds but holds no query, hence the true
  // outer result and the empty inner one.
  const json null_params = nullptr;
  // The cast gives both list elements one type; a bare nullptr beside a json pointer would not let
  // the list's type be deduced.
  for (const json* none : {static_cast<const json*>(nullptr), &null_params}) {
    const auto read = protocol::read_navigation_query(none);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read.value());
  }

  // The line is out of range as well, so getting the URI message proves that the URI is checked
  // before the position.
  const json no_uri = {{"position", {{"line", 4294967296LL}, {"character", 2}}}};
  const auto a = protocol::read_navigation_query(&no_uri);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().message, "Missing required parameter: textDocument.uri");

  // 4294967296 is 2^32, one more than an unsigned 32-bit line can hold.
  const json too_far = {{"textDocument", {{"uri", "file:///a.pl"}}}, {"position", {{"line", 4294967296LL}, {"character", 0}}}};
  const auto b = protocol::read_navigation_query(&too_far);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().message, "position.line exceeds u32::MAX");

  // A version counts only as a signed 32-bit integer.
  for (const json& version : {json("3"), json(1.5), json(2147483648LL)}) {
    // A version of the wrong kind is dropped without refusing the request. 2147483648 is one above
    // the largest signed 32-bit value.
    const json params = {{"textDocument", {{"uri", "file:///a.pl"}, {"version", version}}},
                         {"position", {{"line", 0}, {"character", 0}}}};
    const auto read = protocol::read_navigation_query(&params);
    // Both layers are tested because the next line dereferences the inner optional.
    ASSERT_TRUE(read && read.value()) << version.dump();
    EXPECT_FALSE(read.value()->version) << version.dump();
  }
  const json negative = {{"textDocument", {{"uri", "file:///a.pl"}, {"version", -4}}},
                         {"position", {{"line", 1}, {"character", 2}}}};
  const auto c = protocol::read_navigation_query(&negative);
  ASSERT_TRUE(c && c.value());
  EXPECT_EQ(c.value()->version, std::optional<std::int32_t>(-4));
  EXPECT_EQ(c.value()->position.line, 1u);
  EXPECT_EQ(c.value()->position.character, 2u);
}

// No card becomes JSON null, and a string becomes markdown contents. The comparison covers the
// whole object, so an added range member would fail it.
TEST(HoverRecords, CardsHaveNoRange) {
  EXPECT_EQ(protocol::hover_to_json(std::nullopt), json(nullptr));
  EXPECT_EQ(protocol::hover_to_json(std::string("**x**")),
            json({{"contents", {{"kind", "markdown"}, {"value", "**x**"}}}}));
}

TEST(HoverRecords, ActiveSignatureOnlyFromARetrigger) {
  // Wraps a context in otherwise valid params, so the context alone decides each row's outcome.
  const auto with_context = [](json context) {
    return json{{"textDocument", {{"uri", "file:///a.pl"}}}, {"position", {{"line", 0}, {"character", 0}}},
                {"context", std::move(context)}};
  };
  // The index 3 is taken only when isRetrigger is the boolean true and activeSignature is a
  // non-negative integer. A string "yes", -1, 2.5, a missing member or a context that is no object
  // each fall back to 0 without an error.
  const struct {
    json context;
    std::uint32_t expected;
  } cases[] = {
      {{{"isRetrigger", true}, {"activeSignatureHelp", {{"activeSignature", 3}}}}, 3},
      {{{"isRetrigger", false}, {"activeSignatureHelp", {{"activeSignature", 3}}}}, 0},
      {{{"isRetrigger", "yes"}, {"activeSignatureHelp", {{"activeSignature", 3}}}}, 0},
      {{{"activeSignatureHelp", {{"activeSignature", 3}}}}, 0},
      {{{"isRetrigger", true}, {"activeSignatureHelp", {{"activeSignature", -1}}}}, 0},
      {{{"isRetrigger", true}, {"activeSignatureHelp", {{"activeSignature", 2.5}}}}, 0},
      {{{"isRetrigger", true}}, 0},
      {json("context"), 0},
  };
  for (const auto& c : cases) {
    const json params = with_context(c.context);
    EXPECT_EQ(protocol::active_signature_from_context(&params), c.expected) << c.context.dump();
  }
}

TEST(HoverRecords, MalformedSignatureHelpParamsShareOneError) {
  // In order: null params, no textDocument, a negative line, and a position without its character.
  // The navigation reader words such faults separately; this reader answers them with one message.
  const json cases[] = {nullptr,
                        {{"position", {{"line", 0}, {"character", 0}}}},
                        {{"textDocument", {{"uri", "file:///a.pl"}}}, {"position", {{"line", -1}, {"character", 0}}}},
                        {{"textDocument", {{"uri", "file:///a.pl"}}}, {"position", {{"line", 0}}}}};
  for (const json& params : cases) {
    const auto read = protocol::read_signature_help_params(&params);
    ASSERT_FALSE(read) << params.dump();
    EXPECT_EQ(read.error().code, -32602);
    // rfind with position 0 can match only at the start, so this is a prefix test. Whatever
    // follows the blank line is left open.
    EXPECT_EQ(read.error().message.rfind("Missing required parameters: textDocument.uri and position\n\n", 0), 0u);
  }
}

TEST(HoverRecords, SignatureJsonBySource) {
  using vandrel::ide::signature::SignatureHelp;
  using vandrel::ide::signature::SignatureSource;
  // The last two numbers are the active signature and the active parameter, here 0 and 1. A
  // builtin without documentation leaves that key out.
  SignatureHelp builtin{{"push ARRAY, LIST", std::nullopt, {"ARRAY", "LIST"}, SignatureSource::Builtin}, 0, 1};
  EXPECT_EQ(protocol::signature_help_to_json(builtin),
            json::parse(R"j({"activeParameter":1,"activeSignature":0,"signatures":[{"label":"push ARRAY, LIST",
                            "parameters":[{"label":"ARRAY"},{"label":"LIST"}]}]})j"));
  // The same missing documentation is written as null for a generic signature. The active
  // signature 3 goes out unchanged although the list holds a single entry.
  SignatureHelp generic{{"f(...)", std::nullopt, {}, SignatureSource::Generic}, 3, 2};
  // The raw string needs its j delimiter: the label's closing parenthesis is followed by a quote,
  // which would end a plain raw string there.
  EXPECT_EQ(protocol::signature_help_to_json(generic),
            json::parse(R"j({"activeParameter":2,"activeSignature":3,"signatures":[{"documentation":null,
                            "label":"f(...)","parameters":[]}]})j"));
  EXPECT_EQ(protocol::signature_help_to_json(std::nullopt), json(nullptr));
}

TEST(HoverRecords, TextDocumentContentUri) {
  // Absent params have their own message; params that are present but lack a string uri, an array
  // included, share the other one.
  EXPECT_EQ(protocol::read_text_document_content_uri(nullptr).error().message, "Missing params");
  const json not_string = {{"uri", 1}};
  EXPECT_EQ(protocol::read_text_document_content_uri(&not_string).error().message, "Missing or invalid URI");
  const json array = json::array();
  EXPECT_EQ(protocol::read_text_document_content_uri(&array).error().message, "Missing or invalid URI");
  const json ok = {{"uri", "perldoc://strict"}};
  EXPECT_EQ(protocol::read_text_document_content_uri(&ok).value(), "perldoc://strict");
}

} // namespace
