// Message class tables.
#include "lsp/runtime/message_class.hpp"

#include <array>

#include <nlohmann/json.hpp>

namespace vandrel::lsp {

using nlohmann::json;

namespace {

constexpr std::array<std::string_view, 21> kMutations = {
    "initialize",
    "initialized",
    "shutdown",
    "exit",
    "$/setTrace",
    "textDocument/didOpen",
    "textDocument/didChange",
    "textDocument/didSave",
    "textDocument/didClose",
    "textDocument/willSave",
    "textDocument/willSaveWaitUntil",
    "notebookDocument/didOpen",
    "notebookDocument/didChange",
    "notebookDocument/didSave",
    "notebookDocument/didClose",
    "workspace/didChangeConfiguration",
    "workspace/didChangeWatchedFiles",
    "workspace/didChangeWorkspaceFolders",
    "workspace/didCreateFiles",
    "workspace/didRenameFiles",
    "workspace/didDeleteFiles",
};

std::optional<std::uint8_t> keyed_priority(std::string_view method) {
  if (method == "textDocument/hover" || method == "$/test/positionProbe") return 0;
  if (method == "textDocument/completion" || method == "completionItem/resolve" ||
      method == "textDocument/inlineCompletion")
    return 1;
  if (method == "textDocument/references" || method == "textDocument/definition" ||
      method == "textDocument/declaration" || method == "textDocument/typeDefinition" ||
      method == "textDocument/implementation")
    return 2;
  return std::nullopt;
}

std::optional<std::uint64_t> non_negative(const json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

} // namespace

MessageClass classify_method(std::string_view method) {
  if (method == "$/cancelRequest" || method == "window/workDoneProgress/cancel") return MessageClass::Immediate;
  for (auto m : kMutations)
    if (m == method) return MessageClass::Mutation;
  return MessageClass::Read;
}

std::optional<std::string> mutation_document_uri(const json* params) {
  if (!params || !params->is_object()) return std::nullopt;
  auto td = params->find("textDocument");
  if (td == params->end() || !td->is_object()) return std::nullopt;
  auto uri = td->find("uri");
  if (uri == td->end() || !uri->is_string()) return std::nullopt;
  return uri->get<std::string>();
}

ReadAttributes read_attributes(std::string_view method, const json* params) {
  ReadAttributes attrs;
  auto priority = keyed_priority(method);
  if (!priority) return attrs;
  attrs.priority = *priority;
  attrs.uri = mutation_document_uri(params);
  if (!attrs.uri) return attrs;
  auto pos = params->find("position");
  if (pos == params->end() || !pos->is_object()) return attrs;
  auto line = pos->find("line");
  auto character = pos->find("character");
  if (line == pos->end() || character == pos->end()) return attrs;
  auto l = non_negative(*line);
  auto c = non_negative(*character);
  if (!l || !c) return attrs;
  attrs.dedup_key = RequestDedupKey{std::string(method), *attrs.uri, *l, *c};
  return attrs;
}

} // namespace vandrel::lsp
