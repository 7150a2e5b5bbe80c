// The live traces: the receipt of what hover, pulled diagnostics, document
// symbols and semantic tokens answered, and the diagnostic explanation the
// diagnostics receipt carries.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <thread>

#include "lsp/decisions/live_provider_trace.hpp"
#include "lsp/protocol/diagnostic_explanation.hpp"
#include "lsp/protocol/provider_decision.hpp"
#include "lsp/server/provider_decisions.hpp"

namespace vandrel::lsp {
namespace {

using nlohmann::json;

// Wraps a parsed tree as a successful answer. Tests that need an answer held as raw text build it
// with JsonBox::from_text instead, so the two storage forms stay apart.
HandlerOutcome value(json v) { return HandlerOutcome::of(JsonBox(std::move(v))); }

// A diagnostic with nothing but code, severity and message: no range, source or data. Rows that
// need another shape, such as a numeric code or a missing one, spell out their JSON by hand.
json diag(const char* code, int severity, std::string message) {
  return {{"code", code}, {"severity", severity}, {"message", std::move(message)}};
}

// Builds each receipt straight from method and outcome, with no store involved, so only fields set
// before completion are checked here. StoredCompleted covers the ones read back through the store.
TEST(LiveProviderTrace, ShapeOfTheAnswer) {
  struct Row {
    const char* name;
    const char* method;
    HandlerOutcome outcome;
    const char* kind; // null: nothing recorded
    std::uint64_t count;
    const char* decision;
  };
  // A semantic token is five integers in the protocol, so the 23 pushed here make four whole
  // tokens and three left over. The expected count of 4 shows that the remainder is dropped, not
  // rounded up.
  json tokens = {{"data", json::array()}};
  for (int i = 0; i < 23; ++i) tokens["data"].push_back(i);
  json symbols = json::array();
  for (int i = 0; i < 12; ++i) symbols.push_back({{"name", "s"}});
  // In the recorded rows a count of zero goes with "fallback" and any other count with "acted".
  // Full tokens leave a receipt only when the request failed. For edit changes the array lengths
  // are added up: "a" gives 2, "b" gives 1, and "c", which is no array, gives nothing, so 3.
  const std::vector<Row> rows = {
      {"a null hover", "textDocument/hover", value(nullptr), "null", 0, "fallback"},
      {"a hover card", "textDocument/hover", value({{"contents", "x"}}), "object", 1, "acted"},
      {"twelve symbols", "textDocument/documentSymbol", value(symbols), "array", 12, "acted"},
      {"no symbols", "textDocument/documentSymbol", value(json::array()), "array", 0, "fallback"},
      {"range tokens", "textDocument/semanticTokens/range", value(tokens), "semantic_token_data", 4, "acted"},
      {"full tokens answered", "textDocument/semanticTokens/full", value(tokens), nullptr, 0, nullptr},
      {"full tokens failed", "textDocument/semanticTokens/full", HandlerOutcome::fail({-32603, "boom", {}}), "error",
       0, "fallback"},
      {"hover without an answer", "textDocument/hover", HandlerOutcome::none(), "none", 0, "fallback"},
      {"a scalar", "textDocument/hover", value("x"), "scalar", 1, "acted"},
      {"edit changes", "textDocument/hover",
       value({{"changes", {{"a", json::array({1, 2})}, {"b", json::array({3})}, {"c", 5}}}}),
       "workspace_edit_changes", 3, "acted"},
      {"an untraced method", "textDocument/definition", value(json::array({1})), nullptr, 0, nullptr},
      {"a method compared exactly", "textDocument/Hover", value(nullptr), nullptr, 0, nullptr},
  };
  for (const auto& row : rows) {
    const JsonBox r = live_provider_decision_receipt(row.method, row.outcome);
    // For these rows the box must be empty, so the loop moves on before anything dereferences it.
    // Their count and decision are placeholders that are not compared.
    if (!row.kind) {
      EXPECT_FALSE(r.has_value()) << row.name;
      continue;
    }
    // Fatal on purpose: the lines below dereference the box, which must not happen when it is
    // empty.
    ASSERT_TRUE(r.has_value()) << row.name;
    EXPECT_EQ((*r)["live_provider_result_kind"], row.kind) << row.name;
    EXPECT_EQ((*r)["live_provider_result_count"], row.count) << row.name;
    EXPECT_EQ((*r)["decision"], row.decision) << row.name;
    EXPECT_EQ((*r)["provider_action"], row.method) << row.name;
    // The same value is expected in every recorded row, failures included: seeing an answer go by
    // does not prove that source code backs it.
    EXPECT_EQ((*r)["source_backed_state"], "not_proven_by_dispatch_trace") << row.name;
  }
}

// The store is keyed by provider ("hover"), not by method name, and a new trace replaces the
// previous one under that key. The three hover traces below therefore have to be read one after
// the other, each before the next is recorded.
TEST(LiveProviderTrace, StoredCompleted) {
  ProviderDecisions store;
  record_live_provider_decision_trace(store, "textDocument/hover", value(nullptr));
  // Copied out of the store, so the checks that follow do not depend on what is recorded later.
  json r = *store.latest("hover");
  EXPECT_EQ(r["fallback"], "no_result");
  EXPECT_EQ(r["reason"], "no_result");
  EXPECT_EQ(r["schema_version"], "provider_decision.v1");
  EXPECT_EQ(r["claim_boundary"],
            "records live provider request shape only; compiler-fact trust remains gated by surface receipts");
  // With a real answer "fallback" becomes "none", while "fallback_state" names the live provider.
  // The two fields are distinct and both have to be kept up.
  record_live_provider_decision_trace(store, "textDocument/hover", value({{"contents", "card"}}));
  r = *store.latest("hover");
  EXPECT_EQ(r["decision"], "acted");
  EXPECT_EQ(r["reason"], "live_provider_result");
  EXPECT_EQ(r["fallback_state"], "live_provider");
  EXPECT_EQ(r["fallback"], "none");
  EXPECT_EQ(r["live_provider_result_count"], 1);

  record_live_provider_decision_trace(store, "textDocument/hover",
                                      HandlerOutcome::fail({-32801, "Document changed before request executed", {}}));
  r = *store.latest("hover");
  EXPECT_EQ(r["reason"], "provider_error");
  // Objects compare exactly, so the error carries code and message and no third key, although the
  // failure was built with three members.
  EXPECT_EQ(r["provider_error"], json({{"code", -32801}, {"message", "Document changed before request executed"}}));
  EXPECT_EQ(r["fallback"], "no_result");

  // A full-document token answer leaves the store as it was.
  record_live_provider_decision_trace(store, "textDocument/semanticTokens/full", value({{"data", {1, 2, 3, 4, 5}}}));
  // Range tokens are stored under "semantic_tokens", as the concurrent test shows. A successful
  // full answer must not create that key.
  EXPECT_EQ(store.keys(), std::vector<std::string>{"hover"});
  // Every stored receipt is a fixed point of the completion.
  const json stored = *store.latest("hover");
  // Completing a receipt twice must change nothing, so code that cannot tell whether a receipt was
  // already completed may complete it again.
  EXPECT_EQ(*protocol::normalize_provider_decision_receipt(JsonBox(stored)), stored);
}

// Reads run concurrently: each records its trace while others read the
// store; every stored receipt is whole.
TEST(LiveProviderTrace, ConcurrentRecordersAndReaders) {
  // Shared by all threads with no lock in the test, so the store has to do its own synchronising.
  ProviderDecisions store;
  const char* methods[] = {"textDocument/hover", "textDocument/diagnostic", "textDocument/semanticTokens/range"};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // The answer's shape alternates with i while the method rotates by three, so any six
        // consecutive rounds pair each method with both shapes. A provider thus also gets answers
        // that do not suit it, and must still store a whole receipt.
        const json answer = i % 2 ? json{{"items", json::array({diag("X", 1, "m")})}} : json{{"data", {1, 2, 3, 4, 5}}};
        record_live_provider_decision_trace(store, methods[(t + i) % 3], value(answer));
        // Listing the keys and reading one are separate calls, and another thread may replace the
        // receipt in between. A listed key must still give a receipt, and a completed one.
        for (const auto& key : store.keys()) EXPECT_TRUE(store.latest(key)->contains("schema_version"));
      }
    });
  // The threads hold references to the store and the method table, so they must end before either
  // goes out of scope, and before the final keys are read.
  for (auto& thread : threads) thread.join();
  // Which provider is recorded first depends on scheduling, so the expected list relies on keys()
  // returning sorted names.
  EXPECT_EQ(store.keys(), (std::vector<std::string>{"diagnostics", "hover", "semantic_tokens"}));
}

