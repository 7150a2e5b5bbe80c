// The code-action records as protocol JSON; see code_actions_json.hpp.
#include "lsp/protocol/code_actions_json.hpp"

#include <algorithm>
#include <cctype>
#include <set>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "lsp/protocol/code_action_lists.hpp"
#include "lsp/protocol/diagnostic_explanation.hpp"
#include "lsp/protocol/errors.hpp"
#include "lsp/protocol/reader.hpp"
#include "lsp/protocol/writer.hpp"

namespace vandrel::lsp::protocol {

namespace code_actions_json_detail {

using nlohmann::json;

// Turns code-action records into protocol JSON and reads back what clients return.
// read_code_action_params fills the query; code_actions_json takes its answer through
// explanations, fixes, the fix-all and generated tests into one text array. A generated test
// leaves either as a command, whose argument read_generate_test_argument reads, or as a bare title
// with a document number, which read_test_to_resolve takes apart and resolved_test_action
// completes. Writers and readers therefore share keys and the title's wording, and must change
// together. Nothing here keeps state; the finished text of the tests is obtained from the server
// side.
json edit_json(const std::string& uri, const std::vector<server::PlacedEdit>& edits) {
  std::vector<TextEdit> list;
  for (const auto& e : edits) list.push_back({e.range, e.new_text});
  return {{"changes", {{uri, to_json(list)}}}};
}

json diagnostic_json(const server::PlacedDiagnostic& d) {
  return to_json(Diagnostic{d.range, d.severity, d.code, "vandrel", d.message, {}});
}

// A diagnostic lacking any range number, a string code or a string message gives none, and the
// caller then drops just that one. Severity is optional: a value outside 1 to 4 leaves the field
// at its default, so the cast never sees a number without an enumerator.
std::optional<server::EditorDiagnostic> editor_diagnostic(const json& v) {
  if (!v.is_object()) return std::nullopt;
  const auto sl = read_u32(member_at(&v, {"range", "start", "line"}));
  const auto sc = read_u32(member_at(&v, {"range", "start", "character"}));
  const auto el = read_u32(member_at(&v, {"range", "end", "line"}));
  const auto ec = read_u32(member_at(&v, {"range", "end", "character"}));
  const auto code = read_string(member(&v, "code"));
  const auto message = read_string(member(&v, "message"));
  if (!sl || !sc || !el || !ec || !code || !message) return std::nullopt;
  server::EditorDiagnostic out{{{*sl, *sc}, {*el, *ec}}, *code, *message};
  if (const auto s = read_i64(member(&v, "severity")); s && *s >= 1 && *s <= 4)
    out.severity = static_cast<ide::diagnostics::DiagnosticSeverity>(*s);
  return out;
}

// "Explain this diagnostic": a command carrying the explanation's receipt.
json explanation_action(const std::string& uri, const server::PlacedDiagnostic& d) {
  // The same wire form feeds the explanation, the action's "diagnostics" and the start position,
  // so the three agree on the range.
  const json wire = diagnostic_json(d);
  const std::vector<json> one = {wire};
  const auto explanation = diagnostic_explanation_payload_from_diagnostics("textDocument/codeAction", one);
  json receipt = {{"provider", "diagnostics"},
                  {"provider_action", "textDocument/codeAction"},
                  {"decision", "acted"},
                  {"reason", "diagnostic_explanation"},
                  {"fact_source", "provider_runtime"},
                  {"confidence", "low"},
                  {"freshness", "fresh"},
                  {"source_backed", false},
                  {"source_backed_state", "diagnostic_returned_by_live_provider"},
                  {"dynamic_boundary", explanation.dynamic_boundary},
                  {"fallback", "none"},
                  {"diagnostic_explanation_schema", "diagnostic_explanation.v1"},
                  {"diagnostic_explanation", explanation.payload},
                  {"user_message", explanation.user_message},
                  {"workspace_trust_report_command", "perl.workspaceTrustReport"},
                  {"claim_boundary",
                   "code action explains an existing diagnostic only; no new suppression, severity, or support-tier "
                   "promotion"}};
  // The scheme is the text before the first colon: "untitled:one" gives "untitled", and a string
  // with no colon counts as "file". It is added to a copy of the start position, so the
  // diagnostic's own range stays as it was.
  const std::size_t colon = uri.find(':');
  json position = wire["range"]["start"];
  position["uri_scheme"] = colon == std::string::npos ? std::string("file") : uri.substr(0, colon);
  return {{"title", "Explain this diagnostic"},
          {"kind", "quickfix"},
          {"diagnostics", json::array({wire})},
          {"command",
           {{"title", "Explain this diagnostic"},
            {"command", "vandrel.explainDiagnostic"},
            {"arguments", json::array({{{"provider", "diagnostics"},
                                        {"request_receipt", receipt},
                                        {"request_position", position}}})}}}};
}

// The preferred flag and the answered diagnostic go beside the JSON, not into it:
// build_source_fix_all needs them, and append_entries writes only the action.
ActionEntry action_entry(const std::string& uri, const server::PlacedCodeAction& a) {
  ActionEntry e;
  e.action = {{"title", a.title}, {"kind", std::string(code_action_kind_wire(a.kind))}, {"edit", edit_json(uri, a.edits)}};
  if (a.diagnostic) e.action["diagnostics"] = json::array({diagnostic_json(*a.diagnostic)});
  e.preferred = a.preferred;
  e.answers = a.answers;
  return e;
}

json generate_test_command(const std::string& uri, const std::string& name, const std::optional<std::string>& test) {
  json argument = {{"uri", uri}, {"name", name}};
  // The key is left out when there is no text, since read_generate_test_argument refuses a "test"
  // that is present but not a string, null included.
  if (test) argument["test"] = *test;
  return {{"title", "Generate test"}, {"command", "perl.generateTest"}, {"arguments", json::array({argument})}};
}

// For a client that does not resolve edits: the command names the
// document by its number and the subroutine, and the server writes the
// test when run. A large file offers hundreds of these on every cursor
// move; with each test's text, or even the URI, the answer would run to
// hundreds of kilobytes.
json generate_test_action(std::uint32_t document_key, const ide::code_actions::TestTarget& t) {
  return {{"title", "Generate test for '" + t.name + "'"},
          {"kind", "source"},
          {"command",
           {{"title", "Generate test"},
            {"command", "perl.generateTest"},
            {"arguments", json::array({{{"document", document_key}, {"name", t.name}}})}}}};
}

// deferred_test_action writes this start and read_test_to_resolve strips it to recover the name.
// Changing the words, or the closing quote added after the name, in one place only would make the
// titles unreadable on resolve.
constexpr std::string_view kTestTitleStart = "Generate test for '";

// For a client that resolves edits: only the title, which names the
// subroutine, and in "data" the document's number; `codeAction/resolve`
// writes the edit making the test. A large file offers hundreds of these
// on every cursor move, so each carries no more than it must.
json deferred_test_action(std::uint32_t document_key, const ide::code_actions::TestTarget& t) {
  return {{"title", std::string(kTestTitleStart) + t.name + "'"}, {"kind", "source"}, {"data", document_key}};
}

// Indent -1 gives one line without spaces. Bytes that are not UTF-8 become the replacement
// character; the library's default handler would throw and lose the whole answer for one bad name.
std::string compact(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

enum TestsForm : int { kTestsWithCommand = 0, kTestsToResolve = 1 };

// The generated-test actions joined by commas, as the answer's array holds
// them after de-duplication: equal actions share a name (the test made is
// that of the name's first subroutine, either way).
std::string tests_text(std::uint32_t document_key, const std::vector<ide::code_actions::TestTarget>& tests,
                       TestsForm form) {
  std::string out;
  // Views into the names held by `tests`, which outlives the set. For names a, b, a the third is
  // skipped, leaving two actions.
  std::set<std::string_view> seen;
  for (const auto& t : tests) {
    if (!seen.emplace(t.name).second) continue;
    if (!out.empty()) out += ',';
    out += compact(form == kTestsToResolve ? deferred_test_action(document_key, t)
                                           : generate_test_action(document_key, t));
  }
  return out;
}

// Expects `out` to start with the opening bracket: a size above 1 means some element is already
// there and a comma is due. With an empty string the first comma would come out wrong.
void append_entries(std::string& out, const std::vector<ActionEntry>& list) {
  for (const auto& e : list) {
    if (out.size() > 1) out += ',';
    out += compact(e.action);
  }
}

} // namespace code_actions_json_detail

using nlohmann::json;
using namespace code_actions_json_detail;

base::Result<std::optional<CodeActionParams>, JsonRpcError> read_code_action_params(const json* params) {
  // A request without params is a success holding nothing, distinct from the errors below for a
  // missing URI or range.
  if (!params) return std::optional<CodeActionParams>{};
  const auto uri = read_string(member_at(params, {"textDocument", "uri"}));
  if (!uri) return base::Err(invalid_params(kMissingUriMessage));
  const auto range = req_range(params);
  if (!range) return base::Err(range.error());
  CodeActionParams out;
  out.query.uri = *uri;
  out.query.range = range.value();
  // Entries that are not strings are skipped. A missing or empty list leaves `only` empty, which
  // the kind filter takes as asking for every kind.
  if (const json* o = member_at(params, {"context", "only"}); o && o->is_array())
    for (const auto& k : *o)
      if (k.is_string()) out.only.push_back(k.get<std::string>());
  if (const json* ds = member_at(params, {"context", "diagnostics"}); ds && ds->is_array())
    for (const auto& d : *ds)
      if (auto read = editor_diagnostic(d)) out.query.diagnostics.push_back(std::move(*read));
  return std::optional<CodeActionParams>(std::move(out));
}

JsonBox code_actions_json(const std::string& uri, const std::optional<server::CodeActionAnswer>& answer,
                          const lifecycle::ClientCapabilities& client, const std::vector<std::string>& only) {
  if (!answer) return JsonBox(json::array());
  std::vector<ActionEntry> list;
  for (const auto& d : answer->explained) list.push_back({explanation_action(uri, d), false, {}});
  for (const auto& a : answer->actions) list.push_back(action_entry(uri, a));
  // Must run before the fix-all is built, so that a fix offered twice is not considered twice.
  dedupe_code_actions(list);
  // The fix-all goes last, after the generated tests; neither step looks at
  // those (no fix-all takes a "source" action, none converts one).
  std::vector<ActionEntry> last;
  if (auto all = build_source_fix_all(list, uri)) last.push_back({std::move(*all), false, {}});
  // Both parts take the same steps, so the fix-all is also subject to the tag and kind rules
  // although it is kept apart.
  for (auto* part : {&list, &last}) {
    if (client.workspace_edit_document_changes && client.workspace_edit_snippet_edit_support)
      convert_pragma_quickfix_edits_to_snippet_text_edits(*part, uri, answer->version);
    enforce_code_action_tag_capabilities(*part, client.code_action_tag_support);
    retain_requested_code_action_kinds(*part, only);
  }
  // A generated test is written through the editor as a new file: only for
  // an editor that applies edits and creates files. Their text is made once
  // per tree and kept; an editor that resolves edits gets them without it.
  std::shared_ptr<const std::string> tests;
  // The tests never enter `list`, so the loop's kind filter does not reach them; the request for
  // "source" has to be checked here.
  if (client.apply_edit && client.workspace_edit_document_changes && client.workspace_edit_resource_create &&
      answer->tests && !answer->tests->empty() && code_action_kind_requested("source", only)) {
    const TestsForm form = generated_tests_resolved(client) ? kTestsToResolve : kTestsWithCommand;
    // The text kept is the one written for the document's number.
    tests = server::generated_tests_text(answer->tests, std::to_string(answer->document_key), form,
                                         [&] { return tests_text(answer->document_key, *answer->tests, form); });
  }
  std::string out = "[";
  // Room for the tests at once: a large file's run to hundreds of kilobytes.
  out.reserve(tests ? tests->size() + 4096 : 4096);
  append_entries(out, list);
  // Joined by the same comma rule as append_entries. With no list entries, tests T and fix-all F
  // the result is [T,F]; an empty tests text must be skipped or it would leave a stray comma.
  if (tests && !tests->empty()) {
    if (out.size() > 1) out += ',';
    out += *tests;
  }
  append_entries(out, last);
  out += ']';
  return JsonBox::from_text(std::move(out));
}

bool generated_tests_resolved(const lifecycle::ClientCapabilities& client) {
  // Both are needed: the document's number travels in "data", so a client that drops it could not
  // have the edit resolved.
  return client.code_action_data_support && client.code_action_resolve_properties.contains("edit");
}

std::optional<PragmaFix> read_pragma_fix(const json& action) {
  // The object test comes first because the library's value() throws on anything else. A missing
  // kind compares as null and so gives none.
  if (!action.is_object() || action.value("kind", json()) != "quickfix" || !action.contains("data")) return std::nullopt;
  const auto uri = read_string(member_at(&action, {"data", "uri"}));
  const auto pragma = read_string(member_at(&action, {"data", "pragma"}));
  if (!uri || !pragma) return std::nullopt;
  return PragmaFix{*uri, *pragma};
}

JsonBox resolved_code_action(json action, const std::optional<PragmaFix>& fix,
                             const std::optional<server::PlacedEdit>& edit, bool tag_support) {
  // Without a fix or without an edit the action goes back unchanged except for its tags.
  if (fix && edit) action["edit"] = edit_json(fix->uri, {*edit});
  enforce_code_action_tags(action, tag_support);
  return JsonBox(std::move(action));
}

base::Result<GenerateTestArgument, std::string> generate_test_argument(std::string uri, std::string name,
                                                                      std::optional<std::string> test) {
  std::string stem = name;
  // "My::Pkg::run" becomes "My_Pkg_run". Each pass removes two colons, so the loop ends; a single
  // colon left over, as in "a:::b", fails the check below, as do slashes, dots and an empty name.
  for (std::size_t p = stem.find("::"); p != std::string::npos; p = stem.find("::")) stem.replace(p, 2, "_");
  if (stem.empty() ||
      !std::all_of(stem.begin(), stem.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }))
    return base::Err(std::string("Invalid argument: the subroutine name cannot name a file"));
  return GenerateTestArgument{std::move(uri), std::move(name), std::move(stem), std::move(test), std::nullopt};
}

base::Result<GenerateTestArgument, std::string> read_generate_test_argument(const json& arguments) {
  const json* arg = arguments.is_array() && !arguments.empty() ? &arguments[0] : nullptr;
  const auto uri = read_string(member(arg, "uri")), name = read_string(member(arg, "name"));
  const auto document_key = read_u32(member(arg, "document"));
  const json* given = member(arg, "test");
  const auto test = read_string(given);
  // A "test" of the wrong type is refused, not ignored, so that the caller's text is not silently
  // replaced by a generated one.
  if ((!uri && !document_key) || !name || (given && !test))
    return base::Err(std::string("Missing argument: uri (or document) and name"));
  auto out = generate_test_argument(uri.value_or(""), *name, test);
  // The number is kept only when no URI came; if both are sent, the URI wins. {"document": 7,
  // "name": "foo"} yields an empty uri, stem "foo" and document_key 7.
  if (out && !uri) out.value().document_key = document_key;
  return out;
}

std::optional<TestToResolve> read_test_to_resolve(const json& action) {
  if (!action.is_object() || action.value("kind", json()) != "source") return std::nullopt;
  const json* data = member(&action, "data");
  if (const auto key = read_u32(data)) {
    // The subroutine is the one the title names.
    const auto title = read_string(member(&action, "title"));
    // The size test refuses an empty name, and also a title that is just the start, whose one
    // quote would pass as both opening and closing; the length below would then wrap around.
    if (!title || !title->starts_with(kTestTitleStart) || !title->ends_with('\'') ||
        title->size() <= kTestTitleStart.size() + 1)
      return std::nullopt;
    // The start is 19 characters, so "Generate test for 'foo'" with 23 gives substr(19, 3), "foo".
    // Only the last quote is cut, so a name with a quote inside survives.
    return TestToResolve{*key, {}, title->substr(kTestTitleStart.size(), title->size() - kTestTitleStart.size() - 1)};
  }
  const auto uri = read_string(member(data, "uri"));
  const auto name = read_string(member(data, "test"));
  if (!uri || !name) return std::nullopt;
  return TestToResolve{std::nullopt, *uri, *name};
}

JsonBox resolved_test_action(json action, const GenerateTestArgument& argument,
                             const std::optional<std::string>& target_uri, bool tag_support) {
  // generate_test_edit returns whole applyEdit params with a label; an action takes only the inner
  // "edit".
  if (target_uri) action["edit"] = generate_test_edit(argument, *target_uri)["edit"];
  else action["command"] = generate_test_command(argument.uri, argument.name, argument.test);
  enforce_code_action_tags(action, tag_support);
  return JsonBox(std::move(action));
}

json generate_test_edit(const GenerateTestArgument& argument, const std::string& target_uri) {
  // The create must stay ahead of the text in documentChanges, as clients apply them in order.
  // With both options false an existing file makes the create fail, so its content is not touched.
  const json create = {{"kind", "create"}, {"uri", target_uri}, {"options", {{"overwrite", false}, {"ignoreIfExists", false}}}};
  const json text = {{"textDocument", {{"uri", target_uri}, {"version", nullptr}}},
                     {"edits", to_json(std::vector<TextEdit>{{Range{}, argument.test.value_or("")}})}};
  return {{"label", "Generate test for '" + argument.name + "'"}, {"edit", {{"documentChanges", json::array({create, text})}}}};
}

} // namespace vandrel::lsp::protocol
