// Feature tables and `use feature` / `no feature`. Bundle names after `:` are
// read as dotted versions (`:5.10` is the 5.10 bundle), the way feature.pm
// names them, not as decimal numbers.
#include "perl/pragmas/feature.hpp"

#include "perl/pragmas/perl_version.hpp"
#include "perl/pragmas/pragma_args.hpp"
#include "perl/pragmas/pragma_state.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace vandrel::perl {
namespace {

using namespace std::string_view_literals;

struct Alias {
  std::string_view accepted;
  std::string_view canonical;
};

// The order is the one in which `:all` appends names. The array size must match the number of
// names: a larger size would leave empty views at the end, and known_feature_name would then
// accept an empty item as a feature.
constexpr std::array<std::string_view, 30> kAll = {
    "say"sv,         "state"sv,        "smartmatch"sv,   "switch"sv,        "unicode_strings"sv,
    "unicode_eval"sv, "evalbytes"sv,   "current_sub"sv,  "fc"sv,            "lexical_subs"sv,
    "postderef"sv,   "postderef_qq"sv, "signatures"sv,   "refaliasing"sv,   "bitwise"sv,
    "declared_refs"sv, "isa"sv,        "indirect"sv,     "multidimensional"sv, "bareword_filehandles"sv,
    "try"sv,         "defer"sv,        "extra_paired_delimiters"sv, "module_true"sv, "class"sv,
    "field"sv,       "method"sv,       "apostrophe_as_package_separator"sv, "keyword_any"sv, "keyword_all"sv,
};

// Every name of `:all` is accepted as itself; two more are aliases.
constexpr std::array<Alias, 2> kAliases = {{
    {"postfix_deref"sv, "postderef_qq"sv},
    {"builtin"sv, "module_true"sv},
}};

// Holds neither unicode_strings nor signatures, so the `:default` branch of apply_item can leave
// both flags alone. apply_feature_state compares the enabled list with this one position by
// position, so the order matters.
constexpr std::array<std::string_view, 5> kDefault = {
    "indirect"sv, "multidimensional"sv, "bareword_filehandles"sv, "apostrophe_as_package_separator"sv,
    "smartmatch"sv,
};

constexpr std::array<std::string_view, 8> kBundle510 = {
    "apostrophe_as_package_separator"sv, "bareword_filehandles"sv, "indirect"sv, "multidimensional"sv,
    "say"sv, "smartmatch"sv, "state"sv, "switch"sv,
};
constexpr std::array<std::string_view, 9> kBundle512 = {
    "apostrophe_as_package_separator"sv, "bareword_filehandles"sv, "indirect"sv, "multidimensional"sv,
    "say"sv, "smartmatch"sv, "state"sv, "switch"sv, "unicode_strings"sv,
};
constexpr std::array<std::string_view, 13> kBundle516 = {
    "apostrophe_as_package_separator"sv, "bareword_filehandles"sv, "current_sub"sv, "evalbytes"sv, "fc"sv,
    "indirect"sv, "multidimensional"sv, "say"sv, "smartmatch"sv, "state"sv, "switch"sv, "unicode_eval"sv,
    "unicode_strings"sv,
};
constexpr std::array<std::string_view, 14> kBundle524 = {
    "apostrophe_as_package_separator"sv, "bareword_filehandles"sv, "current_sub"sv, "evalbytes"sv, "fc"sv,
    "indirect"sv, "multidimensional"sv, "postderef_qq"sv, "say"sv, "smartmatch"sv, "state"sv, "switch"sv,
    "unicode_eval"sv, "unicode_strings"sv,
};
constexpr std::array<std::string_view, 15> kBundle528 = {
    "apostrophe_as_package_separator"sv, "bareword_filehandles"sv, "bitwise"sv, "current_sub"sv, "evalbytes"sv,
    "fc"sv, "indirect"sv, "multidimensional"sv, "postderef_qq"sv, "say"sv, "smartmatch"sv, "state"sv,
    "switch"sv, "unicode_eval"sv, "unicode_strings"sv,
};
// Not a superset of the 5.28 table: isa and signatures come in, while indirect, multidimensional
// and switch drop out. That is why each table is spelled out instead of extending the one before.
constexpr std::array<std::string_view, 14> kBundle536 = {
    "apostrophe_as_package_separator"sv, "bareword_filehandles"sv, "bitwise"sv, "current_sub"sv, "evalbytes"sv,
    "fc"sv, "isa"sv, "postderef_qq"sv, "say"sv, "signatures"sv, "smartmatch"sv, "state"sv, "unicode_eval"sv,
    "unicode_strings"sv,
};
constexpr std::array<std::string_view, 14> kBundle538 = {
    "apostrophe_as_package_separator"sv, "bitwise"sv, "current_sub"sv, "evalbytes"sv, "fc"sv, "isa"sv,
    "module_true"sv, "postderef_qq"sv, "say"sv, "signatures"sv, "smartmatch"sv, "state"sv, "unicode_eval"sv,
    "unicode_strings"sv,
};
constexpr std::array<std::string_view, 15> kBundle540 = {
    "apostrophe_as_package_separator"sv, "bitwise"sv, "current_sub"sv, "evalbytes"sv, "fc"sv, "isa"sv,
    "module_true"sv, "postderef_qq"sv, "say"sv, "signatures"sv, "smartmatch"sv, "state"sv, "try"sv,
    "unicode_eval"sv, "unicode_strings"sv,
};
// Lacks apostrophe_as_package_separator and smartmatch, which the default list and the other
// bundles have.
constexpr std::array<std::string_view, 13> kBundle542 = {
    "bitwise"sv, "current_sub"sv, "evalbytes"sv, "fc"sv, "isa"sv, "module_true"sv, "postderef_qq"sv, "say"sv,
    "signatures"sv, "state"sv, "try"sv, "unicode_eval"sv, "unicode_strings"sv,
};

bool contains(const std::vector<std::string_view>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Keeps the list free of duplicates and in order of first enabling. The view itself is stored, so
// `canonical` must refer to text that outlives the state.
void add_feature(PragmaState& state, std::string_view canonical) {
  if (!contains(state.features, canonical)) state.features.push_back(canonical);
}

void remove_feature(PragmaState& state, std::string_view canonical) {
  std::erase(state.features, canonical);
}

// The flags that mirror two features when they are switched by `use feature`.
void set_flag_for(PragmaState& state, std::string_view name, bool value) {
  if (name == "unicode_strings") state.unicode_strings = value;
  else if (name == "signatures") state.signatures = value;
}

// `:5.10`, `:v5.36`: the bundle named after the colon, if it is a version.
std::optional<std::span<const std::string_view>> bundle_item(std::string_view item) {
  // The minimum length of 2 leaves at least one character after the colon, which the front() call
  // below relies on.
  if (item.size() < 2 || item.front() != ':') return std::nullopt;
  std::string_view version = item.substr(1);
  if (version.front() == 'v') version.remove_prefix(1);
  const auto parsed = parse_dotted_version(version);
  if (!parsed) return std::nullopt;
  // The patch number plays no part: `:5.36.1` selects the same names as `:5.36`. A version below
  // 5.10, such as `:5.8`, gives the default list, not nothing.
  return feature_bundle(parsed->major, parsed->minor);
}

bool apply_item(PragmaState& state, std::string_view item, bool enable) {
  // Disabling can only shrink the list, so comparing sizes afterwards is enough to tell whether a
  // name went away.
  const std::size_t before = state.features.size();
  if (item == ":default") {
    for (std::string_view name : kDefault) enable ? add_feature(state, name) : remove_feature(state, name);
    // Enabling counts as a change even if the names were on already; disabling counts only if
    // something was removed.
    return enable || state.features.size() < before;
  }
  if (item == ":all") {
    if (enable) {
      for (std::string_view name : kAll) {
        set_flag_for(state, name, true);
        add_feature(state, name);
      }
      return true;
    }
    // Must be worked out before the clearing below. A flag that is still set counts as a change
    // even when the list is empty.
    const bool changed = !state.features.empty() || state.unicode_strings || state.signatures;
    state.features.clear();
    state.unicode_strings = false;
    state.signatures = false;
    return changed;
  }
  // `:all` and `:default` do not parse as versions, and neither does a plain name, so those never
  // match here. Disabling a bundle removes its own names only: `no feature ':5.36'` leaves an
  // enabled switch in place.
  if (auto bundle = bundle_item(item)) {
    for (std::string_view name : *bundle) {
      set_flag_for(state, name, enable);
      enable ? add_feature(state, name) : remove_feature(state, name);
    }
    return enable || state.features.size() < before;
  }
  set_flag_for(state, item, enable);
  const auto canonical = known_feature_name(item);
  // An unknown name, or a colon item that is no version, ends here without touching the list.
  if (!canonical) return false;
  if (enable) {
    add_feature(state, *canonical);
    return true;
  }
  remove_feature(state, *canonical);
  return state.features.size() < before;
}

} // namespace

// Returns the entry of kAll, never a view of `text`, so the result stays valid after the caller's
// string is gone.
std::optional<std::string_view> known_feature_name(std::string_view text) {
  // Length first: most candidates are rejected without touching their bytes.
  for (std::string_view name : kAll)
    if (name.size() == text.size() && name == text) return name;
  for (const Alias& alias : kAliases)
    if (alias.accepted.size() == text.size() && alias.accepted == text) {
      // The alias target is looked up in kAll again, so an alias whose target is missing there
      // yields nothing.
      for (std::string_view name : kAll)
        if (name == alias.canonical) return name;
    }
  return std::nullopt;
}

std::span<const std::string_view> all_features() { return kAll; }
std::span<const std::string_view> default_features() { return kDefault; }

std::span<const std::string_view> feature_bundle(std::uint32_t major, std::uint32_t minor) {
  // Past this line major is at least 5, and past the next one it is exactly 5, so the later tests
  // look at minor alone. They run from newest to oldest and the first match wins: 5.35 fails the
  // test for 36 and takes the 5.28 bundle.
  if (major < 5 || (major == 5 && minor < 10)) return kDefault;
  if (major > 5 || minor >= 42) return kBundle542;
  if (minor >= 40) return kBundle540;
  if (minor >= 38) return kBundle538;
  if (minor >= 36) return kBundle536;
  if (minor >= 28) return kBundle528;
  if (minor >= 24) return kBundle524;
  if (minor >= 16) return kBundle516;
  if (minor >= 12) return kBundle512;
  return kBundle510;
}

bool apply_feature_state(PragmaState& state, std::span<const std::string> args, bool enable) {
  if (args.empty()) {
    // A bare `use feature` changes nothing, while a bare `no feature` goes back to the default
    // list.
    if (enable) return false;
    const bool is_default = std::equal(state.features.begin(), state.features.end(), kDefault.begin(),
                                       kDefault.end()) &&
                            !state.unicode_strings;
    const bool changed = !is_default || state.signatures;
    state.features.assign(kDefault.begin(), kDefault.end());
    state.unicode_strings = false;
    state.signatures = false;
    return changed;
  }
  bool changed = false;
  // The call to apply_item stands left of `||` so that it runs for every item; the other way
  // round, the first change would stop later items from being applied.
  for (const std::string& arg : args)
    for (const std::string& item : pragma_arg_items(arg)) changed = apply_item(state, item, enable) || changed;
  return changed;
}

} // namespace vandrel::perl
