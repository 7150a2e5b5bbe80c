// URI repair: paths become `file` URIs, loose URIs get their stray
// characters percent-encoded, and what still fails gets the fallback.
#include "config/folders/uri_parse.hpp"

#include "base/percent_encoding.hpp"
#include "base/text.hpp"
#include "base/uri.hpp"
#include "config/settings/normalizers.hpp"

#include <array>
#include <cstdint>
#include <limits>

namespace vandrel::config {
namespace {

using base::is_ascii_alnum;
using base::is_ascii_alpha;
using base::is_ascii_hex_digit;

// unreserved, sub-delims, ":", "@", "/", "?"
bool is_uri_char(char c) {
  // '%', '#' and the brackets are left out on purpose: both callers handle them separately,
  // because their validity depends on position.
  if (is_ascii_alnum(c)) return true;
  constexpr std::string_view kAllowed = "-._~!$&'()*+,;=:@/?";
  return kAllowed.find(c) != std::string_view::npos;
}

// Length of the scheme and its colon, or 0.
std::size_t scheme_length(std::string_view t) {
  if (t.empty() || !is_ascii_alpha(t[0])) return 0;
  std::size_t i = 1;
  while (i < t.size() && (is_ascii_alnum(t[i]) || t[i] == '+' || t[i] == '-' || t[i] == '.')) ++i;
  return (i < t.size() && t[i] == ':') ? i + 1 : 0;
}

std::string serialize_file_url(const base::FileUrl& url) { return "file://" + url.host + url.path; }

// The URL Standard's reading of a loose URI: the scheme lower-cased, bytes
// a URI cannot hold percent-encoded, escapes already present kept.
std::string encode_loose(std::string_view t, std::size_t scheme_len) {
  std::string out;
  for (std::size_t i = 0; i < scheme_len; ++i) {
    const char c = t[i];
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  bool in_fragment = false;
  for (std::size_t i = scheme_len; i < t.size(); ++i) {
    const auto b = static_cast<unsigned char>(t[i]);
    const char c = t[i];
    // Only the first '#' opens the fragment; later ones fall through and are escaped, because
    // is_valid_uri accepts just one.
    if (c == '#' && !in_fragment) {
      in_fragment = true;
      out += c;
      continue;
    }
    if (c == '%' || c == '[' || c == ']' || (is_uri_char(c) && b < 0x7F)) {
      out += c;
      continue;
    }
    base::append_percent_escape(out, b);
  }
  return out;
}

} // namespace

bool is_valid_uri(std::string_view t) {
  const std::size_t scheme = scheme_length(t);
  if (scheme == 0) return false;
  std::string_view rest = t.substr(scheme);
  // Brackets may only enclose an IP literal host right after "//".
  std::size_t authority_end = 0;
  // For "//[::1]/x" the authority ends at index 7, so the brackets at 2 and 6 are accepted and one
  // in the path is not. Without "//" the end stays 0 and every bracket is refused.
  if (rest.starts_with("//")) {
    authority_end = rest.find_first_of("/?#", 2);
    if (authority_end == std::string_view::npos) authority_end = rest.size();
  }
  bool in_fragment = false;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '%') {
      if (i + 2 >= rest.size()) return false;
      if (!is_ascii_hex_digit(rest[i + 1]) || !is_ascii_hex_digit(rest[i + 2])) return false;
      i += 2;
      continue;
    }
    if (c == '#') {
      if (in_fragment) return false;
      in_fragment = true;
      continue;
    }
    if (c == '[' || c == ']') {
      if (i >= authority_end) return false;
      continue;
    }
    if (!is_uri_char(c)) return false;
  }
  return true;
}

std::string fallback_uri() {
  constexpr std::array<std::string_view, 4> kFixed{"file:///unknown", "file:///", "about:blank", "urn:vandrel:unknown"};
  // The first entry passes the check, so it is the result; the order of the list decides.
  for (auto candidate : kFixed) {
    if (is_valid_uri(candidate)) return std::string(candidate);
  }
  for (std::uint64_t n = 0;; ++n) {
    std::string candidate = "http://127.0.0.1/" + std::to_string(n);
    if (is_valid_uri(candidate) || n == std::numeric_limits<std::uint64_t>::max()) return candidate;
  }
}

std::string parse_uri(std::string_view text) {
  // U+FEFF is not in the White_Space list, so the trim below would leave a leading byte order mark
  // in place.
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  while (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  const std::string_view t = base::trim(text, base::unicode_white_space);
  if (t.empty()) return fallback_uri();

  // A path that cannot be converted ends at the fallback, since text starting with '/' has no
  // scheme for the later steps.
  if (t.front() == '/') {
    if (auto url = base::absolute_path_to_file_url(std::filesystem::path(std::string(t))); url && is_valid_uri(*url)) {
      return *url;
    }
  }
  if (t.size() >= 3 && is_ascii_alpha(t[0]) && t[1] == ':' && (t[2] == '\\' || t[2] == '/')) {
    std::string slashed(t);
    for (char& c : slashed) {
      if (c == '\\') c = '/';
    }
    if (auto url = base::parse_file_url("file:///" + slashed)) {
      std::string s = serialize_file_url(*url);
      if (is_valid_uri(s)) return s;
    }
  }
  // Text that is already valid is returned as written, apart from the trimming; even the case of
  // its scheme is kept.
  if (is_valid_uri(t)) return std::string(t);

  const std::size_t scheme = scheme_length(t);
  if (scheme != 0) {
    std::string s;
    if (auto url = base::parse_file_url(t)) s = serialize_file_url(*url);
    else s = encode_loose(t, scheme);
    if (is_valid_uri(s)) return s;
  }
  return fallback_uri();
}

} // namespace vandrel::config
