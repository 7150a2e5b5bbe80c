// End-to-end on Debian's Mojolicious 9.31 `Mojo/DOM.pm` (its Mojo folder the
// workspace, indexed), through the real binary: the folds of a sub and of
// the POD after `1;`, and the whole-document semantic tokens. The answers
// are sets too large for a conversation file: the test holds the rows that
// must be among them, and compares the full answer with range answers.
// Also, over the large workspace (VANDREL_LARGE_WS), the type hierarchy of
// IO::File against what perl puts in the @ISA arrays.
// Lines and columns are 0-based; the expected lines were read off the
// files with sed and perl (line 17 is `sub all_text { ... }`, line 30
// `sub attr {` whose body ends on 45, the POD runs from 366 to `=cut` on
// 1107).
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/file_text.hpp"
#include "support/lsp_session.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

using Token = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>;

bool dom_installed() {
  return fs::exists(vandrel::test::kSystemMojoDom) &&
         vandrel::test::read_file(vandrel::test::kSystemMojoDom).find("sub _nodes") != std::string::npos;
}

vandrel::test::SessionOptions folder_options(const std::string& folder_uri) {
  vandrel::test::SessionOptions o;
  o.initialize = vandrel::test::folder_initialize(folder_uri, "root");
  o.deadline = std::chrono::seconds(120);
  o.log = false;
  return o;
}

json text_document(const std::string& uri) { return {{"textDocument", {{"uri", uri}}}}; }

// Absolute (line, start, length, type, modifiers) rows of an encoded answer.
std::vector<Token> decode(const json& data) {
  std::vector<Token> out;
  std::uint32_t line = 0, start = 0;
  for (std::size_t i = 0; i + 4 < data.size(); i += 5) {
    const auto dl = data[i].get<std::uint32_t>(), ds = data[i + 1].get<std::uint32_t>();
    start = dl == 0 ? start + ds : ds;
    line += dl;
    out.emplace_back(line, start, data[i + 2].get<std::uint32_t>(), data[i + 3].get<std::uint32_t>(),
                     data[i + 4].get<std::uint32_t>());
  }
  return out;
}

// UTF-16 code units of a UTF-8 line.
std::uint32_t utf16_length(const std::string& line) {
  std::uint32_t n = 0;
  for (unsigned char c : line) {
    if ((c & 0xC0) != 0x80) ++n;
    if (c >= 0xF0) ++n;
  }
  return n;
}

class MojoDomEditorE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!dom_installed()) GTEST_SKIP() << "Debian's Mojolicious is not installed";
  }
};

