// The perlcritic profile classifier and its Markdown report. The suggested
// table is built so that moving to it never silences a check the profile
// keeps: perlcritic's `include` adds policies while the native one is a
// whitelist, a native rule may stand for several policies, and a policy's
// own severity is no minimum; each of these is reported as a note instead
// of being carried over literally.
#include "ide/compat/perlcritic_compat.hpp"

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "base/white_space.hpp"
#include "ide/compat/report_common.hpp"
#include "ide/critic/native_registry.hpp"

#include <algorithm>
#include <array>
#include <set>

namespace vandrel::ide::compat {
namespace {

// Reads a perlcritic profile line by line, labels section headers and settings, and works out a
// native critic table from what was gathered. The line pass fills the items, their counters and
// two sets of names, those kept on and those switched off. The policy table is walked against both
// sets only after the last line, since a later line may switch off what an earlier one named. That
// second pass decides which rules stay on, which excludes may be written, the profile and the
// minimum severity. Rendering only reads the finished report, so classification has to run first.
constexpr std::string_view kNativeEquivalent = "native_equivalent";
constexpr std::string_view kNativeSuperset = "native_superset";

// The views point at string literals, so mappings copied out of the table stay valid for the whole
// program run.
struct PolicyRow {
  std::string_view policy;
  PerlcriticPolicyMapping mapping;
};

// InputOutput::RequireCheckedOpen and InputOutput::RequireCheckedClose share the rule
// native.io.unchecked_open_close, which is why an exclude of one of them alone must not switch the
// rule off. The array size has to follow the table: too small does not compile, and too large
// leaves a row with an empty policy name.
constexpr std::array<PolicyRow, 15> kPolicies{{
    {"BuiltinFunctions::ProhibitStringyEval",
     {"native.security.string_eval", kNativeEquivalent,
      "native critic detects parser-confirmed string eval without shelling out"}},
    {"BuiltinFunctions::ProhibitSystemCalls",
     {"native.security.system_exec", kNativeEquivalent,
      "native critic reports system and exec command execution without an automatic fix"}},
    {"ControlStructures::ProhibitAssignmentInCondition",
     {"native.common.assignment_in_condition", kNativeEquivalent,
      "native critic reports assignment-in-conditional expressions at AST level"}},
    {"Documentation::RequirePodSections",
     {"native.documentation.require_pod_sections", kApproximated,
      "native critic checks required NAME/DESCRIPTION sections when a file already contains POD"}},
    {"ErrorHandling::RequireCheckingReturnValueOfEval",
     {"native.common.stale_dollar_at", kApproximated,
      "native critic tracks stale $@ from eval blocks that proceed without checking"}},
    {"InputOutput::ProhibitBacktickOperators",
     {"native.security.backtick_exec", kNativeSuperset,
      "native critic splits backticks and qx/readpipe into precise native rules"}},
    {"InputOutput::ProhibitBarewordFileHandles",
     {"native.io.bareword_filehandle", kNativeEquivalent,
      "native critic detects bareword filehandles and exposes the existing safe fix"}},
    {"InputOutput::ProhibitTwoArgOpen",
     {"native.io.two_arg_open", kNativeEquivalent,
      "native critic detects two-argument open and exposes the existing safe fix"}},
    {"InputOutput::RequireCheckedClose",
     {"native.io.unchecked_open_close", kNativeSuperset,
      "native critic covers unchecked open and close return values in a single unified rule"}},
    {"InputOutput::RequireCheckedOpen",
     {"native.io.unchecked_open_close", kNativeSuperset,
      "native critic covers unchecked open and close result handling"}},
    {"TestingAndDebugging::RequireUseStrict",
     {"native.testing.require_use_strict", kNativeEquivalent,
      "native critic emits the same strict-pragmas policy with LSP spans"}},
    {"TestingAndDebugging::RequireUseWarnings",
     {"native.testing.require_use_warnings", kNativeEquivalent,
      "native critic emits the same warnings-pragmas policy with LSP spans"}},
    {"ValuesAndExpressions::ProhibitLeadingZeros",
     {"native.syntax.prohibit_leading_zeros", kNativeEquivalent,
      "native critic detects leading-zero integer literals that Perl silently interprets as octal"}},
    {"Variables::ProhibitReusedNames",
     {"native.variables.duplicate_lexical", kApproximated,
      "native critic has duplicate and shadowing rules but not a single combined perlcritic policy"}},
    {"Variables::ProhibitUnusedVariables",
     {"native.variables.unused_lexical", kNativeSuperset,
      "native critic uses semantic scope facts and sigil-aware quick fixes"}},
}};

// Compared case-sensitively with the whole value of the setting, so a value that combines themes,
// such as "pbp || core", counts as unrecognized.
constexpr std::array<std::string_view, 11> kThemes{"pbp",      "bugs",     "core",     "tests",
                                                   "certrec",  "unicode",  "certrule", "cosmetic",
                                                   "security", "maintenance", "performance"};

constexpr std::string_view kFilterNote =
    "native critic supports include/exclude filters; map policy names to native rule IDs before configuring them";

// The vector must be sorted, as the binary search could otherwise miss entries that are there. The
// transparent comparison lets a view be looked up without building a string.
bool listed(const std::vector<std::string>& sorted, std::string_view value) {
  return std::binary_search(sorted.begin(), sorted.end(), value, std::less<>());
}

// Pieces of an include or exclude value: split at Unicode white space and
// at commas, empty pieces dropped.
std::vector<std::string> filter_pieces(std::string_view value) {
  std::vector<std::string> pieces;
  std::string current;
  // Ends the piece collected so far; nothing is added when two separators meet, so "A, ,B" gives A
  // and B.
  const auto flush = [&] {
    const std::string_view t = base::trim(current, base::unicode_white_space);
    if (!t.empty()) pieces.emplace_back(t);
    current.clear();
  };
  std::size_t i = 0;
  while (i < value.size()) {
    const auto d = base::decode_utf8(value, i);
    // A reported length of 0 is taken as one byte; without that the loop would stay at the same
    // index for good.
    const std::size_t len = d.len == 0 ? 1 : d.len;
    if (value[i] == ',' || base::is_unicode_white_space(d.cp)) flush();
    else current.append(value.substr(i, len));
    i += len;
  }
  // The last piece has no separator after it, so it is ended here.
  flush();
  return pieces;
}

// The limit of 255 is what makes the narrowing to eight bits lossless. Text that is no number
// gives none rather than a default.
std::optional<std::uint8_t> parse_severity(std::string_view value) {
  const auto n = base::parse_unsigned_decimal(value, 255);
  if (!n) return std::nullopt;
  return static_cast<std::uint8_t>(*n);
}

// The last branch takes every label not named above it, so the five counters together equal the
// number of items counted.
void count_class(PerlcriticCompatReport& r, std::string_view classification) {
  if (classification == kNativeEquivalent) ++r.native_equivalent;
  else if (classification == kNativeSuperset) ++r.native_superset;
  else if (classification == kApproximated) ++r.approximated;
  else if (classification == kUnsupportedSafe) ++r.unsupported_safe;
  else ++r.external_only;
}

// Callers check for an empty list first, since the outer quotes are written regardless and would
// enclose nothing.
std::string backticked(const std::vector<std::string>& values) {
  std::string out = "`";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += "`, `";
    out += values[i];
  }
  return out + "`";
}

// perlcritic reads include and exclude entries as patterns on policy names,
// case-insensitively: "Documentation" covers every Documentation policy.
// Only plain names are matched here; other patterns cover nothing.
bool pattern_covers(std::string_view pattern, std::string_view policy) {
  // An empty pattern would be found at the start of any name and so cover every policy.
  if (pattern.empty()) return false;
  for (char c : pattern) {
    // One character outside this set, such as the dot or star of a regular expression, makes the
    // whole entry cover nothing, so an exclude that cannot be judged here switches nothing off.
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == ':';
    if (!plain) return false;
  }
  // Lowers only ASCII letters, whatever the locale.
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  // The match may start anywhere in the name: "checkedopen" covers
  // InputOutput::RequireCheckedOpen, while "checked" covers InputOutput::RequireCheckedClose as
  // well.
  const auto it = std::search(policy.begin(), policy.end(), pattern.begin(), pattern.end(),
                              [&](char a, char b) { return lower(a) == lower(b); });
  return it != policy.end();
}

// Tries the entries one after another, because a pattern can match in the middle of a name, which
// a set lookup would not find.
bool any_covers(const std::set<std::string, std::less<>>& patterns, std::string_view policy) {
  for (const std::string& p : patterns)
    if (p == policy || pattern_covers(p, policy)) return true;
  return false;
}

} // namespace

