// Prompt, body and event reading of the AI exchange. The body is the
// exchange's own JSON document, so it is built here; nlohmann's object keeps
// keys sorted, which is the order the service is sent.
#include "ide/inline/exchange.hpp"

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "base/white_space.hpp"

namespace vandrel::ide::inline_completion {

using nlohmann::json;

// Builds what one AI exchange sends and interprets what comes back. The cursor context becomes a
// system and a user text, which `request_body` wraps in the JSON shape chosen by `endpoint_style`.
// Separate checks cover the key's header form and the URLs it may go to. On the way back, each
// event is reduced to a text delta with a finished flag, and a failed call to an error kind. The
// functions share no state, so the order between them is the caller's to keep.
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

// The marker directly follows the prefix, with no space or line break added, so the model sees the
// exact column. With previous line `my $x;` and prefix `print `, the result is `my $x;`, a line
// break, then `print <CURSOR>`.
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
  // The two styles carry the same data under different keys: the token limit is
  // `max_output_tokens` here and `max_tokens` below, and the system text is a field here but a
  // message there.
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
  // The bytes are read as unsigned: where plain `char` is signed, UTF-8 bytes from 0x80 up would
  // be negative and count as control bytes.
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

} // namespace

std::optional<std::string> usable_key_prefix(const std::optional<std::string>& prefix) {
  if (!prefix) return std::nullopt;
  // Trimming comes before the control-byte test, so a line break at the end of the prefix is
  // dropped, while one in its middle rejects the prefix.
  const std::string_view trimmed = base::trim(*prefix, base::unicode_white_space);
  if (trimmed.empty() || has_control_byte(trimmed)) return std::nullopt;
  return std::string(trimmed);
}

// Only the prefix is checked here; the key is copied as it is, and `key_has_control_bytes` is the
// separate test for it.
std::string key_header_value(const std::optional<std::string>& prefix, std::string_view key) {
  if (auto usable = usable_key_prefix(prefix)) return *usable + " " + std::string(key);
  return std::string(key);
}

bool key_has_control_bytes(std::string_view key) { return has_control_byte(key); }

std::optional<EventDelta> read_event_delta(std::string_view data) {
  // With exceptions turned off, malformed data such as `[DONE]` yields a discarded value instead
  // of throwing.
  const json value = json::parse(data, nullptr, false);
  if (value.is_discarded()) return std::nullopt;

  // This pointer and `type` below point into `value`, so they must not outlive it.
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
  // The chat form wins; the top-level `delta` string is read only when no choice gave text.
  if (!text && type && *type == "response.output_text.delta") {
    auto delta = value.find("delta");
    if (delta != value.end() && delta->is_string()) text = delta->get<std::string>();
  }
  // An event without text ends here even if it has a finish reason, so `done` is reported only
  // together with text. An empty string still counts as text.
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

BackendError classify_call_failure(std::string text, int status) {
  // The words are matched in lower case only and tested before the status, so a 401 whose text
  // contains "timeout" becomes a time-out, and its text is dropped.
  if (text.find("timed out") != std::string::npos || text.find("timeout") != std::string::npos)
    return BackendError::timeout();
  // A refused key shows in the status alone: "401" inside another text (a
  // port, an address) is no refusal.
  if (status == 401 || status == 403) return BackendError::auth(std::move(text));
  return BackendError::transport(std::move(text));
}

namespace {

bool is_decimal_octet(std::string_view s) {
  // Three digits at most keep `v` at 999 or below, so it cannot overflow; 256 to 999 then fail the
  // last test.
  if (s.empty() || s.size() > 3) return false;
  int v = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  return v <= 255;
}

// Takes the host without port, IPv6 still in brackets. Names are not resolved, so `localhost`
// fails at its first part.
bool is_loopback_host(std::string_view host) {
  if (host == "[::1]" || host == "[0:0:0:0:0:0:0:1]") return true;
  std::size_t parts = 0;
  std::string_view rest = host;
  std::string_view first;
  while (true) {
    const std::size_t dot = rest.find('.');
    const std::string_view part = rest.substr(0, dot);
    if (!is_decimal_octet(part)) return false;
    if (parts++ == 0) first = part;
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return parts == 4 && first == "127";
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `head` must be in lower case, since only `s` is folded.
bool starts_with_nocase(std::string_view s, std::string_view head) {
  if (s.size() < head.size()) return false;
  for (std::size_t i = 0; i < head.size(); ++i)
    if (lower(s[i]) != head[i]) return false;
  return true;
}

} // namespace

bool key_may_travel_to(std::string_view url) {
  if (starts_with_nocase(url, "https://")) return true;
  if (!starts_with_nocase(url, "http://")) return false;
  std::string_view authority = url.substr(7);
  // The authority is cut off before the search for `@`, so an `@` in the path or query cannot be
  // taken for the end of the user part.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  // An IPv6 host contains colons itself, so it ends at its bracket; cutting at the first colon
  // would reduce `[::1]:8080` to `[`.
  if (host.starts_with("[")) {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    host = host.substr(0, close + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  return is_loopback_host(host);
}

} // namespace vandrel::ide::inline_completion