TEST(LiveProviderTrace, AnswerWrittenAsTextStaysText) {
  HandlerOutcome outcome = HandlerOutcome::of(JsonBox::from_text(R"({"contents":"x"})"));
  const JsonBox r = live_provider_decision_receipt("textDocument/hover", outcome);
  EXPECT_EQ((*r)["live_provider_result_kind"], "object");
  ASSERT_NE(outcome.value.text(), nullptr); // the box was not parsed in place
  EXPECT_EQ(*outcome.value.text(), R"({"contents":"x"})");
}

// An answer written as array text is counted without being parsed: the same
// kind and count as its parsed tree gives, whatever its strings hold.
TEST(LiveProviderTrace, ArrayTextCountsAsItsTree) {
  // Chosen to mislead a scan that merely counts commas or brackets: separators inside strings,
  // nested containers, escaped quotes and blank space. In the sixth text the first string is a"],
  // with its escaped quote, followed by an empty object and a nested array, so the count is 3. In
  // the last, the escaped backslash does not escape the closing quote, which leaves two strings.
  const std::vector<std::string> texts = {
      "[]", " [ ] ", "[1]", "[1,2,3]", R"([{"a":[1,2],"b":"x,]"}])", R"(["a\"],",{},[[]]])",
      R"([{"children":[{"name":"$a"},{"name":"$b"}],"name":"f"},{"children":[],"name":"g,h"}])", R"(["\\",","])",
  };
  for (const auto& text : texts) {
    const JsonBox from_text =
        live_provider_decision_receipt("textDocument/documentSymbol", HandlerOutcome::of(JsonBox::from_text(text)));
    // The parsed tree serves as the reference, so no count has to be written by hand for each
    // text.
    const JsonBox from_tree = live_provider_decision_receipt("textDocument/documentSymbol", value(json::parse(text)));
    EXPECT_EQ((*from_text)["live_provider_result_kind"], "array") << text;
    EXPECT_EQ((*from_text)["live_provider_result_count"], (*from_tree)["live_provider_result_count"]) << text;
    EXPECT_EQ((*from_text)["decision"], (*from_tree)["decision"]) << text;
  }
}

