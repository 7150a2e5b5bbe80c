// Directive rules on their own: strict categories, warning categories with
// their limit, the conditional target scan, and which directives add entries.
#include "perl/pragmas/pragma_conditional.hpp"
#include "perl/pragmas/pragma_directives.hpp"
#include "perl/pragmas/pragma_state.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vandrel::perl {
namespace {

using Strings = std::vector<std::string>;

TEST(StrictCategories, NamedItemsOnlyAndAllWithoutArguments) {
  PragmaState s;
  // An unknown category is ignored and does not stop the known one beside it from being set.
  set_strict_categories(s, Strings{"'refs'", "'bogus'"}, true);
  EXPECT_TRUE(s.strict_refs);
  EXPECT_FALSE(s.strict_vars || s.strict_subs);
  // One argument may hold several names. Setting them adds to what is on, so refs from the call
  // before stays set.
  set_strict_categories(s, Strings{"qw(vars subs)"}, true);
  EXPECT_TRUE(s.strict_vars && s.strict_subs && s.strict_refs);
  set_strict_categories(s, Strings{"'vars'"}, false);
  EXPECT_FALSE(s.strict_vars);
  EXPECT_TRUE(s.strict_subs && s.strict_refs);
  // No arguments means all three categories, not none of them.
  set_strict_categories(s, Strings{}, false);
  EXPECT_FALSE(s.strict_vars || s.strict_subs || s.strict_refs);
}

TEST(WarningCategories, DisableEnableAndClear) {
  PragmaState s;
  enable_warnings_categories(Strings{}, s);
  EXPECT_TRUE(s.warnings);
  // Three arguments leave two names: the repeated once is recorded a single time and the empty
  // string is skipped.
  disable_warnings_categories(Strings{"qw(once redefine)", "'once'", "''"}, s);
  EXPECT_TRUE(s.warnings); // named categories leave warnings on
  EXPECT_EQ(s.disabled_warnings, (Strings{"once", "redefine"}));
  // Enabling a category takes it off the disabled list. void was never on that list, so naming it
  // changes nothing.
  enable_warnings_categories(Strings{"'once'", "'void'"}, s);
  EXPECT_EQ(s.disabled_warnings, (Strings{"redefine"}));
  enable_warnings_categories(Strings{"'all'"}, s); // `all` is an ordinary name here
  EXPECT_EQ(s.disabled_warnings, (Strings{"redefine"}));
  enable_warnings_categories(Strings{}, s);
  EXPECT_TRUE(s.disabled_warnings.empty());
  disable_warnings_categories(Strings{"'once'"}, s);
  // Without arguments the master switch goes off and the list is emptied, since single exceptions
  // mean nothing once all warnings are off.
  disable_warnings_categories(Strings{}, s);
  EXPECT_FALSE(s.warnings);
  EXPECT_TRUE(s.disabled_warnings.empty());
}

TEST(WarningCategories, AtMost256AreRecorded) {
  PragmaState s;
  std::string list = "qw(";
  // The 300 names arrive in one argument, so the limit has to hold within a single statement.
  // Counting from cat0, the 256th name is cat255.
  for (int i = 0; i < 300; ++i) list += "cat" + std::to_string(i) + " ";
  list += ")";
  disable_warnings_categories(Strings{list}, s);
  ASSERT_EQ(s.disabled_warnings.size(), kMaxDisabledWarnings);
  EXPECT_EQ(s.disabled_warnings.back(), "cat255");

  // A full list takes no further names, even from a later statement.
  disable_warnings_categories(Strings{"'late'"}, s);
  // The plain number pins the limit itself; comparing with the constant alone would still pass if
  // its value changed.
  EXPECT_EQ(s.disabled_warnings.size(), 256u);
  EXPECT_EQ(std::find(s.disabled_warnings.begin(), s.disabled_warnings.end(), "late"), s.disabled_warnings.end());
  // Re-enabling one frees a slot.
  enable_warnings_categories(Strings{"'cat0'"}, s);
  // With cat0 gone 255 names remain, so there is room for one, and it is added at the end.
  disable_warnings_categories(Strings{"'late'"}, s);
  EXPECT_EQ(s.disabled_warnings.back(), "late");
}

TEST(ConditionalTarget, ScanTable) {
  // The expected target has its name unquoted, while its arguments stay exactly as written, quotes
  // and qw included.
  struct Case {
    Strings args;
    std::optional<ConditionalTarget> expected;
  };
  // The scan goes from left to right and takes the first name whose remaining arguments suit it,
  // leaving out a `=>` after the name. In the second row 5.010 is passed over because more follows
  // it, then strict fits with 'refs'. Order matters for 'encoding', 'utf8': utf8 alone would also
  // fit, but encoding comes first and has the one argument it needs.
  const Case cases[] = {
      {{"$]", ">=", "5.010", "'strict'"}, ConditionalTarget{"strict", {}}},
      {{"$]", ">=", "5.010", "strict", "=>", "'refs'"}, ConditionalTarget{"strict", {"'refs'"}}},
      {{"$x", "'strict'", "qw(vars subs)"}, ConditionalTarget{"strict", {"qw(vars subs)"}}},
      {{"1", "\"feature\"", "qw(say state)"}, ConditionalTarget{"feature", {"qw(say state)"}}},
      {{"$]", ">=", "5.018", "warnings", "=>", "'experimental::smartmatch'"},
       ConditionalTarget{"warnings", {"'experimental::smartmatch'"}}},
      {{"$x", "'warnings'"}, ConditionalTarget{"warnings", {}}},
      {{"'warnings'", "'strict'"}, ConditionalTarget{"warnings", {"'strict'"}}}, // the first fit wins
      {{"$x", "'utf8'"}, ConditionalTarget{"utf8", {}}},
      {{"$x", "'locale'", "':not_characters'"}, ConditionalTarget{"locale", {"':not_characters'"}}},
      {{"$x", "'encoding'", "'utf8'"}, ConditionalTarget{"encoding", {"'utf8'"}}},
      {{"$x", "'builtin'", "qw(true)"}, ConditionalTarget{"builtin", {"qw(true)"}}},
      {{"$x", "'v5.36'"}, ConditionalTarget{"v5.36", {}}},
      // No fit: module names, or pragma names whose arguments do not suit them.
      {{"$^O", "eq", "'MSWin32'", "'Win32::API'"}, std::nullopt},
      {{"1", "'Foo::Bar'"}, std::nullopt},
      {{"$x", "'strict'", "'bogus'"}, std::nullopt},
      {{"$x", "'utf8'", "'x'"}, std::nullopt},
      {{"$x", "'feature'"}, std::nullopt},
      {{"$x", "'encoding'"}, std::nullopt},
      {{"$x", "'encoding'", "''"}, std::nullopt},
      {{"$x", "'locale'", "'a'", "'b'"}, std::nullopt},
      {{"$x", "'builtin'", "''"}, std::nullopt},
      {{"5.010", "'Foo'"}, std::nullopt}, // a version that does not end the list is skipped
      {{}, std::nullopt},
  };
  // The arguments are joined into a label because a failed row could not be told from the others
  // by its result.
  for (const Case& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    EXPECT_EQ(conditional_pragma_target(c.args), c.expected) << label;
  }
}

// When use is false the row is a `no` statement. entry tells whether exactly one entry is expected
// or none.
struct DirectiveCase {
  bool use;
  std::string module;
  Strings args;
  bool entry;
};

TEST(Directives, WhichStatementsAddEntries) {
  const DirectiveCase cases[] = {
      {true, "strict", {}, true},
      {true, "strict", {"'refs'", "'bogus'"}, true},
      {true, "warnings", {}, true},
      {true, "utf8", {}, true},
      {true, "locale", {}, true},
      {true, "encoding", {}, true},
      {true, "builtin", {"qw(true)"}, true},
      {true, "feature", {"'say'"}, true},
      {true, "feature", {"'no_such_feature'"}, false},
      {true, "Foo", {}, false},
      {true, "lib", {"'lib'"}, false},
      {true, "Strict", {}, false}, // module names are case-sensitive
      {true, "5.010", {}, true},
      {true, "Foo::Bar 1.23", {"qw(x)"}, false},
      {true, "if", {"1", "'Foo::Bar'"}, false},
      {true, "if", {"$x", "'no_such'"}, false},
      {true, "unless", {"$x", "'strict'"}, true},
      {true, "if", {"$x", "'feature'", "'no_such_feature'"}, false},
      {false, "strict", {}, true},
      {false, "utf8", {}, true},
      {false, "locale", {}, true},
      {false, "encoding", {}, true},
      {false, "builtin", {}, true},
      {false, "feature", {"'say'"}, false}, // nothing to remove
      {false, "Foo", {}, false},
      {false, "5.010", {}, false},
      {false, "if", {"$x", "'v5.36'"}, false},
      {false, "if", {"$x", "'warnings'"}, true},
  };
  for (const DirectiveCase& c : cases) {
    // Each row needs a fresh state: `no feature 'say'` adds nothing only because no earlier row
    // has left say switched on.
    PragmaState state;
    std::vector<PragmaEntry> entries;
    const base::ByteSpan span{3, 9};
    if (c.use) apply_use_directive(span, c.module, c.args, state, entries);
    else apply_no_directive(span, c.module, c.args, state, entries);
    EXPECT_EQ(entries.size(), c.entry ? 1u : 0u) << (c.use ? "use " : "no ") << c.module;
    // Rows that expect no entry, or whose count check has just failed, must not reach entries[0].
    if (!entries.empty()) {
      EXPECT_EQ(entries[0].range, span);
      // The entry holds the state as it is after the directive, not before it.
      EXPECT_EQ(entries[0].state, state);
    }
  }
}

TEST(Directives, NoWarningsAddsAnEntryOnlyWhenSomethingChanges) {
  PragmaState state;
  std::vector<PragmaEntry> entries;
  apply_no_directive({0, 1}, "warnings", {}, state, entries); // never on, nothing off
  EXPECT_TRUE(entries.empty());
  // Warnings are still off, yet recording once changes the disabled list, and that is enough for
  // an entry.
  apply_no_directive({1, 2}, "warnings", Strings{"'once'"}, state, entries);
  apply_no_directive({2, 3}, "warnings", Strings{"'once'"}, state, entries); // nothing new
  EXPECT_EQ(entries.size(), 1u);
  // The switch is already off here, so emptying the list is the only change, and it counts.
  apply_no_directive({3, 4}, "warnings", {}, state, entries); // clears the list
  EXPECT_EQ(entries.size(), 2u);
  apply_use_directive({4, 5}, "warnings", {}, state, entries);
  apply_no_directive({5, 6}, "warnings", {}, state, entries); // switches them off
  // The four entries are the first once, the clearing, the `use`, and the final `no`. The very
  // first call and the repeated once added none.
  EXPECT_EQ(entries.size(), 4u);
  EXPECT_FALSE(entries.back().state.warnings);
}

TEST(Directives, LocaleEncodingAndUtf8) {
  PragmaState s;
  std::vector<PragmaEntry> e;
  // Only the first argument is kept, and its leading colon stays part of the value.
  apply_use_directive({}, "locale", Strings{"':not_characters'", "'x'"}, s, e);
  EXPECT_TRUE(s.locale);
  EXPECT_EQ(s.locale_arg, ":not_characters");
  apply_use_directive({}, "locale", Strings{"''"}, s, e);
  EXPECT_EQ(s.locale_arg, ""); // present, empty
  // A bare `use locale` drops the argument of the one before it instead of keeping it.
  apply_use_directive({}, "locale", {}, s, e);
  EXPECT_EQ(s.locale_arg, std::nullopt);
  apply_use_directive({}, "encoding", Strings{"'utf8'"}, s, e);
  EXPECT_EQ(s.encoding, "utf8");
  // Without a name the earlier encoding is cleared, so utf8 does not linger.
  apply_use_directive({}, "encoding", {}, s, e);
  EXPECT_EQ(s.encoding, std::nullopt);
  apply_use_directive({}, "encoding", Strings{"\"latin1\""}, s, e);
  apply_no_directive({}, "encoding", {}, s, e);
  EXPECT_EQ(s.encoding, std::nullopt);
  // The condition is skipped and the rest is applied as if `use locale 'ctype'` had been written.
  apply_use_directive({}, "if", Strings{"1", "'locale'", "'ctype'"}, s, e);
  EXPECT_EQ(s.locale_arg, "ctype");
  // Switching locale off also clears its argument, so ctype cannot reappear with a later state.
  apply_no_directive({}, "if", Strings{"1", "'locale'"}, s, e);
  EXPECT_FALSE(s.locale);
  EXPECT_EQ(s.locale_arg, std::nullopt);
  apply_use_directive({}, "utf8", {}, s, e);
  // `unless` is handled just like `if`. Perl would not apply this one, as 1 is true, but the
  // condition is not evaluated and utf8 goes off.
  apply_no_directive({}, "unless", Strings{"1", "'utf8'"}, s, e);
  EXPECT_FALSE(s.utf8);
}

} // namespace
} // namespace vandrel::perl
