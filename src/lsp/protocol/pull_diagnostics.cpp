// Pulled diagnostics: params, records and reports in their JSON form.
#include "lsp/protocol/pull_diagnostics.hpp"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "parser/support/diagnostic_code.hpp"

namespace vandrel::lsp::protocol {

using nlohmann::json;

namespace {

// Gives null when the object is null, is not a JSON object, or lacks the key, so lookups can be
// chained without a check at each level. The result points into the caller's JSON and lives only
// as long as that does. A member holding JSON null still gives a non-null pointer, so callers must
// test the type as well.
const json* pull_member(const json* object, std::string_view key) {
  if (object == nullptr || !object->is_object()) return nullptr;
  const auto it = object->find(key);
  return it == object->end() ? nullptr : &*it;
}

json pull_range_json(const Range& r) {
  return {{"start", {{"line", r.start.line}, {"character", r.start.character}}},
          {"end", {{"line", r.end.line}, {"character", r.end.character}}}};
}

// Matched as exact, case-sensitive text. Keep the stated size equal to the number of entries: with
// too few, the rest become empty views, and an empty code would then count as fixable.
constexpr std::array<std::string_view, 11> kFixableNames = {
    "native.io.two_arg_open",
    "native.io.bareword_filehandle",
    "native.common.undef_comparison",
    "native.testing.require_use_strict",
    "native.testing.require_use_warnings",
    "InputOutput::RequireBriefOpen",
    "InputOutput::RequireThreeArgOpen",
    "InputOutput::ProhibitBarewordFileHandles",
    "TestingAndDebugging::RequireUseStrict",
    "TestingAndDebugging::RequireUseWarnings",
    "Variables::ProhibitUnusedVariables",
};
// Compared with the parsed code's `as_str()` and not with the caller's text, so entries must be
// spelled the way `as_str()` gives them.
constexpr std::array<std::string_view, 21> kFixableCodes = {
    "PL001", "PL100", "PL101", "PL102", "PL103", "PL104", "PL105", "PL108", "PL109", "PL111", "PL200",
    "PL300", "PL301", "PL400", "PL401", "PL403", "PL404", "PL406", "PL500", "PL502", "PL503",
};

// The first four keys are written every time, `tags` as an empty array when there are none.
json data_json(const DiagnosticData& d) {
  json out = {{"code", d.code}, {"category", d.category}, {"fixable", d.fixable}, {"tags", d.tags}};
  if (d.suppression_key) out["suppressionKey"] = *d.suppression_key;
  if (d.explanation) out["explanation"] = *d.explanation;
  if (d.message_markup) out["messageMarkup"] = {{"kind", "markdown"}, {"value", *d.message_markup}};
  if (!d.related_codes.empty()) out["relatedCodes"] = d.related_codes;
  return out;
}

} // namespace

std::optional<DocumentDiagnosticParams> read_document_diagnostic_params(const json* params) {
  // Only absent or null params give none. Another value of the wrong shape, such as an array,
  // still gives a result, with an empty URI and no previous identifier.
  if (params == nullptr || params->is_null()) return std::nullopt;
  DocumentDiagnosticParams out;
  if (const json* uri = pull_member(pull_member(params, "textDocument"), "uri"); uri && uri->is_string())
    out.uri = uri->get<std::string>();
  if (const json* id = pull_member(params, "previousResultId"); id && id->is_string())
    out.previous_result_id = id->get<std::string>();
  return out;
}

std::vector<std::pair<std::string, std::string>> read_previous_result_ids(const json* params) {
  std::vector<std::pair<std::string, std::string>> out;
  const json* ids = pull_member(params, "previousResultIds");
  if (ids == nullptr || !ids->is_array()) return out;
  for (const json& element : *ids) {
    const json* uri = pull_member(&element, "uri");
    const json* value = pull_member(&element, "value");
    // Both members must be strings for the pair to count. Repeated URIs are kept as separate
    // pairs.
    if (uri && uri->is_string() && value && value->is_string())
      out.emplace_back(uri->get<std::string>(), value->get<std::string>());
  }
  return out;
}

bool is_fixable_diagnostic(std::string_view code, bool pull_collection) {
  if (std::find(kFixableNames.begin(), kFixableNames.end(), code) != kFixableNames.end()) return true;
  if (pull_collection && (code == "native.common.unreachable_code" || code == "native.common.deprecated_defined"))
    return true;
  // Text outside both name lists is fixable only if it parses as a catalogue code and that code is
  // in the list.
  if (const auto parsed = parser::DiagnosticCode::parse_code(code))
    return std::find(kFixableCodes.begin(), kFixableCodes.end(), parsed->as_str()) != kFixableCodes.end();
  return false;
}

std::string diagnostic_category(std::string_view code, bool policy_category) {
  // The catalogue is asked first, so the "::" test sees only text that is no catalogue code. For
  // such a text, "A::B" gives "PerlCritic" with `policy_category` and "Other" without it.
  if (const auto parsed = parser::DiagnosticCode::parse_code(code))
    return std::string(parser::category_name(parsed->category()));
  if (policy_category && code.find("::") != std::string_view::npos) return "PerlCritic";
  return "Other";
}

std::string pull_source(const std::optional<std::string>& code) {
  if (!code) return "vandrel";
  // The prefix is tested before the catalogue is asked, so a "native." code gets this source
  // whether or not it parses.
  if (code->size() >= 7 && code->starts_with("native.")) return "vandrel-critic";
  if (code->find("::") != std::string::npos && !parser::DiagnosticCode::parse_code(*code)) return "perlcritic";
  return "vandrel";
}

json diagnostic_message_value(std::string_view message, const DiagnosticData* data, bool markup) {
  if (!markup) return std::string(message);
  if (data != nullptr && data->message_markup) return {{"kind", "markdown"}, {"value", *data->message_markup}};
  // The plain text is wrapped as it is, without escaping, so characters special to Markdown keep
  // their effect.
  return {{"kind", "markdown"}, {"value", std::string(message)}};
}

json to_json(const LspDiagnostic& d, bool markup) {
  json out = json::object();
  out["range"] = pull_range_json(d.range);
  // Absent members are left out rather than written as null: an editor
  // reads null as a value of the wrong type.
  if (d.severity) out["severity"] = *d.severity;
  if (d.code) out["code"] = *d.code;
  if (d.source) out["source"] = *d.source;
  out["message"] = diagnostic_message_value(d.message, d.data ? &*d.data : nullptr, markup);
  if (d.tags) out["tags"] = *d.tags;
  // A list that is set but empty is written as an empty array; only an unset one is left out.
  if (d.related_information) {
    json list = json::array();
    for (const auto& r : *d.related_information)
      list.push_back({{"location", {{"uri", r.uri}, {"range", pull_range_json(r.range)}}}, {"message", r.message}});
    out["relatedInformation"] = std::move(list);
  }
  // Written whatever `markup` says, so `messageMarkup` appears here whenever the data holds one,
  // even beside a plain text message.
  if (d.data) out["data"] = data_json(*d.data);
  return out;
}

json empty_full_report() { return {{"items", json::array()}, {"kind", "full"}}; }

json full_report(const std::vector<LspDiagnostic>& items, const std::optional<std::string>& result_id, bool markup) {
  json list = json::array();
  for (const auto& d : items) list.push_back(to_json(d, markup));
  json out = {{"items", std::move(list)}, {"kind", "full"}};
  // Tests presence, not content: an empty identifier that is set is still written.
  if (result_id) out["resultId"] = *result_id;
  return out;
}

json unchanged_report(const std::string& result_id) { return {{"kind", "unchanged"}, {"resultId", result_id}}; }

json workspace_report(const std::vector<WorkspaceDocumentReport>& documents, bool markup) {
  json items = json::array();
  for (const auto& doc : documents) {
    // `unchanged` decides alone, and any items of such a document are ignored. `result_id` is a
    // plain string here, so the optional parameter of `full_report` is always set and full
    // elements carry a `resultId` too.
    json element = doc.unchanged ? unchanged_report(doc.result_id) : full_report(doc.items, doc.result_id, markup);
    // Added after the choice, so both kinds of element get the URI and version that the
    // single-document reports lack.
    element["uri"] = doc.uri;
    element["version"] = doc.version;
    items.push_back(std::move(element));
  }
  return {{"items", std::move(items)}};
}

JsonBox empty_full_report_box() { return JsonBox(empty_full_report()); }

JsonBox full_report_box(const std::vector<LspDiagnostic>& items, const std::optional<std::string>& result_id,
                        bool markup) {
  return JsonBox(full_report(items, result_id, markup));
}

JsonBox unchanged_report_box(const std::string& result_id) { return JsonBox(unchanged_report(result_id)); }

JsonBox workspace_report_box(const std::vector<WorkspaceDocumentReport>& documents, bool markup) {
  return JsonBox(workspace_report(documents, markup));
}

// The inner braces form one key and value pair, which the library's list constructor turns into an
// object rather than an array.
JsonBox retrigger_request_data() { return JsonBox(nlohmann::json{{"retriggerRequest", true}}); }

} // namespace vandrel::lsp::protocol
