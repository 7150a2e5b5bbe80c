// Folding of queued edits: which didChange notifications fold, and that the
// folded message applies to the same text as the messages one by one.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "lsp/runtime/coalesce.hpp"

namespace vandrel::lsp {
namespace {

using nlohmann::json;

// The range lies on one line, and equal `from` and `to` insert without deleting: ranged(0, 1, 1,
// "b") puts "b" after the first character.
json ranged(int line, int from, int to, std::string text) {
  return {{"range", {{"start", {{"line", line}, {"character", from}}}, {"end", {{"line", line}, {"character", to}}}}},
          {"text", std::move(text)}};
}

// `version` is a json value, not an int, so that a row can pass null for a missing version. No id
// is set, which makes the message a notification.
JsonRpcRequest edit(std::string uri, json version, json changes) {
  JsonRpcRequest r;
  r.method = "textDocument/didChange";
  r.params = JsonBox(json{{"textDocument", {{"uri", std::move(uri)}, {"version", std::move(version)}}},
                          {"contentChanges", std::move(changes)}});
  return r;
}

TEST(Coalesce, FoldsOnlyLaterEditsOfTheSameDocument) {
  // With the base at version 3, a later edit must carry a strictly higher number: 4 folds, while 3
  // and 2 do not.
  const auto base = edit("file:///a.pl", 3, json::array({ranged(0, 0, 0, "x")}));
  struct Case {
    const char* what;
    JsonRpcRequest later;
    bool folds;
  };
  // These two are built ahead of the table because they are altered after edit() returns. Each
  // matches a row that folds except in one point, the id here and the method below, so that point
  // alone decides.
  JsonRpcRequest request = edit("file:///a.pl", 4, json::array({ranged(0, 1, 1, "y")}));
  request.id = JsonRpcId(std::int64_t{7});
  JsonRpcRequest save = edit("file:///a.pl", 4, json::array());
  save.method = "textDocument/didSave";
  const Case cases[] = {
      {"next version, same document", edit("file:///a.pl", 4, json::array({ranged(0, 1, 1, "y")})), true},
      {"empty change list", edit("file:///a.pl", 4, json::array()), true},
      {"another document", edit("file:///b.pl", 4, json::array({ranged(0, 1, 1, "y")})), false},
      {"same version", edit("file:///a.pl", 3, json::array({ranged(0, 1, 1, "y")})), false},
      {"older version", edit("file:///a.pl", 2, json::array({ranged(0, 1, 1, "y")})), false},
      {"version missing", edit("file:///a.pl", nullptr, json::array({ranged(0, 1, 1, "y")})), false},
      {"change without text", edit("file:///a.pl", 4, json::array({json{{"range", nullptr}}})), false},
      {"changes not a list", edit("file:///a.pl", 4, json::object()), false},
      {"a request, not a notification", request, false},
      {"another method", save, false},
  };
  for (const auto& c : cases) EXPECT_EQ(can_coalesce(base, c.later), c.folds) << c.what;
  JsonRpcRequest no_params;
  no_params.method = "textDocument/didChange";
  // Missing params must be refused on either side, as the queued message or as the later one.
  EXPECT_FALSE(can_coalesce(base, no_params));
  EXPECT_FALSE(can_coalesce(no_params, base));
}

TEST(Coalesce, KeepsEveryRangedChangeInOrderAndTheLastVersion) {
  auto first = edit("file:///a.pl", 3, json::array({ranged(0, 0, 0, "a")}));
  // Positions in a change refer to the text left by the changes before it, so order must be kept:
  // "a" at 0, "b" at 1 and "c" at 2 build "abc". Swapped, they would point at characters that are
  // not there yet.
  coalesce_into(first, edit("file:///a.pl", 4, json::array({ranged(0, 1, 1, "b"), ranged(0, 2, 2, "c")})));
  // Versions may skip, here from 4 to 6; the folded message takes the last one.
  coalesce_into(first, edit("file:///a.pl", 6, json::array({ranged(1, 0, 0, "d")})));
  const json& params = *first.params;
  EXPECT_EQ(params["textDocument"]["version"], 6);
  EXPECT_EQ(params["textDocument"]["uri"], "file:///a.pl");
  ASSERT_EQ(params["contentChanges"].size(), 4u);
  std::string texts;
  for (const auto& c : params["contentChanges"]) texts += c["text"].get<std::string>();
  EXPECT_EQ(texts, "abcd");
}

TEST(Coalesce, AWholeTextChangeDropsTheChangesBeforeIt) {
  auto first = edit("file:///a.pl", 1, json::array({ranged(0, 0, 0, "a")}));
  // The whole text makes everything before it pointless, both "a" from the first message and "b"
  // from its own. "c" comes after and refers to the new text, so it stays: four changes become
  // two.
  coalesce_into(first, edit("file:///a.pl", 2, json::array({ranged(0, 1, 1, "b"), json{{"text", "whole\n"}},
                                                            ranged(0, 0, 0, "c")})));
  const json& changes = (*first.params)["contentChanges"];
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0], (json{{"text", "whole\n"}}));
  EXPECT_EQ(changes[1]["text"], "c");
  // Dropping changes does not affect the version, which still comes from the later message.
  EXPECT_EQ((*first.params)["textDocument"]["version"], 2);
}

} // namespace
} // namespace vandrel::lsp
