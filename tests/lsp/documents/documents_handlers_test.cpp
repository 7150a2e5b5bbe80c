// The synchronisation handlers in process: their -32602 texts, the lenient
// reading of params, what they publish (and withhold from a client that
// pulls diagnostics), read straight off the outbound channel.
#include <algorithm>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/core_fixture.hpp"
#include "base/channel.hpp"
#include "lsp/diagnostics/publish_diagnostics.hpp"
#include "lsp/documents/document_sync.hpp"
#include "lsp/dispatch/feature_handlers.hpp"
#include "lsp/protocol/sync_params.hpp"
#include "lsp/protocol/reader.hpp"
#include "lsp/queued_server.hpp"
#include "lsp/server/lsp_server.hpp"

namespace {

using namespace vandrel;
using lsp::HandlerOutcome;
using nlohmann::json;

// Diagnostics are published in full at once, on the calling thread.
lsp::RuntimeTuning undebounced() {
  lsp::RuntimeTuning tuning;
  // publications() does not wait, so with a longer window the full set could still be pending when
  // a test drains the channel.
  tuning.diagnostic_debounce_ms = 0;
  return tuning;
}

// Tests call handlers directly through run, then read from rx what the server sent.
struct Harness : test::QueuedServer {
  Harness() : QueuedServer(undebounced()) {}

