// How far a perltidy profile (.perltidyrc) carries over to the native
// formatter: every option classified, the native settings it implies, and
// the Markdown report of both. Used by the compatibility batch mode and by
// the server when it adopts a workspace's profile. Pure functions without
// shared state: callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::ide::compat {

// One occurrence of an option in the profile. The fixed texts point into the
// classification table (static storage).
struct PerltidyCompatOption {
  std::string option;               // as written up to the first "=", dashes kept
  std::optional<std::string> value; // may be present and empty ("-l=")
  std::string_view classification;  // "supported", "approximated", "unsupported_safe", "external_only"
  std::optional<std::string_view> native_field; // only for "supported" options
  std::string_view note;

  bool operator==(const PerltidyCompatOption&) const = default;
};

// The native formatter settings the profile implies; an absent field means
// the profile gives nothing usable for it. Each list holds distinct names in
// order of first occurrence.
struct PerltidyNativeConfigSuggestion {
  std::string_view engine = "native";
  std::optional<std::uint32_t> maximum_line_length;
  std::optional<std::uint32_t> indent_columns;
  std::optional<bool> tabs;
  std::optional<bool> opening_brace_on_new_line;
  std::optional<bool> cuddled_else;
  std::optional<bool> space_after_keyword;
  std::optional<bool> add_trailing_commas;
  std::vector<std::string> invalid_values;        // line-length/indent options without a usable number
  std::vector<std::string> ignored_options;       // "unsupported_safe" names
  std::vector<std::string> approximated_presets;  // "approximated" names
  std::vector<std::string> external_only_options; // "external_only" names

  bool operator==(const PerltidyNativeConfigSuggestion&) const = default;
};

struct PerltidyCompatReport {
  PerltidyNativeConfigSuggestion suggestion;
  std::vector<PerltidyCompatOption> options; // profile order, duplicates included
  std::size_t total_options = 0;
  std::size_t supported = 0;
  std::size_t approximated = 0;
  std::size_t unsupported_safe = 0;
  std::size_t external_only = 0;
};

// Classifies every option of a profile text. Never fails: unknown options,
// stray words and malformed numbers become rows, list entries or nothing.
PerltidyCompatReport classify_perltidy_profile(std::string_view profile_text);

// The Markdown report; `profile_label` goes into the Profile line as is.
std::string render_perltidy_compat_markdown(std::string_view profile_label, const PerltidyCompatReport& report);

} // namespace vandrel::ide::compat
