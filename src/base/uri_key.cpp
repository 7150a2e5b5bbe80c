// URL serialisation for keys and the key rules themselves. `file` URLs go
// through the reader of uri.hpp; other schemes get the small part of the URL
// Standard that editors' document URIs need (special-scheme hosts and ports,
// opaque paths such as "untitled:Untitled-1", queries and fragments).
#include "base/uri_key.hpp"

#include "base/percent_encoding.hpp"
#include "base/text.hpp"
#include "base/uri.hpp"
#include "base/white_space.hpp"

#include <algorithm>
#include <system_error>

namespace vandrel::base {
namespace {

// The sets below build on this one, each adding bytes for its part of the URL. `%` is in none of
// them, so existing escapes are not escaped twice.
bool c0_set(unsigned char b) { return b < 0x20 || b > 0x7E; }
bool fragment_set(unsigned char b) { return c0_set(b) || b == ' ' || b == '"' || b == '<' || b == '>' || b == '`'; }
bool query_set(unsigned char b) { return c0_set(b) || b == ' ' || b == '"' || b == '#' || b == '<' || b == '>'; }
bool special_query_set(unsigned char b) { return query_set(b) || b == '\''; }
bool path_set(unsigned char b) { return query_set(b) || b == '?' || b == '`' || b == '{' || b == '}'; }

// Expects a lower-cased scheme. "file" is left out because parse_url handles it in a branch of its
// own.
bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}
std::string_view default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  if (scheme == "ftp") return "21";
  // An empty result matches no port, since special_authority compares it with at least one digit.
  return {};
}

// The authority of a special scheme: user info kept, host lower-cased, the
// default port dropped. None for an empty host or a bad port.
std::optional<std::string> special_authority(std::string_view auth, std::string_view scheme) {
  std::string out;
  // The last "@" ends the user info, so an earlier one belongs to it: in "a@b@host" the host is
  // "host".
  if (const auto at = auth.rfind('@'); at != std::string_view::npos) {
    out += percent_encode(auth.substr(0, at + 1), c0_set);
    auth.remove_prefix(at + 1);
  }
  std::string_view host = auth;
  std::string_view port;
  const auto colon = auth.rfind(':');
  // A colon with "]" somewhere after it lies inside an IPv6 address, so "[::1]" has no port while
  // "[::1]:80" has port 80.
  if (colon != std::string_view::npos && auth.find(']', colon) == std::string_view::npos) {
    host = auth.substr(0, colon);
    port = auth.substr(colon + 1);
  }
  if (host.empty()) return std::nullopt;
  for (char c : host) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || c == '#' || c == '<' || c == '>' || c == '?' || c == '^' || c == '|' || c == '\\') {
      return std::nullopt;
    }
  }
  // Unlike parse_host, this does not rewrite IP addresses: "127.1" stays as written.
  out += ascii_lower(host);
  if (!port.empty()) {
    if (!std::all_of(port.begin(), port.end(), is_ascii_digit)) return std::nullopt;
    std::size_t first = port.find_first_not_of('0');
    const std::string_view digits = first == std::string_view::npos ? std::string_view("0") : port.substr(first);
    // The length test comes first, so std::stoul sees at most five digits and cannot go out of
    // range.
    if (digits.size() > 5 || std::stoul(std::string(digits)) > 65535) return std::nullopt;
    if (digits != default_port(scheme)) {
      out += ':';
      out += digits;
    }
  }
  return out;
}

bool is_loopback(std::string_view host) {
  return host == "localhost" || host == "127.0.0.1" || host == "::1" || host == "[::1]";
}

} // namespace

std::string ParsedUrl::serialize() const {
  std::string out = scheme + ":";
  if (host) out += "//" + *host;
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::optional<ParsedUrl> parse_url(std::string_view text) {
  const auto read = read_url_input(text);
  if (!read) return std::nullopt;
  ParsedUrl url;
  url.scheme = ascii_lower(read->scheme());
  std::string_view rest = read->rest();
  const bool special = is_special(url.scheme) || url.scheme == "file";
  // The fragment is cut off before the query is looked for, so a "?" after the "#" stays in the
  // fragment.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = percent_encode(rest.substr(hash + 1), fragment_set);
    rest = rest.substr(0, hash);
  }
  if (const auto q = rest.find('?'); q != std::string_view::npos) {
    url.query = percent_encode(rest.substr(q + 1), special ? special_query_set : query_set);
    rest = rest.substr(0, q);
  }

  if (url.scheme == "file") {
    // The query and fragment are already stored in `url`, so the file reader gets just the host
    // and path.
    auto file = parse_file_url(std::string("file:") + std::string(rest));
    if (!file) return std::nullopt;
    url.host = std::move(file->host);
    url.path = std::move(file->path);
    return url;
  }
  if (is_special(url.scheme)) {
    std::size_t skip = 0;
    while (skip < rest.size() && (rest[skip] == '/' || rest[skip] == '\\')) ++skip;
    rest.remove_prefix(skip);
    const std::size_t end = std::min(rest.find_first_of("/\\"), rest.size());
    auto auth = special_authority(rest.substr(0, end), url.scheme);
    if (!auth) return std::nullopt;
    url.host = std::move(*auth);
    url.path = serialize_url_path(rest.substr(end), true, path_set, false);
    if (url.path.empty()) url.path = "/";
    return url;
  }
  if (rest.size() >= 2 && rest[0] == '/' && rest[1] == '/') {
    rest.remove_prefix(2);
    const std::size_t end = std::min(rest.find('/'), rest.size());
    // For other schemes the host keeps its case and is not checked, and a backslash does not end
    // it.
    url.host = percent_encode(rest.substr(0, end), c0_set);
    url.path = end < rest.size() ? serialize_url_path(rest.substr(end), false, path_set, false) : std::string();
  } else if (!rest.empty() && rest[0] == '/') {
    url.path = serialize_url_path(rest, false, path_set, false);
  } else {
    // An opaque path is not split into segments, so dots and spaces stay: "untitled:a/../b c" is
    // unchanged.
    url.path = percent_encode(rest, c0_set);
  }
  return url;
}

