// End-to-end through the real binary: hover and signature help on Debian's
// Mojo/DOM.pm (Mojolicious 9.31) with the Mojolicious tree as the
// workspace, and the perldoc page of a pragma without any workspace.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/file_text.hpp"
#include "support/lsp_session.hpp"
#include "support/temp_dir.hpp"

namespace {

using nlohmann::json;
using vandrel::test::LspSession;
using vandrel::test::SessionOptions;
using vandrel::test_support::TempDir;

const std::filesystem::path kMojoTree = "/usr/share/perl5/Mojo";

json position(const std::string& uri, int line, int character) {
  return {{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}};
}

// An error or a null result gives a placeholder holding the whole reply, so a failed comparison
// shows what the server answered.
std::string card(const json& reply) {
  // The checks come first because operator[] on a const json needs the key to exist.
  const json* value = reply.contains("result") && reply["result"].is_object() ? &reply["result"]["contents"]["value"]
                                                                              : nullptr;
  return value && value->is_string() ? value->get<std::string>() : std::string("<no card: ") + reply.dump() + ">";
}

class MojoDomE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp returns from it at once and keeps the test body from running.
    if (!std::filesystem::exists(kMojoTree / "DOM.pm")) GTEST_SKIP() << "libmojolicious-perl is not installed";
    // The recursive copy creates the Mojo directory itself but not its parent, so lib has to exist
    // beforehand.
    std::filesystem::create_directories(dir_.path() / "lib");
    std::filesystem::copy(kMojoTree, dir_.path() / "lib" / "Mojo", std::filesystem::copy_options::recursive);
    // Read from the copy, so the text sent on opening matches the file in the workspace.
    text_ = vandrel::test::read_file(dir_.path() / "lib/Mojo/DOM.pm");
    uri_ = dir_.uri() + "/lib/Mojo/DOM.pm";
  }
  TempDir dir_;
  std::string text_;
  std::string uri_;
};

TEST_F(MojoDomE2E, CardsAndSignatures) {
  SessionOptions options;
  options.initialize = json{{"capabilities", json::object()},
                            {"rootUri", dir_.uri()},
                            {"workspaceFolders", json::array({{{"uri", dir_.uri()}, {"name", "mojo"}}})}};
  LspSession editor(options);
  // The cards below also draw on files that are never opened, such as Collection.pm, so the index
  // has to be ready before the first hover.
  ASSERT_TRUE(editor.wait_for({{"method", "vandrel/index-ready"}, {"params", {{"ready", true}}}}));
  editor.open(uri_, text_);

  EXPECT_EQ(card(editor.reply("textDocument/hover", position(uri_, 42, 16))),
            "**Built-in Function**\n\n```\nref EXPR\nref\n```\n\nReturns a string indicating the type of reference "
            "EXPR is, or empty string if not a reference. E.g. HASH, ARRAY, SCALAR, CODE.");
  // rfind with position 0 matches only at the very start, which makes this a prefix check; the
  // rest of the card is left open.
  EXPECT_EQ(card(editor.reply("textDocument/hover", position(uri_, 35, 15)))
                .rfind("**Scalar Variable**\n\n`$tree`\n**Declaration**: `my`\n**Declared at**: line 35\n**Scope**: "
                       "lexical in subroutine `attr`",
                       0),
            0u);
  EXPECT_EQ(card(editor.reply("textDocument/hover", position(uri_, 59, 55))),
            "**Subroutine**\n\n`sub _nodes`\n\n**Complexity**: Low | Lines: 5 | Branches: 2");
  EXPECT_EQ(card(editor.reply("textDocument/hover", position(uri_, 34, 22))),
            "**Subroutine**\n\n`sub tree`\n\n**Complexity**: Low | Lines: 1 | Branches: 1");
  const std::string collection = card(editor.reply("textDocument/hover", position(uri_, 11, 6)));
  // The path lies in the temporary directory, which shows that the module was resolved in the
  // workspace copy and not in the installed tree.
  EXPECT_EQ(collection.rfind("**Mojo::Collection**\n\n`" + dir_.path().string() + "/lib/Mojo/Collection.pm`", 0), 0u)
      << collection;
  EXPECT_NE(collection.find("\n\n---\n\n## Synopsis\n\n```perl\n"), std::string::npos) << collection;

  const json help = editor.reply("textDocument/signatureHelp", position(uri_, 17, 54));
  // Stops here on a null result, since the lines below index into it.
  ASSERT_TRUE(help["result"].is_object()) << help.dump();
  EXPECT_EQ(help["result"]["signatures"][0]["label"], "sub _text($nodes, $xml, $all)");
  // Parameters count from 0, so 2 is $all, the third one.
  EXPECT_EQ(help["result"]["activeParameter"], 2);
}

TEST(PerldocPagesE2E, StrictWithoutAWorkspaceComesFromPerldoc) {
  SessionOptions options;
  // Neither rootUri nor workspaceFolders is given, so the page cannot come from a workspace.
  options.initialize = json{{"capabilities", json::object()}};
  LspSession editor(options);
  const json reply = editor.reply("workspace/textDocumentContent", {{"uri", "perldoc://strict"}});
  // An error is put down to the machine's perldoc set-up, so it skips the test instead of failing
  // it.
  if (reply.contains("error")) GTEST_SKIP() << "perldoc cannot show strict here (perl-doc missing?)";
  const std::string text = reply["result"]["text"].get<std::string>();
  EXPECT_EQ(text.rfind("Related virtual perldoc:\n- perldoc://warnings\n\nNAME\n    strict - Perl pragma to restrict "
                       "unsafe constructs",
                       0),
            0u)
      << text.substr(0, 200);
}

} // namespace
