// `PragmaState`: the compile-time pragmas in force at one point of a Perl file
// (strictness, warnings, features, builtin imports, utf8, locale, encoding).
// A plain value: copies own all their data; the pragma map stores copies.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::perl {

// `no warnings` keeps at most this many switched-off categories.
inline constexpr std::size_t kMaxDisabledWarnings = 256;

struct PragmaState {
  // Categories switched off by `no warnings LIST`, in the order first named.
  std::vector<std::string> disabled_warnings;
  // Enabled features by canonical name, in order of enabling. Each view
  // refers to a static text of the feature table, never to parsed text.
  std::vector<std::string_view> features;
  // Functions imported by `use builtin`, in order of import.
  std::vector<std::string> builtin_imports;
  std::optional<std::string> encoding;   // argument of the last `use encoding`
  std::optional<std::string> locale_arg; // argument of the last `use locale`
  bool strict_vars = false;
  bool strict_subs = false;
  bool strict_refs = false;
  bool warnings = false;
  bool utf8 = false;
  bool unicode_strings = false;
  bool locale = false;
  // `use feature 'signatures'` (or a bundle naming it through `use feature`)
  // was seen. Says nothing about strictness: only `use VERSION` turns that on.
  bool signatures = false;

  // True when the feature is enabled; `postfix_deref` is asked as
  // `postderef_qq` and `builtin` as `module_true`.
  bool has_feature(std::string_view name) const;
  // True when `use builtin` imported exactly this name.
  bool has_builtin_import(std::string_view name) const;

  friend bool operator==(const PragmaState&, const PragmaState&) = default;
};

} // namespace vandrel::perl
