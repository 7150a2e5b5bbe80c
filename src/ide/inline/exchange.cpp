// Prompt, body and event reading of the AI exchange. The body is the
// exchange's own JSON document, so it is built here; nlohmann's object keeps
// keys sorted, which is the order the service is sent.
#include "ide/inline/exchange.hpp"

#include <nlohmann/json.hpp>

#include "base/white_space.hpp"

namespace vandrel::ide::inline_completion {

using nlohmann::json;

std::string system_text(const PreparedInlineCompletionContext& context) {
  std::string out(kSystemPrompt);
  if (context.current_package) out += "\nCurrent package: " + *context.current_package;
  if (context.enclosing_sub) out += "\nInside subroutine: " + *context.enclosing_sub;
  if (!context.used_modules.empty()) {
    out += "\nImported modules: ";
    for (std::size_t i = 0; i < context.used_modules.size(); ++i) {
      if (i) out += ", ";
      out += context.used_modules[i];
    }
  }
  return out;
}

std::string user_text(const PreparedInlineCompletionContext& context) {
  std::string out;
  if (context.previous_line) out += *context.previous_line + "\n";
  out += context.line_prefix;
  out += kCursorMarker;
  return out;
}

EndpointStyle endpoint_style(std::string_view endpoint) {
  return endpoint.find("/responses") != std::string_view::npos ? EndpointStyle::Responses
                                                               : EndpointStyle::ChatCompletions;
}

std::string request_body(EndpointStyle style, std::string_view model, std::uint32_t max_output_tokens,
                         std::string_view system, std::string_view user) {
  json body = json::object();
  body["model"] = model;
  body["stream"] = true;
  if (style == EndpointStyle::Responses) {
    body["input"] = user;
    body["instructions"] = system;
    body["max_output_tokens"] = max_output_tokens;
  } else {
    body["max_tokens"] = max_output_tokens;
    body["messages"] = json::array({json{{"content", system}, {"role", "system"}},
                                    json{{"content", user}, {"role", "user"}}});
  }
  // Document text is UTF-8 already; a stray invalid byte is replaced rather
  // than failing the whole exchange.
  return body.dump(2, ' ', false, json::error_handler_t::replace);
}

namespace {

bool has_control_byte(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

} // namespace

std::optional<std::string> usable_key_prefix(const std::optional<std::string>& prefix) {
  if (!prefix) return std::nullopt;
  const std::string_view trimmed = base::trim_unicode_white_space(*prefix);
  if (trimmed.empty() || has_control_byte(trimmed)) return std::nullopt;
  return std::string(trimmed);
}

std::string key_header_value(const std::optional<std::string>& prefix, std::string_view key) {
  if (auto usable = usable_key_prefix(prefix)) return *usable + " " + std::string(key);
  return std::string(key);
}

bool key_has_control_bytes(std::string_view key) { return has_control_byte(key); }

std::optional<EventDelta> read_event_delta(std::string_view data) {
  const json value = json::parse(data, nullptr, false);
  if (value.is_discarded()) return std::nullopt;

  const json* first_choice = nullptr;
  if (value.is_object()) {
    auto choices = value.find("choices");
    if (choices != value.end() && choices->is_array() && !choices->empty()) first_choice = &(*choices)[0];
  }

  std::optional<std::string> text;
  if (first_choice && first_choice->is_object() && !first_choice->empty()) {
    auto delta = first_choice->find("delta");
    if (delta != first_choice->end() && delta->is_object()) {
      auto content = delta->find("content");
      if (content != delta->end() && content->is_string()) text = content->get<std::string>();
    }
  }
  const json* type = nullptr;
  if (value.is_object()) {
    auto it = value.find("type");
    if (it != value.end() && it->is_string()) type = &*it;
  }
  if (!text && type && *type == "response.output_text.delta") {
    auto delta = value.find("delta");
    if (delta != value.end() && delta->is_string()) text = delta->get<std::string>();
  }
  if (!text) return std::nullopt;

  std::optional<std::string> finish;
  if (first_choice && first_choice->is_object()) {
    auto reason = first_choice->find("finish_reason");
    if (reason != first_choice->end() && reason->is_string()) finish = reason->get<std::string>();
  }
  if (!finish && type) {
    if (*type == "response.completed") finish = "stop";
    else if (*type == "response.failed" || *type == "response.incomplete") finish = "error";
  }
  return EventDelta{std::move(*text), finish && (*finish == "stop" || *finish == "length")};
}

BackendError classify_call_failure(std::string text) {
  if (text.find("timed out") != std::string::npos || text.find("timeout") != std::string::npos)
    return BackendError::timeout();
  if (text.find("401") != std::string::npos || text.find("403") != std::string::npos)
    return BackendError::auth(std::move(text));
  return BackendError::transport(std::move(text));
}

} // namespace vandrel::ide::inline_completion
