/*
 * Decides whether two queued edits may be folded and then folds them. can_coalesce checks the
 * shape of both messages through edit_view, and coalesce_into relies on that check, reading params
 * and fields without testing them again.
 */
#include "lsp/runtime/coalesce.hpp"

#include <nlohmann/json.hpp>

namespace vandrel::lsp {

namespace {

constexpr std::string_view kDidChange = "textDocument/didChange";

// uri points into the message's own params, so a view must not outlive or survive a change to its
// message.
struct EditView {
  const nlohmann::json* uri = nullptr;
  std::int64_t version = 0;
};

// The document and version of a well-formed didChange, else nothing.
std::optional<EditView> edit_view(const JsonRpcRequest& message) {
  if (message.id || message.method != kDidChange) return std::nullopt;
  const nlohmann::json* params = message.params.get();
  if (!params || !params->is_object()) return std::nullopt;
  const auto doc = params->find("textDocument");
  const auto changes = params->find("contentChanges");
  if (doc == params->end() || !doc->is_object() || changes == params->end() || !changes->is_array())
    return std::nullopt;
  for (const auto& change : *changes)
    if (!change.is_object() || !change.contains("text") || !change["text"].is_string()) return std::nullopt;
  const auto uri = doc->find("uri");
  const auto version = doc->find("version");
  if (uri == doc->end() || !uri->is_string() || version == doc->end() || !version->is_number_integer())
    return std::nullopt;
  return EditView{&*uri, version->get<std::int64_t>()};
}

bool replaces_whole_text(const nlohmann::json& change) { return !change.contains("range"); }

} // namespace

bool can_coalesce(const JsonRpcRequest& earlier, const JsonRpcRequest& later) {
  const auto first = edit_view(earlier);
  const auto second = edit_view(later);
  // Versions need not be adjacent: 5 then 8 folds, while 5 then 5 does not.
  return first && second && *first->uri == *second->uri && second->version > first->version;
}

void coalesce_into(JsonRpcRequest& earlier, JsonRpcRequest&& later) {
  nlohmann::json& into = *earlier.params;
  nlohmann::json& from = *later.params;
  nlohmann::json& changes = into["contentChanges"];
  // Order is kept because a ranged change applies to the text left by those before it. Earlier [a,
  // b] with later [ranged c, whole d, ranged e] ends as [d, e].
  for (auto& change : from["contentChanges"]) {
    if (replaces_whole_text(change)) changes = nlohmann::json::array();
    changes.push_back(std::move(change));
  }
  into["textDocument"]["version"] = from["textDocument"]["version"];
}

} // namespace vandrel::lsp
