// Turning any text a client or a tool wrote (a URI, an absolute path, a
// Windows drive path) into a valid protocol URI, with a fixed last resort,
// so an answer never carries an invalid location. Pure functions.
#pragma once

#include <string>
#include <string_view>

namespace vandrel::config {

// Never fails: "file:///unknown" when nothing sensible can be made of it.
std::string parse_uri(std::string_view text);

// The last-resort URI ("file:///unknown").
std::string fallback_uri();

// An absolute URI by RFC 3986: a scheme, then only allowed characters and
// well-formed percent escapes, one fragment at most, brackets only around
// the host. Relative references are not accepted.
bool is_valid_uri(std::string_view text);

} // namespace vandrel::config