TEST(LiveProviderTrace, PulledDiagnostics) {
  const json document = {{"kind", "full"},
                         {"items", {diag("PL701", 1, "Module 'No::Such::Mod' not found. Searched @INC: lib, ., "
                                                     "local/lib/perl5. Add to lib path or install the module."),
                                    diag("PL100", 2, "x"), diag("PL101", 2, "y")}}};
  JsonBox r = live_provider_decision_receipt("textDocument/diagnostic", value(document));
  EXPECT_EQ((*r)["live_provider_result_kind"], "items");
  EXPECT_EQ((*r)["live_provider_result_count"], 3);
  EXPECT_EQ((*r)["diagnostic_explanation_schema"], "diagnostic_explanation.v1");
  EXPECT_EQ((*r)["diagnostic_explanation"]["diagnostic_count"], 3);
  // The second sentence depends on a PL701 being among the diagnostics. Without one, a general
  // sentence takes its place, as the ten plain diagnostics in DiagnosticExplanation show.
  EXPECT_EQ((*r)["user_message"],
            "Diagnostics returned 3 item(s). PL701 includes missing-module @INC lookup context so users can "
            "distinguish code issues from include-path setup.");
  // Refers into the tree held by r, so it must not be used once r is assigned again for the
  // workspace reports.
  const json& pl701 = (*r)["diagnostic_explanation"]["diagnostic_explanations"][0];
  EXPECT_EQ(pl701["trust_boundary"], "module_resolution");
  EXPECT_EQ(pl701["module_resolution"]["requested_module"], "No::Such::Mod");
  EXPECT_EQ(pl701["module_resolution"]["expected_relative_path"], "No/Such/Mod.pm");
  // The full stop before "Add" ends the list, yet the entry "." survives because a comma follows
  // it.
  EXPECT_EQ(pl701["module_resolution"]["reported_inc_paths"], json({"lib", ".", "local/lib/perl5"}));

  // A workspace report: the documents counted, their diagnostics explained.
  json d2 = json::array({diag("A", 1, "a"), diag("B", 1, "b")});
  json d5 = json::array();
  for (int i = 0; i < 5; ++i) d5.push_back(diag("C", 2, "c"));
  // Two different counts come out of this: the result count is the number of documents, 2, while
  // the explanation counts the diagnostics inside them, 2 + 5 = 7.
  r = live_provider_decision_receipt("workspace/diagnostic",
                                     value({{"items", {{{"uri", "u1"}, {"items", d2}}, {{"uri", "u2"}, {"items", d5}}}}}));
  EXPECT_EQ((*r)["live_provider_result_count"], 2);
  EXPECT_EQ((*r)["diagnostic_explanation"]["diagnostic_count"], 7);
  // Reports with empty items: the reports themselves are explained.
  r = live_provider_decision_receipt("workspace/diagnostic",
                                     value({{"items", {{{"uri", "u1"}, {"items", json::array()}}}}}));
  // One report gives a count of 1 even though it lists no diagnostics.
  EXPECT_EQ((*r)["diagnostic_explanation"]["diagnostic_count"], 1);
  EXPECT_EQ((*r)["diagnostic_explanation"]["diagnostic_explanations"][0]["summary"], "");
}

