// Inlay-hint finishing.
#include "lsp/protocol/inlay_hints.hpp"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "base/utf8.hpp"

namespace vandrel::lsp {

using nlohmann::json;

namespace {

// Byte length of the first `chars` scalar values of `text` (all of it when shorter).
std::size_t prefix_bytes(const std::string& text, std::size_t chars) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < chars && at < text.size(); ++n) {
    auto ch = base::decode_utf8(text, at);
    at += ch.len == 0 ? 1 : ch.len;
  }
  return at;
}

} // namespace

json finish_inlay_hints(json hints, const std::string& uri, std::size_t max_label_chars, std::size_t cap) {
  if (!hints.is_array()) return json::array();
  for (auto& hint : hints) {
    if (!hint.is_object()) continue;
    if (!hint.contains("data")) hint["data"] = json::object();
    if (hint["data"].is_object()) hint["data"]["uri"] = uri;
    auto label = hint.find("label");
    if (label != hint.end() && label->is_string()) {
      const auto& text = label->get_ref<const std::string&>();
      auto cut = prefix_bytes(text, max_label_chars);
      if (cut < text.size()) *label = text.substr(0, cut);
    }
  }
  if (hints.size() > cap) {
    spdlog::debug("[vandrel::runtime::language::misc] InlayHints: capping from={} to={}", hints.size(), cap);
    hints.erase(hints.begin() + static_cast<std::ptrdiff_t>(cap), hints.end());
  }
  return hints;
}

} // namespace vandrel::lsp
