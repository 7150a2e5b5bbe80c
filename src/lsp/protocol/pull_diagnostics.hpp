// Pulled diagnostics in their protocol form: the params of
// `textDocument/diagnostic` and `workspace/diagnostic` read leniently, the
// diagnostic record of a pull report (`LspDiagnostic`) with its `data`
// payload, the message value (plain text or a markup object), the fixable
// sets and the report's JSON. Plain functions of their inputs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "lsp/protocol/json_box.hpp"
#include "lsp/protocol/types.hpp"

namespace vandrel::lsp::protocol {

// `textDocument/diagnostic`: the document's URI (empty when missing or not
// a text) and the identifier the client sent back, when it is a text.
struct DocumentDiagnosticParams {
  std::string uri;
  std::optional<std::string> previous_result_id;
};
// Absent params give none.
std::optional<DocumentDiagnosticParams> read_document_diagnostic_params(const nlohmann::json* params);

// `workspace/diagnostic`: the (uri, value) pairs of `previousResultIds`, in
// the client's order; malformed elements are skipped.
std::vector<std::pair<std::string, std::string>> read_previous_result_ids(const nlohmann::json* params);

struct RelatedInformation {
  std::string uri;
  Range range;
  std::string message;
};

// The `data` payload every coded diagnostic of a pull carries; the native
// critic's records add `suppressionKey` and `explanation`, and a client that
// takes markup messages gets `messageMarkup` (the Markdown form).
struct DiagnosticData {
  std::string code;
  std::string category;
  bool fixable = false;
  std::vector<std::string> tags; // "Unnecessary" / "Deprecated"
  std::optional<std::string> suppression_key;
  std::optional<std::string> explanation;
  std::optional<std::string> message_markup; // Markdown value
  std::vector<std::string> related_codes;    // folded findings of the same fact; sent when not empty
};

// One diagnostic of a pull report. Absent members are left out of the JSON.
struct LspDiagnostic {
  Range range;
  std::optional<int> severity;
  std::optional<std::string> code;
  std::optional<std::string> source;
  std::string message;
  std::optional<std::vector<int>> tags;
  std::optional<std::vector<RelatedInformation>> related_information;
  std::optional<DiagnosticData> data;
};

// Whether a quick fix exists for the code or policy name. `pull_collection`
// is the document pull's own set, which adds the unreachable-code and
// deprecated-defined critic rules.
bool is_fixable_diagnostic(std::string_view code, bool pull_collection = false);

// The category text of a code: a catalogue code's category name; with
// `policy_category`, "PerlCritic" for another code containing "::";
// otherwise "Other".
std::string diagnostic_category(std::string_view code, bool policy_category);

// The `source` of a pulled diagnostic: "vandrel-critic" for a native critic
// rule, "perlcritic" for a policy name that is no catalogue code, else "vandrel".
std::string pull_source(const std::optional<std::string>& code);

// The `message` member: the text, or with `markup` a markup object (the
// data's `messageMarkup` when it has one, else the Markdown wrapper).
nlohmann::json diagnostic_message_value(std::string_view message, const DiagnosticData* data, bool markup);

nlohmann::json to_json(const LspDiagnostic& diagnostic, bool markup);

// {"items":[],"kind":"full"}
nlohmann::json empty_full_report();
// {"items":[...],"kind":"full"} with a result id only when given.
nlohmann::json full_report(const std::vector<LspDiagnostic>& items, const std::optional<std::string>& result_id,
                           bool markup);
// {"kind":"unchanged","resultId":...}
nlohmann::json unchanged_report(const std::string& result_id);

// One element of a workspace report.
struct WorkspaceDocumentReport {
  std::string uri;
  std::int32_t version = 0;
  std::string result_id;
  bool unchanged = false;
  std::vector<LspDiagnostic> items;
};
nlohmann::json workspace_report(const std::vector<WorkspaceDocumentReport>& documents, bool markup);

// The reports above, boxed for the handlers, which never include the JSON
// library.
JsonBox empty_full_report_box();
JsonBox full_report_box(const std::vector<LspDiagnostic>& items, const std::optional<std::string>& result_id,
                        bool markup);
JsonBox unchanged_report_box(const std::string& result_id);
JsonBox workspace_report_box(const std::vector<WorkspaceDocumentReport>& documents, bool markup);
// The data of -32802 when the document changed during a pull:
// {"retriggerRequest":true}.
JsonBox retrigger_request_data();

} // namespace vandrel::lsp::protocol
