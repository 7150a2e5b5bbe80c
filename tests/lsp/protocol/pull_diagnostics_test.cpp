// The protocol form of pulled diagnostics: sources, categories, fixable
// sets, message values, absent members, the params read leniently, and
// the result identifier.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lsp/diagnostics/result_id.hpp"
#include "lsp/protocol/pull_diagnostics.hpp"

namespace {

using nlohmann::json;
namespace p = vandrel::lsp::protocol;

// Checks how diagnostics are labelled, written and asked for in the pull protocol. A table runs
// codes through the source, category and fixable lookups, each in its plain and collection form
// where both exist. Later tests build diagnostics and reports and compare their JSON, then read
// params with wrong types in them, and finally pin the identifier computed from a document's text.
TEST(PullDiagnosticsJson, SourceCategoryAndFixable) {
  struct Row {
    std::optional<std::string> code;
    std::string source;
    std::string category;        // the plain pull form's
    std::string policy_category; // the document pull collection's
    bool fixable;                // the plain pull form's set
    bool collection_fixable;     // the collection's set
  };
  // The prefix "native." with its dot decides the critic source, so "nativeX" falls back to
  // "vandrel". Fixable goes by the single code, not its family: PL100 is, PL110 is not. The two
  // category columns differ for the "Variables::" codes, and the two fixable columns for the last
  // two rows, which only the collection lists.
  const Row rows[] = {
      {std::nullopt, "vandrel", "", "", false, false},
      {"native.io.two_arg_open", "vandrel-critic", "Other", "Other", true, true},
      {"native.", "vandrel-critic", "Other", "Other", false, false},
      {"nativeX", "vandrel", "Other", "Other", false, false},
      {"Variables::ProhibitUnusedVariables", "perlcritic", "Other", "PerlCritic", true, true},
      {"Variables::ProhibitPunctuationVars", "perlcritic", "Other", "PerlCritic", false, false},
      {"PL100", "vandrel", "StrictWarnings", "StrictWarnings", true, true},
      {"PL110", "vandrel", "StrictWarnings", "StrictWarnings", false, false},
      {"PL502", "vandrel", "StrictWarnings", "StrictWarnings", true, true},
      {"PC003", "vandrel", "PerlCritic", "PerlCritic", false, false},
      {"native.common.unreachable_code", "vandrel-critic", "Other", "Other", false, true},
      {"native.common.deprecated_defined", "vandrel-critic", "Other", "Other", false, true},
  };
  for (const auto& row : rows) {
    const std::string name = row.code.value_or("(none)");
    EXPECT_EQ(p::pull_source(row.code), row.source) << name;
    // Only pull_source takes an absent code; the lookups below need a string, so the first row
    // stops here.
    if (!row.code) continue;
    EXPECT_EQ(p::diagnostic_category(*row.code, false), row.category) << name;
    EXPECT_EQ(p::diagnostic_category(*row.code, true), row.policy_category) << name;
    EXPECT_EQ(p::is_fixable_diagnostic(*row.code), row.fixable) << name;
    EXPECT_EQ(p::is_fixable_diagnostic(*row.code, true), row.collection_fixable) << name;
  }
}

TEST(PullDiagnosticsJson, KeysAndAbsentMembers) {
  p::LspDiagnostic d;
  d.range = {{2, 0}, {2, 2}};
  d.message = "m";
  // Absent severity, code and source are left out, never null.
  EXPECT_EQ(p::to_json(d, false).dump(), R"({"message":"m","range":{"end":{"character":2,"line":2},"start":{"character":0,"line":2}}})");
  // From here the optional members are set, so the same writer must now produce every key listed
  // below.
  d.severity = 1;
  d.code = "PL103";
  d.source = "vandrel";
  d.tags = std::vector<int>{1, 2};
  // An optional that holds an empty list differs from an unset one: it is written as an empty
  // array.
  d.related_information = std::vector<p::RelatedInformation>{};
  // The four trailing empty members are left out of the data object, as the dump below shows.
  d.data = p::DiagnosticData{"PL103", "StrictWarnings", true, {"Unnecessary", "Deprecated"}, {}, {}, {}, {}};
  const json out = p::to_json(d, false);
  // Names are gathered in iteration order, so the comparison checks both which keys exist and that
  // they are sorted.
  std::vector<std::string> keys;
  for (const auto& [k, v] : out.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"code", "data", "message", "range", "relatedInformation", "severity",
                                            "source", "tags"}));
  EXPECT_EQ(out["relatedInformation"], json::array()) << "an empty list is written";
  EXPECT_EQ(out["data"].dump(),
            R"({"category":"StrictWarnings","code":"PL103","fixable":true,"tags":["Unnecessary","Deprecated"]})");
}