std::string uri_key(std::string_view text) {
  const std::string_view t = trim(text, unicode_white_space);
  if (t.empty()) return {};
  if (auto legacy = normalize_legacy_windows_uri(t)) return std::move(*legacy);
  auto url = parse_url(t);
  if (!url) return std::string(t);
  // The host becomes empty rather than none, so serialize() still writes the "//" that the prefix
  // test below looks for.
  if (url->scheme == "file" && url->host && is_loopback(*url->host)) url->host = std::string();
  std::string s = url->serialize();
  if (s.size() >= 10 && s.starts_with("file:///") && (s[9] == ':' || s[9] == '|') && is_ascii_alpha(s[8])) {
    s = std::string("file:///") + ascii_lower(s[8]) + ":" + s.substr(10);
  }
  return s;
}

Result<std::string, std::string> fs_path_to_uri(const std::filesystem::path& path) {
  std::filesystem::path abs = path;
  if (path.native().empty() || path.native().front() != '/') {
    std::error_code ec;
    // The error_code overload reports failure through `ec` instead of throwing, for instance when
    // the current directory has been deleted.
    const auto cwd = std::filesystem::current_path(ec);
    if (ec) return Err(std::string("Failed to get current directory: ") + ec.message());
    // An empty path ends up as the current directory itself.
    abs = cwd / path;
  }
  if (auto uri = absolute_path_to_file_url(abs)) return std::move(*uri);
  return Err(std::string("Failed to convert path to URI: ") + path.string());
}

std::string normalize_uri(std::string_view text) {
  const std::string_view t = trim(text, unicode_white_space);
  if (t.empty()) return {};
  // Runs before the plain-path test, so "/C:/x" and "//server/share" are repaired rather than
  // taken as local paths.
  if (auto legacy = normalize_legacy_windows_uri(t)) return std::move(*legacy);
  if (t.front() == '/') {
    if (auto uri = fs_path_to_uri(std::filesystem::path(std::string(t)))) return std::move(*uri);
  }
  if (auto url = parse_url(t)) {
    if (url->scheme == "file" && url->host && is_loopback(*url->host)) return uri_key(t);
    return url->serialize();
  }
  // Text that is no URL, such as "src/a.cpp", is taken as a path relative to the current
  // directory.
  if (auto uri = fs_path_to_uri(std::filesystem::path(std::string(t)))) return std::move(*uri);
  if (t.starts_with("file://")) {
    if (auto path = uri_to_fs_path(t)) {
      if (auto uri = fs_path_to_uri(*path)) return std::move(*uri);
    }
  }
  return std::string(t);
}

std::optional<std::filesystem::path> source_path_from_uri_or_path(std::string_view text) {
  const std::string_view t = trim(text, unicode_white_space);
  // A plain path is used literally: "%20" is not decoded, and "/C|/x" is not repaired as a drive
  // path.
  if (!t.empty() && t.front() == '/') return std::filesystem::path(std::string(t));
  return uri_to_fs_path(t);
}

std::vector<std::string> uri_key_variants(std::string_view text) {
  std::vector<std::string> out;
  const auto add = [&](std::string s) {
    // Skips repeats and keeps the first place of each form, so the order of the calls below
    // decides the order of the result.
    if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(std::move(s));
  };
  add(std::string(text));
  const std::string key = uri_key(text);
  add(key);
  add(normalize_uri(text));
  add(percent_decode(key));
  // Starts from the key rather than the text, so the path already has its drive letter lower-cased
  // and its loopback host dropped.
  if (auto path = uri_to_fs_path(key)) {
    add(path->string());
    if (auto uri = fs_path_to_uri(*path)) {
      // The key must be computed first, because the next line moves the string out of `uri`.
      add(uri_key(*uri));
      add(std::move(*uri));
    }
  }
  return out;
}

} // namespace vandrel::base
