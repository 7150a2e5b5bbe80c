// Template-like document test by file extension and language identifier.
#include "documents/template_uri.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace vandrel::documents {
namespace {

// Folds only A to Z, so bytes outside ASCII must match exactly. The size check comes first because
// std::equal reads as many bytes of `b` as `a` has.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto low = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
           return low(x) == low(y);
         });
}

} // namespace

bool is_embedded_template_uri(std::string_view uri) {
  // With no "?" or "#" the search gives npos, which std::min turns into the full length. Cutting
  // before the slash search keeps "a.tt?x=/b.pl" judged as "a.tt".
  uri = uri.substr(0, std::min(uri.find_first_of("?#"), uri.size()));
  if (const auto slash = uri.find_last_of("/\\"); slash != std::string_view::npos) uri.remove_prefix(slash + 1);
  const auto dot = uri.rfind('.');
  // Rejects names with no dot, only a leading one (".ep") or a trailing one ("page.");
  // "page.html.ep" passes with "ep".
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == uri.size()) return false;
  const std::string_view ext = uri.substr(dot + 1);
  constexpr std::array<std::string_view, 4> kTemplates{"ep", "tt", "tt2", "mason"};
  return std::any_of(kTemplates.begin(), kTemplates.end(), [&](std::string_view t) { return iequals(ext, t); });
}

bool is_perl_language_id(std::string_view language_id) {
  constexpr std::array<std::string_view, 5> kPerl{"perl", "perl5", "mojolicious", "perl-cpanfile", "embedded-perl"};
  return std::any_of(kPerl.begin(), kPerl.end(), [&](std::string_view p) { return iequals(language_id, p); });
}

} // namespace vandrel::documents