TEST_F(MojoDomEditorE2E, FoldsAndWholeDocumentTokens) {
  const std::string uri = "file://" + vandrel::test::kSystemMojoDom.string();
  vandrel::test::LspSession s(folder_options("file:///usr/share/perl5/Mojo"));
  ASSERT_TRUE(s.wait_for(vandrel::test::index_ready()).has_value());
  const std::string text = vandrel::test::read_file(vandrel::test::kSystemMojoDom);
  s.open(uri, text);

  // The body of `attr` (its closing brace stays visible) and the POD.
  const json folds = s.reply("textDocument/foldingRange", text_document(uri));
  ASSERT_TRUE(folds.contains("result") && folds["result"].is_array()) << folds.dump();
  const json attr = {{"endLine", 45}, {"startLine", 30}};
  const json pod = {{"endLine", 1107}, {"kind", "comment"}, {"startLine", 366}};
  bool has_attr = false, has_pod = false;
  for (const auto& f : folds["result"]) {
    has_attr = has_attr || f == attr;
    has_pod = has_pod || f == pod;
  }
  EXPECT_TRUE(has_attr) << folds.dump();
  EXPECT_TRUE(has_pod) << folds.dump();

  const json full = s.reply("textDocument/semanticTokens/full", text_document(uri));
  ASSERT_TRUE(full.contains("result") && full["result"].contains("data")) << full.dump();
  const std::vector<Token> tokens = decode(full["result"]["data"]);
  const std::set<Token> held(tokens.begin(), tokens.end());
  // `package Mojo::DOM;`, and on line 17 `sub`, the sub's name (declaration,
  // definition), the calls `_text` and `_nodes`, the methods `tree` and `xml`,
  // and the number.
  const Token expected[] = {{0, 0, 7, 13, 0},   {0, 8, 9, 0, 1},    {17, 0, 3, 13, 0}, {17, 4, 8, 7, 3}, {17, 15, 5, 7, 0},
                            {17, 21, 6, 7, 0}, {17, 35, 4, 8, 0}, {17, 49, 3, 8, 0}, {17, 54, 1, 17, 0}};
  for (const auto& t : expected)
    EXPECT_TRUE(held.count(t)) << std::get<0>(t) << "," << std::get<1>(t) << "," << std::get<2>(t);

  // The POD after `1;`: one comment over each line with text, nothing else.
  std::vector<std::string> lines;
  {
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
  }
  ASSERT_EQ(lines.size(), 1108u);
  std::vector<Token> pod_expected, pod_actual;
  for (std::uint32_t i = 366; i < 1108; ++i)
    if (!lines[i].empty()) pod_expected.emplace_back(i, 0, utf16_length(lines[i]), 15, 0);
  for (const auto& t : tokens)
    if (std::get<0>(t) >= 366) pod_actual.push_back(t);
  EXPECT_EQ(pod_actual, pod_expected);

  // A range answer is the full answer's tokens on its lines, and the
  // union of ranges covering the file is the full answer.
  std::vector<Token> line17, united;
  for (const auto& t : tokens)
    if (std::get<0>(t) == 17) line17.push_back(t);
  const auto range_of = [&](int from, int to) {
    json p = text_document(uri);
    p["range"] = {{"start", {{"line", from}, {"character", 0}}}, {"end", {{"line", to}, {"character", 0}}}};
    const json r = s.reply("textDocument/semanticTokens/range", p);
    return r.contains("result") ? decode(r["result"]["data"]) : std::vector<Token>{};
  };
  EXPECT_EQ(range_of(17, 18), line17);
  for (int from = 0; from < 1108; from += 100) {
    const auto part = range_of(from, from + 100);
    united.insert(united.end(), part.begin(), part.end());
  }
  EXPECT_EQ(united, tokens);
}

// IO::File in the large workspace: its parents are @IO::File::ISA after
// `require IO::File` (IO::Handle IO::Seekable Exporter), each at its own
// file's `package` line; FileHandle, IO::Compress::Base and
// IO::Uncompress::Base list IO::File in their @ISA.
TEST(LargeWorkspaceTypesE2E, SupertypesAndSubtypesOfIoFile) {
  const char* large = std::getenv("VANDREL_LARGE_WS");
  if (!large || !*large) GTEST_SKIP() << "set VANDREL_LARGE_WS (tools/workspace-corpus/assemble)";
  const fs::path root(large);
  vandrel::test::LspSession s(folder_options("file://" + root.string()));
  ASSERT_TRUE(s.wait_for(vandrel::test::index_ready(), std::chrono::seconds(300)).has_value());
  const json item = {{"item", {{"name", "IO::File"}, {"data", {{"name", "IO::File"}}}}}};

  const json supers = s.reply("typeHierarchy/supertypes", item);
  ASSERT_TRUE(supers.contains("result") && supers["result"].is_array()) << supers.dump();
  std::vector<std::string> names;
  for (const auto& t : supers["result"]) {
    names.push_back(t["name"].get<std::string>());
    EXPECT_EQ(t["detail"], "Parent Class");
    // The item's range starts on the package statement of its file.
    const std::string path = t["uri"].get<std::string>().substr(std::string_view("file://").size());
    std::ifstream in(path);
    int line = 0, package_line = -1;
    for (std::string l; std::getline(in, l); ++line)
      if (l.starts_with("package " + names.back() + ";")) {
        package_line = line;
        break;
      }
    EXPECT_EQ(t["range"]["start"]["line"].get<int>(), package_line) << t.dump();
  }
  EXPECT_EQ(names, (std::vector<std::string>{"IO::Handle", "IO::Seekable", "Exporter"}));

  const json subs = s.reply("typeHierarchy/subtypes", item);
  ASSERT_TRUE(subs.contains("result") && subs["result"].is_array()) << subs.dump();
  std::set<std::string> sub_names;
  for (const auto& t : subs["result"]) sub_names.insert(t["name"].get<std::string>());
  for (const char* n : {"FileHandle", "IO::Compress::Base", "IO::Uncompress::Base"})
    EXPECT_TRUE(sub_names.count(n)) << n << " in " << subs.dump();
}

} // namespace
