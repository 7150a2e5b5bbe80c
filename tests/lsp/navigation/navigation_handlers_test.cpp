// The navigation requests' handlers in process: what each answers before
// its engine runs (no params, a missing URI or position, an older version, a
// closed document), cancellation, the link forms the client chose, and the
// text-only entries that answer first under LSP_TEST_FALLBACKS.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "lsp/dispatch/request_context.hpp"
#include "lsp/dispatch/route_table.hpp"
#include "lsp/dispatch/feature_handlers.hpp"
#include "lsp/server/lsp_server.hpp"
#include "nav_messages.hpp"

namespace vandrel::lsp {
namespace {

using nlohmann::json;

constexpr const char* kNavUri = "file:///w/nav.pl";

// Runs the handshake in protocol order, the initialize request with id 0 and then the initialized
// notification without an id, so the tests get a server ready for document messages. The
// capabilities decide the form of its later answers.
std::shared_ptr<LspServer> nav_server(const json& capabilities = json::object()) {
  auto s = std::make_shared<LspServer>(RuntimeTuning{}, closed_outbound_sender(), std::nullopt);
  s->handle_request(nav_messages::request(0, "initialize", json{{"capabilities", capabilities}}));
  s->handle_request(nav_messages::request(std::nullopt, "initialized", std::nullopt));
  return s;
}

// The default version 3 is the one that the version checks below are measured against.
void nav_open(LspServer& s, const std::string& uri, const std::string& text, int version = 3) {
  s.handle_request(nav_messages::request(std::nullopt, "textDocument/didOpen",
                               json{{"textDocument", {{"uri", uri}, {"languageId", "perl"}, {"version", version}, {"text", text}}}}));
}

json at(std::uint32_t line, std::uint32_t character, const std::string& uri = kNavUri) {
  return {{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}};
}

// The answer's result, or {"error": code, "message": text}.
json nav_reply(LspServer& s, const std::string& method, std::optional<json> params, std::int64_t id = 7) {
  auto r = s.handle_request(nav_messages::request(id, method, std::move(params)));
  // A missing reply becomes a JSON string, so it shows up as a readable mismatch instead of a
  // dereferenced empty optional.
  if (!r) return "no answer";
  if (r->error) return {{"error", r->error->code}, {"message", r->error->message}};
  return *r->result;
}

// Positions count from zero and the end is exclusive: `$x` in `my $x` runs from 3 to 5.
json range_of(std::uint32_t sl, std::uint32_t sc, std::uint32_t el, std::uint32_t ec) {
  return {{"start", {{"line", sl}, {"character", sc}}}, {"end", {{"line", el}, {"character", ec}}}};
}

// These methods take the same document and position params, so they all run through the same table
// of early answers.
const char* const kNavMethods[] = {"textDocument/definition", "textDocument/declaration", "textDocument/typeDefinition",
                                   "textDocument/implementation", "textDocument/references"};

TEST(NavigationHandlers, AnswersBeforeTheEngineRuns) {
  ::unsetenv("LSP_TEST_FALLBACKS");
  auto s = nav_server();
  nav_open(*s, kNavUri, "my $x = 1;\nprint $x;\n");
  json older = at(1, 7);
  older["textDocument"]["version"] = 2;
  json same = at(1, 7);
  same["textDocument"]["version"] = 3;
  // 2.5 is below the open version 3, so a plain numeric comparison would reject it as older. Only
  // an integer version is held against the document's.
  json fractional = at(1, 7);
  fractional["textDocument"]["version"] = 2.5;
  struct Row {
    const char* name;
    std::optional<json> params;
    json expected;
  };
  // Early answers come in two kinds. With no params or a document that isn't open, the reply is an
  // empty list, not an error. Params that are present but incomplete give -32602 naming the field,
  // where a negative number counts as missing, and an older version gives -32801.
  const Row rows[] = {
      {"no params", std::nullopt, json::array()},
      {"uri not a string", json{{"textDocument", {{"uri", 5}}}, {"position", {{"line", 0}, {"character", 0}}}},
       {{"error", -32602}, {"message", "Missing required parameter: textDocument.uri"}}},
      {"no position", json{{"textDocument", {{"uri", kNavUri}}}},
       {{"error", -32602}, {"message", "Missing required parameter: position.line"}}},
      {"negative character", json{{"textDocument", {{"uri", kNavUri}}}, {"position", {{"line", 0}, {"character", -1}}}},
       {{"error", -32602}, {"message", "Missing required parameter: position.character"}}},
      {"older version", older, {{"error", -32801}, {"message", "Document changed before request executed"}}},
      {"not open", at(0, 0, "file:///w/closed.pl"), json::array()},
  };
  for (const char* method : kNavMethods)
    for (const auto& row : rows) EXPECT_EQ(nav_reply(*s, method, row.params), row.expected) << method << ": " << row.name;
  // The same or a fractional version goes on to the engine.
  const json decl = json::array({{{"uri", kNavUri}, {"range", range_of(0, 3, 0, 5)}}});
  EXPECT_EQ(nav_reply(*s, "textDocument/definition", same), decl);
  EXPECT_EQ(nav_reply(*s, "textDocument/definition", fractional), decl);
}

TEST(NavigationHandlers, CancelledRequestsAnswerMinus32800) {
  auto s = nav_server();
  nav_open(*s, kNavUri, "my $x = 1;\nprint $x;\n");
  // The handler gets a pointer to this value, so it must outlive the calls, and it must match the
  // key below for the cancellation to be found.
  const json id = 11;
  for (const auto& [method, provider] : {std::pair{"textDocument/definition", "definition"},
                                         std::pair{"textDocument/references", "references"}}) {
    const JsonRpcId key(std::int64_t{11});
    s->cancellation.register_token(VandrelCancellationToken(key, "textDocument/x"));
    // The token is cancelled before the method starts, so run_method has to notice it up front and
    // also clear the registration.
    s->cancellation.cancel_request(key);
    auto outcome = run_method(*s, method, HandlerArgs{JsonBox(at(1, 7)), &id});
    ASSERT_EQ(outcome.kind, HandlerOutcome::Kind::Error) << provider;
    EXPECT_EQ(outcome.error.code, -32800);
    EXPECT_EQ(outcome.error.message, std::string("Request cancelled - ") + provider + " provider");
    EXPECT_EQ(s->cancellation.registered_tokens(), 0u) << "the request leaves no entries behind";
    // Cancelled while the engine ran: the core's answer says so.
    s->cancellation.register_token(VandrelCancellationToken(key, "textDocument/x"));
    s->cancellation.cancel_request(key);
    // Calls the route's handler directly, without going through run_method, so the cancellation is
    // met further in.
    auto late = run_handler(*s, find_route(method)->handler, HandlerArgs{JsonBox(at(1, 7)), &id});
    ASSERT_EQ(late.kind, HandlerOutcome::Kind::Error) << provider;
    EXPECT_EQ(late.error.message, std::string("Request cancelled - ") + provider + " provider");
    // The direct call leaves the clean-up to the test. Without it, the next request, which reuses
    // id 11, would still find itself cancelled.
    s->cancellation.remove_request(key);
    // Not cancelled: it answers.
    auto answered = run_method(*s, method, HandlerArgs{JsonBox(at(1, 7)), &id});
    EXPECT_EQ(answered.kind, HandlerOutcome::Kind::Value) << provider;
  }
}

TEST(NavigationHandlers, LinkFormsFollowTheClientsCapabilities) {
  const std::string text = "package Animal;\nsub new { bless {}, shift }\npackage Dog;\nuse parent -norequire, 'Animal';\n"
                           "package main;\nmy $a = Animal->new;\nprint $a;\n";
  // Link support is declared per method, so each of the three needs its own entry.
  const json links = {{"textDocument",
                       {{"declaration", {{"linkSupport", true}}},
                        {"typeDefinition", {{"linkSupport", true}}},
                        {"implementation", {{"linkSupport", true}}}}}};
  for (bool with_links : {false, true}) {
    auto s = nav_server(with_links ? links : json::object());
    nav_open(*s, kNavUri, text);
    // On `Animal` of `Animal->new`, its package; on `package Animal`, Dog.
    for (const auto& [method, where] : {std::pair{"textDocument/typeDefinition", at(5, 10)},
                                        std::pair{"textDocument/implementation", at(0, 9)}}) {
      const json answer = nav_reply(*s, method, where);
      ASSERT_TRUE(answer.is_array() && answer.size() == 1) << method << " " << answer.dump();
      // A link carries targetUri and a plain location carries uri; each answer must have exactly
      // the one that the client asked for.
      EXPECT_EQ(answer[0].contains("targetUri"), with_links) << method << " " << answer.dump();
      EXPECT_EQ(answer[0].contains("uri"), !with_links) << method;
      // The key is picked by the form because reading an absent key from a const json object is
      // undefined.
      const json& target = with_links ? answer[0]["targetUri"] : answer[0]["uri"];
      EXPECT_EQ(target, kNavUri) << method;
    }
    const json declaration = nav_reply(*s, "textDocument/declaration", at(6, 7));
    ASSERT_EQ(declaration.size(), 1u) << declaration.dump();
    // Only the link form has a field for the range the request came from.
    EXPECT_EQ(declaration[0].contains("originSelectionRange"), with_links);
  }
}

TEST(NavigationHandlers, TextOnlyEntriesGoFirstOnlyUnderTestFallbacks) {
  const char* text = "my $foo = $foobar;\nprint $foo;\n";
  json with_declaration = at(1, 8);
  with_declaration["context"] = {{"includeDeclaration", false}};
  const json whole_words = json::array(
      {{{"uri", kNavUri}, {"range", range_of(0, 3, 0, 7)}}, {{"uri", kNavUri}, {"range", range_of(1, 6, 1, 10)}}});
  // The environment changes only while no server runs: its background
  // threads read it, and setenv is not safe beside a reader.
  ::setenv("LSP_TEST_FALLBACKS", "1", 1);
  {
    // The inner block ends this server's life before the variable is cleared below.
    auto s = nav_server();
    nav_open(*s, kNavUri, text);
    // The text-only entry reports the declaration at 0:3 as well, although the request asks for it
    // to be left out.
    EXPECT_EQ(nav_reply(*s, "textDocument/references", with_declaration), whole_words);
    // Its errors never reach the client there: the text-only entry answers.
    EXPECT_EQ(nav_reply(*s, "textDocument/references", json{{"textDocument", {{"uri", 1}}}}), json::array());
    EXPECT_EQ(nav_reply(*s, "textDocument/definition", json{{"textDocument", {{"uri", 1}}}}), json::array());
  }
  ::unsetenv("LSP_TEST_FALLBACKS");
  auto s = nav_server();
  nav_open(*s, kNavUri, text);
  // The main handler: the lexical's one use, its declaration left out.
  EXPECT_EQ(nav_reply(*s, "textDocument/references", with_declaration),
            json::array({{{"uri", kNavUri}, {"range", range_of(1, 6, 1, 10)}}}));
  // The same malformed request that gave an empty list above is now answered with the error.
  EXPECT_EQ(nav_reply(*s, "textDocument/references", json{{"textDocument", {{"uri", 1}}}})["error"], -32602);
}

// The core's symbol table serves only the tree it was built from: after an
// edit, references answer from the new text even while the core still holds
// the old text's table.
TEST(NavigationHandlers, ReferencesAfterAnEditFollowTheNewText) {
  auto s = nav_server();
  nav_open(*s, kNavUri, "my $x = 1;\nprint $x;\n");
  // Waits until the core's symbol table belongs to the current tree, trying 500 times with 10 ms
  // between tries, so for about five seconds at most. It returns false on timeout, which lets the
  // test fail instead of hang.
  const auto ready = [&] {
    for (int i = 0; i < 500; ++i) {
      const auto semantics = s->core->document_semantics(kNavUri);
      const auto doc = s->core->snapshot(kNavUri);
      // Compares the addresses of the trees, not their contents: a table built from an earlier
      // parse doesn't match, even if the texts were alike.
      if (semantics && doc && semantics->tree.get() == doc->ast.get()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  ASSERT_TRUE(ready());
  json params = at(1, 6);
  params["context"] = {{"includeDeclaration", false}};
  EXPECT_EQ(nav_reply(*s, "textDocument/references", params),
            json::array({{{"uri", kNavUri}, {"range", range_of(1, 6, 1, 8)}}}));
  // Long enough that the core's rebuild usually lags behind the request
  // (and within the answer's cap of locations).
  std::string changed = "\n\nmy $x = 1;\nprint $x, $x;\n";
  for (int i = 0; i < 400; ++i) changed += "my $y" + std::to_string(i) + " = $x + " + std::to_string(i) + ";\n";
  // A change without a range replaces the whole text.
  s->handle_request(nav_messages::request(std::nullopt, "textDocument/didChange",
                                          json{{"textDocument", {{"uri", kNavUri}, {"version", 4}}},
                                               {"contentChanges", json::array({{{"text", changed}}})}}));
  params = at(3, 6);
  params["context"] = {{"includeDeclaration", false}};
  json after = json::array(
      {{{"uri", kNavUri}, {"range", range_of(3, 6, 3, 8)}}, {{"uri", kNavUri}, {"range", range_of(3, 10, 3, 12)}}});
  for (std::uint32_t line = 4; line < 404; ++line) {
    // `my $yN = $x`: the use starts after the name's digits.
    const auto start = static_cast<std::uint32_t>(8 + std::to_string(line - 4).size());
    after.push_back({{"uri", kNavUri}, {"range", range_of(line, start, line, start + 2)}});
  }
  // Asked right after the edit, when the table may still describe the old text, and once more
  // after the wait, when it matches the new tree. Both must give the same list, so the answer
  // can't depend on how far the rebuild has got.
  EXPECT_EQ(nav_reply(*s, "textDocument/references", params), after);
  ASSERT_TRUE(ready());
  EXPECT_EQ(nav_reply(*s, "textDocument/references", params), after);
}

} // namespace
} // namespace vandrel::lsp
