// The completion request's cancellation answers, the items' wire form, the
// decision trace and the module-name line test of the workspace merge.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/line_starts_cache.hpp"
#include "base/rope.hpp"
#include "lsp/dispatch/request_context.hpp"
#include "lsp/queued_server.hpp"
#include "lsp/dispatch/feature_handlers.hpp"
#include "lsp/completion/completion_trace.hpp"
#include "lsp/server/provider_decisions.hpp"
#include "server/caches/completion_analyses.hpp"
#include "ide/completion/workspace_merge.hpp"
#include "lsp/protocol/completion.hpp"
#include "lsp/runtime/cancellation.hpp"
#include "server/caches/hover_caches.hpp"
#include "lsp/server/lsp_server.hpp"
#include "support/temp_dir.hpp"
#include "workspace/coordinator/index_coordinator.hpp"

#include <filesystem>

namespace vandrel::lsp {
namespace {

using nlohmann::json;
namespace cp = ide::completion;

// Each call builds a separate server with default tuning, so a test's cancellation registry, open
// documents, POD caches and decision store start out its own. Tests work from the outcome a
// handler returns and from the server's own state, not from anything sent out.
std::shared_ptr<LspServer> make_completion_server() {
  return std::make_shared<LspServer>(RuntimeTuning{}, closed_outbound_sender(), std::nullopt);
}

// Character 3 is the end of `pri`, the text AnswersAnOpenDocument opens under this same URI. The
// two belong together: with a longer text there, the position would no longer stand at the end of
// the word.
json completion_params() {
  return json{{"textDocument", {{"uri", "file:///w/a.pl"}}}, {"position", {{"line", 0}, {"character", 3}}}};
}

// Goes through run_method with the method's name, where the other tests hand run_handler a route.
// The token is registered and cancelled before the call, so the handler meets a request that is
// already cancelled, and no document needs to be open.
TEST(CompletionHandler, TokenCancelledBeforeTheHandlerRuns) {
  auto server = make_completion_server();
  // The same number has to appear in the request id, in the token and in the lookup at the end. It
  // is what ties the cancelled token to this request.
  const json id = 7;
  VandrelCancellationToken token(JsonRpcId(std::int64_t{7}), "textDocument/completion");
  server->cancellation.register_token(token);
  token.cancel();
  auto outcome = run_method(*server, "textDocument/completion", HandlerArgs{JsonBox(completion_params()), &id});
  ASSERT_EQ(outcome.kind, HandlerOutcome::Kind::Error);
  // -32800 is the code the Language Server Protocol reserves for a cancelled request, which lets a
  // client tell it from a real failure.
  EXPECT_EQ(outcome.error.code, -32800);
  EXPECT_EQ(outcome.error.message, "Request cancelled - completion provider");
  // The request leaves the registry whatever the answer.
  EXPECT_FALSE(server->cancellation.get_token(JsonRpcId(std::int64_t{7})).has_value());
}

TEST(CompletionHandler, AnswersAnOpenDocument) {
  auto server = make_completion_server();
  run_handler(*server, test::route_handler("textDocument/didOpen"), HandlerArgs{JsonBox(json{{"textDocument",
                                                              {{"uri", "file:///w/a.pl"},
                                                               {"languageId", "perl"},
                                                               {"version", 1},
                                                               {"text", "pri"}}}}),
                                                nullptr});
  // Requests pass the address of their id, while the didOpen and didChange notifications pass
  // nullptr. The id is a named local because only its address goes into the arguments, so it must
  // live until the call returns.
  const json id = 1;
  auto outcome = run_handler(*server, &completion_route, HandlerArgs{JsonBox(completion_params()), &id});
  ASSERT_EQ(outcome.kind, HandlerOutcome::Kind::Value);
  const json& list = *outcome.value.get();
  ASSERT_TRUE(list["items"].is_array());
  EXPECT_EQ(list["items"][0]["label"], "print");
  // Completion's receipt joins the others in the one store, completed.
  const auto trace = server->provider_decisions->latest("completion");
  // Stops the test here when no receipt was stored, since the lines below dereference the
  // optional.
  ASSERT_TRUE(trace.has_value());
  EXPECT_EQ((*trace)["decision"], "acted");
  EXPECT_EQ((*trace)["fallback_state"], "none");
  EXPECT_EQ((*trace)["fallback"], "none");
  EXPECT_EQ((*trace)["schema_version"], "provider_decision.v1");
  // The store holds exactly one key, so opening the document left no receipt of its own; only the
  // completion request did.
  EXPECT_EQ(server->provider_decisions->keys(), std::vector<std::string>{"completion"});
}

// Builds a module whose sub `at` has a `=head2 at` section holding just the summary. The blank
// lines around the heading and the text matter, because POD commands and paragraphs are separated
// by them. Different summaries give different file texts, which is what the caching tests rely on.
std::string pod_module(std::string_view summary) {
  std::string text = "package Pod::Mod;\nsub at { 1 }\n1;\n\n=head2 at\n\n";
  text += summary;
  text += "\n\n=cut\n";
  return text;
}

// The documentation a resolve of sub `at` declared in `uri` adds; empty when none.
std::string resolved_at_documentation(LspServer& server, const std::string& uri) {
  // The item carries what a client would send back: a label, kind 3 for a function, and the
  // declaring file under `data.uri`. The handler has to find the documentation from that URI,
  // since the item holds no text itself.
  const json id = 9;
  auto outcome = run_handler(server, &completion_resolve_route, HandlerArgs{JsonBox(json{{"label", "at"}, {"kind", 3}, {"data", {{"uri", uri}}}}), &id});
  // A failed resolve gets a text of its own, so it can't be mistaken for an item that was answered
  // without documentation, which gives the empty string.
  if (outcome.kind != HandlerOutcome::Kind::Value) return "not a value";
  const json& item = *outcome.value.get();
  return item.contains("documentation") ? item["documentation"]["value"].get<std::string>() : "";
}

// Resolving items of an unchanged file reads and extracts its POD once; a
// changed text or file is read again.
TEST(CompletionResolve, PodKeptPerUnchangedText) {
  auto server = make_completion_server();
  const std::string open_uri = "file:///w/resolve_pod_open.pm";
  run_handler(*server, test::route_handler("textDocument/didOpen"), HandlerArgs{JsonBox(json{{"textDocument",
                                                              {{"uri", open_uri},
                                                               {"languageId", "perl"},
                                                               {"version", 1},
                                                               {"text", pod_module("Find the first one.")}}}}),
                                                nullptr});
  // Taken after didOpen and before the first resolve, so the checks below count only what the
  // resolves add, whatever opening the document did.
  const std::size_t before = server->core->resolve_pods().extractions();
  EXPECT_EQ(resolved_at_documentation(*server, open_uri), "Find the first one.");
  EXPECT_EQ(resolved_at_documentation(*server, open_uri), "Find the first one.");
  EXPECT_EQ(server->core->resolve_pods().extractions(), before + 1);
  // A content change without a range replaces the whole document in the protocol. The text now
  // differs from the kept one, so the next resolve has to extract once more, which makes two
  // extractions since `before`.
  run_handler(*server, test::route_handler("textDocument/didChange"), HandlerArgs{JsonBox(json{{"textDocument", {{"uri", open_uri}, {"version", 2}}},
                                        {"contentChanges", json::array({{{"text", pod_module("Find them all.")}}})}}),
                           nullptr});
  EXPECT_EQ(resolved_at_documentation(*server, open_uri), "Find them all.");
  EXPECT_EQ(server->core->resolve_pods().extractions(), before + 2);

  // A file of the index that is not open: through the server's POD cache.
  test_support::TempDir dir("vandrel-resolve-pod");
  const auto path = dir.write("Pod/Mod.pm", pod_module("On disk."));
  const std::string disk_uri = "file://" + path.string();
  // The index gets the same text as the disk file, but the document is never opened, so the
  // resolve below can't take the open-document way. The counter changes with it: from here
  // `pods().reads()` is checked, not the extractions.
  ASSERT_TRUE(server->core->index_coordinator()->index().index_file_with_generation(disk_uri, pod_module("On disk."), 0));
  const std::size_t reads = server->core->pods().reads();
  EXPECT_EQ(resolved_at_documentation(*server, disk_uri), "On disk.");
  EXPECT_EQ(resolved_at_documentation(*server, disk_uri), "On disk.");
  EXPECT_EQ(server->core->pods().reads(), reads + 1);
  dir.write("Pod/Mod.pm", pod_module("Changed on disk."));
  // Two writes in quick succession can get the same timestamp on a file system with coarse times.
  // Moving the time two seconds on makes the rewritten file differ from the cached one by its time
  // on any of them.
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(2));
  EXPECT_EQ(resolved_at_documentation(*server, disk_uri), "Changed on disk.");
  EXPECT_EQ(server->core->pods().reads(), reads + 2);
}

// The kept texts are bounded: the oldest is extracted again once enough
// others came after it.
TEST(CompletionResolve, OpenDocumentPodsAreBounded) {
  // The cache is used directly here, without a server, so its count of extractions comes from this
  // test's calls alone.
  const std::string first = pod_module("Bounded first.");
  vandrel::server::ResolvePodCache pods;
  (void)pods.pod_of(first);
  // Every text carries its own number, so none is answered from an earlier one. Together with
  // `first` that makes kCapacity + 1 different texts, one more than the cache keeps, and `first`
  // is the oldest.
  for (std::size_t i = 0; i < vandrel::server::ResolvePodCache::kCapacity; ++i)
    (void)pods.pod_of(pod_module("Other " + std::to_string(i) + "."));
  const std::size_t before = pods.extractions();
  // Sections are looked up by the heading's text, here `at`. The right answer alone would not show
  // that the entry was dropped; the extraction count rising by one does.
  EXPECT_EQ(pods.pod_of(first)->sections.at("at"), "Bounded first.");
  EXPECT_EQ(pods.extractions(), before + 1);
}

// Sends one completion request for a zero-based line and character. Each caller passes a different
// id, so two requests to the same server are never confused with each other.
json complete_at(LspServer& server, const std::string& uri, int line, int character, int id) {
  const json request_id = id;
  auto outcome = run_handler(server, &completion_route, HandlerArgs{JsonBox(json{{"textDocument", {{"uri", uri}}},
                                       {"position", {{"line", line}, {"character", character}}}}),
                          &request_id});
  // Anything but a value becomes a null JSON value, which holds no `items`, so a caller can't take
  // a failed request for an empty list.
  return outcome.kind == HandlerOutcome::Kind::Value ? *outcome.value.get() : json();
}

// Expects a list that has `items`, so callers check the answer's shape first. Labels are compared
// whole: `_nodes` does not count as `Big::M0::_nodes_0`.
bool has_label(const json& list, std::string_view label) {
  for (const auto& item : list["items"])
    if (item["label"] == label) return true;
  return false;
}

// A workspace of a few hundred modules: while it is being indexed a request
// is answered (after the bounded wait) from the document alone and marked
// incomplete; once the index is ready, its names come too and the list is
// complete.
TEST(CompletionHandler, AnswersWhileTheWorkspaceIndexesAndFullerAfter) {
  auto server = make_completion_server();
  auto& coordinator = *server->core->index_coordinator();
  constexpr int kModules = 300;
  // These three calls put the coordinator in the state of a running index by hand. It stays there
  // during the first request, until the pair of calls after the second half of the files ends it.
  coordinator.set_workspace_indexing_active(true);
  coordinator.begin_scanning();
  coordinator.begin_indexing(kModules);
  // Every 60th module declares a name the request's word starts.
  const auto module_text = [](int i) {
    // Modules 0, 60, 120, 180 and 240 get `_nodes_<n>`, which starts with the typed `_nod`; all
    // others get `_other_<n>`. Each module declares three names: its package and two subs.
    const std::string n = std::to_string(i);
    return "package Big::M" + n + ";\nsub " + (i % 60 == 0 ? "_nodes_" : "_other_") + n + " { 1 }\nsub helper_" + n +
           " { 1 }\n1;\n";
  };
  // Modules 0 to 149 go in before the first request. M0 is among them, so when its sub is absent
  // from the first answer, the reason is the index's state and not a missing entry.
  for (int i = 0; i < kModules / 2; ++i)
    ASSERT_TRUE(coordinator.index().index_file_with_generation(
        "file:///big/lib/Big/M" + std::to_string(i) + ".pm", module_text(i), 0));
  const std::string uri = "file:///big/w.pl";
  run_handler(*server, test::route_handler("textDocument/didOpen"), HandlerArgs{JsonBox(json{{"textDocument",
                                                              {{"uri", uri},
                                                               {"languageId", "perl"},
                                                               {"version", 1},
                                                               {"text", "package W; use Big::M0; use Big::M240;\nsub _nodes { 1 }\nsub at {\n  _nod\n}\n"}}}}),
                                                nullptr});
  const json before = complete_at(*server, uri, 3, 6, 1);
  ASSERT_TRUE(before["items"].is_array());
  ASSERT_FALSE(before["items"].empty());
  EXPECT_EQ(before["items"][0]["label"], "_nodes");
  EXPECT_EQ(before["items"][0]["insertText"], "_nodes()");
  // The mark tells the client to ask again as typing goes on instead of filtering this short list,
  // so the fuller answer can reach the user.
  EXPECT_EQ(before["isIncomplete"], true);
  EXPECT_FALSE(has_label(before, "Big::M0::_nodes_0")) << "the index is not used before it is ready";

  for (int i = kModules / 2; i < kModules; ++i)
    ASSERT_TRUE(coordinator.index().index_file_with_generation(
        "file:///big/lib/Big/M" + std::to_string(i) + ".pm", module_text(i), 0));
  // The total of 900 matches three declared names for each of the 300 modules. Both this call and
  // the cleared active flag come before the second request, which must see an index that is ready
  // and no longer being built.
  coordinator.transition_to_ready(kModules, kModules * 3);
  coordinator.set_workspace_indexing_active(false);
  const json after = complete_at(*server, uri, 3, 6, 2);
  ASSERT_FALSE(after["items"].empty());
  // The document's own sub stays first even when names from the index join the list.
  EXPECT_EQ(after["items"][0]["label"], "_nodes");
  EXPECT_TRUE(has_label(after, "Big::M0::_nodes_0")) << after.dump();
  EXPECT_TRUE(has_label(after, "Big::M240::_nodes_240"));
  EXPECT_FALSE(has_label(after, "Big::M1::_other_1"));
  EXPECT_EQ(after["isIncomplete"], false);
}

TEST(CompletionWire, KindsCommitCharactersAndEdits) {
  // Offsets used below: `my $x;` takes bytes 0 to 5, the newline is byte 6, and `foo` covers 7 up
  // to 10, which is also the length of the text.
  const std::string text = "my $x;\nfoo";
  const base::Rope rope(text);
  const base::LineStartsCache lines(rope);
  const protocol::CompletionWireOptions all{true, true, true};
  // A null `commit` means that the item must have no `commitCharacters` key at all, not an empty
  // list.
  struct Case {
    cp::CompletionKind kind;
    int wire;
    json commit;
  };
  // The numbers are the protocol's completion kinds. Constant goes out as 14 just as Keyword does,
  // yet has the commit characters of a variable. The set therefore has to be chosen by the
  // internal kind; the wire number could not tell the two apart.
  const Case cases[] = {
      {cp::CompletionKind::Variable, 6, json::array({"[", "{", ".", ";"})},
      {cp::CompletionKind::Function, 3, json::array({"(", ",", ";"})},
      {cp::CompletionKind::Keyword, 14, nullptr},
      {cp::CompletionKind::Module, 9, json::array({":", ";"})},
      {cp::CompletionKind::File, 17, nullptr},
      {cp::CompletionKind::Snippet, 15, nullptr},
      {cp::CompletionKind::Constant, 14, json::array({"[", "{", ".", ";"})},
      {cp::CompletionKind::Key, 7, json::array({",", "}"})},
      {cp::CompletionKind::Constructor, 4, nullptr},
  };
  for (const auto& c : cases) {
    cp::CompletionItem item;
    item.label = "x";
    item.kind = c.kind;
    const json out = protocol::completion_item_to_lsp_value(lines, rope, item, all);
    EXPECT_EQ(out["kind"], c.wire);
    if (c.commit.is_null()) EXPECT_FALSE(out.contains("commitCharacters"));
    else EXPECT_EQ(out["commitCharacters"], c.commit);
    // With the options at their defaults the key is left out even for kinds that have a set, as
    // for a client that did not announce support.
    EXPECT_FALSE(protocol::completion_item_to_lsp_value(lines, rope, item, {}).contains("commitCharacters"));
  }

  cp::CompletionItem snippet;
  snippet.label = "foreach";
  snippet.kind = cp::CompletionKind::Snippet;
  // `$${1:item}` is a literal dollar followed by a placeholder. Made plain, the placeholder gives
  // its default text, so it becomes `$item`; `@${2:array}` becomes `@array`, and `$0` has no
  // default and leaves only the four blanks before it.
  snippet.insert_text = "foreach my $${1:item} (@${2:array}) {\n    $0\n}";
  snippet.text_edit_range = std::pair<std::size_t, std::size_t>{7, 10};
  const json plain = protocol::completion_item_to_lsp_value(lines, rope, snippet, {});
  EXPECT_EQ(plain["insertTextFormat"], 1);
  EXPECT_EQ(plain["insertText"], "foreach my $item (@array) {\n    \n}");
  EXPECT_EQ(plain["textEdit"], (json{{"range", {{"start", {{"line", 1}, {"character", 0}}},
                                                {"end", {{"line", 1}, {"character", 3}}}}},
                                     {"newText", "foreach my $item (@array) {\n    \n}"}}));
  const json rich = protocol::completion_item_to_lsp_value(lines, rope, snippet, all);
  // Format 2 tells the client to expand placeholders, so the text must go out untouched; format 1
  // above means plain text.
  EXPECT_EQ(rich["insertTextFormat"], 2);
  EXPECT_EQ(rich["insertText"], *snippet.insert_text);

  cp::CompletionItem dollar;
  dollar.label = "keep";
  dollar.kind = cp::CompletionKind::Function;
  // This item is a function, not a snippet, so `$1` is ordinary text and has to survive the plain
  // form. Stripping placeholders from every kind would turn it into `x`.
  dollar.insert_text = "x$1";
  EXPECT_EQ(protocol::completion_item_to_lsp_value(lines, rope, dollar, {})["insertText"], "x$1");

  cp::CompletionItem bare;
  bare.label = "label_only";
  bare.kind = cp::CompletionKind::Variable;
  bare.text_edit_range = std::pair<std::size_t, std::size_t>{0, 999};
  // Only the parts that are set are written: a missing detail leaves no key and no null, and with
  // both missing, as further down, the whole `labelDetails` object is dropped.
  bare.label_details = cp::CompletionItemLabelDetails{std::nullopt, "origin"};
  const json out = protocol::completion_item_to_lsp_value(lines, rope, bare, all);
  EXPECT_EQ(out["textEdit"]["newText"], "label_only");
  EXPECT_EQ(out["textEdit"]["range"]["end"], (json{{"line", 1}, {"character", 3}}));
  EXPECT_EQ(out["labelDetails"], (json{{"description", "origin"}}));
  bare.label_details = cp::CompletionItemLabelDetails{};
  EXPECT_FALSE(protocol::completion_item_to_lsp_value(lines, rope, bare, all).contains("labelDetails"));
  EXPECT_FALSE(protocol::completion_item_to_lsp_value(lines, rope, bare, {}).contains("data"));
}

// The list goes out as text written straight from the items: it must be
// the compact JSON the library itself would write for the same value, with
// every kind of string escaped, and read back as that value.
TEST(CompletionWire, ListTextIsTheLibrarysOwnCompactForm) {
  // The accented letter takes two bytes in UTF-8 but counts as one character in a position, so
  // this text can show a mix-up of byte offsets and characters.
  const std::string text = "my $x;\nfo\u00e9o";
  const base::Rope rope(text);
  const base::LineStartsCache lines(rope);
  cp::CompletionItems items(3);
  // The label puts a quote, a backslash, a tab and a control character through the escaping. The
  // detail adds valid non-ASCII text and two bytes that are not UTF-8, and the documentation a
  // newline and the DEL character.
  items[0].label = "quote\"back\\slash\ttab\x01ctl";
  items[0].kind = cp::CompletionKind::Function;
  items[0].detail = "caf\u00e9 \xff\xfe not UTF-8";
  items[0].documentation = "line\nbreak \x7f";
  items[0].insert_text = "quote()";
  items[0].sort_text = "2_quote";
  items[0].filter_text = "quote";
  items[0].text_edit_range = std::pair<std::size_t, std::size_t>{7, text.size()};
  // The first edit inserts at the very start of the text and the second at byte 7; equal start and
  // end offsets mean that nothing is replaced.
  items[0].additional_edits = {{0, 0, "use Foo;\n"}, {7, 7, "x"}};
  items[0].label_details = cp::CompletionItemLabelDetails{"(LIST)", "Foo"};
  items[0].declaring_uri = "file:///w/Foo.pm";
  items[1].label = "for";
  items[1].kind = cp::CompletionKind::Snippet;
  // In snippet syntax `\$` is a literal dollar, while `$1` and `$0` are tab stops, so this text
  // holds both kinds side by side.
  items[1].insert_text = "for (my \\$i = 0; \\$i < $1; \\$i++) {\n\t$0\n}";
  items[2].label = "$x";
  items[2].kind = cp::CompletionKind::Variable;
  for (const protocol::CompletionWireOptions options :
       {protocol::CompletionWireOptions{}, protocol::CompletionWireOptions{true, true, true}}) {
    // Four rounds in all: each set of options with the list's extra fields off and on. The last
    // argument is true in each round, yet `applyKind` shows up only when the two flags before it
    // are true as well.
    for (const bool defaults : {false, true}) {
      const auto box = protocol::completion_list_box(lines, rope, items, options, base::CancelToken(), defaults,
                                                     defaults, true);
      ASSERT_NE(box.text(), nullptr);
      // The text is copied before the comparison at the end of the round, because reading the box
      // as a value makes `text()` return null from then on.
      const std::string written = *box.text();
      const json parsed = json::parse(written);
      // The library keeps object keys sorted and prints them in that order. The hand-written text
      // must therefore have its keys in alphabetical order too, or this comparison fails although
      // the value is the same.
      EXPECT_EQ(written, parsed.dump(-1, ' ', false, json::error_handler_t::replace));
      // Item by item, the same as the one-item form.
      ASSERT_EQ(parsed["items"].size(), items.size());
      for (std::size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(parsed["items"][i], protocol::completion_item_to_lsp_value(lines, rope, items[i], options));
      EXPECT_EQ(parsed["isIncomplete"], defaults);
      EXPECT_EQ(parsed.contains("itemDefaults"), defaults);
      EXPECT_EQ(parsed.contains("applyKind"), defaults);
      // Reading the box gives the value, and the box then holds it.
      EXPECT_EQ(*box, parsed);
      EXPECT_EQ(box.text(), nullptr);
    }
  }
  // The box is a temporary whose text is read through a pointer. It lives until the end of this
  // full expression, by which time the text is parsed and the first item copied into `first`.
  const json first = json::parse(*protocol::completion_list_box(lines, rope, items, {true, true, true},
                                                                  base::CancelToken(), false, false, false)
                                       .text())["items"][0];
  EXPECT_EQ(first["label"], "quote\"back\\slash\ttab\x01ctl");
  // Each of the two invalid bytes becomes one replacement character, U+FFFD, which is the three
  // bytes EF BF BD in UTF-8.
  EXPECT_EQ(first["detail"], "caf\u00e9 \xef\xbf\xbd\xef\xbf\xbd not UTF-8");
  // The edit runs from byte 7 to byte 12, five bytes, but the end is character 4 because the
  // accented letter counts once.
  EXPECT_EQ(first["textEdit"]["range"], (json{{"start", {{"line", 1}, {"character", 0}}}, {"end", {{"line", 1}, {"character", 4}}}}));
  EXPECT_EQ(first["additionalTextEdits"][0]["range"]["end"], (json{{"line", 0}, {"character", 0}}));
  EXPECT_EQ(first["labelDetails"], (json{{"detail", "(LIST)"}, {"description", "Foo"}}));
  // This is the same `data.uri` a later resolve request reads to find the documentation, so both
  // sides must agree on its shape.
  EXPECT_EQ(first["data"], (json{{"uri", "file:///w/Foo.pm"}}));
  EXPECT_EQ(protocol::empty_completion_list_box()->dump(), R"({"isIncomplete":false,"items":[]})");
}

TEST(CompletionWire, ResolveFamilies) {
  // The key is present though its value is null, and resolving leaves it so: what counts is
  // whether the item has the key, not whether it holds text.
  const json with_doc = protocol::resolve_completion_item(json{{"label", "foreach"}, {"kind", 14}, {"documentation", nullptr}}, true);
  EXPECT_TRUE(with_doc["documentation"].is_null());
  // A kind of -6 must not be taken for a variable's 6, so nothing is added although the label
  // looks like a scalar.
  const json negative = protocol::resolve_completion_item(json{{"label", "$x"}, {"kind", -6}}, true);
  EXPECT_FALSE(negative.contains("documentation"));
  // Among variables the sigil picks the text, here `%` for a hash. Label details that came with
  // the item are kept, not overwritten.
  const json kept = protocol::resolve_completion_item(
      json{{"label", "%h"}, {"kind", 6}, {"labelDetails", {{"detail", "mine"}}}}, true);
  EXPECT_EQ(kept["documentation"]["value"], "Hash variable - holds a set of key-value pairs");
  EXPECT_EQ(kept["labelDetails"]["detail"], "mine");
  // A keyword that is also a builtin takes the builtin's documentation.
  const json ret = protocol::resolve_completion_item(json{{"label", "return"}, {"kind", 14}}, false);
  EXPECT_NE(ret["documentation"]["value"].get<std::string>(), "Returns from a subroutine");
  EXPECT_FALSE(ret.contains("labelDetails"));
}

TEST(CompletionTrace, EmptyAndNonEmptyLists) {
  // Both traces below are built from these same inputs, so what differs between them comes from
  // the item list alone. The reason for the index's state is passed through word for word.
  completion::CompletionTraceInputs inputs;
  inputs.uri = "file:///w/a.pl";
  inputs.ast_available = true;
  inputs.usability = completion::IndexUsability::Partial;
  inputs.usability_reason = "index building (scanning workspace)";
  const json empty = protocol::to_json(completion::build_completion_trace({}, inputs));
  EXPECT_EQ(empty["decision"], "fallback");
  EXPECT_EQ(empty["reason"], "missing_fact");
  EXPECT_EQ(empty["confidence"], "low");
  EXPECT_EQ(empty["fallback_state"], "no_result");
  EXPECT_EQ(empty["workspace_index_state"], "partial");
  EXPECT_EQ(empty["workspace_index_reason"], "index building (scanning workspace)");
  // This single item turns the reason from `missing_fact` to `generated_no_source` and is counted
  // as a fallback candidate.
  cp::CompletionItem generated;
  generated.label = "x";
  generated.detail = "framework accessor";
  const json one = protocol::to_json(completion::build_completion_trace({generated}, inputs));
  EXPECT_EQ(one["reason"], "generated_no_source");
  EXPECT_EQ(one["sample_labels"], json::array({"x"}));
  EXPECT_EQ(one["fallback_candidate_count"], 1);
}

TEST(CompletionWorkspaceMerge, ModuleNameLines) {
  struct Case {
    const char* text;
    bool module_line;
  };
  // The cursor stands at the end of each text. Leading blanks and a name not yet begun still
  // count, as in `  use `. A finished statement, a quoted path, a version number, an import list
  // after the name and words that merely begin with `use` or `require` do not.
  const Case cases[] = {
      {"use Foo::Ba", true},  {"use strict; foo", false}, {"use lib", false},  {"require 'My/Modu", false},
      {"require 5", false},   {"require Foo", true},      {"  use ", true},    {"user", false},
      {"use Foo qw(b", false}, {"requires Foo", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ide::completion::is_module_name_line(c.text, std::string_view(c.text).size()), c.module_line) << c.text;
}

} // namespace
} // namespace vandrel::lsp

#include "ide/completion/sources.hpp"
#include "ide/completion/sources/packages/workspace_search.hpp"
#include "workspace/index/workspace_index.hpp"

#include <set>

namespace vandrel::lsp {
namespace {

TEST(CompletionWorkspaceMerge, OwnEntryLeftOutOthersQualifiedAndCapped) {
  workspace::WorkspaceIndex index;
  // `run_old` matches the typed `run_` as well. It must stay out of every list below because this
  // file is the document being completed, which the merge knows by its URI.
  ASSERT_TRUE(index.index_file_with_generation("file:///w/a.pl", "package main;\nsub run_old { 1 }\n1;\n", 1).has_value());
  ASSERT_TRUE(index.index_file_with_generation("file:///w/lib/B.pm", "package B;\nsub run_other { 1 }\nsub run_more { 1 }\n1;\n", 1)
                  .has_value());
  ide::completion::WorkspaceMergeInputs inputs;
  inputs.document_uri = "file:///w/a.pl";
  // B never loaded: perl finds no B::run_other ("Undefined subroutine").
  const std::string unloaded = "run_";
  inputs.text = unloaded;
  inputs.cursor = unloaded.size();
  cp::CompletionItems unreached;
  // The return value tells whether the cap cut the list short, so a merge that finds nothing to
  // add answers false.
  EXPECT_FALSE(ide::completion::add_runtime_workspace_completions(unreached, index, inputs));
  EXPECT_TRUE(unreached.empty());
  // `use B;` and the newline take bytes 0 to 6, so `run_` covers 7 up to 11. The whole typed word
  // is replaced by the qualified name.
  const std::string text = "use B;\nrun_";
  inputs.text = text;
  inputs.cursor = text.size();
  cp::CompletionItems items;
  EXPECT_FALSE(ide::completion::add_runtime_workspace_completions(items, index, inputs));
  std::vector<std::string> labels;
  for (const auto& i : items) labels.push_back(i.label);
  // Sorted because this test is about which names appear, not about their order.
  std::sort(labels.begin(), labels.end());
  // Another package's subs show the qualified name they are inserted by.
  EXPECT_EQ(labels, (std::vector<std::string>{"B::run_more", "B::run_other"}));
  for (const auto& i : items) {
    EXPECT_EQ(i.insert_text, i.label);
    EXPECT_EQ(i.text_edit_range, (std::pair<std::size_t, std::size_t>{7, 11}));
    EXPECT_EQ(i.declaring_uri, "file:///w/lib/B.pm");
  }
  // The cap counts the whole list: one item already there leaves room for one.
  cp::CompletionItems capped(1);
  capped[0].label = "engine_item";
  // Two subs match, but with one item already in the list only one fits, so the merge stops at a
  // size of 2 and reports the cap.
  inputs.cap = 2;
  EXPECT_TRUE(ide::completion::add_runtime_workspace_completions(capped, index, inputs));
  EXPECT_EQ(capped.size(), 2u);
  // Nothing on a module-name line.
  const std::string use_line = "use B";
  inputs.text = use_line;
  inputs.cursor = use_line.size();
  cp::CompletionItems none;
  ide::completion::add_runtime_workspace_completions(none, index, inputs);
  EXPECT_TRUE(none.empty());
}

// The merge takes the engine's search of the same request as it is, but
// only one asked with the same query of the same index.
TEST(CompletionWorkspaceMerge, ReusesOnlyTheSameSearch) {
  workspace::WorkspaceIndex index;
  // Stays empty. It only serves as a different index a search can claim to come from.
  workspace::WorkspaceIndex other;
  ASSERT_TRUE(index.index_file_with_generation("file:///w/lib/B.pm", "package B;\nsub run_other { 1 }\nsub run_more { 1 }\n1;\n", 1)
                  .has_value());
  // No indexed file declares `run_kept`, which makes it a marker: it appears only when the given
  // search was used, while `run_more` and `run_other` appear only when the merge searched the
  // index itself.
  workspace::WorkspaceSymbol kept;
  kept.name = "run_kept";
  kept.uri = "file:///w/lib/B.pm";
  kept.container_name = "B";
  kept.kind = 6;
  const std::string text = "use B;\nrun_";
  // `of` is the index the search claims to come from; the merge itself always runs on `index`. The
  // search is a local here and is passed by address, so it has to outlive the merge call.
  auto labels_for = [&](const workspace::WorkspaceIndex& of, std::string query) {
    cp::WorkspaceSearch search{&of, std::move(query), {kept}};
    ide::completion::WorkspaceMergeInputs inputs;
    inputs.text = text;
    inputs.cursor = text.size();
    inputs.document_uri = "file:///w/a.pl";
    inputs.searched = &search;
    cp::CompletionItems items;
    ide::completion::add_runtime_workspace_completions(items, index, inputs);
    std::set<std::string> labels;
    for (const auto& i : items) labels.insert(i.label);
    return labels;
  };
  EXPECT_EQ(labels_for(index, "run_"), (std::set<std::string>{"B::run_kept"}));
  // A shorter kept query answers by narrowing what it found.
  EXPECT_EQ(labels_for(index, "run"), (std::set<std::string>{"B::run_kept"}));
  // The kept query may sit anywhere in the asked one, not just at its start: `un` is inside
  // `run_`, so its results already include everything `run_` can match.
  EXPECT_EQ(labels_for(index, "un"), (std::set<std::string>{"B::run_kept"}));
  EXPECT_EQ(labels_for(index, "RUN_"), (std::set<std::string>{"B::run_kept"})); // the search ignores case
  // A query the asked one does not hold, or another index's, cannot answer.
  EXPECT_EQ(labels_for(index, "walk"), (std::set<std::string>{"B::run_more", "B::run_other"}));
  EXPECT_EQ(labels_for(other, "run_"), (std::set<std::string>{"B::run_more", "B::run_other"}));
}

// The engine's search of an unqualified word keeps the merge's candidates
// too, so the merge scans the index no second time: its items, in order,
// are those of a merge that searched for itself, with room left or none.
TEST(CompletionWorkspaceMerge, EnginesSearchServesTheMergeAsItsOwnWould) {
  workspace::WorkspaceIndex index;
  // The names hold the tried words in different places and cases: at the start, inside, after an
  // underscore, in a constant and a variable, and in a second package of one file. The script has
  // no package line, and its lexical and loop label share the letter too.
  const std::pair<const char*, const char*> files[] = {
      {"file:///w/lib/Bar/Run.pm", "package Bar::Run;\nsub run_one { 1 }\nsub Runner { 1 }\nsub _rest { 1 }\n"
                                   "use constant RATE => 2;\nour $rate = 1;\n1;\n"},
      {"file:///w/lib/Rx.pm", "package Rx;\nsub rx { 1 }\nsub bar { 1 }\npackage Rx::Inner::Rope;\nsub rope { 1 }\n1;\n"},
      {"file:///w/script.pl", "sub run_main { 1 }\nmy $r = 1;\nR: for (1) { last R }\n"},
  };
  for (const auto& [uri, text] : files) ASSERT_TRUE(index.index_file_with_generation(uri, text, 1).has_value());
  // After `use ` a package goes by its name, reached or not; elsewhere only
  // what the document loads or names.
  for (const std::string head : {"use Bar::Run;\nuse Rx;\nRx::Inner::Rope->new;\n", "use Rx;\nuse "})
  for (const char* word : {"r", "R", "ru", "Run", "b", "ro", "_", "x", "Bar::"}) {
    // Items found before the search, as built-ins are for a one-letter word:
    // with the cap at 1 they fill the merge, which then only asks whether
    // the index holds a candidate.
    for (const std::size_t before : {std::size_t{0}, std::size_t{2}})
    for (const std::size_t cap : {std::size_t{100}, std::size_t{1}}) {
      SCOPED_TRACE(head + word + " cap " + std::to_string(cap) + " before " + std::to_string(before));
      const std::string text = head + word;
      cp::CompletionContext context;
      context.prefix = word;
      context.position = text.size();
      // The prefix is the part of the text between these two offsets, so for any head it is
      // exactly `word`. Together the loops run 72 combinations.
      context.prefix_start = head.size();
      cp::CompletionItems engine_items;
      for (std::size_t i = 0; i < before; ++i) engine_items.push_back(cp::CompletionItem{.label = "found" + std::to_string(i)});
      const auto search = cp::add_workspace_symbol_completions(engine_items, context, text, &index, {}, cap);
      ASSERT_TRUE(search);
      // What only the merge's case-blind test kept is not the engine's to offer.
      if (std::string_view(word) == "r") {
        for (const auto& i : engine_items) EXPECT_EQ(i.label.find("Runner"), std::string::npos) << i.label;
      }
      // Each run starts from its own copy of the engine's items, so the first merge can't
      // influence the second. Passing nullptr makes the merge search for itself.
      const auto merged = [&](const cp::WorkspaceSearch* searched) {
        ide::completion::WorkspaceMergeInputs inputs;
        inputs.text = text;
        inputs.cursor = text.size();
        inputs.document_uri = "file:///w/a.pl";
        inputs.cap = cap;
        inputs.searched = searched;
        cp::CompletionItems items = engine_items;
        const bool capped = ide::completion::add_runtime_workspace_completions(items, index, inputs);
        // The return value goes in as the first entry, so one comparison covers it along with the
        // label, detail, insert text and order of the items.
        std::vector<std::string> out{capped ? "capped" : "room"};
        for (const auto& i : items) out.push_back(i.label + " " + i.detail.value_or("") + " " + i.insert_text.value_or(""));
        return out;
      };
      EXPECT_EQ(merged(search.get()), merged(nullptr));
    }
  }
}

// Narrowing the engine's search answers exactly what a fresh search of the
// longer query answers, or declines.
TEST(CompletionWorkspaceMerge, NarrowedSearchEqualsAFreshOne) {
  workspace::WorkspaceIndex index;
  ASSERT_TRUE(index
                  .index_file_with_generation("file:///w/lib/Tr/Tree.pm",
                                              "package Tr::Tree;\nour $tree = 1;\nour $Trunk = 2;\nmy $stray;\n"
                                              "sub tr_walk { 1 }\nsub Extra { 1 }\nsub trim { 1 }\n1;\n",
                                              1)
                  .has_value());
  ASSERT_TRUE(index
                  .index_file_with_generation("file:///w/lib/U.pm", "package U;\nour $\u00dcber = 1;\nsub ztr { 1 }\n1;\n", 1)
                  .has_value());
  // `answers` says whether a search for `kept` can stand in for one for `asked`.
  struct Case {
    std::string kept, asked;
    bool answers;
  };
  // A kept query answers when the asked one contains it without regard to case: `tr` lies in
  // `Tr::`. For `t` it can't, since names with a `t` but no `tr` were never kept. The last two
  // pairs do contain the kept query, yet are declined; both ask for a letter outside ASCII.
  const Case cases[] = {
      {"tr", "$tr", true},  {"tr", "tr_", true},      {"tr", "Tr::", true}, {"t", "$Tr", true},
      {"tr", "ztr", true},  {"tr", "t", false},       {"tr", "$t", false},  {"\u00fc", "$\u00fcb", false},
      {"b", "$\u00fcb", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kept + " -> " + c.asked);
    const cp::WorkspaceSearch search{&index, c.kept, index.search_source_symbols(c.kept)};
    std::vector<workspace::WorkspaceSymbol> narrowed;
    const bool answered = search.narrow(index, c.asked, narrowed);
    EXPECT_EQ(answered, c.answers);
    if (answered) {
      // Compares whole lists, so the narrowed symbols must also come in the order a fresh search
      // gives them.
      EXPECT_EQ(narrowed, index.search_source_symbols(c.asked));
    }
  }
}

// Another package's `_private` names appear only when the typed member
// asks for them, as in the package-member source.
TEST(CompletionWorkspaceMerge, QualifiedPrefixKeepsPrivateNamesPrivate) {
  workspace::WorkspaceIndex index;
  ASSERT_TRUE(index
                  .index_file_with_generation("file:///w/lib/Foo/Util.pm",
                                              "package Foo::Util;\nour $_state = 1;\nour $level = 1;\n"
                                              "sub helper { 1 }\nsub _private { 1 }\n1;\n",
                                              1)
                  .has_value());
  // The package the cursor is in is a parameter because it decides what is hidden: the same prefix
  // is asked from `main` and from `Foo::Util`.
  auto labels_for = [&](const std::string& text, std::string_view package) {
    ide::completion::WorkspaceMergeInputs inputs;
    inputs.text = text;
    inputs.cursor = text.size();
    inputs.document_uri = "file:///w/a.pl";
    inputs.current_package = package;
    cp::CompletionItems items;
    ide::completion::add_runtime_workspace_completions(items, index, inputs);
    std::set<std::string> labels;
    for (const auto& i : items) labels.insert(i.label);
    return labels;
  };
  // Nothing is typed after the last `::`, so names with a leading underscore stay hidden. In the
  // next query the typed `_` asks for them. From inside the package the sub is labelled by its
  // bare name, `_private`.
  const auto plain = labels_for("Foo::Util::", "main");
  EXPECT_TRUE(plain.contains("Foo::Util::helper"));
  EXPECT_FALSE(plain.contains("Foo::Util::_private"));
  EXPECT_TRUE(labels_for("Foo::Util::_", "main").contains("Foo::Util::_private"));
  // Inside the package itself nothing is hidden.
  EXPECT_TRUE(labels_for("Foo::Util::", "Foo::Util").contains("_private"));
  // The same rule for variables. Their labels here have the sigil and the bare name, `$_state`,
  // while the subs seen from `main` above are shown with their package.
  const auto scalars = labels_for("$Foo::Util::", "main");
  EXPECT_FALSE(scalars.contains("$_state"));
  EXPECT_TRUE(labels_for("$Foo::Util::_", "main").contains("$_state"));
}

} // namespace
} // namespace vandrel::lsp
