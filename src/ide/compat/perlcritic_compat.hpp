// How far a perlcritic profile (.perlcriticrc) carries over to the native
// critic: every line classified, the native rules it maps to, a suggested
// project-file table that keeps on every mapped rule the profile keeps, and
// the Markdown report of all that. Pure functions without shared state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::ide::compat {

// One classified line. The fixed texts point into static tables.
struct PerlcriticCompatItem {
  std::string_view kind; // "policy" or "setting"
  std::string name;
  std::optional<std::string> value;
  std::string_view classification; // "native_equivalent", "native_superset", "approximated",
                                   // "unsupported_safe", "external_only"
  std::optional<std::string_view> native_rule;
  std::string_view note;

  bool operator==(const PerlcriticCompatItem&) const = default;
};

struct PerlcriticPolicyMapping {
  std::string_view native_rule;
  std::string_view classification;
  std::string_view note;
};

struct MappedPolicyList {
  std::vector<std::string> native_rules; // distinct, first occurrence first
  std::vector<std::string> unmapped;     // as written, distinct
};

// What the classifier needs to know of the native critic.
struct NativeRuleFacts {
  std::vector<std::string> ids;                  // every native rule, sorted
  std::vector<std::string> recommended;          // the recommended profile's rules, sorted
  std::map<std::string, std::uint8_t> severity;  // each rule's own severity

  // From the critic's registries.
  static NativeRuleFacts from_registry();
};

struct PerlcriticCompatReport {
  std::vector<std::string> include_native;
  std::vector<std::string> exclude_native; // every mapped exclude entry, before keeping rules on
  std::vector<std::string> include_unmapped;
  std::vector<std::string> exclude_unmapped;
  std::string_view engine = "native";
  // "strict" when a rule the profile keeps is missing from the recommended
  // registry, otherwise "recommended".
  std::string_view profile = "recommended";
  std::optional<std::uint8_t> severity; // the last top-level "severity" that reads as a number

  // The suggestion proper. A native rule is kept on when a policy section
  // that is not disabled, or an include entry, maps to it and no exclude
  // entry or disabled section covers every policy that maps to it.
  std::vector<std::string> kept_native;
  std::vector<std::string> suggested_exclude;       // excludes that switch off no kept rule
  std::vector<std::string> exclude_kept;            // excludes left out: a kept policy maps to them
  std::vector<std::string> strict_only;             // kept rules the recommended registry lacks
  std::optional<std::uint8_t> suggested_severity;   // at most the lowest severity of a kept rule

  std::vector<PerlcriticCompatItem> items;
  std::size_t total_items = 0;
  std::size_t native_equivalent = 0;
  std::size_t native_superset = 0;
  std::size_t approximated = 0;
  std::size_t unsupported_safe = 0;
  std::size_t external_only = 0;
};

// The table lookup of one policy name (exact, without namespace prefix).
std::optional<PerlcriticPolicyMapping> perlcritic_policy_native_mapping(std::string_view policy);

// An include or exclude value split at white space and commas; each piece
// becomes a native rule when its mapping names a rule in `native_ids`.
MappedPolicyList map_perlcritic_policy_list(std::string_view value, const std::vector<std::string>& native_ids);

void push_unique_many(std::vector<std::string>& target, const std::vector<std::string>& values);
// Each string in double quotation marks, joined with ", ".
std::string quoted_list(const std::vector<std::string>& values);

// Classifies every non-empty line. Never fails.
PerlcriticCompatReport classify_perlcritic_profile(std::string_view profile_text, const NativeRuleFacts& facts);

// The Markdown report; `profile_label` goes into the Profile line as is.
std::string render_perlcritic_compat_markdown(std::string_view profile_label, const PerlcriticCompatReport& report);

} // namespace vandrel::ide::compat