// Takes the strict profile as the full list of rules and the recommended one as a second list to
// compare it with. Both leave here sorted and without duplicates, which listed() relies on.
NativeRuleFacts NativeRuleFacts::from_registry() {
  NativeRuleFacts facts;
  const auto strict = critic::NativeCriticRegistry::for_profile(critic::NativeCriticProfile::Strict);
  for (std::string_view id : strict.ids()) {
    facts.ids.emplace_back(id);
    // A rule for which the registry gives no severity is entered as 3, so every rule in the list
    // has one.
    facts.severity[std::string(id)] = strict.severity_of(id).value_or(3);
  }
  for (std::string_view id : critic::NativeCriticRegistry::for_profile(critic::NativeCriticProfile::Recommended).ids())
    facts.recommended.emplace_back(id);
  for (auto* list : {&facts.ids, &facts.recommended}) {
    std::sort(list->begin(), list->end());
    // The unique step only drops equal neighbours, so it has to come after the sort.
    list->erase(std::unique(list->begin(), list->end()), list->end());
  }
  return facts;
}

// Compares the full name case-sensitively, unlike pattern_covers(), so a part of a name such as
// "Documentation" gets no mapping.
std::optional<PerlcriticPolicyMapping> perlcritic_policy_native_mapping(std::string_view policy) {
  for (const PolicyRow& row : kPolicies)
    if (row.policy == policy) return row.mapping;
  return std::nullopt;
}

