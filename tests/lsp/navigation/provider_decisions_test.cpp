// Provider-decision receipts: the completion every stored receipt gets, and
// the latest receipt the navigation requests leave per provider (definition,
// references, type definition), replaced by the next request's.
#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "lsp/protocol/provider_decision.hpp"
#include "lsp/server/lsp_server.hpp"
#include "nav_messages.hpp"
#include "lsp/server/provider_decisions.hpp"

namespace vandrel::lsp {
namespace {

using nlohmann::json;

// Each row's input goes through the normaliser, and the expected receipt is layered: the defaults,
// then the row's own keys, then the keys in `added`. A row therefore spells out just what differs
// from the defaults.
TEST(ProviderDecisionReceipt, Normalisation) {
  struct Row {
    const char* name;
    json in;
    json added; // the keys the normalisation adds, with their values
  };
  // Filled in when the input lacks the key. An empty object comes out with these six keys plus
  // `fallback`, `source_backed` and `dynamic_boundary`, nine in total.
  const json defaults = {{"schema_version", "provider_decision.v1"}, {"decision", "fallback"},
                         {"reason", "unknown"},                      {"fact_source", "provider_runtime"},
                         {"confidence", "low"},                      {"freshness", "unknown"}};
  // The rows pin how `fallback` is derived when it is absent. A non-null `fallback_state` is
  // looked at first: `live_provider` gives `none`, `legacy_provider` gives itself, and the unknown
  // `stale` gives `no_result` even though the decision is `acted`. With no state, or a null one,
  // the decision settles it: `acted` gives `none`, `blocked` gives `no_edit`, and the default
  // decision `fallback` gives `no_result`.
  const std::vector<Row> rows = {
      {"empty object", json::object(),
       {{"fallback", "no_result"}, {"source_backed", false}, {"dynamic_boundary", false}}},
      {"acted alone", {{"decision", "acted"}}, {{"fallback", "none"}}},
      {"live provider state", {{"decision", "acted"}, {"fallback_state", "live_provider"}}, {{"fallback", "none"}}},
      {"an unknown state wins over the decision", {{"decision", "acted"}, {"fallback_state", "stale"}},
       {{"fallback", "no_result"}}},
      {"a null state defers to the decision", {{"decision", "blocked"}, {"fallback_state", nullptr}},
       {{"fallback", "no_edit"}}},
      {"legacy provider", {{"fallback_state", "legacy_provider"}}, {{"fallback", "legacy_provider"}}},
      {"a compiler fact is source-backed", {{"fact_source", "compiler_fact"}},
       {{"source_backed", true}, {"dynamic_boundary", false}}},
      {"a framework adapter is not", {{"fact_source", "framework_adapter"}}, {{"source_backed", false}}},
      {"a dynamic-boundary reason", {{"reason", "dynamic_boundary"}}, {{"dynamic_boundary", true}}},
      {"a dynamic-boundary source", {{"fact_source", "dynamic_boundary"}},
       {{"dynamic_boundary", true}, {"source_backed", false}}},
      {"present keys stay", {{"fallback", "anything"}, {"confidence", nullptr}, {"source_backed", "yes"}},
       {{"fallback", "anything"}, {"confidence", nullptr}, {"source_backed", "yes"}}},
  };
  for (const auto& row : rows) {
    const JsonBox out = protocol::normalize_provider_decision_receipt(JsonBox(row.in));
    ASSERT_TRUE(out.has_value()) << row.name;
    json expected = defaults;
    // The input has to be laid over the defaults, not under them: in the last row a null
    // `confidence` replaces `low`, because a key that is present with null still counts as
    // present.
    for (const auto& [k, v] : row.in.items()) expected[k] = v;
    for (const auto& [k, v] : row.added.items()) expected[k] = v;
    for (const auto& [k, v] : expected.items()) EXPECT_EQ((*out)[k], v) << row.name << " key " << k;
    // The size check catches keys the loop above can't see, since that loop visits expected keys
    // alone. The three derived keys are in the output even when a row doesn't list them, so each
    // one missing from `expected` adds one. For "acted alone", six defaults and `fallback` make 7,
    // and the two unlisted flags make 9.
    EXPECT_EQ(out->size(), expected.size() + (expected.contains("fallback") ? 0 : 1) +
                               (expected.contains("source_backed") ? 0 : 1) +
                               (expected.contains("dynamic_boundary") ? 0 : 1))
        << row.name << ": " << out->dump();
  }
  // Input that is not an object comes back unchanged, with no defaults added.
  EXPECT_EQ(*protocol::normalize_provider_decision_receipt(JsonBox(json::array({1}))), json::array({1}));
  ProviderDecisions store;
  // The store refuses a receipt that is not an object, so the provider still has no latest entry
  // afterwards.
  store.record("x", JsonBox(json("not an object")));
  EXPECT_FALSE(store.latest("x").has_value());
}

// Each of `expected`'s fields, by name, in the receipt (null: present as null
// or absent).
void expect_fields(const json& receipt, const json& expected) {
  // The `contains` test comes first because the receipt is const, and indexing a const json object
  // with a missing key is undefined. Receipt keys that `expected` doesn't name are not compared.
  for (const auto& [key, value] : expected.items())
    EXPECT_EQ(receipt.contains(key) ? receipt[key] : json(), value) << key;
}

// The document both navigation tests open first, and the one `receipt_at` points to when no other
// URI is passed.
constexpr const char* kReceiptUri = "file:///w/receipts.pl";

// Returns a server that has been through the handshake, `initialize` and then `initialized`, so
// that a test can open documents at once. The environment variable is cleared first, before the
// server is built, so a value inherited from the shell can't change what the tests see.
std::shared_ptr<LspServer> receipt_server() {
  ::unsetenv("LSP_TEST_FALLBACKS");
  auto s = std::make_shared<LspServer>(RuntimeTuning{}, closed_outbound_sender(), std::nullopt);
  s->handle_request(nav_messages::request(0, "initialize", json{{"capabilities", json::object()}}));
  // The missing id makes this a notification, while `initialize` above carries id 0.
  s->handle_request(nav_messages::request(std::nullopt, "initialized", std::nullopt));
  return s;
}

// The default version 3 is part of the tests: the requests that count as older send versions 2 and
// 1, and one receipt is expected to report a current document version of 3.
void receipt_open(LspServer& s, const std::string& uri, const std::string& text, int version = 3) {
  s.handle_request(nav_messages::request(
      std::nullopt, "textDocument/didOpen",
      json{{"textDocument", {{"uri", uri}, {"languageId", "perl"}, {"version", version}, {"text", text}}}}));
}

// Lines and characters count from zero, as in the protocol. No document version is set here; tests
// that need an outdated request add it to the returned object.
json receipt_at(std::uint32_t line, std::uint32_t character, const std::string& uri = kReceiptUri) {
  return {{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}};
}

// Gives JSON null when the provider has no receipt yet. The result is a copy, so it keeps its
// values after a later request replaces the stored receipt.
json latest(const LspServer& s, const char* provider) {
  const JsonBox r = s.provider_decisions->latest(provider);
  return r ? *r : json();
}

// The order of the requests matters, because a provider's slot holds just its latest receipt and
// each check reads what the previous requests left there.
TEST(ProviderDecisionReceipt, DefinitionAndReferences) {
  auto s = receipt_server();
  // The positions used below fall on this text: (1,1) is inside the call `foo()`, (0,12) is the
  // closing brace of the sub, and (3,7) is the `x` of `$x` in the print statement.
  receipt_open(*s, kReceiptUri, "sub foo { 1 }\nfoo();\nmy $x = 1;\nprint $x;\n");
  // No params: no receipt.
  s->handle_request(nav_messages::request(1, "textDocument/definition", std::nullopt));
  EXPECT_TRUE(latest(*s, "goto_definition").is_null());

  s->handle_request(nav_messages::request(2, "textDocument/definition", receipt_at(1, 1)));
  json r = latest(*s, "goto_definition");
  // `include_declaration` belongs to references requests, so a definition receipt may hold null
  // there or leave it out. `source_backed` stays false even though the request was answered with a
  // result.
  expect_fields(r, {{"provider", "goto_definition"},
                    {"provider_action", "textDocument/definition"},
                    {"decision", "acted"},
                    {"reason", "live_provider_result"},
                    {"fallback_state", "live_provider"},
                    {"fallback", "none"},
                    {"uri", kReceiptUri},
                    {"line", 1},
                    {"character", 1},
                    {"include_declaration", nullptr},
                    {"result_count", 1},
                    {"fact_source", "navigation_provider"},
                    {"source_backed", false},
                    {"source_backed_state", "not_proven_by_provider_trace"},
                    {"schema_version", "provider_decision.v1"},
                    {"claim_boundary", "records existing navigation response only; no broader live navigation cutover"}});

  // The next request replaces it; an older version's error records nothing.
  s->handle_request(nav_messages::request(3, "textDocument/definition", receipt_at(0, 12)));
  // The closing brace names nothing, so the receipt of the successful request is replaced by one
  // with zero results.
  EXPECT_EQ(latest(*s, "goto_definition")["result_count"], 0);
  EXPECT_EQ(latest(*s, "goto_definition")["decision"], "fallback");
  EXPECT_EQ(latest(*s, "goto_definition")["fallback"], "no_result");
  // The same position that gave one result earlier, now sent with version 2 against the open
  // version 3. If this request left a receipt with its result, the count would go back to 1; the
  // count staying 0 shows that the slot was not touched.
  json older = receipt_at(1, 1);
  older["textDocument"]["version"] = 2;
  s->handle_request(nav_messages::request(4, "textDocument/definition", older));
  EXPECT_EQ(latest(*s, "goto_definition")["result_count"], 0);

  json refs = receipt_at(3, 7);
  refs["context"] = {{"includeDeclaration", false}};
  s->handle_request(nav_messages::request(5, "textDocument/references", refs));
  r = latest(*s, "references");
  // The index and text counts are both 0, so the single result comes from the tier named in
  // `answering_tier`.
  expect_fields(r, {{"provider_action", "textDocument/references"},
                    {"decision", "acted"},
                    {"result_count", 1},
                    {"include_declaration", false},
                    {"answering_tier", "semantic_analyzer"},
                    {"source_backed_state", "semantic_analyzer_fallback"},
                    {"fallback_state", "legacy_provider"},
                    {"source_backed", false},
                    {"index_result_count", 0},
                    {"text_result_count", 0}});
  // The latency differs from run to run, so its type is checked and not its value.
  EXPECT_TRUE(r["latency_us"].is_number_unsigned());
  EXPECT_EQ(r["claim_boundary"], "records existing references response only; no broader live references cutover");
  // A document that is not open: the empty tier, still recorded.
  s->handle_request(nav_messages::request(6, "textDocument/references", receipt_at(0, 0, "file:///w/closed.pl")));
  r = latest(*s, "references");
  EXPECT_EQ(r["answering_tier"], "empty");
  EXPECT_EQ(r["source_backed_state"], "no_references_result");
  EXPECT_EQ(r["index_state"], "none");
  // This request had no `context`, and the receipt shows the value assumed in that case:
  // declarations are included.
  EXPECT_EQ(r["include_declaration"], true);
}

// Several documents are opened once, then one request per row asks for the type at a different
// place in the first document. The rows cover one declaration, a dynamic boundary, two competing
// declarations, a declaration in an unsearched document, no type at all and an outdated request.
TEST(ProviderDecisionReceipt, TypeDefinitionOutcomes) {
  auto s = receipt_server();
  const std::string widget = "file:///w/Widget.pm";
  const std::string twin = "file:///w/Twin.pm";
  const std::string big = "file:///w/Big.pm";
  receipt_open(*s, kReceiptUri,
               "my $w = My::Widget->new;\nmy $o = bless {}, $class;\nmy $t = Twin::Thing->new;\n"
               "my $b = Big::Module->new;\nmy $n = nothing();\n");
  receipt_open(*s, widget, "package My::Widget;\nsub new { bless {}, shift }\n1;\n");
  receipt_open(*s, twin, "package Twin::Thing;\n1;\n");
  // A second document declaring the same package gives two candidates, which the receipt reports
  // as an ambiguous identity instead of picking one.
  receipt_open(*s, "file:///w/Twin2.pm", "package Twin::Thing;\n1;\n");
  // A NUL among the first bytes keeps a document out of the search.
  std::string binary = "package Big::Module;\n";
  // Appended as a single char, because a NUL inside a string literal would end the text when it is
  // converted to `std::string`.
  binary += '\0';
  binary += "\n1;\n";
  receipt_open(*s, big, binary);

  const std::string claim =
      "records existing type-definition safe subset only; direct package/class identifiers and constructor "
      "receivers may resolve to open-document package definitions while variable receivers, chained method "
      "results, function-call results, missing package definitions, generated/no-source facts, unscannable "
      "documents, dynamic boundaries, stale facts, low-confidence facts, and ambiguous identities remain fallback or "
      "blocked";
  struct Row {
    const char* name;
    json params;
    json expected; // keys of the receipt
    // Keys that must be missing altogether; unlike in `expect_fields`, a null value would fail
    // here.
    std::vector<const char*> absent;
  };
  // The same position as the first row, which succeeds. The version alone, 1 against the open 3,
  // turns the outcome into `blocked`.
  json stale = receipt_at(0, 9);
  stale["textDocument"]["version"] = 1;
  // `fallback` and `blocked` are distinct outcomes. Big::Module is declared in an open document
  // that is not searched, which gives `blocked`, while `nothing()` names no type and gives
  // `fallback` with a missing fact.
  const std::vector<Row> rows = {
      {"one package declaration", receipt_at(0, 9),
       {{"decision", "acted"}, {"reason", "source_backed_high_confidence"}, {"result_count", 1},
        {"live_provider_result_count", 1}, {"fact_source", "parser_syntax"}, {"confidence", "high"},
        {"freshness", "fresh"}, {"source_backed", true}, {"source_backed_state", "open_document_type_definition"},
        {"fallback", "none"}, {"fallback_state", "none"}, {"dynamic_boundary", false},
        {"trace_only_no_live_behavior_change", true}, {"claim_boundary", claim}, {"line", 0}, {"character", 9}},
       {"blocker", "request_version"}},
      {"a blessed variable", receipt_at(1, 18),
       {{"decision", "fallback"}, {"reason", "dynamic_boundary"}, {"blocker", "dynamic_boundary"},
        {"source_backed_state", "dynamic_type_definition_boundary"}, {"fact_source", "dynamic_boundary"},
        {"fallback", "no_result"}, {"dynamic_boundary", true}, {"result_count", 0}, {"confidence", "low"}},
       {"request_version"}},
      {"two declarations", receipt_at(2, 9),
       {{"decision", "fallback"}, {"reason", "ambiguous_low_confidence_candidates"}, {"blocker", "ambiguous_identity"},
        {"ambiguous_candidate_count", 2}, {"source_backed_state", "ambiguous_type_definition_identity"},
        {"trace_only_no_live_behavior_change", false}, {"fact_source", "parser_syntax"}},
       {}},
      {"declared only in a document not searched", receipt_at(3, 9),
       {{"decision", "blocked"}, {"reason", "unsupported"}, {"blocker", "unsupported_fact_class"},
        {"source_backed_state", "unscannable_type_definition_source"}, {"fallback", "no_result"}},
       {}},
      {"no type named", receipt_at(4, 9),
       {{"decision", "fallback"}, {"reason", "missing_fact"}, {"blocker", "missing_fact"},
        {"source_backed_state", "type_definition_not_proven"}, {"fact_source", "fallback"},
        {"trace_only_no_live_behavior_change", true}},
       {}},
      {"an older client version", stale,
       {{"decision", "blocked"}, {"reason", "stale_fact"}, {"blocker", "stale_fact"}, {"freshness", "stale"},
        {"fallback", "refresh_workspace_facts"}, {"fact_source", "request_version"}, {"request_version", 1},
        {"current_document_version", 3}, {"trace_only_no_live_behavior_change", false}},
       {}},
  };
  // Incremented before use, so the six rows send ids 11 to 16.
  std::int64_t id = 10;
  for (const auto& row : rows) {
    s->handle_request(nav_messages::request(++id, "textDocument/typeDefinition", row.params));
    // The rows share one server, so this reads the receipt the row's own request has just put in
    // place of the previous row's.
    const json r = latest(*s, "type_definition");
    EXPECT_EQ(r["provider"], "type_definition") << row.name;
    EXPECT_EQ(r["provider_action"], "textDocument/typeDefinition") << row.name;
    EXPECT_EQ(r["uri"], kReceiptUri) << row.name;
    for (const auto& [k, v] : row.expected.items()) EXPECT_EQ(r[k], v) << row.name << " key " << k;
    for (const char* k : row.absent) EXPECT_FALSE(r.contains(k)) << row.name << " key " << k;
  }
}

} // namespace
} // namespace vandrel::lsp
