// The decision vocabularies, the explanation of a provider's decision and
// the payload a user pastes into a problem report.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "lsp/protocol/provider_decision.hpp"

namespace vandrel::lsp::protocol {
namespace {

using nlohmann::json;

// Checks the provider decision code in three stages: the words it uses, the explanation built from
// them, and the payload copied from a receipt. Each provider has a fixed profile that
// default_provider_decision_explanation turns into an explanation. with_request_receipt then
// attaches what was recorded for one request, without letting it override the profile. The result
// is written either as text for a reader or as JSON. The payload takes its own path through
// to_json, which cuts the receipt down, while the explanation's JSON keeps the receipt's location
// fields.
TEST(ProviderDecisionVocabulary, WireNamesAndLabels) {
  // Every provider wire name reads back; nothing else does.
  const char* providers[] = {"completion", "goto_definition", "type_definition", "references", "hover",
                             "diagnostics", "rename", "safe_delete", "workspace_symbols", "document_symbols",
                             "semantic_tokens", "module_resolution", "dap_module_paths", "perl_subprocess",
                             "workspace_trust_report", "unknown"};
  // The bound comes from the array, so a provider added to the vocabulary is covered here only
  // once its name is in the list.
  for (std::size_t i = 0; i < std::size(providers); ++i) {
    const auto read = read_provider_decision_provider(providers[i]);
    // A failed read has to stop the test here, because the next lines dereference the optional.
    ASSERT_TRUE(read) << providers[i];
    // The position in the list must equal the enumerator's numeric value: "hover" is at index 4,
    // so it must read back as value 4. Reordering the enum or inserting into its middle means
    // changing the list in the same way.
    EXPECT_EQ(static_cast<std::size_t>(*read), i);
    EXPECT_EQ(wire_name(*read), providers[i]);
  }
  for (const char* bad : {"Hover", "nope", "", " hover", "hover "})
    EXPECT_FALSE(read_provider_decision_provider(bad)) << bad;

  EXPECT_EQ(label(ProviderDecisionProvider::Unknown), "Provider");
  EXPECT_EQ(label(ProviderDecisionProvider::DapModulePaths), "DAP module paths");
  EXPECT_EQ(label(ProviderDecisionOutcome::Shadowed), "stayed shadow-only");
  // Unlike the other labels, a reason is a whole sentence with its own full stop; the explanation
  // prints it as its second line.
  EXPECT_EQ(label(ProviderDecisionReason::SourceBackedHighConfidence),
            "vandrel had a fresh, source-backed, high-confidence fact.");
  EXPECT_EQ(label(ProviderFactSource::LegacyWorkspace), "legacy workspace index");
  EXPECT_EQ(label(ProviderFreshness::NotApplicable), "not applicable");
  EXPECT_EQ(wire_name(ProviderFallback::RequireConfirmation), "require_confirmation");
  EXPECT_EQ(label(ProviderFallback::RequireConfirmation), "requires confirmation");
  EXPECT_EQ(label(ProviderFallback::None), "");
}

// The text is compared whole, so the wording, the line order and the missing newline at the end
// are all fixed. The Receipt and Scenario lines appear for the two profiles that carry them and
// are left out for Unknown.
TEST(ProviderDecisionExplanation, Text) {
  struct Row {
    const char* name;
    ProviderDecisionProvider provider;
    json receipt; // null: none
    const char* text;
  };
  const std::vector<Row> rows = {
      {"unknown: six lines ending in the fallback", ProviderDecisionProvider::Unknown, nullptr,
       "Provider used fallback.\nNo usable fact was available for this request.\nFact source: unknown.\n"
       "Confidence: low. Freshness: unknown.\nDynamic boundary: no.\nFallback: no result."},
      {"completion's profile", ProviderDecisionProvider::Completion, nullptr,
       "Completion used fallback.\nProvider policy selected a conservative fallback path.\nFact source: compiler "
       "facts.\nConfidence: high. Freshness: fresh.\nDynamic boundary: no.\nFallback: legacy provider.\nReceipt: "
       "docs/project/status/provider_confidence_matrix.md#completion.\nScenario: "
       "ux_scenario_28_mojolicious_completion_ranking."},
      {"no fallback line when it answers", ProviderDecisionProvider::GotoDefinition, nullptr,
       "Goto definition answered.\nvandrel had a fresh, source-backed, high-confidence fact.\nFact source: compiler "
       "facts.\nConfidence: high. Freshness: fresh.\nDynamic boundary: no.\nReceipt: "
       "docs/project/status/provider_cutover.md#navigation-live-quality-dashboard.\nScenario: "
       "ux_scenario_30_mojolicious_navigation_quality."},
      {"a receipt's user message, verbatim", ProviderDecisionProvider::Unknown, {{"user_message", "two items"}},
       "Provider used fallback.\nNo usable fact was available for this request.\nFact source: unknown.\n"
       "Confidence: low. Freshness: unknown.\nDynamic boundary: no.\nFallback: no result.\nRequest detail: two items"},
      {"a non-string user message adds nothing", ProviderDecisionProvider::Unknown, {{"user_message", 3}},
       "Provider used fallback.\nNo usable fact was available for this request.\nFact source: unknown.\n"
       "Confidence: low. Freshness: unknown.\nDynamic boundary: no.\nFallback: no result."},
  };
  for (const auto& row : rows) {
    auto e = default_provider_decision_explanation(row.provider);
    // The receipt is attached by consuming the explanation, hence the move. A row with a null
    // receipt skips this, so it checks the profile's text alone.
    if (!row.receipt.is_null()) e = std::move(e).with_request_receipt(JsonBox(row.receipt));
    EXPECT_EQ(format_provider_decision_explanation(e), row.text) << row.name;
  }
  // The profile decides; the receipt is evidence only.
  auto hover = default_provider_decision_explanation(ProviderDecisionProvider::Hover)
                   .with_request_receipt(JsonBox(json{{"decision", "acted"}}));
  // The attached receipt says "acted", yet the decision stays the one in hover's profile.
  EXPECT_EQ(hover.decision, ProviderDecisionOutcome::Fallback);
  // The receipt passed in held only a decision, so this field was filled in when it was attached.
  EXPECT_EQ((*hover.request_receipt)["fallback"], "none");
}

TEST(ProviderDecisionExplanation, JsonAndPayload) {
  auto e = default_provider_decision_explanation(ProviderDecisionProvider::Unknown)
               .with_request_receipt(JsonBox(json::object()));
  const json written = to_json(e);
  // The explanation's JSON leaves out keys that have no value, whereas the payload below writes
  // them as null.
  EXPECT_FALSE(written.contains("receipt_id"));
  EXPECT_FALSE(written.contains("scenario"));
  EXPECT_FALSE(written.contains("copyable_payload"));
  // An empty receipt comes back with nine fields filled in. Its fact_source is "provider_runtime"
  // although the Unknown explanation reads "Fact source: unknown."
  EXPECT_EQ(written["request_receipt"],
            json::parse(R"({"confidence":"low","decision":"fallback","dynamic_boundary":false,)"
                        R"("fact_source":"provider_runtime","fallback":"no_result","freshness":"unknown",)"
                        R"("reason":"unknown","schema_version":"provider_decision.v1","source_backed":false})"));

  ProviderDecisionCopyablePayload p;
  p.vandrel_version = "9.9";
  // Only the middle member, the line, is set. The JSON must still hold all three keys, with null
  // for the two that are absent.
  p.request_position = ProviderDecisionRequestPosition{std::nullopt, 3, std::nullopt};
  const json payload = to_json(p);
  // The payload's format has its own version name, separate from the "provider_decision.v1" of the
  // receipt it may carry.
  EXPECT_EQ(payload["schema_version"], "provider_decision_bug_report.v1");
  EXPECT_EQ(payload["workspace_root_class"], "none");
  EXPECT_TRUE(payload["workspace_root_hash"].is_null());
  EXPECT_TRUE(payload["receipt_id"].is_null());
  EXPECT_TRUE(payload["request_receipt"].is_null());
  EXPECT_EQ(payload["request_position"], json::parse(R"({"character":null,"line":3,"uri_scheme":null})"));
  EXPECT_EQ(payload["support_tier_link"], "docs/project/status/SUPPORT_TIERS.md#claim-rows");
  // With no position at all the key stays but is null itself, not an object of three nulls.
  p.request_position.reset();
  EXPECT_TRUE(to_json(p)["request_position"].is_null());
}

TEST(ProviderDecisionExplanation, PayloadCarriesNoLocation) {
  // A stored receipt names the document, paths and source text; its copy in
  // the payload keeps the scheme and nothing else of them.
  const json receipt = {{"uri", "file:///home/me/secret/Foo.pm"},
                        {"line", 4},
                        {"text_document_uri", "file:///home/me/x.pl"},
                        {"root_path", "/home/me"},
                        {"provider_error", {{"code", -32801}, {"message", "cannot read /home/me/x"}}},
                        {"diagnostic_explanation",
                         {{"diagnostic_explanations",
                           json::array({{{"summary", "Module 'X' not found. Searched @INC: /home/me/lib"},
                                         {"module_resolution", {{"reported_inc_paths", {"/home/me/lib"}},
                                                                {"requested_module", "X"}}}}})}}},
                        {"sample_labels", {"print"}},
                        {"text", "my $password = 1;"}};
  ProviderDecisionCopyablePayload p;
  p.request_receipt = JsonBox(receipt);
  // The receipt went into the field whole, so the reduction happens while the payload is written
  // as JSON.
  const json copied = to_json(p)["request_receipt"];
  EXPECT_EQ(copied["uri_scheme"], "file");
  EXPECT_EQ(copied["line"], 4);
  // The error keeps its code and loses its message, since that free text can quote a path.
  EXPECT_EQ(copied["provider_error"], json({{"code", -32801}}));
  EXPECT_EQ(copied["sample_labels"], json({"print"}));
  // The reduction reaches into nested arrays and objects: the list of include paths goes and the
  // module name stays.
  EXPECT_EQ(copied["diagnostic_explanation"]["diagnostic_explanations"][0]["module_resolution"],
            json({{"requested_module", "X"}}));
  // Searching the whole dump also covers fields not checked one by one, such as root_path,
  // text_document_uri and the path inside the summary sentence.
  EXPECT_EQ(copied.dump().find("/home/me"), std::string::npos) << copied.dump();
  EXPECT_EQ(copied.dump().find("password"), std::string::npos);
  // The explanation itself keeps the receipt whole.
  auto e = default_provider_decision_explanation(ProviderDecisionProvider::Hover).with_request_receipt(JsonBox(receipt));
  // The explanation's JSON still holds the full URI, so only the payload form has the location
  // removed.
  EXPECT_EQ(to_json(e)["request_receipt"]["uri"], "file:///home/me/secret/Foo.pm");
}

} // namespace
} // namespace vandrel::lsp::protocol