// The store builds a trace's receipt when it is read: what it gives back is
// the receipt of the answer as it was when recorded, whatever happens to
// the answer afterwards.
TEST(LiveProviderTrace, ReceiptReadLaterIsTheOneRecorded) {
  struct Row {
    const char* method;
    const char* provider;
    json answer;
  };
  json many = json::array();
  // Twelve diagnostics exceed the eight that get explained, so the comparison also covers a
  // shortened list. Every third one, from index 0, is a PL701 and brings module details with it.
  for (int i = 0; i < 12; ++i) many.push_back(diag(i % 3 ? "PL100" : "PL701", 2, "Module 'A::B' not found"));
  const std::vector<Row> rows = {
      {"textDocument/diagnostic", "diagnostics", {{"kind", "full"}, {"items", many}}},
      {"workspace/diagnostic", "diagnostics", {{"items", {{{"uri", "u"}, {"items", many}}}}}},
      {"textDocument/hover", "hover", {{"contents", "card"}}},
  };
  for (const auto& row : rows) {
    // A new store for each row, because two rows share the provider "diagnostics" and a receipt
    // left from the first could hide a missing second.
    ProviderDecisions store;
    HandlerOutcome outcome = value(row.answer);
    // Taken before the answer is overwritten, and completed, since the store hands back completed
    // receipts.
    const JsonBox expected = protocol::normalize_provider_decision_receipt(live_provider_decision_receipt(row.method, outcome));
    record_live_provider_decision_trace(store, row.method, outcome);
    *outcome.value = json{{"items", json::array()}};
    // By now the answer holds an empty item list. A store that merely pointed at the caller's tree
    // would report that instead of the recorded answer.
    EXPECT_EQ(*store.latest(row.provider), *expected) << row.method;
  }
  ProviderDecisions store;
  const HandlerOutcome failed = HandlerOutcome::fail({-32603, "boom", {}});
  record_live_provider_decision_trace(store, "textDocument/hover", failed);
  EXPECT_EQ((*store.latest("hover"))["provider_error"], json({{"code", -32603}, {"message", "boom"}}));

  // A store built with false ignores traces: recording is still a valid call, but no key appears.
  ProviderDecisions off(false);
  record_live_provider_decision_trace(off, "textDocument/hover", value({{"contents", "card"}}));
  EXPECT_TRUE(off.keys().empty());
}

