// Streamed inline-completion sessions: ids, replacement of an equal key,
// cancellation by exact URI or by older version, and the server paths that
// cancel them (a document change under every key form, closing).
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/channel.hpp"
#include "base/uri_key.hpp"
#include "lsp/dispatch/feature_handlers.hpp"
#include "lsp/inline/stream_session.hpp"
#include "lsp/queued_server.hpp"
#include "lsp/server/lsp_server.hpp"
#include "lsp/workspace/workspace_services.hpp"

namespace {

using namespace vandrel;
using lsp::StreamSessionKey;
using lsp::StreamSessionManager;
using nlohmann::json;

TEST(StreamSessions, IdsAreSessHexFromTheCounter) {
  // The counter is written in lower-case hex without padding, so 26 becomes 1a and the largest
  // 64-bit value takes sixteen digits.
  EXPECT_EQ(lsp::stream_session_id(0), "sess-0");
  EXPECT_EQ(lsp::stream_session_id(26), "sess-1a");
  EXPECT_EQ(lsp::stream_session_id(0xffffffffffffffffULL), "sess-ffffffffffffffff");

  StreamSessionManager m;
  std::vector<std::string> ids;
  // Each key has its own line number, so no session replaces another and all 27 stay registered.
  for (std::uint64_t i = 0; i < 27; ++i) ids.push_back(m.start_session({"file:///a.pl", 1, i, 0})->id);
  EXPECT_EQ(ids.front(), "sess-0");
  EXPECT_EQ(ids[10], "sess-a");
  EXPECT_EQ(ids.back(), "sess-1a");
  EXPECT_EQ(m.size(), 27u);
}

// A key is the URI, version, line and character together; the two neighbours differ from the first
// key in just one of these and must keep running.
TEST(StreamSessions, AnEqualKeyReplacesAndCancelsTheRunningSession) {
  StreamSessionManager m;
  auto first = m.start_session({"file:///a.pl", 3, 4, 5});
  auto other_position = m.start_session({"file:///a.pl", 3, 4, 6});
  auto other_version = m.start_session({"file:///a.pl", 4, 4, 5});
  auto second = m.start_session({"file:///a.pl", 3, 4, 5});
  EXPECT_TRUE(first->cancelled());
  EXPECT_FALSE(second->cancelled());
  EXPECT_FALSE(other_position->cancelled());
  EXPECT_FALSE(other_version->cancelled());
  EXPECT_NE(first->id, second->id);
  // The lookup returns the same shared session that start_session() handed out, not a copy.
  EXPECT_EQ(m.find({"file:///a.pl", 3, 4, 5}), second);
  // Four sessions were started and one was replaced, which leaves three.
  EXPECT_EQ(m.size(), 3u);
  EXPECT_EQ(second->line, 4u);
  EXPECT_EQ(second->character, 5u);
}

TEST(StreamSessions, SequenceBelongsToEachSession) {
  StreamSessionManager m;
  auto a = m.start_session({"file:///a.pl", 1, 0, 0});
  auto b = m.start_session({"file:///b.pl", 1, 0, 0});
  // take_sequence() returns the current number and then advances it, so the first value of a
  // session is 0.
  EXPECT_EQ(a->take_sequence(), 0u);
  EXPECT_EQ(a->take_sequence(), 1u);
  EXPECT_EQ(b->take_sequence(), 0u);
}

TEST(StreamSessions, CancelForUriMatchesTheTextExactly) {
  StreamSessionManager m;
  // The first three keys share the exact URI but differ in version and position, and all must go.
  // The others differ by letter case, a trailing space, a percent-encoded letter or an extra
  // character, and must stay: the manager does no URI normalization, so callers have to pass every
  // form they mean.
  const std::vector<StreamSessionKey> keys = {
      {"file:///a.pl", 1, 0, 0},  {"file:///a.pl", -7, 9, 9}, {"file:///a.pl", 99, 1, 2},
      {"file:///A.pl", 1, 0, 0},  {"file:///a.pl ", 1, 0, 0}, {"file:///%61.pl", 1, 0, 0},
      {"file:///a.pl2", 1, 0, 0},
  };
  // Holding the shared pointers keeps the sessions alive after the manager drops them, so their
  // flags can still be read.
  std::vector<std::shared_ptr<lsp::StreamSession>> sessions;
  for (const auto& k : keys) sessions.push_back(m.start_session(k));
  m.cancel_for_uri("file:///a.pl");
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const bool exact = keys[i].uri == "file:///a.pl";
    EXPECT_EQ(sessions[i]->cancelled(), exact) << keys[i].uri << " v" << keys[i].version;
    // Cancelling through the manager also removes the entry, so a lookup finds nothing afterwards.
    EXPECT_EQ(m.find(keys[i]) != nullptr, !exact) << keys[i].uri;
  }
}

TEST(StreamSessions, CancelBeforeVersionKeepsTheSameAndNewerVersions) {
  StreamSessionManager m;
  auto older = m.start_session({"file:///a.pl", 1, 0, 0});
  auto negative = m.start_session({"file:///a.pl", -5, 0, 0});
  auto same = m.start_session({"file:///a.pl", 2, 0, 0});
  auto newer = m.start_session({"file:///a.pl", 3, 0, 0});
  auto elsewhere = m.start_session({"file:///b.pl", 1, 0, 0});
  // Only versions below 2 of this URI are cancelled and removed, here 1 and -5. The comparison is
  // signed, so a negative version counts as older. Two of five sessions go and three remain.
  m.cancel_before_version("file:///a.pl", 2);
  EXPECT_TRUE(older->cancelled());
  EXPECT_TRUE(negative->cancelled());
  EXPECT_FALSE(same->cancelled());
  EXPECT_FALSE(newer->cancelled());
  EXPECT_FALSE(elsewhere->cancelled());
  EXPECT_EQ(m.size(), 3u);
}

