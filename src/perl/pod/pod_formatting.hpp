// POD formatting codes (B<>, C<>, E<>, L<> ...) rendered as Markdown-flavoured
// plain text: codes keep only their text, entities become characters and links
// become Markdown links. Pure functions; any thread may call them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vandrel::perl {

// Codes nested deeper than this stay as written.
inline constexpr std::size_t kPodFormattingDepthLimit = 100;

// Renders the formatting codes of `text`. Callers pass depth 0; the function
// recurses into code contents with depth + 1 and returns its input unchanged
// at the depth limit. Unclosed codes take the rest of the text as content.
std::string strip_pod_formatting_depth(std::string_view text, std::size_t depth);

// Backslash before each "[", "]" and backslash, so the text can sit between
// the brackets of a Markdown link.
std::string escape_markdown_link_text(std::string_view text);

// Percent-encodes every byte except ASCII letters, digits and "-./:_~", for
// the target of a `perl-module://` link.
std::string encode_pod_link_target(std::string_view text);

} // namespace vandrel::perl
