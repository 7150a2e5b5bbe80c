// The semantic-token and inlay-hint records on the wire: the flat "data"
// text, the decision records' keys, the resolve's rules.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "lsp/protocol/inlay_hints.hpp"
#include "lsp/protocol/semantic_tokens.hpp"

namespace vandrel::lsp {
namespace {

using nlohmann::json;

// Compares the JSON written for semantic tokens and inlay hints with literal values. The first
// test passes token rows to the result writer, then one acting and one fallback decision to the
// trace writer. The second runs a table of hints through resolve_inlay_hint, with a local lookup
// supplying jump targets, and then feeds results and odd inputs back in to show what is left alone
// and what is refused.
TEST(SemanticTokenRecords, DataAndDecisionRecords) {
  EXPECT_EQ(*protocol::semantic_tokens_result({{0, 4, 3, 7, 3}, {1, 0, 1, 17, 0}}),
            json::parse(R"({"data":[0,4,3,7,3,1,0,1,17,0]})"));
  // No tokens still gives an object with an empty array, not null.
  EXPECT_EQ(*protocol::semantic_tokens_result({}), json::parse(R"({"data":[]})"));

  // The first field is an optional, and zero counts as present: presence, not the number, selects
  // "acted" and its 20 keys.
  const json acted = protocol::semantic_tokens_trace_record({std::size_t{0}, "", "", 3});
  EXPECT_EQ(acted.size(), 20u);
  EXPECT_EQ(acted["decision"], "acted");
  EXPECT_EQ(acted["compiler_token_class"], "subroutine_declaration");
  EXPECT_EQ(acted["live_token_match_count"], 1);
  EXPECT_EQ(acted["live_provider_result_count"], 3);
  // An empty first field selects the fallback form. The next two strings become reason and
  // user_message, and live_token_type is left out rather than written as null.
  const json fallback = protocol::semantic_tokens_trace_record({std::nullopt, "no_ast_available", "m", 0});
  EXPECT_EQ(fallback.size(), 18u);
  EXPECT_EQ(fallback["reason"], "no_ast_available");
  EXPECT_EQ(fallback["user_message"], "m");
  EXPECT_EQ(fallback["fact_source"], "parser_syntax");
  EXPECT_FALSE(fallback.contains("live_token_type"));
}

TEST(InlayHintResolve, TooltipAndJump) {
  // Knows a single pair, "add" in a.pl, and answers nullopt for the rest, so the "sub" row below
  // keeps its plain label.
  const auto target = [](const std::string& uri, const std::string& function) -> std::optional<base::WireRange> {
    if (uri == "file:///a.pl" && function == "add") return base::WireRange{{0, 4}, {0, 7}};
    return std::nullopt;
  };
  const json parameter = json::parse(R"({"label":"x:","kind":2,"data":{"functionName":"add","uri":"file:///a.pl"}})");
  struct Case {
    const char* name;
    json hint;
    bool label_location;
    json expected_label;
    const char* tooltip;
  };
  const Case cases[] = {
      {"jump", parameter, true,
       json::parse(R"([{"value":"x:","location":{"uri":"file:///a.pl","range":{"start":{"line":0,"character":4},"end":{"line":0,"character":7}}}}])"),
       "add() \xE2\x80\x94 parameter: x"},
      {"client without label.location", parameter, false, "x:", "add() \xE2\x80\x94 parameter: x"},
      {"target not found", json::parse(R"({"label":"y:","kind":2,"data":{"function":"sub","uri":"file:///a.pl"}})"), true,
       "y:", "sub() \xE2\x80\x94 parameter: y"},
      {"type hints never jump", json::parse(R"({"label":": Num","kind":1,"data":{"functionName":"add","uri":"file:///a.pl"}})"),
       true, ": Num", "Numeric value"},
      {"a tooltip kept", json::parse(R"({"label":"x:","kind":2,"tooltip":"mine"})"), true, "x:", "mine"},
  };
  for (const auto& c : cases) {
    const auto resolved = resolve_inlay_hint(&c.hint, c.label_location, target);
    ASSERT_TRUE(resolved.has_value()) << c.name;
    EXPECT_EQ(resolved.value()["label"], c.expected_label) << c.name;
    EXPECT_EQ(resolved.value()["tooltip"], c.tooltip) << c.name;
    EXPECT_FALSE(resolved.value().contains("labelDetails")) << c.name;
  }
  // Resolved once: a second resolve changes nothing.
  const json once = resolve_inlay_hint(&parameter, true, target).value();
  EXPECT_EQ(resolve_inlay_hint(&once, true, target).value(), once);
  // With a tooltip and labelDetails already present there is nothing to fill in, so the hint comes
  // back equal.
  const json details = json::parse(R"({"label":"x:","tooltip":"t","labelDetails":{"detail":"d"}})");
  EXPECT_EQ(resolve_inlay_hint(&details, true, target).value(), details);
  // A value that is not an object is handed back as it is; JSON null and a null pointer are the
  // inputs refused below.
  const json text = "not a hint";
  EXPECT_EQ(resolve_inlay_hint(&text, true, target).value(), text);
  const json null = nullptr;
  const auto missing = resolve_inlay_hint(&null, true, target);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code, -32602);
  EXPECT_EQ(missing.error().message, "Missing inlay hint parameter");
  EXPECT_FALSE(resolve_inlay_hint(nullptr, true, target).has_value());
}

} // namespace
} // namespace vandrel::lsp
