// The symbol index follows the open documents: re-indexed after each parse,
// cleared when a text is stored without one, forgotten on close under every
// spelling of the URI. Read through the "$/test/symbolIndex" test route.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/lsp_session.hpp"

namespace vandrel::test {
namespace {

using nlohmann::json;

json index_view(LspSession& session, const json& params = json::object()) {
  auto answer = session.request("$/test/symbolIndex", params);
  EXPECT_TRUE(answer.contains("result")) << answer.dump();
  return answer.value("result", json::object());
}

// The symbol index is read through a test route, served in the end-to-end
// runtime mode only.
vandrel::test::SessionOptions test_route_session() {
  vandrel::test::SessionOptions options;
  options.args = {"--runtime-mode", "e2e"};
  return options;
}

json full_text(const std::string& text) { return json::array({{{"text", text}}}); }

TEST(SymbolIndexE2e, FollowsOpenChangeStoreWithoutTreeAndClose) {
  LspSession session(test_route_session());
  const std::string a = "file:///w/lib/A.pm";
  const std::string b = "file:///w/lib/B.pm";

  EXPECT_EQ(index_view(session)["documents"], json::object()) << "empty at start";

  session.open(a, "package Alpha;\n# doc\nsub shared_name { my $local = 1 }\nour @list;\n");
  session.open(b, "sub shared_name { }\nsub only_b { }\n");
  json view = index_view(session, {{"query", "shared"}});
  EXPECT_EQ(view["documents"][a], json({"Alpha", "list", "local", "shared_name"}));
  EXPECT_EQ(view["documents"][b], json({"only_b", "shared_name"}));
  EXPECT_EQ(view["counts"]["shared_name"], 2);
  EXPECT_EQ(view["prefix"], json({"shared_name"}));
  EXPECT_EQ(index_view(session, {{"query", "name only"}})["fuzzy"], json({"only_b", "shared_name"}));

  // A change re-indexes; the same text twice leaves the counts as they were.
  session.change(a, 2, full_text("package Alpha;\nsub renamed { }\n"));
  session.change(a, 3, full_text("package Alpha;\nsub renamed { }\n"));
  view = index_view(session);
  EXPECT_EQ(view["documents"][a], json({"Alpha", "renamed"}));
  EXPECT_EQ(view["counts"]["shared_name"], 1);
  EXPECT_EQ(view["counts"]["renamed"], 1);
  EXPECT_FALSE(view["counts"].contains("local"));

  // A text stored without a tree (binary content) withdraws the document's names.
  session.change(a, 4, full_text(std::string("1;\0\1", 4)));
  view = index_view(session);
  EXPECT_FALSE(view["documents"].contains(a));
  EXPECT_FALSE(view["counts"].contains("Alpha"));

  // Closing forgets the document.
  session.close(b);
  view = index_view(session, {{"query", ""}});
  EXPECT_EQ(view["documents"], json::object());
  EXPECT_EQ(view["counts"], json::object());
  EXPECT_EQ(view["prefix"], json::array());
}

TEST(SymbolIndexE2e, ClosingUnderAnotherSpellingRemovesEveryKeyForm) {
  LspSession session(test_route_session());
  const std::string encoded = "file:///w/My%20Mod.pm";
  session.open(encoded, "sub in_encoded { }\n");
  EXPECT_EQ(index_view(session)["documents"][encoded], json({"in_encoded"}));

  session.close("file:///w/My Mod.pm");
  EXPECT_EQ(index_view(session)["documents"], json::object());
}

TEST(SymbolIndexE2e, ParseErrorsStillIndexWhatTheTreeDeclares) {
  LspSession session(test_route_session());
  const std::string uri = "file:///w/broken.pl";
  session.open(uri, "sub good { }\nmy $x = ;\nsub after { \n");
  const json names = index_view(session)["documents"][uri];
  ASSERT_TRUE(names.is_array()) << names.dump();
  EXPECT_NE(std::find(names.begin(), names.end(), json("good")), names.end()) << names.dump();
}

} // namespace
} // namespace vandrel::test
