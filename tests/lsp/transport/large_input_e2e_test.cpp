// End-to-end: inputs too large or too odd for the server, through the real
// binary. Nothing ends the session: an oversized message is skipped as it
// streams in and the user is told once; any announced length is survived;
// lone UTF-16 surrogate escapes are served as U+FFFD.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/lsp_session.hpp"

namespace {

using nlohmann::json;

using vandrel::test::LspSession;
using vandrel::test::resident_kib;

// The warnings shown to the user so far.
std::vector<json> shown_warnings(const LspSession& s) {
  std::vector<json> out;
  for (const auto& n : s.seen())
    if (n.value("method", "") == "window/showMessage") out.push_back(n["params"]);
  return out;
}

json open_params(const std::string& uri, const std::string& text) {
  return {{"textDocument", {{"uri", uri}, {"languageId", "perl"}, {"version", 1}, {"text", text}}}};
}

// The document's syntax tree as the server shows it (an S-expression).
std::string tree_of(LspSession& s, const std::string& uri) {
  const json answer = s.request("perl/showAst", {{"uri", uri}});
  if (!answer.contains("result")) return "no tree: " + answer.dump();
  return answer["result"].dump();
}

TEST(LargeInputE2E, AnOversizedDidOpenIsDroppedWithOneWarningAndServingGoesOn) {
  LspSession s;
  // A generated file of 50 MB: its didOpen is over the 16 MiB message limit.
  // The message goes out as text in blocks of a megabyte, its newlines
  // already escaped: building, escaping and copying it whole took most of the
  // test's time in an instrumented build.
  const std::string head =
      R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":)"
      R"({"uri":"file:///w/huge.pl","languageId":"perl","version":1,"text":")";
  const std::string tail = R"("}}})";
  std::string block;
  while (block.size() < (1 << 20)) block += R"(my $generated_value = 'abcdefghijklmnopqrstuvwxyz';\n)";
  const std::size_t blocks = 48;
  const std::size_t length = head.size() + blocks * block.size() + tail.size();
  ASSERT_TRUE(s.client().write_raw("Content-Length: " + std::to_string(length) + "\r\n\r\n" + head));
  for (std::size_t i = 0; i < blocks; ++i) ASSERT_TRUE(s.client().write_raw(block));
  ASSERT_TRUE(s.client().write_raw(tail));
  s.notify("textDocument/didOpen", open_params("file:///w/small.pl", "sub small { 1 }\n"));
  EXPECT_NE(tree_of(s, "file:///w/small.pl").find("small"), std::string::npos) << "the next message is served";
  EXPECT_NE(tree_of(s, "file:///w/huge.pl").find("no tree"), std::string::npos) << "the dropped one never opened";

  const auto warnings = shown_warnings(s);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0]["type"], 2);
  const std::string message = warnings[0]["message"];
  EXPECT_NE(message.find("16777216"), std::string::npos) << message;
  EXPECT_NE(message.find("dropped"), std::string::npos) << message;
}

TEST(LargeInputE2E, AHundredMegabyteFrameIsSkippedWithoutBeingHeld) {
  LspSession s;
  const std::string uri = "file:///w/a.pl";
  s.notify("textDocument/didOpen", open_params(uri, "sub a { 1 }\n"));
  ASSERT_NE(tree_of(s, uri).find("sub"), std::string::npos);
  const long before = resident_kib(s.client().pid());
  // 100 MB announced and sent, holding what looks like a frame of its own.
  const std::size_t size = 100'000'000;
  ASSERT_TRUE(s.client().write_raw("Content-Length: " + std::to_string(size) + "\r\n\r\n"));
  const std::string hidden = vandrel::test::LspClient::frame(R"({"jsonrpc":"2.0","id":77,"method":"shutdown"})");
  ASSERT_TRUE(s.client().write_raw(hidden));
  const std::string block(1 << 20, ' ');
  std::size_t sent = hidden.size();
  while (sent + block.size() <= size) {
    ASSERT_TRUE(s.client().write_raw(block));
    sent += block.size();
  }
  ASSERT_TRUE(s.client().write_raw(std::string(size - sent, ' ')));
  EXPECT_NE(tree_of(s, uri).find("sub"), std::string::npos) << "the next frame is answered";
  for (const auto& n : s.seen()) EXPECT_NE(n.value("id", json()), 77) << "the frame inside was never read";
  EXPECT_EQ(shown_warnings(s).size(), 1u);
  EXPECT_LT(resident_kib(s.client().pid()) - before, 50'000) << "resident memory did not grow by the frame's size";
}

TEST(LargeInputE2E, AnyAnnouncedLengthLeavesTheSessionToEndWithItsInput) {
  auto client = vandrel::test::LspClient::start(VANDREL_BINARY, {{"VANDREL_QUIET", "1"}});
  ASSERT_TRUE(client->send({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", {{"capabilities", json::object()}}}}));
  ASSERT_TRUE(client->write_raw("Content-Length: 18446744073709551615\r\n\r\n"));
  ASSERT_TRUE(client->write_raw(std::string(1 << 20, 'x')));
  bool answered = false;
  bool told = false;
  while (!(answered && told)) {
    const auto m = client->next_message(std::chrono::seconds(10));
    if (!m) break;
    answered = answered || m->value("id", json()) == 1;
    told = told || m->value("method", "") == "window/showMessage";
  }
  EXPECT_TRUE(answered) << "initialize is answered";
  EXPECT_TRUE(told) << "the user is told";
  EXPECT_FALSE(client->wait_exit(std::chrono::milliseconds(500))) << "still running while input stays open";
  client->close_input();
  EXPECT_TRUE(client->wait_exit(std::chrono::seconds(10))) << "ends with its input";
}

TEST(LargeInputE2E, LoneSurrogateEscapesAreServedAsReplacementCharacters) {
  LspSession s;
  const std::string uri = "file:///w/surrogate.pl";
  // Written by hand: a JSON library would not emit a lone escape.
  const std::string open_body =
      R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":")" + uri +
      R"(","languageId":"perl","version":1,"text":"my $s = '\ud800'; sub first { 1 }\n"}}})";
  ASSERT_TRUE(s.client().write_raw(vandrel::test::LspClient::frame(open_body)));
  const std::string opened = tree_of(s, uri);
  EXPECT_NE(opened.find("first"), std::string::npos) << "the didOpen was served: " << opened;
  EXPECT_NE(opened.find("\xEF\xBF\xBD"), std::string::npos) << "U+FFFD in the string: " << opened;

  const std::string change_body =
      R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":")" + uri +
      R"(","version":2},"contentChanges":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},"text":"# \udc00\n"}]}})";
  ASSERT_TRUE(s.client().write_raw(vandrel::test::LspClient::frame(change_body)));
  // "first" sits at UTF-16 columns 17-22 of the sub's line only when the
  // lone half became one U+FFFD and the change above was applied.
  s.notify("textDocument/didChange",
           {{"textDocument", {{"uri", uri}, {"version", 3}}},
            {"contentChanges", json::array({{{"range", {{"start", {{"line", 1}, {"character", 17}}},
                                                         {"end", {{"line", 1}, {"character", 22}}}}},
                                             {"text", "second"}}})}});
  const std::string after = tree_of(s, uri);
  EXPECT_NE(after.find("second"), std::string::npos) << after;
  EXPECT_EQ(after.find("first"), std::string::npos) << after;
}

} // namespace
