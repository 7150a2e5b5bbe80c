// The list-wide steps of a code-action answer on hand-built actions: the
// fix-all's choice of fixes and its overlap rule, de-duplication by
// canonical JSON, the kind filter, the snippet form of the pragma fixes and
// the tag rule.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "lsp/protocol/code_action_lists.hpp"

namespace vandrel::lsp {
namespace {

using nlohmann::json;

const std::string kUri = "file:///w/a.pl";

// Start line and character, then end line and character. Equal positions make an insertion, and an
// empty text over a real range makes a deletion.
json edit(int sl, int sc, int el, int ec, const std::string& text) {
  return {{"range", {{"start", {{"line", sl}, {"character", sc}}}, {"end", {{"line", el}, {"character", ec}}}}},
          {"newText", text}};
}

// An empty `answers` ties the fix to no diagnostic, so several such fixes can all enter a fix-all.
// Only equal values that are not empty make two fixes rivals.
ActionEntry quickfix(const std::string& title, std::vector<json> edits, bool preferred = true,
                     std::string answers = {}) {
  ActionEntry e;
  e.action = {{"title", title}, {"kind", "quickfix"}, {"edit", {{"changes", {{kUri, edits}}}}}};
  e.preferred = preferred;
  e.answers = std::move(answers);
  return e;
}

// Returns an empty list when no fix-all is built, so an empty expectation in the rows means that
// there is no action at all. The edits come in the order of the fixes, not of their positions.
std::vector<json> merged_edits(const std::vector<ActionEntry>& list) {
  const auto all = build_source_fix_all(list, kUri);
  if (!all) return {};
  return (*all)["edit"]["changes"][kUri].get<std::vector<json>>();
}

TEST(CodeActionFixAll, TakesOnePreferredFixPerDiagnosticAndNeverADeletion) {
  struct Row {
    std::string name;
    std::vector<ActionEntry> list;
    std::vector<json> expected;
  };
  const std::vector<Row> rows = {
      {"two pragmas at one point, both taken",
       {quickfix("Add use strict;", {edit(0, 0, 0, 0, "use strict;\n")}),
        quickfix("Add use warnings;", {edit(0, 0, 0, 0, "use warnings;\n")})},
       {edit(0, 0, 0, 0, "use strict;\n"), edit(0, 0, 0, 0, "use warnings;\n")}},
      {"one fix alone is no fix-all", {quickfix("Add use strict;", {edit(0, 0, 0, 0, "use strict;\n")})}, {}},
      {"a pragma inserted elsewhere the second time is dropped",
       {quickfix("Add use strict;", {edit(1, 0, 1, 0, "use strict;\n")}),
        quickfix("Add 'use strict'", {edit(0, 0, 0, 0, "use strict;\n")}),
        quickfix("Add use warnings;", {edit(1, 0, 1, 0, "use warnings;\n")})},
       {edit(1, 0, 1, 0, "use strict;\n"), edit(1, 0, 1, 0, "use warnings;\n")}},
      {"`my` and `our` for one variable: only the preferred",
       {quickfix("Declare '$x' with 'my'", {edit(2, 0, 2, 0, "my $x;\n")}, true, "PL103|10-12"),
        quickfix("Declare '$x' with 'our'", {edit(2, 0, 2, 0, "our $x;\n")}, false, "PL103|10-12"),
        quickfix("Add use strict;", {edit(0, 0, 0, 0, "use strict;\n")})},
       {edit(2, 0, 2, 0, "my $x;\n"), edit(0, 0, 0, 0, "use strict;\n")}},
      {"two fixes of one diagnostic: the first",
       {quickfix("A", {edit(2, 0, 2, 1, "x")}, true, "PL1|1-2"), quickfix("B", {edit(3, 0, 3, 1, "y")}, true, "PL1|1-2"),
        quickfix("C", {edit(4, 0, 4, 1, "z")})},
       {edit(2, 0, 2, 1, "x"), edit(4, 0, 4, 1, "z")}},
      {"a deletion is never merged",
       {quickfix("Remove unused variable", {edit(3, 0, 4, 0, "")}), quickfix("A", {edit(0, 0, 0, 0, "a")}),
        quickfix("B", {edit(1, 0, 1, 0, "b")})},
       {edit(0, 0, 0, 0, "a"), edit(1, 0, 1, 0, "b")}},
      {"an insertion where a replacement ends is taken; one inside it is not",
       {quickfix("A", {edit(2, 0, 2, 5, "x")}), quickfix("B", {edit(2, 5, 2, 5, ";")}),
        quickfix("C", {edit(2, 3, 2, 3, "!")})},
       {edit(2, 0, 2, 5, "x"), edit(2, 5, 2, 5, ";")}},
      {"overlapping replacements: the later fix is left out whole",
       {quickfix("A", {edit(3, 5, 3, 12, "x")}), quickfix("B", {edit(3, 0, 3, 10, "y"), edit(5, 0, 5, 0, "z")}),
        quickfix("C", {edit(6, 0, 6, 0, "w")})},
       {edit(3, 5, 3, 12, "x"), edit(6, 0, 6, 0, "w")}},
      {"one title once", {quickfix("A", {edit(1, 0, 1, 0, "a")}), quickfix("A", {edit(2, 0, 2, 0, "a")})}, {}},
      {"a negative line leaves the fix out",
       {quickfix("A", {edit(-1, 0, 0, 0, "a")}), quickfix("B", {edit(1, 0, 1, 0, "b")})}, {}},
  };
  for (const auto& row : rows) EXPECT_EQ(merged_edits(row.list), row.expected) << row.name;
}

TEST(CodeActionFixAll, OnlyQuickFixesAndTheirDiagnosticsOnce) {
  std::vector<ActionEntry> list = {quickfix("A", {edit(0, 0, 0, 0, "a")}), quickfix("B", {edit(1, 0, 1, 0, "b")})};
  // The helper is used here only for the shape of its range.
  const json diag = {{"code", "PL1"}, {"range", edit(0, 0, 0, 1, "")["range"]}};
  list[0].action["diagnostics"] = json::array({diag});
  list[1].action["diagnostics"] = json::array({diag});
  // The entry is preferred and its edit overlaps nothing, so its kind alone can keep it out of the
  // two merged edits.
  ActionEntry refactor = quickfix("R", {edit(2, 0, 2, 0, "r")});
  refactor.action["kind"] = "refactor.extract";
  list.push_back(refactor);
  const auto all = build_source_fix_all(list, kUri);
  ASSERT_TRUE(all);
  EXPECT_EQ((*all)["kind"], "source.fixAll");
  EXPECT_EQ((*all)["isPreferred"], true);
  EXPECT_EQ((*all)["edit"]["changes"][kUri].size(), 2u);
  // Both fixes carry the same diagnostic, and the merged action lists it once.
  EXPECT_EQ((*all)["diagnostics"], json::array({diag}));
}

// The first two entries differ in key order, in "diagnostics" and in the preferred flag, none of
// which counts for equality. The third has the same title and kind but a command in place of the
// edit, so it stays.
TEST(CodeActionPostProcessing, DedupeKeepsTheFirstOfEqualActions) {
  ActionEntry a{json::parse(R"({"title":"T","kind":"quickfix","edit":{"changes":{"u":[]}},"diagnostics":[1]})"), true, {}};
  ActionEntry same_other_order{json::parse(R"({"edit":{"changes":{"u":[]}},"kind":"quickfix","title":"T"})"), false, {}};
  ActionEntry by_command{json::parse(R"({"title":"T","kind":"quickfix","command":{"command":"c"}})"), false, {}};
  std::vector<ActionEntry> list = {a, same_other_order, by_command};
  dedupe_code_actions(list);
  ASSERT_EQ(list.size(), 2u);
  // Only the first entry had diagnostics, so this shows which of the two equal ones survived.
  EXPECT_TRUE(list[0].action.contains("diagnostics"));
  EXPECT_TRUE(list[1].action.contains("command"));
}

// Order kept; an action is dropped only when kind, title, edit and command
// all equal an earlier one's, whether or not its title comes once.
TEST(CodeActionPostProcessing, DedupeComparesWholeActionsOfOneTitle) {
  // Returns the ids of the entries left. The id itself is not compared, so it can label entries
  // that are otherwise equal.
  const auto titles_after = [](const std::vector<std::string>& actions) {
    std::vector<ActionEntry> list;
    for (const auto& a : actions) list.push_back({json::parse(a), false, {}});
    dedupe_code_actions(list);
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.action.value("id", std::string()));
    return out;
  };
  using V = std::vector<std::string>;
  // 4 equals 1 and goes, while 2, 3 and 5 differ from 1 in title, arguments and kind. 7 equals 6,
  // since a field absent from both counts as equal. 8 has no title and is kept.
  EXPECT_EQ(titles_after({R"({"id":"1","title":"A","kind":"source","command":{"arguments":["x"]}})",
                          R"({"id":"2","title":"B","kind":"source","command":{"arguments":["x"]}})",
                          R"({"id":"3","title":"A","kind":"source","command":{"arguments":["y"]}})",
                          R"({"id":"4","title":"A","kind":"source","command":{"arguments":["x"]}})",
                          R"({"id":"5","title":"A","kind":"quickfix","command":{"arguments":["x"]}})",
                          R"({"id":"6","title":"C"})", R"({"id":"7","title":"C"})", R"({"id":"8","kind":"source"})"}),
            (V{"1", "2", "3", "5", "6", "8"}));
}

TEST(CodeActionPostProcessing, KindFilterMatchesDottedPrefixes) {
  // Each entry's title repeats its kind, so the returned titles tell which kinds passed.
  const auto kinds_after = [](std::vector<std::string> only) {
    std::vector<ActionEntry> list;
    for (const char* k : {"quickfix", "refactor.extract", "refactoring", "source.fixAll", "source"})
      list.push_back({{{"title", k}, {"kind", k}}, false, {}});
    // An action without a kind passes only when no filter is given.
    list.push_back({{{"title", "no kind"}}, false, {}});
    retain_requested_code_action_kinds(list, only);
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.action["title"]);
    return out;
  };
  using V = std::vector<std::string>;
  // A requested kind matches itself and whatever continues it after a dot, so "refactoring" is not
  // a kind of "refactor".
  EXPECT_EQ(kinds_after({"refactor"}), (V{"refactor.extract"}));
  EXPECT_EQ(kinds_after({"source"}), (V{"source.fixAll", "source"}));
  EXPECT_EQ(kinds_after({"quickfix"}), (V{"quickfix"}));
  // The empty kind is the root of all kinds, yet it still needs one to match: the entry without a
  // kind is dropped here, but kept by the empty list below.
  EXPECT_EQ(kinds_after({""}), (V{"quickfix", "refactor.extract", "refactoring", "source.fixAll", "source"}));
  EXPECT_EQ(kinds_after({}), (V{"quickfix", "refactor.extract", "refactoring", "source.fixAll", "source", "no kind"}));
}

