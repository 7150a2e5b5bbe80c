// The completion engine with every source on Mojo/DOM.pm of the installed
// Mojolicious, its tree the workspace, typed as an editor does: a new line
// in `sub at` (or `sub attr`), then completion at its end.
#include "ide/completion/provider_builder.hpp"
#include "ide/completion/request/request.hpp"
#include "ide/completion/sources.hpp"

#include "ide/completion/completion_test_support.hpp"
#include "parser/parse.hpp"
#include "workspace/index/workspace_index.hpp"

#include <gtest/gtest.h>

#include "support/file_text.hpp"

#include <filesystem>
#include <set>
#include <sstream>

namespace vandrel::ide::completion {
namespace {

namespace fs = std::filesystem;
using testing::find_item;
using testing::item_labels;

// Runs the whole completion engine over a real module tree and pins what it offers for a few typed
// prefixes. The suite setup indexes the installed .pm files once and keeps the text of
// Mojo/DOM.pm. Each test then splices one line into a copy of that text, parses the result, builds
// a new provider over the shared index and asks for completion at the end of the spliced line. The
// tests change neither the index nor the kept text, so they do not depend on their order.
const fs::path kPerl5 = "/usr/share/perl5";

class MojoDom : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // Leaving here keeps index_ null, and that null is what SetUp tests to skip each case instead
    // of failing it.
    if (!fs::exists(kPerl5 / "Mojo/DOM.pm")) return;
    index_ = std::make_shared<workspace::WorkspaceIndex>();
    // These sit outside the two folders walked below, so they are named by hand; one that is
    // absent is passed over by the exists check before indexing.
    std::vector<fs::path> files{kPerl5 / "Mojo.pm", kPerl5 / "Mojolicious.pm", kPerl5 / "ojo.pm",
                                kPerl5 / "Test/Mojo.pm"};
    for (const auto* dir : {"Mojo", "Mojolicious"})
      for (const auto& entry : fs::recursive_directory_iterator(kPerl5 / dir))
        if (entry.path().extension() == ".pm") files.push_back(entry.path());
    for (const auto& file : files)
      if (fs::exists(file)) (void)index_->index_file_with_generation("file://" + file.string(), vandrel::test::read_file(file), 1);
    dom_ = vandrel::test::read_file(kPerl5 / "Mojo/DOM.pm");
  }
  static void TearDownTestSuite() { index_.reset(); }

  void SetUp() override {
    if (!index_) GTEST_SKIP() << "Mojolicious is not installed";
  }

  // DOM.pm with `typed` as a new line before 0-based line `line`, completed
  // at the end of that line.
  CompletionItems complete_on_new_line(std::size_t line, std::string_view typed, bool system_roots = false) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < line; ++i) at = dom_.find('\n', at) + 1;
    std::string text = dom_.substr(0, at);
    text += typed;
    // Taken before the newline is added, so the cursor stands right after the last typed character
    // and not at the start of the next line.
    const std::size_t cursor = text.size();
    text += "\n";
    text += dom_.substr(at);
    const auto outcome = parser::parse(text);
    ProviderInputs inputs;
    inputs.workspace_index = index_;
    inputs.module_roots = {kPerl5};
    inputs.system_roots_enabled = system_roots;
    if (system_roots) inputs.system_module_roots = {"/usr/share/perl/5.36", "/usr/lib/x86_64-linux-gnu/perl-base"};
    // A new cache for each call, so no test is answered from the module scan of an earlier one.
    inputs.module_scan_cache = make_module_completion_scan_cache();
    const auto provider = build_completion_provider(outcome.tree, text, std::move(inputs));
    return request::complete(provider, text, cursor, "file://" + (kPerl5 / "Mojo/DOM.pm").string(),
                             CompletionCancelProbe{});
  }

  static std::shared_ptr<workspace::WorkspaceIndex> index_;
  static std::string dom_;
};

std::shared_ptr<workspace::WorkspaceIndex> MojoDom::index_;
std::string MojoDom::dom_;

