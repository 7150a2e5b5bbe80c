// End-to-end: every conversation file under conversations/ is replayed
// against the real binary, one test each.
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/conversation.hpp"
#include "support/temp_dir.hpp"

namespace {

std::vector<std::string> conversation_files() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(VANDREL_CONVERSATIONS))
    if (entry.path().extension() == ".conv") files.push_back(entry.path().stem().string());
  std::sort(files.begin(), files.end());
  return files;
}

class Conversation : public testing::TestWithParam<std::string> {};

TEST_P(Conversation, Replays) {
  auto file = std::string(VANDREL_CONVERSATIONS) + "/" + GetParam() + ".conv";
  auto result = vandrel::test::replay_conversation(VANDREL_BINARY, file);
  if (!result.skipped.empty()) GTEST_SKIP() << result.skipped;
  EXPECT_TRUE(result.ok) << result.failure;
}

INSTANTIATE_TEST_SUITE_P(E2E, Conversation, testing::ValuesIn(conversation_files()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                           return name;
                         });

TEST(ConversationPattern, MatchesSubsetsAndPlaceholders) {
  using nlohmann::json;
  using vandrel::test::json_mismatch;
  auto actual = json::parse(R"({"id":1,"error":{"code":-32601,"data":{"t":5}},"jsonrpc":"2.0"})");
  EXPECT_EQ(json_mismatch(json::parse(R"({"error":{"code":-32601}})"), actual), "");
  EXPECT_EQ(json_mismatch(json::parse(R"({"id":"<any>","result":"<absent>"})"), actual), "");
  EXPECT_NE(json_mismatch(json::parse(R"({"error":{"code":-32600}})"), actual), "");
  EXPECT_NE(json_mismatch(json::parse(R"({"result":"<any>"})"), actual), "");
  EXPECT_NE(json_mismatch(json::parse(R"({"id":"<absent>"})"), actual), "");
  EXPECT_NE(json_mismatch(json::parse(R"([1])"), json::parse("[1,2]")), "");
}

// A file block may not leave the case's root, and must be closed; `open`
// names a file that is there.
TEST(ConversationFiles, RefusesPathsOutsideTheRootAndOpenBlocks) {
  const vandrel::test_support::TempDir dir("vandrel-conv-test");
  struct Case {
    const char* text;
    const char* failure; // the end of the failure message
  };
  const Case cases[] = {
      {"file ../outside.pm\n1;\nend\n", ":1: a file's path is relative and stays inside the root"},
      {"file lib/../../outside.pm\n1;\nend\n", ":1: a file's path is relative and stays inside the root"},
      {"file /etc/outside.pm\n1;\nend\n", ":1: a file's path is relative and stays inside the root"},
      {"# a comment\nfile lib/A.pm\n1;\n  end\n", ":2: file block without end"},
      {"open ../outside.pm\n", ":1: a file's path is relative and stays inside the root"},
      {"file lib/A.pm\n1;\nend\nopen lib/B.pm\n", ":4: open: no workspace file lib/B.pm"},
      {"file lib/A.pm\n1;\nend\nopen lib/A.pm two\n", ":4: open PATH [VERSION]: the version is a number"},
      // A workspace file's text named in a message is read before the file is
      // written: a failure, never a skip that hides the whole case.
      {"file lib/A.pm\n1;\nend\nsend {\"text\":\"${TEXT_OF:${ROOT}/lib/A.pm}\"}\n",
       "/lib/A.pm is a workspace file, not yet written when the case is read: use `open`"},
  };
  for (const auto& c : cases) {
    const auto path = dir.write("case.conv", c.text);
    const auto result = vandrel::test::replay_conversation(VANDREL_BINARY, path.string());
    EXPECT_FALSE(result.ok) << c.text;
    EXPECT_TRUE(result.failure.ends_with(c.failure)) << result.failure;
  }
}

} // namespace
