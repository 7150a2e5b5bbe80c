// Validation and the URI form of documentation targets.
#include "ide/perldoc/documentation_target.hpp"

#include "base/percent_encoding.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "base/white_space.hpp"

namespace vandrel::ide::perldoc {

namespace {

bool doc_target_valid_module(std::string_view module) {
  if (module.empty() || base::contains_unicode_white_space(module)) return false;
  std::size_t at = 0;
  for (;;) {
    const auto sep = module.find("::", at);
    const std::string_view segment = module.substr(at, sep == std::string_view::npos ? module.size() - at : sep - at);
    // An empty segment means a leading, trailing or doubled separator. For `Foo::` the second pass
    // starts at 5, the end of the text, and is refused here.
    if (segment.empty()) return false;
    for (std::size_t i = 0; i < segment.size(); ++i) {
      const char c = segment[i];
      const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
      // A digit may not start a segment: `Digest::MD5` passes and `Digest::5MD` does not.
      if (!(letter || (i > 0 && c >= '0' && c <= '9'))) return false;
    }
    if (sep == std::string_view::npos) return true;
    at = sep + 2;
  }
}

// Inner spaces are allowed, outer ones are not. Allowing another character here means perldoc_uri
// must encode it too if it has a meaning in a URI.
bool doc_target_valid_section(std::string_view section) {
  if (section.empty() || section.front() == ' ' || section.back() == ' ') return false;
  for (char c : section) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

} // namespace

std::optional<PerlDocumentationTarget> PerlDocumentationTarget::with_section(std::string_view module,
                                                                             std::optional<std::string_view> section) {
  const std::string_view trimmed = base::trim(module, base::unicode_white_space);
  if (!doc_target_valid_module(trimmed)) return std::nullopt;
  if (section && !doc_target_valid_section(*section)) return std::nullopt;
  return PerlDocumentationTarget(std::string(trimmed), section ? std::optional<std::string>(*section) : std::nullopt);
}

std::optional<PerlDocumentationTarget> PerlDocumentationTarget::from_perldoc_uri(std::string_view uri) {
  constexpr std::string_view kScheme = "perldoc://";
  if (uri.size() < kScheme.size() || uri.substr(0, kScheme.size()) != kScheme) return std::nullopt;
  // Checked on the whole URI, since with_section would otherwise trim white space around the
  // module and accept it.
  if (base::contains_unicode_white_space(uri)) return std::nullopt;
  const std::string_view rest = uri.substr(kScheme.size());
  const auto hash = rest.find('#');
  if (hash == std::string_view::npos) return with_section(rest, std::nullopt);
  const std::string_view encoded = rest.substr(hash + 1);
  // A "#" with nothing after it is malformed; it does not mean the whole page.
  if (encoded.empty()) return std::nullopt;
  std::string section;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '%') {
      section += encoded[i];
      continue;
    }
    // Both hex digits must be present, so a section ending in `%2` is refused.
    if (i + 2 >= encoded.size()) return std::nullopt;
    const int hi = base::hex_digit_value(encoded[i + 1]), lo = base::hex_digit_value(encoded[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // A byte of 128 or more stands for a Latin-1 character, which no
    // section may hold.
    const int byte = hi * 16 + lo;
    if (byte >= 128) return std::nullopt;
    section += static_cast<char>(byte);
    // Skips the two digits, and the loop's own step passes the "%". For `%20` the byte is 2 * 16 +
    // 0 = 32, a space.
    i += 2;
  }
  // The decoded text is what gets validated, so `%2F` becomes "/" and is refused like a literal
  // one.
  return with_section(rest.substr(0, hash), std::string_view(section));
}

std::string PerlDocumentationTarget::perldoc_uri() const {
  std::string uri = "perldoc://" + module_;
  if (section_) {
    uri += '#';
    for (char c : *section_) {
      if (c == ' ') uri += "%20";
      else uri += c;
    }
  }
  return uri;
}

} // namespace vandrel::ide::perldoc
