// The route table, the capabilities `initialize` advertises and the feature
// catalogue tell one story: each method is routed once, and a feature is
// advertised (capability, catalogue, --features-json, --info, banner) exactly
// when a route with a handler serves it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/features/feature_catalog.hpp"
#include "lsp/dispatch/route_table.hpp"
#include "lsp/lifecycle/features.hpp"
#include "lsp/server/lsp_server.hpp"
#include "lsp_client.hpp"
#include "run_binary.hpp"
#include "support/served_features.hpp"
#include "test_support.hpp"

namespace vandrel::app::test {
namespace {

using nlohmann::json;

// The capability feature ids an `initialize` result advertises, read from
// the protocol's own member names.
std::vector<std::string> advertised_ids(const json& capabilities) {
  // A row counts as soon as its member is present, whatever the value, so a member sent as `false`
  // would be listed too. A capability missing from this table drops out of every comparison below.
  static const std::vector<std::pair<const char*, const char*>> kMembers = {
      {"hoverProvider", "lsp.hover"},
      {"completionProvider", "lsp.completion"},
      {"signatureHelpProvider", "lsp.signature_help"},
      {"definitionProvider", "lsp.definition"},
      {"typeDefinitionProvider", "lsp.type_definition"},
      {"implementationProvider", "lsp.implementation"},
      {"referencesProvider", "lsp.references"},
      {"documentHighlightProvider", "lsp.document_highlight"},
      {"documentSymbolProvider", "lsp.document_symbol"},
      {"workspaceSymbolProvider", "lsp.workspace_symbol"},
      {"codeActionProvider", "lsp.code_action"},
      {"codeLensProvider", "lsp.code_lens"},
      {"documentFormattingProvider", "lsp.formatting"},
      {"documentRangeFormattingProvider", "lsp.range_formatting"},
      {"documentOnTypeFormattingProvider", "lsp.on_type_formatting"},
      {"renameProvider", "lsp.rename"},
      {"documentLinkProvider", "lsp.document_link"},
      {"colorProvider", "lsp.document_color"},
      {"foldingRangeProvider", "lsp.folding_range"},
      {"declarationProvider", "lsp.declaration"},
      {"executeCommandProvider", "lsp.execute_command"},
      {"callHierarchyProvider", "lsp.call_hierarchy"},
      {"semanticTokensProvider", "lsp.semantic_tokens"},
      {"monikerProvider", "lsp.moniker"},
      {"linkedEditingRangeProvider", "lsp.linked_editing_range"},
      {"selectionRangeProvider", "lsp.selection_range"},
      {"inlineValueProvider", "lsp.inline_value"},
      {"inlayHintProvider", "lsp.inlay_hint"},
      {"diagnosticProvider", "lsp.pull_diagnostics"},
      {"notebookDocumentSync", "lsp.notebook_document_sync"},
      {"typeHierarchyProvider", "lsp.type_hierarchy"},
      {"inlineCompletionProvider", "lsp.inline_completion"},
  };
  std::vector<std::string> ids;
  for (const auto& [member, id] : kMembers)
    if (capabilities.contains(member)) ids.emplace_back(id);
  // `lsp.ranges_formatting` has no member of its own; it is the `rangesSupport` flag inside the
  // range formatting options. The object check comes first because `value` throws when the member
  // is a plain `true`.
  const auto range = capabilities.find("documentRangeFormattingProvider");
  if (range != capabilities.end() && range->is_object() && range->value("rangesSupport", false))
    ids.emplace_back("lsp.ranges_formatting");
  // The tests compare whole vectors, so order matters: the lists on the other side have to be
  // sorted the same way.
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Asks a server object in this process, without the executable. A missing response or result gives
// an empty object, from which `advertised_ids` makes an empty list, so the failure shows up as a
// mismatch in the comparing test.
json initialize_in_process() {
  auto server = std::make_shared<lsp::LspServer>(lsp::RuntimeTuning{}, lsp::closed_outbound_sender(), std::nullopt);
  lsp::JsonRpcRequest request;
  request.id = lsp::JsonRpcId(std::int64_t{1});
  request.method = "initialize";
  request.params = lsp::JsonBox(json{{"capabilities", json::object()}});
  auto response = server->handle_request(std::move(request));
  if (!response || !response->result) return json::object();
  return (*response->result)["capabilities"];
}

TEST(RouteTable, EachMethodOnceAndEveryIdCatalogued) {
  // Both sets hold views, not copies, so the text of the route table and the catalogue has to
  // outlive the loops below.
  std::set<std::string_view> methods;
  std::set<std::string_view> catalogue;
  for (const auto& row : feature_catalog()) catalogue.insert(row.id);
  const auto& capability_ids = lsp::lifecycle::feature_identifiers();
  for (const auto& route : lsp::route_table()) {
    EXPECT_TRUE(methods.insert(route.method).second) << "twice: " << route.method;
    // An empty feature means no capability gates the route, so there is nothing to look up. A
    // named one has to be known to both lists.
    if (!route.feature.empty()) {
      EXPECT_NE(std::find(capability_ids.begin(), capability_ids.end(), route.feature), capability_ids.end())
          << route.method << " is gated by an unknown feature " << route.feature;
      EXPECT_TRUE(catalogue.contains(route.feature)) << route.feature;
    }
    // `catalogue` holds ids parted by single spaces. For "a b" the loop takes "a" up to the space
    // at 1, goes on at 2, finds no further space, takes "b" and ends at 3. An empty text runs the
    // loop zero times.
    std::string rest(route.catalogue);
    for (std::size_t at = 0; at < rest.size();) {
      auto space = rest.find(' ', at);
      auto id = rest.substr(at, space == std::string::npos ? std::string::npos : space - at);
      EXPECT_TRUE(catalogue.contains(id)) << route.method << " names " << id;
      at = space == std::string::npos ? rest.size() : space + 1;
    }
    // Test routes, and only they, are the program's "$/test/" methods.
    EXPECT_EQ(route.test_only, route.method.starts_with("$/test/")) << route.method;
    // Only reads are wrapped, prioritised or de-duplicated.
    if (route.kind == lsp::RouteKind::Wrapped || route.dedup || route.priority != 3) {
      EXPECT_EQ(route.lane, lsp::Lane::Read) << route.method;
    }
    // De-duplication and a priority below 3 come as a pair: setting one on a route without the
    // other fails here.
    EXPECT_EQ(route.dedup, route.priority < 3) << route.method;
  }
  // Besides the ones the router matches first and the ones only sent.
  EXPECT_EQ(lsp::method_table_size(), 81u);
  // Each comparison adds 0 or 1. The totals are pinned, so adding a route to either lane means
  // changing the numbers below as well.
  std::size_t immediate = 0, mutations = 0;
  for (const auto& route : lsp::route_table()) {
    immediate += route.lane == lsp::Lane::Immediate;
    mutations += route.lane == lsp::Lane::Mutation;
  }
  EXPECT_EQ(immediate, 2u);
  EXPECT_EQ(mutations, 21u);
}

TEST(RouteTable, AdvertisedCapabilitiesCatalogueAndHandlersAgree) {
  const auto advertised = advertised_ids(initialize_in_process());
  EXPECT_EQ(advertised, vandrel::test::served_feature_ids());
  EXPECT_EQ(advertised, catalog_advertised_feature_ids(FeatureProfile::Production));
  EXPECT_EQ(advertised, catalog_advertised_feature_ids(FeatureProfile::All));

  // Every advertised feature has a route with a handler, and every capability
  // feature a handler serves is advertised.
  std::set<std::string> served;
  // Several routes may share one feature; the set folds them together, and comparing sets checks
  // both directions at once.
  for (const auto& route : lsp::route_table())
    if (route.handler && !route.feature.empty()) served.emplace(route.feature);
  EXPECT_EQ(std::set<std::string>(advertised.begin(), advertised.end()), served);

  // A catalogue row is advertised exactly when a route with a handler names it.
  for (const auto& row : feature_catalog()) EXPECT_EQ(row.advertised, lsp::feature_served(row.id)) << row.id;
  for (const auto& feature : vandrel::test::kServedFeatures) EXPECT_TRUE(lsp::feature_served(feature.id)) << feature.id;
  // None of these ids has a member in `advertised_ids`, so the list comparisons above don't cover
  // them, yet they have to count as served.
  for (const char* id : {"lsp.text_document_sync", "lsp.shutdown", "lsp.log_message"})
    EXPECT_TRUE(lsp::feature_served(id)) << id;
  for (const char* id : {"dap.pause", "lsp.workspace_edit"})
    EXPECT_FALSE(lsp::feature_served(id)) << id;
}

// The catalogue outputs of the executable equal what its server advertises.
TEST(FeatureCatalogueE2E, FeaturesJsonAndInfoEqualWhatInitializeAdvertises) {
  // The directory holds the child's input file, so it has to stay in scope until the run is over.
  TempDir tmp;
  BinaryOptions options = with_env({{"VANDREL_QUIET", "1"}});
  options.stdin_path = tmp.write("input", frame_message(initialize_request(1)) +
                                              frame_message({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "shutdown"}}) +
                                              frame_message({{"jsonrpc", "2.0"}, {"method", "exit"}}))
                           .string();
  const auto served = run_vandrel({}, options);
  ASSERT_EQ(served.status, 0) << served.err;
  json answer;
  // Walks the frames one by one; the length must be the first header. With "Content-Length: 40" at
  // 0, the number starts at 16, the blank line is found at 18, the body is the 40 bytes from 22,
  // and the next frame starts at 18 + 4 + 40 = 62.
  for (std::size_t at = 0; at < served.out.size();) {
    const auto body = served.out.find("\r\n\r\n", at);
    ASSERT_NE(body, std::string::npos) << served.out;
    const auto length = std::stoul(served.out.substr(at + std::string("Content-Length: ").size()));
    auto message = json::parse(served.out.substr(body + 4, length));
    if (message.value("id", 0) == 1) answer = std::move(message);
    at = body + 4 + length;
  }
  // If no reply had id 1, `answer` is still null; indexing then makes null members, the list comes
  // out empty and the next assertion stops the test.
  const auto advertised = advertised_ids(answer["result"]["capabilities"]);
  ASSERT_FALSE(advertised.empty());

  const auto features = run_vandrel({"--features-json"}, with_env({}));
  ASSERT_EQ(features.status, 0);
  const auto doc = json::parse(features.out);
  EXPECT_EQ(doc["advertised"], json(advertised));
  EXPECT_EQ(doc["profiles"][0]["advertised_feature_count"], advertised.size());
  // Checked in one direction only: a row may be advertised although no capability member stands
  // for it, so an advertised row outside the list is no failure.
  for (const auto& row : doc["lsp_feature_grid"]["rows"]) {
    const bool capability = std::find(advertised.begin(), advertised.end(), row["id"]) != advertised.end();
    if (capability) {
      EXPECT_TRUE(row["advertised"].get<bool>()) << row["id"];
    }
  }
  for (const char* id : {"lsp.workspace_edit"}) {
    for (const auto& row : doc["lsp_feature_grid"]["rows"]) {
      if (row["id"] == id) {
        EXPECT_FALSE(row["advertised"].get<bool>()) << id;
      }
    }
  }

  const auto info = run_vandrel({"--info"}, with_env({}));
  ASSERT_EQ(info.status, 0);
  // The spaces before the count and the slash after it keep 12 from matching inside 112 or 120.
  // The total behind the slash is left unchecked.
  const std::string line = "Features:         " + std::to_string(advertised.size()) + "/";
  EXPECT_NE(info.out.find(line), std::string::npos) << info.out;

  // Leaves `VANDREL_QUIET` out so that the banner is written. Standard input is /dev/null, so the
  // server meets the end of its input at once.
  const auto banner = run_vandrel({}, with_env({}));
  EXPECT_NE(banner.err.find(" starting (stdio, " + std::to_string(advertised.size()) + " features)"), std::string::npos)
      << banner.err;
}

} // namespace
} // namespace vandrel::app::test