TEST_F(MojoDom, SelfArrowListsTheClassesSubsAndTheUniversalMethods) {
  const auto items = complete_on_new_line(26, "  $self->");
  std::set<std::string> declared;
  std::istringstream lines(dom_);
  // The name runs from column 4 to the first space or brace: in `sub at {` the space is at 6,
  // which leaves 2 characters, `at`. Subs with a leading underscore are taken too, so private
  // names are expected after `$self->` in their own file.
  for (std::string l; std::getline(lines, l);)
    if (l.starts_with("sub ")) declared.insert(l.substr(4, l.find_first_of(" {", 4) - 4));
  std::set<std::string> expected = declared;
  for (const char* name : {"DOES", "VERSION", "can", "isa"}) expected.insert(name);
  const auto got = item_labels(items);
  EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), expected);
  // The set comparison drops repeats; equal sizes show that no label was listed twice.
  EXPECT_EQ(got.size(), expected.size());
  // 63 subs plus the four universal methods. This ties the test to the installed text, and it
  // catches a scan that finds too few names, which would otherwise shrink the expected set
  // unnoticed.
  EXPECT_EQ(declared.size() + 4, 67u);
  const auto* at = find_item(items, "at");
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(at->detail, "method");
  EXPECT_EQ(at->sort_text, "1_at");
  EXPECT_EQ(find_item(items, "select"), nullptr); // Mojo::DOM::CSS's
  EXPECT_EQ(find_item(items, "render"), nullptr); // Mojo::DOM::HTML's
}

TEST_F(MojoDom, DataDumperMembersWithoutAUse) {
  const auto items = complete_on_new_line(26, "  Data::Dumper::");
  const auto* dumper = find_item(items, "Dumper");
  ASSERT_NE(dumper, nullptr);
  EXPECT_EQ(dumper->insert_text, "Data::Dumper::Dumper");
  ASSERT_EQ(dumper->additional_edits.size(), 1u);
  std::size_t line16 = 0;
  for (int i = 0; i < 16; ++i) line16 = dom_.find('\n', line16) + 1;
  EXPECT_EQ(dumper->additional_edits[0], (AdditionalEdit{line16, line16, "use Data::Dumper;\n"}));
}

TEST_F(MojoDom, MojoUtilMembersAreItsPublicSubs) {
  const auto items = complete_on_new_line(26, "  Mojo::Util::");
  // 35 `sub`s and the 8 functions Mojo::Util installs with its own
  // monkey_patch (b64_decode, ..., steady_time): perl's
  // defined &Mojo::Util::b64_decode is true once the module loads.
  EXPECT_EQ(items.size(), 43u) << ::testing::PrintToString(item_labels(items));
  for (const char* patched : {"b64_decode", "b64_encode", "hmac_sha1_sum", "md5_bytes", "md5_sum", "sha1_bytes",
                              "sha1_sum", "steady_time"})
    EXPECT_NE(find_item(items, patched), nullptr) << patched;
  for (const auto& item : items) {
    EXPECT_EQ(item.insert_text, "Mojo::Util::" + item.label);
    ASSERT_EQ(item.additional_edits.size(), 1u) << item.label;
    EXPECT_EQ(item.additional_edits[0].new_text, "use Mojo::Util;\n");
  }
}

TEST_F(MojoDom, PrivateSubOfTheFile) {
  const auto items = complete_on_new_line(26, "  _nod");
  ASSERT_FALSE(items.empty());
  // The position is part of the check: the sub must come first, not just be present.
  EXPECT_EQ(items[0].label, "_nodes");
  EXPECT_EQ(items[0].detail, "sub");
  EXPECT_EQ(items[0].insert_text, "_nodes()");
}

TEST_F(MojoDom, VariableInScope) {
  const auto in_attr = complete_on_new_line(36, "  $tr");
  const auto* tree = find_item(in_attr, "$tree");
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->detail, "my $tree");
  EXPECT_EQ(tree->sort_text, "1a00_tree");
}

} // namespace
} // namespace vandrel::ide::completion
