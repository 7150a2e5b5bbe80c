// Hover, signature-help and text-document-content records.
#include "lsp/protocol/hover.hpp"

#include <nlohmann/json.hpp>

#include "lsp/protocol/errors.hpp"
#include "lsp/protocol/reader.hpp"

namespace vandrel::lsp::protocol {

using nlohmann::json;

json hover_to_json(const std::optional<std::string>& markdown) {
  if (!markdown) return nullptr;
  // nlohmann turns a braced list into an object when every element is a pair starting with a
  // string, so contents becomes an object with kind and value.
  return json{{"contents", {{"kind", "markdown"}, {"value", *markdown}}}};
}

JsonRpcError signature_help_params_error() {
  return invalid_params(
      "Missing required parameters: textDocument.uri and position\n\n"
      "textDocument/signatureHelp expects params.textDocument.uri plus params.position.line and "
      "params.position.character to identify the call site under the cursor.\n\n"
      "Example: "
      R"({"textDocument":{"uri":"file:///workspace/lib/My/Module.pm"},"position":{"line":10,"character":14}})");
}

std::uint32_t active_signature_from_context(const json* params) {
  const json* context = member(params, "context");
  if (!context || !context->is_object()) return 0;
  // The client's choice counts only on a retrigger: an activeSignature of 2 without a true
  // isRetrigger still gives 0.
  if (!true_at(context, {"isRetrigger"})) return 0;
  const auto value = read_u64(member_at(context, {"activeSignatureHelp", "activeSignature"}));
  // Too large a value falls back to 0 and is not truncated; the cast alone would turn 4294967297
  // into 1.
  if (!value || *value > UINT32_MAX) return 0;
  return static_cast<std::uint32_t>(*value);
}

base::Result<SignatureHelpParams, JsonRpcError> read_signature_help_params(const json* params) {
  if (!params || params->is_null()) return base::Err(signature_help_params_error());
  auto uri = text_document_uri(params);
  const auto line = read_u32(member_at(params, {"position", "line"}));
  const auto character = read_u32(member_at(params, {"position", "character"}));
  // All three fields are read first and tested together, so whichever is missing, the client gets
  // the same full message. The dereferences below rely on this test.
  if (!uri || !line || !character) return base::Err(signature_help_params_error());
  return SignatureHelpParams{{std::move(*uri), std::nullopt, Position{*line, *character}},
                             active_signature_from_context(params)};
}

json signature_help_to_json(const std::optional<ide::signature::SignatureHelp>& help) {
  using ide::signature::SignatureSource;
  if (!help) return nullptr;
  const auto& s = help->signature;
  json signature = json::object();
  signature["label"] = s.label;
  json parameters = json::array();
  for (const auto& label : s.parameters) {
    json parameter{{"label", label}};
    // A Builtin signature leaves the documentation key out, here and on the signature itself. For
    // other sources the key is present: null for each parameter, and the text or null for the
    // signature.
    if (s.source != SignatureSource::Builtin) parameter["documentation"] = nullptr;
    parameters.push_back(std::move(parameter));
  }
  signature["parameters"] = std::move(parameters);
  if (s.source != SignatureSource::Builtin) {
    // Both branches are wrapped in json to give ?: one type.
    signature["documentation"] = s.documentation ? json(*s.documentation) : json(nullptr);
  }
  // The explicit json::array keeps the single signature inside a list, so activeSignature indexes
  // an array of one element.
  return json{{"signatures", json::array({std::move(signature)})},
              {"activeSignature", help->active_signature},
              {"activeParameter", help->active_parameter}};
}

base::Result<std::string, JsonRpcError> read_text_document_content_uri(const json* params) {
  if (!params || params->is_null()) return base::Err(invalid_params("Missing params"));
  auto uri = read_string(member(params, "uri"));
  if (!uri) return base::Err(invalid_params("Missing or invalid URI"));
  return std::move(*uri);
}

json text_document_content_to_json(const std::string& text) { return json{{"text", text}}; }



} // namespace vandrel::lsp::protocol
