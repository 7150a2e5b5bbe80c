// The pure parts of one AI completion exchange: the prompt built from the
// cursor context, the request body in either endpoint style, the key
// header, the reading of one event's text delta, and the classification of
// a failed call. No I/O here; the provider strings them together.
#pragma once

#include "ide/inline/backend.hpp"
#include "ide/inline/inline_context.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel::ide::inline_completion {

inline constexpr std::string_view kSystemPrompt =
    "You are a Perl code completion assistant. Complete the code at the cursor position. Return ONLY the "
    "completion text, no explanation, no markdown.";
inline constexpr std::string_view kCursorMarker = "<CURSOR>";
inline constexpr std::string_view kUnsupportedKeyText = "AI API key contains unsupported HTTP header characters";

// The fixed instructions plus the package, subroutine and imported modules.
std::string system_text(const PreparedInlineCompletionContext& context);
// The previous line, the line prefix and the cursor marker; nothing after
// the cursor is sent.
std::string user_text(const PreparedInlineCompletionContext& context);

enum class EndpointStyle : std::uint8_t { ChatCompletions, Responses };
// Responses style for a URL holding "/responses" anywhere (case-sensitive).
EndpointStyle endpoint_style(std::string_view endpoint);

// The JSON body, keys in sorted order, two-space indentation.
std::string request_body(EndpointStyle style, std::string_view model, std::uint32_t max_output_tokens,
                         std::string_view system, std::string_view user);

// A prefix trimmed of white space when it is non-empty and free of control
// bytes; none otherwise (the key is then sent bare).
std::optional<std::string> usable_key_prefix(const std::optional<std::string>& prefix);
// "{prefix} {key}", or the key alone.
std::string key_header_value(const std::optional<std::string>& prefix, std::string_view key);
// A byte below 0x20 or 0x7F cannot go into a header.
bool key_has_control_bytes(std::string_view key);

// What one event's data contributes: the text delta and whether the
// service marked the completion finished ("stop" or "length"). None for
// data that is not JSON or carries no text delta.
struct EventDelta {
  std::string text;
  bool done = false;
};
std::optional<EventDelta> read_event_delta(std::string_view data);

// A failed HTTP call by its text and the status that refused it (0: none):
// time-out words first, then a refused key (status 401 or 403), else a
// transport failure.
BackendError classify_call_failure(std::string text, int status = 0);

// Whether the key may be sent to `url`: over https, or over http only to a
// loopback address (127.0.0.0/8, ::1). Clear text to any other host would
// show the key to everyone on the way.
bool key_may_travel_to(std::string_view url);

} // namespace vandrel::ide::inline_completion
