// Writing the workspace commands' answers.
#include "lsp/protocol/commands_json.hpp"

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "ide/commands/path_gate.hpp"

namespace vandrel::lsp::protocol {

using nlohmann::json;
using ide::commands::display_path;

// Turns the results of workspace commands into the JSON their callers receive: lookups, command
// runs, critic findings, test results and the tree of tests. Each function depends only on its
// arguments, and file paths from the lookups pass through display_path. The test tree is written
// twice over, as a JSON value by test_items_json and directly as text by test_items_box; both give
// the same keys and two levels, so a change to one belongs in the other. In most answers a missing
// value is written as null or the key is left out, depending on the command.
json go_to_test_json(const ide::commands::GoToTestAnswer& answer) {
  if (answer.found) return {{"found", true}, {"module", answer.module}, {"path", display_path(answer.path)}};
  json candidates = json::array();
  for (const auto& c : answer.candidates) candidates.push_back(display_path(c));
  return {{"candidates", std::move(candidates)}, {"found", false}};
}

json module_lookup_json(const std::optional<ide::commands::ModuleLookupAnswer>& answer) {
  if (!answer) return {{"found", false}};
  return {{"found", true}, {"module", answer->module}, {"path", display_path(answer->path)}};
}

json command_run_json(const ide::commands::CommandRunResult& result) {
  json out = {{"error", result.error ? json(*result.error) : json(nullptr)},
              {"output", result.output},
              {"success", result.success}};
  // Set last, so an extra key named like one of the three above replaces that value. An empty key
  // means there is nothing to add.
  if (!result.extra_key.empty()) out[result.extra_key] = result.extra_value;
  return out;
}

json critic_answer_json(const ide::commands::CriticCommandAnswer& answer) {
  using Analyzer = ide::commands::CriticCommandAnswer::Analyzer;
  json violations = json::array();
  for (const auto& v : answer.violations) {
    violations.push_back({{"column", std::uint64_t{v.range.start.column} + 1},
                          {"description", v.description},
                          {"explanation", v.explanation},
                          {"file", v.file},
                          {"line", std::uint64_t{v.range.start.line} + 1},
                          {"policy", v.policy},
                          {"severity", v.severity}});
  }
  // An error discards the findings: the count is 0 and the list empty even if some were collected.
  // The count is listed before the list is moved from, and braces evaluate left to right; with the
  // two swapped, the count would be read from a moved-from value.
  json out = {{"analyzerUsed", answer.analyzer == Analyzer::External  ? "external"
                               : answer.analyzer == Analyzer::Builtin ? "builtin"
                                                                      : "none"},
              {"status", answer.error ? "error" : "success"},
              {"violationCount", answer.error ? 0 : violations.size()},
              {"violations", answer.error ? json::array() : std::move(violations)}};
  if (answer.error) out["error"] = *answer.error;
  return out;
}

json test_results_json(const std::vector<ide::testing::TestResult>& results) {
  using ide::testing::TestStatus;
  json out = json::array();
  for (const auto& r : results) {
    // Anything other than the three named statuses is written as "errored", so a new enumerator
    // would land there unless added here.
    const char* status = r.status == TestStatus::Passed    ? "passed"
                         : r.status == TestStatus::Failed  ? "failed"
                         : r.status == TestStatus::Skipped ? "skipped"
                                                           : "errored";
    out.push_back({{"duration", r.duration_ms ? json(*r.duration_ms) : json(nullptr)},
                   {"message", r.message ? json(*r.message) : json(nullptr)},
                   {"status", status},
                   {"testId", r.name}});
  }
  // "success" says that the results could be delivered, not that the tests passed: a run with
  // failed tests has it too. test_error_json writes the other outcome, with a message and no
  // results.
  return {{"results", std::move(out)}, {"status", "success"}};
}

json test_error_json(std::string_view message) { return {{"message", message}, {"status", "error"}}; }

namespace {

json position_json(const base::LineCol& at) { return {{"character", at.column}, {"line", at.line}}; }

json test_item_json(const ide::testing::TestItem& item, bool with_children) {
  using ide::testing::TestKind;
  json children = json::array();
  // Children are written with the flag off, so the tree stops at two levels: a grandchild is
  // dropped, and a child's "children" is an empty array.
  if (with_children)
    for (const auto& child : item.children) children.push_back(test_item_json(child, false));
  return {{"children", std::move(children)},
          {"id", item.id},
          {"kind", item.kind == TestKind::File ? "file" : item.kind == TestKind::Suite ? "suite" : "test"},
          {"label", item.label},
          {"range", {{"end", position_json(item.end)}, {"start", position_json(item.start)}}},
          {"uri", item.uri}};
}

} // namespace

json test_items_json(const std::vector<ide::testing::TestItem>& items) {
  json out = json::array();
  for (const auto& item : items) out.push_back(test_item_json(item, true));
  return out;
}

namespace {

// A JSON string as the library writes it: as it is when nothing needs an
// escape, else through the library (escapes, bytes that are not UTF-8).
void append_json_string(std::string& out, std::string_view value) {
  // Only printable ASCII without quote or backslash counts as plain. "t/a.t" is copied between
  // quotes, while a tab, a quote or an accented letter sends the whole string through the library.
  // An empty value is plain and comes out as two quotes.
  const bool plain = std::all_of(value.begin(), value.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x7f && c != '"' && c != '\\';
  });
  if (!plain) {
    out += json(std::string(value)).dump(-1, ' ', false, json::error_handler_t::replace);
    return;
  }
  out += '"';
  out += value;
  out += '"';
}

void append_position(std::string& out, const base::LineCol& at) {
  out += "{\"character\":";
  out += std::to_string(at.column);
  out += ",\"line\":";
  out += std::to_string(at.line);
  out += '}';
}

// Keys in byte order, as test_item_json's object is written.
void append_test_item(std::string& out, const ide::testing::TestItem& item, bool with_children) {
  using ide::testing::TestKind;
  out += "{\"children\":[";
  if (with_children) {
    for (std::size_t i = 0; i < item.children.size(); ++i) {
      if (i > 0) out += ',';
      // The flag is off here for the same two-level limit as in test_item_json; without that the
      // texts would differ for deeper trees.
      append_test_item(out, item.children[i], false);
    }
  }
  out += "],\"id\":";
  append_json_string(out, item.id);
  out += ",\"kind\":";
  out += item.kind == TestKind::File ? "\"file\"" : item.kind == TestKind::Suite ? "\"suite\"" : "\"test\"";
  out += ",\"label\":";
  append_json_string(out, item.label);
  out += ",\"range\":{\"end\":";
  append_position(out, item.end);
  out += ",\"start\":";
  append_position(out, item.start);
  out += "},\"uri\":";
  append_json_string(out, item.uri);
  out += '}';
}

} // namespace

JsonBox test_items_box(const std::vector<ide::testing::TestItem>& items) {
  std::string out;
  std::size_t count = items.size();
  for (const auto& item : items) count += item.children.size();
  // An estimate of 160 bytes per item plus the two brackets: 3 files with 10 tests each make 33
  // items and 5282 bytes. Longer names only cost a reallocation. Counting one level of children is
  // enough because no deeper level is written.
  out.reserve(count * 160 + 2);
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    append_test_item(out, items[i], true);
  }
  out += ']';
  return JsonBox::from_text(std::move(out));
}

json debug_unavailable_json(const std::filesystem::path& file) {
  return {{"error", "Debugging support coming soon"},
          {"output", "Debug mode not yet implemented for " + display_path(file)},
          {"success", false}};
}

} // namespace vandrel::lsp::protocol
