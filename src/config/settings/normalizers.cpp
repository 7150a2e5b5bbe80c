// Normalisers shared by the settings reader and the project-file applier.
#include "config/settings/normalizers.hpp"

#include "base/text.hpp"

#include <algorithm>

namespace vandrel::config {
namespace {

// Turns free-form setting texts into canonical values, and values back into names. The parsers
// trim Unicode white space first, then match or check the rest; an unusable text gives an empty
// optional or, for the key prefix, a kind that tells the caller to leave the setting alone. No
// state is kept between calls, so they may come in any order.
bool is_header_token_byte(unsigned char b) {
  if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9')) return true;
  constexpr std::string_view kPunct = "!#$%&'*+-.^_`|~";
  return kPunct.find(static_cast<char>(b)) != std::string_view::npos;
}

} // namespace

std::optional<CriticEngine> parse_critic_engine(std::string_view text) {
  const std::string t = base::ascii_lower(base::trim(text, base::unicode_white_space));
  if (t == "perlcritic" || t == "external" || t == "legacy") return CriticEngine::External;
  if (t == "native") return CriticEngine::Native;
  return std::nullopt;
}

std::optional<std::string> parse_native_critic_profile(std::string_view text) {
  const std::string t = base::ascii_lower(base::trim(text, base::unicode_white_space));
  if (t == "strict" || t == "recommended") return t;
  return std::nullopt;
}

std::optional<FormatterMode> parse_formatter_mode(std::string_view text) {
  std::string t = base::ascii_lower(base::trim(text, base::unicode_white_space));
  if (t.empty()) return std::nullopt;
  // Runs after lower-casing, so the table below needs one spelling per name: " External_Perltidy "
  // becomes "external-perltidy" and gives External.
  std::replace(t.begin(), t.end(), '_', '-');
  if (t == "native") return FormatterMode::Native;
  if (t == "compat" || t == "perltidy-compat") return FormatterMode::Compat;
  if (t == "perltidy" || t == "external-legacy" || t == "external-perltidy") return FormatterMode::External;
  if (t == "off" || t == "none" || t == "disabled") return FormatterMode::Off;
  return std::nullopt;
}

std::vector<std::string> normalize_string_list(std::span<const std::string> list) {
  std::vector<std::string> out;
  for (const auto& item : list) {
    const std::string_view t = base::trim(item, base::unicode_white_space);
    // Repeats are found by exact, case-sensitive text after trimming, so " a", "a", "A" gives "a",
    // "A".
    if (t.empty() || std::find(out.begin(), out.end(), t) != out.end()) continue;
    out.emplace_back(t);
  }
  return out;
}

std::optional<std::string> normalize_ai_api_key_header(std::string_view text) {
  const std::string_view t = base::trim(text, base::unicode_white_space);
  if (t.empty()) return std::nullopt;
  for (char c : t) {
    // One bad byte rejects the whole text: inner spaces and bytes from 0x80 up fail, so "X Key"
    // gives none.
    if (!is_header_token_byte(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return std::string(t);
}

AiKeyPrefixUpdate normalize_ai_api_key_prefix(std::string_view text) {
  const std::string_view t = base::trim(text, base::unicode_white_space);
  if (t.empty()) return {AiKeyPrefixUpdate::Kind::Clear, {}};
  for (char c : t) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would count
    // as control bytes.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return {AiKeyPrefixUpdate::Kind::Ignore, {}};
  }
  return {AiKeyPrefixUpdate::Kind::Set, std::string(t)};
}

std::string_view formatter_mode_name(FormatterMode mode) {
  switch (mode) {
  case FormatterMode::Native: return "native";
  case FormatterMode::Compat: return "compat";
  case FormatterMode::External: return "external-perltidy";
  case FormatterMode::Off: return "off";
  }
  // Reached only for a value outside the enumerators; the switch has no default, so compilers can
  // warn about an unhandled new mode.
  return "native";
}

std::string_view critic_engine_name(CriticEngine engine) {
  return engine == CriticEngine::External ? "external" : "native";
}

std::string_view native_critic_profile_name(bool strict) { return strict ? "strict" : "recommended"; }

} // namespace vandrel::config