  // Every publication queued so far, as params.
  std::vector<json> publications() {
    std::vector<json> out;
    std::optional<lsp::OutboundMessage> m;
    // Stops as soon as nothing is ready, so a call returns what was queued since the one before it
    // and a second call in a row may be empty.
    while (rx->try_recv(m) == base::RecvStatus::Item && m) {
      // Other outbound messages are taken off the channel too and dropped, so a test cannot look
      // for them afterwards.
      if (auto* n = std::get_if<lsp::OutboundNotification>(&*m); n && n->method == "textDocument/publishDiagnostics")
        out.push_back(*n->params);
      // Emptied so that the loop's check of m speaks of the next message and not of the one just
      // handled.
      m.reset();
    }
    return out;
  }
};

// Opens at version 1, so the changes that follow in the tests count from 2.
json open_params(const std::string& uri, const std::string& text) {
  return {{"textDocument", {{"uri", uri}, {"languageId", "perl"}, {"version", 1}, {"text", text}}}};
}

// Joins code and message into one string to compare. An outcome that is not an error gives an
// empty string, so "" in a table row means the handler did not refuse the params.
std::string error_of(const HandlerOutcome& o) {
  return o.kind == HandlerOutcome::Kind::Error ? std::to_string(o.error.code) + " " + o.error.message : "";
}

TEST(DocumentsHandlers, MissingParametersAnswerTheirTexts) {
  Harness h;
  struct Case {
    lsp::Handler handler;
    json params;
    std::string error;
  };
  // A field of the wrong type counts as missing, as with the uri of 3. Null params are ignored by
  // a text document's didOpen but refused by a notebook's. The first notebook opens supply a
  // little more each time, so each row gets past one check and stops at the next: params, uri,
  // cells, cell.document, cellTextDocuments.
  const Case cases[] = {
      {test::route_handler("textDocument/didOpen"), json::object(), "-32602 Missing required parameter: textDocument.uri"},
      {test::route_handler("textDocument/didOpen"), {{"textDocument", {{"uri", "file:///a.pl"}}}},
       "-32602 Missing required parameter: textDocument.text"},
      {test::route_handler("textDocument/didOpen"), nullptr, ""},
      {test::route_handler("textDocument/didChange"), {{"textDocument", {{"uri", 3}}}},
       "-32602 Missing required parameter: textDocument.uri"},
      {test::route_handler("textDocument/didClose"), {{"textDocument", json::object()}},
       "-32602 Missing required parameter: textDocument.uri"},
      {test::route_handler("textDocument/didSave"), json::object(), "-32602 Missing required parameter: textDocument.uri"},
      {test::route_handler("textDocument/willSave"), json::object(), ""},
      {test::route_handler("notebookDocument/didOpen"), nullptr, "-32602 Missing params"},
      {test::route_handler("notebookDocument/didOpen"), {{"notebookDocument", {{"uri", 1}}}}, "-32602 Missing notebookDocument.uri"},
      {test::route_handler("notebookDocument/didOpen"), {{"notebookDocument", {{"uri", "nb"}}}},
       "-32602 Missing notebookDocument.cells"},
      {test::route_handler("notebookDocument/didOpen"),
       {{"notebookDocument", {{"uri", "nb"}, {"cells", json::array({{{"document", "c1"}}, {{"kind", 1}}})}}}},
       "-32602 Missing cell.document"},
      {test::route_handler("notebookDocument/didOpen"), {{"notebookDocument", {{"uri", "nb"}, {"cells", json::array()}}}},
       "-32602 Missing cellTextDocuments"},
      {test::route_handler("notebookDocument/didOpen"),
       {{"notebookDocument", {{"uri", "nb"}, {"cells", json::array()}}}, {"cellTextDocuments", json::array({{{"uri", "c"}}})}},
       "-32602 Missing cell text"},
      {test::route_handler("notebookDocument/didOpen"),
       {{"notebookDocument", {{"uri", "nb"}, {"cells", json::array()}}}, {"cellTextDocuments", json::array({"c"})}},
       "-32602 Missing cell uri"},
      {test::route_handler("notebookDocument/didChange"),
       {{"notebookDocument", {{"uri", "nb"}}},
        {"change", {{"cells", {{"textContent", json::array({{{"document", json::object()}}})}}}}}},
       "-32602 Missing document uri in textContent"},
      {test::route_handler("notebookDocument/didSave"), json::object(), "-32602 Missing notebookDocument.uri"},
      {test::route_handler("notebookDocument/didClose"),
       {{"notebookDocument", {{"uri", "nb"}}}, {"cellTextDocuments", json::array({json::object()})}},
       "-32602 Missing cell uri"},
  };
  // One server takes all the rows, so anything a refused open stored would still be there for the
  // size check below.
  for (const auto& c : cases) EXPECT_EQ(error_of(h.run(c.handler, c.params)), c.error) << c.params.dump();
  // Nothing was stored by a refused open.
  EXPECT_EQ(server::CoreTestAccess::documents(*h.server->core).size(), 0u);
}

TEST(DocumentsHandlers, ReadsIntegersOnlyWhenTheyFit) {
  // Nothing is converted or wrapped: 2147483647 is read, 2147483648 gives no value, and neither do
  // 1.0, a floating-point number though it is whole, and the string "3".
  const std::pair<json, std::optional<std::int32_t>> cases[] = {
      {json(7), 7},          {json(-2147483648LL), INT32_MIN}, {json(2147483647), INT32_MAX},
      {json(2147483648LL), {}}, {json(1.0), {}},               {json("3"), {}},
      {json(nullptr), {}},    {json(18446744073709551615ULL), {}},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(lsp::protocol::read_i32(&value), expected) << value.dump();
  json big = 18446744073709551615ULL;
  // The largest unsigned 64-bit value has no signed counterpart, so it must give no value here and
  // not turn into -1.
  EXPECT_EQ(lsp::protocol::read_i64(&big), std::nullopt);
  EXPECT_EQ(lsp::protocol::read_u64(&big), 18446744073709551615ULL);
}

TEST(DocumentsHandlers, UnreadableChangesAreSkippedAndTheRestApplied) {
  Harness h;
  h.run(test::route_handler("textDocument/didOpen"), open_params("file:///a.pl", "abc\n"));
  // Changes apply in order, each to the result of the one before. X replaces the first character,
  // giving "Xbc"; the negative line, the numeric text and the bare string are passed over; Z then
  // goes in at column 3, giving "XbcZ".
  json changes = json::array({
      {{"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 1}}}}}, {"text", "X"}},
      {{"range", {{"start", {{"line", -1}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 1}}}}}, {"text", "Y"}},
      {{"text", 5}},
      "not an object",
      {{"range", {{"start", {{"line", 0}, {"character", 3}}}, {"end", {{"line", 0}, {"character", 3}}}}}, {"text", "Z"}},
  });
  auto outcome = h.run(test::route_handler("textDocument/didChange"),
                       {{"textDocument", {{"uri", "file:///a.pl"}, {"version", 2}}}, {"contentChanges", changes}});
  // A change list that is partly unreadable is not an error, so the client is not told of the
  // skipped entries through the outcome.
  EXPECT_EQ(outcome.kind, HandlerOutcome::Kind::None);
  EXPECT_EQ(server::CoreTestAccess::documents(*h.server->core).buffer_text("file:///a.pl"), "XbcZ\n");
}

TEST(DocumentsHandlers, PullClientsGetNoPushedDiagnosticsButCloseStillClears) {
  Harness h;
  // Set before the open, since opening already publishes when the flag is off.
  h.server->suppress_push_diagnostics->store(true);
  h.run(test::route_handler("textDocument/didOpen"), open_params("file:///p.pl", "my $x = ;"));
  h.run(test::route_handler("textDocument/didSave"), {{"textDocument", {{"uri", "file:///p.pl"}}}});
  // The text has a syntax error, so this silence comes from the flag and not from a lack of
  // findings.
  EXPECT_TRUE(h.publications().empty());
  h.run(test::route_handler("textDocument/didClose"), {{"textDocument", {{"uri", "file:///p.pl"}}}});
  auto pubs = h.publications();
  ASSERT_EQ(pubs.size(), 1u);
  // Comparing the whole object also shows that the clearing message carries no version.
  EXPECT_EQ(pubs[0], (json{{"uri", "file:///p.pl"}, {"diagnostics", json::array()}}));
}

TEST(DocumentsHandlers, PushClientsGetFastThenFullSetAndSaveRepublishes) {
  Harness h;
  // The second line stops right after an opening parenthesis, so the parser runs out of input
  // where it wants an expression.
  h.run(test::route_handler("textDocument/didOpen"), open_params("file:///q.pl", "my $x = 1;\nmy @y = ("));
  auto pubs = h.publications();
  ASSERT_EQ(pubs.size(), 2u); // fast tier, then the full set at once (window 0)
  // The full set opens with the same parse errors; lint findings follow.
  ASSERT_GE(pubs[1]["diagnostics"].size(), pubs[0]["diagnostics"].size());
  // Entry by entry, the fast set must be a prefix of the full one, so the errors already on screen
  // neither move nor change when the second set replaces the first.
  for (std::size_t i = 0; i < pubs[0]["diagnostics"].size(); ++i)
    EXPECT_EQ(pubs[1]["diagnostics"][i], pubs[0]["diagnostics"][i]);
  EXPECT_EQ(pubs[0]["version"], 1);
  // A copy, because pubs is overwritten below and the last check needs the original errors.
  const json broken = pubs[0]["diagnostics"];
  ASSERT_FALSE(broken.empty());
  for (const auto& d : broken) {
    // The fast set holds parse errors alone, so each entry has the same code and severity 1, which
    // is Error in LSP.
    EXPECT_EQ(d["code"], "PL001");
    EXPECT_EQ(d["severity"], 1);
    EXPECT_EQ(d["source"], "vandrel");
  }
  // "Expected {}, found {}" at the error's location (here the end of the
  // text), one column wide.
  const json eof = {{"start", {{"line", 1}, {"character", 9}}}, {"end", {{"line", 1}, {"character", 10}}}};
  EXPECT_TRUE(std::any_of(broken.begin(), broken.end(), [&](const json& d) {
    return d["message"] == "Expected expression, found end of input" && d["range"] == eof;
  })) << broken.dump();

  // Fixing the error: no fast list (never an empty one), the full set clears.
  h.run(test::route_handler("textDocument/didChange"), {{"textDocument", {{"uri", "file:///q.pl"}, {"version", 2}}},
                                          {"contentChanges", json::array({{{"text", "use strict;\nuse warnings;\n1;\n"}}})}});
  pubs = h.publications();
  ASSERT_EQ(pubs.size(), 1u);
  // The empty list has to be sent, because a client keeps showing the last set it received for a
  // URI until another replaces it.
  EXPECT_EQ(pubs[0], (json{{"uri", "file:///q.pl"}, {"version", 2}, {"diagnostics", json::array()}}));

  h.run(test::route_handler("textDocument/didSave"), {{"textDocument", {{"uri", "file:///q.pl"}}}});
  // A save publishes once even though the text is unchanged and has no findings: there are no
  // parse errors, so no fast set comes before the full one.
  EXPECT_EQ(h.publications().size(), 1u);
  // Undoing back to the broken text shows its errors again (the cached tree
  // keeps them).
  h.run(test::route_handler("textDocument/didChange"), {{"textDocument", {{"uri", "file:///q.pl"}, {"version", 3}}},
                                          {"contentChanges", json::array({{{"text", "my $x = 1;\nmy @y = ("}}})}});
  pubs = h.publications();
  ASSERT_FALSE(pubs.empty());
  // The first publication is the fast set again, so it must match the one from the open exactly,
  // positions included.
  EXPECT_EQ(pubs[0]["diagnostics"], broken);
}

TEST(DocumentsHandlers, GenerationLookupFollowsChangesForSuperseding) {
  Harness h;
  // A document that is not open has no generation at all. Since 0 is a real generation, the one
  // right after opening, callers must test for presence and not for a nonzero value.
  EXPECT_EQ(h.server->document_generation("file:///g.pl"), std::nullopt);
  h.run(test::route_handler("textDocument/didOpen"), open_params("file:///g.pl", "1;"));
  EXPECT_EQ(h.server->document_generation("file:///g.pl"), 0u);
  h.run(test::route_handler("textDocument/didChange"), {{"textDocument", {{"uri", "file:///g.pl"}, {"version", 2}}},
                                          {"contentChanges", json::array({{{"text", "2;"}}})}});
  // The count goes up by one for the change and is separate from the client's version, which is
  // already 2 here.
  EXPECT_EQ(h.server->document_generation("file:///g.pl"), 1u);
  h.run(test::route_handler("textDocument/didClose"), {{"textDocument", {{"uri", "file:///g.pl"}}}});
  // Closing forgets the count, so a generation remembered from before the close no longer matches.
  EXPECT_EQ(h.server->document_generation("file:///g.pl"), std::nullopt);
}


} // namespace

namespace {

TEST(DocumentsHandlers, RangedChangeAwayFromAnErrorStillPublishesIt) {
  Harness h;
  std::string text;
  for (int i = 0; i < 50; ++i) text += "sub m" + std::to_string(i) + " {\n    my ($self, @rest) = @_;\n}\n";
  text += "sub broken {\n    my $x = ;\n}\n1;\n";
  h.run(test::route_handler("textDocument/didOpen"), open_params("file:///r.pl", text));
  // Each version is published at least twice (its parse errors, then the
  // full set); a third comes when the index settles and the dead-code hints
  // it changes are published again.
  auto opened = h.publications();
  ASSERT_GE(opened.size(), 2u);
  // Versions 2 and 4 insert an x and versions 3 and 5 delete it, so after each pair the text is
  // back to what was opened.
  for (int version = 2; version < 6; ++version) {
    const bool insert = version % 2 == 0;
    json range = {{"start", {{"line", 10}, {"character", 8}}}, {"end", {{"line", 10}, {"character", insert ? 8 : 9}}}};
    h.run(test::route_handler("textDocument/didChange"), {{"textDocument", {{"uri", "file:///r.pl"}, {"version", version}}},
                                            {"contentChanges", json::array({{{"range", range}, {"text", insert ? "x" : ""}}})}});
    // A loaded machine can deliver the previous version's settled
    // re-publication first: this version's own come after it.
    auto pubs = h.publications();
    // A publication without a version reads as -1 and is dropped as well, so what remains belongs
    // to this edit.
    std::erase_if(pubs, [&](const json& p) { return p.value("version", -1) != version; });
    ASSERT_GE(pubs.size(), 2u) << "version " << version;
    // Just the number of entries is compared with the first set after the open: losing the error
    // far from the edit would lower it.
    EXPECT_EQ(pubs[0]["diagnostics"].size(), opened[0]["diagnostics"].size());
  }
}

} // namespace
