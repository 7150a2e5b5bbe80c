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

#include <algorithm>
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
      // Another package's sub: by its qualified name, never bare; and only
      // where the package is loaded or named, else perl finds no such sub.
      {head + "util_", "util_", {}, {"util_run", "Zoo::Util::util_run"}},
      {head + "use Zoo::Util ();\nutil_", "util_", {"Zoo::Util::util_run"}, {"util_run"}},
      {head + "require Zoo::Util;\nutil_", "util_", {"Zoo::Util::util_run"}, {"util_run"}},
      {head + "Zoo::Util->setup;\nutil_", "util_", {"Zoo::Util::util_run"}, {"util_run"}},
      {head + "Zoo::Util::setup();\nutil_", "util_", {"Zoo::Util::util_run"}, {"util_run"}},
      // A longer or shorter package name names another package.
      {head + "Zoo::Utility->setup;\nZoo->x;\nutil_", "util_", {}, {"Zoo::Util::util_run"}},
      {head + "use Zoo::Util::More;\nutil_", "util_", {}, {"Zoo::Util::util_run"}},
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
  // An escaped URI is decoded before the comparison.
  EXPECT_TRUE(loaded.loads("file:///my%20work/lib/Zoo/Util.pm"));
  // Paths sharing a file name: each is held against the whole tail.
  const LoadedFiles same_name("use Zoo::Util;\nrequire 'lib/Util.pm';\nuse Util;\n");
  EXPECT_TRUE(same_name.loads("file:///w/x/lib/Util.pm"));
  EXPECT_TRUE(same_name.loads("file:///w/lib/Zoo/Util.pm"));
  EXPECT_TRUE(same_name.loads("file:///w/Util.pm"));
  EXPECT_FALSE(same_name.loads("file:///w/lib/Zoo/MyUtil.pm"));
  EXPECT_FALSE(LoadedFiles("require 'lib/Util.pm';\n").loads("file:///w/Zoo/Util.pm"));
}

// `use Config` loads the Config.pm under an include root, the file with
// `package Config`, never another folder's Config.pm: with lib/Config.pm
// defining main::config_main_helper and lib/CPAN/Config.pm defining
// main::cpan_cfg_helper, perl -Ilib -e 'use Config; print
// main->can("config_main_helper") ? 1 : 0, main->can("cpan_cfg_helper") ? 1 : 0'
// prints 10.
TEST_F(ReachableNames, AModuleNameLoadsOnlyTheFileDeclaringIt) {
  index("lib/Config.pm", "package Config;\nsub config_value { 1 }\npackage main;\nsub config_main_helper { 1 }\n1;\n");
  index("lib/CPAN/Config.pm", "$CPAN::Config = {};\nsub cpan_cfg_helper { 1 }\n1;\n");
  const LoadedFiles loaded("use Config;\n", &workspace);
  EXPECT_TRUE(loaded.loads("file:///w/lib/Config.pm"));
  EXPECT_FALSE(loaded.loads("file:///w/lib/CPAN/Config.pm"));
  const auto got = labels("use Config;\nc", "c");
  EXPECT_TRUE(got.contains("config_main_helper"));
  EXPECT_FALSE(got.contains("cpan_cfg_helper"));
}

// With the index, the files a document loads are listed outright, so a
// word search looks them up instead of asking of every file it meets: a
// module's declaring files, and for a quoted path or a module no file
// declares, the files whose path it ends (found by their file name). Each
// listed file is one `loads` accepts, and no file it accepts is left out.
TEST_F(ReachableNames, LoadedFilesListedOutrightWithTheIndex) {
  index("lib/Config.pm", "package Config;\nsub config_value { 1 }\n1;\n");
  index("lib/CPAN/Config.pm", "package CPAN::Config;\n1;\n");
  index("old/Nowhere/Declared.pm", "sub nowhere_helper { 1 }\n1;\n"); // no package statement
  index("lib/Declared.pm", "package Declared;\n1;\n");                // the same file name, another tail
  index("bin/myhelpers.pl", "sub not_this_one { 1 }\n1;\n");          // a name's tail, not a path's
  index("my%20work/Esc/Aped.pm", "sub escaped_helper { 1 }\n1;\n");   // found by its decoded name
  using Files = std::vector<std::string_view>;
  const struct {
    const char* text;
    Files files;
  } cases[] = {
      {"", {}},
      {"use Config;\n", {"file:///w/lib/Config.pm"}},
      {"use Config;\nuse Zoo::Util;\n", {"file:///w/lib/Config.pm", "file:///w/lib/Zoo/Util.pm"}},
      {"use Config;\nrequire 'helpers.pl';\n", {"file:///w/bin/lib/helpers.pl", "file:///w/lib/Config.pm"}},
      {"use Config;\nuse Nowhere::Declared;\n", {"file:///w/lib/Config.pm", "file:///w/old/Nowhere/Declared.pm"}},
      {"use Nowhere::Missing;\nrequire 'none.pl';\n", {}},
      {"require 'Esc/Aped.pm';\n", {"file:///w/my%20work/Esc/Aped.pm"}},
      {"use Esc::Aped;\nrequire 'Esc/Aped.pm';\n", {"file:///w/my%20work/Esc/Aped.pm"}},
  };
  for (const auto& c : cases) {
    const LoadedFiles loaded(c.text, &workspace);
    auto files = loaded.exact_files();
    ASSERT_TRUE(files) << c.text;
    std::sort(files->begin(), files->end());
    EXPECT_EQ(*files, c.files) << c.text;
    for (const auto uri : *files) EXPECT_TRUE(loaded.loads(uri)) << c.text << " " << uri;
  }
  EXPECT_FALSE(LoadedFiles("use Config;\n").exact_files()); // no index: by path alone
  // A removed file is no longer found by its name.
  workspace.remove_file("file:///w/old/Nowhere/Declared.pm");
  EXPECT_EQ(LoadedFiles("use Nowhere::Declared;\n", &workspace).exact_files(), std::optional<Files>(Files{}));
  EXPECT_TRUE(workspace.uris_with_file_name("Declared.pm") == std::vector<std::string>{"file:///w/lib/Declared.pm"});
}

