// The rename's answer on the wire by its outcome: the edit as `changes` or,
// for a client that declares them, as versioned `documentChanges` (null for
// a document the editor does not hold open); null, an empty edit, -32602 or
// -32803 for the outcomes that are no edit; and the decision receipt of a
// cursor in a string.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "lsp/protocol/rename_json.hpp"

namespace vandrel::lsp {
namespace {

using nlohmann::json;
using ide::rename::RenameStatus;

server::RenameAnswer answer_of(RenameStatus status, std::string reason, std::string message = {}) {
  server::RenameAnswer a;
  a.outcome.status = status;
  a.outcome.reason = std::move(reason);
  a.outcome.message = std::move(message);
  return a;
}

TEST(RenameRecords, TheAnswerFollowsTheOutcome) {
  auto edits = answer_of(RenameStatus::Edits, "workspace");
  edits.outcome.files = {{"file:///w/a.pl", {{3, 9, {{0, 3}, {0, 9}}, "$total"}}},
                         {"file:///w/b.pl", {{0, 3, {{1, 0}, {1, 3}}, "baz"}}}};
  edits.versions["file:///w/a.pl"] = 7;
  EXPECT_EQ(**protocol::rename_result(edits, false), json::parse(R"({"changes":{
      "file:///w/a.pl":[{"range":{"start":{"line":0,"character":3},"end":{"line":0,"character":9}},"newText":"$total"}],
      "file:///w/b.pl":[{"range":{"start":{"line":1,"character":0},"end":{"line":1,"character":3}},"newText":"baz"}]}})"));
  EXPECT_EQ(**protocol::rename_result(edits, true), json::parse(R"({"documentChanges":[
      {"textDocument":{"uri":"file:///w/a.pl","version":7},
       "edits":[{"range":{"start":{"line":0,"character":3},"end":{"line":0,"character":9}},"newText":"$total"}]},
      {"textDocument":{"uri":"file:///w/b.pl","version":null},
       "edits":[{"range":{"start":{"line":1,"character":0},"end":{"line":1,"character":3}},"newText":"baz"}]}]})"));

  const struct {
    RenameStatus status;
    const char* reason;
    const char* message;
    const char* result; // the JSON answered, or nullptr for an error
    int code;
  } rows[] = {
      {RenameStatus::NoSymbol, "no_symbol", "", "null", 0},
      {RenameStatus::Refused, "blocked_context", "", R"({"changes":{}})", 0},
      {RenameStatus::Refused, "unplaceable_occurrence", "", R"({"changes":{}})", 0},
      {RenameStatus::InvalidTarget, "invalid_target", "Invalid identifier: 9x", nullptr, -32602},
      {RenameStatus::Ambiguous, "ambiguous", "Workspace rename refused: ambiguous symbol identity (x)", nullptr, -32602},
      {RenameStatus::IndexNotReady, "index_not_ready",
       "Workspace rename refused: the workspace index is not ready (index building (indexing files))", nullptr, -32803},
  };
  for (const auto& row : rows) {
    const auto got = protocol::rename_result(answer_of(row.status, row.reason, row.message), true);
    if (row.result) {
      ASSERT_TRUE(got) << row.reason;
      EXPECT_EQ(**got, json::parse(row.result)) << row.reason;
    } else {
      ASSERT_FALSE(got) << row.reason;
      EXPECT_EQ(got.error().code, row.code) << row.reason;
      EXPECT_EQ(got.error().message, row.message) << row.reason;
    }
  }
  EXPECT_EQ(**protocol::rename_result(std::nullopt, false), json(nullptr)) << "no document";
}

TEST(RenameRecords, AReceiptFromAStringNamesNoSymbol) {
  auto blocked = answer_of(RenameStatus::Refused, "blocked_context");
  blocked.outcome.symbol = "hello";
  blocked.fallback_state = "no_edit";
  const json r = *protocol::rename_receipt({"file:///w/a.pl", std::nullopt, {2, 9}}, blocked);
  EXPECT_EQ(r["decision"], "fallback");
  EXPECT_EQ(r["reason"], "blocked_context");
  EXPECT_EQ(r["symbol"], nullptr);
  EXPECT_EQ(r["edit_count"], 0);
  EXPECT_EQ(r["line"], 2);
  EXPECT_EQ(r["character"], 9);
}

} // namespace
} // namespace vandrel::lsp