TEST(PullDiagnosticsJson, MessageValue) {
  EXPECT_EQ(p::diagnostic_message_value("m", nullptr, false), json("m"));
  EXPECT_EQ(p::diagnostic_message_value("m", nullptr, true), json::parse(R"({"kind":"markdown","value":"m"})"));
  p::DiagnosticData data;
  // Prepared markup replaces the plain message entirely: the suggestion line passed below does not
  // appear in the value.
  data.message_markup = "**PL103**: m";
  EXPECT_EQ(p::diagnostic_message_value("m\nSuggestion: s", &data, true),
            json::parse(R"({"kind":"markdown","value":"**PL103**: m"})"));
  EXPECT_EQ(p::diagnostic_message_value("m", &data, false), json("m")) << "markup off: the plain text";
}

TEST(PullDiagnosticsJson, Reports) {
  EXPECT_EQ(p::empty_full_report().dump(), R"({"items":[],"kind":"full"})");
  EXPECT_EQ(p::unchanged_report("abc").dump(), R"({"kind":"unchanged","resultId":"abc"})");
  // Without a result identifier the resultId key is omitted, leaving the same text as the empty
  // report.
  EXPECT_EQ(p::full_report({}, std::nullopt, false).dump(), R"({"items":[],"kind":"full"})");
  // The true flag selects the unchanged form, which carries the identifier, URI and version but no
  // items.
  EXPECT_EQ(p::workspace_report({{"file:///a.pl", 3, "id", true, {}}}, false).dump(),
            R"({"items":[{"kind":"unchanged","resultId":"id","uri":"file:///a.pl","version":3}]})");
}

TEST(PullDiagnosticsJson, ParamsReadLeniently) {
  EXPECT_FALSE(p::read_document_diagnostic_params(nullptr));
  const json given = json::parse(R"({"textDocument":{"uri":"file:///a.pl"},"previousResultId":"x","identifier":"vandrel"})");
  const auto params = p::read_document_diagnostic_params(&given);
  ASSERT_TRUE(params);
  EXPECT_EQ(params->uri, "file:///a.pl");
  EXPECT_EQ(params->previous_result_id, std::optional<std::string>("x"));
  // Members of the wrong type do not refuse the request: the URI becomes empty and the previous
  // identifier absent. Callers must therefore expect an empty URI from params that were read.
  const json odd = json::parse(R"({"textDocument":{"uri":5},"previousResultId":7})");
  const auto lenient = p::read_document_diagnostic_params(&odd);
  ASSERT_TRUE(lenient);
  EXPECT_EQ(lenient->uri, "");
  EXPECT_FALSE(lenient->previous_result_id);

  // Only entries whose uri and value are both strings survive, so 7, the entry without a value and
  // the numeric value are skipped. The repeated "a" is kept twice in the order sent; choosing
  // between them is left to the caller.
  const json ids = json::parse(
      R"({"previousResultIds":[{"uri":"a","value":"1"},7,{"uri":"b"},{"uri":"c","value":2},{"uri":"a","value":"2"}]})");
  EXPECT_EQ(p::read_previous_result_ids(&ids),
            (std::vector<std::pair<std::string, std::string>>{{"a", "1"}, {"a", "2"}}));
  // An object where the array belongs reads as no identifiers, not as an error.
  const json not_array = json::parse(R"({"previousResultIds":{}})");
  EXPECT_TRUE(p::read_previous_result_ids(&not_array).empty());
}

// The identifier is 32 lowercase hexadecimal digits and depends on the text alone, so equal text
// gives an equal identifier. Line endings are part of what is hashed.
TEST(PullDiagnosticsJson, ResultIdIsTheMd5OfTheText) {
  EXPECT_EQ(vandrel::lsp::diagnostic_result_id(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(vandrel::lsp::diagnostic_result_id("use strict;\nuse warnings;\n$x = 1;\n"),
            "6876f904492796e509b54f0cf8f4b207");
}

} // namespace
