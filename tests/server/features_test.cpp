// The core's feature calls over a workspace of several files, with no
// protocol in between: definition, references and hover cross from the open
// document into indexed files, a stale or cancelled request gets its typed
// error.
#include "server/core.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/features/navigation.hpp"
#include "support/core_fixture.hpp"

namespace vandrel::server {
namespace {

using test::CoreWorkspace;

constexpr std::string_view kTwoFiles = R"(--- lib/Greeter.pm
package Greeter;
sub greet { return "hello" }
1;
--- bin/run.pl
use lib 'lib';
use Greeter;
Greeter::gr<|>eet();
Greeter::greet();
)";

// "path l:c-l:c", the path under the fixture's root.
std::vector<std::string> sites(const std::vector<base::WireLocation>& locations) {
  std::vector<std::string> out;
  for (const auto& l : locations) {
    std::string path = l.uri.starts_with(test::kFixtureRoot) ? l.uri.substr(test::kFixtureRoot.size()) : l.uri;
    out.push_back(path + " " + std::to_string(l.range.start.line) + ":" + std::to_string(l.range.start.character) + "-" +
                  std::to_string(l.range.end.line) + ":" + std::to_string(l.range.end.character));
  }
  return out;
}

TEST(CoreFeatures, DefinitionCrossesIntoAnIndexedFile) {
  CoreWorkspace ws(kTwoFiles);
  ASSERT_TRUE(ws.indexed());
  const auto answer = ws.core().definition(ws.at_cursor(), base::CancelToken::create());
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(sites(*answer), std::vector<std::string>{"lib/Greeter.pm 1:4-1:9"});
}

TEST(CoreFeatures, ReferencesFindTheCallsAndTheDeclaration) {
  CoreWorkspace ws(kTwoFiles);
  for (const bool with_declaration : {false, true}) {
    const auto answer = ws.core().references({ws.at_cursor(), with_declaration}, base::CancelToken::create());
    ASSERT_TRUE(answer) << answer.error().message;
    // A qualified call's site is the whole qualified name, as the editor
    // renames it.
    std::vector<std::string> expected = {"bin/run.pl 2:0-2:14", "bin/run.pl 3:0-3:14"};
    if (with_declaration) expected.push_back("lib/Greeter.pm 1:4-1:9");
    auto found = sites(answer->locations);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected) << "with declaration: " << with_declaration;
  }
}

TEST(CoreFeatures, HoverNamesTheSubAtTheCursor) {
  CoreWorkspace ws(kTwoFiles);
  const auto answer = ws.core().hover(ws.at_cursor(), base::CancelToken::create());
  ASSERT_TRUE(answer) << answer.error().message;
  ASSERT_TRUE(answer->has_value());
  EXPECT_NE(answer->value().find("greet"), std::string::npos) << answer->value();
}

TEST(CoreFeatures, StaleOrCancelledRequestsGetTheirTypedError) {
  CoreWorkspace ws(kTwoFiles);
  ws.open("bin/run.pl", 2);

  auto stale = ws.at_cursor();
  stale.version = 1; // the editor saw the text before the reopen
  const auto definition = ws.core().definition(stale, base::CancelToken::create());
  ASSERT_FALSE(definition);
  EXPECT_EQ(definition.error().kind, FeatureErrorKind::ContentModified);

  const auto cancel = base::CancelToken::create();
  cancel.cancel();
  const auto references = ws.core().references({ws.at_cursor(), true}, cancel);
  ASSERT_FALSE(references);
  EXPECT_EQ(references.error().kind, FeatureErrorKind::Cancelled);

  // A document that is not open answers nothing rather than failing.
  const auto closed = ws.core().definition({ws.uri("lib/Other.pm"), std::nullopt, {0, 0}}, base::CancelToken::create());
  ASSERT_TRUE(closed) << closed.error().message;
  EXPECT_TRUE(closed->empty());
}

// The editor's copy moved on by generations the index has not taken yet,
// with the text unchanged (a change undone, a whole-text resend): the
// index's copy answers alike, so hover still crosses into the parent's file,
// as definition does.
TEST(CoreFeatures, HoverOnAnInheritedMethodTrustsAnIndexHoldingTheSameText) {
  CoreWorkspace ws(R"(--- lib/Base.pm
package Base;
sub hello { 1 }
1;
--- lib/Kid.pm
package Kid;
our @ISA = ('Base');
1;
--- run.pl
Kid->hel<|>lo();
)");
  const auto query = ws.at_cursor();
  for (const std::int64_t version : {2, 3}) {
    documents::ContentChange whole;
    whole.text = "Kid->hello();\n";
    // The outcome's follow-up (the index job) is left unrun on purpose.
    (void)ws.core().did_change({query.uri, version, std::vector<documents::ContentChange>{whole}});
  }
  ASSERT_GT(ws.core().document_generation(query.uri).value_or(0), 1u);
  const auto hover = ws.core().hover(query, base::CancelToken::create());
  ASSERT_TRUE(hover) << hover.error().message;
  ASSERT_TRUE(hover->has_value());
  EXPECT_NE(hover->value().find("Inherited from `Base`"), std::string::npos) << hover->value();
  const auto definition = ws.core().definition(query, base::CancelToken::create());
  ASSERT_TRUE(definition) << definition.error().message;
  EXPECT_EQ(sites(*definition), std::vector<std::string>{"lib/Base.pm 1:4-1:9"});
}

// The fixture's own format: blocks split at `--- PATH` lines, the marker
// taken out and placed in UTF-16 columns; a mistake in the blocks is an error.
TEST(FileBlocks, SplitsFilesAndPlacesTheCursor) {
  const auto blocks = test::FileBlocks::parse("\n--- a.pl\nmy $s = \"\xc3\xa9\";\n--- lib/B.pm\nmy $x = \"\xc3\xa9\" . <|>$s;\n");
  ASSERT_EQ(blocks.files.size(), 2u);
  EXPECT_EQ(blocks.files[0].path, "a.pl");
  EXPECT_EQ(blocks.files[1].text, "my $x = \"\xc3\xa9\" . $s;\n");
  ASSERT_TRUE(blocks.cursor);
  EXPECT_EQ(blocks.cursor->file, 1u);
  EXPECT_EQ(blocks.cursor->offset, 15u);
  EXPECT_EQ(blocks.cursor->position, (base::WirePosition{0, 14}));

  for (const char* bad : {"text first\n--- a.pl\n1;\n", "--- \n1;\n", "--- a.pl\n<|>1;<|>\n"})
    EXPECT_THROW(test::FileBlocks::parse(bad), std::invalid_argument) << bad;
}

} // namespace
} // namespace vandrel::server
