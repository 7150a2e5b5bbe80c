// The pushed set written straight to text is, byte for byte, what building
// each item's JSON value and dumping the params writes: every optional
// member present or absent, escapes, non-ASCII text and bytes that are not
// UTF-8.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lsp/diagnostics/publication_text.hpp"
#include "lsp/protocol/pull_diagnostics.hpp"

namespace {

using nlohmann::json;
namespace p = vandrel::lsp::protocol;

std::string publication_through_values(const std::string& uri, std::int32_t version, const std::vector<p::LspDiagnostic>& items) {
  json diagnostics = json::array();
  for (const auto& d : items) diagnostics.push_back(p::to_json(d, false));
  const json params = {{"uri", uri}, {"version", version}, {"diagnostics", std::move(diagnostics)}};
  return params.dump(-1, ' ', false, json::error_handler_t::replace);
}

p::LspDiagnostic unplaced_item(std::string message) {
  p::LspDiagnostic d;
  d.range = {{3, 4}, {3, 9}};
  d.message = std::move(message);
  return d;
}

TEST(PublicationText, EqualsTheDumpedValues) {
  std::vector<p::LspDiagnostic> items;
  items.push_back(unplaced_item("plain"));
  {
    // Every member, as a finding with folded restatements carries them.
    p::LspDiagnostic d = unplaced_item("Unused variable 'x'");
    d.range = {{0, 0}, {120000, 4294967295u}};
    d.severity = 2;
    d.code = "PL102";
    d.source = "vandrel";
    d.tags = std::vector<int>{1, 2};
    d.related_information = std::vector<p::RelatedInformation>{
        {"file:///a%20b/c.pm", {{1, 2}, {1, 3}}, "declared here"}, {"file:///d.pm", {{0, 0}, {0, 0}}, ""}};
    p::DiagnosticData data;
    data.code = "PL102";
    data.category = "Variables";
    data.fixable = true;
    data.tags = {"Unnecessary", "Deprecated"};
    data.suppression_key = "PL102:x";
    data.explanation = "A variable that is never read.";
    data.message_markup = "Unused variable `x`";
    data.related_codes = {"native.variables.unused", "Variables::ProhibitUnusedVariables"};
    d.data = std::move(data);
    items.push_back(std::move(d));
  }
  {
    // Data with only its required members; empty lists.
    p::LspDiagnostic d = unplaced_item("dead");
    d.severity = 4;
    d.code = "dead-code-subroutine";
    d.tags = std::vector<int>{};
    d.related_information = std::vector<p::RelatedInformation>{};
    d.data = p::DiagnosticData{"dead-code-subroutine", "Other", false, {}, {}, {}, {}, {}};
    items.push_back(std::move(d));
  }
  // Texts the library escapes or repairs.
  const std::vector<std::string> messages = {
      "quote \" and backslash \\", "tab\tnewline\nreturn\rform\fback\b", std::string("nul \0 and \x1f", 13),
        "delete \x7f", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "broken \xff\xfe utf-8 \xc3", "</script>/"};
  for (const std::string& message : messages) {
    p::LspDiagnostic d = unplaced_item(message);
    d.code = message;
    d.source = message;
    items.push_back(std::move(d));
  }
  for (const std::string uri : {"file:///w/Keystroke.pm", "file:///w/\xc3\xa9t\xc3\xa9 \"q\".pm"}) {
    for (const std::int32_t version : {0, 7, -1, 2147483647}) {
      EXPECT_EQ(vandrel::lsp::publication_params_text(uri, version, items), publication_through_values(uri, version, items));
      EXPECT_EQ(vandrel::lsp::publication_params_text(uri, version, {}), publication_through_values(uri, version, {}));
    }
  }
}

} // namespace