// A piece whose mapping names a rule missing from the given list lands among the unmapped ones
// too. Several policies may collapse into one entry: "InputOutput::RequireCheckedOpen,
// InputOutput::RequireCheckedClose" gives native.io.unchecked_open_close once.
MappedPolicyList map_perlcritic_policy_list(std::string_view value, const std::vector<std::string>& native_ids) {
  MappedPolicyList out;
  for (const std::string& piece : filter_pieces(value)) {
    const auto mapping = perlcritic_policy_native_mapping(piece);
    if (mapping && listed(native_ids, mapping->native_rule)) push_unique(out.native_rules, mapping->native_rule);
    else push_unique(out.unmapped, piece);
  }
  return out;
}

void push_unique_many(std::vector<std::string>& target, const std::vector<std::string>& values) {
  for (const std::string& v : values) push_unique(target, v);
}

// Builds the inside of a TOML array, without the brackets. Nothing is escaped; the classifier
// fills the exclude list printed through it only with rule names from the policy table.
std::string quoted_list(const std::vector<std::string>& values) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    out += "\"" + values[i] + "\"";
  }
  return out;
}

// A line that is empty once its comment is cut gives no item; any other line gives exactly one.
// Both lists in the facts must be sorted, as from_registry() leaves them, since rules are looked
// up by binary search.
PerlcriticCompatReport classify_perlcritic_profile(std::string_view text, const NativeRuleFacts& facts) {
  PerlcriticCompatReport r;
  // Set by the first named section and not reset, since the top-level settings of a profile come
  // before its sections.
  bool in_section = false;
  std::set<std::string, std::less<>> named;    // policies the profile keeps on by name
  std::set<std::string, std::less<>> excluded; // policies an exclude entry or a disabled section switches off
  // Counting and storing happen together, so the class counters and the item list cannot drift
  // apart.
  const auto add = [&r](PerlcriticCompatItem item) {
    count_class(r, item.classification);
    r.items.push_back(std::move(item));
  };
  base::for_each_line(text, [&](const base::TextLine& text_line) {
    std::string_view line = text_line.text;
    // Everything from the first "#" is dropped, even inside a value. Trimming comes after the cut,
    // so "severity = 3 # note" leaves no blank at the end.
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    line = base::trim(line, base::unicode_white_space);
    if (line.empty()) return;
    PerlcriticCompatItem item;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      std::string_view inner = base::trim(line.substr(1, line.size() - 2), base::unicode_white_space);
      // A leading minus marks a policy as switched off, and blanks after it are allowed: "[-
      // Variables::ProhibitReusedNames]" gives the bare policy name.
      const bool disabled = !inner.empty() && inner.front() == '-';
      if (disabled) inner = base::trim(inner.substr(1), base::unicode_white_space);
      // A header without a name, "[]" or "[-]", goes on to the setting branch below, where it is
      // reported as an unrecognized line and opens no section.
      if (!inner.empty()) {
        in_section = true;
        item.kind = "policy";
        item.name = std::string(inner);
        (disabled ? excluded : named).insert(item.name);
        const auto mapping = perlcritic_policy_native_mapping(inner);
        // The table alone is not enough: its classification is taken over only when the critic has
        // the rule. Otherwise the item counts as external-only but still shows which rule the
        // policy maps to.
        if (mapping && listed(facts.ids, mapping->native_rule)) {
          item.classification = mapping->classification;
          item.note = mapping->note;
          item.native_rule = mapping->native_rule;
        } else if (mapping) {
          item.classification = kExternalOnly;
          item.note = "mapped native rule is not currently present in the recommended registry";
          item.native_rule = mapping->native_rule;
        } else {
          item.classification = kExternalOnly;
          item.note = "perlcritic policy does not yet have a native rule mapping";
        }
        add(std::move(item));
        return;
      }
    }
    item.kind = "setting";
    // Only the first equals sign splits, so "a = b = c" has the key "a" and the value "b = c".
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      item.name = std::string(line);
      item.classification = kExternalOnly;
      item.note = "unrecognized perlcritic profile line is not applied by native critic";
    } else {
      const std::string_view key = base::trim(line.substr(0, eq), base::unicode_white_space);
      const std::string_view value = base::trim(line.substr(eq + 1), base::unicode_white_space);
      item.name = std::string(key);
      item.value = std::string(value);
      // Must be tested before the plain severity case, or a policy's own severity would replace
      // the minimum. With "severity = 4" at the top and "severity = 2" under a section, the
      // minimum stays 4.
      if (key == "severity" && in_section) {
        // A policy's own severity, not the profile's minimum.
        item.classification = kExternalOnly;
        item.note = "a policy's own severity is not applied by native critic; native rules keep their severities";
      } else if (key == "severity") {
        item.classification = kNativeEquivalent;
        item.note = "maps to native critic minimum severity filtering";
        r.severity = parse_severity(value);
      } else if (key == "include" || key == "exclude") {
        item.classification = kNativeEquivalent;
        item.note = kFilterNote;
        const MappedPolicyList mapped = map_perlcritic_policy_list(value, facts.ids);
        const bool include = key == "include";
        push_unique_many(include ? r.include_native : r.exclude_native, mapped.native_rules);
        push_unique_many(include ? r.include_unmapped : r.exclude_unmapped, mapped.unmapped);
        // The pieces go into the sets whether mapped or not, since they act as patterns later:
        // "Documentation" has no mapping of its own yet covers Documentation::RequirePodSections.
        for (const std::string& piece : filter_pieces(value)) (include ? named : excluded).insert(piece);
      } else if (key == "theme") {
        const bool known = std::find(kThemes.begin(), kThemes.end(), value) != kThemes.end();
        item.classification = known ? kApproximated : kExternalOnly;
        item.note = known ? "native critic recommended profile approximates common perlcritic themes with currently "
                            "implemented native rules"
                          : "unrecognized perlcritic theme is not expanded by native critic";
      } else if (key == "color") {
        item.classification = kUnsupportedSafe;
        item.note = "perlcritic terminal color setting has no effect on structured native diagnostics";
      } else if (key == "profile-strictness") {
        item.classification = kUnsupportedSafe;
        item.note = "perlcritic loader strictness has no runtime effect on native critic rules";
      } else {
        item.classification = kExternalOnly;
        item.note = "perlcritic setting is not yet applied by native critic";
      }
    }
    add(std::move(item));
  });
  r.total_items = r.items.size();

  // A native rule stays on when some policy mapping to it is named and not
  // switched off; an exclude is written only when every policy mapping to
  // its rule is switched off.
  for (const PolicyRow& row : kPolicies) {
    // A policy both named and switched off counts as off. A section for
    // InputOutput::RequireCheckedOpen next to a disabled one for InputOutput::RequireCheckedClose
    // keeps native.io.unchecked_open_close on, because the row of the open policy still passes.
    if (!any_covers(named, row.policy) || any_covers(excluded, row.policy)) continue;
    if (!listed(facts.ids, row.mapping.native_rule)) continue;
    push_unique(r.kept_native, row.mapping.native_rule);
  }
  for (const std::string& rule : r.exclude_native) {
    bool all_off = true;
    // With only InputOutput::RequireCheckedOpen excluded, the row for
    // InputOutput::RequireCheckedClose is not covered, so the shared rule moves to the excludes
    // left out. Once both are excluded, the rule is suggested as an exclude.
    for (const PolicyRow& row : kPolicies)
      if (row.mapping.native_rule == rule && !any_covers(excluded, row.policy)) all_off = false;
    const bool kept = std::find(r.kept_native.begin(), r.kept_native.end(), rule) != r.kept_native.end();
    if (all_off && !kept) push_unique(r.suggested_exclude, rule);
    else push_unique(r.exclude_kept, rule);
  }
  // Stays none when no kept rule has a known severity, and then the profile's own minimum is left
  // as it is.
  std::optional<std::uint8_t> lowest;
  for (const std::string& rule : r.kept_native) {
    // One kept rule outside the recommended list is enough to raise the suggested profile to
    // strict.
    if (!listed(facts.recommended, rule)) push_unique(r.strict_only, rule);
    if (auto it = facts.severity.find(rule); it != facts.severity.end())
      lowest = lowest ? std::min(*lowest, it->second) : it->second;
  }
  if (!r.strict_only.empty()) r.profile = "strict";
  r.suggested_severity = r.severity;
  // A minimum above a kept rule's severity would hide that rule. With a minimum of 4 and kept
  // rules at 3 and 5, the lowest is 3 and the suggestion drops to 3, while a minimum of 2 stays. A
  // profile without a minimum gets none suggested.
  if (r.severity && lowest && *lowest < *r.severity) r.suggested_severity = lowest;
  return r;
}

