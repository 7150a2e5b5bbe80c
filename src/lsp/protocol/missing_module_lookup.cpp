/*
 * Reads a request to explain why a Perl module was or was not found, and writes the JSON answer.
 * The reader accepts several argument shapes and turns them into one request, or into an error
 * text when no module name can be found. One writer turns already gathered lookup facts into the
 * full explanation; the other answers from the request alone when there is no workspace root.
 * Nothing here searches for the module: outcome, roots and candidate paths arrive as facts. Both
 * writers share the command, schema and claim texts, and write null for absent optional values.
 */
#include "lsp/protocol/missing_module_lookup.hpp"

#include <nlohmann/json.hpp>

#include <limits>

namespace vandrel::lsp::protocol {

namespace {

using nlohmann::json;

constexpr const char* kLookupCommand = "perl.explainMissingModuleLookup";
constexpr const char* kLookupSchema = "missing_module_lookup_explanation.v1";
constexpr const char* kLookupClaim =
    "explains one missing-module lookup using existing runtime @INC state only; no workspace scan, diagnostic "
    "suppression change, resolver behavior change, or support-tier promotion";

// The pointer is a JSON Pointer such as "/diagnostic/message". The path is tested first because
// `at` throws on a missing one. The result points into `v`, so it lasts only as long as `v` does;
// a member that is present but null still gives a non-null pointer.
const json* lookup_at(const json& v, const char* pointer) {
  if (!v.is_object()) return nullptr;
  const json::json_pointer p(pointer);
  return v.contains(p) ? &v.at(p) : nullptr;
}

// A value of another type counts as missing, which lets the caller go on to its next fallback.
std::optional<std::string> lookup_string_at(const json& v, const char* pointer) {
  const json* found = lookup_at(v, pointer);
  return found && found->is_string() ? std::optional<std::string>(found->get<std::string>()) : std::nullopt;
}

std::optional<std::string> lookup_string_member(const json& v, const char* name) {
  if (!v.is_object()) return std::nullopt;
  const auto it = v.find(name);
  return it != v.end() && it->is_string() ? std::optional<std::string>(it->get<std::string>()) : std::nullopt;
}

std::optional<std::uint32_t> lookup_u32(const json& v) {
  // Only integers count: 3.0 is a float to the library and gives none, as does -1.
  if (!v.is_number_unsigned()) {
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint32_t>(v.get<std::int64_t>());
    return std::nullopt;
  }
  const auto n = v.get<std::uint64_t>();
  // 4294967295 passes; 4294967296 gives none instead of wrapping to 0.
  if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

json lookup_position_json(const MissingModuleLookupRequest& r) {
  // Returning `nullptr` makes a JSON null, so the answer keeps its "request_position" key when the
  // position is unknown.
  if (!r.position) return nullptr;
  return {{"character", r.position->character}, {"line", r.position->line}};
}

json lookup_or_null(const std::optional<std::string>& v) { return v ? json(*v) : json(); }

} // namespace

// The string alternative of the result is an error message, returned only when no module name was
// found. A missing URI or position is not an error and stays empty in the request.
std::variant<MissingModuleLookupRequest, std::string> read_missing_module_lookup_request(const json& arg) {
  MissingModuleLookupRequest out;
  std::optional<std::string> module;
  // The first source that holds a string wins, so the explicit names come before the diagnostic.
  // An empty string counts as found and ends the search. For a plain string argument the later
  // lookups give none, since each requires an object.
  if (arg.is_string()) module = arg.get<std::string>();
  if (!module) module = lookup_string_member(arg, "module");
  if (!module) module = lookup_string_member(arg, "moduleName");
  if (!module) module = lookup_string_at(arg, "/diagnostic/data/module");
  if (!module)
    if (auto message = lookup_string_at(arg, "/diagnostic/message")) {
      // Last resort: take the name from the diagnostic's wording. In "Module 'Foo::Bar' not found"
      // the marker is at 0 and 8 long, so the name starts at 8, the closing quote is at 16, and
      // the 8 characters between are "Foo::Bar". Without a closing quote no name is taken.
      constexpr std::string_view kMarker = "Module '";
      if (const auto at = message->find(kMarker); at != std::string::npos) {
        const std::size_t from = at + kMarker.size();
        if (const auto close = message->find('\'', from); close != std::string::npos)
          module = message->substr(from, close - from);
      }
    }
  if (!module) return std::string("Missing module for missing-module lookup");
  out.module = std::move(*module);
  // The document's own URI is preferred; the one inside "request_position" is used only when
  // neither of the others is a string.
  out.uri = lookup_string_at(arg, "/textDocument/uri");
  if (!out.uri) out.uri = lookup_string_member(arg, "uri");
  if (!out.uri) out.uri = lookup_string_at(arg, "/request_position/uri");
  const json* position = nullptr;
  // A "position" key decides by being present: {"position": null} gives no position, even if the
  // diagnostic has a range. `contains` must come first, because `[]` on a const object requires
  // the key to exist.
  if (arg.is_object() && arg.contains("position")) position = &arg["position"];
  else position = lookup_at(arg, "/diagnostic/range/start");
  if (position && position->is_object() && position->contains("line") && position->contains("character")) {
    const auto line = lookup_u32((*position)["line"]);
    const auto character = lookup_u32((*position)["character"]);
    // Line and character are kept together or not at all, so {"line": 3, "character": -1} gives no
    // position.
    if (line && character) out.position = MissingModuleLookupRequest::Position{*line, *character};
  }
  return out;
}

json missing_module_lookup_json(const MissingModuleLookupFacts& f) {
  // Roots and their candidates keep the order of the facts. Starting from `json::array()` makes an
  // empty list print as [] and not null.
  json roots = json::array();
  for (const auto& root : f.roots) {
    json candidates = json::array();
    for (const auto& c : root.candidates)
      candidates.push_back({{"exists", c.exists}, {"inside_workspace", c.inside_workspace}, {"path", c.path}});
    roots.push_back({{"candidate_paths", std::move(candidates)},
                     {"kind", root.kind},
                     {"path", root.path},
                     {"precedence", root.precedence},
                     {"source", root.source}});
  }
  const std::string& module = f.request.module;
  const std::string ms = std::to_string(f.resolution_timeout_ms);
  const bool found = f.outcome.status == perl::ModuleUriResolution::Status::Found;
  // `source` starts as the value for an ordinary @INC search; only an open-document match and a
  // timeout replace it. NotFound keeps it, since the roots were what was searched.
  std::string status, source = "effective_inc", why, user_message;
  switch (f.outcome.status) {
    case perl::ModuleUriResolution::Status::Found:
      status = "resolved";
      if (f.resolved_from_open_document) source = "open_document";
      why = "A source-backed module file matched the requested module name.";
      user_message = "Module " + module +
                     " resolved through the current effective @INC state. This explanation does not change diagnostics.";
      break;
    case perl::ModuleUriResolution::Status::NotFound:
      status = "not_found";
      why = "No open document or searched @INC candidate matched the expected relative module path.";
      user_message = "Module " + module +
                     " was not found in the current effective @INC state. Check `perl.workspace.includePaths`, "
                     "PERL5LIB policy, or install the module.";
      break;
    case perl::ModuleUriResolution::Status::TimedOut:
      status = "timed_out";
      source = "timeout";
      why = "Lookup for module " + module + " exceeded the configured " + ms + "ms resolution timeout.";
      user_message = "Module " + module + " lookup timed out after " + ms +
                     "ms. Consider increasing `perl.workspace.resolutionTimeout` for slow filesystems.";
      break;
  }
  // The URI is written only for a found module; for the other outcomes it is null whatever the
  // outcome holds.
  json result = {{"resolved", found},
                 {"resolved_uri", found ? json(f.outcome.uri) : json(nullptr)},
                 {"source", source},
                 {"status", status},
                 {"why", why}};
  const json position = lookup_position_json(f.request);
  // The "result" key has two shapes: in "copyable_payload" it is the bare status string, in
  // "module_resolution" the whole result object. The path count is taken from `f.roots`, not from
  // the local `roots` array, which is moved into the answer. `position` is written twice and
  // therefore copied.
  return {{"claim_boundary", kLookupClaim},
          {"command", kLookupCommand},
          {"copyable_payload",
           {{"command", kLookupCommand},
            {"effective_include_path_count", f.roots.size()},
            {"expected_relative_path", f.expected_relative_path},
            {"perl5lib_policy", f.perl5lib_policy},
            {"provider", "module_resolution"},
            {"request_position", position},
            {"requested_module", module},
            {"result", status},
            {"schema_version", kLookupSchema},
            {"support_tier_link", "docs/project/status/SUPPORT_TIERS.md#claim-rows"},
            {"use_perl5lib", f.use_perl5lib},
            {"use_system_inc", f.use_system_inc},
            {"vandrel_version", VANDREL_VERSION},
            {"workspace_root_class", f.workspace_root_class},
            {"workspace_root_hash", lookup_or_null(f.workspace_root_hash)}}},
          {"document_open", f.document_open},
          {"expected_relative_path", f.expected_relative_path},
          {"module_resolution",
           {{"dot_or_workspace_root_caveat", f.dot_or_workspace_root_caveat},
            {"effective_include_paths", std::move(roots)},
            {"open_document_uri_count", f.open_document_uri_count},
            {"perl5lib_policy", f.perl5lib_policy},
            {"resolution_timeout_ms", f.resolution_timeout_ms},
            {"result", std::move(result)},
            {"use_perl5lib", f.use_perl5lib},
            {"use_system_inc", f.use_system_inc}}},
          {"request_position", position},
          {"requested_module", module},
          {"schema_version", kLookupSchema},
          {"text_document_uri", lookup_or_null(f.request.uri)},
          {"user_message", user_message},
          {"workspace",
           {{"folder_uri", lookup_or_null(f.folder_uri)}, {"root", f.root}, {"workspace_root_count", f.workspace_root_count}}}};
}

// Mirrors the full answer where it can, with "workspace_root_missing" as status and policy. It has
// no "document_open" or "workspace" member, and its payload has no "request_position", so a reader
// of both answers must treat these as optional. The timeout is null because no lookup was run.
json missing_module_lookup_no_root_json(const MissingModuleLookupRequest& r) {
  // Worked out from the module name alone, so the expected path can be shown even without a root.
  const std::string expected = ide::reports::expected_relative_path(r.module);
  return {{"claim_boundary", kLookupClaim},
          {"command", kLookupCommand},
          {"copyable_payload",
           {{"command", kLookupCommand},
            {"effective_include_path_count", 0},
            {"expected_relative_path", expected},
            {"perl5lib_policy", "workspace_root_missing"},
            {"provider", "module_resolution"},
            {"requested_module", r.module},
            {"result", "workspace_root_missing"},
            {"schema_version", kLookupSchema},
            {"support_tier_link", "docs/project/status/SUPPORT_TIERS.md#claim-rows"},
            {"use_perl5lib", false},
            {"use_system_inc", false},
            {"vandrel_version", VANDREL_VERSION},
            {"workspace_root_class", "none"},
            {"workspace_root_hash", nullptr}}},
          {"expected_relative_path", expected},
          {"module_resolution",
           {{"dot_or_workspace_root_caveat", false},
            {"effective_include_paths", json::array()},
            {"open_document_uri_count", 0},
            {"perl5lib_policy", "workspace_root_missing"},
            {"resolution_timeout_ms", nullptr},
            {"result",
             {{"resolved", false},
              {"resolved_uri", nullptr},
              {"source", "workspace"},
              {"status", "workspace_root_missing"},
              {"why", "No workspace root is available, so vandrel cannot assemble effective @INC roots."}}},
            {"use_perl5lib", false},
            {"use_system_inc", false}}},
          {"request_position", lookup_position_json(r)},
          {"requested_module", r.module},
          {"schema_version", kLookupSchema},
          {"text_document_uri", lookup_or_null(r.uri)},
          {"user_message", "Module " + r.module +
                               " could not be checked because no workspace root is available. Open a project folder "
                               "before using module lookup explanations."}};
}

} // namespace vandrel::lsp::protocol
