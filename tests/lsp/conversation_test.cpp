// End-to-end: every conversation file under conversations/ is replayed
// against the real binary, one test each.
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/conversation.hpp"

namespace {

// Turns each .conv file of a folder into a parameterized test that replays it against the server
// binary. The files are listed at run time and sorted, because directory order is unspecified. A
// plain test then checks the matching of expected against actual JSON.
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
  EXPECT_TRUE(result.ok) << result.failure;
}

INSTANTIATE_TEST_SUITE_P(E2E, Conversation, testing::ValuesIn(conversation_files()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           // Test names may hold only letters, digits and underscores, so "a-b"
                           // becomes "a_b". Names must also be unique: two files that differ only
                           // in such characters would clash.
                           std::string name = info.param;
                           std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                           return name;
                         });

TEST(ConversationPattern, MatchesSubsetsAndPlaceholders) {
  using nlohmann::json;
  using vandrel::test::json_mismatch;
  // Objects match as subsets at any depth, so the extra `data` and `jsonrpc` are ignored. Arrays
  // must agree in length: [1] does not match [1,2].
  auto actual = json::parse(R"({"id":1,"error":{"code":-32601,"data":{"t":5}},"jsonrpc":"2.0"})");
  EXPECT_EQ(json_mismatch(json::parse(R"({"error":{"code":-32601}})"), actual), "");
  EXPECT_EQ(json_mismatch(json::parse(R"({"id":"<any>","result":"<absent>"})"), actual), "");
  EXPECT_NE(json_mismatch(json::parse(R"({"error":{"code":-32600}})"), actual), "");
  EXPECT_NE(json_mismatch(json::parse(R"({"result":"<any>"})"), actual), "");
  EXPECT_NE(json_mismatch(json::parse(R"({"id":"<absent>"})"), actual), "");
  EXPECT_NE(json_mismatch(json::parse(R"([1])"), json::parse("[1,2]")), "");
}

} // namespace