std::string render_perlcritic_compat_markdown(std::string_view label, const PerlcriticCompatReport& r) {
  std::string out = "# Native Critic Perlcritic Compatibility\n\n";
  out += "- Profile: `" + std::string(label) + "`\n";
  out += "- Items checked: " + std::to_string(r.total_items) + "\n";
  out += "- Native equivalent: " + std::to_string(r.native_equivalent) + "\n";
  out += "- Native superset: " + std::to_string(r.native_superset) + "\n";
  out += "- Approximated: " + std::to_string(r.approximated) + "\n";
  out += "- Unsupported safe: " + std::to_string(r.unsupported_safe) + "\n";
  out += "- External-only: " + std::to_string(r.external_only) + "\n\n";
  out += "## Suggested Native Critic Config\n\n```toml\n";
  if (r.suggested_severity)
    out += "[diagnostics]\nperlcritic_severity = " + std::to_string(*r.suggested_severity) + "\n\n";
  out += "[critic]\nengine = \"" + std::string(r.engine) + "\"\nprofile = \"" + std::string(r.profile) + "\"\n";
  // Has to come after the critic header with no other table between, as a TOML key belongs to the
  // last table opened.
  if (!r.suggested_exclude.empty()) out += "exclude = [" + quoted_list(r.suggested_exclude) + "]\n";
  out += "```\n\n";
  if (!r.include_unmapped.empty() || !r.exclude_unmapped.empty()) {
    out += "Unmapped legacy filters:\n";
    if (!r.include_unmapped.empty()) out += "- include: " + backticked(r.include_unmapped) + "\n";
    if (!r.exclude_unmapped.empty()) out += "- exclude: " + backticked(r.exclude_unmapped) + "\n";
    out += "\n";
  }
  // Collected first, so that the heading is printed only when there is something under it.
  std::vector<std::string> notes;
  if (!r.include_native.empty()) {
    notes.push_back("included policies stay on through the suggested profile, not through a native `include`, which "
                    "would run only the rules it lists: " + backticked(r.include_native));
  }
  if (!r.strict_only.empty()) {
    notes.push_back("profile is strict because the recommended registry lacks rules this profile keeps: " +
                    backticked(r.strict_only));
  }
  if (!r.exclude_kept.empty()) {
    notes.push_back("not excluded, since a policy this profile keeps maps to the same native rule: " +
                    backticked(r.exclude_kept));
  }
  // Reading the suggested value relies on the classifier, which sets it whenever the profile's
  // severity is set.
  if (r.severity && r.suggested_severity != r.severity) {
    notes.push_back("perlcritic_severity lowered from " + std::to_string(*r.severity) + " to " +
                    std::to_string(*r.suggested_severity) + " so every native rule this profile keeps still reports");
  }
  if (!notes.empty()) {
    out += "Migration notes:\n";
    for (const std::string& note : notes) out += "- " + note + "\n";
    out += "\n";
  }
  out += "| Kind | Name | Value | Classification | Native rule | Note |\n";
  out += "| --- | --- | --- | --- | --- | --- |\n";
  for (const PerlcriticCompatItem& item : r.items) {
    // A missing value or rule becomes an empty cell, which keeps the columns aligned with the
    // header.
    out += "| " + std::string(item.kind) + " | `" + item.name + "` | " + item.value.value_or("") + " | " +
           std::string(item.classification) + " | " + std::string(item.native_rule.value_or("")) + " | " +
           std::string(item.note) + " |\n";
  }
  return out;
}

} // namespace vandrel::ide::compat
