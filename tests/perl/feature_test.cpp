// Features, bundles, builtin imports and the effect of `use VERSION` on a
// pragma state.
#include "perl/pragmas/feature.hpp"
#include "perl/pragmas/perl_version_semantics.hpp"
#include "perl/pragmas/pragma_builtin.hpp"
#include "perl/pragmas/pragma_state.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace vandrel::perl {
namespace {

using Names = std::vector<std::string_view>;
using Strings = std::vector<std::string>;

// Copies the span into a vector so that it can be compared with ==. The elements are still views,
// so the text they point to must outlive the result.
Names names(std::span<const std::string_view> list) { return Names(list.begin(), list.end()); }

// The order matters, because the tests compare whole lists with ==. This is both the bundle for
// versions before 5.10 and the list a bare `no feature` leaves behind.
const Names kDefaultNames = {"indirect", "multidimensional", "bareword_filehandles",
                             "apostrophe_as_package_separator", "smartmatch"};

// Arguments are written as they stand in Perl source, with their quotes or qw(), so the code under
// test has to unquote and split them itself.
bool enable(PragmaState& s, Strings args) { return apply_feature_state(s, args, true); }
bool disable(PragmaState& s, Strings args) { return apply_feature_state(s, args, false); }

TEST(FeatureNames, KnownNamesAndAliases) {
  EXPECT_EQ(all_features().size(), 30u);
  // Each listed name must map to itself, so an alias in this list would fail here: "postfix_deref"
  // would come back as "postderef_qq".
  for (std::string_view name : all_features()) EXPECT_EQ(known_feature_name(name), name);
  EXPECT_EQ(known_feature_name("postfix_deref"), "postderef_qq");
  EXPECT_EQ(known_feature_name("builtin"), "module_true");
  // Lookup takes whole names only: a different case, a trailing space, a bundle tag, a mere prefix
  // and the empty text are all refused.
  for (std::string_view text : {"", "Say", "say ", "no_such_feature", ":all", "postfix", "unicode"})
    EXPECT_EQ(known_feature_name(text), std::nullopt) << text;
}

TEST(FeatureBundles, SelectedByVersion) {
  struct Case {
    std::uint32_t major, minor;
    std::size_t size;
    std::string_view has, lacks;
  };
  // Rows sit on both sides of the versions where the bundle changes: 5.11 still has the 8 names of
  // 5.10, and 5.12 has 9. Bundles can also shrink, as from 15 to 14 at 5.36 and from 15 to 13 at
  // 5.42. Versions below 5.10 get the five defaults, and majors above 5 get 13 names like 5.42.
  const Case cases[] = {
      {4, 99, 5, "smartmatch", "say"},        {5, 8, 5, "indirect", "say"},
      {5, 9, 5, "bareword_filehandles", "state"},
      {5, 10, 8, "say", "unicode_strings"},   {5, 11, 8, "switch", "unicode_strings"},
      {5, 12, 9, "unicode_strings", "fc"},    {5, 15, 9, "unicode_strings", "fc"},
      {5, 16, 13, "fc", "postderef_qq"},      {5, 23, 13, "current_sub", "postderef_qq"},
      {5, 24, 14, "postderef_qq", "bitwise"}, {5, 27, 14, "postderef_qq", "bitwise"},
      {5, 28, 15, "bitwise", "signatures"},   {5, 35, 15, "switch", "isa"},
      {5, 36, 14, "signatures", "switch"},    {5, 37, 14, "isa", "indirect"},
      {5, 38, 14, "module_true", "bareword_filehandles"},
      {5, 39, 14, "module_true", "try"},      {5, 40, 15, "try", "multidimensional"},
      {5, 41, 15, "try", "indirect"},         {5, 42, 13, "try", "smartmatch"},
      {5, 100, 13, "try", "apostrophe_as_package_separator"},
      {6, 0, 13, "signatures", "smartmatch"}, {7, 0, 13, "module_true", "switch"},
  };
  for (const Case& c : cases) {
    const Names bundle = names(feature_bundle(c.major, c.minor));
    const std::string label = std::to_string(c.major) + "." + std::to_string(c.minor);
    EXPECT_EQ(bundle.size(), c.size) << label;
    EXPECT_NE(std::find(bundle.begin(), bundle.end(), c.has), bundle.end()) << label << " has " << c.has;
    EXPECT_EQ(std::find(bundle.begin(), bundle.end(), c.lacks), bundle.end()) << label << " lacks " << c.lacks;
  }
  // The table checks only the size and two names of a bundle; this compares one in full, order
  // included.
  EXPECT_EQ(names(feature_bundle(5, 8)), kDefaultNames);
}

TEST(FeatureState, NamedFeaturesInOrderAndRepeatsStillCountAsChange) {
  PragmaState s;
  EXPECT_TRUE(enable(s, {"qw(say state)"}));
  EXPECT_EQ(s.features, (Names{"say", "state"}));
  // Naming a known feature returns true even when it is already on, and the list gets no second
  // entry. Only unknown names or no arguments give false here.
  EXPECT_TRUE(enable(s, {"qw(say state)"}));
  EXPECT_EQ(s.features, (Names{"say", "state"}));
  EXPECT_FALSE(enable(s, {"'no_such_feature'"}));
  EXPECT_FALSE(enable(s, {}));
  EXPECT_EQ(s.features, (Names{"say", "state"}));
}

TEST(FeatureState, AliasesStoreAndAnswerTheCanonicalName) {
  PragmaState s;
  EXPECT_TRUE(enable(s, {"'postfix_deref'"}));
  EXPECT_TRUE(enable(s, {"'builtin'"}));
  // The list holds canonical names only, while has_feature() accepts either spelling. The match is
  // on the whole name, so "postderef" is not answered by the stored "postderef_qq".
  EXPECT_EQ(s.features, (Names{"postderef_qq", "module_true"}));
  for (std::string_view name : {"postfix_deref", "postderef_qq", "builtin", "module_true"})
    EXPECT_TRUE(s.has_feature(name)) << name;
  EXPECT_FALSE(s.has_feature("postderef"));
  // Switching off by alias must remove the entry stored under the canonical name.
  EXPECT_TRUE(disable(s, {"'postfix_deref'"}));
  EXPECT_FALSE(s.has_feature("postderef_qq"));
}

TEST(FeatureState, FlagsFollowUnicodeStringsAndSignatures) {
  PragmaState s;
  enable(s, {"qw(signatures unicode_strings)"});
  EXPECT_TRUE(s.signatures);
  EXPECT_TRUE(s.unicode_strings);
  // The signatures feature is not strictness.
  EXPECT_FALSE(s.strict_vars || s.strict_subs || s.strict_refs);
  // The two flags move separately: dropping signatures clears its own flag and leaves
  // unicode_strings set.
  EXPECT_TRUE(disable(s, {"'signatures'"}));
  EXPECT_FALSE(s.signatures);
  EXPECT_TRUE(s.unicode_strings);
}

TEST(FeatureState, BareNoFeatureResetsToTheDefaultList) {
  PragmaState fresh;
  // A new state has an empty list, so a bare `no feature` fills in the five defaults and counts as
  // a change. The second call finds them in place and returns false.
  EXPECT_TRUE(disable(fresh, {}));
  EXPECT_EQ(fresh.features, kDefaultNames);
  EXPECT_FALSE(disable(fresh, {}));

  PragmaState modern;
  // The 5.36 bundle turns unicode_strings on, so the reset has to clear that flag as well as
  // replace the list. The signatures flag is already off here; the flagged state below covers
  // clearing it.
  enable_effective_version_semantics(modern, 5, 36);
  EXPECT_TRUE(disable(modern, {}));
  EXPECT_EQ(modern.features, kDefaultNames);
  EXPECT_FALSE(modern.unicode_strings);
  EXPECT_FALSE(modern.signatures);

  // The default list with the signatures flag set still changes.
  PragmaState flagged = fresh;
  flagged.signatures = true;
  EXPECT_TRUE(disable(flagged, {}));
  EXPECT_FALSE(flagged.signatures);
}

TEST(FeatureState, AllAndDefault) {
  PragmaState s;
  // Unlike enabling a named feature again, removing ':all' from an empty list reports no change.
  EXPECT_FALSE(disable(s, {"':all'"}));
  enable(s, {"'say'"});
  EXPECT_TRUE(disable(s, {"':all'"}));
  EXPECT_TRUE(s.features.empty());

  EXPECT_TRUE(enable(s, {"':all'"}));
  EXPECT_EQ(names(all_features()), s.features);
  EXPECT_TRUE(s.signatures && s.unicode_strings);

  PragmaState d;
  enable(d, {"'say'"});
  EXPECT_TRUE(enable(d, {"':default'"}));
  // "say" plus the five defaults makes 6. Removing ':default' then takes out just those five, and
  // a second removal finds nothing to do.
  EXPECT_EQ(d.features.size(), 6u);
  EXPECT_TRUE(disable(d, {"':default'"}));
  EXPECT_EQ(d.features, (Names{"say"}));
  EXPECT_FALSE(disable(d, {"':default'"}));
}

TEST(FeatureState, VersionBundles) {
  // `use feature ':5.10'` merges into the list; `use v5.10` replaces it.
  PragmaState merged;
  enable(merged, {"'fc'"});
  EXPECT_TRUE(enable(merged, {"':5.10'"}));
  // "fc" is not in the 5.10 bundle, so 1 + 8 = 9. It stays in front because the bundle's names are
  // added after those already there.
  EXPECT_EQ(merged.features.size(), 9u);
  EXPECT_EQ(merged.features.front(), "fc");

  PragmaState replaced;
  enable(replaced, {"'fc'"});
  enable_effective_version_semantics(replaced, 5, 10);
  EXPECT_EQ(names(feature_bundle(5, 10)), replaced.features);

  // The tag may carry a leading "v" or not, and both spellings must switch the same features and
  // flags on and off.
  for (const char* arg : {"':5.36'", "':v5.36'"}) {
    PragmaState s;
    EXPECT_TRUE(enable(s, {arg})) << arg;
    EXPECT_EQ(s.features, names(feature_bundle(5, 36))) << arg;
    EXPECT_TRUE(s.signatures) << arg;
    EXPECT_TRUE(s.unicode_strings) << arg;
    EXPECT_FALSE(s.strict_vars) << arg; // a bundle by `use feature` is not `use v5.36`
    EXPECT_TRUE(disable(s, {arg})) << arg;
    EXPECT_TRUE(s.features.empty()) << arg;
    EXPECT_FALSE(s.signatures || s.unicode_strings) << arg;
  }

  // Bundle names are dotted: `:5.10` is the 5.10 bundle, not 5.100.
  PragmaState s510;
  enable(s510, {"':5.10'"});
  // Minor 10 lacks unicode_strings and has switch; minor 100 would give the reverse, so these two
  // checks tell the readings apart.
  EXPECT_FALSE(s510.has_feature("unicode_strings"));
  EXPECT_TRUE(s510.has_feature("switch"));

  PragmaState bad;
  // A minor that is not a number and an empty tag are both refused, leaving the list untouched.
  EXPECT_FALSE(enable(bad, {"':5.x'"}));
  EXPECT_FALSE(enable(bad, {"':'"}));
  EXPECT_TRUE(bad.features.empty());
}

TEST(VersionSemantics, StrictnessWarningsAndBundle) {
  struct Case {
    std::uint32_t major, minor;
    bool strict, warnings, unicode_strings;
  };
  // The rows bracket the thresholds: strictness and unicode_strings come on at 5.12, warnings at
  // 5.35.
  const Case cases[] = {
      {5, 8, false, false, false},  {5, 10, false, false, false}, {5, 11, false, false, false},
      {5, 12, true, false, true},   {5, 34, true, false, true},   {5, 35, true, true, true},
      {5, 36, true, true, true},    {5, 42, true, true, true},    {7, 0, true, true, true},
  };
  for (const Case& c : cases) {
    PragmaState s;
    // Every field starts with a value that would show an unwanted reset. The signatures flag
    // starts as true because the call is expected to clear it.
    s.disabled_warnings = {"once"};
    s.builtin_imports = {"true"};
    s.utf8 = true;
    s.encoding = "latin1";
    s.locale = true;
    s.locale_arg = "";
    s.signatures = true;
    enable_effective_version_semantics(s, c.major, c.minor);
    const std::string label = std::to_string(c.major) + "." + std::to_string(c.minor);
    // Together the && and || checks force all three strict flags to equal the expected value; if
    // only one or two were set, one of the checks would fail.
    EXPECT_EQ(s.strict_vars && s.strict_subs && s.strict_refs, c.strict) << label;
    EXPECT_EQ(s.strict_vars || s.strict_subs || s.strict_refs, c.strict) << label;
    EXPECT_EQ(s.warnings, c.warnings) << label;
    EXPECT_EQ(s.unicode_strings, c.unicode_strings) << label;
    EXPECT_FALSE(s.signatures) << label;
    EXPECT_EQ(s.features, names(feature_bundle(c.major, c.minor))) << label;
    // Everything else is left alone.
    EXPECT_EQ(s.disabled_warnings, Strings{"once"}) << label;
    EXPECT_EQ(s.builtin_imports, Strings{"true"}) << label;
    EXPECT_TRUE(s.utf8 && s.locale) << label;
    EXPECT_EQ(s.encoding, "latin1") << label;
    EXPECT_EQ(s.locale_arg, "") << label;
  }
}

TEST(VersionSemantics, NeverSwitchesStrictnessOrWarningsOff) {
  PragmaState s;
  enable_effective_version_semantics(s, 5, 36);
  // Going back to 5.8 replaces the feature list with the defaults, but strictness and warnings
  // stay as 5.36 set them.
  enable_effective_version_semantics(s, 5, 8);
  EXPECT_TRUE(s.strict_vars && s.strict_subs && s.strict_refs && s.warnings);
  EXPECT_EQ(s.features, kDefaultNames);
  // The 5.36 bundle names signatures, but only `use feature` sets the flag.
  enable_effective_version_semantics(s, 5, 36);
  EXPECT_TRUE(s.has_feature("signatures"));
  EXPECT_FALSE(s.signatures);
}

TEST(BuiltinImports, ImportAndRemove) {
  PragmaState s;
  apply_builtin_imports(s, Strings{"qw(true false)"});
  // Imports add to the list: "true" is not stored twice, "weaken" goes to the end and the empty
  // name adds no entry.
  apply_builtin_imports(s, Strings{"'true'", "qw(weaken)", "''"});
  EXPECT_EQ(s.builtin_imports, (Strings{"true", "false", "weaken"}));
  EXPECT_TRUE(s.has_builtin_import("false"));
  EXPECT_FALSE(s.has_builtin_import("blessed"));
  EXPECT_FALSE(s.has_builtin_import("True"));

  remove_builtin_imports(s, Strings{"'true'"});
  EXPECT_EQ(s.builtin_imports, (Strings{"false", "weaken"}));
  remove_builtin_imports(s, Strings{"qw(nothing)"});
  EXPECT_EQ(s.builtin_imports, (Strings{"false", "weaken"}));
  // No arguments at all clears every import, whereas a name that is not in the list, as just
  // above, removes nothing.
  remove_builtin_imports(s, Strings{});
  EXPECT_TRUE(s.builtin_imports.empty());
}

} // namespace
} // namespace vandrel::perl
