// The generated-test actions of a code-action answer: one per name, as a
// command naming the document's number and the subroutine for a client
// that runs it, with the
// document's number for one that resolves edits and keeps "data" (neither
// carries the test's text), placed before the fix-all and filtered
// by kind like every action; and their resolution into the edit creating
// the test, or the command when there is nowhere to create it.
#include <gtest/gtest.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "lsp/protocol/code_actions_json.hpp"

namespace vandrel::lsp::protocol {
namespace {

using nlohmann::json;

const std::string kUri = "file:///w/lib/A.pm";

// Builds an insertion at the start of `line`, as the range's start and end are equal. Using the
// title as `answers` ties each fix to a different diagnostic; with a shared value the fix-all
// would take only the first of them.
server::PlacedCodeAction preferred_fix(const std::string& title, std::uint32_t line, const std::string& text) {
  server::PlacedCodeAction a;
  a.title = title;
  a.kind = ide::code_actions::CodeActionKind::QuickFix;
  a.edits = {{{{line, 0}, {line, 0}}, text}};
  a.preferred = true;
  a.answers = title;
  return a;
}

// Two preferred fixes (so a fix-all comes last) and four subroutines: `f`
// twice with the same test, `g` twice with different tests.
server::CodeActionAnswer answer() {
  server::CodeActionAnswer out;
  out.version = 3;
  // This number is what the tests look for as "data" or "document" in the written actions.
  out.document_key = 7;
  out.actions = {preferred_fix("Add 'x'", 0, "x\n"), preferred_fix("Add 'y'", 2, "y\n")};
  // The second `f` repeats the first exactly and the second `g` has another text, yet both names
  // must end up with a single action: names decide, not test texts.
  out.tests = std::make_shared<const std::vector<ide::code_actions::TestTarget>>(
      std::vector<ide::code_actions::TestTarget>{
          {"f", "use Test::More;\nok(f());\n"},
          {"g", "use Test::More;\nok(g());\n"},
          {"f", "use Test::More;\nok(f());\n"},
          {"g", "use Test::More;\nok(g(1));\n"}});
  return out;
}

// A client that can apply an edit creating a file but cannot resolve actions later, so it is given
// commands. Without the resource-create capability no test is offered at all.
lifecycle::ClientCapabilities creating_client() {
  lifecycle::ClientCapabilities c;
  c.apply_edit = true;
  c.workspace_edit_document_changes = true;
  c.workspace_edit_resource_create = true;
  return c;
}

// Both additions are needed for the deferred form. A client that resolves other properties, or
// does not keep "data", falls back to commands.
lifecycle::ClientCapabilities resolving_client() {
  auto c = creating_client();
  c.code_action_resolve_properties = {"edit"};
  c.code_action_data_support = true;
  return c;
}

// The answer's text as the client reads it, checked to be what the JSON
// writer makes of the same value.
json written(const lifecycle::ClientCapabilities& client, const std::vector<std::string>& only = {}) {
  const JsonBox box = code_actions_json(kUri, answer(), client, only);
  // This check does not stop the test, so the next line guards the dereference. An empty text then
  // makes the parse throw, which fails the test as well.
  EXPECT_NE(box.text(), nullptr);
  const std::string text = box.text() ? *box.text() : std::string();
  const json parsed = json::parse(text);
  // `dump` writes keys in sorted order without spaces, so this holds the answer's text to the same
  // key order, spacing and escaping, not just to an equal value.
  EXPECT_EQ(text, parsed.dump());
  return parsed;
}

std::vector<std::string> titles(const json& list) {
  std::vector<std::string> out;
  for (const auto& a : list) out.push_back(a["title"]);
  return out;
}

TEST(GeneratedTestActions, CommandClientGetsACommandPerSubroutineNameBeforeTheFixAll) {
  const json list = written(creating_client());
  EXPECT_EQ(titles(list), (std::vector<std::string>{"Add 'x'", "Add 'y'", "Generate test for 'f'", "Generate test for 'g'",
                                                    "Fix all auto-fixable issues"}));
  // The server writes the test when the command runs.
  EXPECT_EQ(list[3]["command"], json({{"title", "Generate test"},
                                      {"command", "perl.generateTest"},
                                      {"arguments", {{{"document", 7}, {"name", "g"}}}}}));
  EXPECT_FALSE(list[2].contains("data"));
}

// The argument names its document either by "uri" or by number, and must always have a name. The
// stem is the name made fit for a file, `A::f` becoming `A_f`. The test text is optional and stays
// unset when it is not sent.
TEST(GeneratedTestActions, TheCommandsArgumentMayCarryTheTest) {
  const auto named = read_generate_test_argument(json::array({{{"uri", kUri}, {"name", "A::f"}}}));
  ASSERT_TRUE(named);
  EXPECT_EQ(named.value().stem, "A_f");
  EXPECT_FALSE(named.value().test);
  EXPECT_EQ(named.value().uri, kUri);
  EXPECT_FALSE(named.value().document_key);
  const auto numbered = read_generate_test_argument(json::array({{{"document", 7}, {"name", "f"}}}));
  ASSERT_TRUE(numbered);
  EXPECT_EQ(numbered.value().document_key, 7u);
  const auto carried =
      read_generate_test_argument(json::array({{{"uri", kUri}, {"name", "f"}, {"test", "use Test::More;\n"}}}));
  ASSERT_TRUE(carried);
  EXPECT_EQ(carried.value().test, "use Test::More;\n");
  // Each row breaks one rule: a test that is not a string, no name, no document, a negative
  // number, a number sent as a string, an empty argument list, and something that is no list.
  for (const json& bad : {json::array({{{"uri", kUri}, {"name", "f"}, {"test", 1}}}), json::array({{{"uri", kUri}}}),
                          json::array({{{"name", "f"}}}), json::array({{{"document", -1}, {"name", "f"}}}),
                          json::array({{{"document", "7"}, {"name", "f"}}}), json::array(), json::object()})
    EXPECT_FALSE(read_generate_test_argument(bad)) << bad.dump();
}

TEST(GeneratedTestActions, ResolvingClientGetsOneNamedActionPerSubroutineWithoutItsTest) {
  const json list = written(resolving_client());
  EXPECT_EQ(titles(list), (std::vector<std::string>{"Add 'x'", "Add 'y'", "Generate test for 'f'", "Generate test for 'g'",
                                                    "Fix all auto-fixable issues"}));
  // The title names the subroutine; "data" is the document's number alone.
  EXPECT_EQ(list[3], json({{"title", "Generate test for 'g'"}, {"kind", "source"}, {"data", 7}}));
}

TEST(GeneratedTestActions, EachWrittenTextIsKeptForItsOwnDocumentNumber) {
  // The text of the deferred actions is kept per tree; a document given a
  // new number (its old one forgotten) must not be sent the old one.
  server::CodeActionAnswer first = answer();
  // The copy shares the same `tests` pointer, so the two answers differ in nothing but the number.
  // Text kept by that pointer alone would give 7 for both.
  server::CodeActionAnswer renumbered = first;
  renumbered.document_key = 8;
  // The parse has to finish within this expression, because the text belongs to a temporary box.
  const json a = json::parse(*code_actions_json(kUri, first, resolving_client(), {}).text());
  const json b = json::parse(*code_actions_json(kUri, renumbered, resolving_client(), {}).text());
  EXPECT_EQ(a[2]["data"], 7);
  EXPECT_EQ(b[2]["data"], 8);
}

TEST(GeneratedTestActions, OfferedByCapabilityAndKind) {
  struct Row {
    std::string name;
    lifecycle::ClientCapabilities client;
    std::vector<std::string> only;
    // How many test actions are expected: 2 stands for one each for `f` and `g`.
    std::size_t tests;
    // Whether those actions carry a command; false where they are deferred or where there are
    // none.
    bool commands;
  };
  // Each of these clients differs from a working one in a single capability, so a row's result can
  // be put down to that capability.
  auto no_create = creating_client();
  no_create.workspace_edit_resource_create = false;
  auto no_data = resolving_client();
  no_data.code_action_data_support = false;
  auto other_property = resolving_client();
  other_property.code_action_resolve_properties = {"command"};
  const std::vector<Row> rows = {
      {"client cannot create files", no_create, {}, 0, false},
      {"resolves edits but drops data", no_data, {}, 2, true},
      {"resolves only commands", other_property, {}, 2, true},
      {"quick fixes asked for", resolving_client(), {"quickfix"}, 0, false},
      {"source asked for", resolving_client(), {"source"}, 2, false},
      {"a sub-kind of source asked for", creating_client(), {"source.fixAll"}, 0, false},
  };
  for (const auto& row : rows) {
    const json list = written(row.client, row.only);
    std::size_t tests = 0, commands = 0;
    for (const auto& a : list) {
      // Leaves out the quick fixes and the fix-all, which share the list with the generated tests.
      if (!a["title"].get<std::string>().starts_with("Generate test")) continue;
      ++tests;
      commands += a.contains("command");
    }
    EXPECT_EQ(tests, row.tests) << row.name;
    // All or none: a list mixing commands with deferred actions fails in either case.
    EXPECT_EQ(commands, row.commands ? tests : 0) << row.name;
  }
}

// Here "data" is an object with the document's uri and the subroutine's name. Both must be there,
// the name must be a string and the kind must be "source". An action that is not an object is
// turned down without throwing.
TEST(GeneratedTestActions, OnlyASourceActionWithBothNamesIsATestToResolve) {
  EXPECT_FALSE(read_test_to_resolve(json({{"kind", "quickfix"}, {"data", {{"uri", kUri}, {"test", "f"}}}})));
  EXPECT_FALSE(read_test_to_resolve(json({{"kind", "source"}, {"data", {{"uri", kUri}}}})));
  EXPECT_FALSE(read_test_to_resolve(json({{"kind", "source"}, {"data", {{"uri", kUri}, {"test", 1}}}})));
  EXPECT_FALSE(read_test_to_resolve(json("source")));
  const auto read = read_test_to_resolve(json({{"kind", "source"}, {"data", {{"uri", kUri}, {"test", "A::f"}}}}));
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->document_key);
  EXPECT_EQ(read->uri, kUri);
  EXPECT_EQ(read->name, "A::f");
}

// With a bare number as "data", the name is what stands between the title's opening quote and its
// final one, so `it's` keeps its inner apostrophe. The opening quote cannot serve as the closing
// one too, and an empty name is refused. The number must be a whole one that fits 32 bits:
// 4294967296 is one more than the largest.
TEST(GeneratedTestActions, ADocumentNumberTakesTheSubroutineFromTheTitle) {
  struct Row {
    json action;
    std::optional<std::uint32_t> key; // none: not a test to resolve
    std::string name;
  };
  const std::vector<Row> rows = {
      {{{"title", "Generate test for 'A::f'"}, {"kind", "source"}, {"data", 3}}, 3, "A::f"},
      {{{"title", "Generate test for 'it's'"}, {"kind", "source"}, {"data", 3}}, 3, "it's"},
      {{{"title", "Generate test for ''"}, {"kind", "source"}, {"data", 3}}, std::nullopt, ""},
      {{{"title", "Generate test for 'f"}, {"kind", "source"}, {"data", 3}}, std::nullopt, ""},
      {{{"title", "Generate test for '"}, {"kind", "source"}, {"data", 3}}, std::nullopt, ""},
      {{{"title", "Generate a test for 'f'"}, {"kind", "source"}, {"data", 3}}, std::nullopt, ""},
      {{{"kind", "source"}, {"data", 3}}, std::nullopt, ""},
      {{{"title", "Generate test for 'f'"}, {"kind", "quickfix"}, {"data", 3}}, std::nullopt, ""},
      {{{"title", "Generate test for 'f'"}, {"kind", "source"}, {"data", -3}}, std::nullopt, ""},
      {{{"title", "Generate test for 'f'"}, {"kind", "source"}, {"data", 1.5}}, std::nullopt, ""},
      {{{"title", "Generate test for 'f'"}, {"kind", "source"}, {"data", 4294967296ULL}}, std::nullopt, ""},
      {{{"title", "Generate test for 'f'"}, {"kind", "source"}, {"data", "3"}}, std::nullopt, ""},
  };
  for (const auto& row : rows) {
    const auto read = read_test_to_resolve(row.action);
    // A mismatch stops the test here, so that a refused action is not read through an empty
    // optional below.
    ASSERT_EQ(read.has_value(), row.key.has_value()) << row.action.dump();
    if (!read) continue;
    EXPECT_EQ(read->document_key, row.key) << row.action.dump();
    EXPECT_EQ(read->name, row.name) << row.action.dump();
  }
}

TEST(GeneratedTestActions, ResolvedIntoTheEditCreatingTheTestOrTheCommand) {
  // "tags" is sent along to see whether it survives resolving; "data" has to come back as it was
  // sent.
  const json sent = {{"title", "Generate test for 'A::f'"}, {"kind", "source"}, {"data", {{"uri", kUri}, {"test", "A::f"}}},
                     {"tags", {1}}};
  const auto argument = generate_test_argument(kUri, "A::f", "use Test::More;\n");
  ASSERT_TRUE(argument);
  EXPECT_EQ(argument.value().stem, "A_f");

  const json created = *resolved_test_action(sent, argument.value(), "file:///w/t/A_f.t", false);
  // The edits follow the creation in the same list, since they write into the file it makes. With
  // both options false an existing file makes the creation fail rather than being overwritten or
  // silently accepted. The version is null because the client has no such document open.
  EXPECT_EQ(created["edit"],
            json::parse(R"({"documentChanges":[
              {"kind":"create","uri":"file:///w/t/A_f.t","options":{"overwrite":false,"ignoreIfExists":false}},
              {"textDocument":{"uri":"file:///w/t/A_f.t","version":null},
               "edits":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},
                         "newText":"use Test::More;\n"}]}]})"));
  EXPECT_FALSE(created.contains("command"));
  // The last argument was false, so the tags are dropped; with true, below, they are kept.
  EXPECT_FALSE(created.contains("tags"));
  EXPECT_EQ(created["data"], sent["data"]);

  // Without a target uri there is nothing to create, so the action gets the command instead, and
  // that carries the test's text in its argument.
  const json nowhere = *resolved_test_action(sent, argument.value(), std::nullopt, true);
  EXPECT_FALSE(nowhere.contains("edit"));
  EXPECT_EQ(nowhere["command"]["command"], "perl.generateTest");
  EXPECT_EQ(nowhere["command"]["arguments"][0]["test"], "use Test::More;\n");
  EXPECT_EQ(nowhere["tags"], json({1}));

  // `a-b` is no subroutine name, so no argument is made from it, whatever the text.
  EXPECT_FALSE(generate_test_argument(kUri, "a-b", ""));
}

} // namespace
} // namespace vandrel::lsp::protocol
