// The perltidy profile classifier: how words become options and values, how
// names are classified, what the suggestion keeps, and the exact report.
#include "ide/compat/perltidy_compat.hpp"
#include "ide/compat/report_common.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vandrel::ide::compat {
namespace {

using Pairs = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Reduces a report to names and values in the order of the text, so the word table can compare
// whole lists without classifications and notes.
Pairs options_of(std::string_view text) {
  Pairs out;
  for (const auto& o : classify_perltidy_profile(text).options) out.emplace_back(o.option, o.value);
  return out;
}

TEST(PerltidyProfileWords, OptionsAndValues) {
  // Stands for an option without a value, which the rows keep apart from the empty string that
  // "-l=" gives.
  const std::optional<std::string> none;
  struct Case {
    const char* name;
    std::string text;
    Pairs expected;
  };
  // Only a value-taking option such as -l, -i or -ci uses the next word, on the same line or a
  // later one, and only if that word does not start with a dash. So "-l 100" is one option with a
  // value, "-l -i=4" is two, and in "-q stray -t" the stray word is dropped. An equals sign gives
  // any option a value, and only the first one splits: "-x=a=b" has the value "a=b". Digits
  // without a sign stay in the name, as in "-l100".
  const Case cases[] = {
      {"value after =", "-l=100", {{"-l", "100"}}},
      {"value as the next word", "-l 100", {{"-l", "100"}}},
      {"value on the next line", "-l\n100\n", {{"-l", "100"}}},
      {"long name with =", "--maximum-line-length=100", {{"--maximum-line-length", "100"}}},
      {"long value-taking names", "--indent-columns 2 --block-comment-indentation 3 --maximum-line-length 9",
       {{"--indent-columns", "2"}, {"--block-comment-indentation", "3"}, {"--maximum-line-length", "9"}}},
      {"digits glued to a short option", "-l100", {{"-l100", none}}},
      {"a dash word is never a value", "-l -i=4", {{"-l", none}, {"-i", "4"}}},
      {"value-taking option last", "-i", {{"-i", none}}},
      {"empty value after =", "-l=", {{"-l", ""}}},
      {"further = signs stay in the value", "-x=a=b", {{"-x", "a=b"}}},
      {"a flag takes no next word", "-q stray -t", {{"-q", none}, {"-t", none}}},
      {"-ci consumes its number", "-ci 4", {{"-ci", "4"}}},
      {"stray words anywhere", "hello -t world", {{"-t", none}}},
      {"lone dash", "- -=3", {{"-", none}, {"-", "3"}}},
      {"comment cuts a word and its line", "-t#-nt\n-bl # -l=1\n#-ce\n", {{"-t", none}, {"-bl", none}}},
      {"CRLF lines", "-l=80\r\n-i\r\n2\r\n", {{"-l", "80"}, {"-i", "2"}}},
      {"a lone CR inside a line separates words", "-t\r-nt", {{"-t", none}, {"-nt", none}}},
      {"Unicode white space separates words", "-t\u00a0-nt\u3000-l\u2003""7", {{"-t", none}, {"-nt", none}, {"-l", "7"}}},
      {"last line without a line feed", "-t\n-nt", {{"-t", none}, {"-nt", none}}},
      {"case matters", "-L=5", {{"-L", "5"}}},
      {"invalid UTF-8 stays inside its word", "-t\xff-nt \xe2\x80", {{"-t\xff-nt", none}}},
      {"empty and comment-only", "\n  # nothing\n\n", {}},
  };
  // A failed row does not stop the loop, so one run shows all the rows that differ.
  for (const auto& c : cases) EXPECT_EQ(options_of(c.text), c.expected) << c.name;
}

TEST(PerltidyProfileClassification, EveryNameOfTheTable) {
  struct Row {
    // All names of a row must share one classification and one field, so the long and short forms
    // can't drift apart.
    std::vector<std::string> names;
    std::string classification;
    std::optional<std::string> field;
  };
  // The names are matched whole and by case. "-nbl" and "--notab" look like known options and are
  // still external_only, so a near miss is never applied as if it were the real one. Options
  // without a native field leave it empty, whichever of the other classes they belong to.
  const Row rows[] = {
      {{"-l", "--maximum-line-length"}, "supported", "format.line_width"},
      {{"-i", "--indent-columns"}, "supported", "format.indent_width"},
      {{"-t", "-nt", "--tabs", "--notabs"}, "supported", "format.use_tabs"},
      {{"-ce", "-nce", "--cuddled-else", "--nocuddled-else"}, "supported", "format.else_placement"},
      {{"-bl", "-bar", "--opening-brace-on-new-line", "--opening-brace-always-on-right"}, "supported",
       "format.brace_placement"},
      {{"-sok", "-nsok", "--space-after-keyword", "--nospace-after-keyword"}, "supported", "format.keyword_spacing"},
      {{"-atc", "-natc", "--add-trailing-commas", "--no-add-trailing-commas"}, "supported", "format.trailing_comma"},
      {{"-pbp", "-gnu", "--perl-best-practices", "--gnu-style"}, "approximated", std::nullopt},
      {{"-q", "-st", "-se", "--quiet", "--standard-output", "--standard-error-output"}, "unsupported_safe",
       std::nullopt},
      {{"-ci", "--block-comment-indentation", "-val", "-nval", "--vertical-alignment", "--novertical-alignment"},
       "external_only", std::nullopt},
      // Abbreviations, negations outside the table and near misses are unknown.
      {{"-", "--", "-et", "-nbl", "--tab", "--no-tabs", "-T", "-pbp2", "--notab"}, "external_only", std::nullopt},
  };
  for (const auto& row : rows) {
    for (const auto& name : row.names) {
      // The added value makes each name a complete option by itself. A value-taking name then
      // needs no next word, and even a lone dash is read as an option with the name "-".
      const auto report = classify_perltidy_profile(name + "=1");
      // The list must hold exactly one option before options[0] is read.
      ASSERT_EQ(report.options.size(), 1u) << name;
      const auto& o = report.options[0];
      EXPECT_EQ(o.option, name);
      EXPECT_EQ(o.classification, row.classification) << name;
      // The field is copied into a string first, so that an unset field and an unset expectation
      // compare as equal.
      EXPECT_EQ(o.native_field ? std::optional<std::string>(*o.native_field) : std::nullopt, row.field) << name;
    }
  }
  // These three options are all external_only, so the classification can't tell them apart; the
  // note carries the reason that differs.
  EXPECT_EQ(classify_perltidy_profile("-ci 4").options[0].note, "comment-aware native formatting is not yet configurable");
  EXPECT_EQ(classify_perltidy_profile("-val").options[0].note,
            "native formatter intentionally avoids alignment policy today");
  EXPECT_EQ(classify_perltidy_profile("-zz").options[0].note,
            "unknown style option is not applied by native formatter and may require external compatibility mode");
}

TEST(PerltidyProfileSuggestion, LineLengthValues) {
  struct Case {
    std::string text;
    std::optional<std::uint32_t> length;
    // Tells a value that was refused from an option that gave no length at all: "-l=abc" is
    // invalid, while "-l100" is merely unknown.
    bool invalid;
  };
  // The length must fit in 32 bits without a sign: 4294967295 is the largest taken, and one more
  // is invalid. One leading plus and leading zeros are allowed, so "+80" and "0080" both give 80.
  // The whole value must be digits, which rules out "8.5", and an option without a value is
  // invalid too. Reading goes from left to right, so "-l=90 -l=abc" keeps 90 and still lists -l as
  // invalid.
  const Case cases[] = {
      {"-l=100", 100, false},
      {"-l 100", 100, false},
      {"-l\n100", 100, false},
      {"--maximum-line-length=100", 100, false},
      {"-l=+80", 80, false},
      {"-l=0", 0, false},
      {"-l=0080", 80, false},
      {"-l=4294967295", 4294967295u, false},
      {"-l=4294967296", std::nullopt, true},
      {"-l=99999999999999999999", std::nullopt, true},
      {"-l=abc", std::nullopt, true},
      {"-l=", std::nullopt, true},
      {"-l=+", std::nullopt, true},
      {"-l=-", std::nullopt, true},
      {"-l=-5", std::nullopt, true},
      {"-l=++5", std::nullopt, true},
      {"-l=8.5", std::nullopt, true},
      {"-l", std::nullopt, true},
      {"-l=90 -l=abc", 90, true},     // a bad value keeps the earlier one
      {"-l=90 -l=70", 70, false},     // the last good one wins
      {"-l100", std::nullopt, false}, // an unknown option, not a line length
  };
  for (const auto& c : cases) {
    const auto s = classify_perltidy_profile(c.text).suggestion;
    EXPECT_EQ(s.maximum_line_length, c.length) << c.text;
    // The list names the option and not the bad value, so it is either empty or holds -l once.
    EXPECT_EQ(s.invalid_values, c.invalid ? std::vector<std::string>{"-l"} : std::vector<std::string>{}) << c.text;
  }
  // The value abc puts -i on the invalid list, 3 is taken, x adds nothing since -i is already
  // listed, and the empty value adds --indent-columns. Both spellings set the same field, but each
  // is reported under the name it was written with.
  const auto indent = classify_perltidy_profile("-i=abc --indent-columns=3 -i=x --indent-columns=").suggestion;
  EXPECT_EQ(indent.indent_columns, 3u);
  EXPECT_EQ(indent.invalid_values, (std::vector<std::string>{"-i", "--indent-columns"}));
}

// The row of a zero line length says that it lifts the limit; the value is
// kept, since the formatter reads 0 as "no limit" too.
TEST(PerltidyProfileSuggestion, ZeroLineLengthRowSaysNoLimit) {
  struct Case {
    std::string text;
    bool no_limit;
  };
  // The number decides and not its spelling: "+0" and "000" count as zero. "-i=0" shows that the
  // note belongs to the line length only, and "-l=" shows that a missing number is not taken for
  // zero.
  for (const Case& c : std::vector<Case>{{"-l=0", true},
                                         {"--maximum-line-length=+0", true},
                                         {"-l 000", true},
                                         {"-l=80", false},
                                         {"-i=0", false},
                                         {"-l=", false}}) {
    const auto report = classify_perltidy_profile(c.text);
    ASSERT_EQ(report.options.size(), 1u) << c.text;
    // starts_with pins the place of the text: the meaning of zero comes at the start of the note.
    EXPECT_EQ(report.options[0].note.starts_with("0 means no line-length limit"), c.no_limit) << c.text;
    const std::string md = render_perltidy_compat_markdown("p", report);
    // The closing bar and the line feed are part of the search, so this text must also end the row
    // in the rendered table.
    EXPECT_EQ(md.find("native formatter then applies no width limit |\n") != std::string::npos, c.no_limit) << md;
  }
}

TEST(PerltidyProfileSuggestion, FlagsLastOccurrenceWinsAndValuesAreIgnored) {
  using S = PerltidyNativeConfigSuggestion;
  struct Case {
    std::string text;
    // A pointer to a member lets each row name the flag it is about, so one table and one loop
    // serve all five flags.
    std::optional<bool> S::*field;
    // Unset, true and false are three different results: unset means that the profile said nothing
    // about the flag.
    std::optional<bool> expected;
  };
  // The name alone sets the flag. "-t=0" still turns tabs on and "--notabs=1" still turns them
  // off. Of two opposite names the later one wins, also when one is short and the other long.
  // "-nbl" and "-T" are unknown names, so they leave the flag unset and do not count as its
  // negation.
  const Case cases[] = {
      {"-t -nt", &S::tabs, false},
      {"-nt -t", &S::tabs, true},
      {"-t=0", &S::tabs, true},
      {"--notabs=1", &S::tabs, false},
      {"--tabs", &S::tabs, true},
      {"-bl", &S::opening_brace_on_new_line, true},
      {"-bl -bar", &S::opening_brace_on_new_line, false},
      {"--opening-brace-on-new-line", &S::opening_brace_on_new_line, true},
      {"--opening-brace-always-on-right", &S::opening_brace_on_new_line, false},
      {"-ce", &S::cuddled_else, true},
      {"-nce", &S::cuddled_else, false},
      {"--cuddled-else --nocuddled-else", &S::cuddled_else, false},
      {"-sok", &S::space_after_keyword, true},
      {"--nospace-after-keyword", &S::space_after_keyword, false},
      {"-natc --add-trailing-commas", &S::add_trailing_commas, true},
      {"--no-add-trailing-commas", &S::add_trailing_commas, false},
      {"-nbl -T", &S::opening_brace_on_new_line, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_perltidy_profile(c.text).suggestion.*(c.field), c.expected) << c.text;
}

TEST(PerltidyProfileSuggestion, ListsHoldEachNameOnceAndCountsEveryOccurrence) {
  // Read as 11 options, the 2 after -ci being its value. The counts take every occurrence: -l
  // twice is 2 supported, -pbp twice and -gnu are 3 approximated, -q twice and -st are 3
  // unsupported_safe, -et twice and -ci are 3 external_only. Together they give the 11 again.
  const auto r = classify_perltidy_profile("-q -pbp -et=4 -q -st -et -gnu -pbp -ci 2 -l=x -l=y");
  EXPECT_EQ(r.total_options, 11u);
  EXPECT_EQ(r.options.size(), 11u);
  // The class depends on the name alone, so both -l options count as supported although neither of
  // their values can be used.
  EXPECT_EQ(r.supported, 2u);
  EXPECT_EQ(r.approximated, 3u);
  EXPECT_EQ(r.unsupported_safe, 3u);
  EXPECT_EQ(r.external_only, 3u);
  // The lists keep the order of first appearance, so the second -q does not move it behind -st.
  EXPECT_EQ(r.suggestion.ignored_options, (std::vector<std::string>{"-q", "-st"}));
  EXPECT_EQ(r.suggestion.approximated_presets, (std::vector<std::string>{"-pbp", "-gnu"}));
  // The name is stored without its value, which is why "-et=4" and "-et" are one entry.
  EXPECT_EQ(r.suggestion.external_only_options, (std::vector<std::string>{"-et", "-ci"}));
  EXPECT_EQ(r.suggestion.invalid_values, (std::vector<std::string>{"-l"}));
  EXPECT_EQ(r.suggestion.engine, "native");
}

TEST(PerltidyProfileSuggestion, PushUniqueComparesWholeStrings) {
  std::vector<std::string> list;
  // One dash or two and the case of a letter make different entries, and an empty string is an
  // entry like any other. Six strings go in and four stay, in the order they first came.
  for (const char* s : {"-l", "-l", "--l", "-L", "-l", ""}) push_unique(list, s);
  EXPECT_EQ(list, (std::vector<std::string>{"-l", "--l", "-L", ""}));
}

TEST(PerltidyProfileReport, EmptyProfile) {
  // With nothing to suggest, the config block holds only the engine. The migration notes disappear
  // with their heading, while the counts and the table header stay.
  EXPECT_EQ(render_perltidy_compat_markdown(".perltidyrc", classify_perltidy_profile("")),
            "# Native Format Perltidy Compatibility\n"
            "\n"
            "- Profile: `.perltidyrc`\n"
            "- Options checked: 0\n"
            "- Supported: 0\n"
            "- Approximated: 0\n"
            "- Unsupported safe: 0\n"
            "- External-only: 0\n"
            "\n"
            "## Suggested Native Formatter Config\n"
            "\n"
            "```toml\n"
            "[formatting]\n"
            "engine = \"native\"\n"
            "```\n"
            "\n"
            "| Option | Value | Classification | Native field | Note |\n"
            "| --- | --- | --- | --- | --- |\n");
}

TEST(PerltidyProfileReport, EverySectionInItsOrder) {
  // Seven options on the first line and six on the second make 13, with 2 as the value of -ci and
  // "stray" dropped. The 8 supported ones are the whole first line and "-l=wide", whose bad value
  // leaves the 100 in place.
  const std::string profile =
      "# house style\n"
      "-atc -sok -ce -bl -t -i=2 -l=100\n" // written in reverse of the report's key order
      "-q -pbp -et=4 -l=wide -ci 2 -q stray\n";
  // Two orders meet in this report. The config keys come in a fixed order, line length first,
  // however the profile is written, and the table follows the profile. So -q has two rows in the
  // table but is named once in the notes. The bar in the profile path is printed unchanged, as
  // that line is outside the table.
  EXPECT_EQ(render_perltidy_compat_markdown("conf/a|b.rc", classify_perltidy_profile(profile)),
            "# Native Format Perltidy Compatibility\n"
            "\n"
            "- Profile: `conf/a|b.rc`\n"
            "- Options checked: 13\n"
            "- Supported: 8\n"
            "- Approximated: 1\n"
            "- Unsupported safe: 2\n"
            "- External-only: 2\n"
            "\n"
            "## Suggested Native Formatter Config\n"
            "\n"
            "```toml\n"
            "[formatting]\n"
            "engine = \"native\"\n"
            "perltidy_maximum_line_length = 100\n"
            "perltidy_indent_columns = 2\n"
            "perltidy_tabs = true\n"
            "perltidy_opening_brace_on_new_line = true\n"
            "perltidy_cuddled_else = true\n"
            "perltidy_space_after_keyword = true\n"
            "perltidy_add_trailing_commas = true\n"
            "```\n"
            "\n"
            "Migration notes:\n"
            "- invalid values: `-l`\n"
            "- ignored execution/output options: `-q`\n"
            "- approximated presets: `-pbp`\n"
            "- external-only options: `-et`, `-ci`\n"
            "\n"
            "| Option | Value | Classification | Native field | Note |\n"
            "| --- | --- | --- | --- | --- |\n"
            "| `-atc` |  | supported | format.trailing_comma | maps to native formatter trailing comma policy for "
            "wrapped calls, lists, and hashes |\n"
            "| `-sok` |  | supported | format.keyword_spacing | maps to native formatter keyword spacing for "
            "supported simple control-flow headers |\n"
            "| `-ce` |  | supported | format.else_placement | maps to native formatter else placement for supported "
            "simple block layouts |\n"
            "| `-bl` |  | supported | format.brace_placement | maps to native formatter brace placement for "
            "supported simple block layouts |\n"
            "| `-t` |  | supported | format.use_tabs | maps directly to native formatter tab indentation |\n"
            "| `-i` | 2 | supported | format.indent_width | maps directly to native formatter indentation width |\n"
            "| `-l` | 100 | supported | format.line_width | maps directly to the native formatter line width |\n"
            "| `-q` |  | unsupported_safe |  | perltidy execution/output flag does not affect native formatting "
            "style |\n"
            "| `-pbp` |  | approximated |  | native formatter can map individual style settings but not full "
            "preset profiles yet |\n"
            "| `-et` | 4 | external_only |  | unknown style option is not applied by native formatter and may "
            "require external compatibility mode |\n"
            "| `-l` | wide | supported | format.line_width | maps directly to the native formatter line width |\n"
            "| `-ci` | 2 | external_only |  | comment-aware native formatting is not yet configurable |\n"
            "| `-q` |  | unsupported_safe |  | perltidy execution/output flag does not affect native formatting "
            "style |\n");
}

TEST(PerltidyProfileReport, FalseFlagsAndAOneListNote) {
  // Every flag is given in its negative form, with no width or indent, to show that false is
  // written out as a setting and not left out like an unset flag.
  const std::string md = render_perltidy_compat_markdown("p", classify_perltidy_profile("-nt -bar -nce -nsok -natc -gnu"));
  // The search text is one unbroken block. No key for line length or indent may stand between the
  // engine and the tabs, and the notes must hold the presets line alone, since lists without
  // entries get no line.
  EXPECT_NE(md.find("engine = \"native\"\n"
                    "perltidy_tabs = false\n"
                    "perltidy_opening_brace_on_new_line = false\n"
                    "perltidy_cuddled_else = false\n"
                    "perltidy_space_after_keyword = false\n"
                    "perltidy_add_trailing_commas = false\n"
                    "```\n\n"
                    "Migration notes:\n"
                    "- approximated presets: `-gnu`\n\n"
                    "| Option |"),
            std::string::npos)
      << md;
}

} // namespace
} // namespace vandrel::ide::compat