TEST(DiagnosticExplanation, Cases) {
  using protocol::diagnostic_explanation_payload_from_diagnostics;
  auto none = diagnostic_explanation_payload_from_diagnostics("m", {});
  EXPECT_EQ(none.user_message, "Diagnostics returned no findings for this request.");
  EXPECT_EQ(none.payload["truncated_diagnostic_explanations"], 0);
  EXPECT_FALSE(none.dynamic_boundary);

  // All ten are counted, the first limit being on explanations: eight are written out and 10 - 8 =
  // 2 are reported as truncated.
  std::vector<json> ten(10, diag("X", 2, "plain"));
  auto many = diagnostic_explanation_payload_from_diagnostics("m", ten);
  EXPECT_EQ(many.payload["diagnostic_count"], 10);
  EXPECT_EQ(many.payload["diagnostic_explanations"].size(), 8u);
  EXPECT_EQ(many.payload["truncated_diagnostic_explanations"], 2);
  EXPECT_EQ(many.user_message, "Diagnostics returned 10 item(s). This receipt explains the returned diagnostics "
                               "without changing suppression or severity.");

  struct Row {
    const char* name;
    json diagnostic;
    const char* boundary;
    json code; // null: no code key
    const char* severity;
  };
  // Phrases in the message choose the boundary, whatever their case, and "ambiguous" wins over
  // "stale" when both occur. Severities 2, 3 and 4 map to names; 0, -1 and text become "unknown".
  // An integer code turns into text, a fractional one is passed over for data.code, and input that
  // is not an object still yields an item.
  const std::vector<Row> rows = {
      {"capital DYNAMIC BOUNDARY", diag("X", 2, "At a DYNAMIC BOUNDARY"), "dynamic_boundary", "X", "warning"},
      {"ambiguous before stale", diag("X", 3, "stale and ambiguous"), "ambiguous_evidence", "X", "information"},
      {"generated", diag("X", 4, "a generated sub"), "generated_or_not_source_backed", "X", "hint"},
      {"an integer code", {{"code", 42}, {"severity", 0}, {"message", "m"}}, "conservative_diagnostic", "42", "unknown"},
      {"a fraction falls back to data.code", {{"code", 1.5}, {"data", {{"code", "D"}}}, {"severity", -1}},
       "conservative_diagnostic", "D", "unknown"},
      {"a severity given as text", {{"severity", "error"}, {"message", "low confidence here"}}, "low_confidence",
       nullptr, "unknown"},
      {"not an object", json(7), "conservative_diagnostic", nullptr, "unknown"},
  };
  for (const auto& row : rows) {
    auto out = diagnostic_explanation_payload_from_diagnostics("m", std::vector<json>{row.diagnostic});
    const json& item = out.payload["diagnostic_explanations"][0];
    EXPECT_EQ(item["trust_boundary"], row.boundary) << row.name;
    EXPECT_EQ(item["severity"], row.severity) << row.name;
    // Without a usable code the key is left out altogether, not written as null.
    if (row.code.is_null()) EXPECT_FALSE(item.contains("code")) << row.name;
    else EXPECT_EQ(item["code"], row.code) << row.name;
  }
  // The flag is given twice, in the returned struct and in the payload, and the two must agree.
  auto dynamic = diagnostic_explanation_payload_from_diagnostics("m", std::vector<json>{rows[0].diagnostic});
  EXPECT_TRUE(dynamic.dynamic_boundary);
  EXPECT_TRUE(dynamic.payload["dynamic_boundary_detected"]);

  // Summary: the first line without its CR, cut to 200 characters.
  auto crlf = diagnostic_explanation_payload_from_diagnostics("m", std::vector<json>{diag("X", 1, "first\r\nsecond")});
  EXPECT_EQ(crlf.payload["diagnostic_explanations"][0]["summary"], "first");
  std::string wide;
  for (int i = 0; i < 300; ++i) wide += "\xc3\xa9"; // é
  auto cut = diagnostic_explanation_payload_from_diagnostics("m", std::vector<json>{diag("X", 1, wide)});
  // Each é takes two bytes in UTF-8, so 200 characters are 400 bytes. Cutting at 200 bytes would
  // keep only 100 of them.
  EXPECT_EQ(cut.payload["diagnostic_explanations"][0]["summary"], wide.substr(0, 400));

  // Search paths: dash lines first (at most eight), else the comma list.
  std::string dashes = "Module 'Foo::Bar' not found:\n";
  // Nine paths, one more than the limit, so /p9 is the one left out. The indent and dash are
  // stripped from those kept.
  for (int i = 1; i <= 9; ++i) dashes += "   - /p" + std::to_string(i) + "\n";
  auto listed = diagnostic_explanation_payload_from_diagnostics("m", std::vector<json>{diag("PL701", 1, dashes)});
  const json& mr = listed.payload["diagnostic_explanations"][0]["module_resolution"];
  EXPECT_EQ(mr["reported_inc_paths"].size(), 8u);
  EXPECT_EQ(mr["reported_inc_paths"][0], "/p1");
  EXPECT_EQ(mr["expected_relative_path"], "Foo/Bar.pm");
  auto unclosed =
      diagnostic_explanation_payload_from_diagnostics("m", std::vector<json>{diag("PL701", 1, "Module 'Foo::Bar")});
  // The name is taken from between two quotes; with the closing one absent there is no name, and
  // the remaining text is not used as a guess.
  EXPECT_TRUE(unclosed.payload["diagnostic_explanations"][0]["module_resolution"]["requested_module"].is_null());
  // The blank entry between two commas is dropped, /b loses its trailing space, and /c is not a
  // path here because it comes after the full stop that ends the list.
  auto commas = diagnostic_explanation_payload_from_diagnostics(
      "m", std::vector<json>{diag("PL701", 1, "Module 'A' not found. Searched @INC: /a, , /b . Add more, /c")});
  EXPECT_EQ(commas.payload["diagnostic_explanations"][0]["module_resolution"]["reported_inc_paths"],
            json({"/a", "/b"}));
}

} // namespace
} // namespace vandrel::lsp