TEST(StreamSessions, CleanupDropsOnlyCancelledSessions) {
  StreamSessionManager m;
  auto finished = m.start_session({"file:///a.pl", 1, 0, 0});
  auto flagged = m.start_session({"file:///a.pl", 1, 0, 1});
  // Cancelling on the session itself sets its flag; cleanup() is what then drops flagged entries
  // from the manager.
  flagged->cancel();
  m.cleanup();
  EXPECT_EQ(m.size(), 1u);
  // cleanup() goes by the cancelled flag alone, so whoever ends a request normally has to remove
  // its session in another way.
  EXPECT_EQ(m.find({"file:///a.pl", 1, 0, 0}), finished) << "a finished session stays registered";
}

// The server: the document store's change hook and closing.
// Publications are queued and never read.
struct Server : test::QueuedServer {
  // A null version leaves the member out of the document identifier instead of sending a JSON
  // null. The single content change has no range, so it replaces the whole text.
  void change(const std::string& uri, const json& version) {
    json doc = {{"uri", uri}};
    if (!version.is_null()) doc["version"] = version;
    run(test::route_handler("textDocument/didChange"), {{"textDocument", doc}, {"contentChanges", json::array({{{"text", "1;"}}})}});
  }
};

TEST(StreamSessions, ADocumentChangeCancelsOlderVersionsUnderEveryKeyForm) {
  Server s;
  const std::string uri = "file:///C:/w/a.pl";
  const auto forms = base::uri_key_variants(uri);
  // With only one form the loops below would test nothing beyond the exact URI.
  ASSERT_GE(forms.size(), 2u);
  std::vector<std::shared_ptr<lsp::StreamSession>> at_1, at_5;
  for (const auto& form : forms) {
    at_1.push_back(s.server->stream_sessions.start_session({form, 1, 0, 0}));
    at_5.push_back(s.server->stream_sessions.start_session({form, 5, 0, 0}));
  }
  auto other = s.server->stream_sessions.start_session({"file:///C:/w/b.pl", 1, 0, 0});
  s.run(test::route_handler("textDocument/didOpen"),
        {{"textDocument", {{"uri", uri}, {"languageId", "perl"}, {"version", 1}, {"text", ""}}}});

  // Version 1 is older than 5, so those sessions are cancelled under each form; the sessions
  // already at 5 are not older and keep running.
  s.change(uri, 5);
  for (std::size_t i = 0; i < forms.size(); ++i) {
    EXPECT_TRUE(at_1[i]->cancelled()) << forms[i];
    EXPECT_FALSE(at_5[i]->cancelled()) << forms[i] << ": the same version stays";
  }
  EXPECT_FALSE(other->cancelled());

  // Without a version every session of the document goes.
  s.change(uri, nullptr);
  for (std::size_t i = 0; i < forms.size(); ++i) EXPECT_TRUE(at_5[i]->cancelled()) << forms[i];
  EXPECT_FALSE(other->cancelled());
  // Both sessions of each form have left the manager, so only the one for the other document is
  // counted.
  EXPECT_EQ(s.server->stream_sessions.size(), 1u);
}

TEST(StreamSessions, AChangeWithoutContentChangesStillCancels) {
  Server s;
  auto session = s.server->stream_sessions.start_session({"file:///a.pl", 1, 0, 0});
  // The document was never opened and the params hold no contentChanges, yet the newer version 2
  // alone is enough to cancel the session at version 1.
  s.run(test::route_handler("textDocument/didChange"), {{"textDocument", {{"uri", "file:///a.pl"}, {"version", 2}}}});
  EXPECT_TRUE(session->cancelled());
}

TEST(StreamSessions, ClosingCancelsEverySessionOfTheDocument) {
  Server s;
  const std::string uri = "file:///C:/w/a.pl";
  const auto forms = base::uri_key_variants(uri);
  std::vector<std::shared_ptr<lsp::StreamSession>> sessions;
  // Version 9 is above the document's version 1, so a comparison by version would keep these
  // sessions; closing has to cancel them whatever their version.
  for (const auto& form : forms) sessions.push_back(s.server->stream_sessions.start_session({form, 9, 1, 1}));
  auto other = s.server->stream_sessions.start_session({"file:///C:/w/b.pl", 1, 0, 0});
  s.run(test::route_handler("textDocument/didOpen"),
        {{"textDocument", {{"uri", uri}, {"languageId", "perl"}, {"version", 1}, {"text", ""}}}});
  s.run(test::route_handler("textDocument/didClose"), {{"textDocument", {{"uri", uri}}}});
  for (std::size_t i = 0; i < forms.size(); ++i) EXPECT_TRUE(sessions[i]->cancelled()) << forms[i];
  EXPECT_FALSE(other->cancelled());
  EXPECT_EQ(s.server->stream_sessions.size(), 1u);
}

TEST(StreamSessions, DeletingTheFileCancelsItsSessionsEvenWhenNotOpen) {
  Server s;
  auto session = s.server->stream_sessions.start_session({"file:///w/gone.pl", 2, 0, 0});
  auto other = s.server->stream_sessions.start_session({"file:///w/kept.pl", 2, 0, 0});
  // The call goes straight to the core without any open document, so the cancellation cannot
  // depend on the document store holding the file.
  s.server->core->file_deleted("file:///w/gone.pl");
  EXPECT_TRUE(session->cancelled());
  EXPECT_FALSE(other->cancelled());
}

} // namespace
