/*
 * Pins the JSON that the lifecycle message builders produce and the JSON ids they accept. Expected
 * messages are written as JSON text and parsed, so spacing and key order don't count, while an
 * extra, missing or differing key fails the comparison. The builders' results are dereferenced
 * before they are compared. No state is shared between the tests, so they can run in any order.
 */
#include "lsp/protocol/lifecycle/lifecycle_messages.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vandrel::lsp::lifecycle {
namespace {
using nlohmann::json;

TEST(RequestIds, StartAtOneAndWrapBackToOne) {
  std::atomic<std::int32_t> counter{1};
  EXPECT_EQ(next_request_id(counter), 1);
  EXPECT_EQ(next_request_id(counter), 2);
  // The counter holds the id to hand out next. At the largest 32-bit value that id is still given
  // out, and the step after it has to go to 1: a plain increment would lead to a negative id. The
  // calls below therefore give 2147483647, 1, 2.
  counter = 2147483647;
  EXPECT_EQ(next_request_id(counter), 2147483647);
  EXPECT_EQ(next_request_id(counter), 1);
  EXPECT_EQ(next_request_id(counter), 2);
}

TEST(RequestIds, ClientResponseIds) {
  // An id counts when it is an integer, or a string of decimal digits, between 1 and 2147483647.
  // Leading zeros and a plus sign are accepted, so "007" and "+7" both give 7, but a space, a
  // minus sign or a fraction is not. The number 4294967297 is 2^32 + 1, which would pass as 1 if
  // it were cut to 32 bits before the range check.
  const std::pair<const char*, std::optional<std::int32_t>> cases[] = {
      {R"({"id":7})", 7},          {R"({"id":"7"})", 7},        {R"({"id":"007"})", 7},
      {R"({"id":"+7"})", 7},       {R"({"id":"2147483647"})", 2147483647},
      {R"({"id":"2147483648"})", std::nullopt},                  {R"({"id":"-7"})", std::nullopt},
      {R"({"id":" 7"})", std::nullopt},                          {R"({"id":"7.0"})", std::nullopt},
      {R"({"id":7.0})", std::nullopt},                           {R"({"id":0})", std::nullopt},
      {R"({"id":-3})", std::nullopt},                            {R"({"id":4294967297})", std::nullopt},
      {R"({"result":null})", std::nullopt},                      {R"([1])", std::nullopt},
      {R"({"id":"99999999999999999999999"})", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(client_response_id(json::parse(text)), expected) << text;
  }
}

TEST(Registrations, RelativePatternsPerFolderInOrder) {
  const auto p = *watched_files_registration_params({"file:///a", "file:///b"}, true);
  const auto& reg = p["registrations"][0];
  EXPECT_EQ(reg["id"], "perl-didChangeWatchedFiles");
  EXPECT_EQ(reg["method"], "workspace/didChangeWatchedFiles");
  const auto& w = reg["registerOptions"]["watchers"];
  // Seven patterns for each of two folders, folder by folder: pattern j of folder k sits at 7k +
  // j. Index 7 is thus the first pattern of the second folder and 13 its last.
  ASSERT_EQ(w.size(), 14u);
  EXPECT_EQ(w[0], json::parse(R"({"globPattern":{"baseUri":"file:///a","pattern":"**/*.pl"},"kind":7})"));
  EXPECT_EQ(w[7], json::parse(R"({"globPattern":{"baseUri":"file:///b","pattern":"**/*.pl"},"kind":7})"));
  EXPECT_EQ(w[13], json::parse(R"({"globPattern":{"baseUri":"file:///b","pattern":"**/scripts/*"},"kind":7})"));
}

TEST(Registrations, PlainGlobsWithoutUsableFolders) {
  const auto plain = json::parse(R"([{"globPattern":"**/*.pl","kind":7},{"globPattern":"**/*.pm","kind":7},
      {"globPattern":"**/*.t","kind":7},{"globPattern":"**/*.psgi","kind":7},
      {"globPattern":"**/bin/*","kind":7},{"globPattern":"**/script/*","kind":7},{"globPattern":"**/scripts/*","kind":7}])");
  // Three ways to end up with plain globs: no folder at all, a folder URI with an unescaped space,
  // and a false second argument, even though that folder's URI is usable.
  EXPECT_EQ((*watched_files_registration_params({}, true))["registrations"][0]["registerOptions"]["watchers"], plain);
  EXPECT_EQ((*watched_files_registration_params({"file:///my proj"}, true))["registrations"][0]["registerOptions"]["watchers"], plain);
  EXPECT_EQ((*watched_files_registration_params({"file:///a"}, false))["registrations"][0]["registerOptions"]["watchers"], plain);
  EXPECT_EQ(*inline_completion_registration_params(), json::parse(R"({"registrations":[{"id":"perl-inlineCompletion",
      "method":"textDocument/inlineCompletion","registerOptions":{"documentSelector":[{"language":"perl"},{"language":"perl5"}]}}]})"));
}

TEST(Progress, WireForms) {
  EXPECT_EQ(*progress_begin_params(), json::parse(R"({"token":"workspace-index","value":{"kind":"begin",
      "title":"Indexing workspace","cancellable":false,"percentage":0}})"));
  EXPECT_EQ((*progress_report_params(50, 130))["value"],
            json::parse(R"({"kind":"report","message":"Indexed 50 of 130 files","percentage":38})"));
  // Percentages are rounded down: 50 of 130 is 38.4 and gives 38, 100 of 130 is 76.9 and gives 76.
  // A full count gives 99, not 100.
  EXPECT_EQ((*progress_report_params(100, 130))["value"]["percentage"], 76);
  EXPECT_EQ((*progress_report_params(130, 130))["value"]["percentage"], 99);
  EXPECT_EQ((*progress_end_params("Indexing complete")),
            json::parse(R"({"token":"workspace-index","value":{"kind":"end","message":"Indexing complete"}})"));
  EXPECT_EQ(*index_ready_params(false), json::parse(R"({"ready":false})"));
}

TEST(Diagnostics, UnreadableFileAndItsClearing) {
  EXPECT_EQ(*unreadable_file_diagnostics_params("file:///w/a.pm", "/w/a.pm"), json::parse(R"j({"uri":"file:///w/a.pm",
      "diagnostics":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},"severity":1,
      "source":"vandrel","message":"File cannot be read: permission denied (/w/a.pm)"}]})j"));
  // An empty list under the same URI is what removes the earlier diagnostic, since each publish
  // replaces the previous set for that URI.
  EXPECT_EQ(*cleared_diagnostics_params("file:///w/a.pm"), json::parse(R"({"uri":"file:///w/a.pm","diagnostics":[]})"));
}

TEST(Refresh, SupportFromClientCapabilities) {
  ClientCapabilities c;
  c.semantic_tokens_refresh_support = true;
  c.folding_range_refresh_support = true;
  const auto s = refresh_support(c);
  EXPECT_TRUE(s.semantic_tokens);
  EXPECT_TRUE(s.folding_range);
  // This flag was left at its default above, so it must not follow from the other two.
  EXPECT_FALSE(s.diagnostic);
}

} // namespace
} // namespace vandrel::lsp::lifecycle
