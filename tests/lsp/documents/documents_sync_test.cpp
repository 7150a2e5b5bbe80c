// End-to-end document synchronisation through the real binary: edits in
// UTF-16 positions over CRLF, CR and LF text compared with a fresh open of
// the text the client expects (their syntax trees via perl/showAst), the
// version rules, the gates that store a text unparsed, closing, saving,
// client-sent workspace edits and notebooks.
#include <algorithm>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/lsp_session.hpp"

namespace {

using nlohmann::json;
using vandrel::test::LspSession;
using vandrel::test::protocol_range;

TEST(DocumentsSync, RangedEditsInUtf16OverCrlfMatchAFreshOpen) {
  LspSession s;
  const std::string uri = "file:///w/utf16.pl";
  // Line 0 holds an astral character (two UTF-16 units) and a two-byte one;
  // a form feed and U+2028 are ordinary characters of their lines.
  s.open(uri, "my $s = \"\xF0\x9F\x98\x80\xC3\xA9\";\r\nmy $t\f= 1;\xE2\x80\xA8 my $u = 2;\r\nprint $s;\r\n");
  // After the emoji (2 units) and é (1 unit): insert before the closing quote.
  s.change(uri, 2, json::array({{{"range", protocol_range(0, 12, 0, 12)}, {"text", "x"}}}));
  // Line 1 counts the form feed and U+2028 as one unit each: replace "$u" (col 15..17).
  s.change(uri, 3, json::array({{{"range", protocol_range(1, 15, 1, 17)}, {"text", "$v"}}}));
  // Two changes in one message apply in order; the second sees the first.
  s.change(uri, 4, json::array({{{"range", protocol_range(2, 6, 2, 8)}, {"text", "$t, $s"}},
                                {{"range", protocol_range(2, 0, 2, 5)}, {"text", "say"}}}));
  const std::string expected =
      "my $s = \"\xF0\x9F\x98\x80\xC3\xA9x\";\r\nmy $t\f= 1;\xE2\x80\xA8 my $v = 2;\r\nsay $t, $s;\r\n";
  auto tree = s.show_ast(uri);
  ASSERT_TRUE(tree.is_string()) << tree.dump();
  EXPECT_EQ(tree, s.fresh_ast(expected));

  // A full replacement (no range) then a ranged edit across the CRLF break.
  s.change(uri, 5, json::array({{{"text", "my $a = 1;\r\nmy $b = 2;\r\n"}}}));
  s.change(uri, 6, json::array({{{"range", protocol_range(0, 9, 1, 0)}, {"text", "; "}}}));
  EXPECT_EQ(s.show_ast(uri), s.fresh_ast("my $a = 1; my $b = 2;\r\n"));
}

TEST(DocumentsSync, VersionRules) {
  LspSession s;
  const std::string uri = "file:///w/versions.pl";
  s.open(uri, "1;", 5);
  struct Step {
    json version;
    const char* text;
    const char* expected; // the document's text afterwards
  };
  const Step steps[] = {
      {5, "my $stale = 5;", "1;"},               // not newer: ignored
      {4, "my $older = 4;", "1;"},               // older: ignored
      {6, "my $six = 6;", "my $six = 6;"},       // newer: taken
      {nullptr, "my $seven;", "my $seven;"},     // no version: stored version + 1 (7)
      {7, "my $again = 7;", "my $seven;"},       // 7 is now stored: ignored
      {2147483648LL, "my $big;", "my $big;"},    // does not fit 32 bits: counts as none (8)
      {8, "my $eight;", "my $big;"},             // so 8 is stale
      {9.5, "my $float;", "my $float;"},         // not an integer: none (9)
      {10, "my $ten;", "my $ten;"},
  };
  for (const auto& step : steps) {
    s.change(uri, step.version, json::array({{{"text", step.text}}}));
    EXPECT_EQ(s.show_ast(uri), s.fresh_ast(step.expected)) << "after version " << step.version.dump();
  }
  // The fast parse errors carry the stored version.
  s.drop_kept();
  s.change(uri, 11, json::array({{{"text", "my $x = ;"}}}));
  auto published = s.next_publication(uri);
  ASSERT_TRUE(published);
  EXPECT_EQ((*published)["version"], 11);
  ASSERT_FALSE((*published)["diagnostics"].empty());
  EXPECT_EQ((*published)["diagnostics"][0]["code"], "PL001");
  EXPECT_EQ((*published)["diagnostics"][0]["source"], "vandrel");

  // An open whose version is not a 32-bit integer stores 0: version 0 is stale.
  const std::string other = "file:///w/open_version.pl";
  s.open(other, "1;", 1.5);
  s.change(other, 0, json::array({{{"text", "2;"}}}));
  EXPECT_EQ(s.show_ast(other), s.fresh_ast("1;"));
  s.change(other, 1, json::array({{{"text", "3;"}}}));
  EXPECT_EQ(s.show_ast(other), s.fresh_ast("3;"));
}

TEST(DocumentsSync, GatesStoreTextUnparsedWithTheirDiagnostics) {
  LspSession s;
  struct Case {
    std::string uri;
    std::string text;
    std::string language;
    bool parsed;
    bool binary;
  };
  std::string nul_at_4095(5000, ' ');
  nul_at_4095[4095] = '\0';
  std::string nul_at_4096(5000, ' ');
  nul_at_4096[4096] = '\0';
  std::string at_limit(1048576, ' ');
  at_limit.replace(0, 2, "1;");
  std::string over_limit = at_limit + " ";
  const Case cases[] = {
      {"file:///w/page.ep", "<%= 1 %>", "html", false, false},
      {"file:///w/page.TT2", "[% x %]", "", false, false},
      {"file:///w/page.mason", "1;", "PERL5", true, false},
      {"file:///w/page.ep", "1;", "Perl", true, false},
      {"file:///w/nul4095.pl", nul_at_4095, "perl", false, true},
      {"file:///w/nul4096.pl", nul_at_4096, "perl", true, false},
      {"file:///w/at_limit.pl", at_limit, "perl", true, false},
      {"file:///w/over_limit.pl", over_limit, "perl", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri + " " + c.language);
    s.open(c.uri, c.text, 1, c.language);
    auto tree = s.show_ast(c.uri);
    EXPECT_EQ(tree.is_string(), c.parsed) << tree.dump().substr(0, 200);
    if (c.parsed) continue;
    auto published = s.next_publication(c.uri);
    ASSERT_TRUE(published);
    if (c.binary) {
      const json expected = {
          {"uri", c.uri},
          {"diagnostics",
           json::array({{{"range", protocol_range(0, 0, 0, 0)},
                         {"severity", 3},
                         {"source", "vandrel"},
                         {"message", "File appears to contain binary content (null bytes detected). Perl "
                                     "diagnostics are disabled."}}})}};
      EXPECT_EQ(*published, expected);
    } else {
      EXPECT_EQ(*published, (json{{"uri", c.uri}, {"diagnostics", json::array()}}));
    }
  }
}

TEST(DocumentsSync, CloseSaveAndShowAstLookups) {
  LspSession s;
  const std::string uri = "file:///C:/w/Close.pl";
  s.open(uri, "my $x = ;");
  auto fast = s.next_publication(uri);
  ASSERT_TRUE(fast);
  EXPECT_EQ((*fast)["version"], 1);
  // Full set after the (debounced) window: the same parse error first.
  auto full = s.next_publication(uri);
  ASSERT_TRUE(full);
  EXPECT_EQ((*full)["diagnostics"][0], (*fast)["diagnostics"][0]);

  // Saving publishes the full set at once.
  s.notify("textDocument/didSave", {{"textDocument", {{"uri", uri}}}, {"text", "ignored"}});
  auto saved = s.next_publication(uri);
  ASSERT_TRUE(saved);
  EXPECT_EQ((*saved)["diagnostics"], (*full)["diagnostics"]);

  // showAst finds the document by its canonical key too.
  EXPECT_TRUE(s.show_ast("file:///c:/w/Close.pl").is_string());
  EXPECT_EQ(s.request("perl/showAst", {{"uri", 42}})["error"],
            (json{{"code", -32602}, {"message", "Missing required 'uri' parameter"}, {"data", nullptr}}));
  EXPECT_EQ(s.request("perl/showAst", nullptr)["error"]["message"], "Missing required 'uri' parameter");

  // will-save answers nothing; will-save-wait-until answers [] (never null).
  s.notify("textDocument/willSave", {{"textDocument", {{"uri", uri}}}});
  EXPECT_EQ(s.request("textDocument/willSaveWaitUntil", {{"textDocument", {{"uri", uri}}}, {"reason", 1}})["result"],
            json::array());
  EXPECT_EQ(s.request("textDocument/willSaveWaitUntil", nullptr)["result"], json::array());

  s.close(uri);
  auto cleared = s.next_publication(uri);
  ASSERT_TRUE(cleared);
  EXPECT_EQ(*cleared, (json{{"uri", uri}, {"diagnostics", json::array()}}));
  EXPECT_EQ(s.show_ast(uri)["message"], "Document not found: " + uri);
  // Closing a document never opened still clears the editor's list.
  s.close("file:///w/never.pl");
  auto never = s.next_publication("file:///w/never.pl");
  ASSERT_TRUE(never);
  EXPECT_TRUE((*never)["diagnostics"].empty());
  // A ranged change of a document that is not open is ignored.
  s.change(uri, 9, json::array({{{"range", protocol_range(0, 0, 0, 0)}, {"text", "x"}}}));
  EXPECT_EQ(s.show_ast(uri)["code"], -32602);
}

TEST(DocumentsSync, ClientSentWorkspaceEditsGoThroughTheChangePath) {
  LspSession s;
  const std::string uri = "file:///w/edit.pl";
  std::string text;
  for (int i = 0; i < 12; ++i) text += "my $v" + std::to_string(i) + " = " + std::to_string(i) + ";\r\n";
  s.open(uri, text);
  // Lines 2 and 10, given in request order 2 then 10: both land where asked.
  auto answer = s.request(
      "workspace/applyEdit",
      {{"edit",
        {{"changes",
          {{uri, json::array({{{"range", protocol_range(2, 3, 2, 6)}, {"newText", "$two"}},
                              {{"range", protocol_range(10, 3, 10, 7)}, {"newText", "$\xC3\xA9\xF0\x9F\x98\x80"}},
                              {{"range", protocol_range(10, 0, 10, 0)}, {"newText", 5}}})},
           {"file:///w/not_open.pl", json::array({{{"newText", "x"}}})}}}}}});
  EXPECT_EQ(answer["result"], (json{{"applied", true}}));
  std::string expected = text;
  expected.replace(expected.find("$v10"), 4, "$\xC3\xA9\xF0\x9F\x98\x80");
  expected.replace(expected.find("$v2"), 3, "$two");
  EXPECT_EQ(s.show_ast(uri), s.fresh_ast(expected));
  EXPECT_EQ(s.request("workspace/applyEdit", json::object())["result"],
            (json{{"applied", false}, {"failureReason", "Missing 'edit' field"}}));
  EXPECT_EQ(s.request("workspace/applyEdit", nullptr)["result"],
            (json{{"applied", false}, {"failureReason", "Invalid parameters"}}));
  // The edited text is the base of the next change.
  s.change(uri, 2, json::array({{{"range", protocol_range(0, 0, 0, 2)}, {"text", "our"}}}));
  expected.replace(0, 2, "our");
  EXPECT_EQ(s.show_ast(uri), s.fresh_ast(expected));
}

TEST(DocumentsSync, NotebookCellsAreOrdinaryDocuments) {
  LspSession s;
  const std::string nb = "file:///w/book.ipynb";
  const std::string c1 = "vscode-notebook-cell:/w/book.ipynb#c1";
  const std::string c2 = "vscode-notebook-cell:/w/book.ipynb#c2";
  const std::string c3 = "vscode-notebook-cell:/w/book.ipynb#c3";
  s.notify("notebookDocument/didOpen",
           {{"notebookDocument",
             {{"uri", nb}, {"version", 1}, {"cells", json::array({{{"kind", 2}, {"document", c1}}, {{"kind", 2}, {"document", c2}}})}}},
            {"cellTextDocuments", json::array({{{"uri", c1}, {"version", 1}, {"text", "my $a = 1;\n"}},
                                               {{"uri", c2}, {"languageId", 7}, {"text", "print $a;\n"}}})}});
  EXPECT_EQ(s.show_ast(c1), s.fresh_ast("my $a = 1;\n"));
  EXPECT_EQ(s.show_ast(c2), s.fresh_ast("print $a;\n"));

  s.notify("notebookDocument/didChange",
           {{"notebookDocument", {{"uri", nb}, {"version", 2}}},
            {"change",
             {{"cells",
               {{"structure",
                 {{"array", {{"start", 2}, {"deleteCount", 0}, {"cells", json::array({{{"document", c3}}})}}},
                  {"didOpen", json::array({{{"uri", c3}, {"text", "my $c;\n"}}})},
                  {"didClose", json::array({{{"uri", c2}}})}}},
                {"textContent",
                 json::array({{{"document", {{"uri", c1}, {"version", 2}}},
                               {"changes", json::array({{{"range", protocol_range(0, 3, 0, 5)}, {"text", "$\xC3\xA9"}}})}}})}}}}}});
  EXPECT_EQ(s.show_ast(c1), s.fresh_ast("my $\xC3\xA9 = 1;\n"));
  EXPECT_EQ(s.show_ast(c3), s.fresh_ast("my $c;\n"));
  EXPECT_EQ(s.show_ast(c2)["code"], -32602);
  // On a slow machine the open's own publication (no `use strict`) may come
  // first; the close's publication clears the cell.
  auto cleared = s.next_publication(c2);
  while (cleared && !(*cleared)["diagnostics"].empty()) cleared = s.next_publication(c2);
  ASSERT_TRUE(cleared);

  s.notify("notebookDocument/didSave", {{"notebookDocument", {{"uri", nb}}}});
  s.notify("notebookDocument/didClose",
           {{"notebookDocument", {{"uri", nb}}}, {"cellTextDocuments", json::array({{{"uri", c1}}, {{"uri", c3}}})}});
  EXPECT_EQ(s.show_ast(c1)["code"], -32602);
  EXPECT_EQ(s.show_ast(c3)["code"], -32602);
}

// The client's model of the text: byte offsets at character boundaries and
// their protocol positions (UTF-16 units on lines ending at LF, CR LF, CR).
struct ClientText {
  std::string text;

