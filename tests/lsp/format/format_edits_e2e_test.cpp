// End-to-end: formatting answers with edits of the changed lines only, so
// an editor whose copy is already one edit ahead of the server (it sent
// will-save before its last change) keeps that edit when it applies them.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/lsp_session.hpp"

namespace {

using nlohmann::json;
using vandrel::test::apply_text_edits;
using vandrel::test::LspSession;
using vandrel::test::protocol_range;

const std::string kEditsUri = "file:///w/long.pl";

// `count` tidy lines, but for line `untidy`, which the formatter re-spaces.
std::string document(int count, int untidy) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    text += i == untidy ? "my $v" + n + "=" + n + ";\n" : "my $v" + n + " = " + n + ";\n";
  }
  return text;
}

json request_for(const std::string& method) {
  json params = {{"textDocument", {{"uri", kEditsUri}}}, {"options", {{"tabSize", 4}, {"insertSpaces", true}}}};
  if (method == "textDocument/rangeFormatting") params["range"] = protocol_range(0, 0, 2000, 0);
  if (method == "textDocument/rangesFormatting")
    params["ranges"] = json::array({protocol_range(0, 0, 10, 0), protocol_range(90, 0, 110, 0)});
  if (method == "textDocument/willSaveWaitUntil") params = {{"textDocument", {{"uri", kEditsUri}}}, {"reason", 1}};
  return params;
}

const std::vector<std::string> kMethods = {"textDocument/formatting", "textDocument/rangeFormatting",
                                           "textDocument/rangesFormatting", "textDocument/willSaveWaitUntil"};

TEST(FormatEditsE2E, AnEditTheServerHasNotSeenSurvivesTheFormattingEdits) {
  LspSession editor;
  const std::string served = document(2000, 5);
  editor.open(kEditsUri, served);
  // The editor's copy: one change further, on line 100, not sent yet.
  std::string ahead = served;
  const std::string line = "my $v100 = 100;\n";
  ahead.replace(ahead.find(line), line.size(), "my $v100 = 100; # edited\n");
  std::string expected = ahead;
  expected.replace(expected.find("my $v5=5;\n"), 10, "my $v5 = 5;\n");
  for (const auto& method : kMethods) {
    SCOPED_TRACE(method);
    const json answer = editor.request(method, request_for(method));
    ASSERT_TRUE(answer.contains("result")) << answer.dump();
    EXPECT_EQ(answer["result"], json::array({{{"range", protocol_range(5, 0, 6, 0)}, {"newText", "my $v5 = 5;\n"}}}));
    EXPECT_EQ(apply_text_edits(ahead, answer["result"]), expected);
  }
}

TEST(FormatEditsE2E, UnchangedDocumentsGetNoEdits) {
  LspSession editor;
  editor.open(kEditsUri, document(2000, -1));
  for (const auto& method : kMethods) {
    const json answer = editor.request(method, request_for(method));
    EXPECT_EQ(answer["result"], json::array()) << method << " " << answer.dump();
  }
}

} // namespace
