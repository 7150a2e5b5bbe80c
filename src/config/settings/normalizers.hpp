// Turning settings texts into values: critic engine and profile names,
// formatter modes, string lists and the AI key header and prefix. The editor
// settings and the project file share them, so one value written in either
// place ends up identical.
// Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::config {

enum class CriticEngine : std::uint8_t { External, Native };
enum class FormatterMode : std::uint8_t { Native, Compat, External, Off };

// "perlcritic", "external", "legacy" -> External; "native" -> Native
// (trimmed, ASCII case ignored).
std::optional<CriticEngine> parse_critic_engine(std::string_view text);
// "strict" or "recommended" (trimmed, ASCII case ignored), canonical lower case.
std::optional<std::string> parse_native_critic_profile(std::string_view text);
// Trimmed, ASCII lower-cased, `_` read as `-`; see the table in the .cpp.
std::optional<FormatterMode> parse_formatter_mode(std::string_view text);

// Trimmed texts, empty ones and repeats dropped, first occurrences in order.
std::vector<std::string> normalize_string_list(std::span<const std::string> list);

// A trimmed HTTP header token, letter case kept; none when empty or when a
// byte is not a token character.
std::optional<std::string> normalize_ai_api_key_header(std::string_view text);

// What a prefix text does to the optional `api_key_prefix`.
struct AiKeyPrefixUpdate {
  enum class Kind : std::uint8_t { Clear, Set, Ignore };
  Kind kind = Kind::Ignore;
  std::string value; // when Set
};
// Trimmed: empty clears the prefix, a control byte (below 0x20, or 0x7F)
// leaves it alone, anything else sets it.
AiKeyPrefixUpdate normalize_ai_api_key_prefix(std::string_view text);

// Text forms used in configuration answers and reports.
std::string_view formatter_mode_name(FormatterMode mode);
std::string_view critic_engine_name(CriticEngine engine);
// "strict" when `strict` is set, otherwise "recommended".
std::string_view native_critic_profile_name(bool strict);

} // namespace vandrel::config