// A package is offered by the engine and the merge alike when its name, or
// one of its "::" parts, starts with the word; a word inside a part is no
// start.
TEST_F(ReachableNames, PackagesByTheirNameOrAPart) {
  const std::string head = "use Zoo::Util;\n";
  const struct {
    const char* word;
    bool offered;
  } cases[] = {{"Zo", true}, {"Ut", true}, {"Util", true}, {"til", false}, {"oo", false}, {"l", false}};
  for (const auto& c : cases)
    EXPECT_EQ(labels(head + c.word, c.word).contains("Zoo::Util"), c.offered) << c.word;
}

// What the merge appends for an unqualified word: names starting with it
// (ASCII case aside), a package also by one of its parts; a word inside a
// name is no start.
TEST_F(ReachableNames, MergeOffersNamesStartingWithTheWord) {
  const std::string head = "use Zoo::Util;\n";
  const auto merged = [&](const std::string& word) {
    const std::string text = head + word;
    WorkspaceMergeInputs inputs;
    inputs.text = text;
    inputs.cursor = text.size();
    inputs.document_uri = "file:///w/bin/doc.pl";
    CompletionItems items;
    add_runtime_workspace_completions(items, workspace, inputs);
    std::set<std::string> out;
    for (const auto& item : items) out.insert(item.label);
    return out;
  };
  const struct {
    const char* word;
    std::vector<std::string> offered;
    std::vector<std::string> absent;
  } cases[] = {
      {"util_r", {"Zoo::Util::util_run"}, {}},
      {"UTIL_R", {"Zoo::Util::util_run"}, {}},
      {"_run", {}, {"Zoo::Util::util_run"}},
      {"Ut", {"Zoo::Util", "Zoo::Util::util_run"}, {}},
      {"Zo", {"Zoo::Util"}, {}},
      {"til", {}, {"Zoo::Util", "Zoo::Util::util_run"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    const auto got = merged(c.word);
    for (const auto& label : c.offered) EXPECT_TRUE(got.contains(label)) << ::testing::PrintToString(got);
    for (const auto& label : c.absent) EXPECT_FALSE(got.contains(label)) << ::testing::PrintToString(got);
  }
}

TEST_F(ReachableNames, PackagesTheCodeNames) {
  const NamedPackages named("my $a = Alpha::Beta->new;\nGamma::Delta::run(1);\nEpsilon  ->x;\n"
                            "$obj->Zeta::method;\nmy $s = 'Eta::Theta';\n$Iota::Kappa = 1;\nLambda::\n"
                            "use Mu::Nu qw(x);\nrequire Xi;\n");
  const struct {
    const char* package;
    bool named;
  } cases[] = {
      {"Alpha::Beta", true}, {"Gamma::Delta", true}, {"Epsilon", true}, {"Zeta", true},
      {"Iota", true},        {"Lambda", true},       {"Mu::Nu", true},   {"Xi", true},
      {"Alpha", false},              // only the class Alpha::Beta is called
      {"Gamma::Delta::run", false},  // the sub, no package
      {"Iota::Kappa", false},        // a variable
      {"Mu", false},                 // `use Mu::Nu` loads Mu::Nu alone
      {"Beta", false},          // a tail of Alpha::Beta, not a package the code names
      {"Theta", false},
      {"Alpha::Bet", false},
  };
  for (const auto& c : cases) EXPECT_EQ(named.names(c.package), c.named) << c.package;
  EXPECT_FALSE(NamedPackages("").names("Alpha"));
}

// A sub of the package in effect is found bare, as perl finds it, whatever
// the length of the package's name (a name too long for a string's inline
// buffer was once compared after its copy was freed); another package's
// sub is reached only through a file the document loads or a package its
// code names.
TEST(PackageReachOf, OwnPackageWhateverItsLength) {
  const auto sub_of = [](std::string package) {
    workspace::WorkspaceSymbol symbol;
    symbol.name = "euc_jis";
    symbol.uri = "file:///w/lib/Encode/JP/JIS7.pm";
    symbol.kind = 6;
    symbol.qualified_name = package + "::euc_jis";
    symbol.container_name = std::move(package);
    return symbol;
  };
  const struct {
    const char* package;
    const char* current;
    const char* text;
    PackageReach reach;
  } cases[] = {
      {"Encode::JP::JIS7", "Encode::JP::JIS7", "", PackageReach::OwnPackage},
      {"Some::Rather::Long::Package::Name", "Some::Rather::Long::Package::Name", "", PackageReach::OwnPackage},
      {"JIS7", "JIS7", "", PackageReach::OwnPackage},
      {"Encode::JP::JIS7", "main", "", PackageReach::Unreached},
      {"Encode::JP::JIS7", "main", "use Encode::JP::JIS7;\n", PackageReach::LoadedFile},
      {"Encode::JP::JIS7", "main", "Encode::JP::JIS7->x;\n", PackageReach::Named},
  };
  for (const auto& c : cases) {
    const LoadedFiles loaded(c.text);
    const NamedPackages named(c.text);
    EXPECT_EQ(package_reach(sub_of(c.package), c.current, false, loaded, named), c.reach)
        << c.package << " from " << c.current << " in '" << c.text << "'";
  }
}

// Two packages of one file declare the same constant (as a module's per-OS
// flavours do): which one a request lists first, and so which survives
// de-duplication, is the same whatever order the files were indexed in.
TEST(WorkspaceItemOrder, SameNamedSymbolsInAStableOrder) {
  const std::string os = "package OS::_Base;\nuse constant HAVE_FORK => 1;\nsub fork_helper { 1 }\n"
                         "package OS::MSWin32;\nuse constant HAVE_FORK => 0;\nsub fork_helper { 0 }\n1;\n";
  const std::string other = "package Other;\nuse constant HAVE_FORK => 2;\nsub fork_helper { 2 }\n1;\n";
  const auto listed = [&](bool os_first, const std::string& text, std::string_view prefix, const std::string& package) {
    workspace::WorkspaceIndex index;
    const std::pair<std::string, std::string> files[] = {{"file:///w/lib/OS.pm", os}, {"file:///w/lib/Other.pm", other}};
    for (int i = 0; i < 2; ++i) {
      const auto& file = files[os_first ? i : 1 - i];
      EXPECT_TRUE(index.index_file_with_generation(file.first, file.second, 1).has_value());
    }
    CompletionItems items;
    add_workspace_symbol_completions(items, context_at_end(text, prefix, package), text, &index, {});
    WorkspaceMergeInputs merge;
    merge.text = text;
    merge.cursor = text.size();
    merge.document_uri = "file:///w/bin/doc.pl";
    merge.current_package = package;
    add_runtime_workspace_completions(items, index, merge);
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.label + " " + item.detail.value_or("") + " " + item.insert_text.value_or(""));
    return out;
  };
  const struct {
    std::string text;
    std::string prefix;
    std::string package;
    std::string first; // label, detail and insert text of the first item
  } cases[] = {
      // Both loaded: the package perl looks in first (the document's own), then path order.
      {"package Other;\nuse OS;\nuse Other;\nHAVE", "HAVE", "Other", "HAVE_FORK Other HAVE_FORK"},
      {"package OS::_Base;\nuse OS;\nuse Other;\nHAVE", "HAVE", "OS::_Base", "HAVE_FORK OS::_Base HAVE_FORK"},
      // Neither is the document's: the loaded file first, then the one only named.
      {"use OS;\nOther->x;\nHAVE", "HAVE", "main", "HAVE_FORK OS::MSWin32 OS::MSWin32::HAVE_FORK"},
      {"use Other;\nOS::_Base->x;\nHAVE", "HAVE", "main", "HAVE_FORK Other Other::HAVE_FORK"},
      {"use OS;\nuse Other;\nfork_", "fork_", "main", "OS::MSWin32::fork_helper OS::MSWin32 OS::MSWin32::fork_helper"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto one = listed(true, c.text, c.prefix, c.package);
    const auto two = listed(false, c.text, c.prefix, c.package);
    EXPECT_EQ(one, two);
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(one.front(), c.first) << ::testing::PrintToString(one);
  }
}

} // namespace
} // namespace vandrel::ide::completion
