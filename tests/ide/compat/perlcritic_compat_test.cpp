// The perlcritic profile classifier: line and section classification,
// include/exclude mapping, and a suggested table that never switches off a
// native rule the profile keeps (profile, exclude, severity and include).
#include "ide/compat/perlcritic_compat.hpp"

#include "ide/critic/native_registry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace vandrel::ide::compat {
namespace {

// The facts are built from the registry on the first call and shared by all the tests below, which
// only read them.
const NativeRuleFacts& facts() {
  static const NativeRuleFacts f = NativeRuleFacts::from_registry();
  return f;
}

PerlcriticCompatReport classify(std::string_view text) { return classify_perlcritic_profile(text, facts()); }

// These numbers pin the registry, so adding or removing a native rule means changing them here.
// The severity of 3 for native.io.two_arg_open is also what the suggestion table below counts on
// when it lowers 5 to 3.
TEST(PerlcriticCompat, RegistryFacts) {
  EXPECT_EQ(facts().ids.size(), 28u);
  EXPECT_EQ(facts().recommended.size(), 16u);
  EXPECT_TRUE(std::is_sorted(facts().ids.begin(), facts().ids.end()));
  EXPECT_EQ(facts().severity.at("native.io.two_arg_open"), 3);
}

TEST(PerlcriticCompat, LineClassificationTable) {
  struct Case {
    std::string line;
    std::string_view kind;
    std::string name;
    // No value and an empty value differ: "exclude =" gives an empty string, while a section
    // header or a line without an equals sign gives none.
    std::optional<std::string> value;
    std::string_view classification;
    std::optional<std::string_view> rule;
    // Only the start of the note is given, so the rest of its text may change without touching the
    // table.
    std::string_view note_start;
  };
  // Each row is a profile of one line. Blanks and the dash in "[ - InputOutput::ProhibitTwoArgOpen
  // ]" drop out of the name, and the disabled policy still gets its classification and rule. Names
  // are looked up as written: the same policy with the Perl::Critic::Policy:: prefix finds no
  // rule, and "theme = PBP" is not "pbp". A trailing comment is cut, so "verbose = 5  # comment"
  // has the value 5. Lines that can't be read, such as "[]" and "lonely", are kept as settings
  // named by their own text.
  for (const Case& c : std::vector<Case>{
           {"severity = 3", "setting", "severity", "3", "native_equivalent", {}, "maps to native critic minimum"},
           {"[InputOutput::ProhibitTwoArgOpen]", "policy", "InputOutput::ProhibitTwoArgOpen", {}, "native_equivalent",
            "native.io.two_arg_open", "native critic detects two-argument open"},
           {"[ - InputOutput::ProhibitTwoArgOpen ]", "policy", "InputOutput::ProhibitTwoArgOpen", {},
            "native_equivalent", "native.io.two_arg_open", "native critic detects two-argument open"},
           {"[Variables::ProhibitUnusedVariables]", "policy", "Variables::ProhibitUnusedVariables", {},
            "native_superset", "native.variables.unused_lexical", "native critic uses semantic scope facts"},
           {"[Documentation::RequirePodSections]", "policy", "Documentation::RequirePodSections", {}, "approximated",
            "native.documentation.require_pod_sections", "native critic checks required NAME"},
           {"[Perl::Critic::Policy::InputOutput::ProhibitTwoArgOpen]", "policy",
            "Perl::Critic::Policy::InputOutput::ProhibitTwoArgOpen", {}, "external_only", {},
            "perlcritic policy does not yet have a native rule mapping"},
           {"[Miscellanea::ProhibitTies]", "policy", "Miscellanea::ProhibitTies", {}, "external_only", {},
            "perlcritic policy does not yet have"},
           {"[]", "setting", "[]", {}, "external_only", {}, "unrecognized perlcritic profile line"},
           {"lonely", "setting", "lonely", {}, "external_only", {}, "unrecognized perlcritic profile line"},
           {"theme = pbp", "setting", "theme", "pbp", "approximated", {}, "native critic recommended profile"},
           {"theme = pbp + bugs", "setting", "theme", "pbp + bugs", "external_only", {}, "unrecognized perlcritic theme"},
           {"theme = PBP", "setting", "theme", "PBP", "external_only", {}, "unrecognized perlcritic theme"},
           {"color = 1", "setting", "color", "1", "unsupported_safe", {}, "perlcritic terminal color"},
           {"profile-strictness = fatal", "setting", "profile-strictness", "fatal", "unsupported_safe", {},
            "perlcritic loader strictness"},
           {"verbose = 5  # comment", "setting", "verbose", "5", "external_only", {}, "perlcritic setting is not yet"},
           {"= x", "setting", "", "x", "external_only", {}, "perlcritic setting is not yet"},
           {"exclude =", "setting", "exclude", "", "native_equivalent", {}, "native critic supports include/exclude"},
       }) {
    const auto r = classify(c.line + "\n");
    // ASSERT is needed here, since items[0] below would be out of range for a line that gave no
    // item.
    ASSERT_EQ(r.items.size(), 1u) << c.line;
    const auto& item = r.items[0];
    EXPECT_EQ(item.kind, c.kind) << c.line;
    EXPECT_EQ(item.name, c.name) << c.line;
    EXPECT_EQ(item.value, c.value) << c.line;
    EXPECT_EQ(item.classification, c.classification) << c.line;
    // The rule is set for policies that map to a native one and stays empty for settings, even for
    // those classified as native_equivalent.
    EXPECT_EQ(item.native_rule, c.rule) << c.line;
    EXPECT_TRUE(item.note.starts_with(c.note_start)) << c.line << ": " << item.note;
  }
}

// Blank lines and comments give no items, with either line ending and with blanks before the
// comment sign.
TEST(PerlcriticCompat, EmptyAndCommentOnlyProfiles) {
  for (std::string_view text : {"", "\n\n", "# only a comment\r\n   # another\n"}) {
    const auto r = classify(text);
    EXPECT_EQ(r.total_items, 0u);
    // The whole report is compared. Without items it still has the zero counts, a config block
    // with the recommended profile and the header of the table, but no severity, exclude or
    // migration notes.
    EXPECT_EQ(render_perlcritic_compat_markdown("p", r),
              "# Native Critic Perlcritic Compatibility\n\n- Profile: `p`\n- Items checked: 0\n- Native equivalent: 0\n"
              "- Native superset: 0\n- Approximated: 0\n- Unsupported safe: 0\n- External-only: 0\n\n"
              "## Suggested Native Critic Config\n\n```toml\n[critic]\nengine = \"native\"\nprofile = "
              "\"recommended\"\n```\n\n| Kind | Name | Value | Classification | Native rule | Note |\n"
              "| --- | --- | --- | --- | --- | --- |\n");
  }
}

TEST(PerlcriticCompat, SeverityReadingTable) {
  struct Case {
    std::string text;
    std::optional<std::uint8_t> severity;
  };
  // The number must fit in 8 bits: 255 is taken, 256 and -1 are not, and a leading plus is
  // allowed. The last line decides even when it can't be read, so 3 followed by "harsh" leaves no
  // severity at all, unlike a bad perltidy value, which keeps the earlier one.
  for (const Case& c : std::vector<Case>{{"severity = 3\n", 3},
                                         {"severity = +4\n", 4},
                                         {"severity = 3\nseverity = harsh\n", std::nullopt},
                                         {"severity = 256\n", std::nullopt},
                                         {"severity = -1\n", std::nullopt},
                                         {"severity = 255\n", 255},
                                         // A policy's own severity is no minimum for the whole profile.
                                         {"severity = 2\n[BuiltinFunctions::RequireBlockGrep]\nseverity = 5\n", 2}}) {
    const auto r = classify(c.text);
    EXPECT_EQ(r.severity, c.severity) << c.text;
    const std::string md = render_perlcritic_compat_markdown("p", r);
    // The diagnostics table must be in the report exactly when a severity was read, so both its
    // absence and its presence are checked.
    EXPECT_EQ(md.find("[diagnostics]") != std::string::npos, c.severity.has_value()) << c.text;
  }
  const auto in_section = classify("[BuiltinFunctions::RequireBlockGrep]\nseverity = 5\n");
  // Item 0 is the section header and item 1 the severity line below it. The same line at the top
  // of a profile is native_equivalent; inside a section it is external_only. The policy has no
  // native rule either, which makes the count 2.
  EXPECT_EQ(in_section.items[1].classification, "external_only");
  EXPECT_EQ(in_section.external_only, 2u);
}

TEST(PerlcriticCompat, IncludeAndExcludeMapping) {
  const auto& ids = facts().ids;
  struct Case {
    std::string value;
    std::vector<std::string> native;
    std::vector<std::string> unmapped;
  };
  // Entries are split at commas and white space, including the wide space U+3000, and empty
  // entries vanish. RequireCheckedOpen and RequireCheckedClose share one native rule, which is
  // listed once. A native rule id is not a policy name, so native.io.two_arg_open lands among the
  // unmapped, and the second Foo is dropped.
  for (const Case& c : std::vector<Case>{
           {"InputOutput::ProhibitTwoArgOpen, CodeLayout", {"native.io.two_arg_open"}, {"CodeLayout"}},
           {"InputOutput::RequireCheckedOpen InputOutput::RequireCheckedClose", {"native.io.unchecked_open_close"}, {}},
           {" ,, native.io.two_arg_open\u3000Foo ,Foo", {}, {"native.io.two_arg_open", "Foo"}},
           {"", {}, {}},
       }) {
    const auto mapped = map_perlcritic_policy_list(c.value, ids);
    EXPECT_EQ(mapped.native_rules, c.native) << c.value;
    EXPECT_EQ(mapped.unmapped, c.unmapped) << c.value;
  }
  // Repeated lines accumulate each entry once.
  const auto r = classify("include = InputOutput::ProhibitTwoArgOpen, CodeLayout\n"
                          "include = InputOutput::ProhibitTwoArgOpen, CodeLayout\n");
  // The mapped and the unmapped entries are each kept free of repeats across lines, not only
  // within one list.
  EXPECT_EQ(r.include_native, std::vector<std::string>{"native.io.two_arg_open"});
  EXPECT_EQ(r.include_unmapped, std::vector<std::string>{"CodeLayout"});
  // The items are quoted and joined by a comma and a blank, with no brackets around them.
  EXPECT_EQ(quoted_list({"a", "b"}), "\"a\", \"b\"");
}

// What the suggested table keeps on: the mapped rules of the sections that
// are not disabled and of the include entries, less what is excluded.
TEST(PerlcriticCompat, SuggestionKeepsEveryRuleTheProfileKeeps) {
  struct Case {
    std::string text;
    // The strict profile is expected only where a kept rule is missing from the recommended one.
    std::string_view profile;
    std::vector<std::string> exclude;
    std::optional<std::uint8_t> severity;
    std::string note; // a migration note that must be there ("" for none)
  };
  // Take "severity = 5" with ProhibitTwoArgOpen kept: its rule has severity 3, so a minimum of 5
  // would hide it and the suggestion drops to 3. With "severity = 2" nothing needs lowering and 2
  // stays. The entry "values" switches off ValuesAndExpressions::ProhibitLeadingZeros, so an
  // exclude may be a part of a name in another case, and the strict profile is then no longer
  // needed. An exclude line counts below a section header too, unlike a severity line.
  for (const Case& c : std::vector<Case>{
           // Native include is a whitelist: never written, a note instead.
           {"include = InputOutput::ProhibitTwoArgOpen\n", "recommended", {}, {}, "included policies stay on"},
           // A kept rule outside the recommended registry needs the strict profile.
           {"[ValuesAndExpressions::ProhibitLeadingZeros]\n", "strict", {}, {},
            "`native.syntax.prohibit_leading_zeros`"},
           {"include = Variables::ProhibitUnusedVariables\n", "strict", {}, {}, "profile is strict"},
           // ... but not when the profile switches it off.
           {"[-ValuesAndExpressions::ProhibitLeadingZeros]\n", "recommended", {}, {}, ""},
           {"[ValuesAndExpressions::ProhibitLeadingZeros]\nexclude = values\n", "recommended", {}, {}, ""},
           // An exclude is written when every policy of its rule is off.
           {"exclude = InputOutput::ProhibitTwoArgOpen\n", "recommended", {"native.io.two_arg_open"}, {}, ""},
           {"exclude = InputOutput::RequireCheckedOpen InputOutput::RequireCheckedClose\n", "recommended",
            {"native.io.unchecked_open_close"}, {}, ""},
           // One of two policies of a shared rule excluded: the rule stays on.
           {"exclude = InputOutput::RequireCheckedClose\n", "recommended", {}, {}, "not excluded"},
           {"[InputOutput::ProhibitTwoArgOpen]\nexclude = InputOutput::ProhibitTwoArgOpen\n", "recommended",
            {"native.io.two_arg_open"}, {}, ""},
           // The minimum severity never rises above a kept rule's own.
           {"severity = 5\n[InputOutput::ProhibitTwoArgOpen]\n", "recommended", {}, 3, "lowered from 5 to 3"},
           {"severity = 5\n[Variables::ProhibitReusedNames]\n", "strict", {}, 5, "profile is strict"},
           {"severity = 2\n[InputOutput::ProhibitTwoArgOpen]\n", "recommended", {}, 2, ""},
       }) {
    const auto r = classify(c.text);
    EXPECT_EQ(r.profile, c.profile) << c.text;
    EXPECT_EQ(r.suggested_exclude, c.exclude) << c.text;
    EXPECT_EQ(r.suggested_severity, c.severity) << c.text;
    const std::string md = render_perlcritic_compat_markdown("p", r);
    // The line feed before the key ties the search to the start of a line, so a note that speaks
    // of include does not match.
    EXPECT_EQ(md.find("\ninclude = "), std::string::npos) << md;
    if (c.note.empty()) {
      // An empty note means more than no expectation: the report must have no migration notes at
      // all.
      EXPECT_EQ(md.find("Migration notes:"), std::string::npos) << md;
    } else {
      EXPECT_NE(md.find(c.note), std::string::npos) << md;
    }
    // The property itself: every kept rule runs under the suggestion.
    const auto registry = critic::NativeCriticRegistry::for_profile(
        r.profile == "strict" ? critic::NativeCriticProfile::Strict : critic::NativeCriticProfile::Recommended);
    // The rows above fix chosen results; this loop checks the rule behind them for whatever the
    // profile keeps, so a new row is covered without more code.
    for (const std::string& rule : r.kept_native) {
      const auto severity = registry.severity_of(rule);
      // A rule that the chosen registry does not hold has no severity. This is the check that the
      // profile is wide enough, and it guards the dereference below.
      ASSERT_TRUE(severity.has_value()) << rule << " in " << c.text;
      EXPECT_EQ(std::count(r.suggested_exclude.begin(), r.suggested_exclude.end(), rule), 0) << rule;
      if (r.suggested_severity) {
        // A rule is reported when its severity is at least the minimum, so an equal value, as with
        // 3 and 3, is still enough.
        EXPECT_GE(*severity, *r.suggested_severity) << rule;
      }
    }
  }
}

} // namespace
} // namespace vandrel::ide::compat
