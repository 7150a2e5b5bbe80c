// Inlay-hint requests through the real binary: a whole-document request
// answers the first 500 hints of the list (parameter hints, then type
// hints), however many the document has; the subs a document declares are
// read again after each change.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/lsp_session.hpp"

namespace {

using nlohmann::json;

json whole_document(const std::string& uri) { return {{"textDocument", {{"uri", uri}}}}; }

TEST(InlayHintRequests, WholeDocumentKeepsTheFirstFiveHundred) {
  vandrel::test::LspSession session;
  // 600 literals: a type hint each.
  std::string literals;
  for (int i = 0; i < 600; ++i) literals += std::to_string(i) + ";\n";
  session.open("file:///w/literals.pl", literals);
  const json numbers = session.reply("textDocument/inlayHint", whole_document("file:///w/literals.pl"));
  ASSERT_TRUE(numbers.contains("result")) << numbers.dump();
  const json& kept = numbers["result"];
  ASSERT_EQ(kept.size(), 500u);
  EXPECT_EQ(kept[0]["position"], (json{{"line", 0}, {"character", 1}}));
  EXPECT_EQ(kept[499]["position"], (json{{"line", 499}, {"character", 3}}));
  EXPECT_EQ(kept[499]["label"], ": Num");

  // 300 printf calls: 600 parameter hints come first, so the cap keeps
  // parameter hints only, those of the first 250 lines.
  std::string calls;
  for (int i = 0; i < 300; ++i) calls += "printf(\"%d\", " + std::to_string(i) + ");\n";
  session.open("file:///w/calls.pl", calls);
  const json answer = session.reply("textDocument/inlayHint", whole_document("file:///w/calls.pl"));
  ASSERT_TRUE(answer.contains("result")) << answer.dump();
  const json& first = answer["result"];
  ASSERT_EQ(first.size(), 500u);
  EXPECT_EQ(first[498]["label"], "format:");
  EXPECT_EQ(first[498]["position"], (json{{"line", 249}, {"character", 7}}));
  EXPECT_EQ(first[499]["label"], "list:");
  EXPECT_EQ(first[499]["data"]["uri"], "file:///w/calls.pl");
}

TEST(InlayHintRequests, AChangedDocumentNamesItsNewParameters) {
  vandrel::test::LspSession session;
  const std::string uri = "file:///w/add.pl";
  const json viewport = {{"textDocument", {{"uri", uri}}},
                         {"range", {{"start", {{"line", 1}, {"character", 0}}}, {"end", {{"line", 2}, {"character", 0}}}}}};
  session.open(uri, "sub add($x, $y) { }\nadd(1, 2);\n");
  const json before = session.reply("textDocument/inlayHint", viewport);
  ASSERT_TRUE(before.contains("result")) << before.dump();
  ASSERT_GE(before["result"].size(), 2u);
  EXPECT_EQ(before["result"][0]["label"], "x:");
  EXPECT_EQ(before["result"][1]["label"], "y:");
  session.change(uri, 2, json::array({{{"text", "sub add($left, $right) { }\nadd(1, 2);\n"}}}));
  const json after = session.reply("textDocument/inlayHint", viewport);
  ASSERT_TRUE(after.contains("result")) << after.dump();
  ASSERT_GE(after["result"].size(), 2u);
  EXPECT_EQ(after["result"][0]["label"], "left:");
  EXPECT_EQ(after["result"][1]["label"], "right:");
}

} // namespace
