// The core's editing calls with no protocol in between: rename's receipt
// label and the file-rename warning reaching the user.
#include "server/core.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/features/rename.hpp"
#include "support/core_fixture.hpp"

namespace vandrel::server {
namespace {

using test::CoreWorkspace;

TEST(CoreRename, TheReceiptLabelFollowsTheOutcome) {
  CoreWorkspace ws("--- r.pl\nmy $co<|>unt = 1;\nprint $count;\n");
  const struct {
    const char* new_name;
    ide::rename::RenameStatus status;
    const char* fallback;
  } cases[] = {
      {"$total", ide::rename::RenameStatus::Edits, "none"},
      {"1bad", ide::rename::RenameStatus::InvalidTarget, "no_edit"},
  };
  for (const auto& c : cases) {
    const auto answer = ws.core().rename({ws.at_cursor(), c.new_name}, base::CancelToken::create());
    ASSERT_TRUE(answer) << answer.error().message;
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ(answer->value().outcome.status, c.status) << c.new_name;
    EXPECT_EQ(answer->value().fallback_state, c.fallback) << c.new_name;
  }
}

TEST(CoreRename, AFileRenameWarnsOfOpenDocumentsItLeavesNamingTheModule) {
  CoreWorkspace ws(R"(--- lib/Greeter.pm
package Greeter;
1;
--- bin/run.pl
use lib 'lib';
use Greeter;
--- notes.pl
my $name = "Greeter";
)");
  std::vector<std::pair<int, std::string>> shown;
  CoreCallbacks callbacks;
  callbacks.show_message = [&](int type, const std::string& text) { shown.emplace_back(type, text); };
  ws.core().set_callbacks(std::move(callbacks));

  const auto plan = ws.core().plan_file_renames({{ws.uri("lib/Greeter.pm"), ws.uri("lib/Hello.pm")}});
  EXPECT_TRUE(plan.changes.count(ws.uri("bin/run.pl")));
  ASSERT_EQ(plan.warnings.size(), 1u);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, 2);
  EXPECT_EQ(shown[0].second, plan.warnings[0]);
  EXPECT_NE(shown[0].second.find("'Greeter'"), std::string::npos) << shown[0].second;
}

} // namespace
} // namespace vandrel::server
