// URI syntax check (RFC 3986, ASCII only) and the placeholder chain used when
// a location's URI text does not parse.
#include "base/wire_location.hpp"

#include "base/text.hpp"

#include <utility>

namespace vandrel::base {

namespace {

// Checks a URI by cutting it into scheme, fragment, query, authority and path, and testing each
// piece against its own set of allowed bytes. The small character predicates build on one another
// and are passed to all_chars, which handles escapes for them. Conversion of a location runs its
// URI through that check and swaps in the placeholder on failure. The functions share no state and
// work on views until the final string is returned.
bool is_unreserved(char c) {
  return is_ascii_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool is_sub_delim(char c) {
  switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}

// Every byte is allowed by `ok` or starts a well-formed "%XX" escape.
template <class Pred>
bool all_chars(std::string_view s, Pred ok) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      // Both digits must lie inside this piece, so "%4" fails and "%41" passes. As pieces are cut
      // first, an escape cannot straddle a delimiter.
      if (i + 2 >= s.size() || !is_ascii_hex_digit(s[i + 1]) || !is_ascii_hex_digit(s[i + 2])) return false;
      i += 2;
    } else if (!ok(s[i])) {
      return false;
    }
  }
  return true;
}

bool is_pchar(char c) { return is_unreserved(c) || is_sub_delim(c) || c == ':' || c == '@'; }
bool is_path_char(char c) { return is_pchar(c) || c == '/'; }
bool is_query_char(char c) { return is_pchar(c) || c == '/' || c == '?'; }

bool valid_ip_literal(std::string_view s) {
  if (s.empty()) return false;
  if (s[0] == 'v' || s[0] == 'V') { // IPvFuture: "v" 1*HEXDIG "." 1*(unreserved / sub-delims / ":")
    std::size_t i = 1;
    while (i < s.size() && is_ascii_hex_digit(s[i])) ++i;
    // Needs at least one hex digit, the dot, and something after it: "v1.a" passes, while "v.a"
    // and "v1." fail.
    if (i == 1 || i >= s.size() || s[i] != '.' || i + 1 == s.size()) return false;
    for (++i; i < s.size(); ++i)
      if (!is_unreserved(s[i]) && !is_sub_delim(s[i]) && s[i] != ':') return false;
    return true;
  }
  // IPv6 (with an optional dotted IPv4 tail), checked for its alphabet only.
  bool colon = false;
  for (const char c : s) {
    if (c == ':') colon = true;
    else if (!is_ascii_hex_digit(c) && c != '.') return false;
  }
  return colon;
}

bool valid_authority(std::string_view a) {
  // Cuts at the first '@'; a second one stays in the host, whose character set refuses it.
  const std::size_t at = a.find('@');
  if (at != std::string_view::npos) {
    const auto userinfo = a.substr(0, at);
    if (!all_chars(userinfo, [](char c) { return is_unreserved(c) || is_sub_delim(c) || c == ':'; }))
      return false;
    a.remove_prefix(at + 1);
  }
  std::string_view port;
  if (!a.empty() && a[0] == '[') {
    const std::size_t close = a.find(']');
    if (close == std::string_view::npos || !valid_ip_literal(a.substr(1, close - 1))) return false;
    const auto rest = a.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return false;
      port = rest.substr(1);
    }
  } else {
    // Splitting at the last colon leaves any earlier one in the host, where it is refused:
    // "a:b:80" gives host "a:b" and fails. An empty port, as in "host:", is accepted.
    const std::size_t colon = a.rfind(':');
    std::string_view host = a;
    if (colon != std::string_view::npos) {
      host = a.substr(0, colon);
      port = a.substr(colon + 1);
    }
    if (!all_chars(host, [](char c) { return is_unreserved(c) || is_sub_delim(c); })) return false;
  }
  for (const char c : port)
    if (!is_ascii_digit(c)) return false;
  return true;
}

} // namespace

bool is_valid_uri(std::string_view text) {
  if (text.empty() || !is_ascii_alpha(text[0])) return false;
  std::size_t i = 1;
  while (i < text.size() &&
         (is_ascii_alnum(text[i]) || text[i] == '+' || text[i] == '-' || text[i] == '.'))
    ++i;
  if (i == text.size() || text[i] != ':') return false;
  std::string_view rest = text.substr(i + 1);

  // The fragment goes first because it may itself contain '?'; in "a:b#c?d" there is no query. A
  // second '#' fails, since is_query_char does not admit it.
  const std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    if (!all_chars(rest.substr(hash + 1), is_query_char)) return false;
    rest = rest.substr(0, hash);
  }
  const std::size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    if (!all_chars(rest.substr(question + 1), is_query_char)) return false;
    rest = rest.substr(0, question);
  }
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    if (!valid_authority(rest.substr(0, slash))) return false;
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  }
  return all_chars(rest, is_path_char);
}

std::string protocol_location_uri(std::string uri) {
  if (is_valid_uri(uri)) return uri;
  return std::string(kUnknownLocationUri);
}

WireLocation to_protocol_location(WireLocation location) {
  location.uri = protocol_location_uri(std::move(location.uri));
  return location;
}

} // namespace vandrel::base
