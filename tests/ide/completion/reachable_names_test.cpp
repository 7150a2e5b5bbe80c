// Names from other files are offered only where perl reaches them: never
// another file's `my` variables or labels, package variables only by their
// qualified name, a script's `main` subs only where the document loads that
// script, and another package's subs by their qualified name.
#include "ide/completion/sources.hpp"
#include "ide/completion/sources/packages/reachability.hpp"
#include "ide/completion/workspace_merge.hpp"

#include "ide/completion/completion_test_support.hpp"
#include "workspace/index/workspace_index.hpp"

#include <gtest/gtest.h>

#include <set>

namespace vandrel::ide::completion {
namespace {

using testing::context_at_end;
using testing::symbols_of;

class ReachableNames : public ::testing::Test {
protected:
  void SetUp() override {
    index("lib/Zoo/Util.pm", "package Zoo::Util;\nuse strict;\nour $CONFIG = 1;\nmy $cache = {};\n"
                             "sub util_run { my $util_local = 1; return $util_local }\n1;\n");
    index("bin/other.pl", "use strict;\nmy $other_secret = 1;\nour $other_global = 2;\n"
                          "OUTER_LOOP: for my $i (1 .. 3) { next OUTER_LOOP }\nsub other_helper { 1 }\n");
    index("bin/lib/helpers.pl", "sub other_loaded { 1 }\n1;\n");
  }
  void index(std::string_view path, std::string_view text) {
    ASSERT_TRUE(workspace.index_file_with_generation("file:///w/" + std::string(path), text, 1).has_value());
  }
  // Every label the engine's workspace source, the package-member source
  // (for a `::` prefix) and the request's workspace merge offer for the
  // prefix at the end of `text`.
  std::set<std::string> labels(const std::string& text, std::string_view prefix) {
    const auto context = context_at_end(text, prefix);
    CompletionItems items;
    add_workspace_symbol_completions(items, context, text, &workspace, {});
    if (prefix.find("::") != std::string_view::npos)
      add_package_completions(items, context, text, symbols_of(text).symbols, &workspace);
    WorkspaceMergeInputs inputs;
    inputs.text = text;
    inputs.cursor = text.size();
    inputs.document_uri = "file:///w/bin/doc.pl";
    add_runtime_workspace_completions(items, workspace, inputs);
    std::set<std::string> out;
    for (const auto& item : items) out.insert(item.label);
    return out;
  }
  workspace::WorkspaceIndex workspace;
};

TEST_F(ReachableNames, OtherFilesLexicalsLabelsAndScriptSubsStayOut) {
  struct Case {
    std::string text;
    std::string prefix;
    std::vector<std::string> offered;
    std::vector<std::string> absent;
  };
  const std::string head = "use strict;\nuse warnings;\n";
  const Case cases[] = {
      // Another file's `my` variables: not by a bare word, a sigil, nor the package's name.
      {head + "$other_", "$other_", {}, {"$other_secret", "$other_global", "$main::other_global"}},
      {head + "$util_", "$util_", {}, {"$util_local"}},
      {head + "$Zoo::Util::", "$Zoo::Util::", {"$CONFIG"}, {"$cache", "$util_local"}},
      {head + "$cac", "$cac", {}, {"$cache", "$Zoo::Util::cache"}},
      // A package variable comes by its qualified name only.
      {head + "$CON", "$CON", {}, {"$CONFIG"}},
      // Another file's labels are never in reach.
      {head + "for (1) { next OUTER", "OUTER", {}, {"OUTER_LOOP"}},
      // Another script's subs: not bare, not as `main::`.
      {head + "other_", "other_", {}, {"other_helper", "main::other_helper", "other_loaded"}},
      {head + "main::other", "main::other", {}, {"other_helper", "main::other_helper"}},
      // ... unless the document loads that script.
      {head + "require \"lib/helpers.pl\";\nother_", "other_", {"other_loaded"}, {"other_helper"}},
      {head + "do './bin/lib/helpers.pl';\nother_", "other_", {"other_loaded"}, {"other_helper"}},
      // Another package's sub: by its qualified name, never bare.
      {head + "util_", "util_", {"Zoo::Util::util_run"}, {"util_run"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = labels(c.text, c.prefix);
    for (const auto& label : c.offered) EXPECT_TRUE(got.contains(label)) << label;
    for (const auto& label : c.absent) EXPECT_FALSE(got.contains(label)) << label;
  }
}

TEST_F(ReachableNames, LoadedFilesByPathAndModuleName) {
  const LoadedFiles loaded("require 'lib/helpers.pl';\ndo \"$FindBin::Bin/conf.pl\";\nuse Zoo::Util;\n"
                           "require Other::Thing;\n$x->require('nope.pl');\nmy $undo = 'skip.pl';\n");
  EXPECT_TRUE(loaded.loads("file:///w/bin/lib/helpers.pl"));
  EXPECT_TRUE(loaded.loads("file:///w/bin/conf.pl"));
  EXPECT_TRUE(loaded.loads("file:///w/lib/Zoo/Util.pm"));
  EXPECT_TRUE(loaded.loads("file:///w/lib/Other/Thing.pm"));
  EXPECT_FALSE(loaded.loads("file:///w/bin/xlib/helpers.pl")); // a path piece, not a name's tail
  EXPECT_FALSE(loaded.loads("file:///w/nope.pl"));
  EXPECT_FALSE(loaded.loads("file:///w/skip.pl"));
  EXPECT_FALSE(LoadedFiles("").loads("file:///w/lib/Zoo/Util.pm"));
}

} // namespace
} // namespace vandrel::ide::completion
