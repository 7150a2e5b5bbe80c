// Perl version numbers: decimal versions read in groups of three digits,
// dotted and v-string versions read component by component.
#include "perl/pragmas/perl_version.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace vandrel::perl {

// Checks how version text becomes a major, minor and patch number, and how those numbers compare.
// parse_perl_version picks between the decimal and the dotted reading, while
// parse_version_component and parse_dotted_version are also tested alone. PrintTo makes failure
// messages show a version as 5.10.1; GoogleTest finds it by argument-dependent lookup, so it must
// stay outside the unnamed namespace.
void PrintTo(const PerlVersion& v, std::ostream* os) { *os << v.major << '.' << v.minor << '.' << v.patch; }

namespace {

// The expected value is optional so that it compares directly with the parser's result.
struct VersionCase {
  std::string_view text;
  std::optional<PerlVersion> expected;
};


TEST(PerlVersion, DecimalFormReadsTheFractionInGroupsOfThree) {
  // The fraction is padded with zeros on the right and cut into threes: 5.01001 becomes 010 and
  // 010, hence 5.10.10. An underscore between digits is passed over, so 5.008_008 equals 5.008008.
  const VersionCase cases[] = {
      {"5", PerlVersion{5, 0, 0}},
      {"7", PerlVersion{7, 0, 0}},
      {"5.010", PerlVersion{5, 10, 0}},
      {"5.036", PerlVersion{5, 36, 0}},
      {"5.008008", PerlVersion{5, 8, 8}},
      {"5.008_008", PerlVersion{5, 8, 8}},
      {"5.010001", PerlVersion{5, 10, 1}},
      {"5.010_001", PerlVersion{5, 10, 1}},
      {"5.006001", PerlVersion{5, 6, 1}},
      // Right-padded: perl reads 5.01 as 5.010, and 5.1 as 5.100.
      {"5.01", PerlVersion{5, 10, 0}},
      {"5.1", PerlVersion{5, 100, 0}},
      {"5.10", PerlVersion{5, 100, 0}},
      {"5.0100", PerlVersion{5, 10, 0}},
      {"5.01001", PerlVersion{5, 10, 10}},
      // A seventh digit would be a fourth component; it is not kept.
      {"5.0100019", PerlVersion{5, 10, 1}},
      {"5.000", PerlVersion{5, 0, 0}},
      {"5.", PerlVersion{5, 0, 0}},
      {"+5.012", PerlVersion{5, 12, 0}},
      {"4294967295", PerlVersion{4294967295u, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_perl_version(c.text), c.expected) << c.text;
}

TEST(PerlVersion, DottedAndVStringFormsReadWholeComponents) {
  // A leading v or a second dot selects this reading. Leading zeros then mean nothing and there is
  // no padding: v5.36 has minor 36, where the decimal 5.36 would pad to 360.
  const VersionCase cases[] = {
      {"v5.36", PerlVersion{5, 36, 0}},
      {"v5.36.0", PerlVersion{5, 36, 0}},
      {"v5.10.1", PerlVersion{5, 10, 1}},
      {"v5.010", PerlVersion{5, 10, 0}},
      {"v5", PerlVersion{5, 0, 0}},
      {"5.8.1", PerlVersion{5, 8, 1}},
      {"5.6.1", PerlVersion{5, 6, 1}},
      {"5.10.1.7", PerlVersion{5, 10, 1}}, // pieces after the third are ignored
      {"v5.36_1", PerlVersion{5, 36, 0}},  // an alpha suffix ends the component
  };
  for (const auto& c : cases) EXPECT_EQ(parse_perl_version(c.text), c.expected) << c.text;
}

TEST(PerlVersion, NonVersionsAreRejected) {
  // The whole text must be a version, so even a space at either end rejects it. 4294967296 is one
  // more than 32 bits hold. An empty piece fails in the dotted form, although the decimal `5.` is
  // accepted above.
  for (std::string_view text : {"", "v", "Foo::Bar", "Foo::Bar 1.23", "strict", "-5", "5.x", "5.01a", "v5.x",
                                "5.8.x", ".5", "4294967296", "5.010 ", " 5.010", "vv5", "5..1", "5.8."})
    EXPECT_EQ(parse_perl_version(text), std::nullopt) << '"' << text << '"';
}

TEST(PerlVersion, OrderingFollowsComponents) {
  // The dereferences need text that parses. As plain digits 008008 looks longer than 010, but the
  // components compare as 8 against 10.
  EXPECT_LT(*parse_perl_version("5.008008"), *parse_perl_version("5.010"));
  EXPECT_LT(*parse_perl_version("5.010"), *parse_perl_version("5.010001"));
  EXPECT_EQ(*parse_perl_version("5.010001"), *parse_perl_version("v5.10.1"));
  EXPECT_GT(*parse_perl_version("7"), *parse_perl_version("v5.42"));
}

TEST(PerlVersion, Component) {
  // An underscore ends a component, so 10_001 is 10, unlike in a decimal fraction. `_1` has no
  // digit before it and is refused.
  const std::pair<std::string_view, std::optional<std::uint32_t>> cases[] = {
      {"36", 36u},    {"010", 10u},        {"+5", 5u},          {"10_001", 10u},      {"0", 0u},
      {"", std::nullopt}, {"+", std::nullopt}, {"-1", std::nullopt}, {"_1", std::nullopt}, {"1a", std::nullopt},
      {"4294967295", 4294967295u},         {"4294967296", std::nullopt},                {"99999999999999999999", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_version_component(text), expected) << text;
}

TEST(PerlVersion, DottedReadingOfBundleNames) {
  // Here 5.10 means minor 10 without a v, while parse_perl_version reads the same text as 5.100.
  EXPECT_EQ(parse_dotted_version("5.10"), (PerlVersion{5, 10, 0}));
  EXPECT_EQ(parse_dotted_version("5.36"), (PerlVersion{5, 36, 0}));
  EXPECT_EQ(parse_dotted_version("5.36.1"), (PerlVersion{5, 36, 1}));
  EXPECT_EQ(parse_dotted_version("5"), (PerlVersion{5, 0, 0}));
  EXPECT_EQ(parse_dotted_version("5.x"), std::nullopt);
  EXPECT_EQ(parse_dotted_version(""), std::nullopt);
}

} // namespace
} // namespace vandrel::perl