  static std::size_t char_len(unsigned char c) { return c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4; }

  // Every offset an edit may start or end at: character starts, the end,
  // never between the CR and LF of one break.
  std::vector<std::size_t> boundaries() const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < text.size();) {
      out.push_back(i);
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') i += 2;
      else i += char_len(static_cast<unsigned char>(text[i]));
    }
    out.push_back(text.size());
    return out;
  }

  json position(std::size_t offset) const {
    int line = 0, col = 0;
    for (std::size_t i = 0; i < offset;) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      if (c == '\n' || c == '\r') {
        i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        ++line;
        col = 0;
        continue;
      }
      std::size_t n = char_len(c);
      col += n == 4 ? 2 : 1;
      i += n;
    }
    return {{"line", line}, {"character", col}};
  }
};

// 10,000 random ranged edits through didChange leave the server's text equal
// to the client's: the edited document's tree equals a fresh open's, at
// checkpoints and at the end, also with the text wrapped into one string
// literal so that every byte shows in the tree. The pieces never hold "~".
TEST(DocumentsSync, RandomRangedEditsKeepServerAndClientTextEqual) {
  LspSession s;
  const std::string uri = "file:///w/random.pl";
  ClientText client{"my $x = \"\xC3\xA9\";\r\nprint $x;\rsub f { 1 }\n"};
  s.open(uri, client.text);
  const char* pieces[] = {"a", "$x", " ", ";", "{", "}", "\"", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                          "\r\n", "\r", "\n", "\f", "\xE2\x80\xA8", "my $y = 1;", "# c\n", "print"};
  std::mt19937 rng(20261212);
  const int total_edits = 10000;
  int version = 1;
  int edits = 0;
  int next_checkpoint = 1000;
  while (edits < total_edits) {
    json changes = json::array();
    const int in_message = 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < in_message && edits < total_edits; ++k, ++edits) {
      auto bounds = client.boundaries();
      // Mostly short replacements; now and then a range over several lines;
      // past 3,000 bytes, cuts only, so the text stays between a few hundred
      // and a few thousand bytes.
      const bool large = client.text.size() >= 3000;
      const std::size_t span = large ? rng() % 200 : (rng() % 20 == 0 ? rng() % 60 : rng() % 4);
      const std::size_t ia = rng() % bounds.size();
      const std::size_t a = bounds[ia];
      const std::size_t b = bounds[std::min(ia + span, bounds.size() - 1)];
      std::string insert;
      if (!large) {
        const int n = 1 + static_cast<int>(rng() % 3);
        for (int i = 0; i < n; ++i) insert += pieces[rng() % std::size(pieces)];
      }
      changes.push_back({{"range", {{"start", client.position(a)}, {"end", client.position(b)}}}, {"text", insert}});
      client.text.replace(a, b - a, insert);
    }
    s.change(uri, ++version, changes);
    if (edits >= next_checkpoint || edits == total_edits) {
      next_checkpoint += 1000;
      auto tree = s.show_ast(uri);
      ASSERT_TRUE(tree.is_string()) << "after " << edits << " edits: " << tree.dump();
      ASSERT_EQ(tree, s.fresh_ast(client.text)) << "after " << edits << " edits; text: " << json(client.text).dump();
      // Wrapped in q~...~ the whole text is one string literal, which the
      // tree shows byte for byte (white space, comments and breaks too).
      const std::string bare = client.text;
      s.change(uri, ++version,
               json::array({{{"range", {{"start", client.position(bare.size())}, {"end", client.position(bare.size())}}},
                             {"text", "~;"}},
                            {{"range", protocol_range(0, 0, 0, 0)}, {"text", "q~"}}}));
      client.text = "q~" + bare + "~;";
      ASSERT_EQ(s.show_ast(uri), s.fresh_ast(client.text)) << "after " << edits << " edits";
      s.change(uri, ++version,
               json::array({{{"range", {{"start", client.position(bare.size() + 2)}, {"end", client.position(bare.size() + 4)}}},
                             {"text", ""}},
                            {{"range", protocol_range(0, 0, 0, 2)}, {"text", ""}}}));
      client.text = bare;
      s.drop_kept();
    }
  }
}

} // namespace