TEST(CodeActionPostProcessing, PragmaFixesBecomeSnippetEditsOfTheVersion) {
  std::vector<ActionEntry> list = {quickfix("Add use strict;", {edit(0, 0, 0, 0, "use strict;\n")}),
                                   quickfix("Add 'use strict'", {edit(0, 0, 0, 0, "use strict;\n")}),
                                   quickfix("Add use warnings;", {})};
  convert_pragma_quickfix_edits_to_snippet_text_edits(list, kUri, 7);
  // The version passed in ends up in "textDocument", and the inserted text moves from "newText"
  // into a snippet value.
  EXPECT_EQ(list[0].action["edit"], json::parse(R"({"documentChanges":[{"textDocument":{"uri":"file:///w/a.pl","version":7},
      "edits":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},
                "snippet":{"kind":"snippet","value":"use strict;\n"}}]}]})"));
  EXPECT_TRUE(list[1].action["edit"].contains("changes"));
  EXPECT_TRUE(list[2].action["edit"].contains("changes"));
}

TEST(CodeActionPostProcessing, TagsFollowTheClient) {
  struct Row {
    json tags;
    bool support;
    // None means that the whole "tags" key must be gone, not left as an empty array.
    std::optional<json> kept;
  };
  // Of the two tags only 1 is kept, and only for a client with tag support. When nothing is left,
  // or the value is no array, the key is removed.
  const std::vector<Row> rows = {{json::array({1, 2}), true, json::array({1})},
                                 {json::array({1, 2}), false, std::nullopt},
                                 {json::array({2}), true, std::nullopt},
                                 {json::array(), true, std::nullopt},
                                 {json("x"), true, std::nullopt}};
  for (const auto& row : rows) {
    json action = {{"title", "t"}, {"tags", row.tags}};
    enforce_code_action_tags(action, row.support);
    if (row.kept) {
      EXPECT_EQ(action["tags"], *row.kept) << row.tags;
    } else {
      EXPECT_FALSE(action.contains("tags")) << row.tags;
    }
  }
}

} // namespace
} // namespace vandrel::lsp
